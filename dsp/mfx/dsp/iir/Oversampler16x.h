// Sixteen-times up- and down-sampling of up to four channels, one per lane of fnd::Simd4f, through
// four 2x half-band stages, each two parallel chains of first-order all-pass sections (polyphase
// IIR). The stages' elliptic designs keep the band up to 0.45 of the base rate flat and reject its
// images by more than 70 dB and aliases by more than 75 dB; the later stages, with more room to roll
// off, need fewer sections. The first stage's order also sets the round trip's delay, about 5.2
// base-rate samples. The same filters serve both directions.
#pragma once

#include "mfx/dsp/iir/HalfBandPaths.h"
#include "simd4f.h"

namespace mfx::dsp::iir
{

class Oversampler16x
{
public:
    using V = fnd::Simd4f;
    static constexpr int _factor = 16;
    // Coefficient counts and transition bands (relative to each stage's higher rate) of the stages,
    // from the base rate up.
    static constexpr int _nc_0 = 9;
    static constexpr int _nc_1 = 4;
    static constexpr int _nc_2 = 2;
    static constexpr int _nc_3 = 2;
    static constexpr double _tbw_0 = 0.05;
    static constexpr double _tbw_1 = 0.225;
    static constexpr double _tbw_2 = 0.35;
    static constexpr double _tbw_3 = 0.42;

    Oversampler16x() noexcept;

    void clear_buffers() noexcept;

    // One base-rate sample of every lane into 16 samples.
    inline void upsample(V dst[_factor], V x) noexcept
    {
        V s1[2];
        up(_up_0, s1, x);
        for (int a = 0; a < 2; ++a)
        {
            V s2[2];
            up(_up_1, s2, s1[a]);
            for (int b = 0; b < 2; ++b)
            {
                V s3[2];
                up(_up_2, s3, s2[b]);
                for (int c = 0; c < 2; ++c)
                {
                    up(_up_3, dst + 8 * a + 4 * b + 2 * c, s3[c]);
                }
            }
        }
    }

    // 16 samples of every lane into one base-rate sample.
    inline V downsample(const V src[_factor]) noexcept
    {
        V s1[2];
        for (int a = 0; a < 2; ++a)
        {
            V s2[2];
            for (int b = 0; b < 2; ++b)
            {
                V s3[2];
                for (int c = 0; c < 2; ++c)
                {
                    s3[c] = down(_dn_3, src + 8 * a + 4 * b + 2 * c);
                }
                s2[b] = down(_dn_2, s3);
            }
            s1[a] = down(_dn_1, s2);
        }
        return down(_dn_0, s1);
    }

private:
    template <int NC>
    static inline void up(HalfBandPaths<NC, V>& st, V dst[2], V x) noexcept
    {
        dst[0] = st.process_path_0(x);
        dst[1] = st.process_path_1(x);
    }
    // The earlier sample through path 1, the later one through path 0, half their sum.
    template <int NC>
    static inline V down(HalfBandPaths<NC, V>& st, const V src[2]) noexcept
    {
        return V::set1(0.5f) * (st.process_path_1(src[0]) + st.process_path_0(src[1]));
    }

    HalfBandPaths<_nc_0, V> _up_0;
    HalfBandPaths<_nc_1, V> _up_1;
    HalfBandPaths<_nc_2, V> _up_2;
    HalfBandPaths<_nc_3, V> _up_3;
    HalfBandPaths<_nc_0, V> _dn_0;
    HalfBandPaths<_nc_1, V> _dn_1;
    HalfBandPaths<_nc_2, V> _dn_2;
    HalfBandPaths<_nc_3, V> _dn_3;
};

} // namespace mfx::dsp::iir
