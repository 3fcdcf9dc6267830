/*
 * Reads, renames, moves, fingerprints and cleans up preset text files on disk. The text is handled
 * as two parts split at the last ":END": the encoded preset before it, and a tail with the display
 * name behind it. Renames touch only the tail, and the digest covers only the encoded part, so a
 * preset can still be recognised after its tail has changed. New contents are built in memory and
 * handed to the staged writer, which either replaces the old file or refuses a taken name. The
 * name tests that drive the cleanup also decide which files count as presets when a moved one is
 * searched for.
 */
#include "preset_files.h"

#include "preset_text.h"
#include "docs/shape_files.h"
#include "docs/staged_files.h"
#include "docs/xml_guard.h"
#include "platform_paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tessmar::presets
{

std::unique_ptr<juce::XmlElement> read_preset_element(const juce::File& file, const char* device_name)
{
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(file, kMaxTextBytes, bytes))
        return {};
    const auto* data = static_cast<const char*>(bytes.getData());
    // The minimum is counted in characters, not bytes, and is checked before any decoding.
    if (count_characters(data, bytes.getSize()) < 10)
        return {};
    std::unique_ptr<juce::XmlElement> xml;
    // A null device name gives the header "_PRESET"; a device "Abc" gives "Abc_PRESET".
    const juce::String header = juce::String::fromUTF8(device_name != nullptr ? device_name : "") + "_PRESET";
    if (decode_preset_text(data, bytes.getSize(), header, xml) != LOAD_OK)
        return {};
    return xml;
}

bool is_regular_file(const juce::File& file)
{
    struct stat st;
    // A failing stat, as for a missing file or a dangling link, counts as not regular.
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

juce::File existing_preset_file(const juce::File& file)
{
    // The extension test is case-sensitive, so a path already written as ".TXT" comes back as it
    // is. The other spellings are tried only when the ".txt" path itself is no regular file.
    if (file == juce::File() || is_regular_file(file) || file.getFileExtension() != ".txt")
        return file;
    // Drops the three letters and keeps the dot.
    const juce::String stem = file.getFullPathName().dropLastCharacters(3);
    // The seven other ways of writing "txt"; bit i upper-cases letter i.
    for (int mask = 1; mask < 8; ++mask)
    {
        juce::String extension;
        for (int i = 0; i < 3; ++i)
        {
            const juce::juce_wchar c = juce::String("txt")[i];
            // Mask 1 gives "Txt", mask 5 (binary 101) gives "TxT" and mask 7 gives "TXT". Mask 0
            // would be the "txt" already tested above. When several spellings exist, the lowest
            // mask wins.
            extension += (mask >> i & 1) != 0 ? juce::CharacterFunctions::toUpperCase(c) : c;
        }
        const juce::File other(stem + extension);
        if (is_regular_file(other))
            return other;
    }
    return file;
}

juce::String rename_in_display_name(const juce::String& text, const juce::String& from, const juce::String& to)
{
    const int marker = text.lastIndexOf(":END");
    if (marker < 0 || from.isEmpty())
        return text;
    const int start = marker + 4;
    const int bracket = text.lastIndexOfChar('(');
    // A "(" before the start lies in the encoded part or is missing (-1), and the name then runs
    // to the end of the text. In "abc:ENDLoud (Bass)" the start is 7 and the bracket 12, so only
    // "Loud " is searched, and "Loud" to "Soft" gives "abc:ENDSoft (Bass)". The match is
    // case-sensitive, unlike the one in replace_in_tail.
    const int end = bracket >= start ? bracket : text.length();
    return text.substring(0, start) + text.substring(start, end).replace(from, to) + text.substring(end);
}

bool replace_in_tail(const juce::File& file, const juce::String& from, const juce::String& to, int* error)
{
    const auto fail = [error](int code)
    {
        if (error != nullptr)
            *error = code;
        return false;
    };
    if (from.isEmpty())
        return fail(EINVAL);
    // Tested before the regular-file check, which would otherwise report a folder as ENOENT.
    if (file.isDirectory())
        return fail(EISDIR);
    // A pipe or a device there is no preset either.
    if (!is_regular_file(file))
        return fail(ENOENT);
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(file, kMaxTextBytes, bytes))
        return fail(EINVAL);
    const auto* data = static_cast<const char*>(bytes.getData());
    const std::string_view text(data, bytes.getSize());
    const size_t marker = text.rfind(":END");
    if (marker == std::string_view::npos)
        return fail(EINVAL);
    const size_t start = marker + 4;
    // CR LF is first reduced to LF, so that the last step cannot turn an existing CR LF into CR CR
    // LF. Line ends brought in by the replacement text are normalised too, because the renaming
    // comes first.
    const juce::String tail = juce::String::fromUTF8(data + start, static_cast<int>(text.size() - start))
                                  .replace(from, to, true)
                                  .replace("\r\n", "\n")
                                  .replace("\n", "\r\n");
    // The head, including ":END", is copied as raw bytes and never passes through a String, so it
    // cannot be re-encoded.
    juce::MemoryBlock rewritten(data, start);
    const char* utf8 = tail.toRawUTF8();
    // The length has to be in UTF-8 bytes; the String's own length counts characters and would cut
    // off a name with accents.
    rewritten.append(utf8, std::strlen(utf8));
    return sgxml::write_file_staged(file, rewritten.getData(), rewritten.getSize(), true, sgxml::Placing::replace,
                                    error);
}

