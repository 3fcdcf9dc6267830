// Two-band double distortion: the high band above a crossover goes through an input low-pass, a
// transient-dependent gain and two distortion stages in series; stage mix, density and the clean
// low band are mixed back on the way out.
#pragma once

#include "dist2/Disto2xDesc.h"
#include "dist2/DistoStage.h"
#include "dist2/TransientAnalyser.h"
#include "distcommon/DistTools.h"
#include "distcommon/FxFrame.h"
#include "fnd/AllocAlign.h"
#include "fnd/SingleObj.h"
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"

#include <array>
#include <vector>

namespace mfx::pi::dist2
{

// Handles at most two channels, as the arrays in Proc are sized for two. Parameter values are
// cached in plain members by update_param, so the audio loops read them without going back to the
// parameter states.
class Disto2x final : public distcommon::FxFrame<Disto2xDesc>
{
public:
    explicit Disto2x(piapi::HostInterface& host);

    // Does nothing when no change flag is raised, unless force is true.
    void update_param(bool force = false);

protected:
    int do_reset(double sample_freq, int max_buf_len, int& latency) override;
    void do_process_block(piapi::ProcInfo& proc) override;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    // Splits at the crossover into complementary bands: low = A + B, high = A - B, A and B all-pass.
    class BandSplitter
    {
    public:
        void set_sample_freq(float sample_freq) noexcept;
        void set_freq(float f) noexcept
        {
            _freq = f;
            _stale_flag = true;
        }
        void clear_buffers() noexcept;
        void process_block(float* low, float* high, const float* src, int nbr_spl) noexcept;

    private:
        // In double: with the crossover at a few hertz and a high rate its poles lie so close to z = 1
        // that float coefficients put them on or past it (see BiquadDbl).
        struct Apf2
        {
            double _c0 = 0;
            double _c1 = 0;
            std::array<double, 2> _x {};
            std::array<double, 2> _y {};
            int _pos = 0;
            // The two-entry histories work as a ring: _pos marks the previous sample and the other
            // slot the one before it. That older slot is read, then overwritten with the new
            // sample, and _pos flips to it, so nothing has to be shifted.
            inline float process_sample(float x_flt) noexcept
            {
                const double x = x_flt;
                const int p1 = _pos;
                const int p2 = 1 - _pos;
                const double y = _x[size_t(p2)] + _c0 * (x - _y[size_t(p2)]) + _c1 * (_x[size_t(p1)] - _y[size_t(p1)]);
                _x[size_t(p2)] = x;
                _y[size_t(p2)] = y;
                _pos = p2;
                return float(y);
            }
            void clear() noexcept
            {
                _x.fill(0);
                _y.fill(0);
                _pos = 0;
            }
        };
        void update_coefs() noexcept;

        float _sample_freq = 44100;
        float _inv_fs = 1.0f / 44100;
        float _freq = 30;
        // Section B uses this damping alone and section A uses the sum with _damp_c, which makes
        // 0.5 and 1.5.
        float _damp_b = 0.5f;
        float _damp_c = 1.0f;
        // Starts raised, so the first block computes real coefficients in place of the initial
        // zeros.
        bool _stale_flag = true;
        Apf2 _sec_a;
        float _b1_a = 0;
        float _b1_x1 = 0;
        float _b1_y1 = 0;
        Apf2 _sec_b2;
    };

    struct Proc
    {
        struct Channel
        {
            algo::BiquadDbl _lpf_in;
            BufAlign _buf_low;
            BufAlign _buf_high;
            BufAlign _buf_s1;
            // Also carries the copy of the input from the start of a block until the split is
            // done.
            BufAlign _buf_s2;
            distcommon::FirstOrder _hpf_out;
        };
        std::array<Channel, 2> _chn_arr;
        TransientAnalyser _analyser;
        std::array<BandSplitter, 2> _splitter_arr;
        std::array<DistoStage, 2> _stage_arr;
    };

    // One-pole follower for a mean square, with a 1 ms attack and a 50 ms release. The state is a
    // power, so do_process_block takes its square root to get a level.
    struct LevelFollower
    {
        float _sample_freq = 44100;
        float _time_atk = 0.001f;
        float _time_rls = 0.05f;
        float _state = 0;
        float _coef_atk = distcommon::coef_time(0.001f, 44100);
        float _coef_rls = distcommon::coef_time(0.05f, 44100);
        // Has to be called when the sample rate changes, since the coefficients depend on it. The
        // state is left untouched.
        void update(float sample_freq) noexcept
        {
            _sample_freq = sample_freq;
            _coef_atk = distcommon::coef_time(_time_atk, sample_freq);
            _coef_rls = distcommon::coef_time(_time_rls, sample_freq);
        }
        void process(const float* ms, int nbr_spl) noexcept
        {
            float e = _state;
            for (int i = 0; i < nbr_spl; ++i)
            {
                const float d = ms[i] - e;
                // Closes a fixed fraction of the gap per sample: from 0.2 towards 1 with a
                // coefficient of 0.5, the state moves to 0.6.
                e += d * ((d >= 0) ? _coef_atk : _coef_rls);
            }
            _state = e;
        }
    };

    void clear_buffers() noexcept;
    static void compute_ms(float* ms, const std::array<const float*, 2>& chn, int nbr_chn, int nbr_spl) noexcept;

    // Goes up with any of the three group flags below, which the constructor links to it.
    fnd::util::NotificationFlag _param_change_flag;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_s1;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_s2;
    fnd::util::NotificationFlagCascadeSingle _param_change_flag_glob;

    float _sample_freq = 44100;
    float _inv_fs = 1.0f / 44100;
    fnd::SingleObj<Proc, fnd::AllocAlign<Proc, 16>> _proc;
    float _gain_atk = 1;
    float _gain_sus = 1;
    // Base-2 logarithms of the transient gains. Zero leaves the signal as it is, and the gain loop
    // is skipped when both are zero.
    float _exp_atk = 0;
    float _exp_sus = 0;
    // Upper limits for the detector values, on the same log2 scale: 3 stands for an envelope ratio
    // of 8.
    float _cap_atk = 0;
    float _cap_sus = 0;
    float _mix_s12 = 1;
    // Value reached at the end of the last block, where the next ramp starts.
    float _mix_s12_old = 1;
    float _mix_lb = 0;
    float _mix_lb_old = 0;
    float _lpf_in_freq = 20480;
    float _density = 1;
    float _threshold = 0;
    // One value per sample, shared by the channels.
    BufAlign _buf_atk;
    BufAlign _buf_sus;
    BufAlign _buf_lvl_in;
    BufAlign _buf_lvl_out;
    LevelFollower _env_in;
    LevelFollower _env_out;
    // Computed once per block from the followers; stays at 1 while density is 1.
    float _dens_gain = 1;
    float _dens_gain_old = 1;
};

} // namespace mfx::pi::dist2
