// SG: the shape generator record, the value behind every control of the plug-in.
//
// A generator carries its identity, mode, settings and run-time values in one flat data block
// (SG_Data, copied byte for byte with a generator), plus the curves that drive it, the morph pairs
// and current morphed curve built from them, and the child records naming the generators it drives.
// Generators refer to each other only by identity (ID_RK, ID_LV, ID_FX, ID_SG), never by pointer, so
// a generator can be copied or reloaded without fixing links.
//
// Creation: allocate the generator and a zero-filled data block with SG_PROC_ALWAYS = -1, attach it
// and call init_SG() (SG::create_new() does exactly that). No virtual operations; owners delete
// their generators explicitly.
//
// Threads: a generator belongs to the thread that runs the engine; the editor works on copies.
// Morphing keeps preallocated curve storage, so a morph-position change never allocates.
#pragma once

#include "KALP_SHAPE_Store.h"
#include "docs/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace juce
{
class XmlElement;
class String;
class File;
} // namespace juce

// The shortcuts for the curves a generator reads most, cached in SG_Data::SG_FAST_CLASS. A kind
// names the rule; SG_FAST_COEF holds the numbers of the kinds that need them. `general` reads the
// morphed curve itself.
enum class FastCurve : int32_t
{
    general = 0,
    rising = 1,      // x (also a generator without a level: an effect's own parameter)
    falling = 2,     // 1 - x
    half_rising = 3, // x / 2
    low = 4,         // 0
    high = 5,        // 1
    middle = 6,      // 0.5
    line = 7,        // x * c[0] + c[1]
    two_lines = 8,   // x * c[0] + c[1] before the break c[4], x * c[2] + c[3] from it
    step = 9,        // c[0] before the break c[4], c[1] from it
};

// Indices into SG_Data::SG_VPG.
enum KALP_VPG : int
{
    KALP_VPG_VST = 0,     // host-parameter index
    KALP_VPG_PRESET = 1,  // preset index (element "PR" + (index + 1))
    KALP_VPG_MANUAL = 2,  // order in the manual list
    KALP_VPG_LOCK = 3,    // user-lock slot
    KALP_VPG_MIDIMAP = 4, // position in the chain's MIDI-map list
    KALP_VPG_COUNT = 5
};

// The 18 input slots of a generator.
enum SGC_SLOT : int
{
    SGC_IN = 0,
    SGC_UP = 1,
    SGC_DOWN = 2,
    SGC_INERTIA = 3,
    SGC_MORPH = 4,
    SGC_RATE = 5,
    SGC_SYNC = 6,
    SGC_REC = 7,
    SGC_RANGE = 8,
    SGC_OFFSET = 9,
    SGC_A = 10,
    SGC_D = 11,
    SGC_S = 12,
    SGC_R = 13,
    SGC_TRIG = 14,
    SGC_OTHER = 15,
    SGC_PROC = 16,
    SGC_MIXER = 17,
    SGC_COUNT = 18
};

// Slot names as shown to the user, and the default knob value of each slot.
extern const char* const SGC_SLOT_NAMES[SGC_COUNT];
extern const float SGC_SLOT_DEFAULTS[SGC_COUNT];

constexpr int SG_TEXT_SIZE = 128; // SG_NAME, SG_FINAL_LABEL: at most 127 bytes of UTF-8 and a NUL

// Copies text into a 128-byte field: at most 127 bytes, never splitting a UTF-8 sequence, always
// NUL-terminated. A null text clears the field.
void SG_set_text(char (&field)[SG_TEXT_SIZE], const char* text);

// The data block: one flat, trivially copyable record. Comments give the value init_SG sets
// (fields without one start at 0) and who writes the field.
//
// The fields an engine pass and the knob feed read of every generator come first, in the block's
// first two cache lines, then the slot arrays the node tests on entry: an engine driven every
// 11 ms from an idle editor finds none of its data in the caches, and each line it touches costs a
// miss. The rest keeps its groups.
struct alignas(64) SG_Data
{
    // Identity.
    int32_t ID_RK; // 0
    int32_t ID_LV; // 0; -1 for an effect's own parameter
    int32_t ID_FX; // 0; effect number for effect parameters; a parent always has 0
    int32_t ID_SG; // 0; parameter index for effect parameters; -1 once removed

