#include "preset_cache.h"

#include "docs/shape_files.h"
#include "platform_paths.h"
#include "preset_files.h"
#include "preset_text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

// The cache nests two levels. JUCE's JSON parser recurses once per level and runs out of stack
// somewhere past tens of thousands of levels.
constexpr int kMaxCacheDepth = 64;
// A library of 5,000 presets writes well under 1 MB.
constexpr size_t kMaxCacheBytes = 64 * 1024 * 1024;
// A merge and a rename take milliseconds; an instance that holds the lock far longer is stuck.
constexpr int kLockWaitMs = 1000;
// File times this close to now may still move within their time step.
constexpr juce::int64 kSettledNs = 2000000000;

// Excludes every other instance, in any process, while it reads the cache file, merges and renames
// its new file over it, so that no two merges interleave. The lock is an advisory lock on the file
// "presets_cache.json.lock" beside the cache (older versions take that one too), opened read-only
// when it is read-only and taken on whatever stands at that name if it is a folder. Where it cannot
// be had so (a link at that name, any flock failure but "busy"), the folder that holds the cache
// is locked instead, and where no flock works at all, a folder "presets_cache.json.lock.d" made and
// removed again serves, taken over once it is stale. Nothing holds a lock for long: a wait beyond
// `wait_ms` reports the lock busy. The lock file holds nothing and stays. Message thread only.
class CacheFileLock
{
public:
    CacheFileLock(const juce::File& cache, int wait_ms)
        : deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms))
    {
        const juce::String path = cache.getFullPathName() + ".lock";
        const char* name = path.toRawUTF8();
        int fd = ::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR))
            fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && take(fd))
            return;
        if (state == State::busy)
            return;
        fd = ::open(cache.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && take(fd))
            return;
        if (state == State::busy)
            return;
        take_folder(path + ".d");
    }
    ~CacheFileLock()
    {
        if (locked_fd >= 0)
        {
            ::flock(locked_fd, LOCK_UN);
            ::close(locked_fd);
        }
        if (made_folder.isNotEmpty())
            ::rmdir(made_folder.toRawUTF8());
    }
    CacheFileLock(const CacheFileLock&) = delete;
    CacheFileLock& operator=(const CacheFileLock&) = delete;

    enum class State
    {
        held,
        busy,        // another holds it past the wait
        unavailable, // nothing can be locked here (a folder that cannot be written): nor a cache
    };
    State state = State::unavailable;

