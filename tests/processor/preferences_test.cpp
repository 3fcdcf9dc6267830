// Indexed preferences: defaults, the exact "ON" rule, the export folder, replacing files safely.
#include "PluginProcessor.h"
#include "platform_paths.h"
#include "preferences.h"
#include "Export_Folder.h"
#include "writes_fail.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The path comes back ready for plain concatenation with a file name, so it has to end in a
// separator. The call is made for its effect too: the missing-folder test uses it to bring the
// deleted folder back.
juce::String prefs_folder()
{
    juce::String p;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(p);
    return p;
}

class Preferences : public ::testing::Test
{
protected:
    // The tests share one folder on disk, so each starts by removing the preference files an
    // earlier one left. The recursive delete also clears a directory standing in a file's place;
    // other files in the folder stay.
    void SetUp() override
    {
        folder = prefs_folder();
        for (int i = 0; i < tessmar::kNumPreferences; ++i)
            juce::File(folder + tessmar::preference_info(i)->file).deleteRecursively();
    }
    juce::String folder;
};

} // namespace

TEST_F(Preferences, MissingFilesGiveTheirDefaults)
{
    // The position in the table is the preference's index. Were the count to grow past these 24
    // entries, C++ would fill the new ones with false without a compile error.
    const bool expected[tessmar::kNumPreferences] = { true,  false, true,  false, false, true,  false, false,
                                                      true,  true,  false, false, true,  true,  false, true,
                                                      false, true,  false, true,  true,  false, false, false };
    for (int i = 0; i < tessmar::kNumPreferences; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(tessmar::read_preference(folder, i), expected[i]);
    }
    // Valid indexes run from 0 to 23, so these two are the nearest ones outside the range on
    // either side.
    EXPECT_FALSE(tessmar::read_preference(folder, -1));
    EXPECT_FALSE(tessmar::read_preference(folder, 24));
}

TEST_F(Preferences, OnlyTheExactTextOnReadsAsOn)
{
    struct Row
    {
        const char* content;
        bool on;
    };
    // An empty file is not a missing one: it reads as off, although a missing file would give this
    // preference's default of on. Every false here therefore shows that the content was looked at.
    const Row rows[] = { { "ON", true },  { "OFF", false }, { "ON\n", false }, { " ON", false },
                         { "on", false }, { "", false },    { "ONON", false } };
    const juce::File file(folder + "Waveform.txt"); // defaults to on
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.content).quoted().toStdString());
        // The null line ending keeps the text byte for byte. JUCE's default would turn "ON\n" into
        // "ON\r\n", and the row would test something else.
        ASSERT_TRUE(file.replaceWithText(row.content, false, false, nullptr));
        EXPECT_EQ(tessmar::read_preference(folder, tessmar::kPrefWaveform), row.on);
    }
}

TEST_F(Preferences, AFolderInPlaceOfTheFileCountsAsMissing)
{
    ASSERT_TRUE(juce::File(folder + "fastanimation.txt").createDirectory());
    EXPECT_TRUE(tessmar::read_preference(folder, tessmar::kPrefFastAnimation));
    juce::File(folder + "fastanimation.txt").deleteRecursively();
}

