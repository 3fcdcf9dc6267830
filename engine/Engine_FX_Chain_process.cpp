// Per sub-block processing: the modulation scheduler (when the graph re-initialises, then one
// evaluation of every processing node) and the effect slots run in place, root first and children
// after their parent.
//
// Nothing here allocates: the order, activity and MIDI scratch are sized when the tree is built or
// prepared.
#include "Engine_FX_Chain.h"

#include "slot/Engine_FX.h"
#include "SG_Processor.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

uint32_t float_bits(float v) noexcept
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Types whose slots keep processing audio while the transport is stopped.
bool runs_while_stopped(const Engine_FX_Chain* c)
{
    if (c->ENGINE_FX == nullptr)
        return false;
    const int t = c->ENGINE_FX->FX_TYPE;
    return t == EffectType::distortion || t == EffectType::volume || t == EffectType::permutator;
}

uint32_t bits_at(const float* p) noexcept
{
    uint32_t b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

} // namespace

void Engine_FX_Chain::reserve_split()
{
    const size_t nodes = SG_PROC_LIST != nullptr ? SG_PROC_LIST->size() : 0;
    _node_steps.reserve(nodes + 1);
    _knob_copies.reserve(nodes);
    _knob_copied.reserve(nodes);
    _live_order.reserve(SG_PROC_ORDER.capacity());
    drop_held();
    _held_storage.resize(SG_PROC_ORDER.capacity());
    _reader_counts.resize(3 * SG_PROC_ORDER.capacity());
    _held.entries = _held_storage.data();
    _held.capacity = uint32_t(_held_storage.size());
}

void Engine_FX_Chain::drop_held() noexcept
{
    // A new epoch: every mark of the last one means nothing, and its list refers to nothing.
    _held.count = 0;
    _held.nodes = 0;
    if (++_held.epoch == 0)
        _held.epoch = 1;
}

void Engine_FX_Chain::split_nodes()
{
    // An inactive node does nothing in a sub-block but, when it only takes its knob, copy the knob
    // into its values. Room was taken when the list was built; a list or order that outgrew it
    // keeps the plain walk.
    _split_valid = false;
    _node_steps.clear();
    _knob_copies.clear();
    _knob_copied.clear();
    _live_order.clear();
    const size_t nodes = SG_PROC_LIST->size();
    if (nodes + 1 > _node_steps.capacity() || nodes > _knob_copies.capacity() || nodes > _knob_copied.capacity() ||
        SG_PROC_ORDER.size() > _live_order.capacity())
        return;
    for (SG_Processor* p : *SG_PROC_LIST)
    {
        if (p == nullptr || p->sg == nullptr || p->sg->data == nullptr)
            continue;
        if (p->active)
            _node_steps.push_back({ p, uint32_t(_knob_copies.size()) });
        else if (p->knob_only)
        {
            // The first sub-block copies whatever the knob holds.
            const float* knob = &p->sg->data->SG_GUI_POS_CURRENT_IN;
            _knob_copies.push_back({ knob, p });
            _knob_copied.push_back(~float_bits(*knob));
        }
    }
    _node_steps.push_back({ nullptr, uint32_t(_knob_copies.size()) });
    for (SG_Processor* p : SG_PROC_ORDER)
        if (p->active)
            _live_order.push_back(p);
    // An evaluation writes its own data's knob: an inactive node copying that same knob must take
    // it at its place in the walk.
    _knobs_held_in_walk = true;
    for (size_t i = 0; i + 1 < _node_steps.size(); ++i)
    {
        const float* own = &_node_steps[i].node->sg->data->SG_GUI_POS_CURRENT_IN;
        for (const KnobCopy& k : _knob_copies)
            if (k.knob == own)
                _knobs_held_in_walk = false;
    }
    _split_valid = true;
}

void Engine_FX_Chain::warm_nodes() const noexcept
{
    // The nodes and their generators' data lie apart in memory, and an idle engine (the editor's
    // blocks 11 ms apart) finds none of them in the caches: start the pass's loads of all nodes at
    // once rather than one after another, the data once the nodes that point to it are on the way.
    for (const SG_Processor* p : SG_PROC_ORDER)
        p->prefetch_pass_fields();
    for (const SG_Processor* p : SG_PROC_ORDER)
        if (p->sg != nullptr && p->sg->data != nullptr)
        {
            // The fields the pass reads are in the data block's first line, the slot knobs after.
            const SG_Data* d = p->sg->data;
            __builtin_prefetch(&d->ID_LV);
            __builtin_prefetch(&d->SGC_GUI_CURRENT_IN[0]);
        }
}

