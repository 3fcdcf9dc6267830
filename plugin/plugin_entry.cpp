// The factory the format wrappers call to create one processor per plug-in instance, and the MIDI
// room the wrappers keep for it.
#include "PluginProcessor.h"
#include "editor_factory.h"
#include "midi_output_room.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    tessmar::editor::install_editor_factory();
    return new KALPAudioProcessor();
}

int tessmar_midi_messages_per_sample(juce::AudioProcessor& processor)
{
    if (auto* p = dynamic_cast<KALPAudioProcessor*>(&processor))
        return p->midi_messages_per_sample();
    return 1;
}
