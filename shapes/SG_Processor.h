// SG_Processor: the processing node of one shape generator.
//
// Once per sub-block of at most 64 samples a node computes 65 values (one per sample and the value
// at the start of the next sub-block) and a per-sample flag, reading its generator's curve at a
// position that its input, a running phase, an envelope or its parent gives, then applies its
// operator and its Range and Offset. Nodes link to the nodes they read (parent, 18 input slots)
// and hold one constant node per input slot carrying the slot's knob value.
//
// The graph is built from the generators' identity links after every structural change and never
// repaired; a link that would close a cycle (possible only in a broken document) is refused.
// The chain engine owns every node: the parameter nodes in its parameter-node list, the others in
// the node list the construction fills.
//
// Threads: everything runs on the thread that runs the engine. After construction the evaluation
// allocates nothing, except the two-second delay buffer when an operator switches to "DELAY 2s"
// that the construction could not foresee, and the envelope of a generator switched to SG_MODE 3.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "KALP_Random48.h"
#include "SG.h"
#include "SG_Operators.h"
#include "SG_Process_Context.h"

class fast_Bezier;
struct WTS_Structure;

namespace mfx::dsp::ctrl::env
{
class AdsrRc;
}

// On a cache-line boundary: the first fields and the first values share one line in every node
// (an operand read as a constant, a node the pass skips), which the allocator's 16-byte alignment
// left to chance.
class alignas(64) SG_Processor
{
public:
    static constexpr int NB_SLOTS = 18;
    static constexpr int NB_VALUES = 65;
    // Below this many samples, picking out the values read costs more than computing them all.
    static constexpr int ENDS_ONLY_FROM = 32;
    // A chaos walk leaves the samples nobody reads out from runs of this many on.
    static constexpr int WALK_ENDS_ONLY_FROM = 8;
    // The slots whose reader takes one value of the input (its follow, out or first value).
    static constexpr uint32_t ONE_VALUE_SLOTS = 1u << SGC_UP | 1u << SGC_DOWN | 1u << SGC_INERTIA | 1u << SGC_MORPH |
                                                1u << SGC_RATE | 1u << SGC_SYNC | 1u << SGC_PROC | 1u << SGC_A |
                                                1u << SGC_D | 1u << SGC_S | 1u << SGC_R;

    // A node for `sg` (null for a constant node); `bezier` is the engine's curve evaluator.
    SG_Processor(SG* sg, fast_Bezier* bezier);
    ~SG_Processor();

    SG_Processor(const SG_Processor&) = delete;
    SG_Processor& operator=(const SG_Processor&) = delete;

    // A constant node holding `value` (no generator); evaluation leaves it as it is.
    static SG_Processor* make_constant(float value, fast_Bezier* bezier);