private:
    // A folder lock untouched this long was left by an instance that ended while holding it.
    static constexpr int kStaleFolderSeconds = 10;

    // flock on `fd`, which is closed unless held; false, with the state left unavailable, for any
    // failure but "busy".
    bool take(int fd)
    {
        for (;;)
        {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            {
                locked_fd = fd;
                state = State::held;
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= deadline)
            {
                state = State::busy;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
        return false;
    }

    void take_folder(const juce::String& path)
    {
        const char* name = path.toRawUTF8();
        for (;;)
        {
            if (::mkdir(name, 0700) == 0)
            {
                made_folder = path;
                state = State::held;
                return;
            }
            if (errno != EEXIST)
                return;
            struct stat st
            {
            };
            if (::lstat(name, &st) == 0 && S_ISDIR(st.st_mode) &&
                std::time(nullptr) - st.st_mtime > kStaleFolderSeconds)
            {
                ::rmdir(name);
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline)
            {
                state = State::busy;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::chrono::steady_clock::time_point deadline;
    int locked_fd = -1;
    juce::String made_folder;
};

enum class JsonCheck
{
    Ok,
    Invalid,
    TooDeep,
};

// Checks, without recursion, that `p` starts with a JSON array or object nested at most
// `kMaxCacheDepth` deep, so JUCE's recursive parser only ever sees a bounded document. Standard
// JSON only, but any escaped character is taken, as JUCE's writer escapes a bell as "\a"; what
// follows the document is not looked at.
JsonCheck check_json(const char* p)
{
    const auto skip_space = [&p]
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto digits = [&p, &is_digit]
    {
        if (!is_digit(*p))
            return false;
        while (is_digit(*p))
            ++p;
        return true;
    };
    const auto string = [&p]
    {
        for (++p;;)
        {
            const char c = *p++;
            if (c == 0)
                return false;
            if (c == '"')
                return true;
            if (c != '\\')
                continue;
            const char escaped = *p++;
            if (escaped == 0)
                return false;
            for (int i = 0; escaped == 'u' && i < 4; ++i, ++p)
                if (juce::CharacterFunctions::getHexDigitValue(juce::juce_wchar(juce::uint8(*p))) < 0)
                    return false;
        }
    };
    const auto number = [&p, &digits, &is_digit]
    {
        if (*p == '-')
            ++p;
        // JUCE's parser gathers the leading digits in a 64-bit integer, which more than 18 overflow.
        const char* first = p;
        if (*p == '0')
            ++p;
        else if (!digits() || p - first > 18)
            return false;
        if (*p == '.')
        {
            ++p;
            if (!digits())
                return false;
        }
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (!is_digit(*p))
                return false;
            // It gathers the exponent's digits after its leading zeros in an int, which more than 9
            // overflow.
            while (*p == '0')
                ++p;
            const char* significant = p;
            while (is_digit(*p))
                ++p;
            return p - significant <= 9;
        }
        return true;
    };
    const auto word = [&p](const char* w)
    {
        const size_t n = std::strlen(w);
        if (std::strncmp(p, w, n) != 0)
            return false;
        p += n;
        return true;
    };
    const auto key = [&]
    {
        skip_space();
        if (*p != '"' || !string())
            return false;
        skip_space();
        return *p++ == ':';
    };
    const auto closer = [](char open) { return open == '[' ? ']' : '}'; };

    std::array<char, kMaxCacheDepth> open {};
    int depth = 0;
    skip_space();
    if (*p != '[' && *p != '{')
        return JsonCheck::Invalid;
    for (bool value = true;;)
    {
        skip_space();
        if (value)
        {
            const char c = *p;
            if (c == '[' || c == '{')
            {
                if (depth == kMaxCacheDepth)
                    return JsonCheck::TooDeep;
                open[size_t(depth++)] = c;
                ++p;
                skip_space();
                if (*p == closer(c))
                {
                    ++p;
                    --depth;
                    value = false;
                }
                else if (c == '{' && !key())
                    return JsonCheck::Invalid;
                continue;
            }
            const bool ok = c == '"'                  ? string()
                            : c == '-' || is_digit(c) ? number()
                                                      : word("true") || word("false") || word("null");
            if (!ok)
                return JsonCheck::Invalid;
            value = false;
            continue;
        }
        if (depth == 0)
            return JsonCheck::Ok;
        const char inside = open[size_t(depth - 1)];
        if (*p == ',')
        {
            ++p;
            if (inside == '{' && !key())
                return JsonCheck::Invalid;
            value = true;
        }
        else if (*p == closer(inside))
        {
            ++p;
            --depth;
        }
        else
            return JsonCheck::Invalid;
    }
}

// JUCE's JSON writer escapes a character beyond 16 bits as a surrogate pair ("\ud83c\udfb9"),
// which its reader turns into two separate surrogate characters: join them again, or a name or
// path holding such a character would not match its file.
juce::String join_surrogates(const juce::String& text)
{
    const auto is_high = [](juce::juce_wchar c) { return c >= 0xd800 && c < 0xdc00; };
    const auto is_low = [](juce::juce_wchar c) { return c >= 0xdc00 && c < 0xe000; };
    auto t = text.getCharPointer();
    while (!t.isEmpty() && !is_high(*t))
        ++t;
    if (t.isEmpty())
        return text;
    juce::String joined;
    joined.preallocateBytes(text.getNumBytesAsUTF8());
    for (t = text.getCharPointer(); !t.isEmpty();)
    {
        const juce::juce_wchar c = t.getAndAdvance();
        if (is_high(c) && is_low(*t))
            joined += juce::juce_wchar(0x10000 + ((c - 0xd800) << 10) + (t.getAndAdvance() - 0xdc00));
        else
            joined += c;
    }
    return joined;
}

// The text of a preset file from its last ":END" on (empty when it has none). False when the file
// is no regular file within the loader's cap. In UTF-8 those four bytes are always the marker, so
// only the tail is decoded; UTF-16 text, known by its byte-order mark, is decoded whole first.
bool read_preset_tail(const juce::File& file, juce::String& tail)
{
    tail.clear();
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(file, tessmar::presets::kMaxTextBytes, bytes))
        return false;
    const auto* data = static_cast<const char*>(bytes.getData());
    const size_t size = bytes.getSize();
    const auto byte = [data](size_t i) { return juce::uint8(data[i]); };
    if (size >= 2 && ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff)))
    {
        const juce::String text = juce::String::createStringFromData(data, int(size));
        if (const int end = text.lastIndexOf(":END"); end >= 0)
            tail = text.substring(end);
        return true;
    }
    for (size_t i = size; i >= 4; --i)
        if (std::memcmp(data + i - 4, ":END", 4) == 0)
        {
            // A tail that is no UTF-8 is read as Windows-1252, as JUCE reads a whole file of such text.
            tail = _text_from_file_bytes(data + i - 4, size - (i - 4));
            break;
        }
    return true;
}

