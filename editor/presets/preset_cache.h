// The preset bar's list of presets (display name, tag, path), kept in "presets_cache.json" in the
// preferences folder so that filling the selector reads no preset file. Message thread only.
#pragma once

#include "preset_info.h"

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class PresetCacheManager
{
public:
    // [message thread], as every member below.
    PresetCacheManager();

    // Reads the cache file into the list, sorted by name; an entry whose file changed since the cache
    // file was written is read from its file (the list is then marked changed). A file that cannot be
    // read, or that holds JSON other than an array, leaves the list as it is. A file that does not parse (invalid JSON,
    // or nested too deep for the JSON parser's recursion) is a broken cache: the list is rebuilt
    // from the presets folder. Does not touch `cacheChanged` otherwise. [message thread]
    void loadCache();
    // Writes the cache file from the list in its current order, then sorts the list and marks it
    // changed, also when the write failed (the old file then stays as it was). When another instance
    // wrote the file since this list last read or wrote it, the list first takes that file's entries
    // whose preset files exist, and drops its own entries that the other removed and whose files
    // are gone. Every entry then says what its file says now (see refreshEntries). The read, the merge and the rename over the old file are one step for every
    // instance in every process: they hold the lock file "presets_cache.json.lock" beside the cache,
    // or, where that cannot be locked (a link at its name, a file system without flock), a lock of
    // their own in the same folder. When another holds the lock for more than a second, the list is
    // made from the presets folder instead and written. [message thread]
    void saveCache();
    // Adds one preset file unless its path is listed (case-sensitive), and saves. [message thread]
    void addNewPreset(const juce::File& file);
    // Removes the last entry of one preset file, and saves when there was one. [message thread]
    void removePreset(const juce::File& file);
    // A preset file moved from `from` to `to`: the entry of `from` (and one of `to` that the move
    // replaced) gives way to `to`'s, with one save. [message thread]
    void renamePreset(const juce::File& from, const juce::File& to);
    // One preset file's name and tag read again (its tag was rewritten), its entry added when it has
    // none, with one save. [message thread]
    void refreshPreset(const juce::File& file);
    // Name and tag from the tail after the file's last ":END"; "Unknown" and "F00" when there is none.
    // [message thread]
    PresetInfo parsePresetMetadata(const juce::File& file) const;
    // Lists every "*.txt" below the presets folder (the initial preset first, then by file name) and
    // saves; presets of the folder that another instance listed in the file since the folder was
    // read stay listed. [message thread]
    void rebuildCacheFromDisk();
    // Orders the list by name, ignoring case. [message thread]
    void sortPresetsByName();
    // Makes the list current when the cache file or the presets folder changed on disk since this
    // list last read or wrote them (another instance saved, imported or deleted; files were removed
    // or added by hand): the cache file is read again, then the presets folder's files are compared
    // with the list, a file gone leaving it and a file new to it joining (read for its name and
    // tag), an entry whose file changed is read again (its tag rewritten elsewhere), and the cache is
    // written when the folder changed the list. With `force_folder` the
    // folder is compared whatever its times say. True when the list changed; it is then marked
    // changed. Reads only file times while nothing changed. [message thread]
    bool followDisk(bool force_folder = false);

    bool cacheChanged = false; // changed since last handed to the engine
    juce::File cacheFile;
    juce::File presetsFolder;
    juce::Array<PresetInfo> presets;

private:
    struct PathHash
    {
        size_t operator()(const juce::String& path) const noexcept { return static_cast<size_t>(path.hashCode64()); }
    };
    using Paths = std::unordered_set<juce::String, PathHash>;

    // A file's or folder's identity and times, to tell that it changed. One changed too recently to
    // tell another change within the file system's time step from it is not known.
    struct Stamp
    {
        bool known = false;
        juce::uint64 device = 0;
        juce::uint64 inode = 0;
        juce::int64 size = 0;
        juce::int64 modified_ns = 0;
        juce::int64 changed_ns = 0; // the inode's change time

        bool same_as(const Stamp& other) const;
        // The same file in the same state, however recent: a preset file is replaced by a rename, so
        // a change gives another inode as well as other times.
        bool same_state(const Stamp& other) const;
    };
    static Stamp stampOf(const juce::File& file);
    // The presets folder and each folder right below it (its packs), as they stand now.
    std::vector<std::pair<juce::File, Stamp>> folderStampsNow() const;
    bool folderChanged() const;
    // The cache file read again when it holds another list than this one last read or wrote.
    bool readCacheAgain();
    // Files of the presets folder gone from it leave the list, new ones join it; true when the
    // list changed.
    bool followFolder();
    // Brings each entry's name and tag to what its file says now. An entry stays as it is when its
    // file (or folder) is in the state this list saw it in, or when the entry came from a cache file
    // (its path in `from_cache`; every entry when null) written well after the file (or its folder)
    // last changed (`written_ns`, the cache file's time); any other is read from its file. True when
    // an entry changed.
    bool refreshEntries(const Paths* from_cache, juce::int64 written_ns);
    // parsePresetMetadata, noting the file's state for refreshEntries.
    PresetInfo readEntry(const juce::File& file);

    // The cache file's text as this list last read or wrote it.
    struct Fingerprint
    {
        bool known = false;
        int length = 0;
        juce::int64 hash = 0;
    };
    static Fingerprint fingerprint(const juce::String& text);
    // Takes in what another instance wrote into the cache file since (see saveCache); with
    // `only_presets_folder`, only entries below the presets folder. The paths of the entries it took
    // go into `taken`, the file's time into `written_ns`.
    void mergeFileOnDisk(bool only_presets_folder, Paths& taken, juce::int64& written_ns);
    // A merge and a refresh under the cache's lock, then the write; the folder alone decides while
    // another instance is stuck holding the lock.
    void mergeAndWrite(bool only_presets_folder);
    // The list made from the presets folder alone (see rebuildCacheFromDisk), not saved.
    void listPresetsFolder();
    // Every preset file below the presets folder.
    juce::Array<juce::File> presetFilesOnDisk() const;
    // saveCache without the merge.
    void writeCacheFile();

    Fingerprint fileSeen;
    Stamp cacheSeen;
    std::vector<std::pair<juce::File, Stamp>> foldersSeen;
    // The state each listed file was in when its entry was read from it or found current.
    std::unordered_map<juce::String, Stamp, PathHash> readAt;
    // Each folder of listed files as it stood when this list last made its entries current, and when
    // that was (wall clock, as file times).
    struct FolderLook
    {
        Stamp stamp;
        juce::int64 looked_ns = 0;
    };
    std::unordered_map<juce::String, FolderLook, PathHash> foldersVerified;
};
