/*
 * Runs a cascade of biquads on several channels, packing four filters into each SIMD unit.
 * set_config picks one of three layouts from the numbers of stages and channels, and locate
 * translates a stage and channel into a unit and lane for that layout. The processing paths assume
 * the same placement, so a layout change has to be made in both. Coefficients and filter memories
 * survive a reconfiguration, being saved under the old layout and put back under the new one.
 */
#include "spkem/BiquadPackSimd.h"

#include <algorithm>

namespace mfx::dsp::iir
{

BiquadPackSimd::BiquadPackSimd()
    : _buf(size_t(_chunk_len) * 4, 0.f)
{
}

// Storage only grows, so a later set_config within the reserved sizes has nothing to allocate.
// Units already there keep their content, and added ones start neutral.
void BiquadPackSimd::reserve(int nbr_stages, int nbr_chn)
{
    nbr_stages = std::max(nbr_stages, 0);
    nbr_chn = std::max(nbr_chn, 0);
    const size_t nbr_saved = size_t(nbr_stages) * size_t(nbr_chn);
    if (_saved_arr.size() < nbr_saved)
    {
        _saved_arr.resize(nbr_saved);
    }
    // Takes the larger of the serial and parallel needs, because the layout isn't known yet. For 3
    // stages and 2 channels, serial needs 2 units and parallel 3, so 3 are kept.
    const size_t nbr_units = size_t(std::max(((nbr_stages + 3) / 4) * nbr_chn, ((nbr_chn + 3) / 4) * nbr_stages));
    if (_unit_arr.size() < nbr_units)
    {
        const size_t old = _unit_arr.size();
        _unit_arr.resize(nbr_units);
        for (size_t u = old; u < nbr_units; ++u)
        {
            init_unit(_unit_arr[u]);
        }
    }
}

void BiquadPackSimd::set_config(int nbr_stages, int nbr_chn)
{
    nbr_stages = std::max(nbr_stages, 0);
    nbr_chn = std::max(nbr_chn, 0);
    const int old_s = _nbr_stages;
    const int old_c = _nbr_chn;
    // Must run before any layout field changes, since locate still has to find the filters where
    // the old configuration put them.
    for (int s = 0; s < old_s; ++s)
    {
        for (int c = 0; c < old_c; ++c)
        {
            int u = 0, k = 0;
            locate(s, c, u, k);
            const Biquad4SimdData& d = _unit_arr[size_t(u)];
            Saved& r = _saved_arr[size_t(s * old_c + c)];
            r = { d._z_eq_b[0][k], d._z_eq_b[1][k], d._z_eq_b[2][k], d._z_eq_a[1][k], d._z_eq_a[2][k],
                  d._mem_x[0][k],  d._mem_x[1][k],  d._mem_y[0][k],  d._mem_y[1][k] };
        }
    }

    reserve(nbr_stages, nbr_chn);
    // The choice aims at few units. 4 stages on 3 channels take 3 units in series against 4 in
    // parallel, but 5 stages on 3 channels take 6 in series against 5 in parallel. A single stage,
    // or a channel count divisible by 4, goes parallel.
    if (nbr_stages == 2 && nbr_chn == 2)
    {
        _layout = Layout_2X2;
    }
    else if (nbr_stages == 3 && nbr_chn == 2)
    {
        _layout = Layout_SERIAL;
    }
    else if (nbr_stages != 1 && nbr_chn % 4 != 0)
    {
        _layout = (nbr_chn == 1 || nbr_stages % 4 == 0) ? Layout_SERIAL : Layout_PARALLEL;
    }
    else
    {
        _layout = Layout_PARALLEL;
    }
    _nbr_stages = nbr_stages;
    _nbr_chn = nbr_chn;
    switch (_layout)
    {
        case Layout_SERIAL:
            _units_per_row = (nbr_stages + 3) / 4;
            _nbr_units = _units_per_row * nbr_chn;
            break;
        case Layout_2X2:
            _units_per_row = 1;
            _nbr_units = 1;
            break;
        default:
            _units_per_row = nbr_stages;
            _nbr_units = ((nbr_chn + 3) / 4) * nbr_stages;
            break;
    }
    // Every unit in use is made neutral first, so lanes without a filter, and stages or channels
    // that are new, don't inherit old coefficients.
    for (int u = 0; u < _nbr_units; ++u)
    {
        init_unit(_unit_arr[size_t(u)]);
    }

    // Only filters present in both configurations come back. The saved index still uses the old
    // channel count, matching the loop that wrote it.
    for (int s = 0; s < std::min(old_s, nbr_stages); ++s)
    {
        for (int c = 0; c < std::min(old_c, nbr_chn); ++c)
        {
            int u = 0, k = 0;
            locate(s, c, u, k);
            Biquad4SimdData& d = _unit_arr[size_t(u)];
            const Saved& r = _saved_arr[size_t(s * old_c + c)];
            d._z_eq_b[0][k] = r._b0;
            d._z_eq_b[1][k] = r._b1;
            d._z_eq_b[2][k] = r._b2;
            d._z_eq_a[1][k] = r._a1;
            d._z_eq_a[2][k] = r._a2;
            d._mem_x[0][k] = r._x1;
            d._mem_x[1][k] = r._x2;
            d._mem_y[0][k] = r._y1;
            d._mem_y[1][k] = r._y2;
        }
    }
}

// Indices outside the configuration are ignored. The filter memory is left alone, so coefficients
// can change while the signal runs. There is no a0 argument: it stays at 1, so the others must be
// normalised to it.
void BiquadPackSimd::set_biq(int stage, int chn, float b0, float b1, float b2, float a1, float a2) noexcept
{
    if (stage < 0 || stage >= _nbr_stages || chn < 0 || chn >= _nbr_chn)
    {
        return;
    }
    int u = 0, k = 0;
    locate(stage, chn, u, k);
    Biquad4SimdData& d = _unit_arr[size_t(u)];
    d._z_eq_b[0][k] = b0;
    d._z_eq_b[1][k] = b1;
    d._z_eq_b[2][k] = b2;
    d._z_eq_a[1][k] = a1;
    d._z_eq_a[2][k] = a2;
}

void BiquadPackSimd::process_block(float* const dst_arr[], const float* const src_arr[], int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    // Without stages the input goes straight to the output, and a channel processed in place needs
    // no copy.
    if (_nbr_stages == 0)
    {
        for (int c = 0; c < _nbr_chn; ++c)
        {
            if (dst_arr[c] != src_arr[c])
            {
                std::copy(src_arr[c], src_arr[c] + nbr_spl, dst_arr[c]);
            }
        }
        return;
    }
    switch (_layout)
    {
        case Layout_SERIAL:
            for (int c = 0; c < _nbr_chn; ++c)
            {
                const float* src_ptr = src_arr[c];
                for (int p = 0; p < _units_per_row; ++p)
                {
                    Biquad4Simd<>::process_block_serial_immediate(_unit_arr[size_t(_units_per_row * c + p)], dst_arr[c],
                                                                  src_ptr, nbr_spl);
                    // The first unit reads the source, and the following ones continue in place on
                    // the destination.
                    src_ptr = dst_arr[c];
                }
            }
            break;
        case Layout_2X2:
            process_2x2(dst_arr, src_arr, nbr_spl);
            break;
        default:
            process_parallel(dst_arr, src_arr, nbr_spl);
            break;
    }
}

void BiquadPackSimd::clear_buffers() noexcept
{
    // Covers reserved units beyond the current configuration too; the coefficients are untouched.
    for (auto& d : _unit_arr)
    {
        for (int i = 0; i < 2; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                d._mem_x[i][k] = 0;
                d._mem_y[i][k] = 0;
            }
        }
        d._mem_pos = 0;
    }
}

