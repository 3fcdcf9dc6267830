// The plug-in's audio processor: what the host talks to.
//
// One instance per plug-in instance. It declares the buses (stereo "Input" and "Output"; mono to
// mono, mono to stereo and stereo to stereo), MIDI in and out, latency 0, tail 0 and one program,
// saves and restores its state as a "PRESET" element in JUCE's binary XML wrapper, and keeps the
// indexed preference files. It builds the effect tree from the default structure; the audio
// callback cuts host blocks into sub-blocks of at most 64 samples for it, and the engine side of
// the two command rings runs inside the callback.
#pragma once

#include "ValueHistory.h"
#include "command_ring.h"
#include "engine_owner.h"
#include "file_writer.h"
#include "host_notices.h"
#include "host_param_view.h"
#include "midi_preset_table.h"
#include "preset_loader.h"
#include "preferences.h"
#include "processor_engine.h"
#include "stopped_sound.h"

#include "command_post.h"
#include "morph_supply.h"
#include "post_storage.h"
#include "preset_info.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

class Engine_FX_Chain;
class SG;
struct Live_Key_State;
namespace tessmar
{
class RootEngine;
}

class fast_Bezier;

class KALPAudioProcessor : public juce::AudioProcessor, public POST_SENDER
{
public:
    using Position = juce::AudioPlayHead::CurrentPositionInfo;

    static constexpr int kSubBlock = 64;

    // [message thread]
    KALPAudioProcessor();
    // [message thread]
    ~KALPAudioProcessor() override;

    // ---- host callbacks ---------------------------------------------------------------------
    // [host thread, not while a block runs]
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    // The highest rate the engine runs at. Its delay lines and tables grow with the rate, so a host
    // rate far above any a sound card runs at would ask for gigabytes: the engine then runs as at this
    // rate, and says so.
    static constexpr double kMaxSampleRate = 768000.0;
    // The host rate the last prepareToPlay brought down to kMaxSampleRate, or 0. [any thread]
    double capped_host_rate() const noexcept { return _capped_host_rate.load(std::memory_order_acquire); }
    // What the user is told of such a rate. [any thread]
    static juce::String capped_rate_message(double host_rate);
    // [host thread, not while a block runs]
    void releaseResources() override;
    // [host thread]
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    // [audio thread]
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock; // the double-precision form stays JUCE's

    // The editor comes from the editor library, which installs its factory (the plug-in's entry
    // point does, before it makes a processor); without one the processor has no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*)(KALPAudioProcessor&);
    // [the entry point's thread, before any processor exists]
    static void set_editor_factory(EditorFactory factory) noexcept;
    // [message thread]
    juce::AudioProcessorEditor* createEditor() override;
    // [any thread]
    bool hasEditor() const override;

