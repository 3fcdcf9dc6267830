// The preset bar with the real engine behind an open editor: a saved pack preset comes back to the
// cache file and the selector, the list the bar publishes becomes the processor's own, and a list
// rebuilt while the bar is hidden survives closing and reopening the editor.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "commands_common.h"
#include "gui/x11_host.h"
#include "make_post.h"
#include "open_editor.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "recording_parent.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

void count_lists(void* self, const POST_RECORD& p)
{
    if (p.code == PostCode::set_preset_list)
        ++*static_cast<int*>(self);
}

class BarWithEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String plugin, prefs;
        _get_path_TORV_CURRENT_PLUGIN(plugin);
        _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
        presets = juce::File(plugin + "Presets");
        cache_file = juce::File(prefs + "presets_cache.json");
        presets.deleteRecursively();
        cache_file.deleteFile();
        ASSERT_TRUE(presets.createDirectory().wasOk());
        ASSERT_TRUE(presets.getChildFile("Lead.txt").replaceWithText("TORV Tessmar_PRESET:"));
    }
    void TearDown() override
    {
        processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
        presets.deleteRecursively();
    }

    KALP_GUI_PRESET& bar(tessmar_test::OpenEditor& open) { return *open.editor->main_frame->preset_bar; }

    // The editor's tick hands the bar's posts to the engine, the engine runs them and its file writer
    // finishes, and the next tick delivers the replies.
    void round_trip(tessmar_test::OpenEditor& open)
    {
        tessmar_test::deliver_posts();
        open.editor->timerCallback();
        open.processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        ASSERT_TRUE(open.processor.finish_file_writes());
        open.processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        open.editor->timerCallback();
        tessmar_test::deliver_posts();
    }
    void save(tessmar_test::OpenEditor& open, const juce::File& file, float pack_flag)
    {
        auto* post = tessmar_test::make_post(PostCode::save_preset, 1, 0, 0, pack_flag);
        post->text = tessmar::commands::new_text(file.getFullPathName());
        ASSERT_TRUE(open.processor.editor_to_engine_ring().push(post));
        round_trip(open);
    }
    juce::StringArray cache_file_paths()
    {
        juce::StringArray paths;
        const auto parsed = juce::JSON::parse(cache_file);
        if (auto* list = parsed.getArray())
            for (const auto& entry : *list)
                paths.add(entry.getProperty("path", {}).toString());
        return paths;
    }

    KALPAudioProcessor processor;
    juce::File presets;
    juce::File cache_file;
};

TEST_F(BarWithEngine, ASavedPackPresetIsListedAndShownInItsPack)
{
    tessmar_test::OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    round_trip(open);

    const auto song = presets.getChildFile("Pack1/Song.txt");
    save(open, song, 0.6f);
    ASSERT_TRUE(song.existsAsFile());
    EXPECT_TRUE(cache_file_paths().contains(song.getFullPathName()));
    auto& selector = bar(open).selector();
    EXPECT_EQ(selector.displayed_name, "Song");
    EXPECT_EQ(selector.get_preset_section(), "Pack1");
    EXPECT_EQ(bar(open).shown_pack_folder(), "Pack1");

    // The bar publishes the new list; once the engine has run it is the processor's own.
    bar(open).timerCallback();
    round_trip(open);
    const auto& cache = bar(open).cache().presets;
    const auto& engine_list = processor.snapshot().preset_list;
    ASSERT_EQ(engine_list.size(), cache.size());
    for (int i = 0; i < cache.size(); ++i)
    {
        EXPECT_EQ(engine_list[i].name, cache[i].name) << i;
        EXPECT_EQ(engine_list[i].path, cache[i].path) << i;
    }

    // A file written elsewhere (an export to the desktop) is not listed.
    const auto before = cache_file_paths();
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory).getChildFile("Song.txt");
    auto* saved = tessmar_test::make_post(PostCode::preset_saved);
    saved->flag = 0;
    saved->text = tessmar::commands::new_text(desktop.getFullPathName());
    ASSERT_TRUE(processor.engine_to_editor_ring().push(saved));
    open.editor->timerCallback();
    EXPECT_EQ(cache_file_paths(), before);
    EXPECT_EQ(bar(open).cache().presets.size(), cache.size());
}

