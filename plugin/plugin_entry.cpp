// The factory the format wrappers call to create one processor per plug-in instance.
#include "PluginProcessor.h"
#include "editor_factory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    tessmar::editor::install_editor_factory();
    return new KALPAudioProcessor();
}
