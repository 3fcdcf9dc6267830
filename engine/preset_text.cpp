#include "preset_text.h"

#include "docs/xml_guard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace tessmar::presets
{
namespace
{

// Each byte's value in the Base64 alphabet, -1 outside it.
constexpr auto base64_values = []
{
    std::array<std::int8_t, 256> t {};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 26; ++i)
    {
        t[std::size_t('A' + i)] = std::int8_t(i);
        t[std::size_t('a' + i)] = std::int8_t(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        t[std::size_t('0' + i)] = std::int8_t(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}();

int base64_value(char c)
{
    return base64_values[static_cast<unsigned char>(c)];
}

// Standard Base64 only: whole quads, padding only at the very end. One pass over the bytes.
bool decode_base64(std::string_view data, juce::MemoryBlock& out)
{
    const size_t n = data.size();
    if (n % 4 != 0)
        return false;
    size_t padding = 0;
    if (n > 0 && data[n - 1] == '=')
        padding = (data[n - 2] == '=') ? 2 : 1;
    out.setSize(n / 4 * 3 - padding, false);
    auto* dest = static_cast<uint8_t*>(out.getData());
    size_t written = 0;
    for (size_t i = 0; i < n; i += 4)
    {
        const bool last = i + 4 == n;
        uint32_t quad = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            const int v = base64_value(data[i + k]);
            // '=' (and anything else outside the alphabet) only as the trailing padding.
            if (v < 0 && !(last && k >= 4 - padding))
                return false;
            quad = (quad << 6) | uint32_t(v < 0 ? 0 : v);
        }
        const size_t bytes = last ? 3 - padding : 3;
        for (size_t k = 0; k < bytes; ++k)
            dest[written++] = uint8_t(quad >> (16 - 8 * k));
    }
    return true;
}

} // namespace

size_t count_characters(const char* data, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; i < size; ++i)
        n += (uint8_t(data[i]) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

namespace
{

// Everything up to the binary XML block of the archive's entry, in `bytes`.
int inflate_preset_text(const char* data, size_t size, const juce::String& expectedHeader, juce::MemoryBlock& bytes)
{
    if (int64_t(size) > kMaxTextBytes)
        return LOAD_BAD_BASE64;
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

    juce::MemoryBlock archive;
    if (!decode_base64(text.substr(first + 1, second - first - 1), archive))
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
    stream->readIntoMemoryBlock(bytes, kMaxEntryBytes + 1);
    if (int64_t(bytes.getSize()) > kMaxEntryBytes)
        return LOAD_BAD_XML;
    if (bytes.getSize() < 1)
        return LOAD_EMPTY_ENTRY;
    return LOAD_OK;
}

} // namespace

// Both read the entry through the guard: JUCE's parser overruns on broken UTF-8 and recurses without
// limit.
int decode_preset_text(const char* data, size_t size, const juce::String& expectedHeader,
                       std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();
    juce::MemoryBlock bytes;
    const int code = inflate_preset_text(data, size, expectedHeader, bytes);
    if (code != LOAD_OK)
        return code;
    xml = sgxml::parse_binary_xml(bytes.getData(), bytes.getSize());
    return xml != nullptr ? LOAD_OK : LOAD_BAD_XML;
}

int decode_preset_text(const char* data, size_t size, const juce::String& expectedHeader, sgxml::Document& xml)
{
    xml = {};
    juce::MemoryBlock bytes;
    const int code = inflate_preset_text(data, size, expectedHeader, bytes);
    if (code != LOAD_OK)
        return code;
    xml = sgxml::read_binary_document(std::move(bytes));
    return xml ? LOAD_OK : LOAD_BAD_XML;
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
