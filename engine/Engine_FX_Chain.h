// Engine_FX_Chain: one node of the effect tree.
//
// The processor owns one root node (RK 0, LV 0, FX -1, no effect slot). The root owns the whole
// modulation structure: the structure's shape generators (SG_CHAIN), the master copies, the nine
// panel-layer generators, every processing node, the lookup caches and the per-level display keys.
// Every other node is a child of the root and holds one effect slot (Engine_FX) with the generators
// of its parameters.
//
// Life of the root: construction, prepareToPlay, load_XML_KALP_FX (structure document),
// Rebuild_FX_and_send_to_GUI (repair, canonical order, master list, processing nodes), then per
// sub-block process_Stereo.
//
// Threads: the tree has no lock. It is built and prepared on the threads that construct and prepare
// the processor and used per sub-block on the thread that runs the engine; the two never overlap.
// process_Stereo allocates nothing once the tree is built and prepared; everything that may allocate
// (reader, rebuild, prepare) runs between blocks.
#pragma once

#include "command_post.h"
#include "file_sink.h"
#include "preset_name.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KALP_Random48.h"
#include "SG.h"
#include "SG_Process_Context.h"
#include "docs/xml_document.h"
#include "drawn_curves.h"

class Engine_FX;
struct Live_Key_State;
class SG_Processor;
class fast_Bezier;
struct KALP_HOST_PARAM;
struct MIDIMAP_Structure;
struct WTS_Structure;
namespace tessmar
{
struct PresetState;
}

class Engine_FX_Chain : public POST_SENDER
{
public:
    static constexpr int NB_LEVELS = 512;
    static constexpr int SG_PER_LEVEL = 16;
    static constexpr int CACHE_SIZE = NB_LEVELS * SG_PER_LEVEL;
    static constexpr int NB_SPECIAL = 9;
    static constexpr int NB_PROPS = 256;
    static constexpr int TEXT_SIZE = 128;

    // Indices into SPECIAL_SG.
    enum Special : int
    {
        SPECIAL_BACK = 0,
        SPECIAL_FRONT,
        SPECIAL_PLAQUE,
        SPECIAL_PLAQUE2,
        SPECIAL_SUPERFORM1,
        SPECIAL_SUPERFORM2,
        SPECIAL_SUPERFORM3,
        SPECIAL_SUPERFORM4,
        SPECIAL_SUPERFORM5
    };

    // [constructing thread] A node with the defaults; `curves`, `slotNodes` and `hostParams` are not
    // owned. The root (FX -1) also makes its nine panel-layer generators.
    Engine_FX_Chain(int RK, int LV, int FX, fast_Bezier* curves, std::vector<SG_Processor*>* slotNodes,
                    std::vector<KALP_HOST_PARAM*>* hostParams);
    // [the thread that holds the engine]
    ~Engine_FX_Chain();

    Engine_FX_Chain(const Engine_FX_Chain&) = delete;
    Engine_FX_Chain& operator=(const Engine_FX_Chain&) = delete;