    // These and the program calls below: [any thread]
    const juce::String getName() const override { return "TORV Tessmar"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // [host thread, not the audio thread]
    void getStateInformation(juce::MemoryBlock& destData) override;
    // [host thread, not the audio thread]
    void setStateInformation(const void* data, int sizeInBytes) override;
    // Host states above this are refused unread.
    static constexpr int kMaxStateBytes = 16 * 1024 * 1024;

    // The MIDI messages per sample a host block may carry through processBlock: one for the host's
    // incoming events and one for each slot that sends MIDI (the MIDI effect sends at most one a
    // sample). The plug-in wrappers keep room for that many at their largest block from before
    // audio runs [host thread, not the audio thread].
    int midi_messages_per_sample();

    // ---- engine side [the thread that holds the engine] ---------------------------------------
    // MIDI input, transport clock and the sub-block loop for one block. Also driven by the editor
    // with silent blocks while the host does not call.
    void KALP_processBlock(Position* position, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);
    // Moves messages placed at or past sample n to sample n - 1, keeping their order (in place: no
    // allocation). Inline for the usual block, whose messages lie inside it.
    void clamp_midi_to_block(juce::MidiBuffer& midi, int n)
    {
        if (n >= 1 && !midi.isEmpty() && midi.getLastEventTime() >= n)
            move_late_midi(midi, n);
    }
    void move_late_midi(juce::MidiBuffer& midi, int n);
    void KALP_processBlock_SUB(Position* position, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, long start,
                               long length, bool hasEditor, long total);
    void update_Sync(bool noPlayHead, bool forceResync);
    void Update_Knobs_in_SG_CHAIN(Position* position, bool editorOpen);

    // One full exchange: drain the editor's posts, execute them, hand the replies to the editor.
    void COMMAND_RING_Main_POST_Routine_ENGINE(bool deleteWithoutEditor);
    void COMMAND_get_ENGINE_POST_To_GUI(std::vector<POST_RECORD*>* out, bool deleteWithoutEditor);
    static void POST_RECORD_delete_AP(POST_RECORD** post);
    // Every callback without an editor comes here; nearly always there is nothing to delete.
    void Clear_All_POST()
    {
        if (!_replies.empty() || !_inbox.empty() || !_overflow.empty())
            delete_all_posts();
    }
    void delete_all_posts();
    void COMMAND_Process_Messages_ENGINE_POST_To_ENGINE();

    // Rebuilds the MIDI preset-switch table from the presets folder.
    void ACTIVATOR_STORE_ALL_TEXTS();

    // ---- preferences [engine thread, or the constructor's] ------------------------------------
    // Reads preference `index` (0..23) from its file; index 4 also refreshes the MIDI preset switch.
    bool get_TORV_Preference(int index);
    // Rewrites preference `index` on the writer thread; `path` is read only for index 11 (the export
    // folder) and may be null. Once written, the change is applied and answered with post
    // preference_changed (e = index, f = the state now in effect; g = 1 and the reason as text when
    // the file could not be written).
    void set_TORV_Preference(int index, bool on, char* path);

    // ---- shape editing [engine thread] -----------------------------------------------------------
    // Updates to the shape editor: a full copy of the generator (editor_open, after shape_history_clear when the editor's
    // own shape history is to be cleared), the selected shape (morph_position_follow) and single shapes (shape_preview, editor_shape).
    void GUI_Update_ALL_Editor(SG* sg);
    void GUI_Update_editor_set_shape_from_int(SG* sg, int i);
    void GUI_Update_LFO_SHAPE(SG* sg, int i);
    // Permutes the shapes by `order` (new position -> old index) and keeps the selection on the same
    // shape. Refused (false, nothing changed) unless n is the shape count and the order holds every
    // index 0..n-1 once.
    bool GUI_Update_reorder_shapes(SG* sg, const int* order, int n);
    // The one-level multi-shape undo: a copy of every shape, announced with multi_undo_available (e = 1).
    void UNDO_STORE_ALL_SHAPE(SG* sg);
    // The same undo made of the shapes themselves, which leave the generator's list empty: for a
    // command that replaces them all.
    void UNDO_MOVE_ALL_SHAPE(SG* sg);
    void UNDO_CLEAR(SG* sg, bool refresh);
    // Gives all shapes of the generator the same point positions: step shapes are rebuilt on their
    // common step, other shapes are cut at shared positions (unless `noFallback`).
    void ELG_CHOP_OPTIMIZE(SG* sg, bool allPoints, bool noFallback, bool unused = false);

    // The shape editor's target, as the commands that open and close the editor leave it.
    void set_shape_editor_target(bool open, int rk, int lv, int sg) noexcept;

    // ---- the editor's side of the rings and flags ---------------------------------------------
    // The rings and the owner flag: [any thread]; each ring's own calls say which side may make them.
    tessmar::CommandRing& editor_to_engine_ring() noexcept { return _ring_to_engine; }
    // Frees the posts the engine thread is done with (the editor's commands and what they took back),
    // and what it handed back of the morph supply [message thread].
    void empty_post_bin() noexcept
    {
        _post_storage.empty_bin();
        _morph_supply.empty_bins();
    }
    tessmar::CommandRing& engine_to_editor_ring() noexcept { return _ring_to_editor; }
    EngineOwner& engine_owner() noexcept { return _engine_owner; }
    // [any thread]
    bool is_destroying() const noexcept { return _destroying.load(std::memory_order_acquire); }
    // [message thread]
    void set_editor_open(bool open) noexcept { _editor_open.store(open ? 1 : 0, std::memory_order_release); }
    // [any thread]
    bool is_editor_open() const noexcept { return _editor_open.load(std::memory_order_acquire) != 0; }
    // Tests. [engine thread]
    void set_host_transport(bool on) noexcept { _host_transport = on; }
    // The processor's timer: it serves the recorder's folder requests and tells the host what the
    // engine raised for it; an open editor runs it from its own tick. [message thread]
    juce::Timer& message_timer() noexcept { return *_message_timer; }

    // ---- the editor's watchdogs and keys [message thread] ---------------------------------------
    // Both only try to take the engine: false, with nothing run, while another thread holds it.
    // The engine's ring routine alone (the host has sent no block for 200 editor ticks).
    bool editor_run_ring_routine();
    // The callback's preparation and one silent 256-sample block (the host has been silent for
    // over a second, or has suspended processing).
    bool editor_drive_silent_block();
    // Page Up and Page Down as the editor last read them; both false while no editor is open.
    // They are this processor's own: its Live Control slots read them, and no other instance's.
    // [message thread]
    void set_page_keys(bool up, bool down) noexcept;
    // Whether the host shows an editor, mirrored for the engine: JUCE's own answer takes the lock
    // that createEditorIfNeeded holds while an editor is built, and the editor's opening waits for
    // the engine. Set when createEditor hands its editor over, cleared when the editor goes.
    // An editor's traffic gets its room in the post storage before the engine sends it anything.
    // [message thread]
    void set_active_editor(bool on)
    {
        if (on)
        {
            _post_storage.reserve_for_editor(static_cast<size_t>(getParameters().size()));
            _morph_supply.make_room();
        }
        _active_editor.store(on, std::memory_order_release);
    }

    // Runs `work` on the engine without silencing a block: while the host calls, the audio callback
    // runs it at the end of its next block (so it must neither allocate nor take long); when the host
    // has not called for a while, here, holding the engine. Returns once it has run [not the audio
    // thread].
    template <class Work>
    void with_engine(Work&& work)
    {
        run_with_engine([](void* w) { (*static_cast<std::remove_reference_t<Work>*>(w))(); }, &work);
    }
    void run_with_engine(void (*work)(void*), void* context);

    // ---- opening an editor [message thread] ------------------------------------------------------
    // The factory's steps that reach the engine, in the order it calls them; each has the engine do
    // its part (with_engine) and returns once it has.
    // The panel's width-to-height proportion the structure asks for; 6.5 without a tree.
    float opening_lock_proportion();
    // The host-parameter records, read-only, for the panel's gestures; not attached without a tree.
    tessmar::HostParamView opening_host_parameters();
    // Every value is sent again by the next knob feed.
    void opening_resend_values();
    // Copies the processor's preset list into `list`; false, with `list` untouched, while it has
    // none (the editor then reads its cache file and hands its list back).
    bool opening_preset_list(juce::Array<PresetInfo>& list);
    void opening_keep_preset_list(const juce::Array<PresetInfo>& list);
    // The zoom icon that curve displays draw on their handle, parsed once when the processor is made.
    const juce::Path& icon_path() const noexcept { return _icon_path; }
    // What a new editor shows of the current preset.
    struct EditorPreset
    {
        tessmar::PresetName name;
        char device_name[128] = {}; // the root's bytes as they are: not always terminated
        tessmar::CurrentPresetRecord record;
        int lock_mode = 0; // the processor's lock mode plus one
        bool midi_learn = false;
        int editor_height = 0; // 0: none stored
    };
    // False without a root. Sets the root's lock mode, asks the next callback for a full refresh and
    // wakes the editor's feeds.
    bool opening_current_preset(EditorPreset& preset);
    // The 24 preferences from their files; the MIDI preset switch takes its own among them.
    std::array<bool, tessmar::kNumPreferences> opening_preferences();
    // The shape editor that was open in the previous editor, the panel's proportion and element
    // list, then every post queued so far into the engine-to-editor ring (the editor is not
    // registered yet, so they are kept for it).
    void opening_queue_posts();
    // After the editor's first tick: the knob undo and redo counts follow with the next exchange,
    // and the engine learns that an editor is shown.
    void opening_done();
    const juce::String& get_host_description() const noexcept { return _host_description; }

    // ---- the effect tree ------------------------------------------------------------------------
    // Replaces the tree the processor drives (null: none). Takes the engine when no block runs.
    // [message thread]
    void set_engine(std::unique_ptr<tessmar::ProcessorEngine> engine);
    // [the thread that holds the engine; the editor's factory before the editor exists]
    tessmar::ProcessorEngine* get_engine() noexcept { return _engine.get(); }

    // A preset load behind a fade: out, silent hold, load, back in. [engine thread]
    void request_preset_load(const juce::String& path, const juce::String& display_name);
    // The same from a UTF-8 path and an eight-bit name (or null), which the callback copies into
    // fixed room; false (nothing asked) for a path longer than any file's. [engine thread]
    bool request_preset_load(const char* path, const char* display_name) noexcept;
    // [engine thread]
    bool is_preset_load_running() const noexcept { return _load.pending || _load.fade_in || _load.gain < 1.0f; }
    // Reads and applies a preset file at once, holding the engine (tools and tests); false when
    // nothing was loaded. [message thread]
    bool load_preset_now(const juce::String& path);

    // Tests and benchmarks read the clock through this; it defaults to JUCE's millisecond counter.
    // [message thread, before blocks run]
    using MsClock = uint32_t (*)();
    void set_ms_clock(MsClock clock) noexcept { _ms_clock = clock; }
    // A host that stopped its blocks, seen on a test clock: its last block counts as having come at
    // `ms`. [message thread, while no block runs]
    void set_last_callback_ms(uint32_t ms) noexcept { _last_callback_ms.store(ms, std::memory_order_relaxed); }

    // ---- state readers for the editor ------------------------------------------------------------
    // These three: [any thread]
    uint64_t get_block_counter() const noexcept { return _block_counter.load(std::memory_order_relaxed); }
    uint32_t get_last_callback_ms() const noexcept { return _last_callback_ms.load(std::memory_order_relaxed); }
    int get_wrapper_kind() const noexcept { return _wrapper_kind; }
    // Tests. [engine thread]
    void set_editor_height(int h) noexcept { _editor_height = h; }
    // Tests: `work` on the calling thread with what the callback lends the engine's commands (its post
    // storage and morph supply) installed. [engine thread, between blocks]
    template <class Work>
    void run_with_callback_storage(Work&& work)
    {
        const tessmar::PostStorage::Scope posts(_post_storage);
        const tessmar::MorphSupply::Scope supply(_morph_supply);
        work();
    }

    // What tests read of the processor's state, copied at once. [message thread, between blocks]
    struct Snapshot
    {
        double sample_rate = 0.0;
        int host_block_size = 0;
        bool midi_preset_switch_option = false;
        bool fast_animation_option = false;
        int editor_height = 0;
        int lock_mode = 0;
        bool midi_learn = false;
        float midi_value = 0.0f; // the last channel-2 controller value
        Position position;       // the current block's
        tessmar::MidiPresetTable midi_preset_table;
        juce::Array<PresetInfo> preset_list;
        size_t knob_undo_count = 0;
        size_t knob_redo_count = 0;
        bool shape_editor_open = false;
        bool shape_clear_history = false;
        int morph_source = -1;
        float morph_source_value = 0.0f;
        bool preset_load_pending = false;
        int preset_load_hold = 0;
        juce::String preset_load_path;
        juce::String preset_load_name;
        bool preset_loader_idle = true; // no job (a channel-2 switch may still wait for the next block)
        bool page_up_held = false;
        bool page_down_held = false;
        uint64_t non_finite_output = 0; // samples the copy back to the host replaced by 0
    };
    Snapshot snapshot() const;

    juce::MidiKeyboardState keyboard_state;

    // Applies the "midiauto.txt" marker: with it present and `save`, the current MIDI map becomes
    // the stored default; with it present and not `save`, the stored default fills an empty map.
    // [engine thread, or the constructor's]
    void update_midiauto(bool save);

    // Writes the factory presets into the presets folder, never over an existing file; with
    // `initOnly` only "INIT". [any thread]
    void Create_factory_presets_from_bundle(bool initOnly);

    // Tests: waits until the writer thread has written every file handed to it, then sends the
    // replies of those commands as the next block would. [engine thread]
    bool finish_file_writes(int timeout_ms = 10000);
    // [any thread]; the writer's own calls say which thread may make them.
    tessmar::FileWriter& get_file_writer() noexcept { return *_file_writer; }

private:
    // The callback's rare work, kept out of its code: the posts an open editor waits for, the
    // transport's fades (from where _transport_fade stands) and the start of a roll.
    [[gnu::cold]] void send_preset_state();
    [[gnu::cold]] void send_input_meter(const float* left, const float* right, int n, bool hostStopped);
    [[gnu::cold]] void transport_fade(float* left, float* right, int n, bool playing);
    // The start fade's ramp on what enters the engine; the faded copy is the engine's dry input.
    [[gnu::cold]] void start_fade_input(float* left, float* right, int n);
    [[gnu::cold]] void let_carry_go(float* left, float* right, int n);
    [[gnu::cold]] void start_roll(const Position& p);

    // The constructor's steps once the root exists: structure, folders, factory presets, host
    // parameters, the initial preset and the chaos seeds.
    void start_up(tessmar::RootEngine& engine);
    // Hands the engine's tree this processor's Page Up and Page Down state.
    void give_live_keys();

    bool active_editor_exists();
    // Update_Knobs_in_SG_CHAIN at a millisecond time the caller has already read.
    void feed_knobs_at(uint32_t now, Position* position, bool editorOpen);
    void midi_preset_switch(const juce::MidiMessageMetadata& event);
    // Hands the channel-2 switch waiting for the preset loader to it, when it is free. Inline for
    // the usual block, with no switch waiting.
    void start_midi_preset_switch()
    {
        if (_midi_switch_note >= 0 || _midi_switch_program >= 0)
            hand_midi_preset_switch();
    }
    void hand_midi_preset_switch();
    // One entry of a preset-loader job, on the loader's thread.
    void load_preset_entry(const tessmar::PresetLoader::Job& job, int entry);
    // Whether the tree pushed its values to the host parameters since the last call [holding the
    // engine]; then the host is to hear once that every value changed (announce_host_values).
    bool take_host_values_push() noexcept;
    // Tells the host that every parameter value changed, as a program change: the wrappers make
    // their hosts read every value again, without an edit (or automation) for each. Off the engine
    // thread's callback; there the notice is raised for the message thread (HostNotices).
    void announce_host_values();
    void post_preset_from_midi(const juce::String& name);
    // Post midi_map with a copy of the map, when it changed since the last one was sent.
    void post_midimap_change();
    void preset_fade(float* left, float* right, int length);

    // Dispatcher command groups, one file each (commands_*.cpp). Each returns after doing
    // nothing when its indices, identities or payloads do not hold.
    void command_request_preset_load(POST_RECORD* post);
    // Every command that edits the shape list of a generator (the shape-list family of codes).
    void command_shape_edit(POST_RECORD* post);
    // The root of the effect tree, or null without one.
    Engine_FX_Chain* chain_root() noexcept;
    SG* command_target_SG(const POST_RECORD* post);
    void shape_morph_refresh(SG* sg);
    void command_preset(POST_RECORD* post);
    void command_knob(POST_RECORD* post);
    void command_midi(POST_RECORD* post);
    void command_shape_session(POST_RECORD* post);
    void command_modulator(POST_RECORD* post);
    void command_display(POST_RECORD* post);
    void post_knob_undo_state(int knob, float value);
    // A file command's work on the writer thread, and its replies on the engine thread once done.
    void perform_file_job(tessmar::FileJob& job);
    // Save a preset (save_preset): the engine's state is copied here into room made before audio
    // runs; the writer makes the document and the file; with `replace_only` only over the file
    // that is there.
    void submit_preset_save(POST_RECORD* post, bool replace_only = false);
    // [writer] The copy the callback could not make, made into `state` through the engine's owner
    // (by the callback at the end of a block while the host plays).
    void copy_state_for_preset(tessmar::PresetState& state);
    // [holding the engine, not the audio thread] The free save copies' room for the tree as it is.
    void size_save_copies();
    // In an auto-save session, hands the edits of the preset being left to the writer, into the
    // session's file; false when there is nothing to save (or no room for it).
    bool submit_autosave();
    // Store the current MIDI map as the default (store_default_midi_map): the map is copied here;
    // the writer looks for the "midiauto.txt" marker and writes the map file.
    void submit_default_midi_map();
    void finish_file_job(tessmar::FileJob& job);
    void close_shape_editor();
    void move_morph_parent(SG* sg, float value);
    // The addressed generator (a..d) through the root's lookup, or null.
    SG* addressed_sg(const POST_RECORD* post) noexcept;
    // Makes ready, on the thread that sends it, what an editor's post will need in the callback.
    void prepare_engine_post(POST_RECORD& post);
    // [sender] What optimise and simplify need in the callback for a generator of up to `shapes`
    // shapes: the room they work in, once, and the morph supply stocked for the shapes they lay.
    void prepare_chop_optimize(size_t shapes);
    // Room for the shape editor's copies of the engine's largest generator [holding the engine, not
    // the audio thread].
    void size_generator_copies();
    // What follows every document the engine takes (the initial preset, a preset, a host state, a new
    // engine): the generator copies sized for it, then take_host_values_push's answer [holding the
    // engine, not the audio thread].
    bool document_applied();

    // First of the members, so the last to go: every post still held anywhere goes back to it.
    tessmar::PostStorage _post_storage;
    // What the callback's morph rebuilds and shape commands take instead of the heap, made ready as
    // the editor's posts enter the ring.
    tessmar::MorphSupply _morph_supply;
    // The sender's own evaluator for the chops it makes ready: the root's belongs to the callback.
    std::unique_ptr<fast_Bezier> _sender_bezier;
    // [engine] What optimise and simplify work in: the shared positions and one shape's resample. The
    // sender reserves it before the first such post reaches the engine and leaves it alone after.
    std::vector<float> _chop_positions;
    KALP_SHAPE_Store::ResampleRoom _chop_room;
    bool _chop_room_made = false; // [sender]
    std::atomic<bool> _destroying { false };
    int _wrapper_kind = 0; // 3 for Audio Unit, else 0
    juce::String _host_description;
    juce::String _prefs_path; // ends in "/"

    // ---- command rings ----
    tessmar::CommandRing _ring_to_editor;
    tessmar::CommandRing _ring_to_engine;
    std::vector<POST_RECORD*> _inbox;
    std::vector<POST_RECORD*> _replies;
    std::vector<POST_RECORD*> _overflow;

    // ---- timing ----
    std::atomic<uint64_t> _block_counter { 0 };
    // When the callback last ended a block it ran the engine for (steady clock, ns), and a state
    // save's request for a copy made at the end of a block.
    std::atomic<int64_t> _last_block_end_ns { 0 };
    enum : int
    {
        kCopyIdle,
        kCopyAsked,
        kCopyTaken,
        kCopyDone
    };
    std::atomic<int> _copy_request { kCopyIdle };
    // The longest block the host announced or sent, in nanoseconds: the next block ends within that
    // of the last one while the host calls.
    std::atomic<int64_t> _block_period_ns { 0 };
    // How late a host's next block may come before a state save takes the engine itself; and the
    // longest wait, however long the host's blocks, which work handed to the callback waits.
    static constexpr std::chrono::milliseconds kBlockLateness { 2 };
    static constexpr std::chrono::milliseconds kMaxBlockEndWait { 250 };
    // How long the next block may take to come while the host calls: one block period and
    // `lateness`, at most kMaxBlockEndWait.
    std::chrono::nanoseconds next_block_wait(std::chrono::nanoseconds lateness) const noexcept;
    // The clock of the block-end stamps, in nanoseconds.
    static int64_t block_end_clock_ns() noexcept;
    struct BlockEnd
    {
        KALPAudioProcessor& p;
        explicit BlockEnd(KALPAudioProcessor& processor) noexcept
            : p(processor)
        {
        }
        ~BlockEnd()
        {
            p.run_engine_request_if_asked();
            p.copy_state_if_asked();
            p._last_block_end_ns.store(block_end_clock_ns(), std::memory_order_relaxed);
        }
        BlockEnd(const BlockEnd&) = delete;
        BlockEnd& operator=(const BlockEnd&) = delete;
    };
    // In the callback: the work with_engine handed over.
    void run_engine_request_if_asked() noexcept
    {
        if (_engine_request.load(std::memory_order_relaxed) == kCopyAsked)
            run_engine_request();
    }
    void run_engine_request() noexcept;
    // A block ended within next_block_wait(lateness): the callback will come again soon.
    bool host_calls(std::chrono::nanoseconds lateness) const noexcept;
    // Asks the callback to serve `request` at the end of its next block and waits for it; false
    // (the request withdrawn) once no block started within next_block_wait(lateness).
    bool ask_callback(std::atomic<int>& request, std::chrono::nanoseconds lateness) noexcept;
    std::atomic<int> _engine_request { kCopyIdle };
    void (*_request_work)(void*) = nullptr;
    void* _request_context = nullptr;
    std::mutex _engine_request_lock;
    // With the engine held: the state into _state_copy (room permitting) and what goes with it.
    void copy_state_now();
    // In the callback: the copy a save asked for.
    void copy_state_if_asked() noexcept;
    // The saving thread: the state copied, by the callback or here; false without a tree.
    bool copy_state_for_save(int& editor_height);
    // The copy of the state a save writes from, and one save at a time (never the audio thread).
    tessmar::PresetState _state_copy;
    bool _copy_had_engine = false;
    bool _copy_fitted = false;
    int _copy_height = 0;
    std::mutex _state_copy_lock;
    // Preset saves' copies of the state (engine thread: those free; the writer: those in its jobs),
    // and the saves whose copy the writer still has to make: no preset load starts before they have
    // theirs, so a save never takes in the preset that follows it.
    static constexpr size_t kSaveCopies = 2;
    std::array<tessmar::PresetState, kSaveCopies> _save_copies;
    std::array<bool, kSaveCopies> _save_copy_free { true, true };
    std::atomic<int> _save_copies_due { 0 };
    // [writer] The copy of a save that found no free one.
    tessmar::PresetState _writer_copy;
    std::atomic<uint32_t> _last_callback_ms { 0 };
    // This callback's counter reading, handed to the engine's passes while the callback runs them.
    uint32_t _block_now_ms = 0;
    const uint32_t* _pass_clock = nullptr;
    MsClock _ms_clock = nullptr;
    double _sample_rate = 44100.0;
    std::atomic<double> _capped_host_rate { 0.0 };
    int _host_block_size = 256;
    double _ms_per_sample = 1000.0 / 44100.0;
    double _seconds_per_sample = 1.0 / 44100.0;
    std::atomic<uint8_t> _editor_open { 0 };
    bool _editor_was_open = false;
    bool _full_refresh = false;
    int _latency = 0;

    // ---- transport ----
    Position _pos;      // the current block's position
    Position _prev_pos; // the previous block's
    // The last host tempo within kMinTempo..kMaxTempo; 0 until the host gave one.
    double _last_valid_bpm = 0.0;
    static constexpr double kMinTempo = 1.0;
    static constexpr double kMaxTempo = 1000.0;
    bool _play_head_present = false;
    // The host's last rolling block (its song position and length), and whether the editor ran the
    // engine since: a roll that moves on by the block it played continues, however late it came.
    bool _host_rolled = false;
    int64_t _host_rolled_at = 0;
    int _host_rolled_samples = 0;
    bool _editor_drove = false;
    bool _resync_request = false;
    bool _host_transport = false;
    float _sync_offset = 0.5f;
    float _sync_offset_prev = -1.0f;
    int64_t _clock_samples = 0;
    double _clock_origin = 0.0;
    double _clock_ppq = 0.0;

    // ---- knob feed ----
    uint32_t _last_knob_feed_ms = 0;
    bool _knob_post_hold = false;
    bool _shape_editor_open = false;
    int _edited_rk = -1, _edited_lv = -1, _edited_sg = -1;
    bool _shape_clear_history = false; // the next full shape-editor update clears the editor's history

    // ---- audio path ----
    bool _input_meter_on = true;
    bool _output_meter_on = true;
    double _input_meter_ms = 0.0;
    double _output_meter_ms = 0.0;
    double _status_ms = 0.0;
    float _status = 0.0f;
    float _transport_fade = 0.0f;
    // What the plug-in did to its input while the transport stood; a start fades in from it.
    tessmar::StoppedSound _stopped_sound;
    tessmar::StoppedSound::Map _start_from;
    // What the stopped plug-in played beyond that map at a start, let go over the start fade's
    // length: `_carry_samples` of `_carry_length` remain.
    std::array<float, 2> _carry {};
    int _carry_samples = 0;
    int _carry_length = 1;
    bool _host_standing = false;
    float _stop_fade_step = 0.01f;
    float _start_fade_step = 0.01f;
    bool _startup_fade_on = true;
    float _startup_fade = 0.0f;
    std::array<int, 67> _activity {};
    float _midi_value = 0.5f;
    uint64_t _non_finite_output = 0;

    // Per-sub-block copies, sized for the largest sub-block.
    std::array<float, kSubBlock> _dry_left {}, _dry_right {};
    std::array<float, kSubBlock> _faded_left {}, _faded_right {};
    std::array<float, kSubBlock> _startup_left {}, _startup_right {};

    // ---- preset load behind a fade ----
    struct PresetLoad
    {
        bool pending = false;
        bool fade_in = false;
        int hold = 0;
        bool clear = false;
        // UTF-8, and the shown name eight-bit: the callback makes no string.
        char path[tessmar::PresetLoader::kPathBytes] = {};
        char display_name[256] = {};
        float gain = 1.0f;
        float step = 0.01f;
        // The hold is over and the file is with the preset loader (job `ticket`).
        bool started = false;
        std::uint32_t ticket = 0;
    } _load;
    // A channel-2 switch waiting for the preset loader: the note and program keys of its event
    // (negative: none).
    int _midi_switch_note = -10;
    int _midi_switch_program = -10;
    // The preset bar's auto-save session, as the open editor last reported it: the file the playing
    // preset is saved into before the next preset loads. The text was made on the message thread and
    // goes back there with the next report's post (or to the writer with a save).
    struct AutoSave
    {
        bool session = false;
        std::unique_ptr<char[]> path; // null: the session knows no file
        bool in_pack = false;
        // A switch that handed an auto-save to the writer loads once it is written (job `ticket`).
        bool saving = false;
        uint32_t ticket = 0;
    } _autosave;

    // ---- editor-facing state ----
    int _lock_mode = -1;
    bool _midi_learn = false;
    juce::Path _icon_path;
    bool _opt_midi_preset_switch = false;
    bool _opt_fast_animation = true;
    bool _opt_waveforms = true; // preference 9, "Waveform Graphic"
    int _editor_height = 0;

    tessmar::MidiPresetTable _midi_table;
    // Counts preset saves and loads asked for (engine thread): a failed save puts the previous preset
    // name back only when nothing came after it.
    uint32_t _preset_changes = 0;
    // The tree's count of host-value pushes the host has been told of.
    uint32_t _host_values_announced = 0;

    // ---- knob undo, preset list and shape-editor session (engine thread) ----
    ValueHistory<std::pair<int, float>> _knob_history;
    // Room for the order a reversal of a generator's shapes makes.
    std::vector<int> _reverse_order;
    // Trades places with the history's entries on undo and redo.
    std::pair<int, float> _knob_current { 0, 0.0f };
    int _current_knob = -1;
    // The list the preset bar last handed over, for the next editor: swapped in by the engine's
    // command (the old one leaves in the command's post, freed on the message thread) and read by
    // the message thread without the engine.
    std::atomic<PresetListHolder*> _preset_list { nullptr };
    int _morph_source = -1;
    float _morph_source_value = -1.0f;

    // Stereo work buffer, sized in prepareToPlay (grown only if a host exceeds its announced block).
    juce::AudioBuffer<float> _work;
    // What the engine raised for the host, told by the timer. Both shared only to be handed to the
    // message thread when the processor goes on another.
    const std::shared_ptr<tessmar::HostNotices> _host_notices = std::make_shared<tessmar::HostNotices>(*this);
    std::shared_ptr<tessmar::ProcessorTimer> _message_timer = std::make_shared<tessmar::ProcessorTimer>(_host_notices);

    std::unique_ptr<tessmar::ProcessorEngine> _engine;
    EngineOwner _engine_owner;
    // Declared after the engine and its flag, which its jobs use: destroyed before them.
    std::unique_ptr<tessmar::PresetLoader> _loader;

    // Writes the files of the commands; the first member to go in the destructor.
    std::unique_ptr<tessmar::FileWriter> _file_writer;

    // ---- the editor's side ----
    std::atomic<bool> _active_editor { false };
    // Held by pointer: the Live Control effect's header stays the processor's own, out of its face.
    const std::unique_ptr<Live_Key_State> _live_keys;
    // The editor's silent blocks, sized once.
    juce::AudioBuffer<float> _drive_buffer { 2, 256 };
    juce::MidiBuffer _drive_midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALPAudioProcessor)
};
