// One channel of the Hilbert phaser: input plus feedback through a short all-pass chain and a
// ninety-degree network, the analytic pair rotated by the LFO into the down- and up-shifted
// signals, feedback through a soft limiter, then an optional band-pass and a soft clipper.
#pragma once

#include "mfx/dsp/iir/AllPass1pChain.h"
#include "mfx/dsp/iir/Biquad.h"
#include "phase1/Phase90Simd.h"

#include <algorithm>
#include <array>

namespace mfx::pi::phase1
{

class PhasedVoice
{
public:
    static constexpr int _nbr_nets = 4;
    // Coefficient counts of the networks and the transition bands of their designs.
    static constexpr std::array<int, _nbr_nets> _net_nbr_coefs { 4, 8, 16, 32 };
    static constexpr std::array<double, _nbr_nets> _net_tbw { 0.01, 0.001, 0.00005, 0.00005 };

    PhasedVoice();
    // The network table points into the object itself.
    PhasedVoice(const PhasedVoice&) = delete;
    PhasedVoice& operator=(const PhasedVoice&) = delete;

    // Rate, chain capacity and work rows (four rows of stride floats, shared between voices).
    void reset(float sample_freq, int max_buf_len, float* work_ptr, int stride);
    void clear_buffers() noexcept;
    // clear_buffers, and the oscillator and the feedback ramp start again as in a new voice.
    void restart() noexcept;
    void process_block(float* const dst_arr[2], const float src[], int nbr_spl) noexcept;

    // Settings, written by the owner between blocks.
    void set_lfo(float speed, bool dir_up, bool hold, int net_index, float phase_ofs) noexcept;
    void set_phase_set(float phase_set) noexcept;
    void set_fdbk(float level, float colour, float col_cos, float col_sin) noexcept;
    void set_bpf(float freq, float q) noexcept;
    void set_chain(float delay, float coef) noexcept;

    float get_phase() const noexcept { return _phase; }
    void set_phase(float phase) noexcept { _phase = phase; }
    int get_chain_len() const noexcept { return _chain.get_length(); }
    float get_chain_coef(int stage) const noexcept { return _chain._stage_arr[size_t(stage)]._coef; }
    float get_fdbk_spl() const noexcept { return _fdbk_spl; }

    // The LFO phase after n samples at this step, kept in [-pi, pi) so a long run keeps its rate.
    static float advance_phase(float phase, float step, int nbr_spl) noexcept;
    static float clip(float x) noexcept
    {
        // This order also maps NaN to a bound.
        const float u = std::max(-5.f, std::min(2.f, x));
        const float k = (u < 0) ? 0.1f : -0.25f;
        return u + k * u * u;
    }
    // Inline: it closes the per-sample feedback loop.
    static float limit_fdbk(float r) noexcept
    {
        r = std::min(1.5f, r);
        if (!(r >= -1.5f))
        {
            r = -1.5f;
        }
        return r * (1 - 0.14814815f * r * r);
    }
    // The same limiter as r - (k r) r^2: two products side by side, then one product and a
    // difference on the path of r. Equal to limit_fdbk up to rounding.
    static float limit_fdbk_short(float r) noexcept
    {
        r = std::min(1.5f, r);
        if (!(r >= -1.5f))
        {
            r = -1.5f;
        }
        return r - (0.14814815f * r) * (r * r);
    }

    // The feedback loop in its plain written form instead of the shortened one (see run_loop):
    // for comparing the two.
    void set_plain_form(bool plain) noexcept { _plain_form = plain; }

private:
    void update_chain();
    // The filters' memory only (networks, band-pass, feedback, chain).
    void clear_signal() noexcept;
    // The feedback loop over the block with network net; returns the last feedback sample.
    // Short: the network's distributed step, the feedback sum distributed over the gain and the
    // short limiter, so a sample's feedback is ready sooner (the loop waits on it every sample).
    template <bool Short, class N>
    float run_loop(N& net, float* dst_0, float* dst_1, const float src[], int n, bool col_moving) noexcept;
    template <class N>
    float run_net(N& net, float* dst_0, float* dst_1, const float src[], int n, bool col_moving) noexcept
    {
        return _plain_form ? run_loop<false>(net, dst_0, dst_1, src, n, col_moving)
                           : run_loop<true>(net, dst_0, dst_1, src, n, col_moving);
    }
    void update_rotation(float omega) noexcept;

    float _sample_freq = 44100;
    float _inv_fs = 1.f / 44100;

    float _speed = 0;
    bool _hold = false;
    bool _dir_up = false;

    float _fdbk_lvl_tgt = 0;
    float _fdbk_col = 0;
    float _fdbk_col_old = 0;

    float _chain_dly = 0;
    float _chain_coef = 0;

    float _phase = 0;
    float _phase_step = 0;
    float _phase_ofs = 0;
    float _phase_set = 0;
    float _total_ofs = 0;
    float _total_ofs_old = 0;
    float _held_phase = 0;

    float _fdbk_lvl = 0;
    float _fdbk_spl = 0;
    float _col_cos = 1;
    float _col_sin = 0;

    float _bpf_freq = 640;
    float _bpf_q = 0.1f;

    bool _rate_changed = true;
    bool _settings_changed = true;
    bool _first_block = true;
    bool _bpf_dirty = true;
    bool _bpf_on = false;
    bool _chain_dirty = true;
    bool _plain_form = false;

    Phase90Simd<4> _net_4;
    Phase90Simd<8> _net_8;
    Phase90Simd<16> _net_16;
    Phase90Simd<32> _net_32;
    std::array<Phase90Interface*, _nbr_nets> _net_arr { &_net_4, &_net_8, &_net_16, &_net_32 };
    Phase90Interface* _net_ptr = &_net_4;

    // LFO angle of four consecutive samples and its rotations by one and four samples.
    std::array<float, 4> _lfo_c { 1, 1, 1, 1 };
    std::array<float, 4> _lfo_s { 0, 0, 0, 0 };
    float _omega = 0;
    float _rot1_c = 1;
    float _rot1_s = 0;
    float _rot4_c = 1;
    float _rot4_s = 0;

    float* _work_ptr = nullptr;
    int _max_buf_len = 0;
    int _stride = 0;

    std::array<dsp::iir::Biquad, 2> _bpf_arr;
    dsp::iir::AllPass1pChain _chain;
};

} // namespace mfx::pi::phase1
