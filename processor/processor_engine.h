// What the processor needs of the effect tree, as one narrow interface.
//
// The processor drives the tree only through this: per host block (automation, sync, knob feed,
// posts) and per sub-block (one pass over at most 64 samples). A null engine means "no tree": the
// processor then passes the routed input through, with its fades, meters and posts still running.
#pragma once

#include "command_post.h"
#include "docs/xml_document.h"
#include "preset_state.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Engine_FX_Chain;
class KALPAudioProcessor;
class fast_Bezier;

namespace tessmar
{

// The current-preset record the editor shows (post preset_state).
struct CurrentPresetRecord
{
    PresetName name;
    int number = 0;
    bool first_flag = false;  // "*" before the name
    bool second_flag = false; // "FV"
    bool third_flag = false;
    bool fourth_flag = false;
};

// One sub-block pass (arguments the processor hands through to the root).
struct SubBlockPass
{
    bool idle = false;
    juce::AudioPlayHead::CurrentPositionInfo* position = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    float* dry_left = nullptr; // null on an idle pass
    float* dry_right = nullptr;
    int* activity = nullptr; // 67 ints
    bool* host_transport = nullptr;
    float* sync_offset = nullptr;
    juce::MidiBuffer* midi = nullptr; // the whole host block
    int start = 0;
    int length = 0;
    float* status = nullptr;
    int latency = 0;
    bool has_editor = false;
    float midi_value = 0.5f;
    const uint32_t* now_ms = nullptr; // the host callback's millisecond counter; null outside one
};

// The editor-open countdown of the knob feed, on the tree's two fields: when the editor opens every
// knob is resent on this feed and the next ten. Returns whether every knob is to be marked now.
inline bool editor_open_countdown(bool editor_open, bool& last_seen, int& countdown) noexcept
{
    if (editor_open == last_seen)
    {
        if (countdown < 0)
            return false;
        --countdown;
        return editor_open;
    }
    last_seen = editor_open;
    if (!editor_open)
    {
        if (countdown >= 0)
            --countdown;
        return false;
    }
    countdown = 9;
    return true;
}

class ProcessorEngine
{
public:
    // Every call below: [engine thread], the thread that holds the engine (EngineOwner); the
    // processor destroys the engine holding it too.
    virtual ~ProcessorEngine() = default;

    // Rate changes: the tree runs in sub-blocks, so no block size is given. [engine thread]
    virtual void prepare(double sample_rate) = 0;

    // ---- per host block, before the sub-blocks [engine thread] ----
    virtual void read_host_automation(bool force, bool playing) = 0;
    // Reads and clears the tree's own request for a transport resync.
    virtual bool take_resync_request() = 0;
    virtual void update_sync(bool resync, bool clear_buffers) = 0;
    // The host's transport starts at `song_sample`: the tree drops what it carries from the sound
    // before, so that every roll from one song position gives the same output.
    virtual void restart_roll(int64_t /*song_sample*/) {}
    // Reads and clears the flag raised when MIDI arrived while learning.
    virtual bool take_midi_activity() = 0;
    // The throttled knob feed, after the throttle let it through: the master-position and knob
    // passes when `run_passes`, then the editor-open countdown.
    virtual void feed_knobs(const juce::AudioPlayHead::CurrentPositionInfo* position, bool editor_open,
                            bool run_passes) = 0;
    virtual void push_edited_shape(int rk, int lv, int sg) = 0;

    // ---- per sub-block [engine thread] ----
    // Sets the read-ahead flag (non-idle passes) and runs the tree once.
    virtual void process(const SubBlockPass& pass) = 0;
    // Posts the visualiser snapshots gathered by the last non-idle pass and forgets them.
    virtual void forward_results() = 0;
    // When the MIDI map changed since the last call: clears the flag, gives the reply's option
    // fields and a new map payload (owned by the reply), and returns true.
    virtual bool take_midimap_change(int& keep_learned, int& option, void*& map) = 0;

    // ---- presets [engine thread] ----
    // Preset files are read and decoded away from the engine (Engine_FX_Chain::Read_TORV_Preset);
    // this applies the result: the document, or posts the failure code. False when nothing was
    // loaded. `path` names the file the result came from.
    virtual bool apply_preset(const juce::String& path, int code, sgxml::Document xml) = 0;
    // The device name a preset text's header must carry.
    virtual const char* device_name() const = 0;
    virtual void clear_buffers_after_load() = 0;
    virtual CurrentPresetRecord current_preset() const = 0;
    // The preset that plays is `name`, as loaded: no edited mark (a preset the engine loaded by
    // itself, from MIDI channel 2).
    virtual void set_current_preset(const juce::String& name) = 0;
    virtual void set_lock_mode(int mode) = 0;

    // ---- the host's saved state, and the rest [engine thread] ----
    // Copies the whole state (name and favourite included) into `state`; false, without allocating,
    // when its lists lack room (PresetState::make_room). Without a tree the state is empty.
    virtual bool copy_state(PresetState& state)
    {
        state.clear();
        return true;
    }
    // Applies a restored "Preset_Data" element (null: nothing stored), every value included, and
    // republishes the values to the host. Returns the editor height the state carried, 0 for none.
    virtual int load_state(juce::XmlElement* /*preset_data*/) { return 0; }

    // Counts the pushes of every value to the host parameters (preset loads, state restores): the
    // processor tells the host once per push that every value changed.
    virtual uint32_t host_values_pushed() const { return 0; }

    // How many effect slots may write MIDI into the host's block (the MIDI effect, Live Control).
    virtual int midi_sending_slots() const { return 0; }

    // The "midiauto.txt" option: with `on` and `save` the current MIDI map becomes the stored default;
    // with `on` alone the stored default fills an empty map.
    virtual void set_midiauto(bool /*on*/, bool /*save*/) {}

    // Appends every pending reply of the tree (pre-order walk of the outboxes).
    // `collected_elsewhere`: posts made since the last call that the caller has collected itself.
    virtual void collect_posts(std::vector<POST_RECORD*>* out, uint64_t collected_elsewhere) = 0;

    // MIDI output of the effects reaches the host only inside its audio callback; the editor's
    // silent blocks produce none.
    virtual void set_midi_output_enabled(bool on) = 0;

    // The "Waveform Graphic" preference: whether the effects compute their waveforms for the editor.
    virtual void set_compute_waveforms(bool /*on*/) {}

    // The processor's editor-open flag, read by the tree whenever it would build text for the editor.
    virtual void watch_editor_flag(const std::atomic<uint8_t>* /*flag*/) {}

    // The engine's curve tables, which a new editor copies; null without them.
    virtual const fast_Bezier* curves() const noexcept { return nullptr; }

protected:
    // The root of the effect tree, for the processor's commands that edit its shape generators; null
    // without one. The editor never reaches the tree: it sees the engine through posts and what the
    // processor hands it when it opens.
    virtual Engine_FX_Chain* chain_root() noexcept { return nullptr; }

private:
    friend class ::KALPAudioProcessor;
    // Tests' and tools' way to the tree (tests/support/engine_access.h).
    friend struct EngineAccess;
};

} // namespace tessmar