bool move_preset_file(const juce::File& source, const juce::File& destination, const juce::String& from,
                      const juce::String& to, bool from_pack_to_top, int* error)
{
    const auto fail = [error](int code)
    {
        // A code of 0 is turned into EIO, so a failure never reports success through the error
        // value.
        if (error != nullptr)
            *error = code != 0 ? code : EIO;
        return false;
    };
    if (source.isDirectory())
        return fail(EISDIR);
    juce::MemoryBlock bytes;
    if (!is_regular_file(source))
        return fail(ENOENT);
    if (!sgxml::read_regular_file(source, kMaxTextBytes, bytes))
        return fail(EIO);
    // Comes after the read, so a missing or unreadable source still fails. It must come before the
    // write, which would refuse the destination because the source itself holds that name.
    if (destination == source)
        return true;
    const juce::String text = _text_from_file_bytes(static_cast<const char*>(bytes.getData()), bytes.getSize());
    juce::String renamed = text;
    // A pack preset's display name starts with "/"; back at the top level it is the name alone.
    if (from_pack_to_top)
        renamed = rename_in_display_name(renamed, "/" + from, to);
    renamed = rename_in_display_name(renamed, from, to);
    // When no name matched, the bytes read from the source are written as they are, without a
    // round trip through String.
    if (renamed != text)
    {
        const char* utf8 = renamed.toRawUTF8();
        bytes = juce::MemoryBlock(utf8, std::strlen(utf8));
    }
    // The destination is complete before the source is removed, so a failure here leaves the
    // source untouched. The writer fills in the error itself.
    if (!sgxml::write_file_staged(destination, bytes.getData(), bytes.getSize(), true, sgxml::Placing::keep_existing,
                                  error))
        return false;
    if (::unlink(source.getFullPathName().toRawUTF8()) == 0)
        return true;
    // Kept where it was: the copy goes again.
    const int code = errno;
    ::unlink(destination.getFullPathName().toRawUTF8());
    // Reports why the source could not be removed; the code was saved because the second unlink
    // may overwrite errno.
    return fail(code);
}

FileState file_state(const juce::File& file)
{
    FileState state;
    struct stat st
    {
    };
    // Links are followed, so the state is that of the target. Any stat failure gives the default
    // state, and two missing files therefore compare equal.
    if (::stat(file.getFullPathName().toRawUTF8(), &st) != 0)
        return state;
    state.exists = true;
    // Device and inode together identify the file itself: one renamed into place has another
    // inode, even if size and times match.
    state.device = static_cast<juce::uint64>(st.st_dev);
    state.inode = static_cast<juce::uint64>(st.st_ino);
    state.size = static_cast<juce::int64>(st.st_size);
    // Widened to 64 bits before multiplying, so the product does not depend on the width of
    // time_t. 2 s and 5 ns give 2000000005.
    state.modified_ns = static_cast<juce::int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The change time also moves when a program sets the modification time back.
    state.changed_ns = static_cast<juce::int64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return state;
}