    int32_t SG_MODE;         // 1; 0 input through the curve, 1 time-driven, 3 envelope, 4 copy of parent, 6 meta
    int32_t SG_FAST_CLASS;   // -1 = not computed; else a FastCurve
    int32_t SG_SYNC;         // own sync mode 0..9
    int32_t SG_SYNC_PARENT;  // sync mode of the incoming rate
    int32_t SG_GUI_SHOWS_AS; // display kind
    int32_t CONNECTED_TO_CHILD_GUI_FOLLOW_SG; // -1
    int32_t CONNECTED_TO_CHILD_GUI_FOLLOW_LV; // -1
    float SG_GUI_POS_CURRENT_IN;              // published input position (knob value without parent)

    uint8_t SG_CHANGED;                // values changed, send to the editor (value-refresh flag)
    uint8_t SG_SHAPE_CHANGED;          // displayed shape changed (shape-refresh flag)
    uint8_t SG_FEED_READY;             // snapshot taken (display-refresh flag); cleared by the knob update
    uint8_t SG_MASTER_CHANGED;         // 0
    uint8_t SG_IS_MASTER;              // a master copy
    uint8_t SG_IS_CONNECTED_TO_MASTER; // the structure generator has a master copy
    uint8_t SG_FX_ACTIVE;              // 1
    uint8_t SG_RESYNC;
    double SG_SYNC_BAR_IN_SECOND; // 4.0

    // Second line.
    double SG_LFO_PHASE;
    double SG_LFO_PHASE_REF;
    double SG_LFO_PHASE_STEP;     // 1/44100
    float SG_GUI_POS_CURRENT_OUT; // published output
    float SG_GUI_POS_FOLLOW_OUT;  // published follow value
    float SG_GUI_LAST_SENT[3];    // -1 each; last in, out, follow sent to the editor (-1 = resend)
    int32_t SG_PROC_ALWAYS;       // -1, set by the creator: not computed
    int32_t SG_UNIT;              // unit code
    uint8_t SG_IS_FX_ONOFF;       // switches its effect on and off
    // One of the nine panel-layer generators ("BACK", "FRONT", ...): the special-visual mark. Searches
    // of the master list by identity skip it (it is also the master entries' "excluded" byte).
    uint8_t SG_IS_PANEL_LAYER;
    uint8_t SG_FEED_DOUBLE_BUFFER; // the knob update reads the follow snapshot not being written

    float SGC_GUI_CURRENT_IN[SGC_COUNT];  // slot defaults; knob value of each input slot
    float SGC_GUI_FOLLOW_OUT[SGC_COUNT];  // slot defaults; [SGC_MORPH] is the morph position
    float SGC_GUI_CURRENT_OUT[SGC_COUNT]; // slot defaults

    char SG_NAME[SG_TEXT_SIZE];        // "" ; label, ":" and the effect's display name
    char SG_FINAL_LABEL[SG_TEXT_SIZE]; // "" ; panel label, colon-delimited tags (":READAHEAD:" ...)

    float SG_GUI_POS_DEFAULT; // default value

    float SG_FAST_COEF[5]; // 1, 0, 1, 0, 0.5: slope 1, offset 1, slope 2, offset 2, break x

    int32_t SG_VPG[KALP_VPG_COUNT]; // -1 each; indexed by KALP_VPG

    int32_t SG_LABEL_SENT_KIND;  // -1; label-send memory: last unit
    float SG_LABEL_SENT_VALUE;   // -1; last value
    int32_t SG_LABEL_SENT_COUNT; // 0; repeat count

    int32_t CONNECTED_TO_PARENT_SG;         // -1 = no parent
    int32_t CONNECTED_TO_PARENT_LV;         // -1
    int32_t SG_FOLLOW_CHILD_INDEX;          // -1 = not looked up; cached list position of that child
    int32_t CONNECTED_TO_CHILD_FX_LABEL_LV; // -1
    int32_t CONNECTED_TO_CHILD_FX_LABEL_FX; // -1
    int32_t CONNECTED_TO_CHILD_FX_LABEL_SG; // -1

