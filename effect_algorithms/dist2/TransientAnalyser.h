// Measures per sample how much the input is in an attack and how much in a decaying part: four
// envelope followers side by side on an emphasised detector signal, compared in pairs in the log
// domain.
#pragma once

#include "distcommon/DistTools.h"
#include "fnd/AllocAlign.h"

#include <array>
#include <vector>

namespace mfx::pi::dist2
{

class TransientAnalyser
{
public:
    static constexpr int _max_nbr_chn = 8;

    void reset(double sample_freq, int max_buf_len);
    void clear_buffers() noexcept;
    // src: nbr_chn channels (1 to 8). Writes one attack and one sustain value per sample.
    void process_block(float* attack, float* sustain, const float* const* src, int nbr_chn, int nbr_spl) noexcept;

private:
    using BufAlign = std::vector<float, fnd::AllocAlign<float, 16>>;

    struct Channel
    {
        BufAlign _buf;
        distcommon::FirstOrder _pre;
    };

    alignas(16) std::array<float, 4> _env_peak {};
    alignas(16) std::array<float, 4> _env_smooth {};
    alignas(16) std::array<float, 4> _coef_atk {};
    alignas(16) std::array<float, 4> _coef_rls {};
    alignas(16) std::array<float, 4> _hold_time {};
    alignas(16) std::array<float, 4> _hold_cnt {};
    BufAlign _buf_lane;
    std::array<Channel, _max_nbr_chn> _chn_arr;
    float _sample_freq = 44100;
    int _max_buf_len = 0;
    float _floor = 1e-18f;
};

} // namespace mfx::pi::dist2
