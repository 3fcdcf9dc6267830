/*
 * Shapes a stereo sub-block in place with a stored curve: each sample is multiplied by the drive,
 * folded, optionally bent, looked up in the curve and given its sign back, at the plain rate or on
 * an oversampled run. The two slots own copies of the curve; a changed curve or strength replaces
 * the idle copy, and the sound crossfades to it before the slots swap roles. filter refreshes the
 * slots first, because drive, bend and shaping read them, then shapes, updates the meters and
 * mixes the dry sound back in. Both channels share one crossfade position, which is rewound
 * between them.
 */
#include "Turnix_FX_Distortion.h"

#include "KALP_SHAPE_Store.h"
#include "Turnix_FX_Common.h"
#include "fast_Bezier.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>

Turnix_FX_Distortion::Turnix_FX_Distortion(double sampleRate, fast_Bezier* bezierIn)
    : bezier(bezierIn)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    // At 44100 this is 1/16 per sample, so with a rateScale of 1 a change of curve takes 16
    // samples, and equally long in time at other rates.
    crossfade_step = static_cast<float>(44100.0 / (16.0 * sample_rate));
    meter_decay = static_cast<float>(sample_rate / 11289600.0);
    for (auto& w : work)
        w.assign(mfx::dsp::iir::Oversampler16x::_factor * max_block, 0.0f);
}

Turnix_FX_Distortion::~Turnix_FX_Distortion()
{
    // Only the slots are owned here; display copies returned by filter belong to its caller.
    delete_store(slot[0]);
    delete_store(slot[1]);
}

void Turnix_FX_Distortion::set_Samplerate(double sampleRate)
{
    const double r = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    if (r != sample_rate)
    {
        meter_decay = static_cast<float>(r / 2822400.0);
        crossfade_step = static_cast<float>(1.0 / (r * 0.00036281178));
        sample_rate = r;
    }
    // The filter state is dropped even when the rate stays the same.
    oversampler.clear_buffers();
    for (auto& w : work)
        w.resize(mfx::dsp::iir::Oversampler16x::_factor * max_block, 0.0f);
}

// Turns a sample into a curve position and a sign. For a positive product g * x, 1.5 runs back to
// position 0.5, 2.5 gives 0.5 with the sign flipped, and 4.5 wraps to 0.5 with the sign kept. A
// sign of 0 marks a product that is not finite; any other, even 0, gets -1 or 1.
void Turnix_FX_Distortion::fold(float x, float g, float b, fast_Bezier* bz, float& t_out, float& sign_out) noexcept
{
    const float u = g * x;
    float a = std::fabs(u);
    // Infinity has to be caught along with values that are not a number, since the wrap below
    // would subtract infinity from infinity.
    if (u != u || std::isinf(a))
    {
        t_out = 0.0f;
        sign_out = 0.0f;
        return;
    }
    if (a > 4.0f)
    {
        const float q = a / 4.0f;
        a = 4.0f * (q - std::floor(q));
    }
    float t;
    float sign = u < 0.0f ? -1.0f : 1.0f;
    if (a <= 1.0f)
        t = a;
    else if (a <= 2.0f)
        t = 2.0f - a;
    else
    {
        t = a - 2.0f;
        sign = -sign;
    }
    if (b != 0.5f)
    {
        // The lower half is stretched to 0..1, bent with 1 - b and halved again: t = 0.2 is looked
        // up at 0.4.
        if (t < 0.5f)
            t = 0.5f * bz->get_Y_01_from_X_01_DATA(2.0f * t, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f - b, b, 1.0f, 1.0f);
        else
            t = bz->get_Y_01_from_X_01_DATA(t, 0.0f, 1.0f, 0.0f, 1.0f, b, b, 1.0f, 1.0f);
    }
    t_out = t;
    sign_out = sign;
}

float Turnix_FX_Distortion::shape(float x, KALP_SHAPE_Store* curve, float g, float b, fast_Bezier* bz) noexcept
{
    float t, sign;
    fold(x, g, b, bz, t, sign);
    if (sign == 0.0f)
        return 0.0f;
    // The curve sees only the folded magnitude, so it acts alike on both polarities.
    return sign * curve->get_value_at_X_Position(t, bz);
}

// Deletes previous and returns a new copy that the caller owns. filter gets here before it
// measures the output, so the output peak stored in the copy dates from an earlier sub-block.
KALP_SHAPE_Store* Turnix_FX_Distortion::display_copy(KALP_SHAPE_Store* curve, float strength,
                                                     KALP_SHAPE_Store* previous)
{
    delete previous;
    auto* d = new KALP_SHAPE_Store(curve, false, 0, strength, 0.0f, bezier);
    d->extra_values[0] = input_peak;
    d->extra_values[1] = output_peak;
    d->extra_values[2] = d->SP;
    return d;
}

