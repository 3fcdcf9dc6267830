// Folder helpers: the layout below the data root, creation on first use, the first-run marker.
#include "docs/xml_guard.h"
#include "platform_paths.h"
#include "test_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

juce::File home()
{
    return juce::File(tessmar_test::fresh_home());
}

class PlatformPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("XDG_CONFIG_HOME");
        home().getChildFile(".config").deleteRecursively();
        home().getChildFile("xdg").deleteRecursively();
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
};

} // namespace

TEST_F(PlatformPaths, FirstCallCreatesTheWholeChainAndTheMarkerOnce)
{
    const auto prefs = home().getChildFile(".config/TORV Audio/TORV Tessmar/Preferences");
    ASSERT_FALSE(prefs.exists());

    juce::String path = "leftover text";
    _get_path_TORV_CURRENT_PLUGIN_Preferences(path);
    EXPECT_EQ(path, prefs.getFullPathName() + "/");
    EXPECT_TRUE(prefs.isDirectory());
    const auto marker = prefs.getChildFile("helpactive.txt");
    ASSERT_TRUE(marker.existsAsFile());
    EXPECT_EQ(marker.loadFileAsString(), marker.getFullPathName());

    // The marker tells the editor about a first run: once the user removes it, it stays gone.
    marker.deleteFile();
    _get_path_TORV_CURRENT_PLUGIN_Preferences(path);
    EXPECT_FALSE(marker.exists());
}

TEST_F(PlatformPaths, EveryHelperEndsInSlashUnderTheMakerFolder)
{
    const juce::String maker = home().getChildFile(".config/TORV Audio").getFullPathName() + "/";
    juce::String p, second;
    _get_path_TORV(p);
    EXPECT_EQ(p, maker);
    _get_path_TORV_CURRENT_PLUGIN(p);
    EXPECT_EQ(p, maker + "TORV Tessmar/");
    EXPECT_FALSE(_get_path_TORV_CURRENT_PLUGIN_Updates(p, second));
    EXPECT_EQ(p, maker + "TORV Tessmar/Updates/");
    EXPECT_TRUE(_get_path_TORV_CURRENT_PLUGIN_Updates(p, second));
    _get_path_TORV_SHAPES_RORAZUV_DEEP_LEARN(p);
    EXPECT_EQ(p, maker + "TORV Tessmar/AI Training/");
    EXPECT_TRUE(juce::File(p).isDirectory());
    _get_path_TORV_SHAPES_RORAZUV(p);
    EXPECT_EQ(p, maker + "TORV Tessmar/Preferences/RORAZUV/");
    EXPECT_TRUE(juce::File(p).isDirectory());

    struct Row
    {
        void (*helper)(juce::String&);
        const char* folder;
    };
    const Row shape_rows[] = { { _get_path_TORV_SHAPES, "Shapes/" },
                               { _get_path_TORV_SHAPES_LFO, "Shapes/LFO/" },
                               { _get_path_TORV_SHAPES_SEQ, "Shapes/SEQ/" },
                               { _get_path_TORV_SHAPES_ENV, "Shapes/ENV/" } };
    for (const auto& row : shape_rows)
    {
        SCOPED_TRACE(row.folder);
        row.helper(p);
        EXPECT_EQ(p, maker + row.folder);
        EXPECT_TRUE(juce::File(p).isDirectory());
    }

    // A generator's folder follows its mode; modes outside the known ones share the LFO folder.
    const std::pair<int, const char*> mode_rows[] = { { 0, "LFO" }, { 1, "LFO" },  { 2, "SEQ" },
                                                      { 3, "ENV" }, { 4, "LFO" },  { 5, "LFO" },
                                                      { 6, "LFO" }, { -3, "LFO" }, { 9, "LFO" } };
    for (const auto& [mode, folder] : mode_rows)
    {
        _get_path_TORV_SHAPES_of_mode(p, mode);
        EXPECT_EQ(p, maker + "Shapes/" + folder + "/") << "mode " << mode;
    }
}

TEST_F(PlatformPaths, UpdatesBlockedByAPlainFileReportsNotThere)
{
    juce::String plugin, p, second;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    ASSERT_TRUE(juce::File(plugin + "Updates").replaceWithText("not a folder"));
    EXPECT_FALSE(_get_path_TORV_CURRENT_PLUGIN_Updates(p, second));
    EXPECT_TRUE(juce::File(plugin + "Updates").existsAsFile());
}

