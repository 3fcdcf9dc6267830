/*
 * Renders the voice one block at a time. The block routine blends parameters with their
 * modulation, turns the scan into slot gates, has the slot players fill their buffers, then pans
 * and sums them per layer before overwriting the output. Without a note a player hands over to its
 * freeze; with one it runs a plain reader or a pair of grains, both fed by the same source reader.
 * Read positions, grain countdowns, fade levels and gate states carry over from block to block, so
 * blocks must be rendered in playing order.
 */
#include "Voro_VOICE.h"

#include "RZ_Steps.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"
#include "sfreeze/SpectralFreeze.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

namespace
{

using rz::at;
using rz::clean01;
using rz::finite_or_zero;

// Pitch factor of a bipolar pitch input: the larger of its first and last values, two octaves down
// at 0 and up at 1.
inline double pitch_factor(const RZ_Pair& p, long n) noexcept
{
    float x = p.values[0];
    if (p.per_sample != 0 && n >= 1)
        x = std::max(x, p.values[n - 1]);
    // The range spans four octaves around 0.5: an input of 0.5 gives a factor of 1 and 0.75 gives
    // 2.
    return std::exp2(4.0 * (static_cast<double>(clean01(x)) - 0.5));
}

// Equal temperament from A4: note 69 gives 440 Hz and note 57, twelve semitones lower, 220 Hz.
inline double note_frequency(int note) noexcept
{
    return 440.0 * std::exp2((note - 69) / 12.0);
}

} // namespace

Voro_VOICE::Voro_VOICE(double rate, fast_Bezier* curves_)
    : curves(curves_)
{
    for (auto& p : plugins)
        p = std::make_unique<mfx::pi::sfreeze::SpectralFreeze>(host);
    // Must come after the plug-ins exist, because it resets each of them, and before the players
    // are set up, because they copy len_15ms.
    set_Samplerate(rate);
    for (auto& pl : players)
    {
        pl.resampler.restart();
        for (auto& g : pl.grain)
        {
            g.reader.restart();
            g.xfade = len_15ms;
        }
        pl.grain_len = len_15ms;
    }
    // The gates start fully open. The member initialiser leaves these at 0, which would make each
    // gate fade in.
    window_state.fill(1.0f);
    for (auto& g : gates)
        std::fill(std::begin(g), std::end(g), 1.0f);
}

void Voro_VOICE::restart() noexcept
{
    for (auto& p : plugins)
        p->forget_all();
    for (auto& pl : players)
    {
        pl.resampler.restart();
        for (auto& g : pl.grain)
        {
            g.reader.restart();
            // A negative countdown marks a grain as spent; render_grains reloads it with the
            // current grain length.
            g.countdown = -1;
            g.xfade = len_15ms;
            g.pan = 0.5f;
            g.polarity = 0;
            std::fill(std::begin(g.out_l), std::end(g.out_l), 0.0f);
            std::fill(std::begin(g.out_r), std::end(g.out_r), 0.0f);
        }
        pl.running = 0;
        std::fill(std::begin(pl.weight_b), std::end(pl.weight_b), 0.0f);
        pl.weight_b_ps = 0;
        pl.level_grain = 0.0f;
        pl.level_resampler = 0.0f;
        pl.grain_len = len_15ms;
        // No size in 0..1 equals -1, so the next grain block is forced to work out its length
        // again.
        pl.last_size = -1.0f;
    }
    random.setSeed(1);
    window_state.fill(1.0f);
    for (auto& g : gates)
        std::fill(std::begin(g), std::end(g), 1.0f);
    for (auto* rows : { &slot_l, &slot_r })
        for (auto& row : *rows)
            std::fill(std::begin(row), std::end(row), 0.0f);
    for (auto& row : blended)
        std::fill(std::begin(row), std::end(row), 0.0f);
}

Voro_VOICE::~Voro_VOICE()
{
    for (auto& p : plugins)
        p.reset();
}

