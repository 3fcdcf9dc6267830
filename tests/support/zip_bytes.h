// Byte surgery on zip archives made by JUCE's builder (no comment, no zip64): the end record, the
// directory entries, and archives damaged or extended the ways the readers must see through.
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <vector>

namespace tessmar_test::zip_bytes
{

inline unsigned get16(const unsigned char* p)
{
    return p[0] | (static_cast<unsigned>(p[1]) << 8u);
}

inline juce::uint32 get32(const unsigned char* p)
{
    return get16(p) | (static_cast<juce::uint32>(get16(p + 2)) << 16);
}

inline void put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(unsigned char* p, juce::uint32 v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

inline unsigned char* bytes(juce::MemoryBlock& zip)
{
    return static_cast<unsigned char*>(zip.getData());
}

// The end record: the last 22 bytes of an archive without a comment.
// Fields: +4 this disk, +6 the directory's disk, +8 entries on this disk, +10 entries in all,
// +12 directory size, +16 directory offset.
inline unsigned char* end_record(juce::MemoryBlock& zip)
{
    return bytes(zip) + zip.getSize() - 22;
}

// The offsets of the directory entries, in their order.
inline std::vector<size_t> directory_entries(juce::MemoryBlock& zip)
{
    std::vector<size_t> out;
    size_t pos = get32(end_record(zip) + 16);
    for (unsigned i = 0; i < get16(end_record(zip) + 10); ++i)
    {
        out.push_back(pos);
        const unsigned char* h = bytes(zip) + pos;
        pos += 46 + get16(h + 28) + get16(h + 30) + get16(h + 32);
    }
    return out;
}

// The archive without the last entry of its directory, its end record made to agree: the entry's
// local header and data stay where they were, listed nowhere.
inline void drop_last_directory_entry(juce::MemoryBlock& zip)
{
    const auto entries = directory_entries(zip);
    const size_t last = entries.back();
    const size_t length = zip.getSize() - 22 - last;
    zip.removeSection(last, length);
    unsigned char* end = end_record(zip);
    put16(end + 8, get16(end + 8) - 1);
    put16(end + 10, get16(end + 10) - 1);
    put32(end + 12, get32(end + 12) - static_cast<juce::uint32>(length));
}

// The same archive in zip64 form: a zip64 end record and its locator before the end record, whose
// counts, size and offset then say "see zip64".
inline void make_zip64(juce::MemoryBlock& zip)
{
    unsigned char* end = end_record(zip);
    const juce::uint64 count = get16(end + 10);
    const juce::uint64 size = get32(end + 12);
    const juce::uint64 offset = get32(end + 16);
    const juce::uint64 record_at = zip.getSize() - 22;
    unsigned char record[56 + 20] = {};
    const auto put64 = [](unsigned char* p, juce::uint64 v)
    {
        put32(p, static_cast<juce::uint32>(v));
        put32(p + 4, static_cast<juce::uint32>(v >> 32));
    };
    put32(record, 0x06064b50);
    put64(record + 4, 44);
    put16(record + 12, 45);
    put16(record + 14, 45);
    put64(record + 24, count);
    put64(record + 32, count);
    put64(record + 40, size);
    put64(record + 48, offset);
    put32(record + 56, 0x07064b50);
    put64(record + 56 + 8, record_at);
    put32(record + 56 + 16, 1);
    zip.insert(record, sizeof(record), record_at);
    end = end_record(zip);
    put16(end + 8, 0xffff);
    put16(end + 10, 0xffff);
    put32(end + 12, 0xffffffff);
    put32(end + 16, 0xffffffff);
}

// A damage done to an archive's bytes, with what it is called.
struct Damage
{
    const char* what;
    std::function<void(juce::MemoryBlock&)> apply;
};

// Ways an end record comes to disagree with the archive it ends, for an archive of at least three
// entries whose first two hold the same bytes.
inline std::vector<Damage> end_record_damages()
{
    return {
        { "entry count lowered to 2",
          [](juce::MemoryBlock& z)
          {
              put16(end_record(z) + 8, 2);
              put16(end_record(z) + 10, 2);
          } },
        { "entry count one higher",
          [](juce::MemoryBlock& z)
          {
              put16(end_record(z) + 8, get16(end_record(z) + 8) + 1);
              put16(end_record(z) + 10, get16(end_record(z) + 10) + 1);
          } },
        { "entries on this disk fewer than in all",
          [](juce::MemoryBlock& z) { put16(end_record(z) + 8, get16(end_record(z) + 8) - 1); } },
        { "directory size one short",
          [](juce::MemoryBlock& z) { put32(end_record(z) + 12, get32(end_record(z) + 12) - 1); } },
        { "directory size one over",
          [](juce::MemoryBlock& z) { put32(end_record(z) + 12, get32(end_record(z) + 12) + 1); } },
        { "directory offset one on",
          [](juce::MemoryBlock& z) { put32(end_record(z) + 16, get32(end_record(z) + 16) + 1); } },
        { "another disk", [](juce::MemoryBlock& z) { put16(end_record(z) + 4, 1); } },
        { "a local entry the directory does not list", drop_last_directory_entry },
        { "two directory entries on one local entry",
          [](juce::MemoryBlock& z)
          {
              const auto entries = directory_entries(z);
              put32(bytes(z) + entries[1] + 42, get32(bytes(z) + entries[0] + 42));
          } },
    };
}

} // namespace tessmar_test::zip_bytes
