// Files dragged onto the editor: the classifiers, the panel's hints, update archives, packs and
// preset texts dropped, and files that must never hold up or fool the drag.
#include "gui/gui_clock.h"
#include "open_editor.h"
#include "panel/panel_state.h"
#include "post_codes.h"
#include "post_fixtures.h"
#include "recording_receivers.h"
#include "test_home.h"
#include "window/file_drops.h"
#include "within_seconds.h"
#include "writes_fail.h"
#include "zip_bytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace
{

using namespace tessmar_test;
using tessmar::gui::AsyncBoxes;
namespace drops = tessmar::editor::drops;

const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

constexpr const char* kDevice = "TORV Tessmar";

// A fresh folder for one test under the test's HOME.
juce::File fresh_folder(const juce::String& name)
{
    auto folder = juce::File(juce::String(fresh_home())).getChildFile("drops").getChildFile(name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

juce::File write(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr));
    return file;
}

// A zip of (stored name, source file) entries; a source that is a symbolic link gives a link entry.
juce::File make_zip(const juce::File& out, const std::vector<std::pair<juce::String, juce::File>>& entries,
                    int level = 6)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, file] : entries)
        builder.addFile(file, level, name);
    out.deleteFile();
    juce::FileOutputStream stream(out);
    EXPECT_TRUE(builder.writeToStream(stream, nullptr));
    return out;
}

// The zip at `file` with `patch` applied to its bytes.
juce::File patched(const juce::File& file, const std::function<void(unsigned char*, size_t)>& patch)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes));
    patch(static_cast<unsigned char*>(bytes.getData()), bytes.getSize());
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
}

// Calls `each` with every header of the kind (3: local, 1: directory) in a zip's bytes.
void for_headers(unsigned char* b, size_t size, int kind, const std::function<void(unsigned char*)>& each)
{
    for (size_t i = 0; i + 46 < size; ++i)
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == kind && b[i + 3] == kind + 1)
            each(b + i);
}

using zip_bytes::get16;
using zip_bytes::get32;
using zip_bytes::put32;

// Calls `each` with the local header (`local` true) and the directory header of the entry `name`.
void for_entry(unsigned char* b, size_t size, const char* name,
               const std::function<void(unsigned char*, bool local)>& each)
{
    const size_t length = std::strlen(name);
    for (const int kind : { 3, 1 })
        for_headers(b, size, kind,
                    [&](unsigned char* h)
                    {
                        const bool local = kind == 3;
                        if (get16(h + (local ? 26 : 28)) == length &&
                            std::memcmp(h + (local ? 30 : 46), name, length) == 0)
                            each(h, local);
                    });
}

// The box on screen after a drop: its title and message; then it is closed.
struct Box
{
    juce::String title;
    juce::String message;
};

Box take_box()
{
    if (!pump_until_true([] { return AsyncBoxes::showing() != nullptr; }))
        return { "(no box)", {} };
    Box box { AsyncBoxes::showing()->getName(), AsyncBoxes::showing_options().getMessage() };
    close_all_boxes();
    return box;
}

// Every file and folder below `folder`, as relative paths.
juce::StringArray tree(const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories,
                                                           juce::File::FollowSymlinks::no))
        paths.add(entry.getFile().getRelativePathFrom(folder));
    paths.sort(false);
    return paths;
}

// Every file below `folder` with its bytes, and every folder.
std::map<juce::String, juce::String> contents(const juce::File& folder)
{
    std::map<juce::String, juce::String> out;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories,
                                                           juce::File::FollowSymlinks::no))
    {
        const auto f = entry.getFile();
        out[f.getRelativePathFrom(folder)] = f.isDirectory() ? "(folder)" : f.loadFileAsString();
    }
    return out;
}

struct Posted
{
    int code;
    std::string text;
};

std::vector<Posted> take_posts(POST_SENDER& outbox)
{
    std::vector<POST_RECORD*> posts;
    outbox.fill_all_posts(&posts);
    std::vector<Posted> out;
    for (auto* p : posts)
    {
        out.push_back({ p->code, p->text != nullptr ? p->text : "" });
        POST_RECORD_delete(p);
    }
    return out;
}

TEST(FileDrops, ClassifiesOneRegularFileByItsName)
{
    const auto dir = fresh_folder("classify");
    const auto preset = "TORV Tessmar_PRESET:AAAA:ENDLead(A00)";
    struct Case
    {
        const char* name;
        const char* text; // null: no file of that name
        bool shift;
        int update;
        const char* pack;
        const char* preset;
        bool midi;
    };
    const Case cases[] = {
        { "TORV Tessmar_UPDATE_100.zip", "", false, -1, "", "", false },
        { "TORV Tessmar_UPDATE_200.zip", "", false, -1, "", "", false },
        { "TORV Tessmar_UPDATE_101.zip", "", false, 101, "", "", false },
        { "TORV Tessmar_UPDATE_199.zip", "", false, 199, "", "", false },
        { "TORV Tessmar_UPDATE_123 beta.zip", "", false, 123, "", "", false },
        { "TORV Tessmar_UPDATE_123.ZIP", "", false, -1, "", "", false },
        { "torv tessmar_UPDATE_123.zip", "", false, -1, "", "", false },
        { "TORV Tessmar_UPDATE_99999999999999999999.zip", "", false, -1, "", "", false },
        { "TORV Tessmar_UPDATE_.zip", "", false, -1, "", "", false },
        { "TORV Tessmar_UPDATE_123.zip", nullptr, false, -1, "", "", false }, // gone before the drag
        { "TORV Tessmar_PACK_Drums.zip", "", false, -1, "Drums", "", false },
        { "TORV Tessmar_PACK_Big.Beats.zip", "", false, -1, "Big.Beats", "", false },
        { "Copy of TORV Tessmar_PACK_Drums.zip", "", false, -1, "", "", false },
        { "TORV Tessmar_PACK_Drums.ZIP", "", false, -1, "", "", false },
        { "Lead.txt", preset, false, -1, "", "Lead", false },
        { "Marker case.txt", "TORV Tessmar_preset:AAAA", false, -1, "", "Marker case", false },
        { "Just the device.txt", "TORV Tessmar", false, -1, "", "Just the device", false },
        { "Other device.txt", "TORV Other_PRESET:AAAA", false, -1, "", "", false },
        { "Other device.txt", "TORV Other_PRESET:AAAA", true, -1, "", "Other device", false },
        { "Prefixed.txt", "xTORV Tessmar_PRESET:AAAA", false, -1, "", "", false },
        { "No marker.txt", "some notes", false, -1, "", "", false },
        { "No marker.txt", "some notes", true, -1, "", "No marker", false },
        { "Lead.TXT", preset, true, -1, "", "", false },
        { "groove.mid", "", false, -1, "", "", true },
        { "groove.MID", "", false, -1, "", "", false },
    };
    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile(c.name);
        file.deleteFile();
        if (c.text != nullptr)
            write(file, c.text);
        const auto got = drops::classify({ file.getFullPathName() }, kDevice, c.shift);
        EXPECT_EQ(got.update, c.update) << c.name;
        EXPECT_EQ(got.pack, c.pack) << c.name;
        EXPECT_EQ(got.preset, c.preset) << c.name << " shift " << c.shift;
        EXPECT_EQ(got.midi, c.midi ? file.getFullPathName() : juce::String()) << c.name;
    }

    // Two files, or a path that is not absolute: nothing, even with Shift.
    const auto a = write(dir.getChildFile("a1.txt"), preset).getFullPathName();
    const auto b = write(dir.getChildFile("b1.txt"), preset).getFullPathName();
    EXPECT_FALSE(drops::classify({ a, b }, kDevice, true).any());
    EXPECT_FALSE(drops::classify({ "a1.txt" }, kDevice, true).any());
    EXPECT_FALSE(drops::classify({}, kDevice, true).any());
    // A one-character name is not recognised, though the classifier reads it.
    const auto one = drops::classify({ write(dir.getChildFile("A.txt"), preset).getFullPathName() }, kDevice, false);
    EXPECT_EQ(one.preset, "A");
    EXPECT_FALSE(one.any());
}