TEST_F(PlatformPaths, XdgConfigHomeIsUsedOnlyWhenAbsoluteAndUtf8)
{
    struct Row
    {
        const char* value;
        bool used;
    };
    const juce::String xdg = home().getChildFile("xdg").getFullPathName();
    const std::string broken = xdg.toStdString() + "/caf\xe9";
    const Row rows[] = {
        { xdg.toRawUTF8(), true }, { "relative/dir", false }, { "", false }, { broken.c_str(), false }
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.value);
        setenv("XDG_CONFIG_HOME", row.value, 1);
        juce::String p;
        _get_path_TORV(p);
        const juce::String expected =
            row.used ? xdg + "/TORV Audio/" : home().getChildFile(".config/TORV Audio").getFullPathName() + "/";
        EXPECT_EQ(p, expected);
    }
}

// A HOME that cannot name the home folder (JUCE would read "ab\xffcd" as "ab\x0fcd") is not used:
// the account's home folder is, and nothing is looked for below the broken name. Only paths are
// asked for here, so nothing is created in the account's real home.
TEST_F(PlatformPaths, HomeIsUsedOnlyWhenAbsoluteAndUtf8)
{
    const std::string fresh = tessmar_test::fresh_home();
    passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const juce::File account(juce::String::fromUTF8(entry->pw_dir));
    const std::string broken = fresh + "/ab\xff"
                                       "cd";
    struct Row
    {
        std::string value;
        juce::File home;
    };
    const Row rows[] = { { fresh, juce::File(fresh) },
                         { broken, account },
                         { fresh + "/caf\xc3", account },
                         { "relative/home", account },
                         { "", account } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.value);
        setenv("HOME", row.value.c_str(), 1);
        EXPECT_EQ(_get_home_folder(), row.home);
        EXPECT_EQ(_get_user_data_root(), row.home.getChildFile(".config"));
        const auto desktop = _get_Desktop_folder();
        EXPECT_TRUE(desktop == row.home || desktop == row.home.getChildFile("Desktop")) << desktop.getFullPathName();
    }
    setenv("HOME", fresh.c_str(), 1);
}

TEST_F(PlatformPaths, DesktopFallsBackToHomeAndIsNeverCreated)
{
    const auto desktop = home().getChildFile("Desktop");
    desktop.deleteRecursively();
    EXPECT_EQ(_get_Desktop_folder(), home());
    EXPECT_FALSE(desktop.exists());

    ASSERT_TRUE(desktop.createDirectory());
    EXPECT_EQ(_get_Desktop_folder(), desktop);
    desktop.deleteRecursively();
}

