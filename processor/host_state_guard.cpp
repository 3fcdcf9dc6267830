#include "host_state_guard.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{

constexpr char kPrivateTag[] = "JUCEPrivateData";
constexpr size_t kPrivateTagBytes = sizeof(kPrivateTag) - 1;

// The wrapper writes about thirty bytes (one switch, "Bypass"): the bounds leave room for a few more
// values of the same kind, never for a tree JUCE's recursive reader could not finish.
constexpr size_t kMaxPrivateBytes = 256;
constexpr int kMaxPrivateValues = 4;
constexpr size_t kMaxValueNameBytes = 64;

// Bytes read from the front of a block, never past its end.
class ByteReader
{
public:
    ByteReader(const void* data, size_t size)
        : _at(static_cast<const uint8_t*>(data))
        , _left(size)
    {
    }

    bool at_end() const { return _left == 0; }

    bool byte(uint8_t& b)
    {
        if (_left == 0)
            return false;
        b = *_at++;
        --_left;
        return true;
    }

    bool skip(size_t n)
    {
        if (n > _left)
            return false;
        _at += n;
        _left -= n;
        return true;
    }

    // JUCE's compressed int: a byte with the count of the bytes that follow (at most 4) and the sign
    // in its top bit, then the magnitude, least significant byte first.
    bool compressed_int(int64_t& value)
    {
        uint8_t head = 0;
        if (!byte(head))
            return false;
        const int count = head & 0x7f;
        if (count > 4 || size_t(count) > _left)
            return false;
        uint64_t magnitude = 0;
        for (int i = 0; i < count; ++i)
            magnitude |= uint64_t(_at[i]) << (8 * i);
        skip(size_t(count));
        value = (head & 0x80) != 0 ? -int64_t(magnitude) : int64_t(magnitude);
        return true;
    }

    // A zero-terminated name of 1 to `max_bytes` bytes; `out` points at it, `length` excludes the zero.
    bool name(size_t max_bytes, const uint8_t*& out, size_t& length)
    {
        const auto* end = static_cast<const uint8_t*>(std::memchr(_at, 0, std::min(_left, max_bytes + 1)));
        if (end == nullptr || end == _at)
            return false;
        out = _at;
        length = size_t(end - _at);
        return skip(length + 1);
    }

private:
    const uint8_t* _at;
    size_t _left;
};

// One property value as JUCE's var writes it: its byte count, a type marker, the bytes. Only the
// scalar kinds: a string, an array or a binary block is nothing the wrapper keeps here.
bool scalar_value(ByteReader& in)
{
    enum : uint8_t
    {
        kInt = 1,
        kTrue = 2,
        kFalse = 3,
        kDouble = 4,
        kInt64 = 6
    };
    int64_t count = 0;
    uint8_t marker = 0;
    if (!in.compressed_int(count) || !in.byte(marker))
        return false;
    switch (marker)
    {
        case kTrue:
        case kFalse:
            return count == 1;
        case kInt:
            return count == 5 && in.skip(4);
        case kDouble:
        case kInt64:
            return count == 9 && in.skip(8);
        default:
            return false;
    }
}

} // namespace

bool tessmar_vst3_private_data_fits(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > kMaxPrivateBytes)
        return false;
    ByteReader in(data, size);
    const uint8_t* type = nullptr;
    size_t type_length = 0;
    if (!in.name(kPrivateTagBytes, type, type_length) || type_length != kPrivateTagBytes ||
        std::memcmp(type, kPrivateTag, kPrivateTagBytes) != 0)
        return false;
    int64_t values = 0;
    if (!in.compressed_int(values) || values < 0 || values > kMaxPrivateValues)
        return false;
    for (int64_t i = 0; i < values; ++i)
    {
        const uint8_t* name = nullptr;
        size_t length = 0;
        if (!in.name(kMaxValueNameBytes, name, length) || !scalar_value(in))
            return false;
    }
    int64_t children = -1;
    return in.compressed_int(children) && children == 0 && in.at_end();
}

bool tessmar_read_vst3_state_end(const void* data, size_t size, size_t& own_size, size_t& private_offset,
                                 size_t& private_size)
{
    own_size = size;
    private_offset = 0;
    private_size = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < kPrivateTagBytes + sizeof(uint64_t) ||
        std::memcmp(bytes + size - kPrivateTagBytes, kPrivateTag, kPrivateTagBytes) != 0)
        return true;

    const uint64_t declared = juce::ByteOrder::littleEndianInt64(bytes + size - kPrivateTagBytes - sizeof(uint64_t));
    // The eight zero bytes before the data, the data, its size, the tag.
    const size_t framing = kPrivateTagBytes + 2 * sizeof(uint64_t);
    if (size < framing || declared > size - framing)
        return false;
    own_size = size - framing - size_t(declared);
    if (juce::ByteOrder::littleEndianInt64(bytes + own_size) != 0)
        return false;
    if (declared > 0 && tessmar_vst3_private_data_fits(bytes + own_size + sizeof(uint64_t), size_t(declared)))
    {
        private_offset = own_size + sizeof(uint64_t);
        private_size = size_t(declared);
    }
    return true;
}

bool tessmar_lv2_state_from_text(const char* text, size_t size, juce::MemoryBlock& block)
{
    if (text == nullptr)
        return false;
    if (const void* zero = std::memchr(text, 0, size))
        size = size_t(static_cast<const char*>(zero) - text);

    // The count as MemoryBlock::toBase64Encoding writes it: decimal digits, then a dot.
    constexpr size_t kMaxDigits = 10;
    uint64_t count = 0;
    size_t digits = 0;
    while (digits < size && digits <= kMaxDigits && text[digits] >= '0' && text[digits] <= '9')
        count = count * 10 + uint64_t(text[digits++] - '0');
    if (digits == 0 || digits > kMaxDigits || digits >= size || text[digits] != '.' || count == 0 ||
        count > uint64_t(KALPAudioProcessor::kMaxStateBytes))
        return false;

    // Six bits a character, from JUCE's own alphabet, exactly as many as the count takes.
    const size_t chars = size - digits - 1;
    if (uint64_t(chars) != (count * 8 + 5) / 6)
        return false;
    static constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    bool in_alphabet[256] = {};
    for (const char c : std::string_view(kAlphabet))
        in_alphabet[uint8_t(c)] = true;
    for (size_t i = digits + 1; i < size; ++i)
        if (!in_alphabet[uint8_t(text[i])])
            return false;

    juce::MemoryBlock decoded;
    if (!decoded.fromBase64Encoding(juce::String(text, size)) || decoded.getSize() != size_t(count))
        return false;
    block.swapWith(decoded);
    return true;
}
