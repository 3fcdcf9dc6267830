#include "preset_text.h"

#include "docs/xml_guard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

namespace tessmar::presets
{
namespace
{

bool is_base64_char(juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard Base64 only: whole quads, padding only at the very end.
bool decode_base64(const juce::String& data, juce::MemoryBlock& out)
{
    const int n = data.length();
    if (n % 4 != 0)
        return false;
    int padding = 0;
    for (int i = 0; i < n; ++i)
    {
        const juce::juce_wchar c = data[i];
        if (c == '=')
        {
            if (i < n - 2)
                return false;
            ++padding;
        }
        else if (padding > 0 || !is_base64_char(c))
            return false;
    }
    juce::MemoryOutputStream stream(out, false);
    return juce::Base64::convertFromBase64(stream, data);
}

} // namespace

size_t count_characters(const char* data, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; i < size; ++i)
        n += (uint8_t(data[i]) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

int decode_preset_text(const char* data, size_t size, const juce::String& expectedHeader,
                       std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();
    if (data == nullptr || count_characters(data, size) < 10)
        return LOAD_TOO_SHORT;
    // The frame is ASCII and is found in the raw bytes: untrusted text never becomes a juce::String,
    // which assumes valid UTF-8.
    const std::string_view text(data, size);
    const size_t first = text.find(':');
    const size_t second = first != std::string_view::npos ? text.find(':', first + 1) : std::string_view::npos;
    if (second == std::string_view::npos || text.substr(second + 1, 3) != "END")
        return LOAD_NO_END_MARKER;
    if (expectedHeader.isNotEmpty() && text.substr(0, first) != std::string_view(expectedHeader.toRawUTF8()))
        return LOAD_NO_END_MARKER;

    const std::string_view base64 = text.substr(first + 1, second - first - 1);
    for (char c : base64)
        if (!is_base64_char(juce::juce_wchar(uint8_t(c))) && c != '=')
            return LOAD_BAD_BASE64;
    juce::MemoryBlock archive;
    if (!decode_base64(juce::String(base64.data(), base64.size()), archive))
        return LOAD_BAD_BASE64;
    juce::ZipFile zip(new juce::MemoryInputStream(archive, false), true);
    if (zip.getNumEntries() != 1)
        return LOAD_NO_ENTRY;
    const juce::ZipFile::ZipEntry* entry = zip.getEntry(0);
    if (entry == nullptr)
        return LOAD_ENTRY_UNREADABLE;
    // The declared size is checked before anything is inflated.
    if (entry->uncompressedSize > kMaxEntryBytes)
        return LOAD_BAD_XML;
    std::unique_ptr<juce::InputStream> stream(zip.createStreamForEntry(0));
    if (stream == nullptr)
        return LOAD_NO_ENTRY_STREAM;
    if (entry->uncompressedSize < 1)
        return LOAD_EMPTY_ENTRY;
    // The declared size may lie: never read more than the cap.
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock(bytes, kMaxEntryBytes + 1);
    if (int64_t(bytes.getSize()) > kMaxEntryBytes)
        return LOAD_BAD_XML;
    if (bytes.getSize() < 1)
        return LOAD_EMPTY_ENTRY;
    // Through the guard: JUCE's parser overruns on broken UTF-8 and recurses without limit.
    xml = sgxml::parse_binary_xml(bytes.getData(), bytes.getSize());
    return xml != nullptr ? LOAD_OK : LOAD_BAD_XML;
}

int decode_preset_text(const juce::String& text, const juce::String& expectedHeader,
                       std::unique_ptr<juce::XmlElement>& xml)
{
    return decode_preset_text(text.toRawUTF8(), text.getNumBytesAsUTF8(), expectedHeader, xml);
}

juce::String encode_preset_text(const juce::String& header, const juce::String& entryName,
                                const juce::XmlElement& preset, const juce::String& displayName,
                                const juce::String& tag)
{
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary(preset, binary);

    juce::ZipFile::Builder builder;
    builder.addEntry(new juce::MemoryInputStream(binary, true), 9, entryName, juce::Time::getCurrentTime());
    juce::MemoryOutputStream archive;
    if (!builder.writeToStream(archive, nullptr) || archive.getDataSize() == 0)
        return {};
    return header + ":" + juce::Base64::toBase64(archive.getData(), archive.getDataSize()) + ":END" + displayName + tag;
}

} // namespace tessmar::presets
