/*
 * Finds, reads, writes and deletes the small files around a shape file, and tells when a file was
 * made. Paths given as text become files through file_of, while deleting goes through
 * delete_unless_folder, so a folder under a matching name stays. Nothing is cached, so a call sees
 * the disk as it is at that moment.
 */
#include "shape_files.h"

#include "platform_paths.h"
#include "window/window_size.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tessmar::editor
{
namespace
{

void delete_unless_folder(const juce::File& file)
{
    if (!file.isDirectory())
        file.deleteFile();
}

// JUCE takes a relative path from the working folder anyway, but asserts on it.
juce::File file_of(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path)
                                            : juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

} // namespace

int read_decimal_file(const juce::File& file)
{
    juce::String text;
    if (!_read_small_regular_file(file, kDecimalFileReadLimit, text))
        return 0;
    return parse_decimal(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::File rating_file_for(const juce::String& shape_path)
{
    // The lower-cased copy is only searched; the cut is made in the path as given, so "A.xml.XML"
    // becomes "A.xml.txt".
    const int dot = shape_path.toLowerCase().lastIndexOf(".xml");
    return file_of(shape_path.substring(0, dot < 0 ? shape_path.length() : dot) + ".txt");
}

void store_rating(const juce::File& rating_file, int rating)
{
    if (rating_file.isDirectory())
        return;
    if (rating >= 1 && rating <= 5)
        _write_text_file_replacing(rating_file, juce::String(rating));
    else
        delete_unless_folder(rating_file);
}

void delete_shape_files(const juce::String& shape_path)
{
    if (shape_path.isEmpty())
        return;
    if (!shape_path.endsWithIgnoreCase("0.xml"))
    {
        delete_unless_folder(file_of(shape_path));
        return;
    }
    const auto stem = shape_path.dropLastCharacters(5);
    for (int n = 0; n <= 9; ++n)
        delete_unless_folder(file_of(stem + juce::String(n) + ".xml"));
}

int64_t file_birth_time_ms(const juce::File& file)
{
    // JUCE reports the status change time in whole seconds, which a chmod moves.
    struct statx st
    {
    };
    // Flag 0 follows links, so a link to a regular file gives the times of that file.
    if (statx(AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_TYPE | STATX_BTIME | STATX_MTIME, &st) != 0 ||
        !S_ISREG(st.stx_mode))
        return 0;
    // statx can succeed without a birth time; the returned mask tells whether one was filled in.
    const auto& t = (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_mtime;
    return static_cast<int64_t>(t.tv_sec) * 1000 + static_cast<int64_t>(t.tv_nsec / 1000000);
}

} // namespace tessmar::editor
