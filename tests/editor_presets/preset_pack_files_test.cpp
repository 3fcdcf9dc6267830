// Preset packs: archives made here installed into pack folders (files read back, boxes read off the
// screen), hostile archives and names, the tag rewrite, and the favourites export answered through
// its name window, with the Desktop archive listed by the zip tool.
#include "preset_text.h"
#include "gui/async_boxes.h"
#include "gui/x11_host.h"
#include "platform_paths.h"
#include "presets/KALP_GUI_PRESET.h"
#include "presets/preset_pack_files.h"
#include "recording_parent.h"
#include "test_home.h"
#include "writes_fail.h"
#include "zip_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace
{

using tessmar::gui::AsyncBoxes;
using tessmar::presets::PackInstall;

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

const juce::File home()
{
    return juce::File(juce::String(tessmar_test::fresh_home()));
}

// A loadable preset text with the given display name and tag.
juce::String preset_text(const juce::String& name, const juce::String& tag)
{
    juce::XmlElement preset("PRESET");
    preset.setAttribute("name", name);
    return tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", name + ".xml", preset, name, "(" + tag + ")");
}

bool loads(const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> xml;
    return tessmar::presets::decode_preset_text(file.loadFileAsString(), "TORV Tessmar_PRESET", xml) ==
               tessmar::presets::LOAD_OK &&
           xml != nullptr && xml->hasTagName("PRESET");
}

// A zip of the given entries (name, bytes) at `file`.
juce::File make_zip(const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                         juce::Time::getCurrentTime());
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(builder.writeToStream(out, nullptr));
    return file;
}

// Every file below the home folder with its size and modification time.
std::map<juce::String, std::pair<juce::int64, juce::int64>> snapshot()
{
    std::map<juce::String, std::pair<juce::int64, juce::int64>> files;
    for (const auto& f :
         home().findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        files[f.getFullPathName()] = { f.getSize(), f.getLastModificationTime().toMilliseconds() };
    return files;
}

struct Packs : testing::Test
{
    Packs()
    {
        juce::String unused;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder_path, unused);
        presets = juce::File(folder_path);
        presets.deleteRecursively();
        presets.createDirectory();
        downloads = home().getChildFile("Downloads");
        downloads.deleteRecursively();
        downloads.createDirectory();
        desktop = home().getChildFile("Desktop");
        desktop.deleteRecursively();
        desktop.createDirectory();
        bar = std::make_unique<KALP_GUI_PRESET>(keys);
        bar->stopTimer();
        parent.addAndMakeVisible(*bar);
    }
    ~Packs() override
    {
        while (AsyncBoxes::answer(0))
            tessmar_test::deliver_posts();
        bar.reset();
        presets.deleteRecursively();
    }

    // The box on screen as "title | message", closed with OK; empty when none is open.
    juce::String take_box()
    {
        tessmar_test::deliver_posts();
        if (AsyncBoxes::showing() == nullptr)
            return {};
        const auto o = AsyncBoxes::showing_options();
        const juce::String text = o.getTitle() + " | " + o.getMessage();
        AsyncBoxes::answer(1);
        tessmar_test::deliver_posts();
        return text;
    }
    juce::String import(const juce::File& archive)
    {
        bar->import_PRESET_Pack(archive.getFullPathName());
        return take_box();
    }
    juce::StringArray cached() const
    {
        juce::StringArray out;
        for (const auto& p : bar->cache().presets)
            out.add(p.path.replace(folder_path, ""));
        out.sort(false);
        return out;
    }
    juce::File write(const juce::String& relative, const juce::String& name, const juce::String& tag)
    {
        const juce::File f = presets.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(f.replaceWithText(preset_text(name, tag)));
        return f;
    }
    // The tail after the last ":END".
    static juce::String tail(const juce::File& f)
    {
        return f.loadFileAsString().fromLastOccurrenceOf(":END", false, false);
    }
    // Exports the favourites of the bar's list under the typed name (answering the name window).
    // The list read from the presets folder, as the bar shows it.
    void prepare()
    {
        bar->cache().rebuildCacheFromDisk();
        bar->refresh_preset_list(nullptr);
    }
    void export_as(const juce::String& typed, int button = 1)
    {
        bar->Export_favorite_as_Pack();
        tessmar_test::deliver_posts();
        ASSERT_NE(AsyncBoxes::showing(), nullptr);
        const auto o = AsyncBoxes::showing_options();
        EXPECT_EQ(o.getTitle(), "Set PACK Name...");
        EXPECT_EQ(o.getMessage(), "Please enter a name for PACK.");
        EXPECT_EQ(AsyncBoxes::showing()->getTextEditorContents("Name"), "Name Pack Here");
        AsyncBoxes::answer(button, typed);
        tessmar_test::deliver_posts();
    }
    juce::StringArray zip_listing(const juce::File& zip) const
    {
        juce::ChildProcess unzip;
        EXPECT_TRUE(unzip.start(juce::StringArray { "unzip", "-Z1", zip.getFullPathName() }));
        juce::StringArray names;
        names.addLines(unzip.readAllProcessOutput());
        names.removeEmptyStrings();
        names.sort(false);
        return names;
    }

    juce::String folder_path;
    juce::File presets;
    juce::File downloads;
    juce::File desktop;
    juce::MidiKeyboardState keys;
    tessmar_test::RecordingParent parent;
    std::unique_ptr<KALP_GUI_PRESET> bar;
};

