// The processor's writer thread: every file a command writes is written here, never on the thread
// that runs the engine (the host's audio callback).
//
// The engine thread takes a free job slot (begin), fills it with what the command writes, taking
// over the buffers the command carries and copying only into storage the slot already has, and
// hands it over (submit). The writer does the file work in submission order; the engine thread then
// sends the command's replies (finish) and the slot is free again. A fixed ring of slots, three
// counters and a semaphore: nothing is allocated and no lock is taken on the engine thread.
#pragma once

#include "command_post.h"
#include "file_sink.h"
#include "midi_preset_table.h"
#include "preset_name.h"
#include "preset_state.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <vector>

namespace tessmar
{

struct FileJob
{
    enum class Kind
    {
        preset_save,     // a preset text from the copy of the engine's state in `state`; replies
                         // preset_shown, preset_saved and a new switch table, or save_failed
        factory_presets, // the missing factory presets; reply preset_list_rebuild
        preference,      // preference `index`; reply preference_changed
        midi_map,        // `map` as the default MIDI map in the folder `target`, when "midiauto.txt" is in
                         // `prefs_path`; `now` tells whether it is
        file             // `bytes` over `target`
    };
    Kind kind = Kind::file;

    // ---- filled by the engine thread (the writer empties what it takes) ----
    // The engine's state as the save found it, copied into room the processor lends (save_copy its
    // index), or null; with `copy_due` the callback had no room that held it, and the writer has
    // the copy made before it writes.
    PresetState* state = nullptr;
    int save_copy = -1;
    bool copy_due = false;
    char* path = nullptr;   // owned: the preset file's full path
    char* prefix = nullptr; // owned, or null: the display-name prefix
    bool pack = false;      // the prefix is the pack folder's name taken from the path
    bool user = false;
    bool favourite = false;
    bool silent = false;             // no replies and no new switch table
    bool replace_only = false;       // written only over a regular file that is there
    std::array<char, 128> device {}; // the tree's device name, zero-terminated
    juce::File presets_folder;
    // The current preset as it stood before the save, put back when the write fails while no other
    // save or load came after it (`preset_changes` still counts the same).
    PresetName previous_name;
    bool previous_modified = false;
    uint32_t preset_changes = 0;

    int index = 0;
    bool on = false;
    bool has_folder = false;
    std::array<char, 4097> folder {}; // preference 11's folder, zero-terminated
    juce::String prefs_path;

    juce::File target;
    juce::MemoryBlock bytes;
    bool only_if_missing = false;

    // Copied into the room reserve_map_room made: the writer clears it and keeps the room.
    std::vector<MIDIMAP_Structure> map;

    // ---- results, written by the writer and read by the engine thread once finished ----
    bool refused = false;    // the preset path would leave the presets folder
    char* failure = nullptr; // owned: why the preset could not be written, or null when it was
    char* shown = nullptr;   // owned reply text, or null
    char* saved = nullptr;   // owned reply text, or null
    bool table_built = false;
    MidiPresetTable table;
    bool now = false; // the preference's value in effect after the write

    FileJob() = default;
    ~FileJob();
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
};

class FileWriter : public FileSink, private juce::Thread
{
public:
    static constexpr uint32_t kSlots = 32;

    // `perform` does one job's file work on the writer thread. [the processor's constructing thread]
    explicit FileWriter(std::function<void(FileJob&)> perform);
    // Runs every job already submitted, then stops. [the processor's destroying thread]
    ~FileWriter() override;

    // ---- the engine thread ----
    // A free slot to fill, or null while kSlots jobs wait for their replies (then nothing is done).
    // [engine thread]
    FileJob* begin() noexcept;
    // Hands the slot from begin() to the writer. [engine thread]
    void submit() noexcept;
    // The jobs submitted so far: the count just after a submit is that job's ticket. [engine thread]
    uint32_t submitted() const noexcept { return _submitted.load(std::memory_order_relaxed); }
    // Whether the writer has done the job of `ticket`, and so every one before it. [any thread]
    bool written(uint32_t ticket) const noexcept
    {
        return static_cast<int32_t>(_done.load(std::memory_order_acquire) - ticket) >= 0;
    }
    // Calls `reply` for every job the writer has done, in order, and frees their slots. [engine thread]
    template <typename Reply>
    void finish(Reply&& reply)
    {
        const uint32_t done = _done.load(std::memory_order_acquire);
        for (; _retired != done; ++_retired)
            reply(_slots[_retired % kSlots]);
    }

    // A "file" job. [engine thread]
    bool write_file(const juce::File& target, juce::MemoryBlock& bytes, bool only_if_missing) override;

    // Room for maps of `records` records in every slot, so that the engine thread copies a map
    // without allocating. Only before the first job is submitted. [engine thread]
    void reserve_map_room(size_t records);

    // Waits until every submitted job is done; false after `timeout_ms`. [any thread]
    bool wait_until_idle(int timeout_ms) const;
    // Tests: while held the writer starts no job. [any thread]
    void hold(bool on) noexcept { _held.store(on, std::memory_order_release); }

private:
    void run() override;

    std::function<void(FileJob&)> _perform;
    std::array<FileJob, kSlots> _slots;
    uint32_t _retired = 0;                  // engine thread
    std::atomic<uint32_t> _submitted { 0 }; // written by the engine thread
    std::atomic<uint32_t> _done { 0 };      // written by the writer
    std::counting_semaphore<> _wake { 0 };
    std::atomic<bool> _held { false };
};

} // namespace tessmar
