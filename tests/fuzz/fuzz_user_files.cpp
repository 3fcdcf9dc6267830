// Fuzz target for the small files the plug-in reads from the user's folders: the preset list cache,
// the preset file names the MIDI preset table is built from, the preference files, the remembered
// window height, the user-lock flags, the shape editor's decimal files and the name and tag the
// preset list reads from the end of a preset file.
//
// The first input byte picks the reader, the rest is the file's contents (for the MIDI table: file
// names, one a line, created in a private presets folder). Each reader runs on a file in a private
// folder tree, as the plug-in reads it, and the target stops when a plain promise of the reader is
// broken. `fuzz_user_files -write_seeds=DIR` writes files as the plug-in writes them, one per reader.
#include "docs/xml_guard.h"
#include "midi_preset_table.h"
#include "panel/user_lock_file.h"
#include "platform_paths.h"
#include "preferences.h"
#include "presets/preset_cache.h"
#include "shape_editor/shape_files.h"
#include "window/window_size.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace
{

namespace fs = std::filesystem;

enum Reader : uint8_t
{
    kCache,
    kMidiNames,
    kMidiKey,
    kPreference,
    kHeight,
    kUserLock,
    kDecimal,
    kPresetTail,
    kNumReaders,
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

void put(const fs::path& file, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

juce::File as_file(const fs::path& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

// The private folder tree, made once per process; HOME is expected to be a temporary folder too,
// as the preference, lock and cache readers find their files under it.
const fs::path& scratch()
{
    static const fs::path root = []
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/fuzz_user_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("no temporary folder");
        std::atexit(
            []
            {
                std::error_code ec;
                fs::remove_all(scratch(), ec);
            });
        return fs::path(pattern);
    }();
    return root;
}

fs::path prefs_folder()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return fs::path(prefs.toStdString());
}

// Well-formed UTF-8 in the bytes of a string up to its terminator. Surrogate code points are let
// through: a path JUCE read from a file name encoded that way comes back from the cache as written.
bool is_well_formed(const juce::String& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.toRawUTF8());
    while (*p != 0)
    {
        const unsigned c = *p++;
        const int extra = c < 0x80                ? 0
                          : c >= 0xc2 && c < 0xe0 ? 1
                          : c >= 0xe0 && c < 0xf0 ? 2
                          : c >= 0xf0 && c < 0xf5 ? 3
                                                  : -1;
        if (extra < 0)
            return false;
        for (int i = 0; i < extra; ++i)
            if ((*p++ & 0xc0) != 0x80)
                return false;
    }
    return true;
}

// atoi's reading of a key text (blanks, sign, digits), saturating; LLONG_MIN when there is no digit.
long long reference_number(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        any = true;
        value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (!any)
        return 0;
    return negative ? -value : value;
}

// Text files with a UTF-16 byte-order mark are decoded as such; a UTF-8 one is dropped.
bool is_utf16(const std::string& bytes)
{
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xff' && bytes[1] == '\xfe') || (bytes[0] == '\xfe' && bytes[1] == '\xff'));
}

std::string without_bom(const std::string& bytes)
{
    return bytes.rfind("\xef\xbb\xbf", 0) == 0 ? bytes.substr(3) : bytes;
}

// The key promises of one table entry: keys in range, at most one of them, a program key the
// number its key text says.
void check_keys(const juce::String& path, int note, int program)
{
    if (note < -1 || note > 127 || program < -1 || program > 127)
        fail("key out of range");
    if (note >= 0 && program >= 0)
        fail("a note key and a program key");
    if (program < 0)
        return;
    const juce::String marker = "/Presets/=";
    const int at = path.indexOfIgnoreCase(marker);
    juce::String key = at >= 0 ? path.substring(at + marker.length()) : juce::String();
    key = key.upToFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(".txt", false, true);
    if (reference_number(key.toStdString()) != program)
        fail("program key " + std::to_string(program) + " for key text \"" + key.toStdString() + "\"");
}

void fuzz_cache(const std::string& text)
{
    const fs::path folder = scratch() / "cache";
    const fs::path file = folder / "presets_cache.json";
    std::error_code ec;
    fs::remove_all(folder, ec);
    put(file, text);
    fs::create_directories(folder / "Presets", ec);

    PresetCacheManager cache;
    cache.cacheFile = as_file(file);
    cache.presetsFolder = as_file(folder / "Presets");
    cache.loadCache();
    for (const auto& info : cache.presets)
        if (!is_well_formed(info.name) || !is_well_formed(info.rank) || !is_well_formed(info.path))
            fail("a cached text that is no UTF-8");
    for (int i = 1; i < cache.presets.size(); ++i)
        if (cache.presets.getReference(i - 1).name.compareIgnoreCase(cache.presets.getReference(i).name) > 0)
            fail("cached list not in name order");

    // What the plug-in writes, it reads back as it was.
    cache.saveCache();
    PresetCacheManager again;
    again.cacheFile = cache.cacheFile;
    again.presetsFolder = cache.presetsFolder;
    again.loadCache();
    if (again.presets.size() != cache.presets.size())
        fail("saved cache reads back with " + std::to_string(again.presets.size()) + " entries, not " +
             std::to_string(cache.presets.size()));
    for (int i = 0; i < cache.presets.size(); ++i)
    {
        const auto& a = cache.presets.getReference(i);
        const auto& b = again.presets.getReference(i);
        if (a.name != b.name || a.rank != b.rank || a.path != b.path)
            fail("saved cache entry " + std::to_string(i) + " reads back changed: \"" + a.path.toStdString() +
                 "\" / \"" + b.path.toStdString() + "\"");
    }
}

void fuzz_midi_names(const std::string& text)
{
    const fs::path folder = scratch() / "midi" / "Presets";
    std::error_code ec;
    fs::remove_all(folder.parent_path(), ec);
    fs::create_directories(folder, ec);
    size_t start = 0;
    for (int n = 0; n < 80 && start < text.size(); ++n)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        start = end + 1;
        // A "/" makes a subfolder; "." and ".." parts and NUL bytes cannot be file names here.
        fs::path file = folder;
        bool ok = !name.empty() && name.find('\0') == std::string::npos;
        for (size_t from = 0; ok && from <= name.size();)
        {
            size_t to = name.find('/', from);
            if (to == std::string::npos)
                to = name.size();
            const std::string part = name.substr(from, to - from);
            ok = !part.empty() && part != "." && part != ".." && part.size() < 256;
            file /= part;
            from = to + 1;
        }
        if (ok)
            put(file, "x");
    }

    tessmar::MidiPresetTable table;
    table.rebuild(as_file(folder));
    if (table.count < 0 || table.count > tessmar::MidiPresetTable::kCapacity)
        fail("count out of range");
    const std::string root = folder.string() + "/";
    for (int i = 0; i < tessmar::MidiPresetTable::kCapacity; ++i)
    {
        const auto& path = table.paths[size_t(i)];
        const int note = table.note_keys[size_t(i)];
        const int program = table.program_keys[size_t(i)];
        if (i >= table.count)
        {
            if (path.isNotEmpty() || note != -1 || program != -1)
                fail("an entry past the count");
            continue;
        }
        if (path.isEmpty())
            fail("an entry with an empty path");
        if (!sgxml::is_valid_utf8_text(path))
            fail("a path that is no UTF-8");
        const std::string p = path.toStdString();
        if (p.compare(0, root.size(), root) != 0 || !path.endsWithIgnoreCase(".txt"))
            fail("a path outside the presets folder or no preset file: " + p);
        if (!fs::is_regular_file(fs::path(p), ec))
            fail("a path that is no file: " + p);
        check_keys(path, note, program);
    }
}

