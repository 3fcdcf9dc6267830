/*
 * Takes a sub-block of up to 64 samples through the chosen filter in place and mixes it back with
 * the input. Types 0 to 2 run on the two state-variable sections held here, 3 to 12 go to the
 * ladder, 13 and 14 to the vowel filter, and the all-pass stage runs on one side of whichever is
 * chosen. Cached settings let a steady block skip the coefficient work; a cached_cutoff of -1 is
 * the shared mark that the coefficients are stale. A restart clears the sections at once but
 * leaves the vowel filter's reset to the next vowel block.
 */
#include "Turnix_FX_Filter.h"

#include "RZ_MoogLpf.h"
#include "RZ_Wrapper.h"
#include "Turnix_FX_Common.h"
#include "colorme/ColorMe.h"
#include "common/AlgoRegistry.h"
#include "mfx/piapi/ProcInfo.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <numbers>

namespace
{


// Throws when the algorithm is not registered, so construction fails instead of a null maker being
// called later.
RZ_Wrapper::MakeFnc maker(const char* id)
{
    const mfx::pi::AlgoEntry* e = mfx::pi::find_algo(id);
    if (e == nullptr || e->_make == nullptr)
        throw std::runtime_error("filter effect: algorithm missing");
    return e->_make;
}

// Constant inputs handed to the all-pass stage and the ladder as block values.
const float k_zero[65] = {};
// Only the first element is 1, the rest are 0. It must be passed with flag 0: read per sample, it
// would drop to 0 after the first sample.
const float k_one[65] = { 1.0f };
const float k_dc_comp[65] = { 0.3f };

} // namespace

// Rounds to the nearest of 15 evenly spaced steps, since adding 1/28 before the scaling by 14 adds
// one half after it. A value of 0.2 gives floor(3.3) = 3, the first ladder mode. The negated test
// also sends a NaN to type 0.
int Turnix_FX_Filter::type_from_value(float v) noexcept
{
    if (v >= 1.0f)
        return 14;
    if (!(v > 0.0f))
        return 0;
    return std::min(static_cast<int>(std::floor((v + 1.0f / 28.0f) * 14.0f)), 14);
}

Turnix_FX_Filter::Turnix_FX_Filter(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    work.reset(new Work[4]());
    cutoff_map.config(20.0, 20480.0);
    // Both sections start as a 20 Hz low-pass with damping 4.
    const double g = std::tan(20.0 * std::numbers::pi / sample_rate);
    for (Section& s : section)
    {
        s.a1 = 1.0 / (1.0 + g * (g + 4.0));
        s.a2 = g * s.a1;
        s.a3 = g * s.a2;
    }
    // No value of 0 or above matches -1, so the first vowel block sends its parameters even where
    // they are 0.
    std::fill(std::begin(last_vowel), std::end(last_vowel), -1.0f);
    vowel = std::make_unique<mfx::pi::colorme::ColorMe>(vowel_host);
    int latency = 0;
    vowel->reset(sample_rate, static_cast<int>(max_block), latency);
    apf = std::make_unique<RZ_Wrapper>(maker("distapf"), 3, sample_rate, RZ_Wrapper::Options {});
    ladder = std::make_unique<RZ_MoogLpf>(maker("moog1"), 10, sample_rate);
}

Turnix_FX_Filter::~Turnix_FX_Filter() = default;

// A rate that is not finite or lies under 2000 becomes 44100. The comparison comes after that
// substitution, so two unusable rates in a row do not clear the filters twice.
void Turnix_FX_Filter::set_Samplerate(double sampleRate)
{
    const double r = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    if (r == sample_rate)
        return;
    sample_rate = r;
    for (Section& s : section)
        s.ic1 = s.ic2 = 0.0;
    // Outside the normalised range of 0 to 1, so it differs from the next block's cutoff and
    // forces new coefficients for the new rate.
    cached_cutoff = -1.0f;
    int latency = 0;
    vowel->reset(r, static_cast<int>(max_block), latency);
    apf->set_Samplerate(r);
    ladder->set_Samplerate(r);
}

