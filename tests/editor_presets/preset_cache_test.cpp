// The preset list and its cache file: the rebuild from a presets folder, the file's exact bytes,
// saving over an old file, reading damaged files, adding and removing single presets.
#include "docs/xml_guard.h"
#include "presets/preset_cache.h"
#include "preset_text.h"
#include "test_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Runs PresetCacheManager against a real directory tree under a temporary home. SetUp makes an
// empty Preferences folder for the cache file and an empty Presets folder, and points the shared
// `cache` member at both. A test puts preset files on disk or entries in `cache.presets`, calls
// the manager, then compares what it left: the list in memory through names(), the bytes or parsed
// JSON of the cache file, and the cacheChanged flag. Tests that loop over rows reuse the one
// manager, so state from one row reaches the next unless the loop resets it.
class PresetCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File(tessmar_test::fresh_home()).getChildFile("preset_cache_test");
        // Deleted before use as well as in TearDown, so files left by a run that died midway
        // cannot turn up in a listing.
        root.deleteRecursively();
        prefs = root.getChildFile("Preferences");
        folder = root.getChildFile("Presets");
        // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs without
        // its folders.
        ASSERT_TRUE(prefs.createDirectory());
        ASSERT_TRUE(folder.createDirectory());
        cache.cacheFile = prefs.getChildFile("presets_cache.json");
        cache.presetsFolder = folder;
    }
    void TearDown() override { root.deleteRecursively(); }

    // Writes one file below the presets folder, making the subfolders that `relative` names. The
    // write is checked with EXPECT because ASSERT needs a function that returns void.
    juce::File write(const juce::String& relative, const juce::String& text)
    {
        const juce::File f = folder.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(f.replaceWithText(text));
        return f;
    }
    juce::String cache_text() const { return cache.cacheFile.loadFileAsString(); }
    juce::String relative(const juce::String& path) const { return juce::File(path).getRelativePathFrom(folder); }
    // The names in list order, unsorted, so that comparing them checks the manager's order as well
    // as its contents.
    juce::StringArray names() const
    {
        juce::StringArray out;
        for (const auto& p : cache.presets)
            out.add(p.name);
        return out;
    }
    // The files of the preferences folder, but the cache's lock file, which holds nothing and stays.
    juce::StringArray prefs_files() const
    {
        juce::StringArray out;
        // Folders and hidden names are included, so a staging file that a save leaves behind shows
        // up whatever it is called.
        for (const auto& f : prefs.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (f.getFileName() != "presets_cache.json.lock")
                out.add(f.getFileName());
        // A directory is read in no fixed order; sorting makes the result comparable with a
        // literal list.
        out.sort(false);
        return out;
    }

    juce::File root, prefs, folder;
    PresetCacheManager cache;
};

// A preset file whose name and rank sit in `tail`, after the :END marker. The part before the tail
// is the same for each file, so the tail alone decides what the list shows.
juce::String preset_text(const juce::String& tail)
{
    return "TORV Tessmar_PRESET:UEsDBA==:END" + tail;
}

// One expected entry of the cache file. `rank` is the text between the tail's last parentheses,
// without them.
struct Listed
{
    const char* file; // relative to the presets folder
    const char* name;
    const char* rank;
};