void fuzz_midi_key(const std::string& text)
{
    // The path as the table holds it: only UTF-8 names get there.
    if (!sgxml::is_valid_utf8_text(text.data(), text.size()))
        return;
    const juce::String path =
        "/home/u/.config/TORV Audio/Tessmar/Presets/=" + juce::String::fromUTF8(text.data(), int(text.size()));
    int note = 0;
    int program = 0;
    tessmar::MidiPresetTable::keys_of(path, note, program);
    check_keys(path, note, program);
}

void fuzz_preference(const std::string& text)
{
    if (text.empty())
        return;
    const int index = static_cast<unsigned char>(text[0]) % tessmar::kNumPreferences;
    const std::string contents = text.substr(1);
    const fs::path prefs = prefs_folder();
    const auto* info = tessmar::preference_info(index);
    put(prefs / info->file, contents);
    const bool on = tessmar::read_preference(juce::String::fromUTF8(prefs.c_str()) + "/", index);
    if (index != tessmar::kPrefExportPath)
    {
        // Only the text "ON" (in any encoding the reader knows) is on; an oversized file is missing.
        const bool expected = contents.size() > 16
                                  ? info->default_on
                                  : juce::String::createStringFromData(contents.data(), int(contents.size())) == "ON";
        if (on != expected)
            fail("preference " + std::to_string(index) + " reads " + (on ? "on" : "off"));
    }
    else
    {
        const juce::String folder = _get_TORV_Preference_text(index);
        if (folder.isEmpty() || !juce::File::isAbsolutePath(folder) || !juce::File(folder).isDirectory())
            fail("export folder that is no folder: " + folder.toStdString());
    }
}

void fuzz_height(const std::string& text)
{
    const fs::path file = prefs_folder() / "last_resized_H.txt";
    put(file, text);
    const int h = tessmar::editor::read_remembered_height(as_file(file));
    if (h != 0 && !tessmar::editor::is_valid_remembered_height(h))
        fail("remembered height " + std::to_string(h));
    if (text.size() <= tessmar::editor::kHeightFileReadLimit && !is_utf16(text))
    {
        const long long expected = reference_number(without_bom(text));
        if (h != (expected >= 30 && expected <= 1000 ? expected : 0))
            fail("remembered height " + std::to_string(h) + " from \"" + text + "\"");
    }
}