    // ---- tree walks [the thread that holds the engine] ------------------------------------------
    void SG_Process_Delete();
    void SG_clean_delete_SG_Proc_CHAIN_list();
    void set_PREFERENCES_Compute_Waveforms(bool on);
    bool get_READAHEAD();
    // Sets the MIDI output flag of every slot in this subtree.
    void set_slots_MIDI_ENABLE(bool on);
    // The same for the whole tree from its root, with no walk when the last call set the same value
    // and no node was made, loaded or rebuilt since.
    void set_tree_MIDI_ENABLE(bool on);
    // [between blocks] The processor's Page Up and Page Down state (not owned) for every slot of this
    // subtree and every slot it builds from now on.
    void set_Key_State(const Live_Key_State* keys) noexcept;
    void get_realtime_active_effect_list(std::vector<bool>& out);
    // [between blocks] Stores the rate, prepares every slot for 64-sample sub-blocks and forces a
    // full re-initialisation of the modulation graph.
    void prepareToPlay(double sampleRate, int blockSize);
    // [between blocks, tree complete] Fills the caches of the generators that the root's nodes
    // evaluate, which their first evaluation would fill in the callback.
    void prepare_node_caches();
    void Wake_Up_GUI();
    void Clear_Buffer_After_Load_Preset();
    void update_Sync(bool resync, bool clearBuffers);
    // The host's transport starts at `song_sample` (root): every processing node drops what it
    // carries from before, the effects' memories are cleared and the joins' grid starts again, so
    // a roll from one song position always sounds the same.
    void restart_roll(int64_t song_sample);
    // Every slot of this subtree forgets what it played (Engine_FX::Clear_Memory).
    void clear_effect_memories() noexcept;
    void SG_Process_Collect_FX_SG_Proc(std::vector<SG_Processor*>* list);
    // Collects the replies of this subtree in depth-first order (node, then each child's slot, the
    // child and its subtree).
    void COMMAND_get_ENGINE_POST_To_GUI(std::vector<POST_RECORD*>* out);

    // The generator with this identity, or null. Structure lookups go through SG_CACHE.
    SG* get_SG(int RK, int LV, int FX, int SG);

    // ---- structure document [the thread that holds the engine, between blocks] -------------------
    // Reads the structure element (the first child of "KFX") into the root. Nothing happens for null
    // or when "PGUI" is missing. Run Rebuild_FX_and_send_to_GUI afterwards.
    void load_XML_KALP_FX(sgxml::Element structure, std::vector<SG_Processor*>* slotNodes);
    // The start-up step around the reader: for a root tag "KFX" (any case) drops every child and
    // structure generator, then reads the first child element. False (nothing changed) otherwise.
    bool load_KFX_document(sgxml::Element kfx, std::vector<SG_Processor*>* slotNodes);

    // ---- structure maintenance [the thread that holds the engine, between blocks] ----------------
    void Rebuild_FX_and_send_to_GUI(bool send, bool unused = false);
    void Check_and_Correct_Missing_Connection_In_SG_PARENT();
    void Down_SG_CHAIN_One_Level_Above_Level(int level);
    void MASTER_SG_CHAIN_Rebuild();
    // The masters take their generators' data again in place, which is what a rebuild gives while
    // the list's generators and their shapes stay as they are; otherwise the list is rebuilt.
    void MASTER_SG_CHAIN_Refresh();
    // The same in parts short enough to end an audio block with: masters from..to take their data
    // and find their host records; false, with nothing taken, when the list no longer matches its
    // generators (the whole refresh is then due). After the last part, MASTER_SG_CHAIN_Refresh_done
    // takes the bindings again.
    bool MASTER_SG_CHAIN_Refresh_part(size_t from, size_t to);
    void MASTER_SG_CHAIN_Refresh_done();
    void Global_Reassign_FX_CHAIN(int oldLevel, int oldNumber, int newLevel, int newNumber);
    std::vector<SG*>* find_most_bottom_child_list(SG* s);
    std::vector<SG*>* find_most_bottom_child_list_STOP_AT_SGC(SG* s);
    int are_they_parent_and_child(SG* a, SG* b, int* slot);
    SG* get_PARENT_SG_move_this_one_auto(int RK, int LV, int FX, int SG);
    void LV_delete_on_same(SG* s, bool unused = false);
    void Update_Morph_TRANSFORMED();
    // The panel's lock information (post panel_proportion) when `send`.
    void resend_MASTER_TORV_LOCK_WH_INFO(bool send);
    // The same in steps, each short enough to end an audio block with (a new editor's opening):
    // the elements of masters from..to appended to a list (each part after the same masters'
    // refresh), then the proportion, the list (taken over; null for an empty one) and the value labels.
    bool panel_shown() const noexcept { return PANEL_MODE == 1 || PANEL_MODE == 2; }
    void add_panel_elements(std::vector<FFX_Element*>& list, size_t from, size_t to);
    void send_panel_elements(std::vector<FFX_Element*>* list);