// One element of a cache file (any JSON value) as a list entry.
PresetInfo entry_from_var(const juce::var& item)
{
    PresetInfo info = PresetInfo::fromVar(item);
    info.name = join_surrogates(info.name);
    info.rank = join_surrogates(info.rank);
    info.path = join_surrogates(info.path);
    return info;
}

PresetInfo metadata_from_tail(const juce::String& end_and_tail, const juce::String& path)
{
    PresetInfo info { "Unknown", "F00", path };
    if (end_and_tail.isEmpty())
        return info;
    const juce::String tail = end_and_tail.trim().substring(4);
    // The tag is the last "(...)" group: a name may hold "(" itself, as in "Pad (soft)(A10)".
    const int open = tail.lastIndexOfChar('(');
    if (open < 0 || !tail.containsChar(')'))
        return info;
    info.name = tail.substring(0, open).trim();
    info.rank = tail.substring(open + 1).dropLastCharacters(1).trim();
    // A pack save names itself "/Pack/Song".
    if (info.name.startsWithChar('/'))
        info.name = info.name.substring(1);
    return info;
}

// Writes a new file whole; a failed write leaves no partial file behind.
bool write_new_file(const juce::File& file, const void* data, size_t size)
{
    bool ok = false;
    {
        juce::FileOutputStream out(file);
        ok = out.openedOk() && out.write(data, size);
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }
    // A short write does not always set the stream's status.
    ok = ok && file.getSize() == juce::int64(size);
    if (!ok)
        file.deleteFile();
    return ok;
}

bool is_initial_preset(const juce::File& file)
{
    return file.getFileNameWithoutExtension().equalsIgnoreCase("INIT");
}

bool same_entries(const juce::Array<PresetInfo>& a, const juce::Array<PresetInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
    {
        const auto& x = a.getReference(i);
        const auto& y = b.getReference(i);
        if (x.name != y.name || x.rank != y.rank || x.path != y.path)
            return false;
    }
    return true;
}

// How far apart a preset file's change and a cache file's writing must be to tell that the writer
// saw the change: file systems that keep whole seconds (or two) step in seconds; the others in the
// system clock's tick, a few milliseconds, to which comes the time a writer takes from reading its
// files to writing the cache (a large library's files are looked at first).
juce::int64 time_step(juce::int64 a_ns, juce::int64 b_ns)
{
    constexpr juce::int64 second = 1000000000;
    return a_ns % second == 0 || b_ns % second == 0 ? kSettledNs : 250000000;
}

bool is_regular_file_at(const juce::String& path)
{
    return tessmar::presets::is_regular_file(juce::File(path));
}