bool Engine_FX_Chain::poll_active_effects(uint32_t now)
{
    LAST_POLL_MS = now;
    _active_scratch.clear();
    get_realtime_active_effect_list(_active_scratch);
    const bool changed = _active_scratch != ACTIVE_FX;
    ACTIVE_FX.swap(_active_scratch);
    return changed;
}

void Engine_FX_Chain::initialise_walk(bool tempoChanged, bool countdownFired, bool activeChanged)
{
    warm_nodes();
    SG_PROC_ORDER.clear();
    SG_Processor::SG_Process_nodes_Pre_Process_Init(*SG_PROC_LIST, SG_PROC_ORDER, sample_rate, FORCE_REINIT, true,
                                                    BAR_SECONDS, tempoChanged, countdownFired, ACTIVE_FX,
                                                    activeChanged);
    SG_Processor::count_readers(SG_PROC_ORDER, *SG_PROC_LIST, _reader_counts);
    split_nodes();
    _settle_due = FORCE_REINIT || countdownFired;
}

void Engine_FX_Chain::map_sub_block_midi(const juce::MidiBuffer& midi, int start, int numSamples)
{
    // MIDI activity is shown while learning waits for a control, including the block it arrives in.
    const bool learning = LEARN_POSITION != -1;
    // This sub-block's events, for MIDI learn and the map, which read channel messages only, read
    // where they lie: the host's buffer is in time order, so they are one run of it. (A copy cost
    // the square of their number: MidiBuffer::addEvent searches from the start for each event.)
    const auto first = midi.findNextSamplePosition(start);
    auto last = first;
    for (int taken = 0; last != midi.cend() && taken < kMapEventsPerSubBlock; ++last)
    {
        const auto m = *last;
        if (m.samplePosition >= start + numSamples)
            break;
        if (m.numBytes <= 3)
            ++taken;
    }
    if (learning && start == 0)
        for (const auto m : midi)
        {
            const int status = m.numBytes > 0 ? (m.data[0] & 0xF0) : 0;
            if (status == 0xB0 || status == 0x80 || status == 0x90)
            {
                MIDI_SEEN = true;
                break;
            }
        }
    MIDIMAP_process_events(first, last);
}

