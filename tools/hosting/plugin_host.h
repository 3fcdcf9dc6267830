// Loads a built plug-in the way a DAW does, through JUCE's own plug-in hosting (VST3 or LV2), for
// the render tool and the host-level tests.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tessmar_host
{

// Loads the plug-in of a VST3 bundle (path ending ".vst3") or of an LV2 bundle (".lv2"). An LV2
// bundle's plug-in is the one its manifest declares; in a bundle that declares several, `uri` names
// one. (LV2 knows a plug-in by URI: the bundle is read before the system's LV2 folders, so a copy
// installed there is not loaded instead; the user's LV2 folder is not read.) On failure returns
// null and fills `error` with one line.
//
// For an LV2 bundle, HOME names a private folder while JUCE's LV2 host is made (it reads the user's
// LV2 folder from there): load while no other thread of the process reads HOME, as the hosted
// plug-ins do for their files.
std::unique_ptr<juce::AudioPluginInstance> load_plugin(const juce::File& bundle, double sample_rate, int block_size,
                                                       juce::String& error, const juce::String& uri = {});

// Hands `state`, a block in the plug-in's own format, to the hosted plug-in's setStateInformation:
// VST3 and LV2 hosting each expect the block wrapped in their own form. False with one line in
// `error` when the plug-in is hosted through another format.
bool set_plugin_state(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state, juce::String& error);

// The hosted plug-in's state in its own format (what its getStateInformation wrote), unwrapped
// from the hosting format's form. False with one line in `error` when it cannot be unwrapped.
bool get_plugin_state(juce::AudioPluginInstance& plugin, juce::MemoryBlock& state, juce::String& error);

// A play head with a fixed tempo and 4/4 metre whose position advances with every rendered block.
class SimplePlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    bool playing = true;
    int64_t sample_position = 0;
    double sample_rate = 44100.0;

    juce::Optional<PositionInfo> getPosition() const override;
};

} // namespace tessmar_host