// Serial with 2 units per row puts stage 5 of channel 1 in unit 3, lane 1. 2x2 puts stage 1 of
// channel 0 in lane 2. Parallel with 3 stages puts stage 2 of channel 5 in unit 5, lane 1.
void BiquadPackSimd::locate(int stage, int chn, int& unit, int& lane) const noexcept
{
    switch (_layout)
    {
        case Layout_SERIAL:
            unit = _units_per_row * chn + stage / 4;
            lane = stage % 4;
            break;
        case Layout_2X2:
            unit = 0;
            lane = 2 * stage + chn;
            break;
        default:
            unit = stage + _nbr_stages * (chn / 4);
            lane = chn % 4;
            break;
    }
}

// With b0 and a0 at 1 a lane passes its input through, which a serial unit relies on when the
// stage count isn't a multiple of 4.
void BiquadPackSimd::init_unit(Biquad4SimdData& unit) noexcept
{
    unit = Biquad4SimdData {};
    for (int k = 0; k < 4; ++k)
    {
        unit._z_eq_b[0][k] = 1;
        unit._z_eq_a[0][k] = 1;
    }
}

void BiquadPackSimd::process_parallel(float* const dst_arr[], const float* const src_arr[], int nbr_spl) noexcept
{
    using fnd::Simd4f;
    float* buf = _buf.data();
    const int nbr_groups = (_nbr_chn + 3) / 4;
    for (int g = 0; g < nbr_groups; ++g)
    {
        // The last group may be partly filled: 6 channels give 4 lanes, then 2. The remaining
        // lanes are computed but never written out.
        const int lanes = std::min(4, _nbr_chn - 4 * g);
        for (int pos = 0; pos < nbr_spl; pos += _chunk_len)
        {
            const int len = std::min(_chunk_len, nbr_spl - pos);
            for (int k = 0; k < lanes; ++k)
            {
                const float* src_ptr = src_arr[4 * g + k] + pos;
                for (int i = 0; i < len; ++i)
                {
                    buf[4 * i + k] = src_ptr[i];
                }
            }
            // Each stage runs over the whole interleaved chunk before the next one starts. Its
            // state is loaded once and stored back afterwards, so the following chunk continues
            // from it.
            for (int s = 0; s < _nbr_stages; ++s)
            {
                Biquad4SimdData& d = _unit_arr[size_t(s + _nbr_stages * g)];
                b4_detail::Regs r(d);
                for (int i = 0; i < len; ++i)
                {
                    r.step(Simd4f::load(buf + 4 * i)).store(buf + 4 * i);
                }
                r.store(d);
            }
            for (int k = 0; k < lanes; ++k)
            {
                float* dst_ptr = dst_arr[4 * g + k] + pos;
                for (int i = 0; i < len; ++i)
                {
                    dst_ptr[i] = buf[4 * i + k];
                }
            }
        }
    }
}