    // ---- block processing [engine thread] --------------------------------------------------------
    // One sub-block of 1..64 samples, in place on left/right. Returns 0.0.
    double process_Stereo(bool stopped, juce::AudioPlayHead::CurrentPositionInfo* pos, float* left, float* right,
                          float* in3, float* in4, float* dryLeft, float* dryRight, int* intSlots, bool* syncOut,
                          float* offsetOut, juce::MidiBuffer& midi, int start, int numSamples,
                          std::vector<WTS_Structure*>* results, float* levelOut, int passValue, bool visualFeed,
                          float midiData, float unused = 0.0f);
    // Every node computes every value of its sub-block, also those nothing reads: the plain
    // evaluation, for comparisons.
    void set_every_value(bool on) noexcept { _every_value = on; }
    // The modulation scheduler; does nothing at a node without SG_PROC_LIST. Only the sub-block
    // processing calls it, in its own file, where it is put in place.
    inline void SG_Process_execute_node(juce::AudioPlayHead::CurrentPositionInfo* pos, float* left, float* right,
                                        int* intSlots, int numSamples, bool syncSwitch, bool readAhead, float midiData,
                                        bool hadMidi);

    // ---- host parameters [engine thread; creation at start-up] -----------------------------------
    // Builds one record and its JUCE parameter per master generator with a host index, sorted by
    // host index (equal indices keep master order). Nothing when a list exists or no master list.
    void HOST_PARAM_create_vector();
    KALP_HOST_PARAM* HOST_PARAM_get_HOST_PARAM_from_MASTER_SG(SG* master, int masterIndex);
    // The JUCE parameters made by HOST_PARAM_create_vector, in list order, for the processor to
    // register (it owns them from then on). Parameters never taken are deleted with the root.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> HOST_PARAM_take_parameters();
    void HOST_PARAM_update_from_host(bool force, bool stampTime, bool unused = false);
    void HOST_PARAM_init_all_values_before_preset_Load(bool resetAll);
    void HOST_PARAM_update_all_values_after_preset_Load(bool reloadMidiMap);
    float get_HOST_PARAM_shape_morph(int masterIndex);
    // Links every master generator with a host index to its record (by master position).
    void HOST_PARAM_relink_masters();
    // The same for master m alone.
    void HOST_PARAM_relink_master(size_t m);

    // ---- MIDI learn and map [engine thread] ------------------------------------------------------
    // The most records a map holds: the map file's reader takes no more, and the root's map has
    // room for this many from its construction, so learning and reloading it never allocate.
    static constexpr int kMaxMapRecords = 16384;
    // A copy of the records' bindings for a post to the editor (the receiver deletes it).
    std::vector<MIDIMAP_Structure*>* MIDIMAP_create_vector() const;
    void MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    void MIDIMAP_CURRENT_VECTOR_RESET();
    // MIDIMAP made anew from the host-parameter records' bindings.
    void MIDIMAP_fill_from_records();
    void set_MIDIAUTO_ON(bool on, bool save);
    static void saveMIDIMappingToFile(const std::vector<MIDIMAP_Structure>& map, const juce::File& file);
    // The map file's bytes for `map`.
    static juce::MemoryBlock MIDIMAP_file_bytes(const std::vector<MIDIMAP_Structure>& map);
    // Reads a map file into `map` (at most kMaxMapRecords records); false, and `map` untouched, when
    // the file is missing or is no regular file of a map's size.
    static bool loadMIDIMappingFromFile(const juce::File& file, std::vector<MIDIMAP_Structure>& map);
    // Learning, then the map, over one sub-block's events (the root calls it from process_Stereo
    // with the run of the host's buffer the sub-block covers).
    void MIDIMAP_process_events(const juce::MidiBuffer& events)
    {
        MIDIMAP_process_events(events.cbegin(), events.cend());
    }
    void MIDIMAP_process_events(juce::MidiBufferIterator first, juce::MidiBufferIterator last);

