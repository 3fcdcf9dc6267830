#include "shape_files.h"

#include "platform_paths.h"
#include "window/window_size.h"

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

} // namespace tessmar::editor