// Bytes this process has read through read() and its kin, from the kernel's own count.
static long long bytes_read_by_process()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

TEST(FileDrops, OnlyRegularFilesAndOnlyTheirFirstBytes)
{
    const auto dir = fresh_folder("bad_input");
    const auto fifo = dir.getChildFile("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto device = dir.getChildFile("TORV Tessmar_UPDATE_123.zip");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device, true));
    const auto device_txt = dir.getChildFile("zero.txt");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(device_txt, true));
    const auto folder = dir.getChildFile("x.zip");
    ASSERT_TRUE(folder.createDirectory());
    const auto folder_pack = dir.getChildFile("TORV Tessmar_PACK_Drums.zip");
    ASSERT_TRUE(folder_pack.createDirectory());
    // 1 GB that the file system does not store: the device name, the marker, then nothing.
    const auto sparse = dir.getChildFile("Huge.txt");
    write(sparse, "TORV Tessmar_PRESET:");
    ASSERT_EQ(::truncate(sparse.getFullPathName().toRawUTF8(), 1024LL * 1024 * 1024), 0);
    // A long file without the marker in its first 256 bytes belongs to no device.
    const auto long_text = write(dir.getChildFile("Long.txt"), "TORV Tessmar" + juce::String::repeatedString("x", 300));

    struct Case
    {
        juce::File file;
        bool shift;
        bool recognised;
    };
    const Case cases[] = {
        { fifo, false, false },      { fifo, true, false },       { device, false, false },
        { device_txt, true, false }, { folder, true, false },     { folder_pack, false, false },
        { sparse, false, true },     { long_text, false, false }, { long_text, true, true },
    };
    // Judged by the bytes the process read, not by time: a loaded machine makes any clock bound flaky.
    // A pipe with no writer would block, so the call runs under a deadline.
    for (const auto& c : cases)
    {
        const auto before = bytes_read_by_process();
        drops::Classified got;
        tessmar_test::within_seconds(
            10, [&] { got = drops::classify({ c.file.getFullPathName() }, kDevice, c.shift); }, "classify");
        EXPECT_LT(bytes_read_by_process() - before, 64 * 1024) << c.file.getFileName();
        EXPECT_EQ(got.any(), c.recognised) << c.file.getFileName() << " shift " << c.shift;
    }
    EXPECT_EQ(drops::classify({ sparse.getFullPathName() }, kDevice, false).preset, "Huge");
}

TEST(FileDrops, NamesThatAreNotUtf8)
{
    // JUCE carries the bytes through: the file is found, copied and named in the posts.
    const auto dir = fresh_folder("names");
    const auto presets = dir.getChildFile("Presets");
    presets.createDirectory();
    const std::string raw = dir.getFullPathName().toStdString() + "/bad\xff\xfe name.txt";
    ASSERT_TRUE(dir.getChildFile("tmp").replaceWithText("TORV Tessmar_PRESET:AAAA"));
    ASSERT_EQ(::rename(dir.getChildFile("tmp").getFullPathName().toRawUTF8(), raw.c_str()), 0);
    const juce::StringArray files { juce::String::fromUTF8(raw.c_str()) };
    const auto kind = drops::classify(files, kDevice, false);
    ASSERT_TRUE(kind.is_preset());
    Calls log;
    RecordingBar bar(log);
    POST_SENDER outbox;
    drops::DropTarget target { &bar, &outbox, {}, presets };
    drops::drop(files, kind, target);
    const auto posts = take_posts(outbox);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(juce::File(juce::String::fromUTF8(posts[0].text.c_str())).loadFileAsString(), "TORV Tessmar_PRESET:AAAA");
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);

    // An archive's path becomes a code, a folder name and a hint: broken UTF-8 in its name or in a
    // folder above it makes it no archive (a lone continuation byte, which JUCE reads without
    // overrunning, stands for the sequences that make its searches overrun).
    ASSERT_EQ(::mkdir((dir.getFullPathName().toStdString() + "/dl\xbf").c_str(), 0755), 0);
    for (const char* name :
         { "/TORV Tessmar_UPDATE_150\xbf.zip", "/TORV Tessmar_PACK_Bad\xbf.zip", "/dl\xbf/TORV Tessmar_PACK_Fine.zip" })
    {
        const std::string path = dir.getFullPathName().toStdString() + name;
        std::ofstream(path) << "PK";
        const auto archive = drops::classify({ juce::String::fromUTF8(path.c_str()) }, kDevice, false);
        EXPECT_FALSE(archive.any()) << archive.update << " " << archive.pack;
    }
}