    // ---- presets [engine thread] -----------------------------------------------------------------
    void fill_XML_KALP_PRESET(juce::XmlElement* root, int editorHeight, bool withNameAndFavourite);
    // Copies what fill_XML_KALP_PRESET writes into `state`. False, without allocating, when the
    // state's lists lack room: the counts needed are then in it (PresetState::make_room).
    bool copy_preset_state(tessmar::PresetState& state);
    void Load_XML_KALP_PRESET(sgxml::Element presetData, bool applyLockMode, bool loadEverything);
    // The 256 user-lock flags from "userlock.txt" in PREFERENCES_FOLDER (created all "1" when missing).
    void _TORV_get_all_lock_user(bool* flags);
    // Writes the preset text file at `path` (inside PRESETS_FOLDER); `namePrefix` may hold a pack
    // folder ("Pack/"). The "PRESET" element, then write_preset_file; false, with post load_no_file,
    // when the path would leave the presets folder; false without a post when the file cannot be
    // written.
    bool Save_TORV_Preset(const juce::String& path, bool user, const juce::String& namePrefix, bool favourite);
    // The "PRESET" element a preset file holds, as the engine stands now (no height, name or favourite).
    std::unique_ptr<juce::XmlElement> make_preset_element();
    enum class PresetWrite
    {
        written,
        refused, // the path would leave the presets folder
        failed
    };
    // The file part of a preset save, on any thread: no engine state is read. The text is built in
    // memory and replaces the file only when complete. `header` is the device name + "_PRESET".
    // A failed write gives the errno value that stopped it in `error`.
    static PresetWrite write_preset_file(const juce::XmlElement& preset, const juce::String& path, bool user,
                                         const juce::String& namePrefix, bool favourite, const juce::String& header,
                                         const juce::File& presetsFolder, int* error = nullptr);
    // Reads the preset text at `path` and decodes it into `xml` (load_ok) or gives its failure code
    // (load_no_end_marker..load_too_short). Touches no engine: it runs on any thread. A text of
    // under 10 characters is read again for up to 10 ms while another writer may still be filling it.
    static int Read_TORV_Preset(const juce::String& path, const char* device, sgxml::Document& xml);
    // Loads `xml` when given (a JUCE element converts), else the preset text at `path`; every failure
    // is posted and leaves the engine unchanged. True when a preset was applied.
    bool Load_TORV_Preset(const juce::String& path, const char* expectedDevice, bool firstLoad, sgxml::Document xml,
                          int unused = 0);
    // Posts a preset-load failure code to the editor.
    void Post_TORV_Preset_Failure(int code);

    // ---- panel element feed [engine thread] ------------------------------------------------------
    // Rebuilds the master list and posts its elements (element_list); both flags have no effect.
    void PANEL_Send_FFX_Data(bool unused1 = false, bool unused2 = false);
    void send_panel_labels();

    // ---- shape-editor link [engine thread] --------------------------------------------------------
    void Enable_SG_EDITOR_SGC_Prop(bool on, int RK, int LV, int SG);
    void SG_EDITOR_SGC_Set_Value_from_GUI_UP(SG* sg, int slot, float value);
    void SG_EDITOR_SGC_Global_Update_to_GUI(int RK, int LV, int SG, bool force);

    // ---- value labels [engine thread] ------------------------------------------------------------
    void Send_Label_Value_for_this_sg(SG* sg, bool fromKnobFeed);
    void FX_SG_MASTER_KNOB_send_Label_Value_to_GUI(int RK, int LV, int FX, int SG, bool dropText, char* text,
                                                   bool flag);
    // The processor's editor-open flag (null: labels are always built). Value labels are built and
    // posted only while it is set, so host automation without an editor allocates nothing.
    const std::atomic<uint8_t>* EDITOR_OPEN = nullptr;