// Small settings files in the encodings a text editor may save them in. A file that is only a
// byte-order mark is empty text (JUCE's decoder read past such a file's end); overlong and
// surrogate sequences are no UTF-8 (JUCE kept them, and its string copies overran on them).
TEST_F(PlatformPaths, SmallFilesReadAsTextInAnyEncoding)
{
    const juce::File file = home().getChildFile("small.txt");
    const struct
    {
        std::string bytes;
        const char* text;
    } cases[] = {
        { "\xef\xbb\xbf", "" },
        { "\xef\xbb\xbf"
          "500",
          "500" },
        { "\xff\xfe", "" },
        { std::string("\xff\xfe"
                      "5\0",
                      4),
          "5" },
        { "5", "5" },
        { "ON", "ON" },
        { "caf\xe9", "caf\xc3\xa9" }, // not UTF-8: read as Windows-1252
        { "/a\xc0\x80"
          "b",
          "/a\xc3\x80\xe2\x82\xac"
          "b" },
        { "\xef\xbb\xbf\xc1\xbf", "\xc3\x81\xc2\xbf" },
        { "x\xed\xa0\x80", "x\xc3\xad\xc2\xa0\xe2\x82\xac" },
        { "\xf4\x90\x80\x80", "\xc3\xb4\x07\xe2\x82\xac\xe2\x82\xac" },
        { "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(file.replaceWithData(c.bytes.data(), c.bytes.size()));
        juce::String text = "leftover";
        EXPECT_TRUE(_read_small_regular_file(file, 16, text));
        EXPECT_EQ(text, juce::String::fromUTF8(c.text)) << c.text;
        EXPECT_TRUE(sgxml::is_valid_utf8_text(text)) << c.text;
    }
    file.deleteFile();
}

TEST_F(PlatformPaths, PresetsFolderIsCreatedAndReportsWhetherItExisted)
{
    const juce::File presets = home().getChildFile(".config/TORV Audio/TORV Tessmar/Presets");
    juce::String p = "leftover", second;
    EXPECT_FALSE(_get_path_TORV_CURRENT_PLUGIN_Presets(p, second));
    EXPECT_EQ(p, presets.getFullPathName() + "/");
    EXPECT_TRUE(presets.isDirectory());
    EXPECT_TRUE(_get_path_TORV_CURRENT_PLUGIN_Presets(p, second));
    EXPECT_EQ(p, presets.getFullPathName() + "/");
}

TEST_F(PlatformPaths, PresetNamesResolveOnlyInsideThePresetsFolderOrOnePackBelow)
{
    const juce::File presets("/tmp/P r/Presets");
    struct Row
    {
        const char* name;
        const char* file; // relative to the presets folder, or null when refused
    };
    const Row rows[] = {
        { "Bass", "Bass.txt" },
        { "Pack/Bass", "Pack/Bass.txt" },
        { "a..b", "a..b.txt" },
        { "Pad:x (soft)", "Pad:x (soft).txt" },
        { "~", "~.txt" },
        { "~/Pack", "~/Pack.txt" },
        { "\xc3\x9cn\xc3\xaf/B\xc3\xa4ss", "\xc3\x9cn\xc3\xaf/B\xc3\xa4ss.txt" },
        { "..", nullptr },
        { ".", nullptr },
        { "", nullptr },
        { "/abs", nullptr },
        { "/", nullptr },
        { "a/b/c", nullptr },
        { "a\\b", nullptr },
        { "../x", nullptr },
        { "a/..", nullptr },
        { "./x", nullptr },
        { "a//b", nullptr },
        { "a/", nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const juce::File file = _get_preset_file(presets, juce::String::fromUTF8(row.name));
        if (row.file == nullptr)
        {
            EXPECT_EQ(file, juce::File());
        }
        else
        {
            EXPECT_EQ(file.getFullPathName(), presets.getFullPathName() + "/" + juce::String::fromUTF8(row.file));
            EXPECT_TRUE(file.isAChildOf(presets));
        }
    }
    EXPECT_EQ(_get_preset_file(presets, "Pack/Song", ".xml").getFullPathName(),
              presets.getFullPathName() + "/Pack/Song.xml");
    EXPECT_EQ(_get_preset_file(juce::File(), "Bass"), juce::File());
}

namespace
{

// Creates a file, folder or link below `root` from raw bytes, which juce::File cannot name when they
// are no UTF-8.
void make_raw(const juce::File& root, const std::string& rel, char kind, const std::string& target = {})
{
    const std::string path = root.getFullPathName().toStdString() + "/" + rel;
    if (kind == 'd')
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << rel;
    else if (kind == 'l')
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << rel;
    else
        std::ofstream(path) << "x";
}

// Each found file as its real folder and its name, sorted; with `once`, a file reached twice (through
// a link and through its folder) counts once.
std::vector<juce::String> sorted_real(const juce::Array<juce::File>& files, bool once)
{
    std::vector<juce::String> out;
    for (const auto& f : files)
    {
        char* real = ::realpath(f.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        out.push_back(juce::String::fromUTF8(real != nullptr ? real : "?") + "/" + f.getFileName());
        std::free(real);
    }
    std::sort(out.begin(), out.end());
    if (once)
        out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

// The walk finds what JUCE's own finds, with each way the plug-in asks, but a folder reached through
// a link and by its own name is walked once (JUCE walks it twice); names that are no UTF-8 are left
// out (JUCE overruns a string buffer on them), and so is whatever lies in such a folder.
TEST_F(PlatformPaths, ChildFilesAsJuceFindsThemWithoutNamesThatAreNoUtf8)
{
    const juce::File root = home().getChildFile("walk");
    root.deleteRecursively();
    ASSERT_TRUE(root.createDirectory());
    for (const auto& [rel, kind] : std::vector<std::pair<std::string, char>> { { "a.txt", 'f' },
                                                                               { "B.TXT", 'f' },
                                                                               { "c.xml", 'f' },
                                                                               { "D.XML", 'f' },
                                                                               { ".hidden.txt", 'f' },
                                                                               { "Pack", 'd' },
                                                                               { "Pack/p.txt", 'f' },
                                                                               { "Pack/.q.txt", 'f' },
                                                                               { "Pack/Deep", 'd' },
                                                                               { "Pack/Deep/r.txt", 'f' },
                                                                               { ".Hidden", 'd' },
                                                                               { ".Hidden/s.txt", 'f' },
                                                                               { "Other", 'd' },
                                                                               { "Other/t.XML", 'f' },
                                                                               { "Curve 1_2.xml", 'f' },
                                                                               { "Curve 1_3.txt", 'f' },
                                                                               { "...", 'f' } })
        make_raw(root, rel, kind);
    make_raw(root, "Pack/Back", 'l', ".."); // a cycle
    make_raw(root, "Linked", 'l', "Other");
    make_raw(root, "Gone.txt", 'l', "nowhere.txt");

    using F = juce::File;
    const struct
    {
        int what;
        bool recursive;
        const char* wildcard;
        F::FollowSymlinks follow;
    } asks[] = {
        { F::findFiles, false, "*.xml", F::FollowSymlinks::yes },
        { F::findFiles, false, "Curve 1_*.xml", F::FollowSymlinks::yes },
        { F::findDirectories, false, "*", F::FollowSymlinks::yes },
        { F::findFiles, true, "*", F::FollowSymlinks::noCycles },
        { F::findFiles | F::ignoreHiddenFiles, true, "*.txt", F::FollowSymlinks::no },
        { F::findFilesAndDirectories, true, "*.txt;*.xml", F::FollowSymlinks::no },
    };
    std::vector<std::vector<juce::String>> clean;
    for (const auto& ask : asks)
    {
        SCOPED_TRACE(ask.wildcard);
        const auto expected = sorted_real(root.findChildFiles(ask.what, ask.recursive, ask.wildcard, ask.follow), true);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(sorted_real(_find_child_files(root, ask.what, ask.recursive, ask.wildcard, ask.follow), false),
                  expected);
        clean.push_back(expected);
    }

    // Names that are no UTF-8: a lone byte, a cut sequence, an overlong form, a surrogate; files,
    // a folder and a file in it. What JUCE would overrun on is not listed; the rest is unchanged.
    for (const auto& [rel, kind] : std::vector<std::pair<std::string, char>> { { "\xff.txt", 'f' },
                                                                               { "Caf\xe9.xml", 'f' },
                                                                               { "\xc0\xaf.txt", 'f' },
                                                                               { "\xed\xa0\x80.txt", 'f' },
                                                                               { "Pack/\xf1\x80", 'd' },
                                                                               { "Pack/\xf1\x80/u.txt", 'f' },
                                                                               { "Pack/Deep/\x80.txt", 'f' } })
        make_raw(root, rel, kind);
    for (size_t i = 0; i < std::size(asks); ++i)
    {
        const auto& ask = asks[i];
        SCOPED_TRACE(ask.wildcard);
        EXPECT_EQ(sorted_real(_find_child_files(root, ask.what, ask.recursive, ask.wildcard, ask.follow), false),
                  clean[i]);
    }
    EXPECT_TRUE(_find_child_files(root, F::findFiles, false, "").isEmpty());
    EXPECT_TRUE(_find_child_files(root.getChildFile("missing"), F::findFiles, true, "*").isEmpty());
    root.deleteRecursively();
}

// A presets folder with links back up (to itself, to the plug-in folder, to "/") and a link out to
// a folder beside it: every preset is found once, under one path, nothing of the plug-in's other
// folders is, and the folder beside it is still reached through its link, whichever way it is asked.
TEST_F(PlatformPaths, LinksUpAreNotClimbedAndEachFolderIsWalkedOnce)
{
    const juce::File plugin = home().getChildFile("plugin");
    plugin.deleteRecursively();
    ASSERT_TRUE(plugin.createDirectory());
    for (const auto& [rel, kind] : std::vector<std::pair<std::string, char>> { { "Preferences", 'd' },
                                                                               { "Preferences/helpactive.txt", 'f' },
                                                                               { "Elsewhere", 'd' },
                                                                               { "Elsewhere/e.txt", 'f' },
                                                                               { "Presets", 'd' },
                                                                               { "Presets/a.txt", 'f' },
                                                                               { "Presets/Pack", 'd' },
                                                                               { "Presets/Pack/b.txt", 'f' } })
        make_raw(plugin, rel, kind);
    make_raw(plugin, "Presets/Up", 'l', "..");
    make_raw(plugin, "Presets/Pack/Home", 'l', "..");
    make_raw(plugin, "Presets/Root", 'l', "/");
    make_raw(plugin, "Presets/Again", 'l', "Pack");
    make_raw(plugin, "Presets/Out", 'l', "../Elsewhere");

    const juce::File presets = plugin.getChildFile("Presets");
    const auto real = [&](const char* rel)
    {
        char* r = ::realpath(plugin.getFullPathName().toRawUTF8(), nullptr);
        const juce::String path = juce::String::fromUTF8(r) + "/" + rel;
        std::free(r);
        return path;
    };
    using F = juce::File;
    for (const auto follow : { F::FollowSymlinks::noCycles, F::FollowSymlinks::yes })
    {
        const auto found = _find_child_files(presets, F::findFiles, true, "*.txt", follow);
        EXPECT_EQ(
            sorted_real(found, false),
            (std::vector<juce::String> { real("Elsewhere/e.txt"), real("Presets/Pack/b.txt"), real("Presets/a.txt") }));
    }
    // Without following links, the folders themselves are still walked once each.
    EXPECT_EQ(sorted_real(_find_child_files(presets, F::findFiles, true, "*.txt", F::FollowSymlinks::no), false),
              (std::vector<juce::String> { real("Presets/Pack/b.txt"), real("Presets/a.txt") }));
    plugin.deleteRecursively();
}

// Deleting a presets folder removes everything in it, names that are no UTF-8 included, and nothing
// outside it: its links, up to the folder above or out to a folder beside it, are removed, not
// followed.
TEST_F(PlatformPaths, DeletingAFolderTreeRemovesItsLinksWithoutFollowingThem)
{
    const juce::File plugin = home().getChildFile("plugin");
    plugin.deleteRecursively();
    ASSERT_TRUE(plugin.createDirectory());
    for (const auto& [rel, kind] : std::vector<std::pair<std::string, char>> { { "Preferences", 'd' },
                                                                               { "Preferences/userlock.txt", 'f' },
                                                                               { "Elsewhere", 'd' },
                                                                               { "Elsewhere/e.txt", 'f' },
                                                                               { "Presets", 'd' },
                                                                               { "Presets/a.txt", 'f' },
                                                                               { "Presets/.hidden", 'f' },
                                                                               { "Presets/Caf\xe9.txt", 'f' },
                                                                               { "Presets/Pack", 'd' },
                                                                               { "Presets/Pack/b.txt", 'f' },
                                                                               { "Presets/Pack/\xff", 'd' },
                                                                               { "Presets/Pack/\xff/c.txt", 'f' } })
        make_raw(plugin, rel, kind);
    make_raw(plugin, "Presets/Up", 'l', "..");
    make_raw(plugin, "Presets/Pack/Home", 'l', "..");
    make_raw(plugin, "Presets/Out", 'l', "../Elsewhere");
    make_raw(plugin, "Presets/e.txt", 'l', "../Elsewhere/e.txt");

    EXPECT_TRUE(_delete_folder_tree(plugin.getChildFile("Presets")));
    EXPECT_FALSE(plugin.getChildFile("Presets").exists());
    EXPECT_TRUE(plugin.getChildFile("Preferences/userlock.txt").existsAsFile());
    EXPECT_TRUE(plugin.getChildFile("Elsewhere/e.txt").existsAsFile());
    // A missing folder is gone already.
    EXPECT_TRUE(_delete_folder_tree(plugin.getChildFile("Presets")));
    plugin.deleteRecursively();
}