    uint32_t SG_COLOR_[13];   // 0 each; ARGB
    int32_t SG_COLOR_DEFAULT; // 0; palette index
    float FFX_PARAM[64];      // 0 each; panel element parameters
    uint8_t FFX_GROUP[4];     // 0 each

    uint8_t SG_FFX_FLAG; // 1

    // Master feed (the display block): two snapshots of each, the slot written last, the feed
    // counter and its period in samples (64); kept by the time-driven evaluation. The ready and
    // double-buffer marks are with the fields read first.
    float SG_FEED_IN[2];
    float SG_FEED_FOLLOW[2];
    float SG_FEED_ACTIVITY[2];
    int32_t SG_FEED_INDEX; // toggling write index, 0 or 1
    int32_t SG_FEED_COUNTER;
    int32_t SG_FEED_PERIOD; // 64

    uint8_t SG_HOST_FLAG;            // host-touched mark
    uint8_t SG_GENERATES_KALP_TRIGS; // emits trigger bits

    float SG_GUI_X; // knob rectangle, fractions of the effect panel
    float SG_GUI_Y;
    float SG_GUI_W;        // 0.1
    float SG_GUI_H;        // 1.0
    float SG_MASTER_GUI_X; // -1: placed by the chain engine
    float SG_MASTER_GUI_Y;
    float SG_MASTER_GUI_W;             // 0.1
    float SG_MASTER_GUI_H;             // 1.0
    float SG_MASTER_FINAL_LABEL_X;     // 0.5
    float SG_MASTER_FINAL_LABEL_Y;     // 0.5
    float SG_MASTER_FINAL_LABEL_HSIZE; // 0.25
    float SG_MASTER_FINAL_LABEL_FONT;  // 0
    float SG_MASTER_FINAL_UNIT_X;      // 0.5
    float SG_MASTER_FINAL_UNIT_Y;      // 0.5
    float SG_MASTER_FINAL_UNIT_HSIZE;  // 0.25
    float SG_MASTER_FINAL_UNIT_FONT;   // 0

    uint8_t SG_IS_FX_DRYWET; // its effect's dry/wet mix

    uint8_t SG_STICK_SECOND_LFO_TO_HOST; // 1

    // "VELOCITY" operation.
    float SG_VELOCITY;             // 1.0
    float SG_VELOCITY_PENDING;     // 1.0
    int32_t SG_VELOCITY_COUNTDOWN; // -1

    int32_t SG_GRID_XY_LINK; // 1
    int32_t SG_GRID_X;       // 16
    int32_t SG_GRID_Y;       // 16
    int32_t SG_GRID_SNAP;    // 0
    int32_t SG_PENCIL_MODE;  // 0

    int32_t SG_GUI_SHOWS_IS;        // display kind in use
    int32_t SG_GUI_SHOWS_AS_FORCED; // -1 = none

    int32_t SGC_P[SGC_COUNT];    // -1 each: ID_SG connected to each slot
    int32_t SG_SHAPE_MORPH_MODE; // 1; 0 step, 1 eased mix, other values linear mix
    int32_t SG_MIDIMAP_CH;       // -1
    int32_t SG_MIDIMAP_CC;       // -1

    float METAFLOAT;
    int32_t METAINT;
    uint8_t METABOOL;

    // "CHAOS" operation.
    float SG_CHAOS_VALUE;
    float SG_CHAOS_SEGMENT_LENGTH;
    float SG_CHAOS_AMPLITUDE; // 1.0
    float SG_CHAOS_SEGMENT_COUNTER;
    float SG_CHAOS_SEGMENT_START;
    uint8_t SG_CHAOS_LAST_PLAYING;
    int64_t SG_CHAOS_LAST_HOST_POSITION;
    int32_t SG_CHAOS_RESEED_COUNTDOWN; // -1
    int64_t SG_CHAOS_SEED_BASE;        // -1
    int64_t SG_CHAOS_LAST_SEED_INDEX;
    double SG_CHAOS_LAST_PHASE_STEP;