    // ---- fields ----------------------------------------------------------------------------------
    std::vector<SG*>* SG_CHAIN = nullptr;
    std::vector<SG*>* MASTER_SG_CHAIN = nullptr;
    bool compute_waveforms = true;
    std::vector<Engine_FX_Chain*>* FX_CHAIN = nullptr;
    std::vector<SG_Processor*>* SG_PROC_LIST = nullptr;
    Engine_FX* ENGINE_FX = nullptr;
    std::vector<KALP_HOST_PARAM*>* HOST_PARAM_vector = nullptr;

    char DEVICE_NAME[TEXT_SIZE];
    float SCREEN_DIV = 0.75f;
    float SCREEN_DIV_FLW = 0.75f;
    int32_t SGC_VISUAL_OPTION = 0;
    int32_t REINIT_COUNT = 3;
    double REINIT_TIMER = 0.0;
    bool READAHEAD = false;
    int32_t NODE_RK = 0, NODE_LV = 0, NODE_FX = -1;
    double sample_rate = -1.0;
    int32_t block_size = 0;
    double inv_sample_rate = 1.0;
    fast_Bezier* FAST_BEZIER = nullptr;
    // The root's: the processor's Page Up and Page Down state (not owned), which every slot of the
    // tree is given; set with set_Key_State.
    const Live_Key_State* KEY_STATE = nullptr;
    SG* SPECIAL_SG[NB_SPECIAL] = {};

    // MIDI learn target (-1 when none) and flags; the map itself arrives with MIDI learn.
    int32_t LEARN_POSITION = -1, LEARN_LV = -1, LEARN_SG = -1;
    bool MIDIMAP_CHANGED = false;
    bool MIDI_SEEN = false;
    bool LEARN_DONE = false;
    // The bindings the map follows, rebuilt in place (its room is reserved by the root).
    std::vector<MIDIMAP_Structure> MIDIMAP;

    // Host parameters, presets and MIDI (the folders are set by the owner; tests use temporary ones).
    juce::File PREFERENCES_FOLDER;
    juce::File PRESETS_FOLDER;
    // Takes the files written on the engine thread (the default MIDI map, a missing user-lock
    // file); null: they are written at once.
    FileSink* FILE_SINK = nullptr;
    int32_t LOCK_MODE = -1;
    bool KEEP_MIDI_LEARN = false;
    bool MIDIAUTO = false;
    int32_t LEARN_MARK = 0;
    bool PRESET_MODIFIED = false;
    bool PRESET_FAVOURITE = false;
    bool HOST_STATE_MARKER = false;
    int32_t HOST_STATE_GUI_HEIGHT = 0;
    // Counts the pushes of every value to the host parameters after a preset load or state restore.
    // They set the parameters without a notification each: the owner tells the host once that
    // every value changed, through the wrapper's own way of re-reading them.
    uint32_t HOST_VALUES_PUSHED = 0;
    juce::String HOST_STATE_PRESET_NAME;

    tessmar::PresetName PRESET_NAME { "INIT" };
    // What the structure document gave each structure generator: the host state and presets carry
    // the curves a user edited on a display wherever they no longer match.
    std::vector<tessmar::StructureCurves> STRUCTURE_CURVES;
    bool FORCE_REINIT = false;
    // Generator data written from outside the node walk: the host's parameters, the processor's
    // commands, presets, host state and structure loads, and whatever reaches the tree through its
    // owner (tools and tests too). Every such writer raises the count before the next sub-block. A
    // sub-block that finds the count as the last one left it knows that no knob or slot value moved
    // outside the walk, and skips the tests that look for such moves (the knob copies' and each
    // node's slot test). Kept by the root, whose walk evaluates every node of the tree.
    uint32_t GENERATOR_WRITES = 0;
    void mark_generators_written() noexcept { ++GENERATOR_WRITES; }
    // With the check on, every sub-block that skips those tests runs them as well and counts each
    // move they find, that is a write nobody marked; the walk then takes what they found.
    void set_check_generator_writes(bool on) noexcept { _check_writes = on; }
    uint32_t unmarked_generator_writes() const noexcept { return _unmarked_writes; }
    // Held subtrees (see SG_Process_Context): off, every node is walked in every sub-block. The
    // count of sub-blocks that left held nodes out (or, in the check, walked them to compare) shows
    // the skip at work.
    void set_hold_settled(bool on) noexcept { _hold_settled = on; }
    uint32_t held_skip_sub_blocks() const noexcept { return _held_skip_sub_blocks; }
    int32_t BLOCK_COUNTER = 0;
    std::vector<SG_Processor*> SG_PROC_ORDER;

