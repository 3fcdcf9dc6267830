// What the patched VST3 and LV2 wrappers ask the plug-in before audio runs: how many MIDI messages
// a sample a host block may carry through it. They keep room for that many at their largest block,
// so the audio thread never grows their buffers. The wrappers' copies declare it the same way
// (cmake/juce-vst3-wrapper.patch, cmake/juce-lv2-client.patch).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

int tessmar_midi_messages_per_sample(juce::AudioProcessor& processor);