TEST_F(Packs, ImportInstallsTheTxtEntriesFlatAndReportsTheCount)
{
    const juce::String a = preset_text("a", "A10");
    const juce::String d = preset_text("D", "B00");
    const auto zip = make_zip(downloads.getChildFile("TORV Tessmar_PACK_Deep Bass.zip"),
                              { { "folder/a.txt", a },
                                { "__MACOSX/folder/._a.txt", "mac" },
                                { "._b.txt", "mac" },
                                { "c.wav", "RIFF" },
                                { "D.TXT", d },
                                // not UTF-8: skipped
                                { juce::String::fromUTF8("e\xbf.txt"), d } });
    EXPECT_EQ(import(zip), "Deep Bass PACK added ! | 2 presets added to TORV Tessmar.");
    const juce::File pack = presets.getChildFile("Deep Bass");
    EXPECT_EQ(pack.findChildFiles(juce::File::findFilesAndDirectories, true, "*").size(), 2);
    EXPECT_EQ(pack.getChildFile("a.txt").loadFileAsString(), a);
    EXPECT_EQ(pack.getChildFile("D.TXT").loadFileAsString(), d);
    EXPECT_TRUE(loads(pack.getChildFile("a.txt")));
    EXPECT_TRUE(loads(pack.getChildFile("D.TXT")));
    EXPECT_EQ(cached(), (juce::StringArray { "Deep Bass/D.TXT", "Deep Bass/a.txt" }));
    EXPECT_TRUE(bar->selector().items.contains("Deep Bass/a(A10)")); // refreshed when the box closed

    // Again: the same files replaced, the same count.
    ASSERT_TRUE(pack.getChildFile("a.txt").replaceWithText("old"));
    EXPECT_EQ(import(zip), "Deep Bass PACK added ! | 2 presets added to TORV Tessmar.");
    EXPECT_EQ(pack.getChildFile("a.txt").loadFileAsString(), a);

    // Names holding ":" and "(" install under those names; the bytes are not checked for a preset.
    // A leading "~" is part of the name, not a home folder.
    const auto odd = make_zip(downloads.getChildFile("TORV Tessmar_PACK_Odd.zip"),
                              { { "Pad:x (soft).txt", "anything" }, { "x/../../b(1).txt", "b" }, { "~Pad.txt", "t" } });
    EXPECT_EQ(import(odd), "Odd PACK added ! | 3 presets added to TORV Tessmar.");
    EXPECT_EQ(presets.getChildFile("Odd/Pad:x (soft).txt").loadFileAsString(), "anything");
    EXPECT_EQ(presets.getChildFile("Odd/b(1).txt").loadFileAsString(), "b");
    EXPECT_EQ(juce::File(presets.getFullPathName() + "/Odd/~Pad.txt").loadFileAsString(), "t");
    const auto tilde = make_zip(downloads.getChildFile("TORV Tessmar_PACK_~Mine.zip"), { { "x.txt", "x" } });
    EXPECT_EQ(import(tilde), "~Mine PACK added ! | 1 presets added to TORV Tessmar.");
    EXPECT_TRUE(juce::File(presets.getFullPathName() + "/~Mine/x.txt").existsAsFile());

    // The prefix in another letter case passes, but only the exact case is removed from the name.
    const auto other = make_zip(downloads.getChildFile("torv tessmar_pack_Low.zip"), { { "x.txt", "x" } });
    EXPECT_EQ(import(other), "torv tessmar_pack_Low PACK added ! | 1 presets added to TORV Tessmar.");

    // A zip without entries reports success with 0.
    const auto empty = make_zip(downloads.getChildFile("TORV Tessmar_PACK_Empty.zip"), {});
    EXPECT_EQ(import(empty), "Empty PACK added ! | 0 presets added to TORV Tessmar.");

    // A missing path or a folder says nothing.
    EXPECT_EQ(import(downloads.getChildFile("TORV Tessmar_PACK_Gone.zip")), "");
    ASSERT_TRUE(downloads.getChildFile("TORV Tessmar_PACK_Dir.zip").createDirectory());
    EXPECT_EQ(import(downloads.getChildFile("TORV Tessmar_PACK_Dir.zip")), "");
    // A pipe of that name would block the reader: it is not an archive.
    const juce::File fifo = downloads.getChildFile("TORV Tessmar_PACK_Fifo.zip");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ(import(fifo), "");
    EXPECT_FALSE(presets.getChildFile("Fifo").exists());
}

TEST_F(Packs, HostileEntriesStayInsideThePackFolderAsPlainFiles)
{
    const juce::File outside = home().getChildFile("outside.txt");
    ASSERT_TRUE(outside.replaceWithText("keep"));
    const juce::File link = home().getChildFile("link.txt");
    ASSERT_TRUE(outside.createSymbolicLink(link, true));

    juce::ZipFile::Builder builder;
    for (const char* name : { "../../evil.txt", "/abs/evil2.txt", "..\\..\\evil3.txt" })
        builder.addEntry(new juce::MemoryInputStream(name, std::strlen(name), true), 9, name, juce::Time());
    builder.addFile(link, 9, "link.txt"); // stored as a symbolic-link entry
    const juce::File zip = downloads.getChildFile("TORV Tessmar_PACK_Hostile.zip");
    {
        juce::FileOutputStream out(zip);
        ASSERT_TRUE(builder.writeToStream(out, nullptr));
    }
    EXPECT_EQ(import(zip), "Hostile PACK added ! | 4 presets added to TORV Tessmar.");
    const juce::File pack = presets.getChildFile("Hostile");
    EXPECT_EQ(pack.getChildFile("evil.txt").loadFileAsString(), "../../evil.txt");
    EXPECT_EQ(pack.getChildFile("evil2.txt").loadFileAsString(), "/abs/evil2.txt");
    EXPECT_EQ(pack.getChildFile("evil3.txt").loadFileAsString(), "..\\..\\evil3.txt");
    EXPECT_FALSE(pack.getChildFile("link.txt").isSymbolicLink());
    EXPECT_TRUE(pack.getChildFile("link.txt").existsAsFile());
    EXPECT_EQ(outside.loadFileAsString(), "keep");
    for (const char* escaped : { "evil.txt", "Presets/evil.txt" })
        EXPECT_FALSE(presets.getParentDirectory().getChildFile(escaped).exists()) << escaped;
    EXPECT_FALSE(juce::File("/abs").exists());
}