    // Shape-editor link.
    bool SGC_MORPH_SNAP = false;
    float SGC_LAST_MORPH = -1.0f;
    bool SGC_LINK_ON = false;
    int32_t SGC_RK = -1, SGC_LV = -1, SGC_SG = -1;
    int32_t SGC_MARKS[8] = {};

    std::vector<SG_Processor*>* SG_PROC_FAKE = nullptr;
    // What SG_PROC_FAKE held when the node was made: the processor's own slot nodes, which it holds
    // again when a link ends.
    SG_Processor* SG_PROC_FAKE_OWN[SGC_COUNT] = {};
    std::vector<SG_Processor*>* SG_PROC_CHAIN_LIST = nullptr;
    SG_EDITOR_SGC_FOR_GUI_UPDATE* SGC_FEED = nullptr;
    std::vector<bool> ACTIVE_FX;
    uint32_t LAST_POLL_MS = 0;
    // The host callback's reading of the millisecond counter, when the engine runs inside one: the
    // activity poll takes it instead of reading the counter again in every sub-block. Null: read it.
    const uint32_t* _block_clock_ms = nullptr;
    int32_t LAST_FEED_CHANGE = 0;
    bool KNOB_REFRESH = false;
    bool SYNC_CHANGED = true;

    // Panel settings from the document.
    float LOCK_WH_PROPORTION = 6.5f;
    int32_t PANEL_MODE = 2;
    bool LOCK_WH = false;
    bool WAS_PANEL = false;
    int32_t PANEL_EDITED = 0;

    double LAST_BPM = 0.0;
    int32_t LAST_NUMERATOR = 0, LAST_DENOMINATOR = 0;
    double BAR_SECONDS = 2.0;

private:
    // Whether a preset or state element for the generator of master `master` at list `position` is
    // applied: label exclusions unless `loadEverything`, then the lock mode when `applyLockMode`.
    bool preset_element_applies(const SG_Data& master, int position, bool applyLockMode, bool loadEverything,
                                const bool* userLocks) const;
    // The generators whose curves the drawn-curves element carries, with their masters, in master order.
    template <typename Each>
    void for_each_drawable(Each&& each);
    void load_drawn_curves(sgxml::Element drawn, bool applyLockMode, bool loadEverything, const bool* userLocks);
    void reset_caches();
    int cached_structure_position(int LV, int SG);
    void renumber_in_level(int level, int from, int to);
    void collect_leaves(SG* s, bool parentsOnly, int depth);
    void derive_display_kind(SG* s);
    bool drives_something(SG* s);