// Two orders are checked: the JSON array by position, and the list in memory through names(). INIT
// shows the difference, being first in the file but fifth in the list, where it gets no special
// place.
TEST_F(PresetCache, RebuildListsTheInitialPresetFirstThenByFileNameAndKeepsTheListByName)
{
    write("INIT.txt", preset_text("INIT(A00)"));
    write("Bass.txt", preset_text("Bass(B01)"));
    write("Bass 2.txt", preset_text("Bass 2(B00)"));
    write("Bass 10.txt", preset_text("Bass 10(B00)"));
    write("Drums/Kick.txt", preset_text("Drums/Kick(A01)"));
    write("Pack1/Song.txt", preset_text("/Pack1/Song(A10)")); // a pack save's tail
    write("Pad (soft).txt", preset_text("Pad (soft)(A10)"));
    write("Pack1/Lead.txt", preset_text("Lead(C00)"));
    write("Pack2/Lead.txt", preset_text("Lead(C01)"));
    // A second initial preset, which must be left out: twelve files are written and eleven are
    // expected, because INIT.txt at the top level takes the one place.
    write("Pack2/init.txt", preset_text("init(A00)"));
    // With no :END marker there is no tail to read. The file is still listed, under the fallback
    // name and rank, and keeps its place in the cache by its file name, NoEnd.
    write("NoEnd.txt", "TORV Tessmar_PRESET:UEsDBA==");
    // A folder whose name matches *.txt must not be taken for a preset.
    ASSERT_TRUE(folder.getChildFile("x.txt").createDirectory());
    // One preset as the engine writes it.
    juce::XmlElement preset("PRESET");
    preset.setAttribute("v", 1);
    write("Warm Pad.txt",
          tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "Warm Pad.xml", preset, "Warm Pad", "(A11)"));

    cache.rebuildCacheFromDisk();

    const Listed expected[] = {
        { "INIT.txt", "INIT", "A00" },
        { "Bass.txt", "Bass", "B01" }, // "Bass" sorts as "Bass 0"; trailing numbers compare as text
        { "Bass 10.txt", "Bass 10", "B00" },
        { "Bass 2.txt", "Bass 2", "B00" },
        { "Drums/Kick.txt", "Drums/Kick", "A01" },
        { "Pack1/Lead.txt", "Lead", "C00" },
        { "Pack2/Lead.txt", "Lead", "C01" },
        { "NoEnd.txt", "Unknown", "F00" },
        { "Pad (soft).txt", "Pad (soft)", "A10" },
        { "Pack1/Song.txt", "Pack1/Song", "A10" },
        { "Warm Pad.txt", "Warm Pad", "A11" },
    };
    const juce::var parsed = juce::JSON::parse(cache_text());
    // Points into `parsed`, which has to stay alive for as long as the items are used.
    const auto* items = parsed.getArray();
    ASSERT_NE(items, nullptr);
    // Fatal on a mismatch, since the loop below uses the same index for `expected`.
    ASSERT_EQ(items->size(), int(std::size(expected)));
    for (int i = 0; i < items->size(); ++i)
    {
        SCOPED_TRACE(expected[i].file);
        auto* object = (*items)[i].getDynamicObject();
        ASSERT_NE(object, nullptr);
        const auto& props = object->getProperties();
        // Exactly three members, and their positions are checked too, because the object keeps the
        // order in which the file lists them.
        ASSERT_EQ(props.size(), 3);
        EXPECT_EQ(props.getName(0).toString(), "name");
        EXPECT_EQ(props.getName(1).toString(), "rank");
        EXPECT_EQ(props.getName(2).toString(), "path");
        EXPECT_EQ(props.getValueAt(0).toString(), expected[i].name);
        EXPECT_EQ(props.getValueAt(1).toString(), expected[i].rank);
        EXPECT_EQ(props.getValueAt(2).toString(), folder.getChildFile(expected[i].file).getFullPathName());
    }

    // Sorted by display name, so NoEnd.txt now stands under "Unknown" near the end, and "Bass 10"
    // precedes "Bass 2" because '1' sorts before '2'.
    EXPECT_EQ(names(), (juce::StringArray { "Bass", "Bass 10", "Bass 2", "Drums/Kick", "INIT", "Lead", "Lead",
                                            "Pack1/Song", "Pad (soft)", "Unknown", "Warm Pad" }));
    EXPECT_TRUE(cache.cacheChanged);
}

TEST_F(PresetCache, RebuildListsOneInitialPresetTheTopLevelOneElseTheLowestPath)
{
    struct Row
    {
        std::vector<const char*> files;
        const char* listed;
    };
    // In each row the winner is not the first file written, so creation order cannot give the
    // right answer by chance. In the last row INIT.txt wins because capitals sort below small
    // letters; that row needs a file system that tells letter case apart.
    const Row rows[] = {
        { { "Pack2/init.txt", "INIT.txt", "Pack1/Init.txt" }, "INIT.txt" },
        { { "Pack2/init.txt", "Pack1/INIT.txt" }, "Pack1/INIT.txt" },
        { { "init.txt", "INIT.txt" }, "INIT.txt" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.listed);
        // Removes the files of the row before. The folder itself comes back with the first
        // write(), which creates the parent of what it writes.
        folder.deleteRecursively();
        for (const char* f : row.files)
            write(f, preset_text("INIT(A00)"));
        write("Bass.txt", preset_text("Bass(A00)"));
        cache.rebuildCacheFromDisk();
        const juce::var parsed = juce::JSON::parse(cache_text());
        // Two entries, the chosen initial preset and Bass: the other initial presets are dropped,
        // not merely moved down.
        ASSERT_EQ(parsed.size(), 2);
        EXPECT_EQ(relative(parsed[0]["path"].toString()), row.listed);
        EXPECT_EQ(relative(parsed[1]["path"].toString()), "Bass.txt");
    }
}