TEST_F(Packs, BadNamesAndBrokenArchivesAreRefusedWithoutWritingAnything)
{
    const juce::String refused = "Not a Preset PACK | This file is not a Preset PACK. \n\nPlease choose another "
                                 "file.\n\n\nNote : file name should start with \n\"TORV Tessmar_PACK_\".";
    const juce::File inner = downloads.getChildFile("inner");
    ASSERT_TRUE(inner.createDirectory());
    for (const auto& path :
         { downloads.getChildFile("TORV Tessmar_PACK_...zip"), downloads.getChildFile("TORV Tessmar_PACK_.x.zip"),
           downloads.getChildFile("TORV Tessmar_PACK_a\\b.zip"), downloads.getChildFile("TORV Tessmar_PACK_.zip"),
           downloads.getChildFile("Bass.zip"),
           // Not UTF-8: JUCE's searches can overrun on such a name, and it would name the folder.
           downloads.getChildFile(juce::String::fromUTF8("TORV Tessmar_PACK_Bad\xbf.zip")) })
    {
        SCOPED_TRACE(path.getFileName());
        make_zip(path, { { "x.txt", "x" } });
        const auto before = snapshot();
        EXPECT_EQ(import(path), refused);
        EXPECT_EQ(snapshot(), before);
    }

    // No zip at all, and a zip cut in half: error 1, and no pack folder is left behind.
    const auto whole = make_zip(downloads.getChildFile("whole.zip"), { { "a.txt", preset_text("a", "A00") } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const juce::File garbage = downloads.getChildFile("TORV Tessmar_PACK_Garbage.zip");
    ASSERT_TRUE(garbage.replaceWithText("this is no archive"));
    const juce::File cut = downloads.getChildFile("TORV Tessmar_PACK_Cut.zip");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() / 2));
    for (const auto& [file, pack] : { std::pair { garbage, "Garbage" }, std::pair { cut, "Cut" } })
    {
        EXPECT_EQ(import(file), "Something went wrong when extracting. | Extraction went wrong when trying to unzip "
                                "to: \n\n" +
                                    presets.getChildFile(pack).getFullPathName() +
                                    "/\n\nPlease check your pack file, maybe try to download it again. Please send us "
                                    "an email at support@torv-audio.example to get further help.\n\nError Code:1");
        EXPECT_FALSE(presets.getChildFile(pack).exists());
    }
}

// Calls `patch` with each central directory entry of a zip's bytes (at its signature); returns how
// many there were.
int patch_directory(juce::MemoryBlock& zip, const std::function<void(unsigned char*)>& patch)
{
    auto* b = static_cast<unsigned char*>(zip.getData());
    int n = 0;
    for (size_t i = 0; i + 46 < zip.getSize(); ++i)
        if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2)
        {
            patch(b + i);
            ++n;
        }
    return n;
}

using tessmar_test::zip_bytes::put32;

// Calls `patch` with the local header (`local` true) and the directory header of the entry `name`
// in the zip at `file`, and writes the bytes back.
void patch_entry(const juce::File& file, const char* name, const std::function<void(unsigned char*, bool local)>& patch)
{
    juce::MemoryBlock zip;
    ASSERT_TRUE(file.loadFileAsData(zip));
    auto* b = static_cast<unsigned char*>(zip.getData());
    const size_t length = std::strlen(name);
    int found = 0;
    for (size_t i = 0; i + 46 < zip.getSize(); ++i)
        if (b[i] == 'P' && b[i + 1] == 'K' && (b[i + 2] == 3 || b[i + 2] == 1) && b[i + 3] == b[i + 2] + 1)
        {
            const bool local = b[i + 2] == 3;
            unsigned char* h = b + i;
            const size_t n = h[local ? 26 : 28] | (static_cast<size_t>(h[local ? 27 : 29]) << 8);
            if (n == length && std::memcmp(h + (local ? 30 : 46), name, length) == 0)
            {
                patch(h, local);
                ++found;
            }
        }
    ASSERT_EQ(found, 2);
    ASSERT_TRUE(file.replaceWithData(zip.getData(), zip.getSize()));
}

// A patch that flips `bits` of the byte at `offset` in the local header alone.
std::function<void(unsigned char*, bool)> in_local_header(int offset, unsigned char bits)
{
    return [offset, bits](unsigned char* h, bool local)
    {
        if (local)
            h[offset] ^= bits;
    };
}

juce::MemoryBlock bytes_of(const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes));
    return bytes;
}