    SG* master_at(int m) const;
    // Replaces `position` by the value the host holds for the parameter of master `master`
    // (normalised), unless the host does not hold the engine's values yet or its value is not a
    // number; a choice whose entry `position` already names keeps `position`.
    void take_host_value_of_master(const SG* master, float& position) const;
    // `list`: the list the element goes into (from the post storage or not), or null.
    FFX_Element* make_panel_element(SG* master, int position, const std::vector<FFX_Element*>* list = nullptr);
    // Visits every generator the master list copies, in the list's order: the special ones with
    // k = -1, the structure's with their index in the chain.
    template <class Visit>
    void visit_master_sources(Visit visit);
    void set_linked_value(Engine_FX_Chain* node, SG* target, float value);
    int master_position_of(SG* s);
    void publish_to_node(SG* master, float v, bool gesture, bool resendFlag);
    bool labels_wanted() const noexcept;
    // Posts value_text for the master copy with this identity; `text` is copied into the post. Without
    // text, `resend` gives the master's own value text, otherwise the post carries none.
    void post_label(int RK, int LV, int FX, int SG, const char* text, bool flag, bool resend = false);
    // JUCE parameters made for the records until the owner takes them.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> _host_param_objects;
    bool _owns_host_params = false;
    // Every value change of the parameters made here counts (shared: the processor may outlive the
    // tree). The per-block read skips the records while the count, the record count and the
    // gestures stay as the last read left them.
    std::shared_ptr<std::atomic<uint32_t>> _host_value_changes = std::make_shared<std::atomic<uint32_t>>(0u);
    uint32_t _host_changes_read = 0;
    size_t _host_records_read = ~size_t { 0 };
    bool _host_gesture_read = false;

    // Generators the repair removed; deleted once no processing node refers to them.
    std::vector<SG*> _removed;
    // Scratch kept with the root so a sub-block never allocates.
    std::vector<bool> _active_scratch;
    // The most channel messages of one sub-block that MIDI learn and the map read.
    static constexpr int kMapEventsPerSubBlock = 512;
    KALP_Random48 _noise { 1 };
    // Samples the root has processed since the last prepare or transport start: the grid of the
    // joins between blocks (SG_Process_Context::grid_cell).
    int64_t _grid_samples = 0;
    int32_t _trig_words[67] = {};

    // The node list as the last initialisation pass left it (activity changes only there), in list
    // order: the nodes that evaluate and, before each, the inactive ones that only copy their knob
    // (the data field they copy; nothing else writes the fields they set, so an unchanged knob needs
    // no copy); inactive nodes with nothing to do are left out. The knob copies sit in arrays of
    // their own, so a sub-block whose knobs all hold runs through them in a tight loop. And the
    // evaluating nodes of the order list, whose flags each sub-block resets.
    struct NodeStep
    {
        SG_Processor* node; // null for the knob copies after the last evaluating node
        uint32_t knobs_end; // the knob copies [previous step's end, knobs_end) come before the node
    };
    struct KnobCopy
    {
        const float* knob;
        SG_Processor* node;
    };
    std::vector<NodeStep> _node_steps;
    std::vector<KnobCopy> _knob_copies;
    // For each knob copy, the bit pattern of the knob last copied into the node: side by side, so
    // four are compared at once.
    std::vector<uint32_t> _knob_copied;
    std::vector<SG_Processor*> _live_order;
    bool _split_valid = false;
    // No evaluating node writes a knob that an inactive node copies (the evaluations write their own
    // data's knob only): knobs that all hold when the walk starts hold through it.
    bool _knobs_held_in_walk = false;
    // A forced pass leaves every node active; the next sub-block decides again which still run.
    bool _settle_due = false;
    // GENERATOR_WRITES as the last sub-block found it, and the check of the skipped tests.
    uint32_t _writes_seen = 0;
    bool _check_writes = false;
    uint32_t _unmarked_writes = 0;
    // The held nodes' writes (storage sized with the order), and what a quiet sub-block needs to
    // find as the last one left it: the editor's choice and the read-ahead.
    std::vector<SG_Held_Writes::Entry> _held_storage;
    SG_Held_Writes _held;
    bool _hold_settled = true;
    bool _held_read_ahead = false;
    uint32_t _held_skip_sub_blocks = 0;
    void drop_held() noexcept;
    std::vector<uint8_t> _reader_counts; // room for the pass's reader counts, three per node of the order
    bool _every_value = false;
    // The host sent MIDI with the current host block (taken at its first sub-block, before any
    // effect added its own output to the buffer).
    bool _host_midi = false;
    void split_nodes();
    void warm_nodes() const noexcept;
    // Work few sub-blocks do, kept out of the sub-block's code: the poll of the active effects
    // (true when the list changed), the full pass over the nodes (every 500 sub-blocks, and in
    // those of a host block with MIDI) and the MIDI the map and MIDI learn read.
    [[gnu::cold]] bool poll_active_effects(uint32_t now);
    [[gnu::cold]] void initialise_walk(bool tempoChanged, bool countdownFired, bool activeChanged);
    [[gnu::cold]] void map_sub_block_midi(const juce::MidiBuffer& midi, int start, int numSamples);
    void reserve_split();

