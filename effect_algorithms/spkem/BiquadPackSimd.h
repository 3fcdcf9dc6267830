// Cascades of second-order sections on several channels, four sections per vector. The sections
// are spread over the lanes so that they stay full: four channels of one stage side by side,
// four stages of one channel in series, or two stages of two channels. The output equals running
// every channel's stages one after the other, without added delay.
#pragma once

#include "fnd/AllocAlign.h"
#include "mfx/dsp/iir/Biquad4Simd.h"

#include <vector>

namespace mfx::dsp::iir
{

class BiquadPackSimd
{
public:
    enum Layout : int
    {
        Layout_PARALLEL = 0,
        Layout_SERIAL,
        Layout_2X2
    };

    BiquadPackSimd();

    // Room for a set-up of this size; nothing shrinks. Allocates.
    void reserve(int nbr_stages, int nbr_chn);
    // Keeps coefficients and histories of the sections present before and after. Allocates only
    // beyond the reserved size.
    void set_config(int nbr_stages, int nbr_chn);
    void set_biq(int stage, int chn, float b0, float b1, float b2, float a1, float a2) noexcept;
    // dst may equal src.
    void process_block(float* const dst_arr[], const float* const src_arr[], int nbr_spl) noexcept;
    void clear_buffers() noexcept;

    int get_nbr_stages() const noexcept { return _nbr_stages; }
    int get_nbr_chn() const noexcept { return _nbr_chn; }
    int get_layout() const noexcept { return _layout; }
    int get_nbr_units() const noexcept { return _nbr_units; }

private:
    static constexpr int _chunk_len = 256;

    struct Saved
    {
        float _b0 = 0, _b1 = 0, _b2 = 0, _a1 = 0, _a2 = 0;
        float _x1 = 0, _x2 = 0, _y1 = 0, _y2 = 0;
    };

    void locate(int stage, int chn, int& unit, int& lane) const noexcept;
    static void init_unit(Biquad4SimdData& unit) noexcept;
    void process_parallel(float* const dst_arr[], const float* const src_arr[], int nbr_spl) noexcept;
    void process_2x2(float* const dst_arr[], const float* const src_arr[], int nbr_spl) noexcept;

    std::vector<Biquad4SimdData, fnd::AllocAlign<Biquad4SimdData, 16>> _unit_arr;
    std::vector<float, fnd::AllocAlign<float, 16>> _buf;
    std::vector<Saved> _saved_arr;
    int _nbr_stages = 0;
    int _nbr_chn = 0;
    int _units_per_row = 0;
    int _nbr_units = 0;
    int _layout = Layout_PARALLEL;
};

} // namespace mfx::dsp::iir