TEST(FileDrops, HintsNameTheFirstKindThatApplies)
{
    const auto dir = fresh_folder("hints");
    tessmar::panel::DropHints hints;
    EXPECT_EQ(hints.update_code, -1);
    auto hint_for = [&](const juce::File& file)
    {
        drops::clear_hints(hints);
        drops::show_hint(hints, drops::classify({ file.getFullPathName() }, kDevice, true));
    };
    hint_for(write(dir.getChildFile("TORV Tessmar_UPDATE_123.zip"), ""));
    EXPECT_EQ(hints.update_code, 123);
    EXPECT_FALSE(hints.pack || hints.preset);
    hint_for(write(dir.getChildFile("TORV Tessmar_PACK_Drums.zip"), ""));
    EXPECT_TRUE(hints.pack);
    EXPECT_EQ(hints.pack_name, "Drums");
    EXPECT_EQ(hints.update_code, -1);
    hint_for(write(dir.getChildFile("Lead.txt"), "x"));
    EXPECT_TRUE(hints.preset);
    EXPECT_EQ(hints.preset_name, "Lead");
    hint_for(write(dir.getChildFile("groove.mid"), ""));
    EXPECT_FALSE(hints.pack || hints.preset || hints.update_code != -1);

    hint_for(dir.getChildFile("Lead.txt"));
    drops::clear_hints(hints);
    EXPECT_EQ(hints.update_code, -1);
    EXPECT_FALSE(hints.pack || hints.preset);
    EXPECT_TRUE(hints.pack_name.isEmpty() && hints.preset_name.isEmpty());
}

// What the refusal boxes of an update say: the archive could not be written, is damaged, or uses
// what the install does not read.
const juce::String kUpdateWriteFailed =
    "Update couldn't be Installed (could not write file), Please check your permissions.";
const juce::String kUpdateDamaged = "Update couldn't be Installed (the archive is damaged), Please download it again.";
juce::String update_unsupported(const juce::String& what)
{
    return "Update couldn't be Installed (the archive uses " + what +
           ", which is not supported), Please download it again.";
}

// An "Updates" folder, a folder beside it that no archive may reach, and the archives' sources.
struct UpdateRig
{
    juce::File root = fresh_folder("update");
    juce::File updates = root.getChildFile("Updates");
    juce::File outside = root.getChildFile("outside");
    juce::File sources = root.getChildFile("sources");
    juce::File archives = root.getChildFile("archives");
    Calls log;
    RecordingBar bar { log };
    POST_SENDER outbox;

    UpdateRig()
    {
        for (const auto& f : { updates, outside, sources, archives })
            f.createDirectory();
    }

    juce::File source(const juce::String& name, const juce::String& text)
    {
        return write(sources.getChildFile(name), text);
    }

    Box drop(const juce::File& archive)
    {
        const juce::StringArray files { archive.getFullPathName() };
        drops::DropTarget target { &bar, &outbox, updates, {} };
        drops::drop(files, drops::classify(files, kDevice, false), target);
        return take_box();
    }
};

TEST(FileDrops, UpdateInstallsItsFilesAndShowsItsReadmeOnce)
{
    UpdateRig rig;
    write(rig.updates.getChildFile("Tessmar.lv2/old.ttl"), "old");
    const auto archive = make_zip(rig.archives.getChildFile("TORV Tessmar_UPDATE_123.zip"),
                                  { { "Tessmar.lv2/old.ttl", rig.source("a", "new") },
                                    { "TORV Tessmar_UPDATE_123_ReadMe.txt", rig.source("r", "Fixes the meters.") } });
    const auto box = rig.drop(archive);
    EXPECT_EQ(box.title, "New update Successfully installed");
    EXPECT_EQ(box.message, "Fixes the meters.\n\nPlease save and reload your project to apply changes.\n\n");
    EXPECT_EQ(rig.updates.getChildFile("Tessmar.lv2/old.ttl").loadFileAsString(), "new");
    EXPECT_EQ(tree(rig.updates), juce::StringArray({ "Tessmar.lv2", "Tessmar.lv2/old.ttl" }));
    EXPECT_TRUE(rig.log.empty());
    EXPECT_TRUE(take_posts(rig.outbox).empty());

    // Without a readme the box has no message.
    const auto plain = make_zip(rig.archives.getChildFile("TORV Tessmar_UPDATE_124.zip"),
                                { { "notes/b.bin", rig.source("b", "bytes") } });
    const auto second = rig.drop(plain);
    EXPECT_EQ(second.title, "New update Successfully installed");
    EXPECT_EQ(second.message, "");
    EXPECT_EQ(rig.updates.getChildFile("notes/b.bin").loadFileAsString(), "bytes");
}

