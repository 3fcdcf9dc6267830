// Reading zip archives that come from outside (preset packs, updates): the list of entries with the
// sizes they declare, read before any entry is inflated and only when the end record, the directory
// and the local entries account for one another, so a caller can refuse an archive as a whole
// before it writes anything; a check of each entry against its local header; and a stream of one
// entry's bytes that tells, once read to its end, whether they are the bytes the archive holds (size
// and CRC-32). Only stored and deflated entries are read; encrypted ones never are.
//
// JUCE's own reader decodes every entry name as UTF-8 whatever the archive says. Zip tools of old
// wrote names in code page 437 and mark UTF-8 names with a flag (bit 11 of an entry's flags): names
// are decoded by that flag here. Message thread or any one thread; an Archive is not shared.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace tessmar::zip
{

struct Entry
{
    // The decoded name; empty when it cannot be text (a flagged name that is no UTF-8, or a zero byte).
    juce::String name;
    juce::int64 size = 0;   // inflated size, as the archive declares it
    juce::int64 packed = 0; // stored size
    juce::int64 offset = 0; // of the entry's local header
    juce::int64 data = 0;   // of its stored bytes, past the local header
    juce::uint32 crc = 0;   // CRC-32 of the inflated bytes
    int method = 0;         // 0 stored, 8 deflated; anything else is not read
    int flags = 0;          // general-purpose flags; bit 0: encrypted
    bool is_link = false;   // stored as a symbolic link (Unix mode in the external attributes)

    // What the entry's local header says.
    struct Local
    {
        int flags = 0;
        int method = 0;
        juce::uint32 crc = 0;
        juce::int64 packed = 0;
        juce::int64 size = 0;
    } local;

    bool encrypted() const noexcept { return ((flags | local.flags) & 1) != 0; }
};

// What an entry is, as far as can be told before its bytes are inflated.
enum class EntryCheck
{
    ok,
    unsupported, // encrypted, or a method other than stored and deflate
    damaged,     // a local header that disagrees with the directory
};

// Why an unsupported entry cannot be read, for the user: "compression method 14" or "encryption".
juce::String unsupported_feature(const Entry& entry);

// One entry's bytes as stored (inflated when deflated), with the count and CRC-32 of what was read.
class EntryStream : public juce::InputStream
{
public:
    EntryStream(std::unique_ptr<juce::InputStream> source, const Entry& entry);

    // True once the stream has been read to its end and gave exactly the entry's size and CRC-32.
    // A caller that stops early (a cap) never sees true.
    bool intact() const noexcept { return ended && count == expected_size && crc == expected_crc; }

    int read(void* dest, int bytes) override;
    bool isExhausted() override { return ended; }
    juce::int64 getTotalLength() override { return expected_size; }
    juce::int64 getPosition() override { return count; }
    // Read forward only.
    bool setPosition(juce::int64 position) override { return position == count; }

private:
    std::unique_ptr<juce::InputStream> in;
    juce::int64 expected_size;
    juce::uint32 expected_crc;
    juce::int64 count = 0;
    juce::uint32 crc = 0;
    bool ended = false;
};

class Archive
{
public:
    enum class Status
    {
        ok,
        not_a_zip,   // no end record, or an unreadable file
        damaged,     // an end record or directory that disagrees with the archive it closes
        unsupported, // zip64 (`feature()` says so)
        too_many,    // more entries declared than `max_entries`, or a directory larger than such a list
    };

    // Reads the directory of the zip at `file` (which the caller has found to be a regular file),
    // and every local header. The end record must agree with the directory (counts, offset and
    // size), and the local entries with their data must fill the archive up to the directory, in
    // the order of their offsets, each where the directory says: no byte lies outside what the
    // directory lists, and no two entries share one.
    Status open(const juce::File& file, int max_entries);

    const std::vector<Entry>& entries() const noexcept { return list; }
    // Status::unsupported: what the archive uses, for the user ("zip64").
    const juce::String& feature() const noexcept { return unsupported; }

    // Whether `entry` can be read: its method and flags, and its local header against the
    // directory (method, encryption flag and, unless sizes follow the data, CRC-32 and sizes).
    static EntryCheck check(const Entry& entry);

    // The bytes of `entry`; null when the entry is not readable (check() is not ok). The stream may
    // give more or fewer bytes than declared: the caller counts and asks intact() at the end.
    std::unique_ptr<EntryStream> open_entry(const Entry& entry) const;

private:
    juce::File source;
    std::vector<Entry> list;
    juce::String unsupported;
};

// CRC-32 (the zip and gzip polynomial) of `size` bytes, continuing from `crc` (0 to start).
juce::uint32 crc32(const void* data, size_t size, juce::uint32 crc = 0) noexcept;

// A name written without the UTF-8 flag: each byte as code page 437 gives it (ASCII below 0x80).
juce::String name_from_cp437(const char* bytes, size_t size);

} // namespace tessmar::zip
