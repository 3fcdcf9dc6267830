#include "file_drops.h"

#include "post_text.h"
#include "docs/shape_files.h"
#include "docs/xml_guard.h"
#include "gui/async_boxes.h"
#include "gui/file_placement.h"
#include "gui/zip_reader.h"
#include "panel/panel_state.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "preset_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace tessmar::editor::drops
{

namespace
{

using tessmar::files::folder_ignores_case;
using tessmar::files::hidden_sibling;

// The one dragged file when it is a regular file (links followed); a default File otherwise.
juce::File single_regular_file(const juce::StringArray& files)
{
    if (files.size() != 1 || !juce::File::isAbsolutePath(files[0]))
        return {};
    struct stat st
    {
    };
    // stat neither opens nor blocks: a pipe, a device or a folder is refused without touching it.
    if (::stat(files[0].toRawUTF8(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return juce::File(files[0]);
}

// The digits at the start of `text` as a number, saturating at INT_MAX.
int leading_number(const juce::String& text)
{
    long long n = 0;
    for (auto p = text.getCharPointer(); p.isDigit(); ++p)
    {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(n);
}

// ASCII letters compared without case, as the device name's marker is looked up.
const char* find_ignoring_case(const char* data, size_t size, const char* marker)
{
    const size_t n = std::strlen(marker);
    for (size_t i = 0; i + n <= size; ++i)
    {
        size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(data[i + k])) ==
                            std::tolower(static_cast<unsigned char>(marker[k])))
            ++k;
        if (k == n)
            return data + i;
    }
    return nullptr;
}

// Whether a preset text's device part (its text up to the first "_PRESET:", or the whole text
// without one) is `device_name`, from its first bytes.
bool is_device_preset(const juce::File& file, const char* device_name)
{
    juce::MemoryBlock start;
    bool whole = false;
    if (!sgxml::read_regular_file_start(file, kPresetProbeBytes, start, whole))
        return false;
    const auto* data = static_cast<const char*>(start.getData());
    const char* marker = find_ignoring_case(data, start.getSize(), "_PRESET:");
    // Without the marker in the first bytes, the device part of a longer file is longer than any
    // device name.
    if (marker == nullptr && !whole)
        return false;
    const size_t length = marker != nullptr ? static_cast<size_t>(marker - data) : start.getSize();
    const size_t device_length = strnlen(device_name, 128);
    return length == device_length && std::memcmp(data, device_name, length) == 0;
}

void show_box(const juce::String& title, const juce::String& message)
{
    gui::AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, title, message);
}

// ---- update archives --------------------------------------------------------------------------

// An entry name that stays inside the folder it is unpacked into: neither absolute nor with a ".."
// part.
bool stays_inside(const juce::String& name)
{
    if (name.startsWithChar('/') || name.startsWithChar('\\') || (name.length() >= 2 && name[1] == ':'))
        return false;
    juce::StringArray parts;
    parts.addTokens(name, "/\\", "");
    for (const auto& part : parts)
        if (part == "..")
            return false;
    return true;
}

// The real path of an existing folder, or empty.
juce::String real_path(const juce::File& folder)
{
    char* resolved = ::realpath(folder.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    juce::String path = juce::String::fromUTF8(resolved);
    std::free(resolved);
    return path;
}

bool lies_within(const juce::File& folder, const juce::String& real_root)
{
    const auto real = real_path(folder);
    return real.isNotEmpty() && (real == real_root || real.startsWith(real_root + "/"));
}

// One entry as it will land: its path below the unpack folder, "/"-separated, without empty or "."
// parts (empty for the folder itself).
struct Planned
{
    const zip::Entry* entry;
    juce::String path;
    bool folder;
};

// Whether two entries would land on one name: two entries of one path, or a file where another
// entry needs a folder; or, with a `folder`, an entry would land on what it holds of the other kind:
// a file where it needs a folder, a folder where it writes a file. With `ignore_case`, paths that
// differ only in letter case are one.
bool names_clash(const std::vector<Planned>& planned, bool ignore_case, const juce::File* folder)
{
    const auto key = [ignore_case](const juce::String& path) { return ignore_case ? path.toLowerCase() : path; };
    // Joined as text: getChildFile would take a leading "~" for the home folder.
    const auto held = [folder](const juce::String& path) { return juce::File(folder->getFullPathName() + "/" + path); };
    std::set<juce::String> named;
    std::set<juce::String> folders; // every folder a path passes through, or a folder entry names
    for (const auto& p : planned)
    {
        if (!named.insert(key(p.path)).second)
            return true;
        for (int slash = p.path.indexOfChar('/'); slash >= 0; slash = p.path.indexOfChar(slash + 1, '/'))
            if (const auto path = p.path.substring(0, slash); folders.insert(key(path)).second)
                if (folder != nullptr && held(path).existsAsFile())
                    return true;
        if (folder != nullptr && (p.folder ? held(p.path).existsAsFile() : held(p.path).isDirectory()))
            return true;
    }
    for (const auto& p : planned)
        if (!p.folder && folders.count(key(p.path)) != 0)
            return true;
    return false;
}

// What one update install has made so far: the folders it created and the files it wrote beside
// their places. Nothing is put in place until every file is written; then all are renamed into
// place, each file they replace kept aside until the last is in, and on any failure every one goes
// back. Unless committed, everything the install made goes again: a failed install leaves the
// folder as it was.
class UpdateStage
{
public:
    UpdateStage(juce::String root, std::function<int(const char*, const char*)> rename_step)
        : real_root(std::move(root))
        , rename(std::move(rename_step))
    {
    }
    ~UpdateStage()
    {
        for (const auto& [temp, target] : files)
            ::unlink(temp.getFullPathName().toRawUTF8());
        if (done)
            return;
        // Deepest first; a folder that holds anything else stays.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            ::rmdir(it->getFullPathName().toRawUTF8());
    }

    // Creates `folder` and checks that, links resolved, it lies in the unpack folder. Its deepest
    // part that exists already (a link counts, even a broken one) is checked first: creating below a
    // link that leads outside would make the missing folders there.
    bool make_folder(const juce::File& folder)
    {
        juce::File existing = folder;
        juce::Array<juce::File> missing;
        while (!existing.exists() && !existing.isSymbolicLink() && existing.getParentDirectory() != existing)
        {
            missing.insert(0, existing);
            existing = existing.getParentDirectory();
        }
        if (!lies_within(existing, real_root))
            return false;
        for (const auto& f : missing)
        {
            if (!f.createDirectory().wasOk())
                return false;
            folders.push_back(f);
        }
        return lies_within(folder, real_root);
    }

    // Streams one entry into a new hidden file beside `target`. The stream must give exactly the
    // entry's bytes (its size and CRC-32), never more than the cap.
    enum class Written
    {
        ok,
        failed,
        damaged,
    };
    Written write(zip::EntryStream& in, juce::int64 size, const juce::File& target)
    {
        if (target.isDirectory())
            return Written::failed;
        const auto temp = hidden_sibling(target, ".part");
        const int fd = ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return Written::failed;
        files.push_back({ temp, target });
        bool ok = true;
        juce::int64 total = 0;
        juce::HeapBlock<char> buffer(65536);
        while (ok)
        {
            const int n = in.read(buffer.get(), 65536);
            if (n <= 0)
                break;
            total += n;
            if (total > size || total > kMaxUpdateEntryBytes)
            {
                ::close(fd);
                return Written::damaged;
            }
            for (int done_now = 0; ok && done_now < n;)
            {
                const auto w = ::write(fd, buffer.get() + done_now, static_cast<size_t>(n - done_now));
                if (w > 0)
                    done_now += static_cast<int>(w);
                else if (!(w < 0 && errno == EINTR))
                    ok = false;
            }
        }
        ok = (::close(fd) == 0) && ok;
        if (!ok)
            return Written::failed;
        // A damaged entry inflates to other bytes, or fewer, than its headers say.
        return in.intact() ? Written::ok : Written::damaged;
    }

    // Renames every written file into place, all or nothing.
    bool commit()
    {
        done = tessmar::files::place_all(files, rename);
        return done;
    }

private:
    juce::String real_root;
    std::function<int(const char*, const char*)> rename;
    std::vector<juce::File> folders;
    std::vector<std::pair<juce::File, juce::File>> files; // written, its place
    bool done = false;
};

} // namespace

UpdateInstall install_update(const juce::File& archive, const juce::File& folder, const UpdateOptions& options)
{
    using Outcome = UpdateInstall::Outcome;
    UpdateInstall result;
    const auto refuse = [&result](Outcome outcome, const juce::String& feature = {})
    {
        result.outcome = outcome;
        result.feature = feature;
        return result;
    };
    const auto real_root = real_path(folder);
    if (real_root.isEmpty() || !folder.isDirectory())
        return result;
    zip::Archive zip;
    switch (zip.open(archive, kMaxUpdateEntries))
    {
        case zip::Archive::Status::ok:
            break;
        case zip::Archive::Status::not_a_zip:
        case zip::Archive::Status::damaged:
            return refuse(Outcome::damaged);
        case zip::Archive::Status::unsupported:
            return refuse(Outcome::unsupported, zip.feature());
        case zip::Archive::Status::too_many:
            return refuse(Outcome::unsupported, "more than " + juce::String(kMaxUpdateEntries) + " entries");
    }
    // An update that brings nothing is not what was published.
    if (zip.entries().empty())
        return refuse(Outcome::damaged);

    // Every entry, what they declare together, and every name against every other and against the
    // folder, is checked before the first is written.
    std::vector<Planned> planned;
    planned.reserve(zip.entries().size());
    juce::int64 total = 0;
    for (const auto& entry : zip.entries())
    {
        if (entry.name.isEmpty())
            return refuse(Outcome::damaged);
        if (entry.is_link)
            return refuse(Outcome::unsupported, "symbolic links");
        if (!stays_inside(entry.name))
            return refuse(Outcome::unsupported, "names that lead outside its folder");
        if (entry.size > kMaxUpdateEntryBytes)
            return refuse(Outcome::unsupported, "files above " + juce::String(kMaxUpdateEntryBytes >> 20) + " MiB");
        total += entry.size;
        const auto name = entry.name.replaceCharacter('\\', '/');
        juce::StringArray parts;
        parts.addTokens(name, "/", "");
        parts.removeEmptyStrings();
        parts.removeString(".");
        Planned p { &entry, parts.joinIntoString("/"), name.endsWithChar('/') };
        if (p.path.isEmpty())
        {
            // The unpack folder itself.
            if (p.folder)
                continue;
            return refuse(Outcome::damaged);
        }
        planned.push_back(std::move(p));
    }
    if (total > kMaxUpdateBytes)
        return refuse(Outcome::unsupported, "more than " + juce::String(kMaxUpdateBytes >> 20) + " MiB of files");
    for (const auto& p : planned)
    {
        switch (zip::Archive::check(*p.entry))
        {
            case zip::EntryCheck::ok:
                break;
            case zip::EntryCheck::unsupported:
                return refuse(Outcome::unsupported, zip::unsupported_feature(*p.entry));
            case zip::EntryCheck::damaged:
                return refuse(Outcome::damaged);
        }
    }
    // Entries that name one path, or a file and a folder alike, make no archive an update is built
    // as: it is damaged. One that meets what the folder holds, or names that differ only in letter
    // case where the folder takes them for one, cannot be written there.
    if (names_clash(planned, false, nullptr))
        return refuse(Outcome::damaged);
    const bool ignore_case = options.ignore_case.has_value() ? *options.ignore_case : folder_ignores_case(folder);
    if (names_clash(planned, ignore_case, &folder))
        return result;

    UpdateStage stage(real_root, options.rename);
    for (const auto& p : planned)
    {
        // Joined as text: getChildFile would take a leading "~" for the home folder.
        const juce::File target(folder.getFullPathName() + "/" + p.path);
        if (p.folder)
        {
            if (!stage.make_folder(target))
                return result;
            continue;
        }
        if (!stage.make_folder(target.getParentDirectory()))
            return result;
        auto in = zip.open_entry(*p.entry);
        if (in == nullptr)
        {
            result.outcome = Outcome::damaged;
            return result;
        }
        switch (stage.write(*in, p.entry->size, target))
        {
            case UpdateStage::Written::ok:
                break;
            case UpdateStage::Written::failed:
                return result;
            case UpdateStage::Written::damaged:
                result.outcome = Outcome::damaged;
                return result;
        }
    }
    if (!stage.commit())
        return result;
    result.outcome = Outcome::installed;
    result.case_ignored = ignore_case;
    for (const auto& p : planned)
        if (!p.folder)
            result.files.add(p.path);
    return result;
}

namespace
{

// ---- presets ---------------------------------------------------------------------------------

void drop_preset(const juce::File& dropped, DropTarget& t)
{
    if (t.bar == nullptr || t.outbox == nullptr)
        return;
    const auto name = dropped.getFileNameWithoutExtension();
    const auto pack = t.bar->shown_pack_folder();
    const auto section = pack.isEmpty() ? juce::String() : pack + "/";
    // The name passes the presets folder's guard: a pack name or a file name that would lead
    // elsewhere gives no file.
    const auto destination = _get_preset_file(t.presets_folder, section + name);
    bool ok = destination != juce::File();
    if (ok && dropped != destination)
    {
        juce::MemoryBlock bytes;
        ok = sgxml::read_regular_file(dropped, presets::kMaxTextBytes, bytes) &&
             sgxml::replace_file_contents(destination, bytes);
    }
    if (!ok)
    {
        show_box(juce::translate("Could not copy & load Preset"), juce::translate("Could not copy & load Preset."));
        return;
    }
    t.outbox->send(posts::load_preset { .path = commands::new_text(destination.getFullPathName()) });
    t.bar->refresh_preset_list(nullptr);
    t.bar->selector_receiver().set_current_selection_from_preset_name(section + name);
    t.outbox->send(posts::set_preset_name { .text = commands::new_text(section + name) });
}

void drop_update(const juce::File& archive, const juce::File& folder)
{
    const auto readme = folder.getChildFile(archive.getFileNameWithoutExtension() + "_ReadMe.txt");
    const auto result = install_update(archive, folder);
    switch (result.outcome)
    {
        case UpdateInstall::Outcome::installed:
            break;
        case UpdateInstall::Outcome::failed:
            show_box(
                juce::translate("Couldn't Install update"),
                juce::translate("Update couldn't be Installed (could not write file), Please check your permissions."));
            return;
        case UpdateInstall::Outcome::damaged:
            show_box(
                juce::translate("Couldn't Install update"),
                juce::translate("Update couldn't be Installed (the archive is damaged), Please download it again."));
            return;
        case UpdateInstall::Outcome::unsupported:
            show_box(juce::translate("Couldn't Install update"),
                     juce::translate("Update couldn't be Installed (the archive uses ") + result.feature +
                         juce::translate(", which is not supported), Please download it again."));
            return;
    }
    juce::String message;
    juce::MemoryBlock text;
    // A readme the folder held before belongs to no install of this archive.
    if (result.brought(readme.getFileName()) && sgxml::read_regular_file(readme, kMaxUpdateEntryBytes, text))
    {
        message = _text_from_file_bytes(static_cast<const char*>(text.getData()), text.getSize()) +
                  "\n\nPlease save and reload your project to apply changes.\n\n";
        readme.deleteFile();
    }
    show_box(juce::translate("New update Successfully installed"), message);
}

} // namespace

int update_code(const juce::StringArray& files)
{
    if (!sgxml::is_valid_utf8_text(files[0]))
        return -1;
    const auto file = single_regular_file(files);
    if (file == juce::File())
        return -1;
    const auto prefix = juce::translate("TORV Tessmar_UPDATE_");
    const auto name = file.getFileName();
    if (!name.startsWith(prefix) || !name.endsWith(juce::translate(".zip")))
        return -1;
    const int code = leading_number(name.fromFirstOccurrenceOf(prefix, false, true));
    return code >= 101 && code <= 199 ? code : -1;
}

juce::String pack_name(const juce::StringArray& files)
{
    if (!sgxml::is_valid_utf8_text(files[0]))
        return {};
    const auto file = single_regular_file(files);
    if (file == juce::File())
        return {};
    const auto prefix = juce::translate("TORV Tessmar_PACK_");
    const auto extension = juce::translate(".zip");
    const auto name = file.getFileName();
    if (!name.startsWith(prefix) || !name.endsWith(extension))
        return {};
    return name.fromFirstOccurrenceOf(prefix, false, true).upToLastOccurrenceOf(extension, false, true);
}

juce::String preset_name(const juce::StringArray& files, const char* device_name, bool shift)
{
    const auto file = single_regular_file(files);
    if (file == juce::File())
        return {};
    const auto extension = juce::translate(".txt");
    const auto name = file.getFileName();
    if (!name.endsWith(extension) || !(shift || is_device_preset(file, device_name)))
        return {};
    return name.upToLastOccurrenceOf(extension, false, true);
}

juce::String midi_groove(const juce::StringArray& files)
{
    const auto file = single_regular_file(files);
    if (file == juce::File() || !file.getFileName().endsWith(juce::translate(".mid")))
        return {};
    return file.getFullPathName();
}

Classified classify(const juce::StringArray& files, const char* device_name, bool shift)
{
    Classified c;
    c.update = update_code(files);
    c.pack = pack_name(files);
    c.preset = preset_name(files, device_name, shift);
    c.midi = midi_groove(files);
    return c;
}

void show_hint(panel::DropHints& hints, const Classified& c)
{
    if (c.is_update())
    {
        hints.update_code = c.update;
    }
    else if (c.is_pack())
    {
        hints.pack = true;
        hints.pack_name = c.pack;
    }
    else if (c.is_preset())
    {
        hints.preset = true;
        hints.preset_name = c.preset;
    }
}

void clear_hints(panel::DropHints& hints)
{
    hints.update_code = -1;
    hints.pack = false;
    hints.pack_name.clear();
    hints.preset = false;
    hints.preset_name.clear();
}

void drop(const juce::StringArray& files, const Classified& c, DropTarget& target)
{
    if (!c.any())
        return;
    const juce::File file(files[0]);
    if (c.is_update())
        drop_update(file, target.updates_folder);
    else if (c.is_pack())
    {
        if (target.bar != nullptr)
            target.bar->import_PRESET_Pack(file.getFullPathName());
    }
    else if (c.is_preset())
        drop_preset(file, target);
}

} // namespace tessmar::editor::drops