TEST_F(PresetCache, SaveWritesJucesJsonLayoutWithCrLfAndEscapesAndReadsItBack)
{
    // "ä", "é", a quote, a piano key outside the 16-bit range, a bell and DEL.
    const juce::String odd = juce::String::fromUTF8("P\xc3\xa4"
                                                    "d\xc3\xa9 \"q\" \xf0\x9f\x8e\xb9 \x07\x7f");
    // The literal is split after \xa4 because a hex escape takes in every hex digit that follows
    // it, and the "d" would become part of the number.
    const juce::String odd_path = juce::String::fromUTF8("/p/P\xc3\xa4"
                                                         "d \xf0\x9f\x8e\xb9.txt");
    cache.presets.add({ odd, "A01", odd_path });
    cache.presets.add({ "B", "F00", "/x/y.txt" });
    cache.saveCache();

    const juce::MemoryBlock bytes = [this]
    {
        juce::MemoryBlock b;
        cache.cacheFile.loadFileAsData(b);
        return b;
    }();
    // The piano key U+1F3B9 is written as the surrogate pair d83c dfb9. The bell comes out as \a,
    // an escape standard JSON does not define, so the load further down must show that the reader
    // takes it. Nothing follows the closing bracket, not even a line end.
    const std::string expected = "[\r\n"
                                 "  {\r\n"
                                 "    \"name\": \"P\\u00e4d\\u00e9 \\\"q\\\" \\ud83c\\udfb9 \\a\\u007f\",\r\n"
                                 "    \"rank\": \"A01\",\r\n"
                                 "    \"path\": \"/p/P\\u00e4d \\ud83c\\udfb9.txt\"\r\n"
                                 "  },\r\n"
                                 "  {\r\n"
                                 "    \"name\": \"B\",\r\n"
                                 "    \"rank\": \"F00\",\r\n"
                                 "    \"path\": \"/x/y.txt\"\r\n"
                                 "  }\r\n"
                                 "]";
    EXPECT_EQ(bytes.toString().toStdString(), expected);
    // The file keeps the order of the save; the list is sorted by name afterwards.
    EXPECT_EQ(names(), (juce::StringArray { "B", odd }));
    EXPECT_TRUE(cache.cacheChanged);

    // Emptied first, so that whatever the list holds after the load came from the file.
    cache.presets.clear();
    cache.loadCache();
    ASSERT_EQ(cache.presets.size(), 2);
    EXPECT_EQ(cache.presets[1].name, odd);
    // A character beyond 16 bits comes back whole.
    EXPECT_EQ(cache.presets[1].path, odd_path);

    // An empty presets folder: exactly the two characters of an empty array.
    cache.rebuildCacheFromDisk();
    // The two entries added by hand are gone: a rebuild replaces the list with what the folder
    // holds and does not add to it.
    EXPECT_TRUE(cache.presets.isEmpty());
    EXPECT_EQ(cache_text(), "[]");
}

TEST_F(PresetCache, TheListIsInTheOrderOfCompareIgnoreCase)
{
    // Pieces where orderings tend to disagree: letter pairs differing only in case, inside and
    // outside ASCII, digits of different length, punctuation, and a character beyond 16 bits.
    const char* const pieces[] = { "a",        "A",        "b",        "Z",        "_", " ",        "1",
                                   "10",       "\xc3\xa4", "\xc3\x84", "\xc3\xa9", "E", "\xc3\x9f", "\xf0\x9f\x8e\xb9",
                                   "\xce\xa3", "\xcf\x83", "~" };
    // A fixed seed gives the same 400 names on each run, so a failure can be repeated.
    juce::Random random(7);
    for (int i = 0; i < 400; ++i)
    {
        juce::String name;
        // nextInt(4) gives 0 to 3 and the loop runs down to 0 inclusive, so a name has one to four
        // pieces and is not empty.
        for (int n = random.nextInt(4); n >= 0; --n)
            name << juce::String::fromUTF8(pieces[random.nextInt(int(std::size(pieces)))]);
        cache.presets.add({ name, "A00", "/p/" + juce::String(i) });
    }
    cache.sortPresetsByName();
    // Equal neighbours are allowed, since names repeat and some differ only in letter case.
    for (int i = 1; i < cache.presets.size(); ++i)
        ASSERT_LE(cache.presets[i - 1].name.compareIgnoreCase(cache.presets[i].name), 0)
            << cache.presets[i - 1].name << " / " << cache.presets[i].name;
}