// Returns a display copy if one was due, otherwise null; a later copy within the same call
// replaces the earlier one. A 1 in extra_values[3] of the curve asks for a fade to a new copy, and
// it is reset on the caller's own curve once taken.
KALP_SHAPE_Store* Turnix_FX_Distortion::update_slots(KALP_SHAPE_Store* curve, float s)
{
    KALP_SHAPE_Store* display = nullptr;
    // During a crossfade last_strength is left alone, so a strength that moves meanwhile is
    // noticed on the first call after the fade.
    if (!crossfading && s != last_strength)
    {
        last_strength = s;
        curve->extra_values[3] = 1.0f;
    }
    // Both slots are filled on the first call, as filter and shape_run read them without a null
    // test.
    if (slot[0] == nullptr)
    {
        slot[0] = new KALP_SHAPE_Store(curve, s);
        slot[0]->extra_values[3] = 0.0f;
        display = display_copy(curve, s, display);
    }
    if (slot[1] == nullptr)
    {
        slot[1] = new KALP_SHAPE_Store(curve, s);
        slot[1]->extra_values[3] = 0.0f;
    }
    if (curve_refresh > 0)
    {
        // While the counter lasts, each call yields a fresh copy even if nothing has changed.
        --curve_refresh;
        display = display_copy(curve, s, display);
    }
    if (!crossfading && curve->extra_values[3] == 1.0f)
    {
        curve->extra_values[3] = 0.0f;
        crossfading = true;
        crossfade = 0.0f;
        // Only the idle slot is replaced, and only between fades, because shape_run reads both
        // slots while one runs.
        const int other = (current_slot + 1) % 2;
        delete_store(slot[other]);
        slot[other] = new KALP_SHAPE_Store(curve, s);
        slot[other]->extra_values[3] = 0.0f;
        display = display_copy(curve, s, display);
    }
    return display;
}

void Turnix_FX_Distortion::restart(bool on) noexcept
{
    oversampler.clear_buffers();
    if (crossfading)
    {
        // Jumps to the end of the fade, so the newer curve is the one that stays.
        crossfade = 1.0f;
        end_crossfade_if_done();
    }
    silence_counter = 0.0f;
    fade_level = on ? 1.0f : 0.0f;
}

// Call this after both channels have run: a swap in between would give the second channel a
// different pair of curves.
void Turnix_FX_Distortion::end_crossfade_if_done() noexcept
{
    if (crossfading && crossfade >= 1.0f)
    {
        crossfading = false;
        crossfade = 0.0f;
        current_slot = (current_slot + 1) % 2;
    }
}

