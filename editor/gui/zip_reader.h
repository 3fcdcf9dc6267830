// Reading zip archives that come from outside (preset packs, updates): the list of entries with the
// sizes they declare, read before any entry is inflated, so a caller can refuse an archive as a whole
// before it writes anything; and a stream of one entry's bytes.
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
    bool deflated = false;
    bool is_link = false; // stored as a symbolic link (Unix mode in the external attributes)
};

class Archive
{
public:
    enum class Status
    {
        ok,
        not_a_zip, // no end record, a directory that is cut or damaged, or an unreadable file
        too_many,  // more entries declared than `max_entries`, or a directory larger than such a list
    };

    // Reads the directory of the zip at `file` (which the caller has found to be a regular file).
    Status open(const juce::File& file, int max_entries);

    const std::vector<Entry>& entries() const noexcept { return list; }

    // The bytes of `entry` as stored (inflated when deflated); null when its local header is missing.
    // The stream may give more or fewer bytes than declared: the caller counts.
    std::unique_ptr<juce::InputStream> open_entry(const Entry& entry) const;

private:
    juce::File source;
    std::vector<Entry> list;
};

// A name written without the UTF-8 flag: each byte as code page 437 gives it (ASCII below 0x80).
juce::String name_from_cp437(const char* bytes, size_t size);

} // namespace tessmar::zip