    // Starts loading what an initialisation pass reads of this node (its first fields, its graph
    // links and its place in the order list) without waiting for it.
    void prefetch_pass_fields() const noexcept
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&connected_count);
        __builtin_prefetch(&inputs[0]);
        __builtin_prefetch(&inputs[NB_SLOTS - 1]);
        __builtin_prefetch(&order_list);
    }

    // Links this node into the graph: finds or creates the nodes of its parent and connected inputs
    // in `nodes` (which owns what it creates), creates one constant node per input slot, and fills
    // `editor_constants` (18 entries) when this is the generator (rk, lv, sg_id) the editor shows.
    // `colours` holds 512 colour indices per level. Returns false when this node is already being
    // constructed further up the recursion (a cycle); the caller then leaves the link empty.
    bool SG_Process_node_construct(std::vector<SG*>* generators, int rk, int lv, int sg_id,
                                   std::vector<SG_Processor*>* editor_constants, std::vector<SG_Processor*>* nodes,
                                   int32_t* colours);

    // The initialisation pass for this node, its parent and its inputs: refreshes rate-dependent
    // values, orders the nodes (appended to `order` once each, parents and inputs first) and decides
    // whether the node needs evaluation in every block (the result, also kept in `active`).
    bool SG_Process_node_Pre_Process_Init(std::vector<SG_Processor*>& order, int* unused_int,
                                          std::vector<SG*>* unused_generators, double sample_rate, bool rebuild,
                                          bool visit_inputs, double bar_seconds, bool resync, bool force,
                                          const std::vector<bool>& active_effects, bool apply_active);

    // The same pass for every node of `nodes` in turn, each with these arguments: what the pass
    // derives from them is derived once.
    static void SG_Process_nodes_Pre_Process_Init(const std::vector<SG_Processor*>& nodes,
                                                  std::vector<SG_Processor*>& order, double sample_rate, bool rebuild,
                                                  bool visit_inputs, double bar_seconds, bool resync, bool force,
                                                  const std::vector<bool>& active_effects, bool apply_active);

    // Counts who reads each node of `order` (the nodes an initialisation pass reached): parents and
    // inputs of those nodes, and the effect parameters' nodes `roots` (read by their slots). A node
    // with exactly one reader lets that reader say how much of it is needed; a node the pass did not
    // reach is told to compute in full. `counts` is the caller's room, three per node of `order`.
    static void count_readers(const std::vector<SG_Processor*>& order, const std::vector<SG_Processor*>& roots,
                              std::vector<uint8_t>& counts);

    // Evaluates the node for one sub-block (parent and inputs first, at most once per sub-block).
    void SG_Process_node_Process(const SG_Process_Context& ctx);
    // The same within an evaluation (ctx.n already in 1..64), without the call for a node on which
    // it does nothing: neither active nor taking its knob (parents and inputs left out of the
    // evaluation are common).
    void visit(const SG_Process_Context& ctx)
    {
        if ((active | knob_only) != 0)
            enter(ctx);
    }

    // The same call in the chain engine's argument order; builds the context record and forwards.
    void SG_Process_node_Process(bool unused_flag, const juce::AudioPlayHead::CurrentPositionInfo* pos,
                                 std::vector<SG*>* generators, const float* left, const float* right,
                                 int32_t* trig_words, int n, SG_EDITOR_SGC_FOR_GUI_UPDATE* editor, bool mark_changed,
                                 bool visit_inputs, double bar_seconds, bool tempo_changed,
                                 std::vector<WTS_Structure*>* unused_results, int64_t* held_note,
                                 bool one_second_resync, bool read_ahead, float note_value, float unused_float);

    // Knob exchange with the shape editor for the generator (rk, lv, sg_id): into its constant
    // nodes when the editor starts showing it, back into its knob arrays when it stops, which
    // gives its slots back to it.
    void SG_Process_Store_Value_To_Fake(std::vector<SG*>* unused_generators, int32_t rk, int32_t lv, int32_t sg_id,
                                        std::vector<SG_Processor*>* unused_nodes);
    void SG_Process_Restore_Value_From_Fake(std::vector<SG*>* unused_generators, int32_t rk, int32_t lv, int32_t sg_id,
                                            std::vector<SG_Processor*>* unused_nodes);

    // The transport starts at `song_sample`: what the node carries from the sound before (follower,
    // free-running phase, trigger and operator state, a join under way) is set as if the song had
    // always played from there, so that every roll from one position sounds the same.
    void restart_roll(int64_t song_sample) noexcept;

    // Cycle length in seconds of rate value v in sync `mode`, with this generator's bar length.
    double SYNC_Translate_01_to_Real_Second(float v, int mode) const;
    // Rate value of a cycle length in sync `mode` (grid-snapped in bar and note modes).
    float SYNC_Translate_Real_Second_to_01(double seconds, int mode) const;

    // Fields every call touches come first, so a node that is skipped costs one or two cache lines.
    SG* sg = nullptr;
    SG_Processor* parent = nullptr;
    uint8_t active = 1;    // evaluate in the coming sub-blocks (initialisation pass)
    uint8_t processed = 0; // evaluated in this sub-block
    uint8_t first_call = 1;
    uint8_t last_read_ahead = 0;
    // An effect parameter without parent: it only takes its knob. Identity and parent links do not
    // change during the node's life (the graph is rebuilt after every structural change).
    uint8_t knob_only = 0;
    // Whether this sub-block's consumers read every value or only the first, the last two and the
    // flag (then the values in between may be left as they were: nothing reads them). Set by the
    // node's only consumer before it evaluates the node; a node with more consumers, an effect
    // parameter, reads everything.
    uint8_t need_all = 1;
    // What a follower among the consumers can take instead of every value of its source: the
    // first, the last two and a bound on how far two neighbouring values lie apart. A node that
    // cannot give that computes every value, as for need_all 1.
    static constexpr uint8_t NEED_ENDS_AND_STEP = 2;
    uint8_t sole_consumer = 0; // exactly one node reads this one (counted after each initialisation pass)
    // Its last evaluation took its settled result, so it published what it published the sub-block
    // before (see inputs_held()); HELD when its whole subtree did too, in epoch held_epoch.
    static constexpr uint8_t HELD = 2;
    uint8_t took_settled = 0;
    int32_t per_sample = 0;
    int32_t proc_op = -1;    // cached operator 0..47, -1 = compute again
    int32_t sync_index = -1; // cached sync mode, -1 = compute again
    // In, out and follow side by side, as are their working copies (limited as groups of four).
    float in = 0.0f;
    float out = 0.0f;
    float follow = 0.0f;

    // --- Output of the sub-block ---
    // Right after the fields above: a node read as a constant costs a single cache line.
    alignas(16) float values[NB_VALUES] = {};

    float w_in = 0.0f; // working copies
    float w_out = 0.0f;
    float w_follow = 0.0f;
    uint32_t held_epoch = 0; // see took_settled
    // Walked in every sub-block, yet its values and flag stay as they are through this epoch (see
    // steady_result()): a settled reader above it can be held all the same.
    uint32_t steady_epoch = 0;
    // A held node whose parent chain reaches such a node: what a quiet sub-block walks in its place.
    SG_Processor* held_through = nullptr;
    // Asked for NEED_ENDS_AND_STEP, this sub-block computed only the first and the last two values,
    // and no two neighbours of the whole block lie further apart than value_step_bound;
    // complete_values() computes the rest.
    uint8_t values_partial = 0;
    // Read through a slot whose reader takes a single value of it (ONE_VALUE_SLOTS; counted with
    // the readers, meaningful for a node read once).
    uint8_t read_as_one = 0;
    float value_step_bound = 0.0f;
    const int64_t* note_ptr = nullptr;
    fast_Bezier* bezier = nullptr;
    double sample_rate = 44100.0;

    // The fields every evaluation reads or writes follow here, packed into a few cache lines: a
    // sub-block evaluates many nodes, and what each of them touches is what it costs.
    int32_t connected_count = 0;
    bool connected_built = false;
    // Bit i: slot i has a constant node and no connected input (fixed by the construction).
    uint32_t free_slots = 0;
    // Bit i: slot i has a connected input (fixed by the construction).
    uint32_t linked_slots = 0;
    int32_t pre_per_sample = 0;
    uint8_t pre_in_values = 0; // set by each evaluation: see pre_range_values()
    // Slot i's node is its constant node while the editor drives the slot. Here, not with the other
    // graph links: every evaluation and every settled test reads it for the Rate and Sync slots.
    uint8_t slot_is_constant[NB_SLOTS] = {};

    // --- Settled result ---
    // An input-driven node whose last sub-block came out constant, from constant operands, with its
    // follower at rest, computes the same again while every word it read keeps its bits: it then
    // takes its last result instead of reading its curve, operator and Range and Offset again. Every
    // evaluation that computes either records what it read or drops the record. The initialisation
    // passes keep it (an idle engine's forced pass would otherwise compute every node again): what
    // they change that the result depends on (the operator a forced pass clears, the sample rate,
    // a bar re-lock, the changed marks) is tested before the record is taken.
    struct Watch
    {
        const void* at;
        uint32_t bits;
    };
    static constexpr int NB_WATCH = 20; // whole groups of four (the test reads four at a time)

    // What only a node with a generator works in: its per-block scratch and caches, its operator's
    // inputs, its links for the walk and its settle watch. A constant node (one slot's knob value, a
    // dozen for every generator) never evaluates, so it holds none of it: its names below read a
    // shared block that stays as a new node has it.
    struct Work
    {
        alignas(16) float scratch[NB_VALUES] = {};
        alignas(16) float positions[NB_VALUES] = {};
        alignas(16) float scratch2[NB_VALUES] = {};
        alignas(16) float pre_values[NB_VALUES] = {};
        alignas(16) float curve_read_at[NB_VALUES] = {};
        alignas(16) float curve_read_values[NB_VALUES] = {};
        double positions_key[6] = {};
        double positions_end[2] = {};
        Watch settled_watch[NB_WATCH] = {};
        float slot_seen_in[NB_SLOTS] = {};
        float slot_seen_follow[NB_SLOTS] = {};
        SG_Processor* connected_inputs[NB_SLOTS] = {};
        int32_t connected_slots[NB_SLOTS] = {};
        sg_ops::Inputs op_inputs;
    };