// Shapes one channel in place. Without a crossfade, step is not used; with one, crossfade is left
// at its end value, and the caller must rewind it before the other channel.
void Turnix_FX_Distortion::shape_run(float* x, int count, float step, float g, float b) noexcept
{
    KALP_SHAPE_Store* cur = slot[current_slot];
    if (!crossfading)
    {
        // The same values as shape() sample by sample: the fold and bend first, then the curve read
        // for the whole run at once, which keeps its lookups cheap.
        constexpr int run_max = static_cast<int>(sizeof(run_pos) / sizeof(run_pos[0]));
        // Longer runs go through in pieces that fit run_pos and run_sign.
        for (int beg = 0; beg < count; beg += run_max)
        {
            const int len = std::min(count - beg, run_max);
            float* v = x + beg;
            if (b == 0.5f)
            {
                // No bend: four samples at a time when all lie within the fold's first period (the
                // same float operations as fold()), the others one by one.
                using V = fnd::Simd4f;
                const V gv = V::set1(g), one = V::set1(1.0f), two = V::set1(2.0f), four = V::set1(4.0f);
                int i = 0;
                for (; i + 4 <= len; i += 4)
                {
                    const V u = gv * V::loadu(v + i);
                    const V a = fnd::abs(u);
                    // Each lane within range adds 1: magnitudes of 0.5, 1.5, 2.5 and 6 add up to
                    // 3, so all four go through fold. A lane that is not a number fails the
                    // comparison and gets its sign of 0 there.
                    if (fnd::bit_and(fnd::cmp_le(a, four), one).sum() == 4.0f)
                    {
                        const V sign = fnd::select(fnd::cmp_lt(u, V::zero()), -one, one);
                        const V low = fnd::cmp_le(a, two);
                        const V t = fnd::select(fnd::cmp_le(a, one), a, fnd::select(low, two - a, a - two));
                        t.storeu(run_pos + i);
                        fnd::select(low, sign, -sign).storeu(run_sign + i);
                    }
                    else
                    {
                        for (int k = i; k < i + 4; ++k)
                            fold(v[k], g, b, bezier, run_pos[k], run_sign[k]);
                    }
                }
                for (; i < len; ++i)
                    fold(v[i], g, b, bezier, run_pos[i], run_sign[i]);
            }
            else
            {
                for (int i = 0; i < len; ++i)
                    fold(v[i], g, b, bezier, run_pos[i], run_sign[i]);
            }
            // From here v holds curve values instead of input; the signs were set aside in
            // run_sign.
            cur->get_values_at_X_Positions(run_pos, v, len, bezier);
            using V = fnd::Simd4f;
            int i = 0;
            for (; i + 4 <= len; i += 4)
            {
                const V sign = V::loadu(run_sign + i);
                // Zero is selected rather than left to the multiplication, since an infinite curve
                // value times 0 would not be 0.
                fnd::select(fnd::cmp_eq(sign, V::zero()), V::zero(), V::loadu(v + i) * sign).storeu(v + i);
            }
            for (; i < len; ++i)
                v[i] = run_sign[i] != 0.0f ? v[i] * run_sign[i] : 0.0f;
        }
        return;
    }
    KALP_SHAPE_Store* other = slot[(current_slot + 1) % 2];
    float c = crossfade;
    for (int i = 0; i < count; ++i)
    {
        const float v = x[i];
        // Both curves get the same g and b, fixed by filter for the sub-block; only the weight
        // moves per sample. Once it reaches 1, the rest of the run hears the new curve alone.
        x[i] = c * shape(v, other, g, b, bezier) + (1.0f - c) * shape(v, cur, g, b, bezier);
        c = std::min(c + step, 1.0f);
    }
    crossfade = c;
}