// An entry of a staged file that an older version listed: no preset.
bool is_leftover_entry(const PresetInfo& info)
{
    // Every leftover's name is hidden.
    const int slash = info.path.lastIndexOfChar('/');
    return info.path[slash + 1] == '.' && tessmar::presets::is_write_leftover(info.path.substring(slash + 1));
}

} // namespace

PresetCacheManager::PresetCacheManager()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    cacheFile = juce::File(prefs + "presets_cache.json");
    juce::String folder;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
    presetsFolder = juce::File(folder);
}

void PresetCacheManager::loadCache()
{
    // Taken before the read: a file replaced meanwhile is read again at the next check.
    const Stamp stamp = stampOf(cacheFile);
    juce::String text;
    if (!_read_small_regular_file(cacheFile, kMaxCacheBytes, text))
        return;
    cacheSeen = stamp;
    // A file that does not parse (cut short, damaged, nested beyond the parser) is a broken cache:
    // ignoring it would leave the library unlisted until the next save wrote a list of one.
    if (check_json(text.toRawUTF8()) != JsonCheck::Ok)
    {
        rebuildCacheFromDisk();
        return;
    }
    const juce::var parsed = juce::JSON::parse(text);
    const juce::Array<juce::var>* items = parsed.getArray();
    if (items == nullptr)
        return;
    presets.clearQuick();
    presets.ensureStorageAllocated(items->size());
    for (const auto& item : *items)
        if (PresetInfo info = entry_from_var(item); !is_leftover_entry(info))
            presets.add(std::move(info));
    fileSeen = fingerprint(text);
    readAt.clear();
    foldersVerified.clear();
    // What a killed write or an older instance left unsaid in the cache: such entries are read from
    // their files (those whose files went leave when the list next follows the disk).
    if (refreshEntries(nullptr, stamp.modified_ns))
        cacheChanged = true;
    sortPresetsByName();
}

PresetCacheManager::Fingerprint PresetCacheManager::fingerprint(const juce::String& text)
{
    return { true, text.length(), text.hashCode64() };
}

void PresetCacheManager::mergeFileOnDisk(bool only_presets_folder, Paths& taken, juce::int64& written_ns)
{
    const Stamp stamp = stampOf(cacheFile);
    juce::String text;
    if (!_read_small_regular_file(cacheFile, kMaxCacheBytes, text))
        return;
    const Fingerprint now = fingerprint(text);
    // Unchanged since this list read or wrote it: nobody else has anything in it.
    if (fileSeen.known && now.length == fileSeen.length && now.hash == fileSeen.hash)
        return;
    if (check_json(text.toRawUTF8()) != JsonCheck::Ok)
        return;
    const juce::var parsed = juce::JSON::parse(text);
    const juce::Array<juce::var>* items = parsed.getArray();
    if (items == nullptr)
        return;
    written_ns = stamp.modified_ns;

    // Another instance wrote the file since: its presets that still exist join this list, and when
    // this list is known to have been in the file, its entries that the other one dropped, and whose
    // files are gone, leave it. An entry both lists hold is settled by its file (refreshEntries).
    Paths on_disk;
    Paths listed;
    for (const auto& info : presets)
        listed.insert(info.path);
    for (const auto& item : *items)
    {
        PresetInfo info = entry_from_var(item);
        on_disk.insert(info.path);
        if (is_leftover_entry(info))
            continue;
        if (only_presets_folder &&
            !(juce::File::isAbsolutePath(info.path) && juce::File(info.path).isAChildOf(presetsFolder)))
            continue;
        if (listed.count(info.path) == 0 && tessmar::presets::is_regular_file(juce::File(info.path)))
        {
            listed.insert(info.path);
            taken.insert(info.path);
            presets.add(std::move(info));
        }
    }
    if (fileSeen.known)
        presets.removeIf(
            [&on_disk](const PresetInfo& info)
            {
                return on_disk.count(info.path) == 0 && juce::File::isAbsolutePath(info.path) &&
                       !tessmar::presets::is_regular_file(juce::File(info.path));
            });
}

