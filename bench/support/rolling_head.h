// A host transport at 120 bpm in 4/4 at 48 kHz, playing unless told otherwise: the caller moves
// `samples` on by each block it plays, so the generators' clocks run as in a host.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class RollingHead final : public juce::AudioPlayHead
{
public:
    bool playing = true;
    int64_t samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm(120.0);
        p.setTimeSignature(TimeSignature { 4, 4 });
        p.setIsPlaying(playing);
        p.setTimeInSamples(samples);
        p.setTimeInSeconds(double(samples) / 48000.0);
        p.setPpqPosition(double(samples) / 48000.0 * 2.0);
        return p;
    }
};