// Lanes 0 and 1 run stage 0 of both channels, lanes 2 and 3 stage 1 on the previous frame; the
// first and last frames are completed apart so that the chunk comes out without delay.
void BiquadPackSimd::process_2x2(float* const dst_arr[], const float* const src_arr[], int nbr_spl) noexcept
{
    Biquad4SimdData& d = _unit_arr[0];
    float* buf = _buf.data();
    constexpr int chunk = _chunk_len * 2;
    for (int pos = 0; pos < nbr_spl; pos += chunk)
    {
        const int len = std::min(chunk, nbr_spl - pos);
        for (int i = 0; i < len; ++i)
        {
            buf[2 * i] = src_arr[0][pos + i];
            buf[2 * i + 1] = src_arr[1][pos + i];
        }
        // Stage 0 takes the first frame alone, so that stage 1 has an input when the block call
        // starts. For 5 frames, that call feeds frames 1 to 4 to stage 0 while stage 1 handles 0
        // to 3, its results landing one frame earlier in the buffer.
        b4_detail::step_lane(d, 0, buf[0]);
        b4_detail::step_lane(d, 1, buf[1]);
        Biquad4Simd_Proc<>::process_block_2x2_latency(d, buf, buf + 2, len - 1);
        // Stage 1 still owes the last frame, whose stage 0 outputs are the latest ones held in
        // lanes 0 and 1.
        buf[2 * (len - 1)] = b4_detail::step_lane(d, 2, d._mem_y[0][0]);
        buf[2 * (len - 1) + 1] = b4_detail::step_lane(d, 3, d._mem_y[0][1]);
        for (int i = 0; i < len; ++i)
        {
            dst_arr[0][pos + i] = buf[2 * i];
            dst_arr[1][pos + i] = buf[2 * i + 1];
        }
    }
}

} // namespace mfx::dsp::iir