void PresetCacheManager::mergeAndWrite(bool only_presets_folder)
{
    {
        const CacheFileLock lock(cacheFile, kLockWaitMs);
        if (lock.state != CacheFileLock::State::busy)
        {
            Paths taken;
            juce::int64 written_ns = 0;
            mergeFileOnDisk(only_presets_folder, taken, written_ns);
            refreshEntries(&taken, written_ns);
            writeCacheFile();
            return;
        }
    }
    // Another instance is stuck holding the lock: what the file holds cannot be merged safely, and
    // the folder tells what the list is.
    listPresetsFolder();
    writeCacheFile();
}

void PresetCacheManager::saveCache()
{
    mergeAndWrite(false);
}

void PresetCacheManager::writeCacheFile()
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated(presets.size());
    for (const auto& info : presets)
        items.add(info.toVar());
    juce::MemoryOutputStream json;
    json.preallocate(size_t(presets.size()) * 256);
    json.setNewLineString("\r\n");
    juce::JSON::writeToStream(json, juce::var(items), false, 15);

    // Written beside the old file and renamed over it, so a failed write keeps the old cache.
    const bool replacing = cacheFile.exists();
    const juce::File target =
        replacing ? cacheFile.getParentDirectory().getNonexistentChildFile(cacheFile.getFileNameWithoutExtension(),
                                                                           cacheFile.getFileExtension(), true)
                  : cacheFile;
    bool written = write_new_file(target, json.getData(), json.getDataSize());
    // The new file keeps its identity and times through the rename.
    const Stamp stamp = stampOf(target);
    if (written && replacing && !target.replaceFileIn(cacheFile))
    {
        target.deleteFile();
        written = false;
    }
    if (written)
    {
        fileSeen = fingerprint(json.toString());
        cacheSeen = stamp;
    }

    sortPresetsByName();
    cacheChanged = true;
}

void PresetCacheManager::addNewPreset(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    for (const auto& info : presets)
        if (info.path == path)
            return;
    presets.add(readEntry(file));
    saveCache();
}

void PresetCacheManager::removePreset(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    for (int i = presets.size(); --i >= 0;)
        if (presets.getReference(i).path == path)
        {
            presets.remove(i);
            saveCache();
            return;
        }
}

void PresetCacheManager::renamePreset(const juce::File& from, const juce::File& to)
{
    const juce::String old_path = from.getFullPathName();
    const juce::String new_path = to.getFullPathName();
    for (int i = presets.size(); --i >= 0;)
        if (presets.getReference(i).path == new_path)
            presets.remove(i);
    for (int i = presets.size(); --i >= 0;)
        if (presets.getReference(i).path == old_path)
        {
            presets.remove(i);
            break;
        }
    presets.add(readEntry(to));
    saveCache();
}

void PresetCacheManager::refreshPreset(const juce::File& file)
{
    const juce::String path = file.getFullPathName();
    readAt.erase(path);
    foldersVerified.erase(file.getParentDirectory().getFullPathName());
    bool listed = false;
    for (const auto& info : presets)
        listed = listed || info.path == path;
    if (!listed)
        presets.add(readEntry(file));
    // The save reads it, as every entry whose file it has not seen in this state.
    saveCache();
}

PresetInfo PresetCacheManager::readEntry(const juce::File& file)
{
    // Taken before the read: a change during it shows at the next refresh.
    const Stamp stamp = stampOf(file);
    PresetInfo info = parsePresetMetadata(file);
    readAt[info.path] = stamp;
    return info;
}

PresetInfo PresetCacheManager::parsePresetMetadata(const juce::File& file) const
{
    juce::String tail;
    read_preset_tail(file, tail);
    return metadata_from_tail(tail, file.getFullPathName());
}

void PresetCacheManager::rebuildCacheFromDisk()
{
    listPresetsFolder();
    // The folder is the whole truth; but another instance may have saved a preset since the folder
    // was read, and listed it in the file: such presets stay.
    mergeAndWrite(true);
}