private:
    std::unique_ptr<Work> _work; // null in a constant node
    static Work& work_of(const std::unique_ptr<Work>& w) noexcept;

public:
    uint8_t settled = 0;
    uint8_t settle_candidate = 0; // set by the input mode when its block was constant at rest
    uint8_t settled_tail = 0;     // the operator and Range and Offset ran (LV not negative)
    uint8_t settled_pre_in_values = 1;
    uint8_t settled_watch_count = 0;
    uint8_t settled_rate_quiet = 0; // rate and sync at rest when the result was recorded
    uint32_t settled_morph = 0;
    int32_t settled_modes[4] = {}; // mode, fast class, sync and parent sync when it was recorded
    float settled_in = 0.0f;
    float settled_out = 0.0f;
    float settled_value = 0.0f;
    float settled_follow_out = 0.0f; // published follow after the operator
    float settled_pre_value = 0.0f;

private:
    float block_rate = 0.0f;
    // Rate/sync/sample rate the phase step was last derived from.
    float step_rate = -1.0f;
    int32_t step_sync = -1;
    double step_sample_rate = 0.0;

public:
    float last_slot_values[NB_SLOTS];

    // The data block's knob and follow value of each slot when its constant node last took them, or,
    // for a connected slot, when the evaluation last published its input there (kept here, beside
    // the data they are compared with, rather than in each constant node).
    float (&slot_seen_in)[NB_SLOTS];
    float (&slot_seen_follow)[NB_SLOTS];

    Watch (&settled_watch)[NB_WATCH];

    // --- Follower ---
    float follower_steps[3] = { 1.0f, 1.0f, 1.0f }; // up, down, inertia
    float follower_velocity = 0.0f;

    // --- Graph links (not owned) ---
    SG_Processor* inputs[NB_SLOTS] = {};
    SG_Processor* constants[NB_SLOTS] = {};
    // The node each slot reads (see slot_node()), kept by the construction and by
    // set_slot_constant(): one load where the evaluation asks for it many times per sub-block.
    SG_Processor* slot_nodes[NB_SLOTS] = {};

    // The editor starts driving `slot`: from now on it reads its constant node.
    void set_slot_constant(int slot) noexcept
    {
        slot_is_constant[slot] = 1;
        slot_nodes[slot] = constants[slot];
    }

    // Connected inputs in slot order, built by the initialisation pass (fixed storage: no allocation).
    SG_Processor* (&connected_inputs)[NB_SLOTS];
    int32_t (&connected_slots)[NB_SLOTS];

    // Values before Range and Offset, read by a child's "PRE RNG": a copy in pre_values when Range
    // and Offset changed the values of the last evaluation, else the values themselves.
    const float* pre_range_values() const noexcept { return pre_in_values ? values : pre_values; }
    float (&pre_values)[NB_VALUES];

    // Phase positions of the samples 0..n of the last sub-block (time-driven generators).
    const float* block_positions() const noexcept { return positions; }

    // --- Time-driven state ---
    float last_position = 1.0f;
    int32_t deferred_trig = 0;
    float last_phase_mult = 1.0f;
    int32_t second_counter = 0;
    int32_t last_segment_index = -1;
    int32_t last_grid_cell = -1;
    int32_t last_trig_tick = -1;
    float read_ahead_time = 0.0f;
    // A join under way: the share of the next sample, its decrease per sample, and the grid cell
    // it belongs to (-1: none).
    float join_share = 0.0f;
    float join_step = 0.0f;
    int64_t join_cell = -1;
    // Set by restart_roll(): the next evaluation starts its follower on its target and joins
    // nothing to what came before.
    uint8_t restart_pending = 0;

    // --- Operators ---
    sg_ops::State op_state;
    sg_ops::Inputs& op_inputs; // filled anew for every operator call
    KALP_Random48 chaos_rng;
    bool chaos_seeded = false;
    float* delay_buffer = nullptr; // owned, sg_ops::DELAY_BUFFER_LEN floats

    mfx::dsp::ctrl::env::AdsrRc* envelope = nullptr; // owned
    uint8_t gate = 0;
    float last_env_values[4] = { -1.0f, -1.0f, -1.0f, -1.0f };

