// A play head whose answer the test sets: `info`, or nothing at all while `present` is false.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

struct FakePlayHead final : juce::AudioPlayHead
{
    bool present = true;
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!present)
            return {};
        return info;
    }
};