[[gnu::always_inline]] inline void
Engine_FX_Chain::SG_Process_execute_node(juce::AudioPlayHead::CurrentPositionInfo* pos, float* left, float* right,
                                         int* intSlots, int numSamples, bool syncSwitch, bool readAhead, float midiData,
                                         bool hadMidi)
{
    if (SG_PROC_LIST == nullptr)
        return;

    const double bpm = pos != nullptr ? pos->bpm : 120.0;
    const int numerator = pos != nullptr ? pos->timeSigNumerator : 4;
    const int denominator = pos != nullptr ? pos->timeSigDenominator : 4;
    bool tempoChanged = false;
    if (bpm != LAST_BPM || numerator != LAST_NUMERATOR || denominator != LAST_DENOMINATOR)
    {
        // A tempo of zero or one that is not finite keeps the previous bar length.
        if (std::isfinite(bpm) && bpm > 0.0)
        {
            const int n = numerator < 1 ? 1 : (numerator > 64 ? 64 : numerator);
            BAR_SECONDS = 1.0 / ((bpm / 60.0) / n);
        }
        tempoChanged = true;
    }
    LAST_BPM = bpm;
    LAST_NUMERATOR = numerator;
    LAST_DENOMINATOR = denominator;

    bool countdownFired = false;
    if (REINIT_COUNT >= 0 && REINIT_TIMER >= 0.0)
    {
        REINIT_TIMER -= numSamples * inv_sample_rate;
        if (REINIT_TIMER < 0.0)
        {
            REINIT_TIMER = 0.017;
            REINIT_COUNT -= 1;
            countdownFired = true;
        }
    }

    bool activeChanged = false;
    const uint32_t now = _block_clock_ms != nullptr ? *_block_clock_ms : juce::Time::getMillisecondCounter();
    if (now - LAST_POLL_MS >= 370u || countdownFired)
        activeChanged = poll_active_effects(now);

    // A pass that rebuilds or forces makes every node active, and the periodic pass comes up to 500
    // sub-blocks later: until then every node ran in full. The sub-block after it runs a plain pass
    // instead, the one a MIDI event brings, so the nodes that settled in the forced sub-block stop.
    const bool full = tempoChanged || uint32_t(BLOCK_COUNTER) % 500u == 0u || hadMidi || countdownFired ||
                      activeChanged || FORCE_REINIT || _settle_due;
    // No generator data written from outside the walk since the last sub-block: every knob and slot
    // value is as the walk left it. (A pass copies every knob again in any case.)
    const bool no_outside_writes = !full && GENERATOR_WRITES == _writes_seen;
    _writes_seen = GENERATOR_WRITES;
    uint32_t* const unmarked = no_outside_writes && _check_writes ? &_unmarked_writes : nullptr;
    BLOCK_COUNTER = int32_t(uint32_t(BLOCK_COUNTER) + 1u);
    if (full)
        initialise_walk(tempoChanged, countdownFired, activeChanged);
    else if (_split_valid)
    {
        // Only an active node is ever marked processed.
        // Four per step of the loop: the flags lie in nodes apart, one store each.
        SG_Processor* const* p = _live_order.data();
        SG_Processor* const* const end = p + _live_order.size();
        for (SG_Processor* const* const groups_end = p + (_live_order.size() & ~size_t(3)); p != groups_end; p += 4)
        {
            p[0]->processed = 0;
            p[1]->processed = 0;
            p[2]->processed = 0;
            p[3]->processed = 0;
        }
        for (; p != end; ++p)
            (*p)->processed = 0;
    }
    else
        for (SG_Processor* p : SG_PROC_ORDER)
            p->processed = 0;

    // Held nodes stay held while nothing outside wrote, the editor shows what it showed and the
    // read-ahead is as it was: their walk would write again what it wrote.
    const bool quiet = no_outside_writes && _hold_settled && SGC_FEED->link_on == (SGC_LINK_ON ? 1 : 0) &&
                       SGC_FEED->RK == SGC_RK && SGC_FEED->LV == SGC_LV && SGC_FEED->SG == SGC_SG &&
                       _held_read_ahead == readAhead;
    _held_read_ahead = readAhead;
    if (!quiet)
        drop_held();
    else
    {
        if (unmarked == nullptr)
            // What their walk writes that the knob feed clears between host blocks.
            for (uint32_t i = 0; i < _held.count; ++i)
            {
                SG_Data& d = *_held.entries[i].data;
                d.SG_GUI_POS_FOLLOW_OUT = _held.entries[i].follow_out;
                d.SG_CHANGED = 1;
            }
        if (_held.nodes != 0)
            ++_held_skip_sub_blocks;
    }

    SGC_FEED->link_on = SGC_LINK_ON ? 1 : 0;
    SGC_FEED->RK = SGC_RK;
    SGC_FEED->LV = SGC_LV;
    SGC_FEED->SG = SGC_SG;
    SGC_FEED->playing = pos != nullptr && pos->isPlaying ? 1 : 0;

    SG_Process_Context c;
    c.bpm = bpm;
    c.numerator = numerator;
    c.ppq_position = pos != nullptr ? pos->ppqPosition : 0.0;
    c.playing = pos != nullptr && pos->isPlaying;
    c.looping = pos != nullptr && pos->isLooping;
    c.left = left;
    c.right = right;
    c.trig_words = intSlots != nullptr ? intSlots : _trig_words;
    c.n = numSamples;
    c.editor = SGC_FEED;
    c.generators = SG_CHAIN;
    c.mark_changed = FORCE_REINIT;
    c.visit_inputs = true;
    c.bar_seconds = BAR_SECONDS;
    c.tempo_changed = tempoChanged;
    c.held_note = nullptr;
    c.one_second_resync = syncSwitch;
    c.read_ahead = readAhead;
    c.note_value = midiData;
    c.noise = &_noise;
    c.grid_cell = _grid_samples >> 6;
    c.grid_offset = int32_t(_grid_samples & 63);
    _grid_samples += numSamples > 0 ? numSamples : 0;
    // A sub-block across a border of the grid joins inside itself, from values that a node reading
    // only the ends would leave out: every node then computes every value.
    const bool straddles = c.grid_offset != 0 && c.grid_offset + numSamples > 64;
    c.ends_only_from = _every_value || straddles ? SG_Processor::NB_VALUES : SG_Processor::ENDS_ONLY_FROM;
    c.no_outside_writes = no_outside_writes;
    c.unmarked = unmarked;
    c.derive_flags();
    c.held = _hold_settled && _held.capacity != 0 ? &_held : nullptr;
    c.skip_held = quiet && unmarked == nullptr;
    c.check_held = quiet && unmarked != nullptr;
    if (intSlots == nullptr)
        std::memset(_trig_words, 0, sizeof(_trig_words));

    if (_split_valid && numSamples >= 1 && numSamples <= 64)
    {
        const KnobCopy* const copies = _knob_copies.data();
        uint32_t* const copied = _knob_copied.data();
        size_t copy = 0;
        // What an inactive knob node's evaluation does, without the call, and only when the knob's
        // bits changed since the last copy (a -0 replacing a 0 is copied too). The bits are compared
        // as read; the value is formed only for a copy.
        auto take = [copies, copied](size_t i) noexcept
        {
            const uint32_t bits = bits_at(copies[i].knob);
            if (bits == copied[i])
                return;
            copied[i] = bits;
            const float v = *copies[i].knob;
            SG_Processor* p = copies[i].node;
            p->in = p->out = p->follow = p->values[0] = v;
            p->per_sample = 0;
        };
        bool held = false;
        // Without writes from outside, every knob holds as last copied.
        if (_knobs_held_in_walk && no_outside_writes && unmarked == nullptr)
            held = true;
        else if (_knobs_held_in_walk)
        {
            // Nearly every sub-block finds every knob as last copied: then no step has a copy to
            // make, and only the evaluating nodes run.
            const size_t count = _knob_copies.size();
#if defined(__SSE2__)
            // Four knobs' bits side by side, as the copies hold them.
            auto four = [](const KnobCopy* k) noexcept
            {
                const __m128i a = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bits_at(k[0].knob))),
                                                     _mm_cvtsi32_si128(int(bits_at(k[1].knob))));
                const __m128i b = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bits_at(k[2].knob))),
                                                     _mm_cvtsi32_si128(int(bits_at(k[3].knob))));
                return _mm_unpacklo_epi64(a, b);
            };
            // The vector's storage, as any from the default allocation, is aligned for the loads.
            static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
            __m128i moved4 = _mm_setzero_si128();
            size_t i = 0;
            for (const size_t groups_end = count & ~size_t(7); i != groups_end; i += 8)
            {
                const __m128i* const last = reinterpret_cast<const __m128i*>(copied + i);
                moved4 =
                    _mm_or_si128(moved4, _mm_or_si128(_mm_xor_si128(four(copies + i), _mm_load_si128(last)),
                                                      _mm_xor_si128(four(copies + i + 4), _mm_load_si128(last + 1))));
            }
            uint32_t moved = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi32(moved4, _mm_setzero_si128()))) ^ 0xFFFFu;
