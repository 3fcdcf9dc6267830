/*
 * Runs a ladder filter plug-in over a stereo block in place and hides mode changes behind a
 * fade-out and a fade-in. Cutoff shaping and mode bookkeeping come first, even while the effect is
 * off. Past the on/off and dry gates the input is copied, then filtered at reduced level or, in
 * gain mode, only scaled. A pending mode fade, the dry/wet mix against the copy and the on/off
 * fade follow in that order. last_mode and the two pending flags carry a mode change from block to
 * block.
 */
#include "RZ_MoogLpf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const float RZ_MoogLpf::cutoff_curve[101] = {
    0.00000f, 0.07016f, 0.13843f, 0.20233f, 0.25977f, 0.30939f, 0.35090f, 0.38493f, 0.41264f, 0.43533f, 0.45407f,
    0.46981f, 0.48320f, 0.49475f, 0.50486f, 0.51385f, 0.52192f, 0.52925f, 0.53600f, 0.54225f, 0.54809f, 0.55361f,
    0.55884f, 0.56386f, 0.56867f, 0.57333f, 0.57786f, 0.58227f, 0.58659f, 0.59084f, 0.59503f, 0.59917f, 0.60326f,
    0.60733f, 0.61138f, 0.61541f, 0.61943f, 0.62344f, 0.62646f, 0.62898f, 0.63152f, 0.63405f, 0.63659f, 0.63913f,
    0.64168f, 0.64423f, 0.64679f, 0.64937f, 0.65195f, 0.65454f, 0.65715f, 0.65977f, 0.66242f, 0.66509f, 0.66778f,
    0.67051f, 0.67327f, 0.67607f, 0.67892f, 0.68182f, 0.68476f, 0.68779f, 0.69088f, 0.69406f, 0.69733f, 0.70071f,
    0.70420f, 0.70783f, 0.71160f, 0.71554f, 0.71966f, 0.72398f, 0.72851f, 0.73328f, 0.73830f, 0.74358f, 0.74913f,
    0.75497f, 0.76110f, 0.76752f, 0.77422f, 0.78121f, 0.78844f, 0.79595f, 0.80368f, 0.81162f, 0.81977f, 0.82807f,
    0.83654f, 0.84513f, 0.85384f, 0.86263f, 0.87152f, 0.88045f, 0.88945f, 0.89850f, 0.90756f, 0.91666f, 0.92575f,
    0.93487f, 0.94398f
};

namespace
{

enum Param : int
{
    Param_MODE = 0,
    Param_VARIANT,
    Param_CUTOFF,
    Param_RESO,
    Param_GCOMP,
    Param_SC_ENA,
    Param_SC_AMP,
    Param_SELF_ENA,
    Param_SELF_AMP,
    Param_SELF_LPF,
    Param_NBR_ELT
};

// The two factors multiply to 1, so the level change around the filter leaves its output
// comparable with the dry copy it is mixed with.
constexpr float level_in = 0.02f;
constexpr float level_out = 50.0f;

} // namespace

// Interpolates between the curve points on either side of v: 0.005 lies halfway between points 0
// and 1 and gives about 0.0351. Zero, negative and NaN inputs give 0.
float RZ_MoogLpf::shape_cutoff(float v) noexcept
{
    if (!(v > 0.0f))
        return 0.0f;
    if (v >= 1.0f)
        return cutoff_curve[100];
    // The limit of 99 keeps j + 1 within the 101 points.
    const int j = std::min(static_cast<int>(v * 100.0f), 99);
    const float x0 = static_cast<float>(j) / 100.0f;
    const float x1 = static_cast<float>(j + 1) / 100.0f;
    return cutoff_curve[j] + (v - x0) / (x1 - x0) * (cutoff_curve[j + 1] - cutoff_curve[j]);
}

int RZ_MoogLpf::mode_from_value(float v) noexcept
{
    if (v >= 1.0f)
        return mode_gain;
    if (!(v > 0.0f))
        return 0;
    // The added 0.05 rounds to the nearest tenth: 0.26 gives floor(3.1) = 3.
    const float m = std::floor((v + 0.05f) * 10.0f);
    return std::clamp(static_cast<int>(m), 0, mode_gain);
}

namespace
{

RZ_Wrapper::Options ladder_options()
{
    RZ_Wrapper::Options o;
    o.reset_on_activate = true;
    return o;
}

} // namespace

// The one extra event is room for the second cutoff event of a block whose cutoff jumps.
RZ_MoogLpf::RZ_MoogLpf(MakeFnc make, int nbr_param_, double rate)
    : RZ_Wrapper(make, nbr_param_, rate, ladder_options(), 1)
{
}

