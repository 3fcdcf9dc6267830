// One preset library shared by plug-in instances in processes of their own, on one HOME: what they
// star, save, move and delete, in turn or at once, is what a fresh process lists (from the cache file
// alone, and after following the disk), and it is what the presets folder holds; a process killed
// at any rename of a star, a save, a move or a pack install leaves every preset whole under its name,
// nothing temporary listed, and nothing left over once the library is read again.
#include "library_process.h"

#include "platform_paths.h"
#include "preset_text.h"
#include "presets/preset_cache.h"
#include "test_home.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace juce
{
// Lists print as their items.
inline void PrintTo(const StringArray& items, std::ostream* out)
{
    *out << "[" << items.joinIntoString(", ") << "]";
}
} // namespace juce

namespace
{

using tessmar_test::items_of;
using tessmar_test::LibraryProcess;

juce::File presets_folder()
{
    juce::String folder;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
    return juce::File(folder);
}

juce::File cache_file()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return juce::File(prefs + "presets_cache.json");
}

juce::String preset_text(const juce::String& display, const juce::String& tag, const juce::String& content = {})
{
    juce::XmlElement preset("PRESET");
    preset.setAttribute("name", display + content);
    return tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "x.xml", preset, display, "(" + tag + ")");
}

// "Name" or "Pack/Name" with its tag, as a preset of the engine's writing.
juce::File write_preset(const juce::String& relative, const juce::String& tag, const juce::String& content = {})
{
    const juce::File file = presets_folder().getChildFile(relative + ".txt");
    file.getParentDirectory().createDirectory();
    const juce::String display = relative.containsChar('/') ? "/" + relative : relative;
    EXPECT_TRUE(file.replaceWithText(preset_text(display, tag, content), false, false, nullptr));
    return file;
}

using Library = std::map<juce::String, juce::String>; // "Name" or "Pack/Name" -> tag

const Library kStart { { "Alpha", "A10" }, { "Bravo", "A10" }, { "Charlie", "A10" }, { "Delta", "A10" } };

void fresh_library(const Library& library = kStart)
{
    presets_folder().deleteRecursively();
    cache_file().deleteFile();
    ASSERT_TRUE(presets_folder().getChildFile("Pack").createDirectory().wasOk());
    for (const auto& [name, tag] : library)
        write_preset(name, tag);
}

juce::StringArray listed(const Library& library)
{
    juce::StringArray items;
    for (const auto& [name, tag] : library)
        items.add(name + "(" + tag + ")");
    items.sort(false);
    return items;
}

juce::StringArray sorted(juce::StringArray items)
{
    items.sort(false);
    return items;
}

// What the presets folder holds, each file as the list shows it: its name (with its pack) and the
// tag its file carries.
juce::StringArray disk_items()
{
    const PresetCacheManager reader;
    juce::StringArray items;
    const juce::File folder = presets_folder();
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true, "*.txt", juce::File::FollowSymlinks::no))
    {
        // Hidden names are never presets the plug-in writes.
        if (f.getRelativePathFrom(folder).startsWithChar('.') || f.getRelativePathFrom(folder).contains("/."))
            continue;
        items.add(f.getRelativePathFrom(folder).dropLastCharacters(4) + "(" + reader.parsePresetMetadata(f).rank + ")");
    }
    items.sort(false);
    return items;
}

// Every preset file that does not decode as a preset of this device.
juce::StringArray broken_presets()
{
    juce::StringArray broken;
    for (const auto& f :
         presets_folder().findChildFiles(juce::File::findFiles, true, "*.txt", juce::File::FollowSymlinks::no))
    {
        std::unique_ptr<juce::XmlElement> xml;
        if (tessmar::presets::decode_preset_text(f.loadFileAsString(), "TORV Tessmar_PRESET", xml) !=
            tessmar::presets::LOAD_OK)
            broken.add(f.getFullPathName());
    }
    return broken;
}