// The readme shown is the one the archive brought: one that "Updates" held before, or one in a
// folder of the archive, is neither shown nor removed.
TEST(FileDrops, UpdateShowsAndRemovesOnlyTheReadmeItBrought)
{
    const juce::String readme = "TORV Tessmar_UPDATE_150_ReadMe.txt";
    const juce::String reload = "\n\nPlease save and reload your project to apply changes.\n\n";
    const struct
    {
        const char* what;
        std::vector<juce::String> held;    // in "Updates" before, each holding "old"
        std::vector<juce::String> brought; // by the archive besides "a.bin", each holding "new"
        juce::String message;
        std::map<juce::String, juce::String> after; // besides "a.bin"
    } rows[] = {
        { "a readme left from before", { readme }, {}, "", { { readme, "old" } } },
        { "a readme the archive replaces", { readme }, { readme }, "new" + reload, {} },
        { "a readme in a folder of the archive",
          { readme },
          { "docs/" + readme },
          "",
          { { readme, "old" }, { "docs", "(folder)" }, { "docs/" + readme, "new" } } },
        { "another update's readme",
          { "TORV Tessmar_UPDATE_149_ReadMe.txt" },
          {},
          "",
          { { "TORV Tessmar_UPDATE_149_ReadMe.txt", "old" } } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        UpdateRig rig;
        for (const auto& name : row.held)
            write(rig.updates.getChildFile(name), "old");
        std::vector<std::pair<juce::String, juce::File>> entries { { "a.bin", rig.source("a", "bytes") } };
        for (const auto& name : row.brought)
            entries.push_back({ name, rig.source("new", "new") });
        const auto box = rig.drop(make_zip(rig.archives.getChildFile("TORV Tessmar_UPDATE_150.zip"), entries));
        EXPECT_EQ(box.title, "New update Successfully installed");
        EXPECT_EQ(box.message, row.message);
        auto after = row.after;
        after["a.bin"] = "bytes";
        EXPECT_EQ(contents(rig.updates), after);
    }
}

// An end record that disagrees with the directory it closes, or a directory that leaves a local
// entry out, is a damaged archive: none of its files is installed.
TEST(FileDrops, UpdateWhoseEndRecordDisagreesWithItsDirectoryInstallsNothing)
{
    const auto made = []
    {
        UpdateRig rig;
        std::vector<std::pair<juce::String, juce::File>> entries;
        for (int i = 0; i < 10; ++i)
            entries.push_back(
                { juce::String(i) + ".bin", rig.source(juce::String(i), i < 2 ? "same" : "file " + juce::String(i)) });
        juce::MemoryBlock zip;
        EXPECT_TRUE(make_zip(rig.archives.getChildFile("made.zip"), entries).loadFileAsData(zip));
        return zip;
    };
    const juce::MemoryBlock good = made();
    const std::map<juce::String, juce::String> before { { "keep.bin", "mine" } };
    for (const auto& damage : zip_bytes::end_record_damages())
    {
        SCOPED_TRACE(damage.what);
        UpdateRig rig;
        write(rig.updates.getChildFile("keep.bin"), "mine");
        const auto archive = rig.archives.getChildFile("TORV Tessmar_UPDATE_152.zip");
        juce::MemoryBlock bad(good);
        damage.apply(bad);
        ASSERT_TRUE(archive.replaceWithData(bad.getData(), bad.getSize()));
        const auto box = rig.drop(archive);
        EXPECT_EQ(box.title, "Couldn't Install update");
        EXPECT_EQ(box.message, kUpdateDamaged);
        EXPECT_EQ(contents(rig.updates), before);
    }
    UpdateRig rig;
    const auto archive = rig.archives.getChildFile("TORV Tessmar_UPDATE_152.zip");
    ASSERT_TRUE(archive.replaceWithData(good.getData(), good.getSize()));
    EXPECT_EQ(rig.drop(archive).title, "New update Successfully installed");
    EXPECT_EQ(tree(rig.updates).size(), 10);
}

// A readme is read as the settings files are: no byte-order mark alone read past, and bytes that are
// no strict UTF-8 (an overlong form here) as Windows-1252, never kept as broken UTF-8.
TEST(FileDrops, UpdateReadmeThatIsNoUtf8ReadsAsWindows1252)
{
    const struct
    {
        std::string bytes;
        const char* text; // UTF-8
    } rows[] = {
        { "\xEF\xBB\xBF", "" },
        { "\xEF\xBB\xBF"
          "Fixes.",
          "Fixes." },
        { "Caf\xC0\xAF", "Caf\xC3\x80\xC2\xAF" },
        { "Caf\xE9", "Caf\xC3\xA9" },
    };
    int code = 130;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        UpdateRig rig;
        const auto readme = rig.sources.getChildFile("readme" + juce::String(code));
        ASSERT_TRUE(readme.replaceWithData(row.bytes.data(), row.bytes.size()));
        const juce::String name = "TORV Tessmar_UPDATE_" + juce::String(code);
        const auto archive = make_zip(rig.archives.getChildFile(name + ".zip"), { { name + "_ReadMe.txt", readme } });
        const auto box = rig.drop(archive);
        EXPECT_EQ(box.title, "New update Successfully installed");
        EXPECT_EQ(box.message,
                  juce::String::fromUTF8(row.text) + "\n\nPlease save and reload your project to apply changes.\n\n");
        ++code;
    }
}

