// Two preset bars on one HOME, as two plug-in instances in one host, and a bar beside another
// process: each bar's list follows what the others saved, deleted or imported, and what was moved
// by hand, before it shows or steps through it.
#include "platform_paths.h"
#include "preset_text.h"
#include "presets/KALP_GUI_PRESET.h"
#include "test_home.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

using Selector = tessmar::gui::KALP_SG_SELECTOR;

juce::String preset_text(const juce::String& display)
{
    juce::XmlElement preset("PRESET");
    preset.createNewChildElement("Preset_Data")->setAttribute("SHO", 1);
    return tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "x.xml", preset, display, "(A10)");
}

struct Instances : testing::Test
{
    void SetUp() override
    {
        folder = KALP_GUI_PRESET::presets_folder();
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory().wasOk());
        juce::String prefs;
        _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
        juce::File(prefs + "presets_cache.json").deleteFile();
        one = std::make_unique<KALP_GUI_PRESET>(keys);
        two = std::make_unique<KALP_GUI_PRESET>(keys);
    }
    void TearDown() override
    {
        one.reset();
        two.reset();
        folder.deleteRecursively();
    }

    // A file of the presets folder, as the engine writes a save; `age_s` seconds old.
    juce::File write(const juce::String& relative, double age_s = 0.0)
    {
        const auto f = folder.getChildFile(relative + ".txt");
        f.getParentDirectory().createDirectory();
        const juce::String display = relative.containsChar('/') ? "/" + relative : relative;
        EXPECT_TRUE(f.replaceWithText(preset_text(display), false, false, nullptr));
        if (age_s > 0.0)
            f.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(age_s));
        return f;
    }
    // A save through `bar`: the file written, then the engine's reply that adds it.
    juce::File save(KALP_GUI_PRESET& bar, const juce::String& name)
    {
        const auto f = write(name);
        bar.preset_cache_add_or_delete(f.getFullPathName(), true);
        return f;
    }
    // The bar's list as the arrows step through it (an empty one asks the bar to fill it first).
    static juce::StringArray stepped(KALP_GUI_PRESET& bar)
    {
        auto& s = bar.selector();
        const bool empty = s.items.isEmpty();
        s.handleCommandMessage(Selector::id_next);
        if (empty)
            bar.handleCommandMessage(Selector::id_empty_next);
        return s.items;
    }
    // The bar playing `name`, selected in its filled list.
    static void plays(KALP_GUI_PRESET& bar, const juce::String& name)
    {
        bar.follow_library_on_disk();
        bar.set_PRESET(name, false, false, false, 0, 0, false, false);
        std::string wanted = name.toStdString();
        bar.refresh_preset_list(wanted.data());
        ASSERT_GE(bar.selector().selected_index, 0);
        ASSERT_EQ(bar.selector().get_Current_Selected_char(), name);
    }

    juce::File folder;
    juce::MidiKeyboardState keys;
    std::unique_ptr<KALP_GUI_PRESET> one;
    std::unique_ptr<KALP_GUI_PRESET> two;
};

TEST_F(Instances, TwoInstancesSavingInTurnEachListEverySave)
{
    juce::StringArray all;
    for (int i = 0; i < 15; ++i)
    {
        for (auto* bar : { one.get(), two.get() })
        {
            const juce::String name = (bar == one.get() ? "One " : "Two ") + juce::String(i);
            save(*bar, name);
            all.add(name + "(A10)");
        }
        all.sort(true);
        for (auto* bar : { one.get(), two.get() })
        {
            SCOPED_TRACE((bar == one.get() ? "one after save " : "two after save ") + juce::String(i));
            auto listed = stepped(*bar);
            listed.sort(true);
            EXPECT_EQ(listed, all);
        }
    }
    EXPECT_EQ(all.size(), 30);
}

// What changed elsewhere: another instance deleted or imported, or files were removed and added by
// hand (the cache file unchanged). The other bar's list follows at its next step, and so does
// its cache file.
TEST_F(Instances, DeletesImportsAndHandMadeChangesReachTheOtherList)
{
    save(*one, "Amber");
    save(*one, "Bass");
    const auto cello = save(*one, "Cello");
    struct Row
    {
        const char* what;
        std::function<void()> change;
        juce::StringArray listed; // by the second bar after its next step
    };
    const Row rows[] = {
        { "deleted by the other instance",
          [&] { ASSERT_TRUE(one->trash_preset(cello)); },
          { "Amber(A10)", "Bass(A10)" } },
        { "removed by hand", [&] { ASSERT_TRUE(folder.getChildFile("Bass.txt").deleteFile()); }, { "Amber(A10)" } },
        { "added by hand", [&] { write("Dust", 3600.0); }, { "Amber(A10)", "Dust(A10)" } },
        { "a pack imported by the other instance",
          [&]
          {
              write("Pk/Echo", 3600.0);
              one->rebuildCacheFromDisk();
          },
          { "Amber(A10)", "Dust(A10)", "Pk/Echo(A10)" } },
    };
    stepped(*two);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        row.change();
        EXPECT_EQ(stepped(*two), row.listed);
        juce::StringArray in_file;
        const juce::var cache = juce::JSON::parse(two->cache().cacheFile.loadFileAsString());
        ASSERT_TRUE(cache.isArray());
        for (const auto& entry : *cache.getArray())
            in_file.add(juce::File(entry["path"].toString())
                            .getRelativePathFrom(folder)
                            .upToLastOccurrenceOf(".txt", false, false) +
                        "(A10)");
        in_file.sort(true);
        EXPECT_EQ(in_file, row.listed);
    }
}

// The preset one bar plays is deleted by the other: it leaves the list, the bar names it edited (no
// file holds what plays), and the arrows go on from where it stood.
TEST_F(Instances, APresetDeletedElsewhereWhileItPlaysStaysNamedAndTheArrowsGoOnFromIt)
{
    save(*one, "Amber");
    const auto bass = save(*one, "Bass");
    save(*one, "Cello");
    plays(*two, "Bass");
    ASSERT_TRUE(one->trash_preset(bass));

    auto& s = two->selector();
    two->follow_library_on_disk();
    EXPECT_EQ(s.items, (juce::StringArray { "Amber(A10)", "Cello(A10)" }));
    EXPECT_EQ(s.selected_index, -1);
    EXPECT_EQ(s.displayed_name, "Bass");
    EXPECT_TRUE(s.is_edited);
    s.handleCommandMessage(Selector::id_next);
    EXPECT_EQ(s.get_Current_Selected_char(), "Cello");
}

// Another process (an instance in another host) saves presets: this bar lists them at its next step.
TEST_F(Instances, SavesOfAnotherProcessAreListedAtTheNextStep)
{
    save(*one, "Amber");
    stepped(*one);
    const juce::File go(juce::String(tessmar_test::fresh_home()) + "/instances-go");
    juce::ChildProcess racer;
    ASSERT_TRUE(racer.start(juce::StringArray { TESSMAR_CACHE_RACER, "Other", "5", go.getFullPathName() },
                            juce::ChildProcess::wantStdOut));
    const auto ready = go.getSiblingFile(go.getFileName() + ".Other.ready");
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!ready.exists() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    ASSERT_TRUE(go.create().wasOk());
    racer.readAllProcessOutput();
    ASSERT_TRUE(racer.waitForProcessToFinish(30000));
    ASSERT_EQ(racer.getExitCode(), 0u);

    EXPECT_EQ(stepped(*one), (juce::StringArray { "Amber(A10)", "Other 0(A10)", "Other 1(A10)", "Other 2(A10)",
                                                  "Other 3(A10)", "Other 4(A10)" }));
}

} // namespace