void Voro_VOICE::set_Samplerate(double rate)
{
    // A rate below 2000, infinite or NaN falls back to 44100, so the divisions below stay finite.
    sample_rate = rate >= 2000.0 && std::isfinite(rate) ? rate : 44100.0;
    inverse_rate = 1.0 / sample_rate;
    // Scales the playback step so that pitch does not depend on the host rate: at 88200 Hz it is
    // 0.5, and each output sample moves half as far through the source.
    rate_ratio = static_cast<float>(44100.0 / sample_rate);
    int latency = 0;
    for (auto& p : plugins)
        p->reset(sample_rate, static_cast<int>(max_block), latency);
    // 44100 Hz gives 661 samples. The slew is its reciprocal, so a gate needs 15 ms to travel from
    // closed to open.
    len_15ms = std::max(static_cast<int32_t>(sample_rate * 0.015f), 1);
    window_slew = 1.0f / static_cast<float>(len_15ms);
}

int Voro_VOICE::block_note(const juce::MidiBuffer& midi) noexcept
{
    // Two or more events in the block count as no note, even if one of them would qualify alone.
    if (midi.getNumEvents() != 1)
        return -1;
    const auto meta = *midi.cbegin();
    if (meta.numBytes < 2 || meta.data == nullptr)
        return -1;
    const uint8_t status = meta.data[0];
    // The low nibble must be 15 (channel 16), and a high nibble of 15 is refused because those are
    // system messages. The message type is not checked: 0x9F 60 and 0x8F 60 both yield 60.
    if ((status & 0x0F) != 0x0F || (status & 0xF0) == 0xF0 || (status & 0x80) == 0)
        return -1;
    const uint8_t note = meta.data[1];
    return note < 128 ? note : -1;
}

int32_t Voro_VOICE::grain_length_for(float size) const noexcept
{
    // Larger sizes give shorter grains: near 0 the length approaches 20 seconds, 0.5 gives about
    // 0.43 seconds, and 1 gives zero before the floor. The floor of two 15 ms lengths lets a 15 ms
    // crossfade fit into half a grain.
    const double l = (1.0 - std::pow(static_cast<double>(clean01(size)), 1.0 / 32.0)) * 20.0 * sample_rate;
    return std::max(static_cast<int32_t>(l), 2 * len_15ms);
}

float Voro_VOICE::next_random() noexcept
{
    const auto u = static_cast<uint32_t>(random.nextInt());
    // Maps all 32 bits onto 0..1. The cap is needed because rounding the largest values to float
    // would give exactly 1.
    return std::min(static_cast<float>(static_cast<double>(u) * (1.0 / 4294967296.0)), 0.9999999f);
}

RZ_Pair Voro_VOICE::blend(RZ_Pair base, RZ_Pair depth, RZ_Pair source, float* out, long n) noexcept
{
    // A depth of 0 (checked at its first, middle and last values when it moves) leaves the base.
    const bool none = depth.values[0] == 0.0f &&
                      (depth.per_sample == 0 || (depth.values[n / 2] == 0.0f && depth.values[n - 1] == 0.0f));
    // The result then points at the caller's own values and out stays unwritten.
    if (none)
        return base;
    const bool ps = base.per_sample != 0 || depth.per_sample != 0 || source.per_sample != 0;
    // With three constant inputs only out[0] is written and the result is flagged constant. Base
    // 0.2, source 1 and depth 0.5 give 0.6. The returned pair points into out, so each parameter
    // in use at the same time needs its own row.
    const long m = ps ? n : 1;
    for (long i = 0; i < m; ++i)
    {
        const float a = at(depth, i);
        out[i] = (1.0f - a) * at(base, i) + a * at(source, i);
    }
    return RZ_Pair { out, ps ? 1L : 0L };
}