// Every file below `folder` with its bytes, and every folder (a folder's own time changes when a
// file is made and removed in it).
std::map<juce::String, juce::String> contents(const juce::File& folder)
{
    std::map<juce::String, juce::String> out;
    for (const auto& f :
         folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        out[f.getRelativePathFrom(folder)] = f.isDirectory() ? "(folder)" : f.loadFileAsString();
    return out;
}

juce::String error_of(const juce::String& box)
{
    return box.fromLastOccurrenceOf("Error Code:", false, false);
}

// Entries flattened onto one file name would write one preset over another: such an archive is
// refused before anything is written. Companions that are skipped share no name.
TEST_F(Packs, EntriesThatFlattenToOneNameAreRefused)
{
    const struct
    {
        const char* what;
        std::vector<juce::String> names;
        bool case_ignored = false; // by the presets folder
    } rows[] = {
        { "one name in two folders", { "A/Lead.txt", "B/Lead.txt" } },
        { "one name at the top and below a backslash", { "Lead.txt", "sub\\Lead.txt" } },
        { "one path twice", { "Lead.txt", "Lead.txt" } },
        { "names that differ in case where the folder ignores it", { "A/Lead.txt", "B/LEAD.txt" }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<std::pair<juce::String, juce::String>> entries { { "Pad.txt", "pad" } };
        for (const auto& name : row.names)
            entries.push_back({ name, "from " + name });
        const juce::File archive = make_zip(downloads.getChildFile("TORV Tessmar_PACK_Twice.zip"), entries);
        const auto before = contents(home());
        const auto result = tessmar::presets::install_pack(archive, presets, {}, row.case_ignored);
        EXPECT_EQ(result.outcome, PackInstall::Outcome::failed);
        EXPECT_EQ(result.error, 5);
        EXPECT_EQ(result.count, 0);
        EXPECT_EQ(contents(home()), before);
    }

    // Through the bar: the box gives the write failure, and a folder that tells case apart takes both.
    const juce::File archive = make_zip(downloads.getChildFile("TORV Tessmar_PACK_Twice.zip"),
                                        { { "A/Lead.txt", "a" }, { "B/Lead.txt", "b" } });
    EXPECT_EQ(error_of(import(archive)), "5");
    EXPECT_FALSE(presets.getChildFile("Twice").exists());
    const auto result = tessmar::presets::install_pack(
        make_zip(archive, { { "A/Lead.txt", "a" }, { "B/LEAD.txt", "b" } }), presets, {}, false);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(contents(presets.getChildFile("Twice")),
              (std::map<juce::String, juce::String> { { "LEAD.txt", "b" }, { "Lead.txt", "a" } }));

    // Skipped companions and non-presets beside a preset of their name.
    presets.getChildFile("Twice").deleteRecursively();
    EXPECT_EQ(import(make_zip(archive, { { "__MACOSX/A/Lead.txt", "mac" },
                                         { "A/._Lead.txt", "mac" },
                                         { "A/Lead.txt", "a" },
                                         { "B/Lead.wav", "wav" } })),
              "Twice PACK added ! | 1 presets added to TORV Tessmar.");
    EXPECT_EQ(contents(presets.getChildFile("Twice")), (std::map<juce::String, juce::String> { { "Lead.txt", "a" } }));
}

// Whatever makes an import fail, before or while it writes, it leaves the presets folder as it was:
// no preset of the archive, no pack folder it made, and a pack installed before keeps its files.
// Archives that declare more than a pack holds are refused before anything is written.
TEST_F(Packs, AFailedImportLeavesThePresetsFolderAsItWas)
{
    // 100 MB of zeros, once with its true size in the directory and once claiming 10 bytes: the
    // first is refused by its stated size, the second by its read.
    struct Zeros : juce::InputStream
    {
        juce::int64 left = 100 * 1000 * 1000;
        juce::int64 getTotalLength() override { return 100 * 1000 * 1000; }
        bool isExhausted() override { return left == 0; }
        int read(void* dest, int bytes) override
        {
            const int n = static_cast<int>(std::min<juce::int64>(bytes, left));
            std::memset(dest, 0, static_cast<size_t>(n));
            left -= n;
            return n;
        }
        juce::int64 getPosition() override { return 100 * 1000 * 1000 - left; }
        bool setPosition(juce::int64) override { return false; }
    };
    juce::ZipFile::Builder builder;
    builder.addEntry(new juce::MemoryInputStream("one", 3, true), 9, "1.txt", juce::Time());
    builder.addEntry(new Zeros(), 1, "zeros.txt", juce::Time());
    juce::MemoryOutputStream zipped;
    ASSERT_TRUE(builder.writeToStream(zipped, nullptr));
    const juce::MemoryBlock zeros(zipped.getData(), zipped.getDataSize());
    // Both of its headers claim 10 bytes: only the read tells.
    const juce::File lying = downloads.getChildFile("lying.zip");
    ASSERT_TRUE(lying.replaceWithData(zeros.getData(), zeros.getSize()));
    patch_entry(lying, "zeros.txt", [](unsigned char* h, bool local) { put32(h + (local ? 22 : 24), 10); });

    // Seventeen presets that each declare 16 MiB, the most one may hold: 272 MiB in all.
    std::vector<std::pair<juce::String, juce::String>> seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen.push_back({ juce::String(i) + ".txt", "x" });
    juce::MemoryBlock heavy = bytes_of(make_zip(downloads.getChildFile("heavy.zip"), seventeen));
    ASSERT_EQ(patch_directory(heavy, [](unsigned char* h) { put32(h + 24, 16 * 1024 * 1024); }), 17);
    // 20,001 entries, none of them a preset.
    juce::MemoryBlock many;
    {
        juce::ZipFile::Builder crowd;
        for (int i = 0; i <= tessmar::presets::kMaxPackEntries; ++i)
            crowd.addEntry(new juce::MemoryInputStream(nullptr, 0, false), 0, juce::String(i), juce::Time());
        juce::MemoryOutputStream out;
        ASSERT_TRUE(crowd.writeToStream(out, nullptr));
        many = out.getMemoryBlock();
    }
    // One entry, but an end record that declares 20,001.
    juce::MemoryBlock crowded = bytes_of(make_zip(downloads.getChildFile("crowded.zip"), { { "1.txt", "one" } }));
    {
        auto* b = static_cast<unsigned char*>(crowded.getData());
        const size_t end = crowded.getSize() - 22;
        ASSERT_TRUE(b[end] == 'P' && b[end + 1] == 'K' && b[end + 2] == 5 && b[end + 3] == 6);
        b[end + 8] = b[end + 10] = 20001 & 0xff;
        b[end + 9] = b[end + 11] = 20001 >> 8;
    }
    const juce::String long_name = juce::String::repeatedString("n", 252) + ".txt"; // longer than a name may be

    struct Case
    {
        const char* what;
        std::function<void(const juce::File&)> make;
        const char* error;
        rlim_t write_limit = RLIM_INFINITY; // bytes per file, as on a disk that fills up
    };
    std::vector<Case> cases = {
        { "an empty entry",
          [&](const juce::File& f) {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "" }, { "3.txt", "three" } });
          },
          "4" },
        { "an entry above 16 MiB", [&](const juce::File& f) { f.replaceWithData(zeros.getData(), zeros.getSize()); },
          "4" },
        { "an entry longer than it says", [&](const juce::File& f) { lying.copyFileTo(f); }, "4" },
        { "a preset whose CRC-32 is wrong",
          [&](const juce::File& f)
          {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "two two two" }, { "3.txt", "three" } });
              patch_entry(f, "2.txt", [](unsigned char* h, bool local) { h[local ? 14 : 16] ^= 0x80; });
          },
          "7" },
        { "a preset whose CRC-32 the local header disagrees with",
          [&](const juce::File& f)
          {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "two" } });
              patch_entry(f, "2.txt", in_local_header(14, 1)); // the CRC-32
          },
          "7" },
        { "a preset of compression method 14",
          [&](const juce::File& f)
          {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "two" } });
              patch_entry(f, "2.txt", [](unsigned char* h, bool local) { h[local ? 8 : 10] = 14; });
          },
          "8\n\nThe pack uses compression method 14, which is not supported." },
        { "an encrypted preset",
          [&](const juce::File& f)
          {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "two" } });
              patch_entry(f, "2.txt", [](unsigned char* h, bool local) { h[local ? 6 : 8] |= 1; });
          },
          "8\n\nThe pack uses encryption, which is not supported." },
        { "a preset encrypted by its local header alone",
          [&](const juce::File& f)
          {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "two" } });
              patch_entry(f, "2.txt", in_local_header(6, 1)); // the encryption flag
          },
          "8\n\nThe pack uses encryption, which is not supported." },
        { "zip64",
          [&](const juce::File& f)
          {
              juce::MemoryBlock b = bytes_of(make_zip(f, { { "1.txt", "one" }, { "2.txt", "two" } }));
              tessmar_test::zip_bytes::make_zip64(b);
              f.replaceWithData(b.getData(), b.getSize());
          },
          "8\n\nThe pack uses zip64, which is not supported." },
        { "more bytes than a pack holds",
          [&](const juce::File& f) { f.replaceWithData(heavy.getData(), heavy.getSize()); }, "6" },
        { "more entries than a pack holds",
          [&](const juce::File& f) { f.replaceWithData(many.getData(), many.getSize()); }, "6" },
        { "an entry count above what its directory holds",
          [&](const juce::File& f) { f.replaceWithData(crowded.getData(), crowded.getSize()); }, "7" },
        { "a name too long for the disk",
          [&](const juce::File& f) {
              make_zip(f, { { "1.txt", "one" }, { long_name, "two" } });
          },
          "5" },
        { "a full disk at the third preset",
          [&](const juce::File& f) {
              make_zip(f, { { "1.txt", "one" }, { "2.txt", "two" }, { "3.txt", "a longer preset" } });
          },
          "5", 8 },
    };
    // An end record that disagrees with its directory: a damaged archive, of which nothing installs.
    for (const auto& damage : tessmar_test::zip_bytes::end_record_damages())
        cases.push_back(
            { damage.what,
              [&, apply = damage.apply](const juce::File& f)
              {
                  juce::MemoryBlock b = bytes_of(make_zip(
                      f, { { "1.txt", "same" }, { "2.txt", "same" }, { "3.txt", "three" }, { "4.txt", "four" } }));
                  apply(b);
                  f.replaceWithData(b.getData(), b.getSize());
              },
              "7" });
    for (const bool installed_before : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.what) + (installed_before ? " over an installed pack" : ""));
            const juce::File pack = presets.getChildFile("Stop");
            pack.deleteRecursively();
            if (installed_before)
            {
                ASSERT_TRUE(pack.createDirectory().wasOk() && pack.getChildFile("1.txt").replaceWithText("old") &&
                            pack.getChildFile("mine.txt").replaceWithText("mine"));
            }
            const juce::File archive = downloads.getChildFile("TORV Tessmar_PACK_Stop.zip");
            c.make(archive);
            const auto before = contents(home());
            juce::String box;
            {
                tessmar_test::ScopedWritesFail limit(c.write_limit);
                bar->import_PRESET_Pack(archive.getFullPathName());
            }
            box = take_box();
            EXPECT_TRUE(box.startsWith("Something went wrong when extracting.")) << box;
            EXPECT_EQ(error_of(box), c.error);
            EXPECT_EQ(contents(home()), before);
            EXPECT_EQ(pack.exists(), installed_before);
        }
}

