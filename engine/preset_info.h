// One entry of the preset list the preset bar keeps, and the holder it hands to the engine.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

struct PresetInfo
{
    juce::String name; // display name
    juce::String rank; // the preset's tag, "F00" when its file has none
    juce::String path; // full path of the preset file

    // One object of the cache file: "name", "rank", "path", in this order.
    juce::var toVar() const
    {
        static const juce::Identifier name_id("name"), rank_id("rank"), path_id("path");
        auto* object = new juce::DynamicObject();
        object->setProperty(name_id, name);
        object->setProperty(rank_id, rank);
        object->setProperty(path_id, path);
        return juce::var(object);
    }
    // Anything that is not such an object gives empty strings.
    static PresetInfo fromVar(const juce::var& v)
    {
        static const juce::Identifier name_id("name"), rank_id("rank"), path_id("path");
        return { v[name_id].toString(), v[rank_id].toString(), v[path_id].toString() };
    }
};

// The payload of post set_preset_list: the engine copies the list, releases the pointer and deletes the holder.
struct PresetListHolder
{
    std::shared_ptr<juce::Array<PresetInfo>> list;
};