TEST(FileDrops, UpdatesThatWouldWriteElsewhereOrCannotBeReadInstallNothing)
{
    UpdateRig rig;
    // Long enough that its deflated data lies well inside the archive.
    juce::String varied;
    for (int i = 0; i < 400; ++i)
        varied << i * 7919 << " ";
    const auto inside = rig.source("inside", varied);
    auto link = rig.sources.getChildFile("link");
    ASSERT_TRUE(rig.outside.getChildFile("target").replaceWithText("t"));
    ASSERT_TRUE(rig.outside.getChildFile("target").createSymbolicLink(link, true));
    // A folder in "Updates" that leads outside it.
    ASSERT_TRUE(rig.outside.createSymbolicLink(rig.updates.getChildFile("escape"), true));
    // 64 MiB and one byte of nothing.
    const auto big = rig.sources.getChildFile("big");
    write(big, "");
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), drops::kMaxUpdateEntryBytes + 1), 0);

    const auto good = make_zip(rig.archives.getChildFile("good.zip"), { { "fine.txt", inside } }, 9);
    juce::MemoryBlock bytes;
    good.loadFileAsData(bytes);

    const auto outside_names = update_unsupported("names that lead outside its folder");
    struct Case
    {
        const char* what;
        std::function<juce::File(const juce::File&)> make;
        juce::String message;
    };
    const Case cases[] = {
        { "parent part",
          [&](const juce::File& f) {
              return make_zip(f, { { "fine.txt", inside }, { "../x.txt", inside } });
          },
          outside_names },
        { "inner parent part",
          [&](const juce::File& f) {
              return make_zip(f, { { "a/../../x.txt", inside } });
          },
          outside_names },
        { "backslash parent",
          [&](const juce::File& f) {
              return make_zip(f, { { "a\\..\\..\\x.txt", inside } });
          },
          outside_names },
        { "absolute path",
          [&](const juce::File& f) {
              return make_zip(f, { { rig.root.getChildFile("abs.txt").getFullPathName(), inside } });
          },
          outside_names },
        { "symbolic link",
          [&](const juce::File& f) {
              return make_zip(f, { { "link", link } });
          },
          update_unsupported("symbolic links") },
        { "name not UTF-8",
          [&](const juce::File& f) {
              return make_zip(f, { { "fine.txt", inside }, { juce::String::fromUTF8("bad\xbf.txt"), inside } });
          },
          kUpdateDamaged },
        { "through a linked folder",
          [&](const juce::File& f) {
              return make_zip(f, { { "escape/x.txt", inside } });
          },
          kUpdateWriteFailed },
        { "new folders through a linked folder",
          [&](const juce::File& f) {
              return make_zip(f, { { "escape/new/deeper/x.txt", inside } });
          },
          kUpdateWriteFailed },
        { "entry above the cap",
          [&](const juce::File& f) {
              return make_zip(f, { { "big.bin", big } }, 1);
          },
          update_unsupported("files above 64 MiB") },
        { "no entries", [&](const juce::File& f) { return make_zip(f, {}); }, kUpdateDamaged },
        // Five entries that each declare 64 MiB, the most one may hold: 320 MiB in all.
        { "more bytes than an update holds",
          [&](const juce::File& f)
          {
              make_zip(f, { { "1", inside }, { "2", inside }, { "3", inside }, { "4", inside }, { "5", inside } });
              return patched(f, [](unsigned char* b, size_t size)
                             { for_headers(b, size, 1, [](unsigned char* h) { put32(h + 24, 64 << 20); }); });
          },
          update_unsupported("more than 256 MiB of files") },
        { "more entries than an update holds",
          [&](const juce::File& f)
          {
              juce::ZipFile::Builder builder;
              for (int i = 0; i <= drops::kMaxUpdateEntries; ++i)
                  builder.addEntry(new juce::MemoryInputStream(nullptr, 0, false), 0, juce::String(i), juce::Time());
              f.deleteFile();
              juce::FileOutputStream out(f);
              EXPECT_TRUE(builder.writeToStream(out, nullptr));
              return f;
          },
          update_unsupported("more than 20000 entries") },
        { "an entry count above what its directory holds",
          [&](const juce::File& f)
          {
              make_zip(f, { { "fine.txt", inside } });
              return patched(f,
                             [](unsigned char* b, size_t size)
                             {
                                 b[size - 22 + 8] = b[size - 22 + 10] = 20001 & 0xff;
                                 b[size - 22 + 9] = b[size - 22 + 11] = 20001 >> 8;
                             });
          },
          kUpdateDamaged },
        { "zip64",
          [&](const juce::File& f)
          {
              auto zip = make_zip(f, { { "fine.txt", inside } });
              juce::MemoryBlock b;
              EXPECT_TRUE(zip.loadFileAsData(b));
              zip_bytes::make_zip64(b);
              EXPECT_TRUE(zip.replaceWithData(b.getData(), b.getSize()));
              return zip;
          },
          update_unsupported("zip64") },
        // Written files and new folders go again when a later entry fails.
        { "a later entry longer than it says",
          [&](const juce::File& f)
          {
              make_zip(f, { { "new/deeper/a.txt", inside }, { "b.txt", inside }, { "c.txt", inside } });
              return patched(f,
                             [](unsigned char* b, size_t size) {
                                 for_entry(b, size, "c.txt",
                                           [](unsigned char* h, bool local) { put32(h + (local ? 22 : 24), 10); });
                             });
          },
          kUpdateDamaged },
        { "not a zip", [&](const juce::File& f) { return write(f, "just text"); }, kUpdateDamaged },
        { "truncated",
          [&](const juce::File& f)
          {
              f.replaceWithData(bytes.getData(), bytes.getSize() - 30);
              return f;
          },
          kUpdateDamaged },
        { "damaged data",
          [&](const juce::File& f)
          {
              juce::MemoryBlock damaged(bytes);
              for (size_t i = 80; i < 100; ++i)
                  damaged[i] = static_cast<char>(0xff);
              f.replaceWithData(damaged.getData(), damaged.getSize());
              return f;
          },
          kUpdateDamaged },
    };
    const auto outside_before = tree(rig.outside);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto archive = c.make(rig.archives.getChildFile("TORV Tessmar_UPDATE_150.zip"));
        const auto box = rig.drop(archive);
        EXPECT_EQ(box.title, "Couldn't Install update");
        EXPECT_EQ(box.message, c.message);
        EXPECT_EQ(tree(rig.updates), juce::StringArray({ "escape" }));
        EXPECT_EQ(tree(rig.outside), outside_before);
        EXPECT_FALSE(rig.root.getChildFile("x.txt").exists() || rig.root.getChildFile("abs.txt").exists());
    }

    // A disk that fills up at the second file fails the install, keeps the file it would have
    // replaced and removes what it made before.
    write(rig.updates.getChildFile("fine.txt"), "before");
    const auto archive = make_zip(
        rig.archives.getChildFile("TORV Tessmar_UPDATE_150.zip"),
        { { "new/first.txt", rig.source("short", "ok") }, { "fine.txt", rig.source("longer", "a longer text") } });
    {
        ScopedWritesFail full(8);
        const auto box = rig.drop(archive);
        EXPECT_EQ(box.title, "Couldn't Install update");
        EXPECT_EQ(box.message, kUpdateWriteFailed);
    }
    EXPECT_EQ(rig.updates.getChildFile("fine.txt").loadFileAsString(), "before");
    EXPECT_EQ(tree(rig.updates), juce::StringArray({ "escape", "fine.txt" }));
}

// An "Updates" folder holding the user's files: "keep.bin", a folder "user" and a file "plain".
struct FilledUpdates : UpdateRig
{
    FilledUpdates()
    {
        write(updates.getChildFile("keep.bin"), "mine");
        write(updates.getChildFile("user/notes.txt"), "notes");
        write(updates.getChildFile("plain"), "plain");
    }

    // An archive of `names` in order, each holding "new " and its number, "keep.bin" first.
    juce::File archive(const std::vector<juce::String>& names, const juce::String& file = "TORV Tessmar_UPDATE_160")
    {
        std::vector<std::pair<juce::String, juce::File>> entries { { "keep.bin", source("k", "new keep") } };
        for (size_t i = 0; i < names.size(); ++i)
            entries.push_back({ names[i], source("s" + juce::String(static_cast<int>(i)),
                                                 "new " + juce::String(static_cast<int>(i))) });
        return make_zip(archives.getChildFile(file + ".zip"), entries);
    }
};

