#include "presets/preset_pack_files.h"

#include "docs/shape_files.h"
#include "docs/xml_guard.h"
#include "presets/preset_files.h"
#include "platform_paths.h"

#include <string>

namespace tessmar::presets
{
namespace
{

constexpr int kReadChunk = 65536;
// The end record of a zip lies in the last 22 bytes plus a comment of at most 65535.
constexpr juce::int64 kZipTailBytes = 22 + 65535;

// A pack name that stays one plain folder right below the presets folder.
bool plain_folder_name(const juce::String& name)
{
    return name.isNotEmpty() && !name.startsWithChar('.') && !name.containsAnyOf("/\\");
}

// Whether the file ends with a zip's end record: an archive without entries, not a broken one.
bool has_zip_end_record(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    const juce::int64 size = in.getTotalLength();
    const juce::int64 start = std::max<juce::int64>(0, size - kZipTailBytes);
    if (!in.setPosition(start))
        return false;
    juce::MemoryBlock tail;
    in.readIntoMemoryBlock(tail, size - start);
    const auto* bytes = static_cast<const unsigned char*>(tail.getData());
    for (size_t i = tail.getSize(); i >= 4; --i)
        if (bytes[i - 4] == 'P' && bytes[i - 3] == 'K' && bytes[i - 2] == 5 && bytes[i - 1] == 6)
            return true;
    return false;
}

// Reads a whole entry, at most the cap, into the start of `buffer` (grown as needed and kept for
// the next entry); its size, or -1 when it gives no data or more than the cap.
juce::int64 read_entry(juce::InputStream& in, juce::MemoryBlock& buffer)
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
        if (static_cast<juce::int64>(total) > kMaxPackEntryBytes)
            return -1;
    }
    return total > 0 ? static_cast<juce::int64>(total) : -1;
}

} // namespace

PackInstall install_pack(const juce::File& archive, const juce::File& presets)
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
    result.folder = presets.getChildFile(result.pack_name);
    if (!plain_folder_name(result.pack_name) || result.folder.getParentDirectory() != presets)
        return result;

    result.outcome = PackInstall::Outcome::failed;
    juce::ZipFile zip(archive);
    if (zip.getNumEntries() == 0 && !has_zip_end_record(archive))
    {
        result.error = 1;
        return result;
    }
    if (!result.folder.isDirectory() && !result.folder.createDirectory().wasOk())
    {
        result.error = 2;
        return result;
    }

    juce::MemoryBlock buffer;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry(i);
        const juce::String& path = entry->filename;
        // A name that is not UTF-8 is skipped before any search that could overrun it.
        if (!sgxml::is_valid_utf8_text(path) || !path.endsWithIgnoreCase(".txt") || path.containsIgnoreCase("__MACOSX"))
            continue;
        const juce::String name = path.substring(std::max(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\')) + 1);
        if (name.startsWith("._"))
            continue;
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        if (in == nullptr)
        {
            result.error = 3;
            return result;
        }
        // The stated size is checked first, so a huge entry is refused before any of it is read.
        const juce::int64 size = entry->uncompressedSize > kMaxPackEntryBytes ? -1 : read_entry(*in, buffer);
        if (size < 0)
        {
            result.error = 4;
            return result;
        }
        const juce::File target = result.folder.getChildFile(name);
        if (target.getParentDirectory() != result.folder ||
            !_write_file_replacing(target, buffer.getData(), static_cast<size_t>(size)))
        {
            result.error = 5;
            return result;
        }
        ++result.count;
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
        juce::File destination = pack.getChildFile(source.getFileName());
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