std::optional<juce::int64> preset_content_digest(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(file, kMaxTextBytes, bytes))
        return std::nullopt;
    const std::string_view text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const size_t marker = text.rfind(":END");
    // Without a marker the whole text is hashed.
    const std::string_view encoded = text.substr(0, marker == std::string_view::npos ? text.size() : marker);
    // FNV-1a over the bytes.
    juce::uint64 hash = 14695981039346656037ull;
    // The cast to an unsigned byte matters where char is signed: a byte such as 0xE9 would
    // otherwise be sign-extended and flip the upper bits of the hash. The multiplication wraps
    // modulo 2^64 by design of the hash.
    for (const char c : encoded)
        hash = (hash ^ juce::uint8(c)) * 1099511628211ull;
    // The value may come out negative; it is only good for comparing for equality.
    return static_cast<juce::int64>(hash);
}

juce::File find_moved_preset(const juce::File& presets_folder, const juce::File& gone, juce::int64 digest)
{
    const juce::String stem = gone.getFileNameWithoutExtension();
    juce::Array<juce::File> folders { presets_folder };
    // Not recursive: the search covers the presets folder first, then the folders directly in it.
    folders.addArray(
        _find_child_files(presets_folder, juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no));
    for (const auto& folder : folders)
    {
        if (sgxml::is_staged_name(folder.getFileName()))
            continue;
        juce::Array<juce::File> candidates =
            _find_child_files(folder, juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        // Sorting makes the choice within a folder repeatable when several files hold the same
        // preset.
        candidates.sort();
        for (const auto& file : candidates)
        {
            const juce::String name = file.getFileNameWithoutExtension();
            // The name is tested before the digest, so that only likely files are read. For the
            // stem "Loud", "Loud" and "Loud2" pass, since an empty rest also contains only digits,
            // while "Loud b" does not.
            if (file == gone || !is_preset_file_name(file.getFileName()) || !name.startsWith(stem) ||
                !name.substring(stem.length()).containsOnly("0123456789"))
                continue;
            // An unreadable file has no digest, and an empty optional never equals a value, so it
            // is passed over.
            if (preset_content_digest(file) == digest)
                return file;
        }
    }
    return {};
}

namespace
{

bool hex_digits(const juce::String& text, int most)
{
    // Upper-case digits and an empty text are refused.
    return text.isNotEmpty() && text.length() <= most && text.containsOnly("0123456789abcdef");
}

// ".Name_temp1f2e.txt": JUCE's hidden temporary file beside "Name.txt" (a number may follow the
// digits when the first choice was taken).
bool is_old_hidden_temporary(const juce::String& name)
{
    if (!name.startsWithChar('.') || !name.endsWithIgnoreCase(".txt"))
        return false;
    const juce::String stem = name.dropLastCharacters(4);
    const int temp = stem.lastIndexOf("_temp");
    const juce::String digits = stem.substring(temp + 5);
    // In ".Loud_temp1f2e.txt" the "_temp" is at 5 and the digits are "1f2e". With a number added,
    // "1f2e3d4c2" is 9 long and fails the first test, but trimmed to "1f2e3d4c" it passes the
    // second. A name without "_temp" gives -1 and is refused.
    return temp >= 1 && (hex_digits(digits, 8) || hex_digits(digits.trimCharactersAtEnd("0123456789"), 8));
}

// The preset name an earlier install moved ".Name.txt.old1f2e" aside from, or empty.
juce::String moved_aside_from(const juce::String& name)
{
    const int old = name.lastIndexOf(".old");
    // In ".Loud.txt.old1f2e" the ".old" is at 9, the digits are "1f2e" and the name between is
    // "Loud.txt". A position below 2 means that ".old" is missing or that no name stands before
    // it.
    if (!name.startsWithChar('.') || old < 2 || !hex_digits(name.substring(old + 4), 16))
        return {};
    const juce::String original = name.substring(1, old);
    return original.endsWithIgnoreCase(".txt") ? original : juce::String();
}

// Cleans one folder; the plain folders in it (not links) go into `folders` when given.
void clean_folder(const juce::File& folder, std::vector<juce::File>* folders)
{
    // Leftovers are hidden: only such names are looked at.
    std::vector<std::string> hidden;
    if (DIR* dir = ::opendir(folder.getFullPathName().toRawUTF8()))
    {
        while (const dirent* e = ::readdir(dir))
        {
            const bool dots = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
            if (e->d_name[0] == '.')
            {
                if (!dots)
                    hidden.emplace_back(e->d_name);
                continue;
            }
            // Only a folder's name is made into a file.
            if (folders == nullptr || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) ||
                !sgxml::is_valid_utf8_text(e->d_name, std::strlen(e->d_name)))
                continue;
            const juce::File child(folder.getFullPathName() + "/" + juce::String::fromUTF8(e->d_name));
            struct stat st
            {
            };
            // Some file systems report no entry type, and lstat then decides. It does not follow
            // links, so a linked folder is not entered.
            if (e->d_type == DT_DIR || (::lstat(child.getFullPathName().toRawUTF8(), &st) == 0 && S_ISDIR(st.st_mode)))
                folders->push_back(child);
        }
        ::closedir(dir);
    }
    // Entries are renamed and removed only after the directory is closed, since changing a folder
    // while reading it leaves open which entries are still returned.
    for (const auto& raw : hidden)
    {
        // A name that is no UTF-8 is none the plug-in made.
        if (!sgxml::is_valid_utf8_text(raw.data(), raw.size()))
            continue;
        const juce::String name = juce::String::fromUTF8(raw.data(), static_cast<int>(raw.size()));
        const juce::File entry(folder.getFullPathName() + "/" + name);
        // Handled before the regular-file test below, which would skip a staged folder.
        if (sgxml::is_staged_name(name))
        {
            sgxml::remove_abandoned(entry);
            continue;
        }
        struct stat st
        {
        };
        if (::lstat(entry.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (is_old_hidden_temporary(name))
        {
            ::unlink(entry.getFullPathName().toRawUTF8());
            continue;
        }
        const juce::String original = moved_aside_from(name);
        if (original.isEmpty())
            continue;
        // The preset's only copy when a kill came before the new file was in: it goes back, never
        // over a file that holds the name.
        const juce::String target = folder.getFullPathName() + "/" + original;
        // The set-aside copy is deleted only when the name is known to be taken. After any other
        // failure it stays, as it may be the only copy.
        if (sgxml::rename_keeping_existing(entry.getFullPathName().toRawUTF8(), target.toRawUTF8()) != 0 &&
            errno == EEXIST)
            ::unlink(entry.getFullPathName().toRawUTF8());
    }
}

} // namespace

bool is_write_leftover(const juce::String& file_name)
{
    return sgxml::is_staged_name(file_name) || is_old_hidden_temporary(file_name);
}

bool is_preset_file_name(const juce::String& file_name)
{
    // The extension alone is not enough: ".Loud_temp1f2e.txt" ends in ".txt" too.
    return file_name.endsWithIgnoreCase(".txt") && !is_write_leftover(file_name);
}

void clean_write_leftovers(const juce::File& presets_folder)
{
    if (!presets_folder.isDirectory())
        return;
    std::vector<juce::File> packs;
    // This pass collects the packs, and the passes over them get no list, which ends the descent
    // one level down.
    clean_folder(presets_folder, &packs);
    // Staging folders are hidden, so none is among them.
    for (const auto& pack : packs)
        clean_folder(pack, nullptr);
}

} // namespace tessmar::presets
