// Stereo comb/all-pass reverberation core: per channel eight parallel damped feedback combs into
// four series all-passes, lengths scaled to the sample rate by a whole factor.
// Freezing is the owner's business: feedback 1, damping 0 and no input keep the tail unchanged.
#pragma once

#include "mfx/dsp/spat/fv/DelayComb.h"

#include <array>

namespace mfx::dsp::spat::fv
{

class FreeverbCore
{
public:
    static constexpr int _nbr_chn = 2;
    static constexpr int _nbr_combs = 8;
    static constexpr int _nbr_ap = 4;
    static constexpr int _comb_len_arr[_nbr_chn][_nbr_combs] = {
        { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 },
        { 1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640 },
    };
    static constexpr int _ap_len_arr[_nbr_ap] = { 556, 441, 341, 225 };

    class Channel
    {
    public:
        std::array<DelayComb, _nbr_combs> _comb_arr;
        std::array<DelayAllPassSimd, _nbr_ap> _ap_arr;
    };

    FreeverbCore();

    // Sizes every line for fs and clears everything. Not for the audio thread.
    void set_sample_freq(double fs);
    void set_feedback(float f) noexcept;
    void set_damping(float d) noexcept;
    void clear_buffers() noexcept;
    // Reverberates nbr_spl samples of channel chn (0 or 1). dst may equal src.
    void process_block(float* dst, const float* src, int chn, int nbr_spl) noexcept;

    // Whole-number factor applied to the base lengths at the current rate.
    static int compute_len_mult(double fs) noexcept;

    double _sample_freq = 0;
    std::array<Channel, _nbr_chn> _chn_arr;

private:
    static constexpr int _max_chunk = 256;
    alignas(16) std::array<float, _max_chunk> _buf_in {};
};

} // namespace mfx::dsp::spat::fv