// What the cache file lists, each entry as the list shows it.
juce::StringArray cache_file_items()
{
    juce::StringArray items;
    const juce::var cache = juce::JSON::parse(cache_file().loadFileAsString());
    if (!cache.isArray())
    {
        ADD_FAILURE() << "the cache holds no list";
        return items;
    }
    for (const auto& entry : *cache.getArray())
        items.add(juce::File(entry["path"].toString()).getRelativePathFrom(presets_folder()).dropLastCharacters(4) +
                  "(" + entry["rank"].toString() + ")");
    items.sort(false);
    return items;
}

// Hidden names anywhere below the presets folder: staged files and folders, or anything else left.
juce::StringArray hidden_files()
{
    juce::StringArray hidden;
    for (const auto& f : presets_folder().findChildFiles(juce::File::findFilesAndDirectories, true, "*",
                                                         juce::File::FollowSymlinks::no))
        if (f.getFileName().startsWithChar('.'))
            hidden.add(f.getRelativePathFrom(presets_folder()));
    return hidden;
}

// A fresh process lists what the disk holds, from the cache file alone and after following the disk;
// its reading leaves nothing hidden behind. Returns the list. After a kill (`whole_cache` false) the
// cache may not yet say what the killed process did to a preset: the first list then holds presets of
// `known` names only, nothing temporary, and following the disk (before the list is shown) lists what
// the disk holds.
juce::StringArray expect_fresh_list_is_the_disk(bool whole_cache = true, const juce::StringArray& known = {})
{
    LibraryProcess fresh;
    const auto at_once = sorted(items_of(fresh.ask("list")));
    const auto followed = sorted(items_of(fresh.ask("follow")));
    const auto disk = disk_items();
    if (whole_cache)
    {
        EXPECT_EQ(at_once, disk) << "as the cache file holds it";
    }
    else
        for (const auto& item : at_once)
            EXPECT_TRUE(known.contains(item.upToLastOccurrenceOf("(", false, false)))
                << item << " is listed from the cache";
    EXPECT_EQ(followed, disk) << "after following the disk";
    EXPECT_EQ(hidden_files(), juce::StringArray()) << "left behind";
    EXPECT_EQ(broken_presets(), juce::StringArray());
    return disk;
}

// ---- what one instance does to one preset, and what that leaves ----

enum class Op
{
    star,
    save_new, // saved under another name beside it
    save_over,
    move,
    remove,
};

const char* name_of(Op op)
{
    switch (op)
    {
        case Op::star:
            return "star";
        case Op::save_new:
            return "save as new";
        case Op::save_over:
            return "save over";
        case Op::move:
            return "move";
        case Op::remove:
            return "delete";
    }
    return "";
}

std::vector<juce::String> steps(Op op, const juce::String& preset)
{
    switch (op)
    {
        case Op::star:
            return { "load " + preset, "star" };
        case Op::save_new:
            return { "load " + preset, "edit", "save " + preset + " new" };
        case Op::save_over:
            return { "load " + preset, "edit", "save " + preset };
        case Op::move:
            return { "load " + preset, "move Pack" };
        case Op::remove:
            return { "load " + preset, "delete" };
    }
    return {};
}

// What the op does to the library when the preset is there when it is loaded.
void apply(Op op, const juce::String& preset, Library& library)
{
    const auto at = library.find(preset);
    if (at == library.end())
        return;
    const juce::String tag = at->second;
    const bool favourite = tag[2] == '1';
    switch (op)
    {
        case Op::star:
            at->second = tag.substring(0, 2) + (favourite ? "0" : "1");
            break;
        case Op::save_new:
            library[preset + " new"] = juce::String("A1") + (favourite ? "1" : "0");
            break;
        case Op::save_over:
            at->second = juce::String("A1") + (favourite ? "1" : "0");
            break;
        case Op::move:
            library.erase(at);
            library["Pack/" + preset] = tag;
            break;
        case Op::remove:
            library.erase(at);
            break;
    }
}

// Runs the op's steps in `process`; false when its preset was not there to load.
bool run(LibraryProcess& process, Op op, const juce::String& preset, juce::StringArray& boxes)
{
    for (const auto& step : steps(op, preset))
    {
        const juce::String answer = process.ask(step);
        if (answer == "missing")
            return false;
        EXPECT_TRUE(answer.startsWith("done")) << step << ": " << answer;
        boxes.add(answer.fromFirstOccurrenceOf("\t", false, false));
    }
    return true;
}