// Entries that would land on one name, among themselves or on what "Updates" holds, are refused
// before anything is written: "keep.bin", written first by the archive, keeps the user's bytes. An
// archive whose own entries clash is damaged (no archive is built so); one that meets what the
// folder holds cannot be written there.
TEST(FileDrops, UpdateEntriesThatLandOnOneNameInstallNothing)
{
    const struct
    {
        const char* what;
        std::vector<juce::String> names;
        bool damaged;
    } rows[] = {
        { "a file, then a file inside it", { "a", "a/b" }, true },
        { "a file, then a folder entry of its name", { "a", "a/" }, true },
        { "a folder entry, then a file of its name", { "a/", "a" }, true },
        { "a file inside a folder, then a file of the folder's name", { "d/x.bin", "d" }, true },
        { "two files of one name", { "x.bin", "x.bin" }, true },
        { "two folder entries of one name", { "x/", "x/" }, true },
        { "one name written two ways", { "d/x.bin", "d/./x.bin" }, true },
        { "one name with a doubled slash", { "d/x.bin", "d//x.bin" }, true },
        { "the file it already holds, twice", { "keep.bin" }, true },
        { "a file where the folder holds a folder", { "user" }, false },
        { "a folder where the folder holds a file", { "plain/x.bin" }, false },
        { "a folder entry where the folder holds a file", { "plain/" }, false },
        { "a folder entry inside a file the folder holds", { "plain/sub/" }, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        FilledUpdates rig;
        const auto before = contents(rig.updates);
        const auto box = rig.drop(rig.archive(row.names));
        EXPECT_EQ(box.title, "Couldn't Install update");
        EXPECT_EQ(box.message, row.damaged ? kUpdateDamaged : kUpdateWriteFailed);
        EXPECT_EQ(contents(rig.updates), before);
    }

    // An archive of one folder entry, named as a file "Updates" holds.
    {
        FilledUpdates rig;
        const auto before = contents(rig.updates);
        juce::ZipFile::Builder builder;
        builder.addEntry(new juce::MemoryInputStream(nullptr, 0, false), 0, "keep.bin/", juce::Time());
        const auto archive = rig.archives.getChildFile("TORV Tessmar_UPDATE_162.zip");
        {
            juce::FileOutputStream out(archive);
            ASSERT_TRUE(builder.writeToStream(out, nullptr));
        }
        const auto box = rig.drop(archive);
        EXPECT_EQ(box.title, "Couldn't Install update");
        EXPECT_EQ(box.message, kUpdateWriteFailed);
        EXPECT_EQ(contents(rig.updates), before);
    }

    // The same folder takes names apart by case; one whose file system does not takes them for one.
    const struct
    {
        const char* what;
        std::vector<juce::String> names;
    } by_case[] = {
        { "two files", { "Read.me", "READ.ME" } },
        { "a file and a folder", { "Docs", "docs/x.bin" } },
        { "a file the folder holds", { "KEEP.BIN" } },
    };
    for (const auto& row : by_case)
        for (const bool ignore_case : { true, false })
        {
            SCOPED_TRACE(juce::String(row.what) + (ignore_case ? ", case ignored" : ", case kept"));
            FilledUpdates rig;
            const auto before = contents(rig.updates);
            drops::UpdateOptions options;
            options.ignore_case = ignore_case;
            const auto result = drops::install_update(rig.archive(row.names), rig.updates, options);
            EXPECT_EQ(result.ok(), !ignore_case);
            if (ignore_case)
                EXPECT_EQ(contents(rig.updates), before);
            else
                EXPECT_EQ(rig.updates.getChildFile("keep.bin").loadFileAsString(), "new keep");
        }
}

// Whichever rename fails while the files go into place, everything done before it goes back: every
// replaced file holds its old bytes, no new file or folder stays and nothing hidden is left.
TEST(FileDrops, UpdateWhoseRenameFailsPutsEveryReplacedFileBack)
{
    int failures = 0;
    for (int failing = 1;; ++failing)
    {
        SCOPED_TRACE("rename " + juce::String(failing) + " fails");
        FilledUpdates rig;
        write(rig.updates.getChildFile("two.txt"), "old two");
        const auto archive = rig.archive({ "new/one.txt", "two.txt", "user/notes.txt" });
        const auto before = contents(rig.updates);
        int calls = 0;
        drops::UpdateOptions options;
        options.rename = [&](const char* from, const char* to)
        {
            if (++calls == failing)
            {
                errno = EIO;
                return -1;
            }
            return std::rename(from, to);
        };
        const auto result = drops::install_update(archive, rig.updates, options);
        if (calls < failing)
        {
            // Every rename has had its turn to fail: the install without a failure puts all in.
            ASSERT_TRUE(result.ok());
            auto after = before;
            after["keep.bin"] = "new keep";
            after["new"] = "(folder)";
            after["new/one.txt"] = "new 0";
            after["two.txt"] = "new 1";
            after["user/notes.txt"] = "new 2";
            EXPECT_EQ(contents(rig.updates), after);
            break;
        }
        ++failures;
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(contents(rig.updates), before);
    }
    // Three files replaced (moved aside, then in) and one new.
    EXPECT_EQ(failures, 7);
}

// An entry whose bytes or headers disagree with the archive's directory, or that is encrypted or
// compressed by another method than deflate, fails the install with a box that says so; the file
// written before it is taken back.
TEST(FileDrops, UpdatesWithDamagedOrUnsupportedEntriesInstallNothing)
{
    juce::String varied;
    for (int i = 0; i < 400; ++i)
        varied << i * 7919 << " ";
    // Bytes that deflate cannot shrink: it stores them in blocks, so a flipped bit in them changes
    // one byte and leaves the size.
    juce::MemoryBlock noise(4000);
    juce::Random(106).fillBitsRandomly(noise.getData(), noise.getSize());
    const juce::String damaged = "Update couldn't be Installed (the archive is damaged), Please download it again.";
    const auto unsupported = [](const char* what)
    {
        return juce::String("Update couldn't be Installed (the archive uses ") + what +
               ", which is not supported), Please download it again.";
    };
    using Patch = std::function<void(unsigned char* header, bool local)>;
    const auto flip_middle_bit = [](unsigned char* h, bool local)
    {
        if (local)
            h[30 + get16(h + 26) + get16(h + 28) + get32(h + 18) / 2] ^= 0x10;
    };
    const struct
    {
        const char* what;
        int level;
        Patch patch;
        juce::String message;
        bool noisy = false; // the entry holds `noise`, else `varied`
    } rows[] = {
        { "one bit flipped in a deflated entry", 9, flip_middle_bit, damaged },
        { "one bit flipped in a deflated entry, its size kept", 9, flip_middle_bit, damaged, true },
        { "a stored entry whose CRC-32 is wrong", 0, [](unsigned char* h, bool local) { h[local ? 14 : 16] ^= 1; },
          damaged },
        { "a deflated entry whose CRC-32 is wrong", 9, [](unsigned char* h, bool local) { h[local ? 14 : 16] ^= 1; },
          damaged },
        { "a CRC-32 the local header disagrees with", 9,
          [](unsigned char* h, bool local)
          {
              if (!local)
                  h[16] ^= 1;
          },
          damaged },
        { "a size the local header disagrees with", 9,
          [](unsigned char* h, bool local)
          {
              if (local)
                  put32(h + 22, get32(h + 22) - 1);
          },
          damaged },
        { "a stored entry whose sizes differ", 0,
          [](unsigned char* h, bool local) { put32(h + (local ? 18 : 20), get32(h + (local ? 18 : 20)) - 1); },
          damaged },
        { "compression method 14", 9,
          [](unsigned char* h, bool local)
          {
              h[local ? 8 : 10] = 14;
              h[local ? 9 : 11] = 0;
          },
          unsupported("compression method 14") },
        { "a method the local header disagrees with", 9,
          [](unsigned char* h, bool local)
          {
              if (local)
                  h[8] = 0;
          },
          damaged },
        { "an encrypted entry", 9, [](unsigned char* h, bool local) { h[local ? 6 : 8] |= 1; },
          unsupported("encryption") },
        { "an entry encrypted by its local header alone", 0,
          [](unsigned char* h, bool local)
          {
              if (local)
                  h[6] |= 1;
          },
          unsupported("encryption") },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        UpdateRig rig;
        write(rig.updates.getChildFile("keep.bin"), "mine");
        auto content = rig.source("b", varied);
        if (row.noisy)
        {
            ASSERT_TRUE(content.replaceWithData(noise.getData(), noise.getSize()));
        }
        juce::MemoryBlock content_bytes;
        ASSERT_TRUE(content.loadFileAsData(content_bytes));
        const auto archive = make_zip(rig.archives.getChildFile("TORV Tessmar_UPDATE_161.zip"),
                                      { { "keep.bin", rig.source("k", "new keep") }, { "b.bin", content } }, row.level);
        juce::MemoryBlock good;
        ASSERT_TRUE(archive.loadFileAsData(good));
        patched(archive, [&](unsigned char* b, size_t size) { for_entry(b, size, "b.bin", row.patch); });
        juce::MemoryBlock bad;
        ASSERT_TRUE(archive.loadFileAsData(bad));
        ASSERT_NE(bad, good);
        const auto box = rig.drop(archive);
        EXPECT_EQ(box.title, "Couldn't Install update");
        EXPECT_EQ(box.message, row.message);
        EXPECT_EQ(contents(rig.updates), (std::map<juce::String, juce::String> { { "keep.bin", "mine" } }));

        // The archive as it was made installs.
        ASSERT_TRUE(archive.replaceWithData(good.getData(), good.getSize()));
        EXPECT_EQ(rig.drop(archive).title, "New update Successfully installed");
        juce::MemoryBlock installed;
        EXPECT_TRUE(rig.updates.getChildFile("b.bin").loadFileAsData(installed));
        EXPECT_EQ(installed, content_bytes);
    }
}

// Entry names written without the archive's UTF-8 flag are code page 437, as zip tools of old wrote
// them.
TEST(FileDrops, UpdateNamesWithoutTheUtf8FlagAreReadAsCodePage437)
{
    UpdateRig rig;
    const auto archive = patched(make_zip(rig.archives.getChildFile("TORV Tessmar_UPDATE_151.zip"),
                                          { { "Caf_/Na_ve.txt", rig.source("a", "text") } }),
                                 [](unsigned char* b, size_t size)
                                 {
                                     for (const int kind : { 3, 1 })
                                         for_headers(b, size, kind,
                                                     [kind](unsigned char* h)
                                                     {
                                                         unsigned char* name = h + (kind == 3 ? 30 : 46);
                                                         name[3] = 0x82; // é
                                                         name[7] = 0x8b; // ï
                                                         unsigned char* flags = h + (kind == 3 ? 7 : 9);
                                                         *flags = static_cast<unsigned char>(*flags & 0xf7);
                                                     });
                                 });
    EXPECT_EQ(rig.drop(archive).title, "New update Successfully installed");
    juce::StringArray expected;
    expected.add(juce::String::fromUTF8("Caf\xc3\xa9"));
    expected.add(juce::String::fromUTF8("Caf\xc3\xa9/Na\xc3\xafve.txt"));
    EXPECT_EQ(tree(rig.updates), expected);
}

// A presets folder, the bar and its outbox.
struct PresetRig
{
    juce::File root;
    juce::File presets;
    Calls log;
    RecordingBar bar { log };
    POST_SENDER outbox;

    explicit PresetRig(const juce::String& presets_path = "Presets")
        : root(fresh_folder("preset"))
        , presets(root.getChildFile(presets_path))
    {
        presets.createDirectory();
    }

    void drop(const juce::File& file)
    {
        const juce::StringArray files { file.getFullPathName() };
        drops::DropTarget target { &bar, &outbox, {}, presets };
        drops::drop(files, drops::classify(files, kDevice, false), target);
    }
};

TEST(FileDrops, PresetIsCopiedToItsPlaceThenLoadedAndSelected)
{
    PresetRig rig;
    const auto text = juce::String("TORV Tessmar_PRESET:AAAA:ENDLead(A00)");
    const auto dropped = write(rig.root.getChildFile("Desktop/Lead.txt"), text);
    rig.drop(dropped);
    const auto target = rig.presets.getChildFile("Lead.txt");
    EXPECT_EQ(target.loadFileAsString(), text);
    auto posts = take_posts(rig.outbox);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].code, PostCode::load_preset);
    EXPECT_EQ(posts[0].text, target.getFullPathName().toStdString());
    EXPECT_EQ(posts[1].code, PostCode::set_preset_name);
    EXPECT_EQ(posts[1].text, "Lead");
    EXPECT_EQ(rig.log,
              (Calls { "bar.refresh_preset_list null", "selector.set_current_selection_from_preset_name \"Lead\"" }));

    // While the selector shows a pack the copy goes into the pack's folder and is named with it.
    rig.log.clear();
    rig.bar.pack_folder = "Drums";
    rig.presets.getChildFile("Drums").createDirectory();
    rig.drop(dropped);
    EXPECT_EQ(rig.presets.getChildFile("Drums/Lead.txt").loadFileAsString(), text);
    posts = take_posts(rig.outbox);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].text, rig.presets.getChildFile("Drums/Lead.txt").getFullPathName().toStdString());
    EXPECT_EQ(posts[1].text, "Drums/Lead");
    EXPECT_EQ(rig.log.back(), "selector.set_current_selection_from_preset_name \"Drums/Lead\"");

    // A file already at its place loads as it is: the same file, not a copy of it.
    struct stat before
    {
    };
    const auto placed = rig.presets.getChildFile("Drums/Lead.txt");
    ASSERT_EQ(::stat(placed.getFullPathName().toRawUTF8(), &before), 0);
    rig.drop(placed);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(placed.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    posts = take_posts(rig.outbox);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].text, placed.getFullPathName().toStdString());
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
}