private:
    // Small helpers of the per-block path, defined inline in SG_Processor_inline.h (the library is
    // position-independent, where out-of-line members are not inlined).
    inline SG_Processor* slot_node(int slot) const noexcept;
    void process_in_range(const SG_Process_Context& ctx);
    inline void clamp_positions() noexcept;
    SG_Processor* find_or_make_node(SG* g, std::vector<SG_Processor*>* nodes);
    inline bool editor_shows_me(const SG_Process_Context& c) const noexcept;
    void publish_to_editor(const SG_Process_Context& c, bool changed);
    void republish(const SG_Process_Context& c);
    // Returns whether a constant node's value changed.
    bool follow_slot_writes() noexcept;
    void evaluate_inputs(const SG_Process_Context& c);
    float rate_and_sync(const SG_Process_Context& c);
    void compute_proc_op();
    void mode_input_curve(const SG_Process_Context& c);
    void mode_time_curve(const SG_Process_Context& c, float rate);
    bool read_ends_and_step(const SG_Process_Context& c, KALP_SHAPE_Store* shape, float prev_follow, double phase_add);
    // The values a sub-block left out (values_partial): read now as the whole block read them.
    void complete_values(const SG_Process_Context& c);
    // The consumer's side: whether the follower can take its source's ends and step bound.
    uint8_t parent_need(const SG_Process_Context& c) const noexcept;
    // The same below ends_only_from, where a node computes every value: 1 but for a chaos walk
    // whose values reach a reader of one value only through this node.
    uint8_t parent_need_in_short_block(const SG_Process_Context& c) const noexcept;
    bool follow_partial_source(const SG_Process_Context& c, FastCurve kind, KALP_SHAPE_Store* shape, bool mapped,
                               const SG_Processor& src_node);
    void mode_envelope(const SG_Process_Context& c);
    void mode_copy_parent();
    void common_tail(const SG_Process_Context& c);
    // Range and Offset on the values; called with both slots' nodes present and a Range that changes
    // the values (not a constant 1).
    void range_offset(int n, bool all);
    void apply_ends(int n);
    inline bool all_values(const SG_Process_Context& c) const noexcept;
    bool follower_fixed_open() const noexcept;
    inline bool fixed_operand(int slot) const noexcept;
    inline bool steady_operand(int slot, const SG_Process_Context& c) const noexcept;
    inline bool source_unheard(const SG_Process_Context& c) const noexcept;
    bool crossfade_holds_other(const SG_Process_Context& c) const noexcept;
    inline bool steady_result(const SG_Process_Context& c) const noexcept;
    bool source_needs_all(const SG_Process_Context& c) const noexcept;
    bool parent_needs_all(const SG_Process_Context& c) const noexcept;
    bool input_needs_all(int slot, const SG_Process_Context& c) const noexcept;
    inline void rate_inputs(float& R, float& S) const noexcept;
    bool settled_holds(const SG_Process_Context& c, float& rate) const noexcept;
    // Every node this one reads apart from constant nodes (its parent and its connected inputs)
    // published this sub-block what it published the last: it took its settled result, or it does
    // not evaluate.
    inline bool inputs_held() const noexcept;
    void take_settled(const SG_Process_Context& c, float rate) noexcept;
    // A held node's walk: left out in a quiet sub-block, walked and compared in the check.
    [[gnu::always_inline]] inline void enter(const SG_Process_Context& c)
    {
        if (took_settled == HELD && (c.skip_held || c.check_held) && c.held != nullptr && held_epoch == c.held->epoch)
        {
            if (c.check_held)
                walk_held_and_compare(c);
            else if (held_through != nullptr)
                held_through->visit(c);
            return;
        }
        process_in_range(c);
    }
    // After it took its settled result: held when its subtree is (`was`: took_settled before).
    void hold(const SG_Process_Context& c, uint8_t was) noexcept;
    void walk_held_and_compare(const SG_Process_Context& c);
    void settle(const SG_Process_Context& c) noexcept;
    void join_previous(float prev_follow, const SG_Process_Context& c);
    void master_feed(const SG_Process_Context& c, float in_at_start);
    // What every node of one initialisation pass receives alike, so the recursion passes one
    // reference instead of eleven arguments and tests them once per pass, not once per node.
    struct InitPass
    {
        std::vector<SG_Processor*>* order;
        const std::vector<bool>* active_effects;
        double sample_rate;
        double bar_seconds;
        bool take_rate; // sample_rate is usable
        bool take_bar;  // bar_seconds is usable
        bool rebuild;   // the pass rebuilds or forces (what every node below the first receives)
        bool visit_inputs;
        bool resync;
        bool force;
        bool apply_active;
    };
    bool init_node(const InitPass& pass, bool rebuild);
    static InitPass make_init_pass(std::vector<SG_Processor*>& order, double sample_rate, bool rebuild,
                                   bool visit_inputs, double bar_seconds, bool resync, bool force,
                                   const std::vector<bool>& active_effects, bool apply_active) noexcept;
    inline float curve_value(FastCurve kind, float x, KALP_SHAPE_Store* shape) noexcept;
    inline float follower_step(float f, float target) noexcept;
    void curve_block(FastCurve kind, KALP_SHAPE_Store* shape, const float* src, int cnt, bool mapped, float ST,
                     float SP, float* dst) noexcept;
    void update_follower_steps(const SG_Process_Context& c, bool& up_changed, float& up_time);
    void ensure_delay_buffer();
    void adopt_spare_delay_buffer() noexcept;

    // Where the last initialisation pass put this node in its order list: the test whether a pass
    // already reached the node is one comparison, not a search of the list (a pass reaches every
    // node of the tree, so the search made it quadratic in the node count).
    const std::vector<SG_Processor*>* order_list = nullptr;
    size_t order_index = 0;
    // Walked once per sub-block: by the one node that reads it, or as an effect parameter no node
    // reads (counted after each initialisation pass). Only such a node can be held: a second walk
    // republishes, so what a reader between the two found is not what the sub-block leaves.
    uint8_t visits_once = 0;
    uint8_t follow_slots_fixed = 0; // Up, Down and Inertia keep their values between passes
    bool in_order(const std::vector<SG_Processor*>& order) const noexcept
    {
        if (order_list == &order)
            return order_index < order.size() && order[order_index] == this;
        // Only the pass puts a node in a list, and it notes the list: a node that never joined one
        // (a new graph's first pass) needs no search.
        if (order_list == nullptr)
            return false;
        return std::find(order.begin(), order.end(), this) != order.end();
    }

    enum Build : uint8_t
    {
        BUILD_NONE,
        BUILD_RUNNING,
        BUILD_DONE
    };
    uint8_t build_state = BUILD_NONE;

    // Per-block scratch.
    float (&scratch)[NB_VALUES];
    float (&positions)[NB_VALUES];
    float (&scratch2)[NB_VALUES];

public:
    // The positions above as a function of what they were formed from: the count kept (0: none),
    // the start phase and reference, the two steps, the curve's start and the read-ahead, and the
    // phase and reference after the last sample.
    int32_t positions_kept = 0;

private:
    double (&positions_key)[6];
    double (&positions_end)[2];

public:
    // A time-driven node's last read of a general curve: its positions and the values read there,
    // on the morphed curve of that generation. A stopped host restarts the cycle in every sub-block,
    // so the next sub-block reads the same positions again.
    int32_t curve_read_count = 0; // positions kept (0: none)

private:
    const KALP_SHAPE_Store* curve_read_shape = nullptr;
    uint32_t curve_read_generation = 0;
    float (&curve_read_at)[NB_VALUES];
    float (&curve_read_values)[NB_VALUES];
};