juce::StringArray failure_boxes(const juce::StringArray& boxes)
{
    juce::StringArray failures;
    for (const auto& b : boxes)
        if (b.startsWith("Failed") || b.contains("\tFailed"))
            failures.add(b);
    return failures;
}

enum class Order
{
    first_then_second,
    second_then_first,
    at_once, // both load, then both act at the same moment
};

struct Pair
{
    Op first;
    Op second;
    bool same_preset;
    Order order;
};

juce::String describe(const Pair& p)
{
    static const char* const orders[] = { "in turn", "the other way round", "at once" };
    return juce::String(name_of(p.first)) + " and " + name_of(p.second) +
           (p.same_preset ? " of one preset " : " of two presets ") + orders[int(p.order)];
}

// Two processes, each doing its op, in the pair's order. The library the ops leave where their
// outcome does not depend on how they interleave; empty when it does (one preset, at once).
std::optional<Library> play(const Pair& p)
{
    fresh_library();
    const juce::String first_preset = "Alpha";
    const juce::String second_preset = p.same_preset ? "Alpha" : "Bravo";
    Library library = kStart;
    juce::StringArray boxes;
    {
        LibraryProcess one;
        LibraryProcess two;
        switch (p.order)
        {
            case Order::first_then_second:
                if (run(one, p.first, first_preset, boxes))
                    apply(p.first, first_preset, library);
                if (run(two, p.second, second_preset, boxes))
                    apply(p.second, second_preset, library);
                break;
            case Order::second_then_first:
                if (run(two, p.second, second_preset, boxes))
                    apply(p.second, second_preset, library);
                if (run(one, p.first, first_preset, boxes))
                    apply(p.first, first_preset, library);
                break;
            case Order::at_once:
            {
                auto a = steps(p.first, first_preset);
                auto b = steps(p.second, second_preset);
                for (size_t i = 0; i + 1 < a.size(); ++i)
                    EXPECT_TRUE(one.ask(a[i]).startsWith("done")) << a[i];
                for (size_t i = 0; i + 1 < b.size(); ++i)
                    EXPECT_TRUE(two.ask(b[i]).startsWith("done")) << b[i];
                one.send(a.back());
                two.send(b.back());
                for (auto* process : { &one, &two })
                {
                    const juce::String answer = process->line();
                    EXPECT_TRUE(answer.startsWith("done")) << answer;
                    boxes.add(answer.fromFirstOccurrenceOf("\t", false, false));
                }
                apply(p.first, first_preset, library);
                apply(p.second, second_preset, library);
                break;
            }
        }
    }
    if (p.same_preset && p.order == Order::at_once)
        return std::nullopt;
    EXPECT_EQ(failure_boxes(boxes), juce::StringArray());
    return library;
}

const Op kOps[] = { Op::star, Op::save_new, Op::save_over, Op::move, Op::remove };

// Before the cache merged by file, one process's star went back as soon as the other wrote the
// cache (any save, or its own star): both favourites were lost.
TEST(PresetCacheAcrossProcesses, TwoProcessesStarSaveMoveAndDeleteInEveryOrderAndAFreshOneListsTheDisk)
{
    for (const bool same : { false, true })
        for (const Op first : kOps)
            for (const Op second : kOps)
                for (const Order order : { Order::first_then_second, Order::second_then_first, Order::at_once })
                {
                    // One preset acted on twice at once by the same op is the same as twice in turn.
                    const Pair p { first, second, same, order };
                    SCOPED_TRACE(describe(p));
                    const auto library = play(p);
                    EXPECT_EQ(cache_file_items(), disk_items()) << "the cache file";
                    const auto disk = expect_fresh_list_is_the_disk();
                    if (library.has_value())
                    {
                        EXPECT_EQ(disk, listed(*library));
                    }
                }
}