TEST(FileDrops, PresetPathsLongerThanAPostsTextAreSentWhole)
{
    const auto deep = juce::String::repeatedString("f", 120);
    PresetRig rig(deep + "/" + deep + "/" + deep + "/" + deep + "/Presets");
    const auto name = juce::String::repeatedString("n", 100);
    rig.drop(write(rig.root.getChildFile(name + ".txt"), "TORV Tessmar_PRESET:AAAA"));
    const auto target = rig.presets.getChildFile(name + ".txt").getFullPathName();
    ASSERT_GT(target.getNumBytesAsUTF8(), 511u);
    const auto posts = take_posts(rig.outbox);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].text, target.toStdString());
    EXPECT_EQ(posts[1].text, name.toStdString());
}

TEST(FileDrops, PresetThatCannotBeCopiedKeepsThePreviousFile)
{
    PresetRig rig;
    const auto old_text = juce::String("TORV Tessmar_PRESET:OLD");
    write(rig.presets.getChildFile("Lead.txt"), old_text);
    const auto dropped = write(rig.root.getChildFile("in/Lead.txt"), "TORV Tessmar_PRESET:A much longer new text");
    {
        ScopedWritesFail full;
        rig.drop(dropped);
    }
    const auto box = take_box();
    EXPECT_EQ(box.title, "Could not copy & load Preset");
    EXPECT_EQ(box.message, "Could not copy & load Preset.");
    EXPECT_EQ(rig.presets.getChildFile("Lead.txt").loadFileAsString(), old_text);
    EXPECT_EQ(tree(rig.presets), juce::StringArray({ "Lead.txt" }));
    EXPECT_TRUE(take_posts(rig.outbox).empty());
    EXPECT_TRUE(rig.log.empty());

    // Names that would lead out of the presets folder: a file named "..", a pack "..".
    struct Case
    {
        const char* file;
        const char* pack;
    };
    for (const auto& c : { Case { "in/...txt", "" }, Case { "in/Pad.txt", ".." }, Case { "in/Pad.txt", "a/b" } })
    {
        rig.bar.pack_folder = c.pack;
        rig.drop(write(rig.root.getChildFile(c.file), "TORV Tessmar_PRESET:X"));
        EXPECT_EQ(take_box().title, "Could not copy & load Preset") << c.file << " " << c.pack;
        EXPECT_TRUE(take_posts(rig.outbox).empty());
    }
    EXPECT_EQ(tree(rig.root.getChildFile("in")), juce::StringArray({ "...txt", "Lead.txt", "Pad.txt" }));
    EXPECT_EQ(tree(rig.presets), juce::StringArray({ "Lead.txt" }));
}

