#include "platform_paths.h"

#include "docs/shape_files.h"
#include "docs/staged_files.h"
#include "docs/xml_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Appends one named folder to a parent path ending in "/" and creates it when missing.
// Returns whether the folder already existed.
bool append_folder(juce::String& path, const juce::String& parent, const char* piece)
{
    path = parent + juce::translate(piece) + "/";
    const juce::File folder(path);
    if (folder.isDirectory())
        return true;
    folder.createDirectory();
    return false;
}

} // namespace

bool _write_stream_replacing(const juce::File& file, const std::function<bool(juce::OutputStream&)>& write, int* error)
{
    return sgxml::write_file_staged(file, write, true, sgxml::Placing::replace, error);
}

bool _write_file_replacing(const juce::File& file, const void* data, size_t size)
{
    // Not flushed to the disk first: a pack writes hundreds of files in a row. The rename still never
    // leaves a half-written file.
    return sgxml::write_file_staged(file, data, size, false, sgxml::Placing::replace);
}

bool _write_text_file_replacing(const juce::File& file, const juce::String& text, const char* line_endings, int* error)
{
    return _write_stream_replacing(
        file, [&](juce::OutputStream& out) { return out.writeText(text, false, false, line_endings); }, error);
}

juce::String _text_from_file_bytes(const char* data, size_t size)
{
    const auto byte = [data](size_t i) { return juce::uint8(data[i]); };
    const bool utf16 = size >= 2 && ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff));
    if (utf16 || size <= 1)
        return juce::String::createStringFromData(data, int(size));
    const size_t start = size >= 3 && byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf ? 3 : 0;
    // JUCE would read one byte past a text that is only a byte-order mark.
    if (start == size)
        return {};
    if (sgxml::is_valid_utf8_text(data + start, size - start))
        return juce::String::fromUTF8(data + start, int(size - start));
    // JUCE takes overlong and surrogate sequences for UTF-8 and keeps them, and its string copies
    // overrun on them: anything but strict UTF-8 is read as Windows-1252, as JUCE reads other text
    // that is no UTF-8.
    std::vector<juce::juce_wchar> wide(size - start + 1, 0);
    for (size_t i = start; i < size; ++i)
        wide[i - start] = juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage(byte(i));
    return juce::String(juce::CharPointer_UTF32(wide.data()));
}

bool _read_small_regular_file(const juce::File& file, size_t max_bytes, juce::String& text)
{
    text.clear();
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(file, juce::int64(max_bytes), bytes))
        return false;
    text = _text_from_file_bytes(static_cast<const char*>(bytes.getData()), bytes.getSize());
    return true;
}

namespace
{

using FolderIds = std::set<std::pair<dev_t, ino_t>>;

// Adds the folders that hold `path` (links resolved) to `ids`: a link back up to one of them would
// lead into a walk again, and to everything beside it.
void add_ancestors(const std::string& path, FolderIds& ids)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return;
    std::string real = resolved;
    std::free(resolved);
    while (real.size() > 1)
    {
        real.resize(std::max<size_t>(real.find_last_of('/'), 1));
        struct stat st;
        if (::stat(real.c_str(), &st) == 0)
            ids.insert({ st.st_dev, st.st_ino });
    }
}

struct FolderWalk
{
    int what;
    bool recursive;
    juce::String pattern;
    juce::StringArray wildcards;
    juce::File::FollowSymlinks follow;
    FolderIds entered;
    juce::Array<juce::File> found;

    bool matches(const std::string& raw, const juce::String& name) const
    {
        // A single wildcard without recursion goes to the system's matcher, which ignores case; else
        // each wildcard is matched as the file system compares names.
        if (!recursive && wildcards.size() == 1)
            return ::fnmatch(pattern.toRawUTF8(), raw.c_str(), FNM_CASEFOLD) == 0;
        for (const auto& w : wildcards)
            if (name.matchesWildcard(w, !juce::File::areFileNamesCaseSensitive()))
                return true;
        return false;
    }

