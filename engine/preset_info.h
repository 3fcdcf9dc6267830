// One entry of the preset list the preset bar keeps, and the holder it hands to the engine.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct PresetInfo
{
    juce::String name;
    juce::String tag;
    juce::String path;
};

// The payload of post set_preset_list: the engine copies the list, releases the pointer and deletes the holder.
struct PresetListHolder
{
    std::shared_ptr<juce::Array<PresetInfo>> list;
};