void Voro_VOICE::window_stage(int first, RZ_Pair width, const float* scan, bool scan_ps, long n) noexcept
{
    const float w = clean01(width.values[0]);
    bool settled = true;
    for (int k = 0; k < nbr_slots; ++k)
        settled = settled && window_state[static_cast<size_t>(first + k)] == 1.0f;
    // The shortcut needs every gate to be exactly 1 already. After the width drops to 0, the loop
    // below keeps running until the gates have slewed open, which avoids a click.
    if (width.per_sample == 0 && !(w > 0.0f) && settled)
    {
        for (int k = 0; k < nbr_slots; ++k)
            std::fill(gates[first + k], gates[first + k] + n, 1.0f);
        return;
    }
    for (int k = 0; k < nbr_slots; ++k)
    {
        float state = window_state[static_cast<size_t>(first + k)];
        float* gate = gates[first + k];
        for (long i = 0; i < n; ++i)
        {
            const float s = clean01(scan[scan_ps ? i : 0]);
            const float win = w > 0.0f ? RZ_FreezeMachine::scan_window(s, w, k) : 1.0f;
            // Moves towards the target by at most one slew step per sample. The min and max stop
            // it exactly on the target, which is what lets the equality test for settled gates
            // succeed.
            if (state < win)
                state = std::min(state + window_slew, win);
            else if (state > win)
                state = std::max(state - window_slew, win);
            gate[i] = state;
        }
        window_state[static_cast<size_t>(first + k)] = state;
    }
}

void Voro_VOICE::process(float* L, float* R, const Inputs& in, int note, std::vector<WTS_Structure*>* list,
                         long n) noexcept
{
    if (list == nullptr || n < 1 || L == nullptr || R == nullptr)
        return;
    // Every work row holds max_block samples; any samples beyond that in L and R are left as they
    // were.
    n = std::min(n, max_block);
    // render looks up slot entries through this member, so it must be set before a player runs.
    results = list;
    for (auto& g : gates)
        std::fill(g, g + n, 1.0f);

    std::fill(out_l, out_l + n, 0.0f);
    std::fill(out_r, out_r + n, 0.0f);

    auto mix_layer = [&](int first, const std::array<RZ_Pair, nbr_slots>& levels,
                         const std::array<RZ_Pair, nbr_slots>& pans, bool players_run, const RZ_Pair* layer_pitch)
    {
        bool written = false;
        for (int k = 0; k < nbr_slots; ++k)
        {
            const RZ_Pair& level = levels[static_cast<size_t>(k)];
            // A slot with a constant level of 0 is not rendered at all: its read position and
            // grain countdowns stand still until the level rises.
            if (level.per_sample == 0 && level.values[0] == 0.0f)
                continue;
            float* bl = slot_l[first + k];
            float* br = slot_r[first + k];
            if (players_run)
                MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH(k, bl, br, n, note, in.o1_pitch[static_cast<size_t>(k)],
                                                     *layer_pitch, in.wide, in.grain_size[static_cast<size_t>(k)],
                                                     in.grain_rand);
            const RZ_Pair& pan = pans[static_cast<size_t>(k)];
            const float* gate = gates[first + k];
            for (long i = 0; i < n; ++i)
            {
                const float p = clean01(at(pan, i));
                const float g = clean01(at(level, i)) * gate[i];
                const float vl = bl[i] * pan_left(p) * g;
                const float vr = br[i] * pan_right(p) * g;
                // The first audible slot overwrites the sum and later ones add to it, so whatever
                // the previous layer left there needs no clearing.
                sum_l[i] = written ? sum_l[i] + vl : vl;
                sum_r[i] = written ? sum_r[i] + vr : vr;
            }
            written = true;
        }
        if (!written)
        {
            std::fill(sum_l, sum_l + n, 0.0f);
            std::fill(sum_r, sum_r + n, 0.0f);
        }
    };
    auto add_layer = [&](const RZ_Pair& vol)
    {
        if (vol.per_sample == 0)
        {
            const float v = clean01(vol.values[0]);
            if (!(v > 0.0f))
                return;
            for (long i = 0; i < n; ++i)
            {
                out_l[i] += sum_l[i] * v;
                out_r[i] += sum_r[i] * v;
            }
            return;
        }
        for (long i = 0; i < n; ++i)
        {
            const float v = clean01(vol.values[i]);
            out_l[i] += sum_l[i] * v;
            out_r[i] += sum_r[i] * v;
        }
    };

    // First layer.
    const RZ_Pair vol1 = blend(in.o1v, in.o1v_depth, in.lfo_o1v, blended[0], n);
    // A constant volume of 0 skips the whole layer, so its gates and players pause where they are.
    // A moving volume runs it even if every value is 0.
    if (!(vol1.per_sample == 0 && vol1.values[0] == 0.0f))
    {
        const RZ_Pair pitch1 = blend(in.o1p, in.o1p_depth, in.lfo_o1p, blended[1], n);
        const RZ_Pair scan1 = blend(in.o1s, in.o1s_depth, in.lfo_o1s, blended[2], n);
        window_stage(0, in.o1_width, scan1.values, scan1.per_sample != 0, n);
        mix_layer(0, in.o1_level, in.o1_pan, true, &pitch1);
        add_layer(vol1);
    }

    // Second layer: its slot buffers are never written, so it mixes silence.
    const RZ_Pair vol2 = blend(in.o2v, in.o2v_depth, in.lfo_o2v, blended[3], n);
    if (!(vol2.per_sample == 0 && vol2.values[0] == 0.0f))
    {
        const RZ_Pair scan2 = blend(in.o2s, in.o2s_depth, in.lfo_o2s, blended[4], n);
        window_stage(nbr_slots, in.o2_width, scan2.values, scan2.per_sample != 0, n);
        mix_layer(nbr_slots, in.o2_level, in.o2_pan, false, nullptr);
        add_layer(vol2);
    }

    for (long i = 0; i < n; ++i)
    {
        L[i] = finite_or_zero(out_l[i]);
        R[i] = finite_or_zero(out_r[i]);
    }
}

