#include "presets/preset_pack_files.h"

#include "docs/shape_files.h"
#include "docs/staged_files.h"
#include "docs/xml_guard.h"
#include "gui/file_placement.h"
#include "gui/zip_reader.h"
#include "presets/preset_files.h"
#include "platform_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessmar::presets
{
namespace
{

constexpr int kReadChunk = 65536;

// A pack name that stays one plain folder right below the presets folder.
// A child joined as text: getChildFile reads a leading "~" as a home folder, so a preset or pack
// called "~Pad" would land elsewhere (or be refused as outside its folder).
juce::File child_named(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + "/" + name);
}

bool plain_folder_name(const juce::String& name)
{
    return name.isNotEmpty() && !name.startsWithChar('.') && !name.containsAnyOf("/\\");
}

// Reads a whole entry into the start of `buffer` (grown as needed and kept for the next entry): its
// size, or -1 when it gives no data or other than the `declared` size it was checked by.
juce::int64 read_entry(zip::EntryStream& in, juce::int64 declared, juce::MemoryBlock& buffer)
{
    size_t total = 0;
    for (;;)
    {
        if (buffer.getSize() < total + kReadChunk)
            buffer.setSize(total + kReadChunk);
        const int got = in.read(static_cast<char*>(buffer.getData()) + total, kReadChunk);
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
        if (static_cast<juce::int64>(total) > declared)
            return -1;
    }
    return total > 0 && static_cast<juce::int64>(total) == declared ? static_cast<juce::int64>(total) : -1;
}

// The preset files of one import: each is written into a staging folder inside the pack folder first
// (a hidden folder whose files are no presets), and only when every entry is written are they renamed
// onto their places, one rename each, so every name holds its old file or its new one at every
// moment. What a file replaces stays linked in the staging folder until the last is in, and is
// renamed back over it when a later one fails: a failed import leaves no new file, replaces no old
// one and removes the pack folder it made. The staging folder's lock tells others it is in use.
class StagedFiles
{
public:
    StagedFiles(const juce::File& pack, bool made, const RenameStep& rename_step)
        : folder(pack)
        , made_folder(made)
        , rename(rename_step ? rename_step : [](const char* from, const char* to) { return ::rename(from, to); })
    {
        staging.emplace(pack, "install");
    }
    ~StagedFiles()
    {
        staging.reset(); // removes every file not renamed
        // Only an empty folder goes.
        if (!done && made_folder)
            folder.deleteFile();
    }

    bool ready() const { return staging->ok(); }

    bool add(const juce::File& target, const void* data, size_t size)
    {
        const juce::File item = staging->item("new", static_cast<int>(staged.size()));
        if (!write_new(item, data, size))
            return false;
        staged.push_back({ item, target });
        return true;
    }

    // Renames every file into place, all or nothing.
    bool commit()
    {
        struct Placed
        {
            juce::String target;
            juce::File kept; // what the target held, linked aside; none for a new name
        };
        std::vector<Placed> placed;
        const auto undo = [&placed]
        {
            for (auto it = placed.rbegin(); it != placed.rend(); ++it)
                if (it->kept != juce::File())
                    ::rename(it->kept.getFullPathName().toRawUTF8(), it->target.toRawUTF8());
                else
                    ::unlink(it->target.toRawUTF8());
        };
        for (size_t i = 0; i < staged.size(); ++i)
        {
            const auto& [written, target] = staged[i];
            Placed p { target.getFullPathName(), {} };
            struct stat st
            {
            };
            if (::lstat(p.target.toRawUTF8(), &st) == 0)
            {
                // A folder is never replaced: what holds a folder's name gets no file.
                if (S_ISDIR(st.st_mode))
                {
                    undo();
                    return false;
                }
                p.kept = staging->item("old", static_cast<int>(i));
                if (!keep_copy(p.target, p.kept))
                {
                    undo();
                    return false;
                }
            }
            if (rename(written.getFullPathName().toRawUTF8(), p.target.toRawUTF8()) != 0)
            {
                undo();
                return false;
            }
            placed.push_back(p);
        }
        done = true;
        return true;
    }

private:
    static bool write_new(const juce::File& file, const void* data, size_t size)
    {
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        const auto* p = static_cast<const char*>(data);
        bool ok = true;
        for (size_t done_bytes = 0; ok && done_bytes < size;)
        {
            const auto n = ::write(fd, p + done_bytes, size - done_bytes);
            if (n > 0)
                done_bytes += size_t(n);
            else
                ok = n < 0 && errno == EINTR;
        }
        return ::close(fd) == 0 && ok;
    }

    // A second name for what `target` holds, to rename back: a link, or a copy where the file
    // system takes no links.
    static bool keep_copy(const juce::String& target, const juce::File& kept)
    {
        if (::link(target.toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0)
            return true;
        juce::MemoryBlock bytes;
        return sgxml::read_regular_file(juce::File(target), kMaxPackEntryBytes, bytes) &&
               write_new(kept, bytes.getData(), bytes.getSize());
    }

    juce::File folder;
    bool made_folder;
    RenameStep rename;
    bool done = false;
    std::optional<sgxml::StagingFolder> staging;
    std::vector<std::pair<juce::File, juce::File>> staged; // written, target
};

} // namespace

PackInstall install_pack(const juce::File& archive, const juce::File& presets, const RenameStep& rename,
                         std::optional<bool> ignore_case)
{
    PackInstall result;
    // A pipe or device by that name would block or never end: only a regular file is an archive.
    if (!is_regular_file(archive))
        return result;
    result.outcome = PackInstall::Outcome::not_a_pack;
    // JUCE's string searches can read past the end of a path holding broken UTF-8, and the name
    // would become a folder name: such a path is no pack.
    if (!sgxml::is_valid_utf8_text(archive.getFullPathName()))
        return result;
    const juce::String stem = archive.getFileNameWithoutExtension();
    if (!stem.containsIgnoreCase(kPackPrefix))
        return result;
    result.pack_name = stem.replace(kPackPrefix, "", false);
    result.folder = child_named(presets, result.pack_name);
    if (!plain_folder_name(result.pack_name) || result.folder.getParentDirectory() != presets)
        return result;

    result.outcome = PackInstall::Outcome::failed;
    zip::Archive zip;
    switch (zip.open(archive, kMaxPackEntries))
    {
        case zip::Archive::Status::ok:
            break;
        case zip::Archive::Status::not_a_zip:
            result.error = 1;
            return result;
        case zip::Archive::Status::damaged:
            result.error = 7;
            return result;
        case zip::Archive::Status::unsupported:
            result.error = 8;
            result.feature = zip.feature();
            return result;
        case zip::Archive::Status::too_many:
            result.error = 6;
            return result;
    }

    // The entries that install and their file names. What they declare is checked before anything
    // is written: one entry above its cap, or all of them above a pack's.
    struct Planned
    {
        const zip::Entry* entry;
        juce::String name;
    };
    std::vector<Planned> planned;
    juce::int64 total = 0;
    for (const auto& entry : zip.entries())
    {
        const juce::String& path = entry.name;
        if (path.isEmpty() || !path.endsWithIgnoreCase(".txt") || path.containsIgnoreCase("__MACOSX"))
            continue;
        const juce::String name = path.substring(std::max(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\')) + 1);
        if (name.startsWith("._"))
            continue;
        if (entry.size > kMaxPackEntryBytes)
        {
            result.error = 4;
            return result;
        }
        total += entry.size;
        planned.push_back({ &entry, name });
    }
    if (total > kMaxPackBytes)
    {
        result.error = 6;
        return result;
    }
    for (const auto& p : planned)
        switch (zip::Archive::check(*p.entry))
        {
            case zip::EntryCheck::ok:
                break;
            case zip::EntryCheck::unsupported:
                result.error = 8;
                result.feature = zip::unsupported_feature(*p.entry);
                return result;
            case zip::EntryCheck::damaged:
                result.error = 7;
                return result;
        }
    // Flattened, two entries may name one file: the second would replace the first.
    if (planned.size() > 1)
    {
        const bool fold = ignore_case.has_value() ? *ignore_case : files::folder_ignores_case(presets);
        std::set<juce::String> names;
        for (const auto& p : planned)
            if (!names.insert(fold ? p.name.toLowerCase() : p.name).second)
            {
                result.error = 5;
                return result;
            }
    }
    if (planned.empty())
    {
        result.outcome = PackInstall::Outcome::installed;
        return result;
    }

    const bool existed = result.folder.isDirectory();
    if (!existed && !result.folder.createDirectory().wasOk())
    {
        result.error = 2;
        return result;
    }
    StagedFiles files(result.folder, !existed, rename);
    if (!files.ready())
    {
        result.error = 5;
        return result;
    }
    juce::MemoryBlock buffer;
    for (const auto& [entry, name] : planned)
    {
        auto in = zip.open_entry(*entry);
        if (in == nullptr)
        {
            result.error = 3;
            return result;
        }
        const juce::int64 size = read_entry(*in, entry->size, buffer);
        if (size < 0)
        {
            result.error = 4;
            return result;
        }
        // The bytes are not those the archive was made with.
        if (!in->intact())
        {
            result.error = 7;
            return result;
        }
        const juce::File target = child_named(result.folder, name);
        if (target.getParentDirectory() != result.folder || target.isDirectory() ||
            !files.add(target, buffer.getData(), static_cast<size_t>(size)))
        {
            result.error = 5;
            return result;
        }
        ++result.count;
    }
    if (!files.commit())
    {
        result.count = 0;
        result.error = 5;
        return result;
    }
    result.outcome = PackInstall::Outcome::installed;
    return result;
}

juce::String retag_preset_text(const juce::String& text, const juce::String& prefix, const juce::String& name)
{
    const int end = text.lastIndexOf(":END");
    const juce::String head = end < 0 ? text : text.substring(0, end + 4);
    const juce::String tail = end < 0 ? text : text.substring(end + 4);

    // The writer appends the tag as the last "(...)" group; a name may hold brackets of its own.
    juce::String tag;
    if (const int open = tail.lastIndexOfChar('('); open >= 0)
    {
        const int close = tail.indexOfChar(open + 1, ')');
        tag = close < 0 ? tail.substring(open + 1) : tail.substring(open + 1, close);
    }
    std::string bytes = tag.toStdString().substr(0, 4);
    if (!bytes.empty())
    {
        bytes.resize(std::max<size_t>(bytes.size(), 3), '0');
        bytes[1] = '0';
        bytes[2] = '0';
    }
    return head + prefix + "/" + name + "(" + juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())) +
           ")";
}

bool retag_preset_file(const juce::File& source, const juce::File& destination, const juce::String& prefix)
{
    juce::String text;
    if (!source.existsAsFile() || !_read_small_regular_file(source, static_cast<size_t>(kMaxPackEntryBytes), text))
        return false;
    const juce::String retagged = retag_preset_text(text, prefix, source.getFileNameWithoutExtension());
    if (!_write_text_file_replacing(destination, retagged, "\r\n"))
        return false;
    if (!source.getFullPathName().equalsIgnoreCase(destination.getFullPathName()))
        source.deleteFile();
    return true;
}

juce::String clean_pack_name(const juce::String& typed)
{
    return typed.retainCharacters(" abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,?;+=*-_\"&'$%#");
}


bool export_pack(const juce::Array<juce::File>& moved, const juce::File& pack, const juce::String& prefix,
                 const juce::File& archive)
{
    for (const auto& source : moved)
    {
        juce::File destination = child_named(pack, source.getFileName());
        // Two favourites of one name from different folders must not land on one file.
        if (destination != source && destination.exists())
            destination = pack.getNonexistentChildFile(source.getFileNameWithoutExtension(), ".txt", false);
        retag_preset_file(source, destination, prefix);
    }

    juce::ZipFile::Builder builder;
    const auto files = _find_child_files(pack, juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*.txt",
                                         juce::File::FollowSymlinks::no);
    for (const auto& file : files)
    {
        if (!is_regular_file(file))
            continue;
        retag_preset_file(file, file, prefix);
        builder.addFile(file, 9, file.getFileName());
    }

    return _write_stream_replacing(archive,
                                   [&](juce::OutputStream& out) { return builder.writeToStream(out, nullptr); });
}

} // namespace tessmar::presets
