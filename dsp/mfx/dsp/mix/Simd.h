// Four-lane versions of the most used block operations. VD and VS (fnd::DataAlign<bool>) say whether
// destinations and sources start on 16-byte boundaries. Groups of four frames run as vectors; the
// remaining frames run one at a time with the scalar formula, so results equal the scalar versions
// within float rounding (the ramps differ only in how the gain is accumulated). The constant-gain
// entries, clear, the interleaving copy and the two-channel mixing ramp give exactly the scalar
// versions' values.
#pragma once

#include "fnd/ToolsSimd.h"
#include "mfx/dsp/StereoLevel.h"
#include "simd4f.h"

namespace mfx::dsp::mix
{

template <class VD, class VS>
class Simd
{
public:
    static void scale_1_v(float* dst, int nbr_spl, float vol) noexcept;
    static void scale_1_vlr(float* dst, int nbr_spl, float vol_beg, float vol_end) noexcept;
    static void scale_1_vlrauto(float* dst, int nbr_spl, float vol_beg, float vol_end) noexcept;
    static void scale_2_v(float* dst_0, float* dst_1, int nbr_spl, float vol) noexcept;
    static void scale_2_vlr(float* dst_0, float* dst_1, int nbr_spl, float vol_beg, float vol_end) noexcept;

    static void copy_1_1(float* dst, const float* src, int nbr_spl) noexcept;
    static void copy_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept;
    static void copy_1_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept;
    static void copy_1_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept;
    static void copy_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept;
    static void copy_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                 float vol_beg, float vol_end) noexcept;
    static void copy_xfade_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float xf_beg,
                                       float xf_end) noexcept;
    static void copy_mat_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                     const StereoLevel& vol_beg, const StereoLevel& vol_end) noexcept;
    static void copy_2_2i(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept;

    static void mix_1_1(float* dst, const float* src, int nbr_spl) noexcept;
    static void mix_1_1_v(float* dst, const float* src, int nbr_spl, float vol) noexcept;
    static void mix_1_1_vlrauto(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept;
    static void mix_2_1(float* dst, const float* src_0, const float* src_1, int nbr_spl) noexcept;
    static void mix_2_1_vlrauto(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol_beg,
                                float vol_end) noexcept;
    static void mix_2_2_vlrauto(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                                float vol_beg, float vol_end) noexcept;
    static void mix_mat_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                              const StereoLevel& vol) noexcept;

    static void clear(float* dst, int nbr_spl) noexcept;
    static void add_sub_ip_2_2(float* dst_0, float* dst_1, int nbr_spl) noexcept;
    static void sum_square_n_1(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn,
                               float init_val) noexcept;
    static void sum_square_n_1_v(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn, float init_val,
                                 float vol) noexcept;

    // Largest channel count of the vector sums of squares; more channels take the scalar path.
    static constexpr int _max_nbr_chn_sum_square = 64;

private:
    static fnd::Simd4f ld(const float* p) noexcept { return VS::load_f32(p); }
    static fnd::Simd4f ldd(const float* p) noexcept { return VD::load_f32(p); }
    static void st(float* p, fnd::Simd4f v) noexcept { VD::store_f32(p, v); }
    // Out of line, so the scaling entries reach their loop without saving registers for it.
    [[gnu::noinline]] static void clear_2(float* dst_0, float* dst_1, int nbr_spl) noexcept;

    template <typename FV, typename FS>
    static void ramp(int nbr_spl, float beg, float end, FV&& fnc_vec, FS&& fnc_spl) noexcept;
    // Inlined into each entry, so the loop body is one piece of straight code.
    template <typename FV, typename FS>
    [[gnu::always_inline]] static inline void constant(int nbr_spl, FV&& fnc_vec, FS&& fnc_spl) noexcept;

    static void copy_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                           float vol) noexcept;
    static void copy_2_2_vlr(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                             float vol_beg, float vol_end) noexcept;
    static void mix_2_1_v(float* dst, const float* src_0, const float* src_1, int nbr_spl, float vol) noexcept;
    static void mix_2_2_v(float* dst_0, float* dst_1, const float* src_0, const float* src_1, int nbr_spl,
                          float vol) noexcept;
    static void mix_1_1_vlr(float* dst, const float* src, int nbr_spl, float vol_beg, float vol_end) noexcept;
    static void sum_square_vec(float* dst, const float* const* src_ptr_arr, int nbr_spl, int nbr_chn,
                               float init_val) noexcept;
};

} // namespace mfx::dsp::mix

#include "mfx/dsp/mix/Simd.hpp"