void PresetCacheManager::listPresetsFolder()
{
    tessmar::presets::clean_write_leftovers(presetsFolder);
    const juce::int64 looked_ns = juce::Time::currentTimeMillis() * 1000000;
    foldersSeen = folderStampsNow();
    presets.clearQuick();
    readAt.clear();
    foldersVerified.clear();
    // Every file of these folders is read below as it stands now.
    for (const auto& [folder, stamp] : foldersSeen)
        foldersVerified[folder.getFullPathName()] = { stamp, looked_ns };
    const juce::Array<juce::File> found = presetFilesOnDisk();

    struct Entry
    {
        juce::String key; // file name without ".txt", " 0" added when it has no trailing number, upper case
        juce::String path;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(found.size()));
    juce::File initial;
    // The top-level initial preset wins over one in a pack; among equals the lowest path, since
    // folder order is arbitrary.
    const auto better_initial = [this, &initial](const juce::File& f)
    {
        if (initial == juce::File())
            return true;
        const bool top = f.getParentDirectory() == presetsFolder;
        const bool initial_top = initial.getParentDirectory() == presetsFolder;
        if (top != initial_top)
            return top;
        return f.getFullPathName() < initial.getFullPathName();
    };
    for (const auto& file : found)
    {
        if (is_initial_preset(file))
        {
            if (better_initial(file))
                initial = file;
            continue;
        }
        const juce::String path = file.getFullPathName();
        juce::String key = path.fromLastOccurrenceOf("/", false, false).upToLastOccurrenceOf(".txt", false, true);
        if (key.getTrailingIntValue() == 0)
            key << " 0";
        entries.push_back({ key.toUpperCase(), path });
    }
    // Names compare ignoring case (as in sortPresetsByName) and trailing numbers as text ("Bass 10"
    // before "Bass 2"); equal names by path, so the order does not depend on the folder's.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b)
              {
                  const int c = std::strcmp(a.key.toRawUTF8(), b.key.toRawUTF8());
                  return c != 0 ? c < 0 : a.path < b.path;
              });

    presets.ensureStorageAllocated(int(entries.size()) + 1);
    const auto add = [this](const juce::File& file)
    {
        // Only regular files are listed: a FIFO, a device or a file gone since the search is not.
        juce::String tail;
        if (!read_preset_tail(file, tail) && !tessmar::presets::is_regular_file(file))
            return;
        presets.add(metadata_from_tail(tail, file.getFullPathName()));
    };
    if (initial != juce::File())
        add(initial);
    for (const auto& entry : entries)
        add(juce::File(entry.path));
}

bool PresetCacheManager::Stamp::same_as(const Stamp& other) const
{
    return known && other.known && device == other.device && inode == other.inode && size == other.size &&
           modified_ns == other.modified_ns;
}

bool PresetCacheManager::Stamp::same_state(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns;
}

PresetCacheManager::Stamp PresetCacheManager::stampOf(const juce::File& file)
{
    Stamp s;
    struct stat st
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &st) != 0)
    {
        // Missing is a state of its own: it stays the same until something appears there.
        s.known = true;
        s.size = -1;
        return s;
    }
    s.device = static_cast<juce::uint64>(st.st_dev);
    s.inode = static_cast<juce::uint64>(st.st_ino);
    s.size = static_cast<juce::int64>(st.st_size);
    s.modified_ns = static_cast<juce::int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed_ns = static_cast<juce::int64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // File times advance in steps of the system's clock tick: a second change within the tick
    // after this one would leave them as they are.
    const juce::int64 now_ns = juce::Time::currentTimeMillis() * 1000000;
    s.known = now_ns - s.modified_ns > kSettledNs;
    return s;
}

std::vector<std::pair<juce::File, PresetCacheManager::Stamp>> PresetCacheManager::folderStampsNow() const
{
    std::vector<std::pair<juce::File, Stamp>> stamps;
    stamps.emplace_back(presetsFolder, stampOf(presetsFolder));
    // A pack's folder changes with the files in it; the presets folder when a pack comes or goes.
    for (const auto& pack : _find_child_files(presetsFolder, juce::File::findDirectories, false, "*"))
        stamps.emplace_back(pack, stampOf(pack));
    return stamps;
}