// Four instances starring four presets at the same moment: all four stay favourites; and four doing
// a star, a save, a move and a delete at once.
TEST(PresetCacheAcrossProcesses, FourProcessesActingAtOnceKeepEveryMark)
{
    const std::vector<std::vector<std::pair<Op, juce::String>>> rounds = {
        { { Op::star, "Alpha" }, { Op::star, "Bravo" }, { Op::star, "Charlie" }, { Op::star, "Delta" } },
        { { Op::star, "Alpha" }, { Op::save_new, "Bravo" }, { Op::move, "Charlie" }, { Op::remove, "Delta" } },
    };
    for (const auto& round : rounds)
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            SCOPED_TRACE(juce::String(name_of(round[1].first)) + " round " + juce::String(repeat));
            fresh_library();
            Library library = kStart;
            {
                std::vector<std::unique_ptr<LibraryProcess>> processes;
                for (size_t i = 0; i < round.size(); ++i)
                    processes.push_back(std::make_unique<LibraryProcess>());
                std::vector<std::vector<juce::String>> plans;
                for (size_t i = 0; i < round.size(); ++i)
                {
                    plans.push_back(steps(round[i].first, round[i].second));
                    for (size_t s = 0; s + 1 < plans[i].size(); ++s)
                        EXPECT_TRUE(processes[i]->ask(plans[i][s]).startsWith("done"));
                }
                for (size_t i = 0; i < round.size(); ++i)
                    processes[i]->send(plans[i].back());
                for (size_t i = 0; i < round.size(); ++i)
                {
                    const juce::String answer = processes[i]->line();
                    EXPECT_TRUE(answer.startsWith("done")) << answer;
                    EXPECT_FALSE(answer.contains("\tFailed")) << answer;
                    apply(round[i].first, round[i].second, library);
                }
            }
            EXPECT_EQ(cache_file_items(), disk_items()) << "the cache file";
            EXPECT_EQ(expect_fresh_list_is_the_disk(), listed(library));
        }
}

// A live instance's list follows a tag another process rewrote (a star whose process was killed
// before it could list it), at its next use, and so does what that instance writes next. Before,
// following the disk read new and gone files only, never a listed preset's tag.
TEST(PresetCacheAcrossProcesses, AListThatFollowsTheDiskFollowsAStarOfAnotherProcess)
{
    fresh_library();
    LibraryProcess watcher;
    EXPECT_EQ(sorted(items_of(watcher.ask("follow"))), listed(kStart));
    {
        LibraryProcess other;
        EXPECT_TRUE(other.ask("load Bravo").startsWith("done"));
        EXPECT_TRUE(other.ask("arm-after 1").startsWith("done"));
        EXPECT_EQ(other.ask("star"), "");
        EXPECT_TRUE(other.wait()) << "killed once the file was rewritten";
    }
    Library starred = kStart;
    starred["Bravo"] = "A11";
    ASSERT_EQ(disk_items(), listed(starred));
    EXPECT_EQ(sorted(items_of(watcher.ask("follow"))), listed(starred));
    EXPECT_TRUE(watcher.ask("load Alpha").startsWith("done"));
    EXPECT_TRUE(watcher.ask("star").startsWith("done"));
    starred["Alpha"] = "A11";
    EXPECT_EQ(cache_file_items(), listed(starred));
    EXPECT_EQ(expect_fresh_list_is_the_disk(), listed(starred));
}

// ---- kills ----

// Runs `setup` in a process, arms it to die at its nth rename (before or right after it), runs
// `act`, for n = 1, 2, ... until `act` finishes without reaching it; after each kill `check` looks at
// the library. Returns how many renames the act took.
int kill_at_every_rename(const std::function<void()>& prepare, const std::vector<juce::String>& setup,
                         const juce::String& act, const std::function<void(bool killed)>& check)
{
    int renames = 0;
    for (const bool after : { false, true })
        for (int n = 1;; ++n)
        {
            SCOPED_TRACE((after ? "killed right after rename " : "killed at rename ") + juce::String(n));
            prepare();
            LibraryProcess process;
            for (const auto& step : setup)
                EXPECT_TRUE(process.ask(step).startsWith("done")) << step;
            EXPECT_TRUE(process.ask((after ? "arm-after " : "arm ") + juce::String(n)).startsWith("done"));
            const juce::String answer = process.ask(act);
            if (answer.isNotEmpty())
            {
                // Finished before its nth rename: every one has had its turn.
                EXPECT_TRUE(answer.startsWith("done")) << answer;
                process.send("quit");
                process.wait();
                check(false);
                renames = n - 1;
                break;
            }
            EXPECT_TRUE(process.wait()) << "ended without being killed";
            check(true);
        }
    return renames;
}

