#include "midi_preset_table.h"

#include "catalogue/UnitText.h"
#include "docs/xml_guard.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tessmar
{

void MidiPresetTable::clear()
{
    for (auto& p : paths)
        p = juce::String();
    note_keys.fill(-1);
    program_keys.fill(-1);
    count = 0;
}

void MidiPresetTable::keys_of(const juce::String& path, int& note_key, int& program_key)
{
    note_key = -1;
    program_key = -1;

    // Only files directly in the presets folder have a key; a file in a subfolder gets the empty one.
    const juce::String marker = "/Presets/=";
    const int at = path.indexOfIgnoreCase(marker);
    juce::String key = at >= 0 ? path.substring(at + marker.length()) : juce::String();
    const int space = key.indexOfChar(' ');
    if (space >= 0)
        key = key.substring(0, space);
    const int ext = key.indexOfIgnoreCase(".txt");
    if (ext >= 0)
        key = key.substring(0, ext);

    for (int n = 0; n < 128; ++n)
    {
        juce::String name;
        UNIT_note_to_string(name, n);
        if (name.equalsIgnoreCase(key))
        {
            note_key = n;
            return;
        }
    }
    // Read like atoi (blanks, optional sign, leading digits, 0 when there are none), but a number
    // beyond the int range stays out of range rather than wrapping into 0..127.
    const char* p = key.toRawUTF8();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int number = 0;
    for (; *p >= '0' && *p <= '9' && number <= 127; ++p)
        number = number * 10 + (*p - '0');
    if (number <= 127 && (!negative || number == 0))
        program_key = number;
}

juce::String MidiPresetTable::preset_name_of(const juce::String& path, const juce::File& presets_folder)
{
    const juce::File file(path);
    const juce::File parent = file.getParentDirectory();
    const juce::String name = file.getFileNameWithoutExtension();
    if (parent != presets_folder && parent.getParentDirectory() == presets_folder)
        return parent.getFileName() + "/" + name;
    return name;
}

void MidiPresetTable::rebuild(const juce::File& presets_folder)
{
    clear();
    const std::string root = presets_folder.getFullPathName().toStdString();
    char real[PATH_MAX];
    if (root.empty() || ::realpath(root.c_str(), real) == nullptr)
        return;
    const std::string root_real = real;
    const auto is_inside = [&](const std::string& path)
    {
        char target[PATH_MAX];
        if (::realpath(path.c_str(), target) == nullptr)
            return false;
        const std::string t = target;
        return t == root_real || (t.size() > root_real.size() && t.compare(0, root_real.size(), root_real) == 0 &&
                                  t[root_real.size()] == '/');
    };

    // Depth first, each folder in the order the file system lists it, like a recursive directory
    // iterator. Names only come from readdir: no file is looked at unless its type is unknown or it is a
    // link. A linked folder is entered only when it lies inside the presets folder, and every folder
    // once, so a link to "/" or a link cycle adds nothing to the walk.
    struct Level
    {
        std::string path;                                  // ends in "/"
        std::vector<std::pair<std::string, bool>> entries; // name, is a folder
        size_t next = 0;
    };
    std::vector<Level> stack;
    std::set<std::pair<dev_t, ino_t>> visited;
    const auto enter = [&](const std::string& path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !visited.insert({ st.st_dev, st.st_ino }).second)
            return;
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr)
            return;
        Level level { path + "/", {}, 0 };
        while (const dirent* e = ::readdir(dir))
        {
            if (e->d_name[0] == '.') // hidden, "." and ".."
                continue;
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
            {
                const std::string child = level.path + e->d_name;
                struct stat cs, ls;
                folder = ::stat(child.c_str(), &cs) == 0 && S_ISDIR(cs.st_mode);
                if (folder && ::lstat(child.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode) && !is_inside(child))
                    continue;
            }
            level.entries.emplace_back(e->d_name, folder);
        }
        ::closedir(dir);
        stack.push_back(std::move(level));
    };

    enter(root);
    const bool case_sensitive = juce::File::areFileNamesCaseSensitive();
    while (!stack.empty() && count < kCapacity)
    {
        Level& top = stack.back();
        if (top.next == top.entries.size())
        {
            stack.pop_back();
            continue;
        }
        const auto& [name, folder] = top.entries[top.next++];
        const std::string path = top.path + name;
        if (folder)
        {
            enter(path);
            continue;
        }
        // A path that is no UTF-8 (in the name or a folder's) cannot become a juce::String safely:
        // JUCE's copy overruns on one.
        if (name[0] != '=' || !sgxml::is_valid_utf8_text(path.data(), path.size()) ||
            !juce::String::fromUTF8(name.c_str()).matchesWildcard("=*.txt", !case_sensitive))
            continue;
        const juce::File file(juce::String::fromUTF8(path.c_str()));
        if (!file.getFileNameWithoutExtension().startsWith("="))
            continue;
        paths[static_cast<size_t>(count)] = file.getFullPathName();
        keys_of(paths[static_cast<size_t>(count)], note_keys[static_cast<size_t>(count)],
                program_keys[static_cast<size_t>(count)]);
        ++count;
    }
}

} // namespace tessmar