#else
            uint32_t moved = 0;
            size_t i = 0;
#endif
            for (; i != count; ++i)
                moved |= bits_at(copies[i].knob) ^ copied[i];
            held = moved == 0;
            if (!held && unmarked != nullptr)
                ++*unmarked;
        }
        if (held)
        {
            const NodeStep* const last = _node_steps.data() + _node_steps.size() - 1;
            for (const NodeStep* s = _node_steps.data(); s != last; ++s)
                s->node->SG_Process_node_Process(c);
        }
        else
            for (const NodeStep& s : _node_steps)
            {
                const size_t end = s.knobs_end;
                // Nearly every knob holds still: four are tested with one branch, and a group in which
                // one moved is taken knob by knob, in order.
                for (; end - copy >= 4; copy += 4)
                    if ((bits_at(copies[copy].knob) ^ copied[copy]) |
                        (bits_at(copies[copy + 1].knob) ^ copied[copy + 1]) |
                        (bits_at(copies[copy + 2].knob) ^ copied[copy + 2]) |
                        (bits_at(copies[copy + 3].knob) ^ copied[copy + 3]))
                        for (size_t k = 0; k < 4; ++k)
                            take(copy + k);
                for (; copy != end; ++copy)
                    take(copy);
                if (s.node != nullptr)
                    s.node->SG_Process_node_Process(c);
            }
    }
    else
        for (SG_Processor* p : *SG_PROC_LIST)
            p->SG_Process_node_Process(c);
    // The editor's counter only ever rises.
    if (SGC_FEED->change_counter != LAST_FEED_CHANGE)
    {
        LAST_FEED_CHANGE = SGC_FEED->change_counter;
        KNOB_REFRESH = true;
    }
    FORCE_REINIT = false;
}