void Turnix_FX_Filter::restart(bool on) noexcept
{
    for (Section& s : section)
        s.ic1 = s.ic2 = 0.0;
    cached_cutoff = -1.0f;
    coefficient_counter = 0;
    vowel_restarted = true;
    // Both run whenever the filter does.
    apf->restart(true);
    ladder->restart(true);
    fade_level = on ? 1.0f : 0.0f;
}

// Transposition is neutral at 0.5. Below that it scales the cutoff towards 0, above it adds an
// offset: a cutoff of 0.8 with transposition 0.25 gives 0.4, and 0.3 with 0.75 gives 0.8.
float Turnix_FX_Filter::transposed(float c) const noexcept
{
    const float t = cached_transpose;
    float s = 1.0f, o = 0.0f;
    if (t < 0.5f)
        s = 2.0f * t;
    else
        o = 2.0f * (t - 0.5f);
    return turnix::clamp_safe(s * c + o, 0.0f, 1.0f);
}

void Turnix_FX_Filter::coefficients(float cutoffNorm) noexcept
{
    // Below about 41 kHz the top of the range would pass the Nyquist frequency: held just below it.
    const double f = std::min(cutoff_map.conv_norm_to_nat(transposed(cutoffNorm)), 0.49 * sample_rate);
    // The tangent pre-warps the frequency so the digital cutoff lands on f. It grows without limit
    // towards half the sample rate and turns negative beyond, which is why f is capped first.
    const double g = std::tan(std::numbers::pi * f / sample_rate);
    // Damping is the inverse of q. The caller must have set cached_q, which starts at 0; filter()
    // holds it between 0.25 and 22, so k runs from 4 down to about 0.045.
    const double k = 1.0 / cached_q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    double m0 = 0.0, m1 = 0.0, m2 = 1.0;
    // The output is m0 x input + m1 x band + m2 x low. The band-pass takes the band signal
    // unscaled, so its gain at the cutoff equals q; the high-pass is what remains of the input
    // after k x band and low are taken away.
    if (cached_type == 1)
    {
        m1 = 1.0;
        m2 = 0.0;
    }
    else if (cached_type == 2)
    {
        m0 = 1.0;
        m1 = -k;
        m2 = -1.0;
    }
    for (Section& s : section)
    {
        s.a1 = a1;
        s.a2 = g * a1;
        s.a3 = g * s.a2;
        s.m0 = m0;
        s.m1 = m1;
        s.m2 = m2;
    }
}

void Turnix_FX_Filter::run_apf(float* left, float* right, const float* apfGain, long apfGainFlag, const float* apfSlew,
                               long apfSlewFlag, const float* apfDryWet, long apfDryWetFlag, int n) noexcept
{
    const RZ_Pair params[3] = { { apfGain, apfGainFlag }, { apfSlew, apfSlewFlag }, { k_zero, 0 } };
    apf->filter(left, right, params, 3, RZ_Pair { apfDryWet, apfDryWetFlag }, true, n);
}

