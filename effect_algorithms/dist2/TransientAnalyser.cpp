/*
 * Measures how strongly the input is attacking or sustaining, as two non-negative log2 curves. The
 * channels are pre-filtered, rectified and averaged into one signal, which feeds four envelope
 * followers with different times. Comparing lanes 0 and 1 gives the attack, lanes 3 and 2 the
 * sustain. reset must run before process_block, and the follower states carry over from block to
 * block.
 */
#include "dist2/TransientAnalyser.h"

#include "fnd/Approx.h"

#include <algorithm>
#include <cmath>

namespace mfx::pi::dist2
{

void TransientAnalyser::reset(double sample_freq, int max_buf_len)
{
    _sample_freq = float(sample_freq);
    _max_buf_len = max_buf_len;
    const int len = distcommon::round_up_4(max_buf_len);
    _buf_lane.assign(size_t(len) * 4, 0.0f);

    // Bilinear image of (3 s + 0.125) / (s + 1): 0.125 at low frequencies, 3 at high ones.
    const double k = distcommon::prewarp_tan(2000, sample_freq);
    // With k = 1 this gives 1.5625, -1.4375 and 0: b0 + b1 is the 0.125 for low frequencies and b0
    // - b1 the 3 for high ones.
    const float b0 = float((3 * k + 0.125) / (k + 1));
    const float b1 = float((0.125 - 3 * k) / (k + 1));
    const float a1 = float((1 - k) / (k + 1));
    for (auto& chn : _chn_arr)
    {
        chn._buf.assign(size_t(len), 0.0f);
        chn._pre.set_coefs(b0, b1, a1);
    }

    // Lanes 0 and 1 differ in attack time only, lanes 2 and 3 in release time only, so each pair
    // isolates one phase of a note.
    static constexpr std::array<float, 4> atk_time = { 0.0001f, 0.015f, 0.004f, 0.004f };
    static constexpr std::array<float, 4> rls_time = { 0.015f, 0.015f, 0.150f, 0.450f };
    // 10 ms, or 441 samples at 44100 Hz, which spans the gap between the peaks of a rectified 50
    // Hz wave. A whole number lets the countdown reach exactly 0.
    const float hold = float(int(sample_freq * 0.5 / 50 + 0.5));
    for (int l = 0; l < 4; ++l)
    {
        _coef_atk[size_t(l)] = distcommon::coef_time(atk_time[size_t(l)], _sample_freq);
        _coef_rls[size_t(l)] = distcommon::coef_time(rls_time[size_t(l)], _sample_freq);
        _hold_time[size_t(l)] = hold;
    }
    clear_buffers();
}

void TransientAnalyser::clear_buffers() noexcept
{
    _env_peak.fill(0);
    _env_smooth.fill(0);
    _hold_cnt.fill(0);
    for (auto& chn : _chn_arr)
    {
        chn._pre.clear_buffers();
    }
}

void TransientAnalyser::process_block(float* attack, float* sustain, const float* const* src, int nbr_chn,
                                      int nbr_spl) noexcept
{
    // A count of 0 becomes 1, so src must hold at least one valid channel.
    nbr_chn = std::clamp(nbr_chn, 1, _max_nbr_chn);
    for (int c = 0; c < nbr_chn; ++c)
    {
        _chn_arr[size_t(c)]._pre.process_block(_chn_arr[size_t(c)]._buf.data(), src[c], nbr_spl);
    }

    const float scale = (nbr_chn == 2) ? 0.5f : 1.0f / float(nbr_chn);
    float* lane = _buf_lane.data();
    for (int i = 0; i < nbr_spl; ++i)
    {
        float d = 0;
        for (int c = 0; c < nbr_chn; ++c)
        {
            d += std::fabs(_chn_arr[size_t(c)]._buf[size_t(i)]);
        }
        d *= scale;

        for (int l = 0; l < 4; ++l)
        {
            float& p = _env_peak[size_t(l)];
            float& s = _env_smooth[size_t(l)];
            float& cnt = _hold_cnt[size_t(l)];
            float coef;
            if (d >= p)
            {
                coef = _coef_atk[size_t(l)];
                cnt = _hold_time[size_t(l)];
            }
            else
            {
                // The counter is tested before it is lowered: a hold of 2 freezes the peak for two
                // samples and the release starts on the third.
                coef = (cnt == 0) ? _coef_rls[size_t(l)] : 0.0f;
                cnt = std::max(cnt - 1, 0.0f);
            }
            p += coef * (d - p);
            // The second smoothing compares the two envelopes, not the input, so a held peak also
            // delays its release.
            const float coef_s = (p >= s) ? _coef_atk[size_t(l)] : _coef_rls[size_t(l)];
            s += coef_s * (p - s);
            lane[4 * i + l] = s;
        }
    }

    const float eps = _floor;
    for (int i = 0; i < nbr_spl; ++i)
    {
        const float* s = lane + 4 * i;
        // Envelopes of 0.8 and 0.1 give about 3. The floor keeps the ratio near 1 in silence, and
        // negative results are cut to 0.
        attack[i] = std::max(0.0f, fnd::Approx::log2((eps + s[0]) / (eps + s[1])));
        sustain[i] = std::max(0.0f, fnd::Approx::log2((eps + s[3]) / (eps + s[2])));
    }
}

} // namespace mfx::pi::dist2