    void walk(const juce::File& folder)
    {
        const std::string base = folder.getFullPathName().toStdString();
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(base.c_str()))
        {
            while (const dirent* e = ::readdir(dir))
                names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        for (const auto& raw : names)
        {
            if (raw.find_first_not_of('.') == std::string::npos || !sgxml::is_valid_utf8_text(raw.data(), raw.size()))
                continue;
            const std::string path = base + (base.empty() || base.back() != '/' ? "/" : "") + raw;
            struct stat st;
            const bool is_folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            const bool hidden = raw[0] == '.';
            const bool skip_hidden = (what & juce::File::ignoreHiddenFiles) != 0;
            const juce::String name = juce::String::fromUTF8(raw.data(), int(raw.size()));
            if (!recursive && wildcards.size() == 1 && !matches(raw, name))
                continue;
            bool descend = false;
            bool listed = (what & (is_folder ? juce::File::findDirectories : juce::File::findFiles)) != 0;
            if (is_folder && recursive && (!skip_hidden || !hidden))
            {
                // Every folder is entered once, however it is reached: a link to a folder walked
                // already (or to one that holds it) would list its files twice or walk in a circle.
                struct stat ls;
                const bool link = ::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode);
                if (!link || follow != juce::File::FollowSymlinks::no)
                    descend = entered.insert({ st.st_dev, st.st_ino }).second;
                if (descend && link)
                    add_ancestors(path, entered);
            }
            if (listed && (recursive || wildcards.size() > 1))
                listed = matches(raw, name);
            if (listed && skip_hidden)
                listed = !hidden;
            const juce::File child = folder.getChildFile(name);
            if (listed)
                found.add(child);
            if (descend)
                walk(child);
        }
    }
};

} // namespace

namespace
{

void delete_below(const std::string& path, FolderIds& entered)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str()))
    {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    for (const auto& name : names)
    {
        const std::string child = path + "/" + name;
        struct stat st;
        if (::lstat(child.c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode))
            ::unlink(child.c_str());
        else if (entered.insert({ st.st_dev, st.st_ino }).second)
        {
            delete_below(child, entered);
            ::rmdir(child.c_str());
        }
    }
}

} // namespace

bool _delete_folder_tree(const juce::File& folder)
{
    const std::string path = folder.getFullPathName().toStdString();
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    FolderIds entered { { st.st_dev, st.st_ino } };
    add_ancestors(path, entered);
    delete_below(path, entered);
    return ::rmdir(path.c_str()) == 0;
}

juce::Array<juce::File> _find_child_files(const juce::File& folder, int what, bool recursive,
                                          const juce::String& wildcard, juce::File::FollowSymlinks follow)
{
    FolderWalk w { what, recursive, wildcard, {}, follow, {}, {} };
    w.wildcards.addTokens(wildcard, ";,", "\"'");
    w.wildcards.trim();
    w.wildcards.removeEmptyStrings();
    if (w.wildcards.isEmpty())
        return {};
    struct stat st;
    if (::stat(folder.getFullPathName().toRawUTF8(), &st) == 0)
        w.entered.insert({ st.st_dev, st.st_ino });
    add_ancestors(folder.getFullPathName().toStdString(), w.entered);
    w.walk(folder);
    return std::move(w.found);
}

namespace
{

// An absolute path of valid UTF-8 as a File; a default File for anything else.
juce::File checked_path(const char* path)
{
    if (path == nullptr || path[0] != '/' || !sgxml::is_valid_utf8_text(path, std::strlen(path)))
        return {};
    return juce::File(juce::String::fromUTF8(path));
}

} // namespace

juce::File _get_home_folder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0)
        if (auto folder = checked_path(home); folder != juce::File())
            return folder;
    // Sized as the system suggests; the entry is read into our own buffer (getpwuid's is shared).
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return checked_path(found->pw_dir);
    return {};
}

juce::File _get_user_data_root()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Application Support");
#else
    // JUCE's user application-data folder ignores XDG_CONFIG_HOME on Linux, so read it here.
    // A value that is no UTF-8 would overrun JUCE's string copy: it counts as unset.
    if (auto xdg = checked_path(std::getenv("XDG_CONFIG_HOME")); xdg != juce::File())
        return xdg;
    const auto home = _get_home_folder();
    return home == juce::File() ? juce::File() : home.getChildFile(".config");
#endif
}

