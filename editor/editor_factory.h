// The editor as the processor gets it: the editor library installs its factory in the processor,
// so the processor never names an editor type.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KALPAudioProcessor;

namespace tessmar::editor
{

// Builds a new editor and brings it in step with the engine before the host shows it.
juce::AudioProcessorEditor* create_editor(KALPAudioProcessor& p);

// Makes create_editor the processor's editor factory (the plug-in's entry point calls it once).
void install_editor_factory() noexcept;

} // namespace tessmar::editor
