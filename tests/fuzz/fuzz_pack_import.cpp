// Fuzz target for archives from outside: a preset pack installed into its pack folder and an
// update archive dropped on the editor, both read from the same untrusted bytes.
//
// Each input runs in a fresh private folder tree: a presets folder holding the user's own presets,
// another pack and a link from the pack folder to a file outside, an updates folder with a link to
// a folder outside, and the archive itself. After each install the whole tree is listed again and
// the target stops when anything outside the folder being installed into appeared, vanished or
// changed, when a link appeared anywhere, or when the result disagrees with what was written.
//
// An input that starts with "N=" carries the archive's pack name (UTF-8) up to its first line feed,
// so the pack name rules get exercised too; every other input is the archive alone.
#include "docs/xml_guard.h"
#include "presets/preset_pack_files.h"
#include "window/file_drops.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

// What a path holds: its kind, and the bytes of a file or the target of a link.
struct Node
{
    char kind = '?'; // f file, d folder, l link, o other
    std::string bytes;
    bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

Tree list(const fs::path& root)
{
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        Node node;
        const auto status = it->symlink_status();
        if (fs::is_symlink(status))
        {
            node.kind = 'l';
            node.bytes = fs::read_symlink(it->path(), ec).string();
        }
        else if (fs::is_regular_file(status))
        {
            node.kind = 'f';
            std::ifstream in(it->path(), std::ios::binary);
            node.bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        else
            node.kind = fs::is_directory(status) ? 'd' : 'o';
        tree[it->path().string()] = node;
    }
    return tree;
}

bool below(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Everything outside `allowed` (empty: nowhere) is as it was; nothing anywhere became a link.
void check_only_within(const Tree& before, const Tree& after, const std::string& allowed, const char* what)
{
    for (const auto& [path, node] : before)
        if (!below(path, allowed) && path != allowed)
        {
            const auto now = after.find(path);
            if (now == after.end())
                fail(std::string(what) + ": removed " + path);
            if (!(now->second == node))
                fail(std::string(what) + ": changed " + path);
        }
    for (const auto& [path, node] : after)
    {
        const auto was = before.find(path);
        if (was == before.end() && !below(path, allowed) && path != allowed)
            fail(std::string(what) + ": created outside " + path);
        if (node.kind == 'l' && (was == before.end() || !(was->second == node)))
            fail(std::string(what) + ": made a link " + path);
        if (node.kind == 'o')
            fail(std::string(what) + ": made a special file " + path);
    }
}

void put(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

juce::File as_file(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

struct Scratch
{
    fs::path root;
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/fuzz_pack_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("no temporary folder");
        root = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tessmar::presets::PackInstall;
    std::string name = "Fuzz";
    std::string archive(reinterpret_cast<const char*>(data), size);
    if (archive.rfind("N=", 0) == 0)
    {
        const auto end = archive.find('\n');
        if (end == std::string::npos || end > 2 + 100)
            return -1;
        name = archive.substr(2, end - 2);
        archive.erase(0, end + 1);
        // A file name holds neither "/" nor NUL. A name that is no UTF-8 is refused before any
        // string work (unit tests cover that): JUCE's own strings can overrun on one.
        for (auto& c : name)
            if (c == '/' || c == '\0')
                c = '_';
        if (!sgxml::is_valid_utf8_text(name.data(), name.size()))
            return -1;
    }

    Scratch scratch;
    const fs::path& root = scratch.root;
    const fs::path presets = root / "Presets";
    const fs::path updates = root / "Updates";
    put(root / "outside.txt", "outside");
    put(presets / "Mine.txt", "mine");
    put(presets / "Other" / "Keep.txt", "keep");
    put(presets / "Fuzz" / "Old.txt", "old");
    put(updates / "Old.bin", "old");
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "outside.txt", presets / "Fuzz" / "Out.txt");
    fs::create_symlink(root / "elsewhere", updates / "Sub");

    // The pack, under its pack name.
    const fs::path pack_file = root / "Downloads" / ("TORV Tessmar_PACK_" + name + ".zip");
    put(pack_file, archive);
    Tree before = list(root);
    const juce::StringArray pack_drop { as_file(pack_file).getFullPathName() };
    const auto classified = tessmar::editor::drops::classify(pack_drop, "TORV Tessmar", false);
    const PackInstall pack = tessmar::presets::install_pack(as_file(pack_file), as_file(presets));
    const std::string pack_name = pack.pack_name.toStdString();
    std::string allowed;
    if (!pack_name.empty() && pack_name != "." && pack_name != ".." && pack_name.find('/') == std::string::npos)
        allowed = (presets / pack_name).string();
    Tree after = list(root);
    check_only_within(before, after, allowed, "pack");
    if (classified.is_update() || classified.is_preset() || classified.is_midi())
        fail("a pack classified as something else");
    if (pack.outcome == PackInstall::Outcome::failed && !(after == before))
        fail("a failed import left something behind");
    // Every preset written is counted, and each counted preset is a file of its own.
    int written = 0;
    int held = 0;
    for (const auto& [path, node] : after)
        if (node.kind == 'f' && below(path, allowed))
        {
            ++held;
            written += before.count(path) == 0 || !(before.at(path) == node) ? 1 : 0;
        }
    if (written > pack.count)
        fail("more presets written than counted");
    if (pack.outcome == PackInstall::Outcome::installed && pack.count > held)
        fail("more presets counted than the pack folder holds");

    // The same bytes dropped as an update archive.
    const fs::path update_file = root / "Downloads" / "TORV Tessmar_UPDATE_150.zip";
    put(update_file, archive);
    before = list(root);
    const juce::StringArray update_drop { as_file(update_file).getFullPathName() };
    if (tessmar::editor::drops::classify(update_drop, "TORV Tessmar", false).update != 150)
        fail("an update archive not classified as one");
    const auto update = tessmar::editor::drops::install_update(as_file(update_file), as_file(updates));
    after = list(root);
    check_only_within(before, after, updates.string(), "update");
    if (!update.ok() && !(after == before))
        fail("a failed update left something behind");
    for (const auto& file : update.files)
    {
        const auto node = after.find((updates / file.toStdString()).string());
        if (node == after.end() || node->second.kind != 'f')
            fail("an update reports a file it did not write: " + file.toStdString());
    }
    return 0;
}