bool PresetCacheManager::folderChanged() const
{
    if (foldersSeen.empty())
        return true;
    for (const auto& [folder, seen] : foldersSeen)
        if (!seen.same_as(stampOf(folder)))
            return true;
    return false;
}

bool PresetCacheManager::readCacheAgain()
{
    const Stamp stamp = stampOf(cacheFile);
    if (stamp.same_as(cacheSeen))
        return false;
    juce::String text;
    if (!_read_small_regular_file(cacheFile, kMaxCacheBytes, text))
    {
        cacheSeen = stamp;
        return false;
    }
    cacheSeen = stamp;
    const Fingerprint now = fingerprint(text);
    if (fileSeen.known && now.length == fileSeen.length && now.hash == fileSeen.hash)
        return false;
    // A file that does not parse is left to the next save, which writes this list over it.
    if (check_json(text.toRawUTF8()) != JsonCheck::Ok)
        return false;
    const juce::var parsed = juce::JSON::parse(text);
    const juce::Array<juce::var>* items = parsed.getArray();
    if (items == nullptr)
        return false;
    juce::Array<PresetInfo> read;
    read.ensureStorageAllocated(items->size());
    for (const auto& item : *items)
        if (PresetInfo info = entry_from_var(item); !is_leftover_entry(info))
            read.add(std::move(info));
    fileSeen = now;
    presets.swapWith(read);
    refreshEntries(nullptr, stamp.modified_ns);
    sortPresetsByName();
    return !same_entries(presets, read);
}