// Whichever rename fails while the presets go into place, everything done before it goes back:
// each preset the pack held keeps its bytes, no new preset, hidden file or pack folder stays, and
// the failure is reported.
TEST_F(Packs, AnImportWhoseRenameFailsPutsEveryReplacedPresetBack)
{
    const juce::File archive = make_zip(downloads.getChildFile("TORV Tessmar_PACK_Stop.zip"),
                                        { { "1.txt", "new one" }, { "2.txt", "new two" }, { "3.txt", "new three" } });
    const juce::File pack = presets.getChildFile("Stop");
    const struct
    {
        const char* what;
        std::map<juce::String, juce::String> held; // the pack folder before, none when missing
        int renames;                               // one per preset, new or replacing one
    } rows[] = {
        { "a new pack", {}, 3 },
        { "a pack holding two of its presets and one of the user's",
          { { "1.txt", "old one" }, { "3.txt", "old three" }, { "mine.txt", "mine" } },
          3 },
    };
    for (const auto& row : rows)
    {
        int failures = 0;
        for (int failing = 1;; ++failing)
        {
            SCOPED_TRACE(juce::String(row.what) + ", rename " + juce::String(failing) + " fails");
            pack.deleteRecursively();
            if (!row.held.empty())
            {
                ASSERT_TRUE(pack.createDirectory().wasOk());
            }
            for (const auto& [name, text] : row.held)
                ASSERT_TRUE(pack.getChildFile(name).replaceWithText(text));
            const auto before = contents(home());
            int calls = 0;
            const auto result = tessmar::presets::install_pack(archive, presets,
                                                               [&](const char* from, const char* to)
                                                               {
                                                                   if (++calls == failing)
                                                                   {
                                                                       errno = EIO;
                                                                       return -1;
                                                                   }
                                                                   return std::rename(from, to);
                                                               });
            if (calls < failing)
            {
                // Every rename has had its turn to fail: without a failure all go in.
                ASSERT_EQ(result.outcome, PackInstall::Outcome::installed);
                EXPECT_EQ(result.count, 3);
                auto after = row.held;
                after["1.txt"] = "new one";
                after["2.txt"] = "new two";
                after["3.txt"] = "new three";
                EXPECT_EQ(contents(pack), after);
                break;
            }
            ++failures;
            EXPECT_EQ(result.outcome, PackInstall::Outcome::failed);
            EXPECT_EQ(result.error, 5);
            EXPECT_EQ(contents(home()), before);
            EXPECT_EQ(pack.exists(), !row.held.empty());
        }
        EXPECT_EQ(failures, row.renames) << row.what;
    }
}