// Turns the settings into parameter events at time 0. A constant is sent only when it differs from
// the last one sent; a moving value is sent on each block, but only its first sample counts.
void Turnix_FX_Filter::run_vowel(float* left, float* right, float reso, const float* cutoff, long cutoffFlag,
                                 const float* transp, long transpFlag, int n) noexcept
{
    // Keeps the resonance off zero: 0 maps to 0.2 and 1 to 1. Parameter 1 gets r and parameter 2
    // its square, so a resonance of 0.5 sends 0.6 and 0.36.
    const float r = 0.8f * reso + 0.2f;
    struct Input
    {
        const float* values;
        long flag;
    };
    const float block_values[nbr_vowel_param] = { 0.0f, r,    r * r, 0.0f, cached_pole3 ? 1.0f : 0.0f,
                                                  0.0f, 0.0f, 0.0f,  0.0f, 0.0f,
                                                  0.0f, 0.0f, 0.0f,  0.0f };
    int count = 0;
    for (int k = 0; k < nbr_vowel_param; ++k)
    {
        Input in { &block_values[k], 0 };
        if (k == 3)
            in = { transp, transpFlag };
        else if (k == 6)
            in = { cutoff, cutoffFlag };
        const float v = in.values[0];
        if (in.flag == 0 && v == last_vowel[k])
            continue;
        last_vowel[k] = v;
        vowel_events[count] = mfx::piapi::EventTs::make_param(0, k, v);
        vowel_event_ptrs[count] = &vowel_events[count];
        ++count;
    }
    if (vowel_restarted)
    {
        // After the parameters: they then stand on their targets, with the filter cleared.
        vowel_event_ptrs[count++] = &vowel_restart;
        vowel_restarted = false;
    }
    // Separate 16-byte aligned buffers keep input and output from overlapping, and left and right
    // need no alignment of their own.
    float* in_l = work[0].data;
    float* in_r = work[1].data;
    float* out_l = work[2].data;
    float* out_r = work[3].data;
    std::copy(left, left + n, in_l);
    std::copy(right, right + n, in_r);
    const float* src[2] = { in_l, in_r };
    float* dst[2] = { out_l, out_r };
    mfx::piapi::ProcInfo proc;
    proc._dst_arr = dst;
    proc._src_arr = src;
    proc._nbr_chn_in = 2;
    proc._nbr_chn_out = 2;
    proc._nbr_spl = n;
    proc._evt_arr = vowel_event_ptrs;
    proc._nbr_evt = count;
    vowel->process_block(proc);
    std::copy(out_l, out_l + n, left);
    std::copy(out_r, out_r + n, right);
}