TEST_F(PresetCache, SaveOverAnOldFileGoesThroughTheNextFreeSiblingAndRenamesIt)
{
    ASSERT_TRUE(cache.cacheFile.replaceWithText("[]"));
    // A second name for the old file: it keeps the old bytes only when the new file is renamed
    // over it rather than written into it.
    const juce::File old_link = root.getChildFile("old_link");
    // The link is made in `root`, outside the Preferences folder, so it does not appear in
    // prefs_files().
    ASSERT_EQ(::link(cache.cacheFile.getFullPathName().toRawUTF8(), old_link.getFullPathName().toRawUTF8()), 0);
    // Occupies a sibling name that the save might stage its file under. The save has to pick
    // another and leave this one's text alone.
    const juce::File taken = prefs.getChildFile("presets_cache (2).json");
    ASSERT_TRUE(taken.replaceWithText("someone else's"));

    cache.presets.add({ "Bass", "A01", "/p/Bass.txt" });
    cache.saveCache();

    EXPECT_EQ(juce::JSON::parse(cache_text())[0]["name"].toString(), "Bass");
    EXPECT_EQ(old_link.loadFileAsString(), "[]");
    EXPECT_EQ(taken.loadFileAsString(), "someone else's");
    // Just the two known names remain, so the staged file was renamed away and not copied.
    EXPECT_EQ(prefs_files(), (juce::StringArray { "presets_cache (2).json", "presets_cache.json" }));

    // With the sibling name free again the save may use it, and it must be gone afterwards.
    taken.deleteFile();
    cache.saveCache();
    EXPECT_EQ(prefs_files(), juce::StringArray { "presets_cache.json" });
}

TEST_F(PresetCache, FailedWriteKeepsTheOldFileAndStillSortsAndMarksTheList)
{
    // A file size limit refuses the write for every user, root included (a read-only folder
    // does not stop root).
    struct Limit
    {
        Limit()
        {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error
            // that the manager can handle, so this must happen before the limit is lowered.
            old_handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit low = saved;
            // Lowers just the soft limit, which the process may raise again without privileges.
            // Sixteen bytes is less than a single entry takes.
            low.rlim_cur = 16;
            ::setrlimit(RLIMIT_FSIZE, &low);
        }
        ~Limit()
        {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            // Restored after the limit, so the default action is not back in force while the low
            // limit still applies.
            std::signal(SIGXFSZ, old_handler);
        }
        rlimit saved {};
        void (*old_handler)(int) = nullptr;
    };

    for (const bool had_file : { true, false })
    {
        SCOPED_TRACE(had_file ? "over an old file" : "no old file");
        cache.cacheFile.deleteFile();
        const juce::String old =
            "[\r\n  {\r\n    \"name\": \"Old\",\r\n    \"rank\": \"A00\",\r\n    \"path\": \"/o\"\r\n  }\r\n]";
        if (had_file)
        {
            // The null line ending stops JUCE from converting the text, so the file holds exactly
            // `old` for the comparison below.
            ASSERT_TRUE(cache.cacheFile.replaceWithText(old, false, false, nullptr));
        }
        cache.presets.clear();
        cache.presets.add({ "b", "A00", "/p/b.txt" });
        cache.presets.add({ "a", "A00", "/p/a.txt" });
        // Cleared so that a true value afterwards can come only from the save that failed.
        cache.cacheChanged = false;
        {
            // The limit covers the whole process, including any file the test run logs to, so it
            // lasts for this one call.
            Limit limit;
            cache.saveCache();
        }
        if (had_file)
        {
            EXPECT_EQ(cache_text(), old);
        }
        // Without an old file the folder must end up empty: neither a partial cache nor a staged
        // file may remain.
        EXPECT_EQ(prefs_files(), had_file ? juce::StringArray { "presets_cache.json" } : juce::StringArray {});
        EXPECT_EQ(names(), (juce::StringArray { "a", "b" }));
        EXPECT_TRUE(cache.cacheChanged);
    }
}

