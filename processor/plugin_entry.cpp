// The factory the format wrappers call to create one processor per plug-in instance.
#include "PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KALPAudioProcessor();
}