    // The children as a list of their slots, when every child is a slot without children or
    // processing nodes of its own (so its sub-block is its slot's): the walk then stays out of the
    // large child nodes. Checked each sub-block against the child list and the tree generation,
    // which every node's construction, destruction, structure load and rebuild moves; rebuilt in
    // room reserved at construction.
    struct SlotStep
    {
        Engine_FX* fx;
        Engine_FX_Chain* node;
        bool visualiser;   // reads the visual flag, which its node may turn off
        bool runs_stopped; // keeps processing while the transport is stopped
    };
    std::vector<SlotStep> _slot_walk;
    std::vector<Engine_FX*> _volume_walk; // the volume slots of the list, in its order
    uint32_t _walk_generation = 0;
    size_t _walk_size = 0;
    const void* _walk_data = nullptr;
    int8_t _walk_state = 0; // 0: to check, 1: the list holds, 2: the plain walk
    static inline std::atomic<uint32_t> s_tree_generation { 1 };
    uint32_t _midi_generation = 0;
    int8_t _midi_enable = -1; // what the last tree walk set: -1 none, 0 off, 1 on
    // Asked several times per sub-block: the check that nothing moved is inline.
    bool slot_walk_ready() noexcept
    {
        if (_walk_state != 0 && s_tree_generation.load(std::memory_order_relaxed) == _walk_generation &&
            FX_CHAIN->size() == _walk_size && FX_CHAIN->data() == _walk_data)
            return _walk_state == 1;
        return rebuild_slot_walk();
    }
    bool rebuild_slot_walk() noexcept;
    static void tree_changed() noexcept;

public:
    // The tables only the root keeps (some 200 KB: the panel, the levels and the identity lookups
    // are the root's); an effect slot's node has none, and the pointers below are null there.
    struct RootTables
    {
        int32_t FFX_PROPS_MARKER[NB_PROPS];
        int32_t FFX_PROPS_CACHE[NB_PROPS][FFX_Element::NB_PROPS] = {};
        char FFX_PROPS_LABEL[NB_PROPS][sizeof(FFX_Element::label)] = {};
        float LEVEL_WH_P[NB_LEVELS];
        bool LEVEL_WH_S[NB_LEVELS];
        int32_t LEVEL_WH_C[NB_LEVELS];
        char LEVEL_WH_N[NB_LEVELS][TEXT_SIZE];
        int32_t SG_CACHE[CACHE_SIZE];
        int32_t MASTER_CACHE[CACHE_SIZE];
    };

private:
    std::unique_ptr<RootTables> _root_tables;

public:
    // Parsed label properties per master position (the panel feed fills them; -1 = not parsed).
    int32_t* FFX_PROPS_MARKER = nullptr;
    int32_t (*FFX_PROPS_CACHE)[FFX_Element::NB_PROPS] = nullptr;
    char (*FFX_PROPS_LABEL)[sizeof(FFX_Element::label)] = nullptr; // the label each cached entry was parsed from

    float* LEVEL_WH_P = nullptr;
    bool* LEVEL_WH_S = nullptr;
    int32_t* LEVEL_WH_C = nullptr;
    char (*LEVEL_WH_N)[TEXT_SIZE] = nullptr;

    int32_t* SG_CACHE = nullptr;
    int32_t* MASTER_CACHE = nullptr;
};
