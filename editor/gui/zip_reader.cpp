#include "gui/zip_reader.h"

#include "docs/xml_guard.h"

#include <algorithm>
#include <cstring>

namespace tessmar::zip
{

namespace
{

constexpr juce::uint32 kEndSignature = 0x06054b50;
constexpr juce::uint32 kEntrySignature = 0x02014b50;
constexpr juce::uint32 kLocalSignature = 0x04034b50;
constexpr juce::uint32 kDescriptorSignature = 0x08074b50;
constexpr juce::uint32 kZip64LocatorSignature = 0x07064b50;
constexpr int kEndBytes = 22;
constexpr int kEntryBytes = 46; // a directory entry without its name, extra field and comment
constexpr int kLocalBytes = 30; // a local header without its name and extra field
// The end record lies in the last 22 bytes plus a comment of at most 65535.
constexpr juce::int64 kTailBytes = kEndBytes + 65535;
// A directory larger than this holds more than any pack or update: real entries take about a
// hundred bytes each.
constexpr juce::int64 kMaxDirectoryBytes = 32 * 1024 * 1024;
constexpr juce::uint16 kUtf8Flag = 1 << 11;
constexpr juce::uint16 kEncryptedFlag = 1 << 0;
constexpr juce::uint16 kSizesFollowFlag = 1 << 3; // CRC-32 and sizes in a descriptor after the data
constexpr int kStored = 0;
constexpr int kDeflated = 8;

juce::uint16 u16(const unsigned char* p)
{
    return static_cast<juce::uint16>(p[0] | (p[1] << 8));
}

juce::uint32 u32(const unsigned char* p)
{
    return static_cast<juce::uint32>(p[0]) | (static_cast<juce::uint32>(p[1]) << 8) |
           (static_cast<juce::uint32>(p[2]) << 16) | (static_cast<juce::uint32>(p[3]) << 24);
}

bool read_at(juce::FileInputStream& in, juce::int64 position, juce::int64 size, juce::MemoryBlock& out)
{
    out.setSize(static_cast<size_t>(size));
    return in.setPosition(position) && in.read(out.getData(), static_cast<int>(size)) == static_cast<int>(size);
}

// Code page 437 from 0x80 on.
constexpr juce::juce_wchar kCp437High[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee,
    0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6,
    0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa,
    0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

juce::String entry_name(const char* bytes, size_t size, bool utf8)
{
    // A zero byte would cut the name short: such an entry has no usable name.
    if (std::memchr(bytes, 0, size) != nullptr)
        return {};
    if (!utf8)
        return name_from_cp437(bytes, size);
    // JUCE's string searches can overrun on broken UTF-8.
    if (!sgxml::is_valid_utf8_text(bytes, size))
        return {};
    return juce::String::fromUTF8(bytes, static_cast<int>(size));
}

struct CrcTable
{
    juce::uint32 v[256];
    constexpr CrcTable()
        : v()
    {
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            juce::uint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr CrcTable kCrcTable;

} // namespace

juce::uint32 crc32(const void* data, size_t size, juce::uint32 crc) noexcept
{
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = kCrcTable.v[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

juce::String unsupported_feature(const Entry& entry)
{
    if (entry.encrypted())
        return "encryption";
    return "compression method " + juce::String(entry.method);
}

EntryStream::EntryStream(std::unique_ptr<juce::InputStream> source, const Entry& entry)
    : in(std::move(source))
    , expected_size(entry.size)
    , expected_crc(entry.crc)
{
}

int EntryStream::read(void* dest, int bytes)
{
    if (ended || bytes <= 0)
        return 0;
    const int n = in->read(dest, bytes);
    if (n <= 0)
    {
        ended = true;
        return 0;
    }
    crc = crc32(dest, static_cast<size_t>(n), crc);
    count += n;
    return n;
}

juce::String name_from_cp437(const char* bytes, size_t size)
{
    std::vector<juce::juce_wchar> wide(size + 1, 0);
    for (size_t i = 0; i < size; ++i)
    {
        const auto b = static_cast<unsigned char>(bytes[i]);
        wide[i] = b < 0x80 ? static_cast<juce::juce_wchar>(b) : kCp437High[b - 0x80];
    }
    return juce::String(juce::CharPointer_UTF32(wide.data()));
}

Archive::Status Archive::open(const juce::File& file, int max_entries)
{
    source = file;
    list.clear();
    unsupported.clear();
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return Status::not_a_zip;
    const juce::int64 length = in.getTotalLength();
    if (length < kEndBytes)
        return Status::not_a_zip;

    // The end record nearest the end of the file.
    const juce::int64 tail_start = std::max<juce::int64>(0, length - kTailBytes);
    juce::MemoryBlock tail;
    if (!read_at(in, tail_start, length - tail_start, tail))
        return Status::not_a_zip;
    const auto* t = static_cast<const unsigned char*>(tail.getData());
    juce::int64 end = -1;
    for (juce::int64 i = static_cast<juce::int64>(tail.getSize()) - kEndBytes; i >= 0 && end < 0; --i)
        if (u32(t + i) == kEndSignature)
            end = i;
    if (end < 0)
        return Status::not_a_zip;
    const unsigned char* record = t + end;
    const juce::int64 end_position = tail_start + end;

    // Zip64 keeps its counts, size and offset in records of its own before the end record, which
    // then holds their "see zip64" values.
    juce::MemoryBlock probe;
    if (u16(record + 8) == 0xffff || u16(record + 10) == 0xffff || u32(record + 12) == 0xffffffff ||
        u32(record + 16) == 0xffffffff ||
        (end_position >= 20 && read_at(in, end_position - 20, 4, probe) &&
         u32(static_cast<const unsigned char*>(probe.getData())) == kZip64LocatorSignature))
    {
        unsupported = "zip64";
        return Status::unsupported;
    }
    // One disk, which holds every entry.
    if (u16(record + 4) != 0 || u16(record + 6) != 0 || u16(record + 8) != u16(record + 10))
        return Status::damaged;
    const int count = u16(record + 10);
    const juce::int64 declared_size = u32(record + 12);
    juce::int64 start = u32(record + 16);
    if (count == 0)
        return declared_size == 0 && start == 0 && end_position == 0 ? Status::ok : Status::damaged;
    // Each directory entry takes at least its fixed part.
    if (static_cast<juce::int64>(count) * kEntryBytes > declared_size)
        return Status::damaged;
    if (count > max_entries)
        return Status::too_many;
    if (start >= end_position)
        return Status::damaged;
    // Some tools point just past the first entry's signature.
    bool shifted = false;
    if (start >= 4 &&
        !(read_at(in, start, 4, probe) && u32(static_cast<const unsigned char*>(probe.getData())) == kEntrySignature))
        if (read_at(in, start - 4, 4, probe) &&
            u32(static_cast<const unsigned char*>(probe.getData())) == kEntrySignature)
        {
            start -= 4;
            shifted = true;
        }
    const juce::int64 size = end_position - start;
    if (declared_size != size && !(shifted && declared_size == size - 4))
        return Status::damaged;
    if (size > kMaxDirectoryBytes)
        return Status::too_many;
    juce::MemoryBlock directory;
    if (!read_at(in, start, size, directory))
        return Status::not_a_zip;

    const auto damaged = [this]
    {
        list.clear();
        return Status::damaged;
    };
    const auto* d = static_cast<const unsigned char*>(directory.getData());
    size_t pos = 0;
    list.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        if (pos + kEntryBytes > directory.getSize() || u32(d + pos) != kEntrySignature)
            return damaged();
        const unsigned char* h = d + pos;
        const size_t name_length = u16(h + 28);
        const size_t after = pos + kEntryBytes + name_length + u16(h + 30) + u16(h + 32);
        if (after > directory.getSize() || u16(h + 34) != 0)
            return damaged();
        if (u32(h + 20) == 0xffffffff || u32(h + 24) == 0xffffffff || u32(h + 42) == 0xffffffff)
        {
            list.clear();
            unsupported = "zip64";
            return Status::unsupported;
        }
        Entry e;
        e.name = entry_name(reinterpret_cast<const char*>(h + kEntryBytes), name_length, (u16(h + 8) & kUtf8Flag) != 0);
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc = u32(h + 16);
        e.packed = u32(h + 20);
        e.size = u32(h + 24);
        e.is_link = ((u32(h + 38) >> 28) & 0xf) == 0xa;
        e.offset = u32(h + 42);
        list.push_back(std::move(e));
        pos = after;
    }
    // The directory ends where the end record begins: an end record that counts fewer entries than
    // the directory holds leaves some over.
    if (pos != directory.getSize())
        return damaged();

    // In the order of their offsets, each local entry (header, data and any descriptor of its
    // sizes) must begin where the one before it ends, the first at the start of the file and the
    // last ending where the directory begins.
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return list[a].offset < list[b].offset; });
    juce::int64 expected = 0;
    for (size_t k = 0; k < order.size(); ++k)
    {
        Entry& e = list[order[k]];
        unsigned char header[kLocalBytes];
        if (e.offset != expected || !in.setPosition(e.offset) || in.read(header, kLocalBytes) != kLocalBytes ||
            u32(header) != kLocalSignature)
            return damaged();
        e.local.flags = u16(header + 6);
        e.local.method = u16(header + 8);
        e.local.crc = u32(header + 14);
        e.local.packed = u32(header + 18);
        e.local.size = u32(header + 22);
        e.data = e.offset + kLocalBytes + u16(header + 26) + u16(header + 28);
        const juce::int64 data_end = e.data + e.packed;
        const juce::int64 next = k + 1 < order.size() ? list[order[k + 1]].offset : start;
        expected = data_end;
        if ((e.local.flags & kSizesFollowFlag) != 0)
        {
            // CRC-32 and both sizes, with or without the descriptor's signature.
            const juce::int64 descriptor = next - data_end;
            if (descriptor == 16 && read_at(in, data_end, 4, probe) &&
                u32(static_cast<const unsigned char*>(probe.getData())) == kDescriptorSignature)
                expected = next;
            else if (descriptor == 12)
                expected = next;
            else
                return damaged();
        }
    }
    if (expected != start)
        return damaged();
    return Status::ok;
}

EntryCheck Archive::check(const Entry& entry)
{
    if (entry.encrypted() || (entry.method != kStored && entry.method != kDeflated))
        return EntryCheck::unsupported;
    if (entry.local.method != entry.method)
        return EntryCheck::damaged;
    // A stored entry is its own bytes: two sizes that differ cannot both be right.
    if (entry.method == kStored && entry.packed != entry.size)
        return EntryCheck::damaged;
    if ((entry.local.flags & kSizesFollowFlag) == 0 &&
        (entry.local.crc != entry.crc || entry.local.packed != entry.packed || entry.local.size != entry.size))
        return EntryCheck::damaged;
    return EntryCheck::ok;
}

std::unique_ptr<EntryStream> Archive::open_entry(const Entry& entry) const
{
    if (check(entry) != EntryCheck::ok)
        return nullptr;
    auto in = std::make_unique<juce::FileInputStream>(source);
    if (!in->openedOk())
        return nullptr;
    std::unique_ptr<juce::InputStream> stream =
        std::make_unique<juce::SubregionStream>(in.release(), entry.data, entry.packed, true);
    if (entry.method == kDeflated)
        stream = std::make_unique<juce::GZIPDecompressorInputStream>(
            stream.release(), true, juce::GZIPDecompressorInputStream::deflateFormat, entry.size);
    return std::make_unique<EntryStream>(std::move(stream), entry);
}

} // namespace tessmar::zip