TEST_F(PresetCache, LoadLeavesListAndFileAloneForJsonThatIsNoArrayOrAFileItCannotRead)
{
    // An ASSERT inside a lambda leaves only the lambda. The row then carries on, with the failure
    // recorded.
    const auto fill = [](const juce::File& f, const juce::String& text)
    { ASSERT_TRUE(f.replaceWithText(text, false, false, nullptr)); };
    struct Row
    {
        const char* what;
        std::function<void(const juce::File&)> make;
    };
    const Row rows[] = {
        { "an object", [&](const juce::File& f) { fill(f, R"({"name": "x", "rank": "A00", "path": "/x"})"); } },
        { "a folder", [](const juce::File& f) { ASSERT_TRUE(f.createDirectory()); } },
        { "a FIFO", [](const juce::File& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to an endless device",
          [](const juce::File& f) { ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(f, true)); } },
        { "a missing file", [](const juce::File&) {} },
        { "over 64 MiB",
          [](const juce::File& f)
          {
              ASSERT_TRUE(f.replaceWithText("[]"));
              // Stretches the two-byte file to 67,108,865 bytes, one more than 64 MiB. The added
              // part reads as zeros and need not take up disk space.
              ASSERT_EQ(::truncate(f.getFullPathName().toRawUTF8(), 64 * 1024 * 1024 + 1), 0);
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Clears whatever the row before put there, be it a file, a folder, a FIFO or a link, so
        // that `make` starts with a free path.
        cache.cacheFile.deleteRecursively();
        row.make(cache.cacheFile);
        juce::MemoryBlock before;
        struct stat st;
        // Only a regular file is read here, since the test itself would hang on the FIFO or the
        // device. stat follows links, so the link to /dev/zero is seen as a device and skipped.
        if (::stat(cache.cacheFile.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode))
            cache.cacheFile.loadFileAsData(before);
        cache.presets.clear();
        cache.presets.add({ "z", "A00", "/z" });
        cache.presets.add({ "a", "A00", "/a" });
        cache.cacheChanged = false;

        const auto start = std::chrono::steady_clock::now();
        cache.loadCache();
        // A stall, not speed: a FIFO or an endless device would hold the load for good, while a
        // busy machine may take several seconds over 50 MB.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

        // Still in the unsorted order they were added in, which shows that the load neither
        // replaced the list nor sorted it.
        EXPECT_EQ(names(), (juce::StringArray { "z", "a" }));
        EXPECT_FALSE(cache.cacheChanged);
        // Zero for the rows with no regular file, which leaves nothing to compare.
        if (before.getSize() > 0)
        {
            juce::MemoryBlock after;
            cache.cacheFile.loadFileAsData(after);
            EXPECT_TRUE(after == before);
        }
    }
    cache.cacheFile.deleteRecursively();
}

TEST_F(PresetCache, LoadTakesAnyArrayOfSuchObjects)
{
    // One line, keys in another order, extra members (exponents with many leading zeros and with nine
    // digits among them), elements that are not objects, duplicates.
    ASSERT_TRUE(cache.cacheFile.replaceWithText(
        R"([{"path":"/b","rank":"A01","name":"b","x":[1,{"y":null},1e0000000000000000002,-2.5E-123456789]},)"
        R"({"name":"a","rank":"B00","path":"/a"},5,)"
        R"({"path":"/c"},{"name":"a","rank":"B00","path":"/a"}])"));
    cache.loadCache();
    // One entry per array element, the bare 5 included: it becomes an entry with empty fields, and
    // the object with only a path gets an empty name. Duplicates are kept.
    ASSERT_EQ(cache.presets.size(), 5);
    EXPECT_EQ(names(), (juce::StringArray { "", "", "a", "a", "b" }));
    // The 5 stands before the /c object in the file, so two equal names keep their file order when
    // sorted.
    EXPECT_EQ(cache.presets[1].path, "/c");
    EXPECT_EQ(cache.presets[4].rank, "A01");
    EXPECT_EQ(cache.presets[4].path, "/b");
    EXPECT_FALSE(cache.cacheChanged);

    // A valid empty array does replace the list, unlike the missing or unreadable file in the test
    // before.
    ASSERT_TRUE(cache.cacheFile.replaceWithText("[]"));
    cache.loadCache();
    EXPECT_TRUE(cache.presets.isEmpty());
}

// A cache that does not parse would hide the whole library until the next save wrote a list of one:
// it is rebuilt from the presets folder at once. Valid JSON is read as it is.
TEST_F(PresetCache, ACacheThatDoesNotParseIsRebuiltFromTheFolder)
{
    write("Bass.txt", preset_text("Bass(A01)"));
    struct Row
    {
        const char* what;
        juce::String text;
        bool rebuilt;
    };
    const juce::String deep_object = juce::String::repeatedString(R"({"a":)", 100000);
    // The nesting limit lies between the 64-level and 65-level rows. Brackets inside a string do
    // not count towards it, and that row ends its string with an escaped quote, so a scan that
    // stopped there would misjudge the rest. A top-level string is rebuilt, while a top-level
    // object leaves the list alone, as the load test above shows.
    const Row rows[] = {
        { "invalid JSON", R"([{"name": "x", "rank": )", true },
        { "an empty file", "", true },
        { "a string", R"("[]")", true },
        { "a number JUCE's parser overflows on", R"([{"name": "x", "rank": "A00", "path": 11111111111111111111.5}])",
          true },
        { "an exponent JUCE's parser overflows on", R"([{"name": "x", "rank": "A00", "path": 55e5470000000000000000}])",
          true },
        { "100,000 brackets", juce::String::repeatedString("[", 100000), true },
        { "100,000 objects", "[" + deep_object, true },
        { "65 levels", juce::String::repeatedString("[", 65) + juce::String::repeatedString("]", 65), true },
        { "64 levels", juce::String::repeatedString("[", 64) + juce::String::repeatedString("]", 64), false },
        { "brackets inside a string", "[{\"name\": \"" + juce::String::repeatedString("[{", 100000) + "\\\"\"}]",
          false },
        { "50 MB of garbage", {}, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (juce::String(row.what) == "50 MB of garbage")
        {
            juce::MemoryBlock garbage(50 * 1000 * 1000);
            // Seeded, so the same 50 MB come up on each run.
            juce::Random(47).fillBitsRandomly(garbage.getData(), garbage.getSize());
            static_cast<char*>(garbage.getData())[0] = '['; // a start the reader must look past
            ASSERT_TRUE(cache.cacheFile.replaceWithData(garbage.getData(), garbage.getSize()));
        }
        else
            ASSERT_TRUE(cache.cacheFile.replaceWithText(row.text, false, false, nullptr));
        cache.presets.clear();
        cache.presets.add({ "z", "A00", "/z" });
        cache.cacheChanged = false;
        cache.loadCache();
        if (row.rebuilt)
        {
            // A rebuild replaces the list, rewrites the file and sets the flag. The entry "z" has
            // to go, because it has no file in the folder.
            EXPECT_EQ(names(), juce::StringArray { "Bass" });
            EXPECT_EQ(juce::JSON::parse(cache_text())[0]["name"].toString(), "Bass");
            EXPECT_TRUE(cache.cacheChanged);
        }
        else
        {
            // Both of these rows hold a single outer element, so one entry is listed, and it must
            // not be the folder's Bass.
            ASSERT_EQ(cache.presets.size(), 1);
            EXPECT_NE(cache.presets[0].name, "Bass");
            EXPECT_EQ(cache_text(), row.text);
        }
    }
}

// An instance that holds the cache's lock and never lets go (stopped in a debugger, a hung disk)
// holds up another's save for a bounded time only: the other then makes its list from the presets
// folder and writes it.
TEST_F(PresetCache, ALockHeldElsewhereGivesTheListOfTheFolderAfterABoundedWait)
{
    const juce::File bass = write("Bass.txt", preset_text("Bass(A01)"));
    const juce::File lead = write("Pack/Lead.txt", preset_text("Lead(B00)"));
    const juce::File pad = write("Pad.txt", preset_text("Pad(C00)"));
    ASSERT_TRUE(cache.cacheFile.replaceWithText("[]"));
    // The list knows Bass and a preset whose file has gone; Lead was saved by another instance.
    cache.presets.add({ "Bass", "A01", bass.getFullPathName() });
    cache.presets.add({ "Gone", "A00", folder.getChildFile("Gone.txt").getFullPathName() });

    // Must match the name the manager locks, the cache path with ".lock" added; otherwise the save
    // would not wait at all.
    const juce::File lock_file(cache.cacheFile.getFullPathName() + ".lock");
    const int holder = ::open(lock_file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    // flock belongs to the open file, not to the process, so this descriptor blocks the manager's
    // own as one in another process would.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    cache.addNewPreset(pad);
    // Gone is dropped and Lead appears although this list did not know it, so the result came from
    // the folder and not from adding Pad to the old list.
    EXPECT_EQ(names(), (juce::StringArray { "Bass", "Lead", "Pad" }));
    juce::StringArray in_file;
    const juce::var written = juce::JSON::parse(cache_text());
    ASSERT_TRUE(written.isArray());
    for (const auto& entry : *written.getArray())
        in_file.add(entry["name"].toString());
    // Only the contents of the file matter here, so its order is evened out.
    in_file.sort(true);
    EXPECT_EQ(in_file, (juce::StringArray { "Bass", "Lead", "Pad" }));

    // Once it lets go, saves merge under the lock again: the other instance's entry joins.
    ::close(holder);
    const juce::File keys = write("Keys.txt", preset_text("Keys(D00)"));
    // Stands for a second instance, with a list of its own. It adds Keys to the file while `cache`
    // still holds the older list.
    PresetCacheManager other;
    other.cacheFile = cache.cacheFile;
    other.presetsFolder = folder;
    other.loadCache();
    other.addNewPreset(keys);
    ASSERT_TRUE(pad.deleteFile());
    cache.removePreset(pad);
    // Pad is removed as asked, and Keys arrives from the file, so a save does not overwrite what
    // the other instance added.
    EXPECT_EQ(names(), (juce::StringArray { "Bass", "Keys", "Lead" }));
}

TEST_F(PresetCache, AddAndRemoveOnePresetByItsExactPath)
{
    const juce::File bass = write("Bass.txt", preset_text("Bass(A01)"));
    const juce::File lead = write("Lead.txt", preset_text("Lead(B00)"));
    cache.addNewPreset(bass);
    ASSERT_EQ(cache.presets.size(), 1);
    EXPECT_EQ(cache.presets[0].rank, "A01");

    // A listed path writes nothing.
    cache.cacheFile.deleteFile();
    // With the file deleted and the flag cleared, any write by the next call would show.
    cache.cacheChanged = false;
    cache.addNewPreset(bass);
    EXPECT_FALSE(cache.cacheFile.exists());
    EXPECT_FALSE(cache.cacheChanged);
    EXPECT_EQ(cache.presets.size(), 1);

    // The same path in other letter case is another file.
    cache.addNewPreset(folder.getChildFile("BASS.txt"));
    cache.addNewPreset(lead);
    // BASS.txt does not exist, so its entry gets the fallback name "Unknown". It is added all the
    // same because paths are compared by exact case.
    EXPECT_EQ(names(), (juce::StringArray { "Bass", "Lead", "Unknown" }));
    EXPECT_EQ(juce::JSON::parse(cache_text()).size(), 3);

    // Removing an unlisted file writes nothing; a listed one goes, its last entry first.
    cache.cacheFile.deleteFile();
    cache.removePreset(folder.getChildFile("Pad.txt"));
    EXPECT_FALSE(cache.cacheFile.exists());
    cache.presets.clear();
    cache.presets.add({ "one", "A00", bass.getFullPathName() });
    cache.presets.add({ "two", "A00", lead.getFullPathName() });
    cache.presets.add({ "three", "A00", bass.getFullPathName() });
    // Bass has two entries, "one" and "three". One call takes away only the later, so "one" stays.
    cache.removePreset(bass);
    EXPECT_EQ(names(), (juce::StringArray { "one", "two" }));
    EXPECT_EQ(juce::JSON::parse(cache_text()).size(), 2);
}

TEST_F(PresetCache, MetadataComesFromTheTailAfterTheLastEndMarker)
{
    struct Row
    {
        const char* text;
        const char* name;
        const char* rank;
    };
    // The last :END counts, in capitals only, and then the last pair of parentheses: "Pad
    // (soft)(A10)" gives "Pad (soft)" and "A10". Outer spaces are trimmed and one leading slash is
    // dropped, so "//Song" keeps its second. Without a complete pair of parentheses both fields
    // fall back, even when a name is there.
    const Row rows[] = {
        { "H:QUJD:ENDWarm Pad(A01)", "Warm Pad", "A01" },
        { "H:QUJD:END  Warm Pad ( A01 ) \r\n", "Warm Pad", "A01" },
        { "H:QUJD:END", "Unknown", "F00" },
        { "H:QUJD:ENDBass", "Unknown", "F00" },
        { "H:QUJD:ENDBass(A01", "Unknown", "F00" },
        { "H:QUJD", "Unknown", "F00" },
        { "H:QUJD:end Bass(A01)", "Unknown", "F00" },
        { "H:QUJD:ENDOld(A00):ENDNew(B11)", "New", "B11" },
        { "H:QUJD:ENDPad (soft)(A10)", "Pad (soft)", "A10" },
        { "H:QUJD:END/Pack/Song(A10)", "Pack/Song", "A10" },
        { "H:QUJD:END//Song(A10)", "/Song", "A10" },
        { "H:QUJD:ENDPad:x(A01)", "Pad:x", "A01" },
        { "H:QUJD:ENDa..b(A00)", "a..b", "A00" },
        { "H:QUJD:END\xc3\x9cn\xc3\xaf(A00)", "\xc3\x9cn\xc3\xaf", "A00" },
    };
    const juce::File file = folder.getChildFile("p.txt");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(file.replaceWithText(juce::String::fromUTF8(row.text), false, false, nullptr));
        const PresetInfo info = cache.parsePresetMetadata(file);
        EXPECT_EQ(info.name, juce::String::fromUTF8(row.name));
        EXPECT_EQ(info.rank, row.rank);
        EXPECT_EQ(info.path, file.getFullPathName());
    }
    // UTF-16 text with its byte-order mark is read as text too.
    ASSERT_TRUE(file.replaceWithText(juce::String::fromUTF8("H:QUJD:END\xc3\x9c"
                                                            "ber(B01)"),
                                     true, true, nullptr));
    EXPECT_EQ(cache.parsePresetMetadata(file).name, juce::String::fromUTF8("\xc3\x9c"
                                                                           "ber"));
    EXPECT_EQ(cache.parsePresetMetadata(file).rank, "B01");
}

// A tail that is no UTF-8 is read as Windows-1252, so the list never holds broken UTF-8.
TEST_F(PresetCache, MetadataFromATailThatIsNoUtf8)
{
    const struct
    {
        const char* bytes;
        const char* name;
    } rows[] = {
        { "H:QUJD:ENDCaf\xe9(A01)", "Caf\xc3\xa9" },
        { "H:QUJD:ENDPad\xf1(A01)", "Pad\xc3\xb1" },
        { "H:QUJD:END\x80uro(A01)", "\xe2\x82\xacuro" },
        { "H:QUJD:ENDa\xc0\xaf"
          "b(A01)",
          "a\xc3\x80\xc2\xaf"
          "b" },
        { "H:QUJD:ENDx\xed\xa0\x80(A01)", "x\xc3\xad\xc2\xa0\xe2\x82\xac" },
    };
    // One path serves all rows, so each parse has to read the file anew.
    const juce::File file = folder.getChildFile("p.txt");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.bytes);
        // Written as raw bytes, since passing them through a juce::String would turn them into
        // valid UTF-8. A length from strlen works because no row contains a zero byte.
        ASSERT_TRUE(file.replaceWithData(row.bytes, std::strlen(row.bytes)));
        const PresetInfo info = cache.parsePresetMetadata(file);
        EXPECT_EQ(info.name, juce::String::fromUTF8(row.name));
        EXPECT_EQ(info.rank, "A01");
        EXPECT_TRUE(sgxml::is_valid_utf8_text(info.name));
    }
}

TEST_F(PresetCache, RebuildSurvivesLinksFifosDevicesAndVanishedFiles)
{
    write("Pack/Kick.txt", preset_text("Pack/Kick(A00)"));
    // A link back up the tree: the walk must not go round it, but links are still followed.
    ASSERT_TRUE(folder.createSymbolicLink(folder.getChildFile("Pack/loop"), true));
    // Relative to Pack, so it leads back to the presets folder, a loop like the one above but
    // without an absolute path.
    ASSERT_EQ(::symlink("..", folder.getChildFile("Pack/up").getFullPathName().toRawUTF8()), 0);
    // A link to the folder that holds the presets folder: it would list every preset again and the
    // files of the Preferences folder beside it.
    ASSERT_EQ(::symlink("..", folder.getChildFile("Parent").getFullPathName().toRawUTF8()), 0);
    // Its name ends in .txt, so it would be listed if the walk went through the Parent link.
    ASSERT_TRUE(prefs.getChildFile("helpactive.txt").replaceWithText("x"));
    const juce::File outside = root.getChildFile("Elsewhere");
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(outside.getChildFile("Snare.txt").replaceWithText(preset_text("Linked/Snare(A00)")));
    // A link to a folder elsewhere is followed, and its preset is listed under the path through
    // the link, Linked/Snare.txt.
    ASSERT_TRUE(outside.createSymbolicLink(folder.getChildFile("Linked"), true));
    // Neither may be opened for reading: both would stall the editor.
    ASSERT_EQ(::mkfifo(folder.getChildFile("fifo.txt").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(folder.getChildFile("x.txt"), true));
    // A link whose file is gone stands for a file deleted between the search and the reading.
    ASSERT_TRUE(root.getChildFile("deleted.txt").createSymbolicLink(folder.getChildFile("gone.txt"), true));
    // Larger than any preset the engine would load: read as empty.
    const juce::File big = write("Big.txt", preset_text("Big(A00)"));
    // Lengthening the file leaves its valid tail in place, so "Unknown" in the result shows that
    // the size decided and not the text.
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), tessmar::presets::kMaxTextBytes + 1), 0);

    const auto start = std::chrono::steady_clock::now();
    cache.rebuildCacheFromDisk();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    juce::StringArray listed;
    for (const auto& p : cache.presets)
        listed.add(relative(p.path) + " " + p.name + " " + p.rank);
    // Sorted by display name, which puts Big.txt last as "Unknown". The FIFO, the device link and
    // the dangling link give no entry, while the oversized file does.
    EXPECT_EQ(listed, (juce::StringArray { "Linked/Snare.txt Linked/Snare A00", "Pack/Kick.txt Pack/Kick A00",
                                           "Big.txt Unknown F00" }));
}

TEST_F(PresetCache, APresetsFolderThatIsAFileGivesAnEmptyList)
{
    folder.deleteRecursively();
    ASSERT_TRUE(folder.replaceWithText(preset_text("Bass(A00)")));
    // A stale entry, so that an empty list afterwards shows the rebuild cleared it.
    cache.presets.add({ "old", "A00", "/old" });
    cache.rebuildCacheFromDisk();
    EXPECT_TRUE(cache.presets.isEmpty());
    EXPECT_EQ(cache_text(), "[]");
}

} // namespace