// Only regular files within a few bytes (a path for the export folder) are read; a FIFO, a link to
// an endless device or a huge file read as the default at once.
TEST_F(Preferences, AnythingButASmallRegularFileReadsAsTheDefault)
{
    struct Row
    {
        const char* what;
        // Creates the odd entry at a path that must be free, and returns whether that worked, so a
        // failed setup is not taken for a default.
        std::function<bool(const juce::File&)> make;
    };
    const Row rows[] = {
        { "FIFO", [](const juce::File& f) { return ::mkfifo(f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "link to /dev/zero",
          [](const juce::File& f) { return juce::File("/dev/zero").createSymbolicLink(f, true); } },
        { "8 MiB file", [](const juce::File& f)
          { return f.create().wasOk() && ::truncate(f.getFullPathName().toRawUTF8(), 8 << 20) == 0; } },
        { "a folder", [](const juce::File& f) { return f.createDirectory().wasOk(); } },
    };
    const juce::File waveform(folder + "Waveform.txt"); // defaults to on
    const juce::File mouse(folder + "MouseWheel.txt");  // defaults to off
    const juce::File export_path(folder + "OSRexportpath.txt");
    const auto desktop = _get_Desktop_folder().getFullPathName();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // One file defaults to on, one to off and one holds a path, so a reader that gave the same
        // answer for everything would fail.
        for (const auto* f : { &waveform, &mouse, &export_path })
        {
            f->deleteRecursively();
            ASSERT_TRUE(row.make(*f));
        }
        // Opening a FIFO for reading normally waits for a writer, and none exists here. A reader
        // that opened it that way would hang the test instead of failing an expectation.
        EXPECT_TRUE(tessmar::read_preference(folder, tessmar::kPrefWaveform));
        EXPECT_FALSE(tessmar::read_preference(folder, 7));
        EXPECT_FALSE(tessmar::read_preference(folder, tessmar::kPrefExportPath));
        EXPECT_EQ(_get_TORV_Preference_text(tessmar::kPrefExportPath), desktop);
        for (const auto* f : { &waveform, &mouse, &export_path })
            f->deleteRecursively();
    }

    // A link to a regular file is followed.
    const juce::File target(folder + "target.txt");
    ASSERT_TRUE(target.replaceWithText("OFF", false, false, nullptr));
    // The call is made on the target, and its argument is the link to create. "OFF" against a
    // default of on proves that the target's text was read.
    ASSERT_TRUE(target.createSymbolicLink(waveform, true));
    EXPECT_FALSE(tessmar::read_preference(folder, tessmar::kPrefWaveform));
    waveform.deleteFile();
    target.deleteFile();
}

TEST_F(Preferences, ProcessorWritesReportsAndAppliesEachChange)
{
    KALPAudioProcessor proc;
    std::vector<POST_RECORD*> posts;

    proc.set_TORV_Preference(tessmar::kPrefMidiPresetSwitch, true, nullptr);
    // The file is written by another thread, so both the file and the snapshot are checked only
    // after this wait.
    proc.finish_file_writes();
    EXPECT_EQ(juce::File(folder + "use_PRESETCH2.txt").loadFileAsString(), "ON");
    EXPECT_TRUE(proc.snapshot().midi_preset_switch_option);
    proc.set_TORV_Preference(tessmar::kPrefFastAnimation, false, nullptr);
    proc.finish_file_writes();
    EXPECT_FALSE(proc.snapshot().fast_animation_option);
    proc.set_TORV_Preference(30, true, nullptr); // ignored, no post

    // The records now belong to the test, which deletes them below. In each, e is the preference's
    // index and f its value as 1 or 0.
    proc.fill_all_posts(&posts);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0]->code, PostCode::preference_changed);
    EXPECT_EQ(posts[0]->e, tessmar::kPrefMidiPresetSwitch);
    EXPECT_EQ(posts[0]->f, 1);
    EXPECT_EQ(posts[1]->e, tessmar::kPrefFastAnimation);
    EXPECT_EQ(posts[1]->f, 0);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}

TEST_F(Preferences, ExportFolderFollowsTheDesktopRule)
{
    KALPAudioProcessor proc;
    const juce::String desktop = _get_Desktop_folder().getFullPathName();
    EXPECT_EQ(_get_Export_Folder(), desktop);

    // For this preference the value read back says whether a custom folder is set. True with no
    // path stores the Desktop's path and reads back as false; false with an existing absolute
    // folder stores that folder and reads back as true.
    proc.set_TORV_Preference(tessmar::kPrefExportPath, true, nullptr);
    proc.finish_file_writes();
    EXPECT_EQ(juce::File(folder + "OSRexportpath.txt").loadFileAsString(), desktop);
    EXPECT_FALSE(proc.get_TORV_Preference(tessmar::kPrefExportPath));
    EXPECT_EQ(_get_TORV_Preference_text(tessmar::kPrefExportPath), desktop);

    const juce::File exports = juce::File(folder).getSiblingFile("exports here");
    ASSERT_TRUE(exports.createDirectory());
    juce::String path = exports.getFullPathName();
    proc.set_TORV_Preference(tessmar::kPrefExportPath, false, path.toUTF8().getAddress());
    proc.finish_file_writes();
    EXPECT_TRUE(proc.get_TORV_Preference(tessmar::kPrefExportPath));
    EXPECT_EQ(_get_TORV_Preference_text(tessmar::kPrefExportPath), path);
    EXPECT_EQ(_get_Export_Folder(), path) << "the freeze writer exports where the preference says";
    {
        // The export folder is asked for without naming a processor, so this also checks that
        // constructing a second one does not reset it for the first.
        KALPAudioProcessor another; // a new instance starts from the stored preference
        EXPECT_EQ(_get_Export_Folder(), path);
    }

    // The folder goes away: exports fall back to the Desktop, the preference still reads as custom.
    exports.deleteRecursively();
    // Nothing was set or written since the folder was deleted, so the text must be worked out
    // against the disk at each call, not remembered.
    EXPECT_EQ(_get_TORV_Preference_text(tessmar::kPrefExportPath), desktop);
    EXPECT_TRUE(proc.get_TORV_Preference(tessmar::kPrefExportPath));

    // A relative or nonsense path is never taken as a folder.
    juce::File(folder + "OSRexportpath.txt").replaceWithText("relative/folder");
    EXPECT_EQ(_get_TORV_Preference_text(tessmar::kPrefExportPath), desktop);
    proc.set_TORV_Preference(tessmar::kPrefExportPath, true, const_cast<char*>("not/absolute"));
    proc.finish_file_writes();
    // The relative path itself never reaches the file; the Desktop's path is stored in its place.
    EXPECT_EQ(juce::File(folder + "OSRexportpath.txt").loadFileAsString(), desktop);

    EXPECT_EQ(_get_TORV_Preference_text(3), juce::String());
    std::vector<POST_RECORD*> posts;
    proc.fill_all_posts(&posts);
    // One post for each of the three set calls on this processor. The second instance and the file
    // edited by hand add none.
    EXPECT_EQ(posts.size(), 3u);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}

