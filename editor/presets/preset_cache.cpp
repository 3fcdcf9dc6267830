#include "preset_cache.h"

#include "platform_paths.h"

#include <algorithm>

PresetCacheManager::PresetCacheManager()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    cacheFile = juce::File(prefs + "presets_cache.json");
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    presetsFolder = juce::File(plugin + "Presets" + "/");
}

void PresetCacheManager::loadCache()
{
    // Only a regular file up to the cap is read: a pipe, a device, a folder or a huge file is no cache.
    constexpr size_t kMaxBytes = 64 * 1024 * 1024;
    juce::String text;
    if (!_read_small_regular_file(cacheFile, kMaxBytes, text))
        return;
    const juce::var parsed = juce::JSON::parse(text);
    const juce::Array<juce::var>* items = parsed.getArray();
    if (items == nullptr)
        return;
    presets.clearQuick();
    for (const auto& item : *items)
    {
        PresetInfo info;
        if (item.isObject())
        {
            info.name = item["name"].toString();
            info.tag = item["rank"].toString();
            info.path = item["path"].toString();
        }
        presets.add(info);
    }
    sortPresetsByName();
}

void PresetCacheManager::sortPresetsByName()
{
    std::stable_sort(presets.begin(), presets.end(),
                     [](const PresetInfo& a, const PresetInfo& b) { return a.name.compareIgnoreCase(b.name) < 0; });
}