void Voro_VOICE::render(Reader& r, int k, double step, float* dst_l, float* dst_r, long n) noexcept
{
    for (long i = 0; i < n; ++i)
    {
        const int ip = static_cast<int>(r.phase);
        // The interpolator gets four samples starting at ip, so blocks are appended until ip + 3
        // is inside the buffer. A fresh reader has one history sample, and its first output sample
        // brings the length to 65. At the top step of 32, a 64-sample call crosses 2048 source
        // samples, which the capacity of 34 blocks (2176) can hold.
        while (ip + 3 >= r.len && r.len + static_cast<int>(max_block) <= source_cap)
        {
            // A new source block; cleared unless the results list holds an entry for this slot.
            const bool has_entry = results != nullptr && static_cast<size_t>(k) < results->size() &&
                                   (*results)[static_cast<size_t>(k)] != nullptr;
            if (!has_entry)
            {
                std::fill(std::begin(source_l), std::end(source_l), 0.0f);
                std::fill(std::begin(source_r), std::end(source_r), 0.0f);
            }
            for (int j = 0; j < static_cast<int>(max_block); ++j)
            {
                r.buf[0][r.len + j] = finite_or_zero(source_l[j]);
                r.buf[1][r.len + j] = finite_or_zero(source_r[j]);
            }
            r.len += static_cast<int>(max_block);
        }
        const double frac = r.phase - ip;
        // Turns the fraction into 32 fractional bits, 0.5 becoming 2147483648; the cap keeps the
        // value within the unsigned range.
        const fnd::FixedPoint pos(0, static_cast<uint32_t>(std::min(frac * 4294967296.0, 4294967295.0)));
        dst_l[i] = mfx::dsp::rspl::InterpolatorHermite43::interpolate(r.buf[0] + ip, pos);
        dst_r[i] = mfx::dsp::rspl::InterpolatorHermite43::interpolate(r.buf[1] + ip, pos);
        r.phase += step;
    }
    // Source samples left over are carried to the next block, from the one before the read point.
    const int drop = std::min(static_cast<int>(r.phase), r.len - 1);
    // At least one sample stays behind. With step 2, a fresh reader ends 64 samples at phase 128
    // with 193 loaded; 128 are dropped, leaving 65 and phase 0. If the phase has run past the
    // loaded samples, the excess stays in the phase. The regions can overlap, hence memmove.
    if (drop > 0)
    {
        const size_t keep = static_cast<size_t>(r.len - drop);
        std::memmove(r.buf[0], r.buf[0] + drop, keep * sizeof(float));
        std::memmove(r.buf[1], r.buf[1] + drop, keep * sizeof(float));
        r.len -= drop;
        r.phase -= drop;
    }
}