TEST(FileDrops, PacksGoToTheBarAndMidiFilesChangeNothing)
{
    PresetRig rig;
    const auto pack = write(rig.root.getChildFile("TORV Tessmar_PACK_Drums.zip"), "");
    rig.drop(pack);
    EXPECT_EQ(rig.log, (Calls { "bar.import_PRESET_Pack \"" + pack.getFullPathName().toStdString() + "\"" }));

    rig.log.clear();
    rig.drop(write(rig.root.getChildFile("groove.mid"), ""));
    rig.drop(rig.root.getChildFile("missing.txt"));
    pump_for(20);
    EXPECT_TRUE(rig.log.empty());
    EXPECT_TRUE(take_posts(rig.outbox).empty());
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    EXPECT_EQ(tree(rig.presets), juce::StringArray());
}

// The editor's own drag operations: the device name it was opened with, Shift from the GUI's
// modifier source, hints on its panel, and a drop that classifies again.
TEST(FileDrops, EditorClassifiesAgainWhenTheFilesAreDropped)
{
    const auto dir = fresh_folder("editor");
    KALPAudioProcessor processor;
    OpenEditor open(processor);
    ASSERT_NE(open.editor, nullptr);
    auto& editor = *open.editor;
    auto& panel = *editor.main_frame->panel;
    auto& bar = *editor.main_frame->preset_bar;
    EXPECT_STREQ(editor.device_name, kDevice);
    tessmar::gui::ManualGuiClock clock;

    const juce::StringArray update { write(dir.getChildFile("TORV Tessmar_UPDATE_123.zip"), "").getFullPathName() };
    const juce::StringArray notes { write(dir.getChildFile("notes.txt"), "plain notes").getFullPathName() };
    EXPECT_EQ(editor.is_TORV_Update(update), 123);
    EXPECT_TRUE(editor.isInterestedInFileDrag(update));
    editor.fileDragEnter(update, 10, 10);
    EXPECT_EQ(panel.drop_hints().update_code, 123);
    editor.fileDragExit(update);
    EXPECT_EQ(panel.drop_hints().update_code, -1);

    EXPECT_FALSE(editor.isInterestedInFileDrag(notes));
    clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE(editor.isInterestedInFileDrag(notes));
    editor.fileDragEnter(notes, 10, 10);
    EXPECT_TRUE(panel.drop_hints().preset);
    EXPECT_EQ(panel.drop_hints().preset_name, "notes");

    // Gone before the drop: the hints clear and nothing is posted.
    ASSERT_TRUE(juce::File(notes[0]).deleteFile());
    editor.filesDropped(notes, 10, 10);
    EXPECT_FALSE(panel.drop_hints().preset);
    EXPECT_TRUE(take_posts(bar).empty());
    pump_for(20);
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
}

} // namespace