// Entry names written without the archive's UTF-8 flag are code page 437, as zip tools of old wrote
// them; a name that claims UTF-8 and is not is skipped.
TEST_F(Packs, NamesWithoutTheUtf8FlagAreReadAsCodePage437)
{
    const juce::File zip = make_zip(downloads.getChildFile("plain.zip"),
                                    { { "Caf_.txt", "cafe" }, { "Na_ve/Pad.txt", "pad" }, { "Bad_.txt", "bad" } });
    juce::MemoryBlock bytes = bytes_of(zip);
    auto* b = static_cast<unsigned char*>(bytes.getData());
    // Local headers keep the name at 30 and the flags at 6; the directory at 46 and 8.
    for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
    {
        if (b[i] != 'P' || b[i + 1] != 'K' || !((b[i + 2] == 3 && b[i + 3] == 4) || (b[i + 2] == 1 && b[i + 3] == 2)))
            continue;
        const bool local = b[i + 2] == 3;
        unsigned char* flags = b + i + (local ? 6 : 8);
        unsigned char* name = b + i + (local ? 30 : 46);
        if (name[0] == 'C')
            name[3] = 0x82; // é
        else if (name[0] == 'N')
            name[2] = 0x8b; // ï
        else
            name[3] = 0xbf; // keeps the flag: broken UTF-8
        if (name[0] != 'B')
            flags[1] = static_cast<unsigned char>(flags[1] & 0xf7); // bit 11
    }
    const juce::File pack = downloads.getChildFile("TORV Tessmar_PACK_Old Tools.zip");
    ASSERT_TRUE(pack.replaceWithData(bytes.getData(), bytes.getSize()));
    EXPECT_EQ(import(pack), "Old Tools PACK added ! | 2 presets added to TORV Tessmar.");
    const juce::File folder = presets.getChildFile("Old Tools");
    EXPECT_EQ(folder.getChildFile(juce::String::fromUTF8("Caf\xc3\xa9.txt")).loadFileAsString(), "cafe");
    EXPECT_EQ(folder.getChildFile("Pad.txt").loadFileAsString(), "pad");
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*").size(), 2);
    EXPECT_TRUE(cached().contains(juce::String::fromUTF8("Old Tools/Caf\xc3\xa9.txt")));
}

