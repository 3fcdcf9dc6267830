// Two plug-in instances in two processes on one HOME, saving presets at the same moment: every save
// that was acknowledged is in the cache file at the end.
#include "platform_paths.h"
#include "test_home.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <set>

namespace
{

// Starts one racer per tag, lets them go together once all have opened their lists, and returns
// the files whose saves they acknowledged.
std::set<juce::String> race(const juce::StringArray& tags, int saves, const juce::File& go)
{
    std::set<juce::String> acknowledged;
    juce::OwnedArray<juce::ChildProcess> racers;
    for (const auto& tag : tags)
    {
        auto* racer = racers.add(new juce::ChildProcess());
        if (!racer->start(juce::StringArray { TESSMAR_CACHE_RACER, tag, juce::String(saves), go.getFullPathName() },
                          juce::ChildProcess::wantStdOut))
        {
            ADD_FAILURE() << "cannot start " << TESSMAR_CACHE_RACER;
            return acknowledged;
        }
    }
    const auto ready = [&]
    {
        for (const auto& tag : tags)
            if (!go.getSiblingFile(go.getFileName() + "." + tag + ".ready").exists())
                return false;
        return true;
    };
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!ready() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    EXPECT_TRUE(ready());
    EXPECT_TRUE(go.create().wasOk());
    for (auto* racer : racers)
    {
        juce::StringArray lines;
        lines.addLines(racer->readAllProcessOutput());
        EXPECT_TRUE(racer->waitForProcessToFinish(60000));
        EXPECT_EQ(racer->getExitCode(), 0u);
        for (const auto& line : lines)
            if (line.startsWith("saved "))
                acknowledged.insert(line.substring(6));
    }
    return acknowledged;
}

// Unlocked, about two rounds in three lose an entry.
TEST(PresetCacheAcrossProcesses, EveryAcknowledgedSaveOfTwoRacingInstancesIsInTheCache)
{
    constexpr int kSaves = 200;
    constexpr int kRounds = 3;
    const juce::File home(juce::String(tessmar_test::fresh_home()));
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    ASSERT_TRUE(prefs.startsWith(home.getFullPathName()));
    juce::String unused;
    const juce::File cache_file(prefs + "presets_cache.json");

    juce::String presets;
    _get_path_TORV_CURRENT_PLUGIN_Presets(presets, unused);
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE("round " + juce::String(round));
        // Each round from an empty library, so that every round races as hard as the first.
        cache_file.deleteFile();
        for (const auto& f : juce::File(presets).findChildFiles(juce::File::findFiles, false, "*.txt"))
            f.deleteFile();
        const juce::StringArray tags { "One " + juce::String(round), "Two " + juce::String(round) };
        const auto acknowledged = race(tags, kSaves, home.getChildFile("race-go-" + juce::String(round)));
        ASSERT_EQ(acknowledged.size(), size_t(2 * kSaves));

        const juce::var cache = juce::JSON::parse(cache_file.loadFileAsString());
        ASSERT_TRUE(cache.isArray());
        std::set<juce::String> listed;
        for (const auto& entry : *cache.getArray())
            listed.insert(entry["path"].toString());
        int lost = 0;
        for (const auto& path : acknowledged)
            if (listed.count(path) == 0)
            {
                ++lost;
                ADD_FAILURE() << "not in the cache: " << path;
            }
        EXPECT_EQ(lost, 0);
    }
}

} // namespace
