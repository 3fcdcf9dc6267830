// Figure-of-eight plate tank after Dattorro: two halves, each a modulated all-pass, a delay, a
// damping filter, a second modulated all-pass and a second delay, each half feeding the other.
// Outputs are sums of taps on the tank lines, followed per channel by four diffusing all-passes
// and a band filter. The four tank all-passes can be swept by a sawtooth that shifts the pitch of
// the tail, plus a slow random drift. Freeze fades the input out and makes the loop lossless.
#pragma once

#include "mfx/dsp/spat/ApfLine.h"
#include "mfx/dsp/spat/DelayAllPass.h"

#include <array>
#include <cstdint>

namespace mfx::dsp::spat
{

class ReverbDattorro
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr int _nbr_diffuse = 4;
    static constexpr int _nbr_taps = 7;
    static constexpr int _max_blk_len = 64;
    static constexpr int _ring_len = 128;
    static constexpr int _ring_dly = 64;
    static constexpr int _ring_guard = 68; // the ring's head repeated past its end
    static constexpr float _max_room_size = 4;

    // Figures in seconds (Dattorro's sample counts at 29761 Hz).
    static const std::array<float, 8> _dly_tnk_arr;
    static const std::array<float, 14> _tap_dly_arr;
    static const std::array<float, 4> _dly_diffuse_arr;

    struct FilterSpec
    {
        float _f_lo = 0;
        float _f_hi = 0;
        float _g0 = 0, _g1 = 0, _g2 = 0;
        float _m0 = 1, _m1 = 0, _m2 = 0;
    };

    struct ModDlyState
    {
        float _nominal = 1000; // samples at room size 1
        float _base = 1000;    // room size x nominal
        std::int32_t _max_dly = 1000;
        float _phase = 0; // sawtooth, [-1, 1)
        float _step = 0;  // sawtooth step per sample
        std::int32_t _period = 10000;
        std::int32_t _pos = 0; // position in the drift period
        float _slope = 0;      // drift change per sample
        float _val = 0;        // drift value, [-1, 1]
    };

    class Channel
    {
    public:
        std::array<DelayAllPass<float, 6>, _nbr_diffuse> _diffuse_arr;
        SvfState _filt_out;
        ApfLine<1, true, true> _apf_line; // all-pass A, delay A, damping filter
        DelayAllPass<float, 6> _ap_b;
        DelayLinePlain _dly_b;
        std::array<ModDlyState, 2> _mod_arr; // all-pass A, all-pass B
        float _nominal_dly_a = 1000;
        float _nominal_dly_b = 1000;
        std::array<std::int32_t, _nbr_taps> _tap_arr {};
    };

    ReverbDattorro();

    // Sizes and initialises everything for fs; clears the tank. Not for the audio thread.
    void set_sample_freq(double fs);

    void set_decay(float d) noexcept;
    void set_diffusion(float x) noexcept;
    void set_decay_diffusion(float y) noexcept;
    void set_room_size(float s) noexcept;
    void set_pitch_shift(float cents, bool multi) noexcept;
    void set_filter_output(float f_lo, float f_hi) noexcept;
    void set_filter_tank(float f_lo, float f_hi) noexcept;
    void set_freeze(bool on) noexcept;

    void flush_tank() noexcept;
    // flush_tank, then modulation restart, freeze snapped to its target and generator reseeded.
    void clear() noexcept;
    // clear, and the delay drift's random walk starts again with the generator, the modulated
    // delays where a new tank has them.
    void restart() noexcept;

    // Optional last stage of the output: dst = high-pass(pre + tank output x gain) per channel, the
    // gain a linear ramp over the caller's block. It runs inside the output filters' loop, so that
    // the two recursions overlap.
    struct OutputMix
    {
        std::array<const float*, 2> _pre {}; // from the first sample of process_block
        float _gain_beg = 0;                 // gain at ramp position 0
        float _gain_step = 0;                // per sample
        int _pos = 0;                        // ramp position of the first sample of process_block
        float _c0 = 1, _c1 = 0, _c2 = 0;     // y = (c0 x - c1 s1) - s2; s1 += c2 y; s2 += c2 s1
        std::array<float, 2> _s1 {};
        std::array<float, 2> _s2 {};
    };