void RZ_MoogLpf::filter_MoogLpf(float* L, float* R, int mode, const RZ_Pair* in, bool linear_cutoff, RZ_Pair dry_wet,
                                bool active, long n) noexcept
{
    if (n < 1)
        return;
    n = std::min(n, max_block);

    // Cutoff law, kept up to date also while the effect is off.
    const RZ_Pair& p2 = in[Param_CUTOFF - 1];
    const bool cutoff_ps = p2.per_sample != 0;
    const long cutoff_len = cutoff_ps ? n : 1;
    for (long i = 0; i < cutoff_len; ++i)
        cutoff[i] = linear_cutoff ? p2.values[i] : shape_cutoff(p2.values[i]);

    // Mode bookkeeping: a change fades the old mode out over one block and the new one in over the next.
    int effective = mode;
    if (last_mode == -1)
        last_mode = mode;
    else if (last_mode != mode)
    {
        // The mode changed again before the last one was faded in, so nothing audible needs fading
        // out. The new mode is taken at once, the block is silenced unless the effect is fully
        // off, and the fade-in stays pending.
        if (fade_in_pending)
        {
            const bool bypassed = !active && fade_level == 0.0f;
            last_mode = mode;
            if (!bypassed)
            {
                std::fill(L, L + n, 0.0f);
                std::fill(R, R + n, 0.0f);
            }
            return;
        }
        // The old mode plays this block too; last_mode moves on only once its fade-out is done.
        fade_out_pending = true;
        effective = last_mode;
    }
    else
        effective = mode;

    // Only a parameter's first value is sent at time 0, so a large move within the block is sent
    // again at its last sample.
    bool jump = false;
    const float block_last_cutoff = cutoff[cutoff_len - 1];
    if (cutoff_ps)
        jump = std::fabs(last_cutoff - block_last_cutoff) > 0.4f;
    last_cutoff = block_last_cutoff;

    if (!gate_on_off(active))
        return;
    if (effective > mode_gain || effective < 0)
        return;

    // Dry gate: also a per-sample dry/wet that is 0 throughout stops the block.
    if (dry_wet.values[0] == 0.0f)
    {
        bool all_zero = dry_wet.per_sample == 0;
        if (!all_zero)
        {
            all_zero = true;
            for (long i = 0; i < n && all_zero; ++i)
                all_zero = dry_wet.values[i] == 0.0f;
        }
        if (all_zero)
            return;
    }

    // Must come before the input is scaled: the mix and the on/off fade need it at full level.
    keep_dry(L, R, active, n);

    if (effective == mode_gain)
        apply_level(L, R, in[mode_gain - 1], n);
    else
    {
        for (long i = 0; i < n; ++i)
        {
            L[i] *= level_in;
            R[i] *= level_in;
        }
        // Spreads the modes 0 to 9 over 0 to 1; mode 3 becomes 0.333.
        const float mode_value = static_cast<float>(effective) / 9.0f;
        const float zero = 0.0f;
        RZ_Pair params[Param_NBR_ELT];
        params[Param_MODE] = RZ_Pair { &mode_value, 0 };
        params[Param_VARIANT] = RZ_Pair { in[0].values, 0 };
        params[Param_CUTOFF] = RZ_Pair { cutoff, p2.per_sample };
        params[Param_RESO] = in[2];
        params[Param_GCOMP] = in[3];
        params[Param_SC_ENA] = RZ_Pair { &zero, 0 };
        params[Param_SC_AMP] = in[5];
        params[Param_SELF_ENA] = RZ_Pair { &zero, 0 };
        params[Param_SELF_AMP] = RZ_Pair { &zero, 0 };
        params[Param_SELF_LPF] = in[8];
        add_param_events(params, Param_NBR_ELT);
        if (jump)
            add_event(static_cast<int32_t>(n - 1), Param_CUTOFF, cutoff[n - 1]);
        run_plugin(L, R, n);
        for (long i = 0; i < n; ++i)
        {
            L[i] *= level_out;
            R[i] *= level_out;
        }
    }

    const float inv_n = 1.0f / static_cast<float>(n);
    if (fade_in_pending)
    {
        for (long i = 0; i < n; ++i)
        {
            const float g = std::min(static_cast<float>(i + 1) * inv_n, 1.0f);
            L[i] *= g;
            R[i] *= g;
        }
        fade_in_pending = false;
    }
    // Handled after the fade-in so that the flag set here acts on the next block. With n = 64 the
    // gain runs from 63/64 to 0.
    if (fade_out_pending)
    {
        for (long i = 0; i < n; ++i)
        {
            const float h = std::max(1.0f - static_cast<float>(i + 1) * inv_n, 0.0f);
            L[i] *= h;
            R[i] *= h;
        }
        fade_out_pending = false;
        last_mode = mode;
        fade_in_pending = true;
    }

    mix_dry_wet(L, R, dry_wet, n);
    fade_on_off(L, R, active, n);
}