TEST(PackTags, TheLastBracketGroupOfTheTailIsTheTagAndLosesItsFlags)
{
    struct Case
    {
        const char* text;
        const char* prefix;
        const char* name;
        const char* result;
    };
    for (const auto& c : {
             Case { "H_PRESET:data:ENDPad (soft)(C11)", "LiveSet1", "Pad (soft)",
                    "H_PRESET:data:ENDLiveSet1/Pad (soft)(C00)" },
             Case { "H:d:ENDBass(A11)", "P", "Bass", "H:d:ENDP/Bass(A00)" },
             Case { "H:d:ENDMy (Pack)/x(A11)", "LiveSet1", "x", "H:d:ENDLiveSet1/x(A00)" },
             Case { "H:d:ENDx(C01)junk", "P", "x", "H:d:ENDP/x(C00)" },
             Case { "H:d:ENDx(A)", "P", "x", "H:d:ENDP/x(A00)" },
             Case { "H:d:ENDx(A111X)", "P", "x", "H:d:ENDP/x(A001)" },
             Case { "H:d:ENDx", "P", "x", "H:d:ENDP/x()" },
             Case { "H:d:ENDx(B1", "P", "x", "H:d:ENDP/x(B00)" },
             Case { "no end marker(A11)", "P", "x", "no end marker(A11)P/x(A00)" },
             Case { "a:END:ENDy(D10)", "P", "y", "a:END:ENDP/y(D00)" },
         })
        EXPECT_EQ(tessmar::presets::retag_preset_text(c.text, c.prefix, c.name), c.result) << c.text;

    // Written with CR LF line ends, an existing CR LF kept as it is.
    const juce::File source = home().getChildFile("lines.txt");
    const juce::File destination = home().getChildFile("moved.txt");
    ASSERT_TRUE(source.replaceWithText("one\ntwo\r\nthree:ENDx(A11)", false, false, nullptr));
    EXPECT_TRUE(tessmar::presets::retag_preset_file(source, destination, "P"));
    EXPECT_EQ(destination.loadFileAsString(), "one\r\ntwo\r\nthree:ENDP/lines(A00)");
    EXPECT_FALSE(source.exists());

    EXPECT_EQ(tessmar::presets::clean_pack_name("Live:Set/(1)"), "LiveSet1");
    EXPECT_EQ(tessmar::presets::clean_pack_name("a\\b.c"), "abc");
    EXPECT_EQ(tessmar::presets::clean_pack_name("My #1, \"Best\" & 50% $-_=+*?;'"), "My #1, \"Best\" & 50% $-_=+*?;'");
}

