#include "preset_files.h"

#include "preset_text.h"
#include "docs/shape_files.h"
#include "platform_paths.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>

namespace tessmar::presets
{

std::unique_ptr<juce::XmlElement> read_preset_element(const juce::File& file, const char* device_name)
{
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(file, kMaxTextBytes, bytes))
        return {};
    const auto* data = static_cast<const char*>(bytes.getData());
    if (count_characters(data, bytes.getSize()) < 10)
        return {};
    std::unique_ptr<juce::XmlElement> xml;
    const juce::String header = juce::String::fromUTF8(device_name != nullptr ? device_name : "") + "_PRESET";
    if (decode_preset_text(data, bytes.getSize(), header, xml) != LOAD_OK)
        return {};
    return xml;
}

bool is_regular_file(const juce::File& file)
{
    struct stat st;
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

juce::File existing_preset_file(const juce::File& file)
{
    if (file == juce::File() || is_regular_file(file) || file.getFileExtension() != ".txt")
        return file;
    const juce::String stem = file.getFullPathName().dropLastCharacters(3);
    // The seven other ways of writing "txt"; bit i upper-cases letter i.
    for (int mask = 1; mask < 8; ++mask)
    {
        juce::String extension;
        for (int i = 0; i < 3; ++i)
        {
            const juce::juce_wchar c = juce::String("txt")[i];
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
    const int end = bracket >= start ? bracket : text.length();
    return text.substring(0, start) + text.substring(start, end).replace(from, to) + text.substring(end);
}

bool replace_in_tail(const juce::File& file, const juce::String& from, const juce::String& to)
{
    juce::MemoryBlock bytes;
    if (from.isEmpty() || !file.existsAsFile() || !sgxml::read_regular_file(file, kMaxTextBytes, bytes))
        return false;
    const auto* data = static_cast<const char*>(bytes.getData());
    const std::string_view text(data, bytes.getSize());
    const size_t marker = text.rfind(":END");
    if (marker == std::string_view::npos)
        return false;
    const size_t start = marker + 4;
    const juce::String tail = juce::String::fromUTF8(data + start, static_cast<int>(text.size() - start))
                                  .replace(from, to, true)
                                  .replace("\r\n", "\n")
                                  .replace("\n", "\r\n");

    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(data, start))
            return false;
        const char* utf8 = tail.toRawUTF8();
        if (!out.write(utf8, std::strlen(utf8)))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace tessmar::presets