    int32_t SG_LOOKUP_CACHE[2]; // -2 each: [0] parent list position, [1] read-ahead label test

    // Fields the processor, chain engine and effect slots keep with the generator.
    int32_t SG_HOST_PARAM_POSITION; // -1: position of the record in the host-parameter list
    int32_t SG_MORPH_MENU_LINK;     // -2 = not looked up, -1 none, else a master-list position
    int32_t SG_PANEL_INDEX;         // -1 = none
    float SG_SHAPE_SEND_THRESHOLD;  // 0: above 0.5 the knob update sends the pending mix copy
    uint8_t SG_MASTER_VISIBLE;      // 1
    uint8_t SG_HELD;                // copy of the host gesture flag
    uint8_t SG_MORPH_CHANGED;       // morph-changed mark
    uint8_t SG_IS_NEW;              // 1: set on every new generator
    double SG_SAMPLE_RATE;          // written by the effect slot's prepare
    int32_t SG_BLOCK_SIZE;
};

static_assert(std::is_trivially_copyable_v<SG_Data>, "the data block is copied byte for byte");
static_assert(std::is_standard_layout_v<SG_Data>);
static_assert(offsetof(SG_Data, SG_SYNC_BAR_IN_SECOND) + sizeof(double) == 64 &&
                  offsetof(SG_Data, SGC_GUI_CURRENT_IN) <= 128,
              "the fields read first fill the first two lines");

// One generator driven by another.
struct SG_Child
{
    int32_t ID_LV;
    int32_t ID_FX;
    int32_t ID_SG;
    float SG_GUI_X;
    uint8_t flag;
    int32_t slot; // input slot of the child fed by this generator, -1 when this is its parent
};

class alignas(64) SG
{
public:
    using ShapeList = std::vector<KALP_SHAPE_Store*>;

    // An empty shell (no data block, no lists); follow with a data block and init_SG().
    SG() = default;
    // Copy: the source's data block byte for byte, deep copies of its shapes, fresh morph pairs,
    // the source's morphed curve and cache key; no child records, no undo list.
    explicit SG(SG* source);
    ~SG();

    SG(const SG&) = delete;
    SG& operator=(const SG&) = delete;

    // A new generator: zero-filled data block with SG_PROC_ALWAYS = -1, then init_SG().
    static SG* create_new();

    // Makes a freshly allocated generator usable: member lists, one default shape, every default of
    // the data block; ends by computing the morphed curve with the force flag. Allocates a data block
    // when none is attached. Anything the generator already owned (besides the block) is freed.
    void init_SG();

    // Appends a child record {lv, fx, sg, gui_x, flag, slot}.
    void add_child(int lv, int fx, int sg, int slot, float gui_x, bool flag);
    // Deletes the child records and empties the two caches of driven generators (lists stay).
    void delete_childs();

    // A new store owned by the caller: a deep copy of the first shape, or the default shape.
    KALP_SHAPE_Store* get_Current_Follow_Curve() const;

    // Delete every shape of the list and empty it; the list itself stays. Null entries are skipped.
    void clear_SG_LFO_SHAPE();
    void clear_SG_LFO_MORPH_START();
    void clear_SG_LFO_MORPH_END();