juce::File _get_Desktop_folder()
{
    const auto home = _get_home_folder();
#if !JUCE_MAC
    // JUCE finds the Desktop from HOME unchecked: with a HOME that is not used, it is looked for in
    // the home folder used instead.
    if (home != juce::File() && home != juce::File::getSpecialLocation(juce::File::userHomeDirectory))
        return home.getChildFile("Desktop").isDirectory() ? home.getChildFile("Desktop") : home;
#endif
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    if (desktop != juce::File() && desktop.isDirectory())
        return desktop;
    return home;
}

juce::File _get_user_trash_folder()
{
    if (auto xdg = checked_path(std::getenv("XDG_DATA_HOME")); xdg != juce::File())
        return xdg.getChildFile("Trash");
    const auto home = _get_home_folder();
    return home == juce::File() ? juce::File() : home.getChildFile(".local/share/Trash");
}

void _get_path_TORV(juce::String& path)
{
    path = {};
    const juce::String root = _get_user_data_root().getFullPathName();
    append_folder(path, root + "/", "TORV Audio");
}

void _get_path_TORV_CURRENT_PLUGIN(juce::String& path)
{
    juce::String parent;
    _get_path_TORV(parent);
    append_folder(path, parent, "TORV Tessmar");
}

void _get_path_TORV_CURRENT_PLUGIN_Preferences(juce::String& path)
{
    juce::String parent;
    _get_path_TORV_CURRENT_PLUGIN(parent);
    if (!append_folder(path, parent, "Preferences"))
    {
        const juce::File marker(path + "helpactive.txt");
        if (juce::File(path).isDirectory())
            _write_text_file_replacing(marker, marker.getFullPathName());
    }
}

bool _get_path_TORV_CURRENT_PLUGIN_Updates(juce::String& path, juce::String& /*second*/)
{
    juce::String parent;
    _get_path_TORV_CURRENT_PLUGIN(parent);
    return append_folder(path, parent, "Updates");
}

void _get_path_TORV_SHAPES_RORAZUV_DEEP_LEARN(juce::String& path)
{
    juce::String parent;
    _get_path_TORV_CURRENT_PLUGIN(parent);
    append_folder(path, parent, "AI Training");
}

void _get_path_TORV_SHAPES(juce::String& path)
{
    juce::String parent;
    _get_path_TORV(parent);
    append_folder(path, parent, "Shapes");
}

namespace
{
void shapes_subfolder(juce::String& path, const char* piece)
{
    juce::String parent;
    _get_path_TORV_SHAPES(parent);
    append_folder(path, parent, piece);
}
} // namespace

void _get_path_TORV_SHAPES_LFO(juce::String& path)
{
    shapes_subfolder(path, "LFO");
}

void _get_path_TORV_SHAPES_SEQ(juce::String& path)
{
    shapes_subfolder(path, "SEQ");
}

void _get_path_TORV_SHAPES_ENV(juce::String& path)
{
    shapes_subfolder(path, "ENV");
}

void _get_path_TORV_SHAPES_of_mode(juce::String& path, int mode)
{
    if (mode == 2)
        _get_path_TORV_SHAPES_SEQ(path);
    else if (mode == 3)
        _get_path_TORV_SHAPES_ENV(path);
    else
        _get_path_TORV_SHAPES_LFO(path);
}

bool _get_path_TORV_CURRENT_PLUGIN_Presets(juce::String& path, juce::String& /*second*/)
{
    juce::String parent;
    _get_path_TORV_CURRENT_PLUGIN(parent);
    return append_folder(path, parent, "Presets");
}

juce::File _get_preset_file(const juce::File& presets_folder, const juce::String& name, const juce::String& extension)
{
    if (presets_folder == juce::File())
        return {};
    juce::StringArray parts;
    parts.addTokens(name, "/", "");
    if (parts.isEmpty() || parts.size() > 2)
        return {};
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == ".." || part.containsChar('\\'))
            return {};
    // Joined as text: getChildFile would read a leading "~" as a home folder.
    return juce::File(presets_folder.getFullPathName() + "/" + parts.joinIntoString("/") + extension);
}

void _get_path_TORV_SHAPES_RORAZUV(juce::String& path)
{
    juce::String parent;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(parent);
    append_folder(path, parent, "RORAZUV");
}