// Every preset of `names` is whole under its name or, for `moved`, under one of its two names;
// nothing but those and `made` (what the act makes) is listed, and the next reading leaves nothing
// hidden.
void expect_whole_library(const juce::StringArray& names, const juce::String& moved = {},
                          const juce::String& moved_to = {}, const juce::StringArray& made = {})
{
    for (const auto& name : names)
    {
        const bool here = presets_folder().getChildFile(name + ".txt").existsAsFile();
        if (name == moved)
            EXPECT_TRUE(here || presets_folder().getChildFile(moved_to + ".txt").existsAsFile()) << name;
        else
            EXPECT_TRUE(here) << name << " is missing";
    }
    juce::StringArray known = names;
    known.addArray(made);
    known.add(moved_to);
    expect_fresh_list_is_the_disk(false, known);
}

TEST(PresetWritesKilled, AtEachRenameOfAStarTheLibraryStaysWhole)
{
    const auto renames =
        kill_at_every_rename([] { fresh_library(); }, { "load Bravo" }, "star",
                             [](bool)
                             {
                                 expect_whole_library({ "Alpha", "Bravo", "Charlie", "Delta" });
                                 const auto disk = disk_items();
                                 EXPECT_TRUE(disk.contains("Bravo(A10)") || disk.contains("Bravo(A11)"));
                             });
    EXPECT_GE(renames, 2); // the preset file, the cache
}

TEST(PresetWritesKilled, AtEachRenameOfASaveTheLibraryStaysWhole)
{
    for (const char* name : { "Bravo new", "Bravo" })
    {
        SCOPED_TRACE(name);
        const auto renames = kill_at_every_rename(
            [] { fresh_library(); }, { "load Bravo", "edit" }, juce::String("save ") + name,
            [](bool) {
                expect_whole_library({ "Alpha", "Bravo", "Charlie", "Delta" }, {}, {}, { "Bravo new" });
            });
        EXPECT_GE(renames, 1);
    }
}

TEST(PresetWritesKilled, AtEachRenameOfAMoveTheLibraryStaysWhole)
{
    const auto renames =
        kill_at_every_rename([] { fresh_library(); }, { "load Bravo" }, "move Pack",
                             [](bool) {
                                 expect_whole_library({ "Alpha", "Bravo", "Charlie", "Delta" }, "Bravo", "Pack/Bravo");
                             });
    EXPECT_GE(renames, 2); // the moved file, the cache
}

TEST(PresetWritesKilled, AtEachRenameOfAPackInstallTheLibraryStaysWhole)
{
    // Three presets of the pack, two of which replace presets the user had installed before.
    const juce::File archive(juce::String(tessmar_test::fresh_home()) + "/TORV Tessmar_PACK_Kit.zip");
    {
        juce::ZipFile::Builder builder;
        for (const char* name : { "One", "Two", "Three" })
        {
            const juce::String text = preset_text(juce::String("/Kit/") + name, "A00", " from the pack");
            builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                             juce::String(name) + ".txt", juce::Time::getCurrentTime());
        }
        archive.deleteFile();
        juce::FileOutputStream out(archive);
        ASSERT_TRUE(builder.writeToStream(out, nullptr));
    }
    const auto prepare = []
    {
        fresh_library();
        write_preset("Kit/One", "A00", " installed before");
        write_preset("Kit/Two", "A00", " installed before");
    };
    const auto renames = kill_at_every_rename(
        prepare, {}, "install " + archive.getFullPathName(),
        [](bool)
        {
            expect_whole_library({ "Alpha", "Bravo", "Charlie", "Delta", "Kit/One", "Kit/Two" }, {}, {},
                                 { "Kit/Three" });
            // Each of the pack's presets holds its old bytes or its new ones.
            for (const char* name : { "One", "Two", "Three" })
            {
                const juce::File f = presets_folder().getChildFile(juce::String("Kit/") + name + ".txt");
                if (!f.exists())
                    continue;
                std::unique_ptr<juce::XmlElement> xml;
                ASSERT_EQ(tessmar::presets::decode_preset_text(f.loadFileAsString(), "TORV Tessmar_PRESET", xml),
                          tessmar::presets::LOAD_OK);
                const juce::String held = xml->getStringAttribute("name");
                EXPECT_TRUE(held.endsWith(" from the pack") || held.endsWith(" installed before")) << held;
            }
        });
    EXPECT_GE(renames, 3); // one per preset, then the cache
}

} // namespace