TEST_F(BarWithEngine, AListRebuiltWhileTheBarIsHiddenSurvivesReopeningAndTheNextSave)
{
    int lists = 0;
    const auto pack_preset = presets.getChildFile("NewPack/Pad.txt");
    {
        tessmar_test::OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        round_trip(open);
        processor.editor_to_engine_ring().set_observer(&count_lists, &lists);

        // The shape editor hides the bar; a pack arrives and the cache is rebuilt from the folder.
        bar(open).setVisible(false);
        ASSERT_TRUE(pack_preset.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(pack_preset.replaceWithText("TORV Tessmar_PRESET:"));
        bar(open).rebuildCacheFromDisk();
        bar(open).timerCallback();
        bar(open).timerCallback();
        round_trip(open);
        EXPECT_EQ(lists, 1) << "one list within two ticks of the hidden bar";
        processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
    }
    tessmar_test::OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    juce::StringArray listed;
    for (const auto& p : bar(open).cache().presets)
        listed.add(p.path);
    EXPECT_TRUE(listed.contains(pack_preset.getFullPathName()));

    // Another save writes the cache file again, still with the pack.
    save(open, presets.getChildFile("Later.txt"), 0.0f);
    const auto paths = cache_file_paths();
    EXPECT_TRUE(paths.contains(presets.getChildFile("Later.txt").getFullPathName()));
    EXPECT_TRUE(paths.contains(pack_preset.getFullPathName()));
}

// Two instances in one session share the presets folder and the cache file. Each writes the whole
// file; neither may drop the presets the other saved, nor bring back one the other deleted.
TEST_F(BarWithEngine, TwoInstancesOnOneHomeKeepEachOthersPresetsInTheList)
{
    KALPAudioProcessor second;
    tessmar_test::OpenEditor one(processor);
    tessmar_test::OpenEditor two(second);
    ASSERT_NE(one.editor, nullptr);
    ASSERT_NE(two.editor, nullptr);
    round_trip(one);
    round_trip(two);

    // What the folder held when both opened ("Lead" and the initial preset).
    juce::StringArray saved;
    for (const auto& f : presets.findChildFiles(juce::File::findFiles, false, "*.txt"))
        saved.add(f.getFullPathName());
    for (int i = 0; i < 10; ++i)
        for (auto* open : { &one, &two })
        {
            const auto file = presets.getChildFile((open == &one ? "One " : "Two ") + juce::String(i) + ".txt");
            save(*open, file, 0.0f);
            ASSERT_TRUE(file.existsAsFile());
            saved.add(file.getFullPathName());
        }
    const auto listed = [this](tessmar_test::OpenEditor& open)
    {
        juce::StringArray paths;
        for (const auto& p : bar(open).cache().presets)
            paths.add(p.path);
        paths.sort(false);
        return paths;
    };
    saved.sort(false);
    auto in_file = cache_file_paths();
    in_file.sort(false);
    EXPECT_EQ(in_file.joinIntoString("\n"), saved.joinIntoString("\n"));
    // The instance that saved last shows everyone's presets.
    EXPECT_EQ(listed(two).joinIntoString("\n"), saved.joinIntoString("\n"));

    // The first instance deletes one of the second's presets; the second's next save keeps it out.
    const auto gone = presets.getChildFile("Two 3.txt");
    ASSERT_TRUE(bar(one).trash_preset(gone));
    saved.removeString(gone.getFullPathName());
    const auto later = presets.getChildFile("Two 10.txt");
    save(two, later, 0.0f);
    saved.add(later.getFullPathName());
    saved.sort(false);
    in_file = cache_file_paths();
    in_file.sort(false);
    EXPECT_EQ(in_file.joinIntoString("\n"), saved.joinIntoString("\n"));
    EXPECT_EQ(listed(two).joinIntoString("\n"), saved.joinIntoString("\n"));
}

} // namespace