TEST_F(Preferences, AFailedWriteKeepsTheOldFileAndReportsTheValueInEffect)
{
    KALPAudioProcessor proc;
    const juce::File file(folder + "Waveform.txt");
    // Off differs from both the requested value and the default, so the checks below can tell the
    // old value from either.
    ASSERT_TRUE(file.replaceWithText("OFF"));
    {
        tessmar_test::ScopedWritesFail fail;
        proc.set_TORV_Preference(tessmar::kPrefWaveform, true, nullptr);
        // The wait has to stay inside this scope: writes fail only while the guard lives, and a
        // later attempt by the writer thread could succeed.
        proc.finish_file_writes();
    }
    EXPECT_EQ(file.loadFileAsString(), "OFF");
    // Besides the preference: the first-run marker and the user locks the initial preset load reads.
    juce::StringArray names;
    for (const auto& f : juce::File(folder).findChildFiles(juce::File::findFiles, false))
        names.add(f.getFileName());
    // Directory order is not fixed. The sort is case-sensitive, which puts the capital W first.
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({ "Waveform.txt", "helpactive.txt", "userlock.txt" }))
        << "no temporary file may be left behind";

    std::vector<POST_RECORD*> posts;
    proc.fill_all_posts(&posts);
    ASSERT_EQ(posts.size(), 1u);
    // A failed write is still answered, with the 0 that remains in the file and not the 1 that was
    // asked for.
    EXPECT_EQ(posts[0]->f, 0);
    for (auto* p : posts)
        POST_RECORD_delete(p);
}

TEST_F(Preferences, MissingPreferencesFolderGivesDefaultsWithoutCrashing)
{
    juce::File(folder).deleteRecursively();
    EXPECT_TRUE(tessmar::read_preference(folder, tessmar::kPrefWaveform));
    // The write reports failure, and the default of on read next shows that the requested off was
    // not kept anywhere.
    EXPECT_FALSE(tessmar::write_preference(folder, tessmar::kPrefWaveform, false, nullptr));
    EXPECT_TRUE(tessmar::read_preference(folder, tessmar::kPrefWaveform));
    EXPECT_TRUE(tessmar::read_preference({}, tessmar::kPrefWaveform));
    prefs_folder(); // restore for the other tests
}

// This test does without the fixture and takes away the folder above the preferences, so it must
// put things right itself at the end.
TEST(PreferencesFolder, AProcessorStartsWithDefaultsWhenTheFolderCannotExist)
{
    // A plain file where the maker folder should be: nothing below it can be created.
    juce::String maker;
    _get_path_TORV(maker);
    const juce::File maker_folder(maker);
    ASSERT_TRUE(maker_folder.deleteRecursively());
    ASSERT_TRUE(maker_folder.replaceWithText("blocking file"));

    {
        // The inner scope makes the processor's destruction run with the folder still blocked,
        // before the blocking file is checked and removed.
        KALPAudioProcessor proc;
        EXPECT_TRUE(proc.snapshot().fast_animation_option);
        EXPECT_FALSE(proc.snapshot().midi_preset_switch_option);
        EXPECT_TRUE(proc.get_TORV_Preference(tessmar::kPrefWaveform));
        proc.set_TORV_Preference(tessmar::kPrefWaveform, false, nullptr);
        proc.finish_file_writes();
        EXPECT_TRUE(proc.get_TORV_Preference(tessmar::kPrefWaveform));
        EXPECT_EQ(_get_TORV_Preference_text(tessmar::kPrefExportPath), _get_Desktop_folder().getFullPathName());
    }
    EXPECT_TRUE(maker_folder.existsAsFile());
    // With the blocking file gone, the maker folder can be created again by whatever runs next.
    maker_folder.deleteFile();
}