juce::Array<juce::File> PresetCacheManager::presetFilesOnDisk() const
{
    // Links are followed, but never round a cycle. A pack may hold "NAME.TXT": the extension is
    // matched ignoring case, which the wildcard does not on Linux. What a write stages is never a
    // preset.
    juce::Array<juce::File> found =
        _find_child_files(presetsFolder, juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
    found.removeIf([](const juce::File& f) { return !tessmar::presets::is_preset_file_name(f.getFileName()); });
    return found;
}

bool PresetCacheManager::refreshEntries(const Paths* from_cache, juce::int64 written_ns)
{
    // Folder by folder: every writer replaces a preset file by a rename, which changes its folder's
    // times too, so the files of a folder that did not change need no look. (The views stay valid:
    // the paths do not change here.)
    std::unordered_map<std::string_view, std::vector<int>> by_folder;
    for (int i = 0; i < presets.size(); ++i)
    {
        const char* path = presets.getReference(i).path.toRawUTF8();
        if (path[0] != '/')
            continue;
        const std::string_view text(path);
        by_folder[text.substr(0, text.rfind('/'))].push_back(i);
    }

    bool changed = false;
    for (const auto& [folder_text, members] : by_folder)
    {
        const juce::String folder = juce::String::fromUTF8(folder_text.data(), static_cast<int>(folder_text.size()));
        const juce::int64 looked_ns = juce::Time::currentTimeMillis() * 1000000;
        const Stamp now = stampOf(juce::File(folder));
        const auto seen = foldersVerified.find(folder);
        const juce::int64 verified_ns = seen != foldersVerified.end() ? seen->second.looked_ns : 0;
        // Every writer lists what it wrote after writing it, so a cache file written after a
        // change (by more than the file system's time step) holds what it says.
        const auto before = [](juce::int64 change_ns, juce::int64 reference_ns)
        { return reference_ns > 0 && change_ns + time_step(change_ns, reference_ns) < reference_ns; };
        // This list saw every file of the folder as it stands: the folder is as it was then, and it
        // had not changed within a time step of that look (a change in the same step would leave its
        // times as they were).
        const bool unchanged = seen != foldersVerified.end() && seen->second.stamp.same_state(now) &&
                               before(now.modified_ns, verified_ns) && before(now.changed_ns, verified_ns);
        const bool cache_saw_folder =
            now.size >= 0 && before(now.modified_ns, written_ns) && before(now.changed_ns, written_ns);
        for (const int i : members)
        {
            auto& info = presets.getReference(i);
            const bool from_file = from_cache == nullptr || (!from_cache->empty() && from_cache->count(info.path) != 0);
            if (from_file ? cache_saw_folder : unchanged)
                continue;
            const juce::File file(info.path);
            const Stamp state = stampOf(file);
            // A file gone is the folder's or the merge's business.
            if (state.size < 0)
                continue;
            if (const auto read = readAt.find(info.path); read != readAt.end() && read->second.same_state(state))
                continue;
            // Unchanged since the cache was written, or (for an entry this list read itself) since
            // this list last looked at its folder.
            if (before(state.changed_ns, from_file ? written_ns : verified_ns))
            {
                readAt[info.path] = state;
                continue;
            }
            juce::String tail;
            if (!read_preset_tail(file, tail))
                continue;
            const PresetInfo read = metadata_from_tail(tail, info.path);
            readAt[info.path] = state;
            if (read.name != info.name || read.rank != info.rank)
            {
                info.name = read.name;
                info.rank = read.rank;
                changed = true;
            }
        }
        foldersVerified[folder] = { now, looked_ns };
    }
    return changed;
}

bool PresetCacheManager::followFolder()
{
    tessmar::presets::clean_write_leftovers(presetsFolder);
    // Taken before the walk: a change during it shows at the next check.
    auto stamps = folderStampsNow();
    const juce::Array<juce::File> found = presetFilesOnDisk();
    Paths on_disk;
    for (const auto& f : found)
        on_disk.insert(f.getFullPathName());

    // Only what lies in the presets folder follows it: an entry elsewhere is another's business.
    const auto in_folder = [this](const juce::String& path)
    { return juce::File::isAbsolutePath(path) && juce::File(path).isAChildOf(presetsFolder); };
    const int before = presets.size();
    presets.removeIf(
        [&](const PresetInfo& info)
        { return in_folder(info.path) && on_disk.count(info.path) == 0 && !is_regular_file_at(info.path); });
    bool changed = presets.size() != before;

    Paths listed;
    bool has_initial = false;
    for (const auto& info : presets)
    {
        listed.insert(info.path);
        has_initial = has_initial || (in_folder(info.path) && is_initial_preset(juce::File(info.path)));
    }
    // A file in the folder is always whole: every writer puts it there with one rename.
    for (const auto& file : found)
    {
        if (listed.count(file.getFullPathName()) != 0 || (has_initial && is_initial_preset(file)))
            continue;
        const Stamp stamp = stampOf(file);
        juce::String tail;
        if (!read_preset_tail(file, tail))
            continue;
        presets.add(metadata_from_tail(tail, file.getFullPathName()));
        readAt[file.getFullPathName()] = stamp;
        has_initial = has_initial || is_initial_preset(file);
        changed = true;
    }
    // Tags rewritten elsewhere (a star in another instance).
    const Paths none;
    changed = refreshEntries(&none, 0) || changed;
    foldersSeen = std::move(stamps);
    if (changed)
        saveCache();
    return changed;
}

bool PresetCacheManager::followDisk(bool force_folder)
{
    bool changed = readCacheAgain();
    if (force_folder || changed || folderChanged())
        changed = followFolder() || changed;
    if (changed)
    {
        sortPresetsByName();
        cacheChanged = true;
    }
    return changed;
}

void PresetCacheManager::sortPresetsByName()
{
    // compareIgnoreCase compares code points upper-cased one by one: upper-casing each name once and
    // comparing the UTF-8 bytes gives the same order.
    std::vector<std::pair<juce::String, int>> keys;
    keys.reserve(size_t(presets.size()));
    for (int i = 0; i < presets.size(); ++i)
        keys.emplace_back(presets.getReference(i).name.toUpperCase(), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b)
                     { return std::strcmp(a.first.toRawUTF8(), b.first.toRawUTF8()) < 0; });
    juce::Array<PresetInfo> sorted;
    sorted.ensureStorageAllocated(presets.size());
    for (const auto& key : keys)
        sorted.add(std::move(presets.getReference(key.second)));
    presets.swapWith(sorted);
}