TEST_F(Packs, ExportMovesTheFavouritesIntoThePackRetagsThemAndWritesTheDesktopArchive)
{
    write("INIT.txt", "INIT", "F00");
    write("Bass.txt", "Bass", "A01");
    write("Lead.txt", "Lead", "C11");
    write("Old/Lead.txt", "Lead", "B01");
    write("Keep.txt", "Keep", "A10");
    const auto keep_before = presets.getChildFile("Keep.txt").loadFileAsString();

    prepare();
    export_as("Live:Set/(1)");
    const juce::File pack = presets.getChildFile("LiveSet1");
    ASSERT_TRUE(pack.isDirectory());
    EXPECT_EQ(tail(pack.getChildFile("Bass.txt")), "LiveSet1/Bass(A00)");
    // Two favourites named Lead: one file each, whichever came first keeping the name.
    juce::StringArray leads { tail(pack.getChildFile("Lead.txt")), tail(pack.getChildFile("Lead2.txt")) };
    EXPECT_TRUE(leads == juce::StringArray({ "LiveSet1/Lead(C00)", "LiveSet1/Lead2(B00)" }) ||
                leads == juce::StringArray({ "LiveSet1/Lead(B00)", "LiveSet1/Lead2(C00)" }))
        << leads.joinIntoString(", ");
    for (const char* f : { "Bass.txt", "Lead.txt", "Lead2.txt" })
        EXPECT_TRUE(loads(pack.getChildFile(f))) << f;
    for (const char* gone : { "Bass.txt", "Lead.txt", "Old/Lead.txt" })
        EXPECT_FALSE(presets.getChildFile(gone).exists()) << gone;
    EXPECT_EQ(presets.getChildFile("Keep.txt").loadFileAsString(), keep_before);
    EXPECT_TRUE(presets.getChildFile("INIT.txt").existsAsFile());

    EXPECT_EQ(cached(), (juce::StringArray { "INIT.txt", "Keep.txt", "LiveSet1/Bass.txt", "LiveSet1/Lead.txt",
                                             "LiveSet1/Lead2.txt" }));
    for (const auto& item : bar->selector().items)
        EXPECT_FALSE(PRESET_SELECTOR_LIST::is_in_section(item, 2)) << item;

    const juce::File zip = desktop.getChildFile("TORV Tessmar_PACK_LiveSet1.zip");
    EXPECT_EQ(zip_listing(zip), (juce::StringArray { "Bass.txt", "Lead.txt", "Lead2.txt" }));
    juce::ZipFile reader(zip);
    std::unique_ptr<juce::InputStream> entry(reader.createStreamForEntry(*reader.getEntry("Bass.txt")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->readEntireStreamAsString(), pack.getChildFile("Bass.txt").loadFileAsString());
}

TEST_F(Packs, ExportIntoAnExistingPackRetagsItsPresetsAndAnEmptyExportStillWritesTheArchive)
{
    write("Set/Pad (soft).txt", "Pad (soft)", "C11");
    write("Set/Other.txt", "Other", "B10");
    write("Lead.txt", "Lead", "A01");
    prepare();
    export_as("Set");
    const juce::File pack = presets.getChildFile("Set");
    EXPECT_EQ(tail(pack.getChildFile("Pad (soft).txt")), "Set/Pad (soft)(C00)");
    EXPECT_EQ(tail(pack.getChildFile("Other.txt")), "Set/Other(B00)");
    EXPECT_EQ(tail(pack.getChildFile("Lead.txt")), "Set/Lead(A00)");
    EXPECT_EQ(zip_listing(desktop.getChildFile("TORV Tessmar_PACK_Set.zip")),
              (juce::StringArray { "Lead.txt", "Other.txt", "Pad (soft).txt" }));

    // No favourites left: the folder and an archive without entries are made.
    prepare();
    export_as("Nothing");
    EXPECT_TRUE(presets.getChildFile("Nothing").isDirectory());
    const juce::File empty = desktop.getChildFile("TORV Tessmar_PACK_Nothing.zip");
    ASSERT_TRUE(empty.existsAsFile());
    EXPECT_EQ(juce::ZipFile(empty).getNumEntries(), 0);
}

TEST_F(Packs, CancelOrANameOfOnlySlashesChangesNothing)
{
    write("Lead.txt", "Lead", "A01");
    write("Pack/Pad.txt", "Pad", "B11");
    for (const auto& [typed, button] : { std::pair<const char*, int> { "//", 1 }, { "(:)\\", 1 }, { "Fine", 0 } })
    {
        SCOPED_TRACE(typed);
        prepare();
        const auto before = snapshot();
        export_as(typed, button);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    }
}

TEST_F(Packs, AFailedWriteIntoThePackKeepsEverySourcePreset)
{
    // A preset larger than what the disk still takes in one file: its write into the pack fails, as
    // into a read-only pack folder for a user other than root, while a small one's goes in.
    juce::XmlElement noise("PRESET");
    juce::Random random(7);
    juce::String bytes;
    for (int i = 0; i < 4000; ++i)
        bytes << juce::String::toHexString(random.nextInt());
    noise.setAttribute("noise", bytes);
    const juce::File big = presets.getChildFile("Big.txt");
    ASSERT_TRUE(big.replaceWithText(
        tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "Big.xml", noise, "Big", "(A01)")));
    ASSERT_GT(big.getSize(), 16384);
    write("Pack/Pad.txt", "Pad", "B11");
    const auto big_before = big.loadFileAsString();
    prepare();
    {
        tessmar_test::ScopedWritesFail nearly_full(8192);
        export_as("Set");
    }
    EXPECT_EQ(big.loadFileAsString(), big_before);
    EXPECT_FALSE(presets.getChildFile("Set/Big.txt").exists());
    EXPECT_FALSE(presets.getChildFile("Pack/Pad.txt").exists());
    EXPECT_EQ(tail(presets.getChildFile("Set/Pad.txt")), "Set/Pad(B00)");

    if (geteuid() != 0)
    {
        write("Lead.txt", "Lead", "A01");
        const juce::File locked = presets.getChildFile("Locked");
        ASSERT_TRUE(locked.createDirectory());
        ASSERT_EQ(chmod(locked.getFullPathName().toRawUTF8(), 0555), 0);
        prepare();
        export_as("Locked");
        chmod(locked.getFullPathName().toRawUTF8(), 0755);
        EXPECT_TRUE(loads(presets.getChildFile("Lead.txt")));
    }

    // A full disk fails every write, even as root: the favourites keep their bytes and places.
    write("Bass.txt", "Bass", "A01");
    write("Old/Lead.txt", "Lead", "B01");
    const auto sources_before = contents(presets);
    prepare();
    {
        tessmar_test::ScopedWritesFail full;
        export_as("Full");
    }
    for (const char* f : { "Bass.txt", "Old/Lead.txt" })
        EXPECT_EQ(presets.getChildFile(f).loadFileAsString(), sources_before.at(f)) << f;
    EXPECT_EQ(presets.getChildFile("Full").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(Packs, AFailedMoveKeepsTheSourceAndALinkCycleOrAPipeLetsTheExportFinish)
{
    // The destination is a folder, so the move's write fails: the source stays whole.
    const juce::File source = write("Lead.txt", "Lead", "A01");
    const juce::File blocked = presets.getChildFile("Blocked");
    ASSERT_TRUE(blocked.getChildFile("Lead.txt/inside").createDirectory());
    EXPECT_FALSE(tessmar::presets::retag_preset_file(source, blocked.getChildFile("Lead.txt"), "Blocked"));
    EXPECT_TRUE(loads(source));
    EXPECT_EQ(tail(source), "Lead(A01)");

    // A link from the pack folder back to the presets folder, and a pipe: the export ends.
    const juce::File pack = presets.getChildFile("Loop");
    ASSERT_TRUE(pack.createDirectory());
    ASSERT_TRUE(presets.createSymbolicLink(pack.getChildFile("back"), true));
    write("Loop/In.txt", "In", "A00");
    const juce::File outside = write("Keep.txt", "Keep", "A00");
    const juce::String outside_text = outside.loadFileAsString();
    ASSERT_EQ(mkfifo(pack.getChildFile("Pipe.txt").getFullPathName().toRawUTF8(), 0644), 0); // never read
    prepare();
    export_as("Loop");
    EXPECT_EQ(tail(pack.getChildFile("In.txt")), "Loop/In(A00)");
    EXPECT_TRUE(desktop.getChildFile("TORV Tessmar_PACK_Loop.zip").existsAsFile());
    // Presets reached only through the link are neither retagged nor packed.
    EXPECT_EQ(outside.loadFileAsString(), outside_text);
    juce::ZipFile zip(desktop.getChildFile("TORV Tessmar_PACK_Loop.zip"));
    for (int i = 0; i < zip.getNumEntries(); ++i)
        EXPECT_NE(zip.getEntry(i)->filename, "Keep.txt");
}

} // namespace