void fuzz_user_lock(const std::string& text)
{
    const fs::path file = prefs_folder() / "userlock.txt";
    put(file, text);
    std::array<bool, 256> locks {};
    _TORV_get_all_lock_user(locks.data());
    for (size_t i = 0; i < locks.size(); ++i)
    {
        const bool expected = text.size() > 4096 || (i < text.size() && text[i] == '1');
        if (locks[i] != expected)
            fail("lock flag " + std::to_string(i));
    }
}

void fuzz_decimal(const std::string& text)
{
    const fs::path file = scratch() / "shapes" / "Shape 1.txt";
    put(file, text);
    const int value = tessmar::editor::read_decimal_file(as_file(file));
    if (text.size() > tessmar::editor::kDecimalFileReadLimit && value != 0)
        fail("an oversized decimal file read");
    if (text.size() <= tessmar::editor::kDecimalFileReadLimit && !is_utf16(text))
    {
        const long long expected = std::clamp(reference_number(without_bom(text)), static_cast<long long>(INT_MIN),
                                              static_cast<long long>(INT_MAX));
        if (value != expected)
            fail("decimal file reads " + std::to_string(value) + ", not " + std::to_string(expected));
    }
    // The rating file beside a shape file named by the same bytes.
    if (sgxml::is_valid_utf8_text(text.data(), text.size()))
        (void)tessmar::editor::rating_file_for(juce::String::fromUTF8(text.data(), int(text.size())));
}

// The name and tag the preset list takes from a preset file's tail.
void fuzz_preset_tail(const std::string& text)
{
    const fs::path file = scratch() / "tail" / "Preset.txt";
    put(file, text);
    PresetCacheManager cache;
    const PresetInfo info = cache.parsePresetMetadata(as_file(file));
    if (!is_well_formed(info.name) || !is_well_formed(info.rank) || !is_well_formed(info.path))
        fail("a preset name or tag that is no UTF-8");
    if (info.path != as_file(file).getFullPathName())
        fail("a preset listed under another path");
}

// Files as the plug-in writes them, one per reader, with the reader's byte in front.
void write_seeds(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    const auto seed = [&dir](const std::string& name, Reader reader, const std::string& bytes)
    { put(dir / name, std::string(1, char(reader)) + bytes); };

    {
        PresetCacheManager cache;
        cache.cacheFile = as_file(scratch() / "seed_cache.json");
        cache.presets.add({ "INIT", "F00", "/home/u/.config/TORV Audio/Tessmar/Presets/INIT.txt" });
        cache.presets.add({ "Warm Pad", "A01", "/home/u/.config/TORV Audio/Tessmar/Presets/Warm Pad.txt" });
        cache.presets.add({ juce::String::fromUTF8("Caf\xc3\xa9 \xf0\x9f\x8e\xb9"), "B10",
                            juce::String::fromUTF8("/home/u/.config/TORV Audio/Tessmar/Presets/Pack/Caf\xc3\xa9 "
                                                   "\xf0\x9f\x8e\xb9.txt") });
        cache.presets.add({ "Unknown", "F00", "/home/u/.config/TORV Audio/Tessmar/Presets/=C3 Lead.txt" });
        cache.saveCache();
        juce::MemoryBlock bytes;
        cache.cacheFile.loadFileAsData(bytes);
        seed("cache", kCache, bytes.toString().toStdString());
        seed("cache_empty", kCache, "[]");
    }
    seed("midi_names", kMidiNames,
         "=C3 Warm.txt\n=c#3.txt\n=12 Pad.txt\n=Lead.txt\n=200 X.txt\nPack/=C3 A.txt\n"
         "C3=x.txt\n=G8.TXT\n=-1.txt\nINIT.txt");
    seed("midi_key", kMidiKey, "C#3 Bright Keys.txt");
    seed("pref_on", kPreference, std::string(1, char(tessmar::kPrefWaveform)) + "ON");
    seed("pref_off", kPreference, std::string(1, char(tessmar::kPrefMidiPresetSwitch)) + "OFF");
    seed("pref_path", kPreference, std::string(1, char(tessmar::kPrefExportPath)) + "/tmp");
    seed("height", kHeight, "500");
    seed("userlock", kUserLock, std::string(128, '1') + std::string(128, '0'));
    seed("rating", kDecimal, "3");
    seed("preset_tail", kPresetTail, "H:QUJD:END Warm Pad(A01)\r\n");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-write_seeds=", 13) == 0)
        {
            write_seeds((*argv)[i] + 13);
            std::exit(0);
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return -1;
    const auto reader = static_cast<Reader>(data[0] % kNumReaders);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (reader)
    {
        case kCache:
            fuzz_cache(text);
            break;
        case kMidiNames:
            fuzz_midi_names(text);
            break;
        case kMidiKey:
            fuzz_midi_key(text);
            break;
        case kPreference:
            fuzz_preference(text);
            break;
        case kHeight:
            fuzz_height(text);
            break;
        case kUserLock:
            fuzz_user_lock(text);
            break;
        case kDecimal:
            fuzz_decimal(text);
            break;
        case kPresetTail:
            fuzz_preset_tail(text);
            break;
        case kNumReaders:
            break;
    }
    return 0;
}