namespace
{

// ---- failures ----

// HOME for the test and its processes, restored at the end.
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& home)
        : _old(std::getenv("HOME"))
    {
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv("HOME", _old.toRawUTF8(), 1); }

private:
    juce::String _old;
};

constexpr uid_t kNobody = 65534;

// Everything below `folder` belongs to the processes' user (nobody when the test runs as root).
void hand_over(const juce::File& folder)
{
    if (::geteuid() != 0)
        return;
    ::chown(folder.getFullPathName().toRawUTF8(), kNobody, kNobody);
    for (const auto& f :
         folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        ::lchown(f.getFullPathName().toRawUTF8(), kNobody, kNobody);
}

juce::MemoryBlock bytes_of(const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData(m);
    return m;
}

// A command that cannot write what it must: a read-only folder, a full disk, or a folder where the
// file goes. The box says what failed and why, the preset keeps its bytes, the list is the disk and
// nothing is left beside. Before, a star still lit, a failed delete or move just closed, and every
// save failure was titled as a load.
TEST(PresetFileFailures, ReadOnlyFullDiskAndAFolderInPlaceSayWhatFailedAndLeaveTheListAsTheDiskIs)
{
    // A read-only folder stops no one who runs as root: the processes then run as another user, in
    // a HOME they own outside the test's own (which only root may enter).
    const bool as_root = ::geteuid() == 0;
    std::string shared = "/tmp/tessmar-library-XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    const juce::File shared_folder(shared);
    const struct Remove
    {
        juce::File folder;
        ~Remove() { folder.deleteRecursively(); }
    } remove_shared { shared_folder };
    const juce::File home = shared_folder.getChildFile("home");
    ASSERT_TRUE(home.createDirectory().wasOk());
    const ScopedHome processes_home(home);
    juce::StringArray prefix;
    juce::String program = TESSMAR_CACHE_RACER;
    if (as_root)
    {
        const juce::File copy = shared_folder.getChildFile("racer");
        ASSERT_TRUE(juce::File(TESSMAR_CACHE_RACER).copyFileTo(copy));
        ASSERT_EQ(::chmod(copy.getFullPathName().toRawUTF8(), 0755), 0);
        program = copy.getFullPathName();
        prefix = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                   "--clear-groups",   "/usr/bin/env",  "HOME=" + home.getFullPathName() };
    }
    const juce::File folder = presets_folder();
    const juce::File alpha = folder.getChildFile("Alpha.txt");
    const auto read_only = [](const juce::File& f) { ASSERT_EQ(::chmod(f.getFullPathName().toRawUTF8(), 0555), 0); };
    const auto writable = [](const juce::File& f) { ::chmod(f.getFullPathName().toRawUTF8(), 0755); };
    const auto folder_in_place = [](const juce::File& f)
    {
        ASSERT_TRUE(f.deleteFile());
        ASSERT_TRUE(f.getChildFile("inside").createDirectory().wasOk());
        hand_over(f);
    };

    struct Row
    {
        const char* what;
        juce::String act; // after "load Alpha"
        std::function<void(LibraryProcess&)> break_it;
        std::function<void(LibraryProcess&)> mend;
        const char* title;
        const char* message;
        bool alpha_kept; // Alpha.txt keeps its bytes
    };
    const auto nothing = [](LibraryProcess&) {};
    const auto full = [](LibraryProcess& p) { EXPECT_TRUE(p.ask("limit 0").startsWith("done")); };
    const auto not_full = [](LibraryProcess& p) { EXPECT_TRUE(p.ask("unlimit").startsWith("done")); };
    const Row rows[] = {
        { "a star in a read-only folder", "star", [&](LibraryProcess&) { read_only(folder); },
          [&](LibraryProcess&) { writable(folder); }, "Failed to Save Favorite...",
          "Preset Alpha could not be marked as a favorite, the folder can't be written to.", true },
        { "a star on a full disk", "star", full, not_full, "Failed to Save Favorite...",
          "Preset Alpha could not be marked as a favorite, the file is larger than this disk or system allows.", true },
        { "a star on a folder in the preset's place", "star", [&](LibraryProcess&) { folder_in_place(alpha); }, nothing,
          "Failed to Save Favorite...",
          "Preset Alpha could not be marked as a favorite, a folder already has this name.", false },
        { "a delete in a read-only folder", "delete", [&](LibraryProcess&) { read_only(folder); },
          [&](LibraryProcess&) { writable(folder); }, "Failed to Delete...",
          "Preset Alpha could not be moved to the trash, the folder can't be written to.", true },
        { "a delete on a full disk", "delete", full, not_full, "Failed to Delete...",
          "Preset Alpha could not be moved to the trash, the file is larger than this disk or system allows.", true },
        { "a delete of a folder in the preset's place", "delete", [&](LibraryProcess&) { folder_in_place(alpha); },
          nothing, "Failed to Delete...",
          "Preset Alpha could not be moved to the trash, a folder already has this name.", false },
        { "a move into a read-only pack", "move Pack", [&](LibraryProcess&) { read_only(folder.getChildFile("Pack")); },
          [&](LibraryProcess&) { writable(folder.getChildFile("Pack")); }, "Failed to Move...",
          "Preset Alpha could not be moved to Pack, the folder can't be written to.", true },
        { "a move on a full disk", "move Pack", full, not_full, "Failed to Move...",
          "Preset Alpha could not be moved to Pack, the file is larger than this disk or system allows.", true },
        { "a move of a folder in the preset's place", "move Pack", [&](LibraryProcess&) { folder_in_place(alpha); },
          nothing, "Failed to Move...", "Preset Alpha could not be moved to Pack, a folder already has this name.",
          false },
        { "a save into a read-only folder", "save Alpha new", [&](LibraryProcess&) { read_only(folder); },
          [&](LibraryProcess&) { writable(folder); }, "Failed to Save...",
          "There was an error saving this file, the folder can't be written to.(error 7)", true },
        { "a save on a full disk", "save Alpha new", full, not_full, "Failed to Save...",
          "There was an error saving this file, the file is larger than this disk or system allows.(error 7)", true },
        { "a save onto a folder in the new preset's place", "save Alpha new",
          [&](LibraryProcess&)
          {
              ASSERT_TRUE(folder.getChildFile("Alpha new.txt/inside").createDirectory().wasOk());
              hand_over(folder);
          },
          nothing, "Failed to Save...", "There was an error saving this file, a folder already has this name.(error 7)",
          true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        fresh_library();
        home.getChildFile(".local/share/Trash/files").createDirectory();
        home.getChildFile(".local/share/Trash/info").createDirectory();
        hand_over(home);
        const juce::MemoryBlock alpha_before = bytes_of(alpha);
        juce::String answer;
        juce::StringArray after;
        {
            LibraryProcess process(prefix, program);
            ASSERT_TRUE(process.ask("load Alpha").startsWith("done"));
            if (juce::String(row.act).startsWith("save"))
            {
                EXPECT_TRUE(process.ask("edit").startsWith("done"));
            }
            row.break_it(process);
            answer = process.ask(row.act);
            row.mend(process);
            after = sorted(items_of(process.ask("follow")));
        }
        juce::StringArray parts;
        parts.addTokens(answer, "\t", "");
        const int failed = parts.indexOf(row.title);
        ASSERT_GE(failed, 1) << answer;
        EXPECT_EQ(parts[failed + 1], row.message);
        EXPECT_EQ(after, disk_items()) << "the list after";
        if (row.alpha_kept)
        {
            EXPECT_EQ(bytes_of(alpha), alpha_before);
            EXPECT_TRUE(after.contains("Alpha(A10)"));
        }
        EXPECT_EQ(hidden_files(), juce::StringArray()) << "left beside";
        writable(folder);
        writable(folder.getChildFile("Pack"));
    }
}

} // namespace