double Engine_FX_Chain::process_Stereo(bool stopped, juce::AudioPlayHead::CurrentPositionInfo* pos, float* left,
                                       float* right, float* in3, float* in4, float* dryLeft, float* dryRight,
                                       int* intSlots, bool* syncOut, float* offsetOut, juce::MidiBuffer& midi,
                                       int start, int numSamples, std::vector<WTS_Structure*>* results, float* levelOut,
                                       int passValue, bool visualFeed, float midiData, float)
{
    if (numSamples < 1 || left == nullptr || right == nullptr)
        return 0.0;
    if (numSamples > 64)
        numSamples = 64;
    if (SGC_LINK_ON && SGC_VISUAL_OPTION == 0)
        visualFeed = false;

    const bool midi_empty = midi.isEmpty();
    // Without events the map and MIDI learn have nothing to take: the usual host block skips both.
    if (ENGINE_FX == nullptr && !midi_empty)
        map_sub_block_midi(midi, start, numSamples);
    // MIDI the host sent with this block: what the effects add to the buffer is their own output.
    if (start == 0)
        _host_midi = !midi_empty;
    const bool hadMidi = _host_midi;

    // What each child's own sub-block does: its slot, with the child's visual rule. While stopped, a
    // child without processing nodes or children of its own does nothing.
    auto walk_slots = [&](bool whileStopped)
    {
        // Every slot's call gets the same arguments: gathered once. (The playing flag, pass-through
        // value and is-type-2 of the single call are read by no type.)
        const Engine_FX::Sub_Block b { left,    right,     in3,     in4,   dryLeft,  dryRight, intSlots,   pos,
                                       syncOut, offsetOut, results, &midi, levelOut, start,    numSamples, visualFeed };
        for (const SlotStep& s : _slot_walk)
        {
            if (whileStopped && !s.runs_stopped)
                continue;
            // A visualiser slot only feeds visual results: in a sub-block nobody wants them, or
            // whose node turns them off, it does nothing at all.
            if (s.visualiser && (!visualFeed || (s.node->SGC_LINK_ON && s.node->SGC_VISUAL_OPTION == 0)))
                continue;
            s.fx->process_Sub_Block(b);
        }
    };

    // While stopped the nodes run with the one-second resync on, and a slot of its own does not.
    if (stopped || ENGINE_FX == nullptr)
        SG_Process_execute_node(pos, left, right, intSlots, numSamples, stopped || (syncOut != nullptr && *syncOut),
                                READAHEAD, midiData, hadMidi);
    else
        ENGINE_FX->process_Stereo(left, right, in3, in4, dryLeft, dryRight, intSlots, pos, syncOut, offsetOut,
                                  pos != nullptr && pos->isPlaying, results, midi, start, passValue, levelOut,
                                  numSamples, visualFeed, ENGINE_FX->FX_TYPE == EffectType::distortion);
    if (slot_walk_ready())
    {
        walk_slots(stopped);
        return 0.0;
    }
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->process_Stereo(stopped && !runs_while_stopped(c), pos, left, right, in3, in4, dryLeft, dryRight,
                              intSlots, syncOut, offsetOut, midi, start, numSamples, results, levelOut, passValue,
                              visualFeed, midiData);
    return 0.0;
}