void Voro_VOICE::render_grains(int k, float* dst_l, float* dst_r, long n, double step, bool wide, float size,
                               float g) noexcept
{
    Player& pl = players[static_cast<size_t>(k)];
    const int64_t T = len_15ms;
    // A running grain that still has longer to go than the new length plus 15 ms is cut to that,
    // so going from a long to a short size does not have to wait for the old grain to end.
    if (size != pl.last_size)
    {
        pl.grain_len = grain_length_for(size);
        pl.last_size = size;
        Grain& run = pl.grain[static_cast<size_t>(pl.running)];
        if (run.countdown > T + pl.grain_len)
            run.countdown = T + pl.grain_len;
    }
    const int64_t len = pl.grain_len;
    // Upper limit for the crossfade: 15 ms at g = 0, halfway between that and the grain length at
    // 0.25, and the full length from 0.5 up.
    const int64_t span =
        g >= 0.5f
            ? len
            : static_cast<int64_t>((1.0f - 2.0f * g) * static_cast<float>(T) + 2.0f * g * static_cast<float>(len));
    // Timing jitter begins above g = 0.5 and reaches 4 at g = 1; the stereo spread grows from 0.25
    // to 0.5 over the same range.
    const float jitter = std::max(0.0f, 8.0f * (g - 0.5f));
    const float spread = g >= 0.5f ? g * 0.5f : 0.25f;
    for (auto& gr : pl.grain)
        if (gr.countdown < 0)
            gr.countdown = len;

    const int run_index = pl.running;
    Grain& run = pl.grain[static_cast<size_t>(run_index)];
    Grain& other = pl.grain[static_cast<size_t>(1 - run_index)];
    const float base = run_index == 0 ? 0.0f : 1.0f;
    const int64_t c = run.countdown;
    // True once any sample of this block lies inside the crossfade, that is, has fewer than xfade
    // samples left before the running grain ends.
    const bool handover = c < run.xfade + n;
    if (handover)
    {
        // The grain length may have shrunk since this crossfade was set, so it is held to half the
        // current length.
        if (run.xfade > len / 2)
            run.xfade = len / 2;
        const int64_t X = std::max<int64_t>(run.xfade, 1);
        for (long i = 0; i < n; ++i)
        {
            const int64_t left = c - i;
            float wb = base;
            if (left < X)
            {
                // The weight belongs to grain 1, so it rises when grain 0 is ending and falls when
                // grain 1 is. Past the end, left is negative and the clamp holds the weight fully
                // on the incoming grain.
                const float f = static_cast<float>(left) / static_cast<float>(X);
                wb = clamp01(run_index == 0 ? 1.0f - f : f);
            }
            pl.weight_b[i] = wb;
        }
        pl.weight_b_ps = 1;
        // First sample inside the crossfade: with c = 700 and X = 661 it is sample 40, where 660
        // are left. The incoming grain is set up only in the block containing that sample; later
        // blocks of the same crossfade let it play on.
        const int64_t start = c - X + 1;
        if (start >= 0 && start < n)
        {
            int64_t cd = len + n - start;
            // Jitter only lengthens: at g = 0.75 it is 2, so the countdown is multiplied by 1 up
            // to almost 3. This countdown starts to fall only once the grain becomes the running
            // one.
            if (jitter > 0.0f)
                cd = static_cast<int64_t>(static_cast<double>(cd) * (1.0 + jitter * next_random()));
            other.countdown = cd;
            other.xfade = std::min(len / 2, span);
            const float u2 = next_random();
            if (wide)
            {
                other.pan = clamp01((1.0f - spread) * 0.5f + spread * u2);
                // Keeps the top two random bits: bit 0 flips the left channel and bit 1 the right.
                other.polarity = static_cast<int32_t>(static_cast<uint32_t>(random.nextInt()) >> 30);
            }
            else
            {
                other.pan = 0.5f;
                other.polarity = 0;
            }
            other.reader.restart();
        }
        render(run.reader, k, step, run.out_l, run.out_r, n);
        render(other.reader, k, step, other.out_l, other.out_r, n);
    }
    else
    {
        // Outside a crossfade one weight serves the whole block, and the idle grain is silenced so
        // the mix below adds nothing from it.
        pl.weight_b[0] = base;
        pl.weight_b_ps = 0;
        render(run.reader, k, step, run.out_l, run.out_r, n);
        other.reader.phase = 0.0;
        std::fill(other.out_l, other.out_l + n, 0.0f);
        std::fill(other.out_r, other.out_r + n, 0.0f);
    }

    const Grain& a = pl.grain[0];
    const Grain& b = pl.grain[1];
    const float al = pan_left(a.pan) * ((a.polarity & 1) != 0 ? -1.0f : 1.0f);
    const float ar = pan_right(a.pan) * ((a.polarity & 2) != 0 ? -1.0f : 1.0f);
    const float bl = pan_left(b.pan) * ((b.polarity & 1) != 0 ? -1.0f : 1.0f);
    const float br = pan_right(b.pan) * ((b.polarity & 2) != 0 ? -1.0f : 1.0f);
    for (long i = 0; i < n; ++i)
    {
        const float wb = pl.weight_b[pl.weight_b_ps != 0 ? i : 0];
        const float wa = 1.0f - wb;
        dst_l[i] = a.out_l[i] * wa * al + b.out_l[i] * wb * bl;
        dst_r[i] = a.out_r[i] * wa * ar + b.out_r[i] * wb * br;
    }

    run.countdown -= n;
    // A negative count means the last sample already had its full weight on the other grain, so
    // swapping roles here causes no jump.
    if (run.countdown < 0)
        pl.running = 1 - run_index;
}

