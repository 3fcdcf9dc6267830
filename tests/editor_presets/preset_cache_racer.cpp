// One plug-in instance's preset saves, as a process of its own: it opens the preset list as an
// editor does, waits until the file named by its third argument exists, then saves `count` presets
// one after another, each written to the presets folder and added to the list. It prints "saved "
// and the file's path once a save has returned, as the bar acknowledges one.
//   tessmar-preset-cache-racer TAG COUNT GO_FILE
// Its ready mark is GO_FILE + "." + TAG + ".ready". Paths come from HOME, as the plug-in's do.
#include "presets/preset_cache.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s TAG COUNT GO_FILE\n", argv[0]);
        return 2;
    }
    const juce::String tag = juce::String::fromUTF8(argv[1]);
    const int count = juce::String(argv[2]).getIntValue();
    const juce::File go(juce::String::fromUTF8(argv[3]));

    PresetCacheManager cache;
    cache.loadCache();
    if (!go.getSiblingFile(go.getFileName() + "." + tag + ".ready").create().wasOk())
        return 3;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!go.exists())
    {
        if (std::chrono::steady_clock::now() > give_up)
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    for (int i = 0; i < count; ++i)
    {
        const juce::String name = tag + " " + juce::String(i);
        const juce::File file = cache.presetsFolder.getChildFile(name + ".txt");
        if (!file.replaceWithText("TORV Tessmar_PRESET:AAAA:END" + name + "(A10)"))
            return 5;
        cache.addNewPreset(file);
        std::printf("saved %s\n", file.getFullPathName().toRawUTF8());
        std::fflush(stdout);
    }
    return 0;
}