    // --- Morphing ---
    // Rebuilds the morph pairs from the current shapes and marks the morphed curve dirty. Call after
    // every change of the shape list or of a shape. Allocates (not for the audio thread's per-block
    // path); reserves the morphed curve's storage so later position changes do not allocate.
    void Update_Morph();
    // The current morphed curve (owned by the generator, the same object for the generator's life),
    // recomputed in place when the morph position, the shape count or the dirty mark changed. Sets
    // *changed when it recomputed (never clears it); changed may be null. No allocation after Update_Morph.
    KALP_SHAPE_Store* Update_SG_LFO_SHAPE_MORPHED(bool* changed, bool force)
    {
        // Inline for the usual case, several times per sub-block: nothing the curve depends on moved.
        if (SG_LFO_SHAPE_MORPHED != nullptr && morph_dirty == 0 && last_morph_position == morph_position() &&
            last_shape_count == shape_count())
        {
            if (force && changed != nullptr)
                *changed = true;
            return SG_LFO_SHAPE_MORPHED;
        }
        return recompute_morphed(changed, force);
    }
    // A new curve (caller owns) for the current morph position.
    KALP_SHAPE_Store* get_Current_Morph_Mix();
    // The same curve in the morphed curve's own storage, without allocating once the storage is
    // sized; the morphed curve is computed again on its next use.
    const KALP_SHAPE_Store* current_morph_mix_in_place();
    // A new curve (caller owns) mixing pair `first` (second = first + 1) at amount `mix` in `mode`.
    KALP_SHAPE_Store* get_Morph_Mix(int first, int second, float mix, int mode);
    // A new curve (caller owns) tracing `fewer` with as many segments as `more`.
    static KALP_SHAPE_Store* Create_Morph_Extra_Point(KALP_SHAPE_Store* fewer, KALP_SHAPE_Store* more);
    // Room a trace works in; kept between traces, so tracing curves of lengths seen before allocates
    // nothing.
    struct TraceScratch
    {
        std::vector<const KALP_SHAPE_SEGMENT_Store*> segments;
        std::vector<KALP_SHAPE_POINT> fewer_points, more_points;
        std::vector<int> map;
    };
    // The same trace written over `out` (what a new store holding it would be), allocating only the
    // segments `out` lacks.
    static void trace_with_extra_points(KALP_SHAPE_Store* out, KALP_SHAPE_Store* fewer, KALP_SHAPE_Store* more,
                                        TraceScratch& scratch);

    // Mix amount for morph mode `mode` from the linear amount t (mode 1 eases it).
    static float morph_mix_amount(float t, int mode);
    // The morph position (slot 4's follow value) limited to 0..1, NaN taken as 0.
    float morph_position() const
    {
        if (data == nullptr)
            return 0.0f;
        const float p = data->SGC_GUI_FOLLOW_OUT[SGC_MORPH];
        if (!(p > 0.0f))
            return 0.0f;
        return p > 1.0f ? 1.0f : p;
    }
    // Number of shapes (0 without a list).
    int shape_count() const { return SG_LFO_SHAPE != nullptr ? static_cast<int>(SG_LFO_SHAPE->size()) : 0; }

    // --- Implemented with the processing-node graph ---
    // The shortcut for the generator's curve, cached in SG_FAST_CLASS. Inline for the usual case,
    // read by every input-driven evaluation: the kind is cached.
    FastCurve is_in_out_fast_process()
    {
        if (data != nullptr && data->SG_FAST_CLASS != -1)
            return FastCurve(data->SG_FAST_CLASS);
        return classify_fast_process();
    }
    // Fills, off the audio thread, the caches the first evaluation of this generator's mode would
    // fill in the callback: its fast-path kind and its morphed curve. Both are functions of the
    // shapes and the morph position alone, so the evaluation finds what it would have computed (a
    // position that moved meanwhile is recomputed there as before). May allocate.
    void prepare_evaluation_caches();

    // --- Implemented with the shape documents ---
    // Most segments a stored curve may have: far above any drawn shape (the editor refuses to
    // double a shape beyond 256), low enough that a document holding such a curve still loads in a
    // few tens of milliseconds.
    static constexpr int max_segments_per_curve = 16384;
    // A new curve (caller owns) from a shape element; null when it promises more segments than it
    // holds or more than max_segments_per_curve.
    static KALP_SHAPE_Store* load_XML_LFO_SHAPE(sgxml::Element e);
    void fill_XML_LFO_SHAPE(juce::XmlElement* parent, int index, const juce::String& tag);
    void load_XML_ALL_LFO_SHAPE(sgxml::Element e);
    void load_XML_this(sgxml::Element element, bool shortKeys);
    void load_XML_this(juce::XmlElement* element, bool shortKeys);
    void load_XML_this_PRESET(sgxml::Element pr, bool shortKeys, bool applyMidi);
    // Writes curve `index` as a shape file at the absolute `path`, replacing an old file in one
    // step; false (the old file untouched) when the index is out of range, the curve has no
    // segment or the file cannot be written.
    bool Save_Shape_to_Path(juce::String& path, int index);
    // A new curve (caller owns) read from a shape file, or null.
    static KALP_SHAPE_Store* Load_Current_Shape_from_Path(juce::String& path);
    // The same for "Clipboard.xml" in the given shape folder.
    static KALP_SHAPE_Store* Load_Current_Shape_from_Clipboard(const juce::File& shapesFolder);