void Voro_VOICE::MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH(int k, float* dst_l, float* dst_r, long n, int note,
                                                      RZ_Pair slot_pitch, RZ_Pair layer_pitch, bool wide,
                                                      float grain_size, float grain_rand) noexcept
{
    if (k < 0 || k >= nbr_slots || n < 1)
        return;
    n = std::min(n, max_block);
    if (note < 0 || note > 127)
    {
        // No note: the player's own freeze plays slot k, every slot frozen, only slot k's gain up.
        caller.play_slot(*plugins[static_cast<size_t>(k)], k, 0.0f, 0.0f, 0.0f, 0.0f, dst_l, dst_r, n);
        return;
    }

    // The first plug-in's reference serves all four slots. With a reference of 220, note 69 gives
    // a ratio of 2; at 10 or below, the note does not affect the pitch.
    const double r = plugins[0]->reference_value;
    const double ratio = r > 10.0 ? note_frequency(note) / r : 1.0;
    double step = pitch_factor(slot_pitch, n) * pitch_factor(layer_pitch, n) * ratio * rate_ratio;
    if (!std::isfinite(step) || !(step > 0.0))
        step = 1.0;
    // The step must not exceed what the reader buffers can supply. Slot and layer pitch both fully
    // up (4 times each) and a ratio of 2 reach exactly 32 at 44100 Hz.
    step = std::min(step, max_step);

    Player& pl = players[static_cast<size_t>(k)];
    const float size = clean01(grain_size);
    const float g = clean01(grain_rand);
    const float T = static_cast<float>(len_15ms);
    // One path per block; a switch fades the old path out completely before the new one fades in.
    const bool want_grains = size > 0.0f;
    // The old path keeps playing while its level is above 0, even though the other one is wanted.
    const bool grains_now = want_grains ? !(pl.level_resampler > 0.0f) : pl.level_grain > 0.0f;
    float& level = grains_now ? pl.level_grain : pl.level_resampler;
    const bool rising = grains_now == want_grains;
    if (grains_now)
        render_grains(k, dst_l, dst_r, n, step, wide, size, g);
    else
        render(pl.resampler, k, step, dst_l, dst_r, n);
    if (rising && level >= 1.0f)
        return;
    // Scaling comes before the level moves, so a path starting from 0 begins with a silent sample.
    // At 44100 Hz a fade takes about 661 samples, or eleven 64-sample blocks. When a fade-out ends
    // inside a block, the rest of it is silent and the wanted path starts with the next one.
    for (long i = 0; i < n; ++i)
    {
        dst_l[i] *= level;
        dst_r[i] *= level;
        level = rising ? std::min(level + 1.0f / T, 1.0f) : std::max(level - 1.0f / T, 0.0f);
    }
}