    void process_block(float* const dst[2], const float* const src[2], int n, OutputMix* mix = nullptr) noexcept;

    void compute_filter_coef(FilterSpec& spec) const noexcept;
    void process_modulation_block(int* dly, ModDlyState& state, int n) noexcept;

    const Channel& use_channel(int c) const noexcept { return _chn_arr[std::size_t(c)]; }
    float get_freeze_amount() const noexcept { return _freeze_cur; }
    float get_mod_depth() const noexcept { return _mod_depth; }

private:
    // Per-chunk scratch, padded so that whole vectors can run past a chunk's end.
    static constexpr int _pad_len = _max_blk_len + 4;
    struct Work
    {
        alignas(16) std::array<float, _pad_len> _in0 {};
        alignas(16) std::array<float, _pad_len> _in1 {};
        alignas(16) std::array<float, _pad_len> _x0 {};
        alignas(16) std::array<float, _pad_len> _x1 {};
        alignas(16) std::array<float, _pad_len> _f0 {};
        alignas(16) std::array<float, _pad_len> _f1 {};
        alignas(16) std::array<float, _pad_len> _out0 {};
        alignas(16) std::array<float, _pad_len> _out1 {};
        alignas(16) std::array<float, _pad_len> _dly {};
        alignas(16) std::array<float, _pad_len> _dly_b0 {};
        alignas(16) std::array<float, _pad_len> _dly_b1 {};
        alignas(16) std::array<float, _pad_len> _apv {};
        alignas(16) std::array<float, _pad_len> _junk {};
        // Per-sample delays of the four modulated all-passes, interleaved (sample i, all-pass k at 4 i + k).
        alignas(16) std::array<std::int32_t, _max_blk_len * 4> _mod {};
        // For each of those: the ring index of the first value read and the offset of its
        // interpolation row, so that the reads take no index arithmetic of their own.
        alignas(16) std::array<std::int32_t, _max_blk_len * 4> _mod_pos {};
        alignas(16) std::array<std::int32_t, _max_blk_len * 4> _mod_row {};
    };

    void run_modulation(std::int32_t* mod, int len) noexcept;
    void process_chunk(float* dst0, float* dst1, int len, float loop_gain, OutputMix* mix, int pos,
                       bool short_dly) noexcept;
    void restart_modulation() noexcept;
    void apply_tank_filter() noexcept;
    void apply_output_filter() noexcept;
    float gen_rand() noexcept;
    // short_dly: a whole chunk although a modulated delay may be shorter than it.
    int compute_blk_len(int remaining, bool& short_dly) const noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    float _max_mod_dly = 0.03f * 44100;
    float _min_mod_dly = 0.001f * 44100;
    std::array<Channel, _nbr_chn> _chn_arr;

    float _decay = 0.5f;
    float _diffuse_input = 0;
    float _diffuse_tank = 0;
    float _room_size = 1;
    float _mod_depth = 0; // sawtooth depth, samples, signed
    float _freeze_coef = 1;
    float _freeze_cur = 0;
    float _freeze_target = 0;
    float _pitch_cents = 0;
    bool _pitch_multi = false;

    std::array<float, _ring_len + _ring_guard> _ring {};
    int _ring_pos_w = 0;

    std::uint64_t _rnd_s0 = 0x0123456789ABCDEFull;
    std::uint64_t _rnd_s1 = 0xB50A4F93E82D71C6ull;
    float _rnd_depth = 0.005f * 44100;

    int _fixed_min = 0; // shortest output tap or diffuser delay, samples

    FilterSpec _spec_out;
    FilterSpec _spec_tank;

    Work _work;
};

} // namespace mfx::dsp::spat