namespace
{

// What killed writes of this and earlier versions left in the library: a fresh process's reading
// lists none of it, puts back a preset whose only copy an install had moved aside, and removes what
// no live writer holds; what a live writer stages, and names the plug-in never makes, stay.
TEST(PresetWritesKilled, LeftoversAreCleanedWhenTheLibraryIsNextRead)
{
    fresh_library({ { "Alpha", "A10" }, { "Charlie", "A10" }, { "Delta", "A10" } });
    const juce::File folder = presets_folder();
    const auto put = [&](const juce::String& relative, const juce::String& text)
    {
        const juce::File f = folder.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(f.replaceWithText(text, false, false, nullptr));
        return f;
    };
    // An earlier star's hidden temporary file, listed as a favourite preset before.
    put(".Alpha_temp310c4d91.txt", preset_text("Alpha", "A11"));
    // An earlier install killed between moving Bravo aside and putting the new one in its place.
    const juce::String bravo = preset_text("Bravo", "A10");
    put(".Bravo.txt.old1f2e3d4c5b6a7988", bravo);
    // The same for Charlie, killed after the new one was in.
    put(".Charlie.txt.old00ab", preset_text("Charlie", "A10"));
    // A save's staged file whose writer was killed, and one a writer still holds.
    put(".Delta.txt.tmp0123456789abcdef", "half a pres");
    const juce::File live = put("Pack/.Echo.txt.tmpfedcba9876543210", "being written");
    // An install's staging folder whose process was killed, and one another install still fills.
    put("Pack/.install.tmp00000000000000ab/new-0", preset_text("/Pack/Foxtrot", "A00"));
    const juce::File busy = put("Pack/.install.tmp00000000000000cd/new-0", preset_text("/Pack/Golf", "A00"));
    // A user's own names.
    put("Pad_temp1.txt", preset_text("Pad_temp1", "A10"));
    put(".notes", "mine");

    const int live_fd = ::open(live.getFullPathName().toRawUTF8(), O_RDONLY);
    const int busy_fd = ::open(busy.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(live_fd, 0);
    ASSERT_GE(busy_fd, 0);
    ASSERT_EQ(::flock(live_fd, LOCK_EX), 0);
    ASSERT_EQ(::flock(busy_fd, LOCK_EX), 0);

    const juce::StringArray wanted { "Alpha(A10)", "Bravo(A10)", "Charlie(A10)", "Delta(A10)", "Pad_temp1(A10)" };
    {
        LibraryProcess fresh;
        for (const auto& item : items_of(fresh.ask("list")))
            EXPECT_FALSE(item.startsWithChar('.') || item.contains("/.")) << item << " listed";
        EXPECT_EQ(sorted(items_of(fresh.ask("follow"))), wanted);
    }
    EXPECT_EQ(disk_items(), wanted);
    EXPECT_EQ(folder.getChildFile("Bravo.txt").loadFileAsString(), bravo);
    juce::StringArray hidden = hidden_files();
    hidden.sort(false);
    EXPECT_EQ(hidden, (juce::StringArray { ".notes", "Pack/.Echo.txt.tmpfedcba9876543210",
                                           "Pack/.install.tmp00000000000000cd" }));
    EXPECT_TRUE(busy.existsAsFile());

    // Once their writers are gone, the next reading removes them too.
    ::close(live_fd);
    ::close(busy_fd);
    {
        LibraryProcess fresh;
        EXPECT_EQ(sorted(items_of(fresh.ask("follow"))), wanted);
    }
    EXPECT_EQ(hidden_files(), juce::StringArray { ".notes" });
}

} // namespace