KALP_SHAPE_Store* Turnix_FX_Distortion::filter(float* left, float* right, KALP_SHAPE_Store* curve, float strength,
                                               bool oversample, double rateScale, const float* wetLevel,
                                               int64_t wetFlag, bool shaping, float /*unused*/, const float* dryWet,
                                               int64_t dryWetFlag, bool on, long nIn)
{
    if (nIn < 1)
        return nullptr;
    const int n = static_cast<int>(std::min<long>(nIn, 64));

    // Silent sub-blocks are skipped, but every so often one is processed so fades and meters move.
    if (left[0] == 0.0f && left[n - 1] == 0.0f && right[0] == 0.0f && right[n - 1] == 0.0f)
    {
        // With the constructor's decay of 1/256 at 44100, a sub-block of 64 adds 0.25, so the 32nd
        // silent one is processed.
        silence_counter += static_cast<float>(n) * meter_decay;
        if (silence_counter < 8.0f)
            return nullptr;
        silence_counter = 0.0f;
    }

    // When oversampling applies, the sound passes the up and down filters even without a curve;
    // otherwise a missing curve ends the call with the audio untouched.
    const bool oversampled = oversample && shaping;
    if (!oversampled && curve == nullptr)
        return nullptr;
    if (!turnix::fade_begin(fade_level, on))
        return nullptr;

    // These copies serve the dry/wet mix; the on/off fade keeps its own pair.
    std::copy(left, left + n, dry_l);
    std::copy(right, right + n, dry_r);
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, fade_l);
        std::copy(right, right + n, fade_r);
    }
    // Taken now because shaping overwrites the input. Only the first sample of each channel
    // counts.
    input_peak = std::max({ input_peak, std::fabs(left[0]), std::fabs(right[0]) });

    // A strength that is not a number acts as full strength.
    const float s = std::isfinite(strength) ? strength : 1.0f;
    KALP_SHAPE_Store* display = curve != nullptr ? update_slots(curve, s) : nullptr;

    // Drive and bend, blended between the slots while crossfading (at the sub-block's start).
    float g = 1.0f, b = 0.5f;
    if (curve != nullptr)
    {
        const KALP_SHAPE_Store* cur = slot[current_slot];
        float st = cur->ST;
        g = cur->SP;
        if (crossfading)
        {
            const KALP_SHAPE_Store* other = slot[(current_slot + 1) % 2];
            const float c = crossfade;
            g = (1.0f - c) * g + c * other->SP;
            st = (1.0f - c) * st + c * other->ST;
        }
        // Maps -1..1 to 0..1, with 0.5 meaning no bend: an ST of 0.5 at strength 0.5 gives 0.625.
        b = turnix::clamp_safe((st * s + 1.0f) / 2.0f, 0.0f, 1.0f);
    }
    const float step = static_cast<float>(crossfade_step * rateScale);

    if (!oversampled)
    {
        // A sub-block below 0.0001 throughout is not shaped, but a running crossfade still
        // advances by its full length, so a new curve does not stay pending in near silence.
        bool audible = false;
        for (int i = 0; i < n && !audible; ++i)
            audible = std::fabs(left[i]) >= 0.0001f || std::fabs(right[i]) >= 0.0001f;
        if (audible && shaping)
        {
            const float c0 = crossfade;
            shape_run(left, n, step, g, b);
            const float c1 = crossfade;
            // Rewound so that the right channel goes through the same ramp as the left.
            crossfade = c0;
            shape_run(right, n, step, g, b);
            crossfade = c1;
        }
        else if (crossfading)
            crossfade = std::min(crossfade + step * static_cast<float>(n), 1.0f);
        end_crossfade_if_done();
    }
    else
    {
        using V = fnd::Simd4f;
        constexpr int factor = mfx::dsp::iir::Oversampler16x::_factor;
        // Each run holds factor values per input sample, stored from factor * i on.
        float* ch[2] = { work[0].data(), work[1].data() };
        alignas(16) float lanes[4];
        for (int i = 0; i < n; ++i)
        {
            // The oversampling filters keep state: a sample that is not finite would ring in them for good.
            const float l = std::isfinite(left[i]) ? left[i] : 0.0f;
            const float r = std::isfinite(right[i]) ? right[i] : 0.0f;
            V up[factor];
            oversampler.upsample(up, V::set(l, r, 0.0f, 0.0f));
            // Four outputs at a time from lanes (l, r) into the two channel runs.
            for (int k = 0; k < factor; k += 4)
            {
                const V p = fnd::interleave_lo(up[k], up[k + 2]);     // l0 l2 r0 r2
                const V q = fnd::interleave_lo(up[k + 1], up[k + 3]); // l1 l3 r1 r3
                fnd::interleave_lo(p, q).storeu(ch[0] + factor * i + k);
                fnd::interleave_hi(p, q).storeu(ch[1] + factor * i + k);
            }
        }
        if (curve != nullptr)
        {
            const int count = factor * n;
            // The run has 16 times as many values, so a sixteenth of the step keeps the fade as
            // long as at the plain rate.
            const float ostep = step / 16.0f;
            const float c0 = crossfade;
            shape_run(ch[0], count, ostep, g, b);
            const float c1 = crossfade;
            crossfade = c0;
            shape_run(ch[1], count, ostep, g, b);
            crossfade = c1;
            end_crossfade_if_done();
        }
        for (int i = 0; i < n; ++i)
        {
            V in[factor];
            for (int k = 0; k < factor; ++k)
                in[k] = V::set(ch[0][factor * i + k], ch[1][factor * i + k], 0.0f, 0.0f);
            oversampler.downsample(in).store(lanes);
            left[i] = lanes[0];
            right[i] = lanes[1];
        }
    }

    // The peak rises at once and falls by meter_decay per processed sub-block. It is taken before
    // the wet level and the dry/wet mix.
    output_peak = std::max(std::max({ output_peak, std::fabs(left[0]), std::fabs(right[0]) }) - meter_decay, 0.0f);
    input_peak = std::max(input_peak - meter_decay, 0.0f);
    // The negated test also catches a value that is not a number; an infinite peak would never
    // fall by subtraction.
    if (!(output_peak < 1e30f))
        output_peak = 0.0f;
    if (!(input_peak < 1e30f))
        input_peak = 0.0f;

    if (shaping)
    {
        // A flag other than 0 means one level per sample; otherwise only wetLevel[0] is read.
        if (wetFlag != 0)
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] *= wetLevel[i];
                right[i] *= wetLevel[i];
            }
        }
        else if (wetLevel[0] == 0.0f)
        {
            std::fill(left, left + n, 0.0f);
            std::fill(right, right + n, 0.0f);
        }
        else if (wetLevel[0] != 1.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] *= wetLevel[0];
                right[i] *= wetLevel[0];
            }
        }
    }

    turnix::dry_wet(left, right, dry_l, dry_r, dryWet, dryWetFlag, n);
    // Fading after the mix makes a switch-off end at the untouched input, whatever the dry/wet
    // setting.
    if (fading)
        turnix::fade_apply(left, right, fade_l, fade_r, fade_level, on, n);
    return display;
}