void Turnix_FX_Filter::filter(float* left, float* right, const float* cutoff, long cutoffFlag, float reso, int type,
                              const float* transp, long transpFlag, bool pole3, float /*dfl*/, const float* apfGain,
                              long apfGainFlag, const float* apfSlew, long apfSlewFlag, bool apfPre,
                              const float* apfDryWet, long apfDryWetFlag, const float* dryWet, long dryWetFlag, bool on,
                              long nIn) noexcept
{
    if (nIn < 1)
        return;
    // The dry, fade and cutoff buffers hold 64 samples; samples past that are left untouched.
    const int n = static_cast<int>(std::min(nIn, max_block));

    // 1. Switch, dry gate, dry and fade copies.
    if (!turnix::fade_begin(fade_level, on))
        return;
    // The flag matters: a moving mix may start at 0 and rise within the block. A constant 0 leaves
    // the input as it is, and the filters keep their state until the mix opens.
    if (dryWetFlag == 0 && dryWet[0] == 0.0f)
        return;
    std::copy(left, left + n, dry_l);
    std::copy(right, right + n, dry_r);
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, fade_l);
        std::copy(right, right + n, fade_r);
    }

    // 2. Changes that force new coefficients.
    type = std::clamp(type, 0, 14);
    // The square root spreads out the low end: a resonance of 0.25 already gives 0.25 + 21.75 x
    // 0.5 = 11.125, about half the range. Negative values count as 0.
    const float q = turnix::clamp_safe(0.25f + resonance_span * std::sqrt(std::max(reso, 0.0f)), 0.25f, 22.0f);
    if (q != cached_q)
    {
        cached_q = q;
        cached_cutoff = -1.0f;
    }
    if (type != cached_type)
    {
        cached_type = type;
        cached_cutoff = -1.0f;
    }
    if (pole3 != cached_pole3)
    {
        cached_pole3 = pole3;
        cached_cutoff = -1.0f;
    }
    if (transpFlag != 0 || transp[0] != cached_transpose)
    {
        // One value serves the whole sub-block for the sections and the ladder, so a moving
        // transposition advances in block steps. A value that is not finite becomes the neutral
        // 0.5.
        cached_transpose = std::isfinite(transp[0]) ? transp[0] : 0.5f;
        cached_cutoff = -1.0f;
    }

    // 3. All-pass stage before the filter.
    const bool apf_runs = !(apfDryWetFlag == 0 && apfDryWet[0] == 0.0f);
    if (apf_runs && apfPre)
        run_apf(left, right, apfGain, apfGainFlag, apfSlew, apfSlewFlag, apfDryWet, apfDryWetFlag, n);

    // 5. The filter.
    if (type <= 2)
    {
        if (cutoff[0] != cached_cutoff)
        {
            cached_cutoff = cutoff[0];
            coefficients(cutoff[0]);
            coefficient_counter = 0;
        }
        Section& sl = section[0];
        Section& sr = section[1];
        auto step = [](Section& s, float& io)
        {
            const double v = io;
            const double d = v - s.ic2;
            // The a coefficients already contain the solved feedback loop, so band and low follow
            // from the current input without iteration. Both must be computed before ic1 and ic2
            // are overwritten.
            const double bp = s.a1 * s.ic1 + s.a2 * d;
            const double lp = s.ic2 + s.a2 * s.ic1 + s.a3 * d;
            s.ic1 = turnix::store(2.0 * bp - s.ic1);
            s.ic2 = turnix::store(2.0 * lp - s.ic2);
            io = static_cast<float>(s.m0 * v + s.m1 * bp + s.m2 * lp);
        };
        for (int i = 0; i < n; ++i)
        {
            // A moving cutoff is followed every 17th sample.
            if (cutoffFlag != 0)
            {
                // From a count of 0, a 64-sample block updates at samples 0, 17, 34 and 51. The
                // count carries over only if the next block opens on the cached cutoff; otherwise
                // it starts again at 0.
                if (coefficient_counter == 0)
                {
                    cached_cutoff = cutoff[i];
                    coefficients(cutoff[i]);
                }
                if (++coefficient_counter > 16)
                    coefficient_counter = 0;
            }
            step(sl, left[i]);
            step(sr, right[i]);
        }
    }
    else if (type <= 12)
    {
        // The section coefficients are not used here and may be out of date. Going back to types 0
        // to 2 changes the type, which marks them stale again.
        cached_cutoff = cutoff[0];
        // With flag 0 only element 0 is read, so one conversion is enough.
        const int count = cutoffFlag != 0 ? n : 1;
        for (int i = 0; i < count; ++i)
            transposed_cutoff[i] = transposed(cutoff[i]);
        const float reso_half = 0.5f * reso;
        const float reso_values[1] = { reso_half };
        const RZ_Pair inputs[RZ_MoogLpf::nbr_inputs] = {
            { k_zero, 0 },                     // variant
            { transposed_cutoff, cutoffFlag }, // cutoff
            { reso_values, 0 },                // resonance
            { k_dc_comp, 0 },                  // DC gain compensation
            { k_zero, 0 },
            { k_zero, 0 },
            { k_zero, 0 },
            { k_zero, 0 },
            { k_zero, 0 }, // side chain, FM
            { k_one, 0 },  // gain
        };
        // Ladder modes count from 0, so types 3 to 12 become 0 to 9.
        ladder->filter_MoogLpf(left, right, type - 3, inputs, true, RZ_Pair { k_one, 0 }, true, n);
    }
    else
        run_vowel(left, right, reso, cutoff, cutoffFlag, transp, transpFlag, n);

    // 6. All-pass stage after the filter.
    if (apf_runs && !apfPre)
        run_apf(left, right, apfGain, apfGainFlag, apfSlew, apfSlewFlag, apfDryWet, apfDryWetFlag, n);

    // 7. Dry/wet and fade.
    turnix::dry_wet(left, right, dry_l, dry_r, dryWet, dryWetFlag, n);
    // The fade comes last and uses the input saved before the first stage, so the switched-off end
    // is the plain input and not the mixed signal.
    if (fading)
        turnix::fade_apply(left, right, fade_l, fade_r, fade_level, on, n);
}