    // A new default shape: one straight segment (0, 0)-(1, 1), LI false, ST 0, SP 1.
    static KALP_SHAPE_Store* new_default_shape();
    // Shapes a generator reaches through the commands that add them (a document may give it more).
    static constexpr int max_command_shapes = 10;
    // A new empty list of shapes or pairs with room for max_command_shapes: the shape commands
    // never grow it in the callback.
    static ShapeList* new_shape_list();

    // First, in one cache line: what every evaluation and settled test reads of the generator (its
    // data, its shape count and whether the morphed curve is current).
    SG_Data* data = nullptr;                          // owned
    ShapeList* SG_LFO_SHAPE = nullptr;                // owned list, owned shapes, morph order
    KALP_SHAPE_Store* SG_LFO_SHAPE_MORPHED = nullptr; // owned: current morphed curve
    float last_morph_position = -1.0f;
    int32_t last_shape_count = -1;
    uint8_t morph_dirty = 0;
    // Counts the recomputations of the morphed curve: a value read on it stays valid while this holds.
    uint32_t morph_generation = 0;

    ShapeList* SG_LFO_MORPH_START = nullptr;                        // owned: first shape of each morph pair
    ShapeList* SG_LFO_MORPH_END = nullptr;                          // owned: second shape of each morph pair
    std::vector<SG_Child*>* childs = nullptr;                       // owned records
    std::vector<SG*>* most_bottom_child_list = nullptr;             // not owning
    std::vector<SG*>* most_bottom_child_list_STOP_AT_SGC = nullptr; // not owning
    ShapeList* UNDO_LFO_SHAPE = nullptr;                            // owned; created by the shape commands
    uint8_t deleted = 0;

    // Kept with the generator for the other subsystems.
    KALP_SHAPE_Store* SG_DISPLAY_SHAPE = nullptr; // owned display curve (drawn-curve distortion), or null
    uint8_t display_changed = 0;                  // the display curve was replaced
    KALP_SHAPE_Store* pending_mix_copy = nullptr; // owned until a caller takes it (sets it null)

private:
    // Update_SG_LFO_SHAPE_MORPHED when something may have moved.
    KALP_SHAPE_Store* recompute_morphed(bool* changed, bool force);
    // is_in_out_fast_process when the kind is not cached: finds it and caches it.
    FastCurve classify_fast_process();
    void compute_current_mix_into(KALP_SHAPE_Store* out);
    void morph_mix_into(KALP_SHAPE_Store* out, int first, int second, float mix, int mode);
    // Sizes the segment list of `out`; inline for the usual case while a morph moves, a list that
    // keeps its count.
    void resize_segments(KALP_SHAPE_Store* out, int count)
    {
        if (out->segments == nullptr || out->segments->size() != static_cast<size_t>(count))
            resize_segment_list(out, count);
    }
    void resize_segment_list(KALP_SHAPE_Store* out, int count);
    void reserve_morph_storage();

    // Spare segments for the morphed curve: recomputing it never allocates.
    std::vector<KALP_SHAPE_SEGMENT_Store*> morph_spare;
    // Update_Morph's room for its traces.
    TraceScratch trace_scratch;
};

// What a copy of a generator's curves takes: its shapes, their segments (the null ones left out, as
// a copy leaves them out) and tuples, and the longest shape's segments. `with_morphed` counts the
// morphed curve's segments and tuples in too.
struct SG_Need
{
    size_t shapes = 0, segments = 0, tuples = 0, longest = 0;
};
SG_Need need_of(const SG& sg, bool with_morphed) noexcept;
