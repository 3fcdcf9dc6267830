// The slot side of the own effects of types 0 to 5, 7, 8, 10 to 12 and 15: which object each type
// builds, how it follows the rate, the clear and the activity test, and the forms in which each
// parameter's sub-block values are handed to the effect.
#include "slot/Engine_FX.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "SG_Processor.h"
#include "Turnix_FX_BitRed.h"
#include "Turnix_FX_Delay.h"
#include "Turnix_FX_Distortion.h"
#include "Turnix_FX_Filter.h"
#include "Turnix_FX_Flanger.h"
#include "Turnix_FX_Freeverb.h"
#include "Turnix_FX_Phaser.h"
#include "Turnix_FX_Reverb.h"
#include "Turnix_FX_Flux.h"
#include "Turnix_FX_Noise_Bleach.h"
#include "Turnix_FX_Ombrel2.h"
#include "Turnix_FX_RingMod.h"
#include "slot/Engine_FX_Params.h"

// Tells whether the object for the current type has been built. It can be false even after
// own_init, which builds no distortion without a curve evaluator.
bool Engine_FX::own_exists() const noexcept
{
    switch (FX_TYPE)
    {
        case EffectType::delay:
            return FX_DELAY != nullptr;
        case EffectType::filter:
            return FX_FILTER != nullptr;
        case EffectType::distortion:
            return FX_DISTORTION != nullptr;
        // The two reverb names run crosswise: type reverb uses FX_FREEVERB, while vudadizi uses
        // FX_REVERB. The switches below that handle them keep the same pairing.
        case EffectType::reverb:
            return FX_FREEVERB != nullptr;
        case EffectType::vudadizi:
            return FX_REVERB != nullptr;
        case EffectType::flanger:
            return FX_FLANGER != nullptr;
        case EffectType::phaser:
            return FX_PHASER != nullptr;
        case EffectType::bit_reducer:
            return FX_BITRED != nullptr;
        case EffectType::ring_mod:
            return FX_RINGMOD != nullptr;
        case EffectType::flux:
            return FX_FLUX != nullptr;
        case EffectType::wavetable:
            return FX_OMBREL2 != nullptr;
        case EffectType::noise_gate:
            return FX_NOISE_BLEACH != nullptr;
        default:
            return false;
    }
}

// Builds the object for the current type only. One that exists is kept with the rate it has, so
// repeated calls do not lose its state; a new rate goes through own_set_rate.
void Engine_FX::own_init(double sampleRate, fast_Bezier* bezier)
{
    // Rates under 2000, and NaN, which fails the comparison, fall back to 44100: 0 gives 44100,
    // 2000 stays 2000.
    const double r = sampleRate >= 2000.0 ? sampleRate : 44100.0;
    switch (FX_TYPE)
    {
        case EffectType::delay:
            if (FX_DELAY == nullptr)
                FX_DELAY = new Turnix_FX_Delay(r);
            break;
        case EffectType::filter:
            if (FX_FILTER == nullptr)
                FX_FILTER = new Turnix_FX_Filter(r);
            break;
        case EffectType::distortion:
            // The only type here that needs a curve evaluator to exist at all. Without one the
            // pointer stays null and own_process leaves the sound unchanged; a later call with an
            // evaluator builds it.
            if (FX_DISTORTION == nullptr && bezier != nullptr)
                FX_DISTORTION = new Turnix_FX_Distortion(r, bezier);
            break;
        case EffectType::flanger:
            if (FX_FLANGER == nullptr)
                FX_FLANGER = new Turnix_FX_Flanger(r);
            break;
        case EffectType::reverb:
            if (FX_FREEVERB == nullptr)
                FX_FREEVERB = new Turnix_FX_Freeverb(r);
            break;
        case EffectType::vudadizi:
            if (FX_REVERB == nullptr)
                FX_REVERB = new Turnix_FX_Reverb(r);
            break;
        case EffectType::phaser:
            if (FX_PHASER == nullptr)
                FX_PHASER = new Turnix_FX_Phaser(r);
            break;
        case EffectType::bit_reducer:
            if (FX_BITRED == nullptr)
                FX_BITRED = new Turnix_FX_BitRed(r);
            break;
        // Without a curve evaluator the drawn waves stay silent; everything else plays.
        case EffectType::ring_mod:
            if (FX_RINGMOD == nullptr)
                FX_RINGMOD = new Turnix_FX_RingMod(r, bezier);
            break;
        case EffectType::flux:
            if (FX_FLUX == nullptr)
                FX_FLUX = new Turnix_FX_Flux(r);
            break;
        case EffectType::wavetable:
            if (FX_OMBREL2 == nullptr)
                FX_OMBREL2 = new Turnix_FX_Ombrel2(r, bezier);
            break;
        case EffectType::noise_gate:
            if (FX_NOISE_BLEACH == nullptr)
                FX_NOISE_BLEACH = new Turnix_FX_Noise_Bleach(r);
            break;
        default:
            break;
    }
}

// Passes r on as given, without the fallback that own_init applies, so the caller must supply a
// usable rate. A missing object is skipped and gets its rate when own_init builds it.
void Engine_FX::own_set_rate(double r)
{
    switch (FX_TYPE)
    {
        case EffectType::delay:
            if (FX_DELAY != nullptr)
                FX_DELAY->set_Samplerate(r);
            break;
        case EffectType::filter:
            if (FX_FILTER != nullptr)
                FX_FILTER->set_Samplerate(r);
            break;
        case EffectType::distortion:
            if (FX_DISTORTION != nullptr)
                FX_DISTORTION->set_Samplerate(r);
            break;
        case EffectType::flanger:
            if (FX_FLANGER != nullptr)
                FX_FLANGER->set_Samplerate(r);
            break;
        case EffectType::reverb:
            if (FX_FREEVERB != nullptr)
                FX_FREEVERB->set_Samplerate(r);
            break;
        case EffectType::vudadizi:
            if (FX_REVERB != nullptr)
                FX_REVERB->set_Samplerate(r);
            break;
        case EffectType::phaser:
            if (FX_PHASER != nullptr)
                FX_PHASER->set_Samplerate(r);
            break;
        case EffectType::bit_reducer:
            if (FX_BITRED != nullptr)
                FX_BITRED->set_Samplerate(r);
            break;
        case EffectType::ring_mod:
            if (FX_RINGMOD != nullptr)
                FX_RINGMOD->set_Samplerate(r);
            break;
        case EffectType::flux:
            if (FX_FLUX != nullptr)
                FX_FLUX->set_Samplerate(r);
            break;
        case EffectType::wavetable:
            if (FX_OMBREL2 != nullptr)
                FX_OMBREL2->set_Samplerate(r);
            break;
        case EffectType::noise_gate:
            if (FX_NOISE_BLEACH != nullptr)
                FX_NOISE_BLEACH->set_Samplerate(r);
            break;
        default:
            break;
    }
}

// Empties the delay and the two reverbs. The other types have no case here, so a call leaves them
// as they are; own_restart is what reaches them.
void Engine_FX::own_clear() noexcept
{
    switch (FX_TYPE)
    {
        case EffectType::delay:
            if (FX_DELAY != nullptr)
                FX_DELAY->clear();
            break;
        case EffectType::reverb:
            if (FX_FREEVERB != nullptr)
                FX_FREEVERB->clear();
            break;
        case EffectType::vudadizi:
            if (FX_REVERB != nullptr)
                FX_REVERB->Clear_Buffers();
            break;
        default:
            break;
    }
}

// Hands the slot's switch state to the effect's own restart. The delay has no case, so it depends
// on own_clear having run first; the two reverbs are covered by both calls.
void Engine_FX::own_restart(bool on) noexcept
{
    switch (FX_TYPE)
    {
        case EffectType::filter:
            if (FX_FILTER != nullptr)
                FX_FILTER->restart(on);
            break;
        case EffectType::flanger:
            if (FX_FLANGER != nullptr)
                FX_FLANGER->restart(on);
            break;
        case EffectType::phaser:
            if (FX_PHASER != nullptr)
                FX_PHASER->restart(on);
            break;
        case EffectType::bit_reducer:
            if (FX_BITRED != nullptr)
                FX_BITRED->restart(on);
            break;
        case EffectType::distortion:
            if (FX_DISTORTION != nullptr)
                FX_DISTORTION->restart(on);
            break;
        case EffectType::reverb:
            if (FX_FREEVERB != nullptr)
                FX_FREEVERB->restart(on);
            break;
        case EffectType::vudadizi:
            if (FX_REVERB != nullptr)
                FX_REVERB->restart(on);
            break;
        case EffectType::ring_mod:
            if (FX_RINGMOD != nullptr)
                FX_RINGMOD->restart(on);
            break;
        case EffectType::flux:
            if (FX_FLUX != nullptr)
                FX_FLUX->restart(on);
            break;
        case EffectType::noise_gate:
            if (FX_NOISE_BLEACH != nullptr)
                FX_NOISE_BLEACH->restart(on);
            break;
        case EffectType::wavetable:
            if (FX_OMBREL2 != nullptr)
                FX_OMBREL2->restart(on);
            break;
        default:
            // The delay: its clear (Clear_Buffers) already ran.
            break;
    }
}

// A missing object counts as inactive, so this can be called before own_init or after own_release
// without asking own_exists.
bool Engine_FX::own_active() const noexcept
{
    switch (FX_TYPE)
    {
        case EffectType::delay:
            return FX_DELAY != nullptr && FX_DELAY->is_active();
        case EffectType::filter:
            return FX_FILTER != nullptr && FX_FILTER->is_active();
        case EffectType::distortion:
            return FX_DISTORTION != nullptr && FX_DISTORTION->is_active();
        case EffectType::flanger:
            return FX_FLANGER != nullptr && FX_FLANGER->is_active();
        case EffectType::reverb:
            return FX_FREEVERB != nullptr && FX_FREEVERB->is_active();
        case EffectType::vudadizi:
            return FX_REVERB != nullptr && FX_REVERB->is_active();
        case EffectType::phaser:
            return FX_PHASER != nullptr && FX_PHASER->is_active();
        case EffectType::bit_reducer:
            return FX_BITRED != nullptr && FX_BITRED->is_active();
        case EffectType::ring_mod:
            return FX_RINGMOD != nullptr && FX_RINGMOD->is_active();
        case EffectType::flux:
            return FX_FLUX != nullptr && FX_FLUX->is_active();
        case EffectType::wavetable:
            return FX_OMBREL2 != nullptr && FX_OMBREL2->is_active();
        case EffectType::noise_gate:
            return FX_NOISE_BLEACH != nullptr && FX_NOISE_BLEACH->is_active();
        default:
            return false;
    }
}

// Deletes all twelve objects whatever FX_TYPE says, so one left from an earlier type goes too.
// Each pointer is set to null because own_init builds only where it finds null, and because a
// second call would otherwise delete the same object twice.
void Engine_FX::own_release() noexcept
{
    delete FX_DELAY;
    FX_DELAY = nullptr;
    delete FX_FLANGER;
    FX_FLANGER = nullptr;
    delete FX_PHASER;
    FX_PHASER = nullptr;
    delete FX_BITRED;
    FX_BITRED = nullptr;
    delete FX_DISTORTION;
    FX_DISTORTION = nullptr;
    delete FX_FILTER;
    FX_FILTER = nullptr;
    delete FX_FREEVERB;
    FX_FREEVERB = nullptr;
    delete FX_REVERB;
    FX_REVERB = nullptr;
    delete FX_RINGMOD;
    FX_RINGMOD = nullptr;
    delete FX_FLUX;
    FX_FLUX = nullptr;
    delete FX_OMBREL2;
    FX_OMBREL2 = nullptr;
    delete FX_NOISE_BLEACH;
    FX_NOISE_BLEACH = nullptr;
}

// Only sets a field; a curve to show comes back from the distortion's filter call, and
// process_distortion passes it to the generator.
void Engine_FX::Refresh_Curve_Display() noexcept
{
    if (FX_TYPE == EffectType::distortion && FX_DISTORTION != nullptr)
        FX_DISTORTION->curve_refresh = 3;
}

// Serves the types that need just the audio and the nodes; ring modulator, flux, wavetable and
// noise gate go through own_process_inputs instead. Parameters travel as the first value, the last
// value, a step or switch taken from the first value, or the whole run with its per-sample flag.
// With no object, left and right stay as they came.
void Engine_FX::own_process(float* left, float* right, int n)
{
    SG_Processor* const* q = SG_PROC;
    switch (FX_TYPE)
    {
        case EffectType::delay:
            // The first three parameters go in as the value they reach at the end of the
            // sub-block: with n = 64, values[63] if the flag is set, else values[0]. The fourth
            // keeps its whole run.
            if (FX_DELAY != nullptr)
                FX_DELAY->process(left, right, fx_param::last(q[0]->values, q[0]->per_sample, n),
                                  fx_param::last(q[1]->values, q[1]->per_sample, n),
                                  fx_param::last(q[2]->values, q[2]->per_sample, n), q[3]->values, q[3]->per_sample,
                                  fx_param::first(q[4]->values), fx_param::on(q[5]->values), n);
            break;
        case EffectType::filter:
            // q[5] is not read; a constant 0 takes its place in the argument list. q[2] becomes
            // one of 15 steps: 0.5 gives floor((0.5 + 1/28) x 14) = floor(7.5) = 7.
            if (FX_FILTER != nullptr)
                FX_FILTER->filter(left, right, q[0]->values, q[0]->per_sample, fx_param::first(q[1]->values),
                                  fx_param::step_index(q[2]->values[0], 14), q[3]->values, q[3]->per_sample,
                                  fx_param::on(q[4]->values), 0.0f, q[6]->values, q[6]->per_sample, q[7]->values,
                                  q[7]->per_sample, fx_param::on(q[8]->values), q[9]->values, q[9]->per_sample,
                                  q[10]->values, q[10]->per_sample, fx_param::on(q[11]->values), n);
            break;
        case EffectType::distortion:
            // process_distortion uses the pointer without testing it, so this check has to stay in
            // front of the call.
            if (FX_DISTORTION != nullptr)
                process_distortion(left, right, n);
            break;
        case EffectType::reverb:
            if (FX_FREEVERB != nullptr)
                FX_FREEVERB->process(left, right, fx_param::first(q[0]->values), fx_param::first(q[1]->values),
                                     q[2]->values, q[2]->per_sample, fx_param::on(q[3]->values), n);
            break;
        case EffectType::vudadizi:
            if (FX_REVERB != nullptr)
            {
                // The test after this call sees the fade as this sub-block left it. It asks for
                // exactly 0, so a fade that has only come near zero does not yet empty the
                // buffers.
                FX_REVERB->process(left, right, fx_param::first(q[0]->values), q[1]->values, q[1]->per_sample,
                                   fx_param::first(q[2]->values), fx_param::first(q[3]->values),
                                   fx_param::first(q[4]->values), fx_param::first(q[5]->values),
                                   fx_param::first(q[6]->values), q[7]->values, q[7]->per_sample,
                                   fx_param::on(q[8]->values), n);
                // Faded out: emptied, so switching on again starts from silence.
                if (!fx_param::on(q[8]->values) && FX_REVERB->fade_level == 0.0f && FX_REVERB->holds_sound)
                    FX_REVERB->Clear_Buffers();
            }
            break;
        case EffectType::flanger:
            // q[2] becomes a sign: below 0.5 gives +1, 0.5 and above gives -1. This differs at the
            // border from the switches, where 0.5 still counts as off.
            if (FX_FLANGER != nullptr)
                FX_FLANGER->process(left, right, q[0]->values, q[0]->per_sample, q[1]->values, q[1]->per_sample,
                                    q[2]->values[0] < 0.5f ? 1.0f : -1.0f, q[3]->values, q[3]->per_sample, q[4]->values,
                                    q[4]->per_sample, fx_param::on(q[5]->values), n);
            break;
        case EffectType::phaser:
            if (FX_PHASER != nullptr)
                FX_PHASER->process(left, right, q[0]->values, q[0]->per_sample, q[1]->values, q[1]->per_sample,
                                   q[2]->values, q[2]->per_sample, q[3]->values, q[3]->per_sample,
                                   fx_param::on(q[4]->values), n);
            break;
        case EffectType::bit_reducer:
            // q[2] becomes a whole number from 0 to 16: 0.5 gives floor((0.5 + 1/32) x 16) =
            // floor(8.5) = 8. The five switches q[5] to q[9] are told apart only by position, so
            // swapping two would still compile.
            if (FX_BITRED != nullptr)
                FX_BITRED->process(left, right, fx_param::first(q[0]->values), fx_param::first(q[1]->values),
                                   fx_param::step_index(q[2]->values[0], 16), q[3]->values, q[3]->per_sample,
                                   fx_param::first(q[4]->values), fx_param::on(q[5]->values),
                                   fx_param::on(q[6]->values), fx_param::on(q[7]->values), fx_param::on(q[8]->values),
                                   fx_param::on(q[9]->values), q[10]->values, q[10]->per_sample,
                                   fx_param::on(q[11]->values), n);
            break;
        default:
            break;
    }
}

// Runs the distortion with the curve of a generator and passes any display curve that comes back
// to that same generator. FX_DISTORTION and q[3] must not be null; the parent of q[3] may be.
void Engine_FX::process_distortion(float* left, float* right, int n)
{
    SG_Processor* const* q = SG_PROC;
    // The transfer curve is the current shape of the generator that feeds "WS 1".
    SG_Processor* parent = q[3]->parent;
    // Without a parent or a generator, owner and curve are both null, and the filter is still
    // called, with a null curve.
    SG* owner = parent != nullptr ? parent->sg : nullptr;
    // Asked for in each sub-block, so a shape that changes while playing is followed. Unlike the
    // display curve below, this one is not deleted here.
    KALP_SHAPE_Store* curve = owner != nullptr ? owner->Update_SG_LFO_SHAPE_MORPHED(nullptr, false) : nullptr;
    // A non-null result belongs to this method from here on: each path must delete it or hand it
    // over. The arguments 1.0 and 0.5 are constants with no node behind them.
    KALP_SHAPE_Store* display =
        FX_DISTORTION->filter(left, right, curve, fx_param::first(q[9]->values), fx_param::on(q[10]->values), 1.0,
                              q[11]->values, q[11]->per_sample, fx_param::on(q[12]->values), 0.5f, q[13]->values,
                              q[13]->per_sample, fx_param::on(q[14]->values), n);
    if (display == nullptr)
        return;
    // No generator can take the curve, so it is deleted here; returning without that would leak
    // it.
    if (owner == nullptr)
    {
        delete display;
        return;
    }
    // The generator owns one display curve at a time. The shape-editor update that copies it runs
    // under the same engine-owner flag as this block, never at the same time.
    delete owner->SG_DISPLAY_SHAPE;
    // The old curve had to be deleted first, since this line overwrites the pointer to it. The
    // change flag is set afterwards, when SG_DISPLAY_SHAPE already points to the new curve.
    owner->SG_DISPLAY_SHAPE = display;
    owner->display_changed = 1;
}

// Counterpart of own_process for the four types that need more than audio and nodes. trig goes to
// the ring modulator, flux and wavetable; aux3 and aux4 go only to the noise gate.
void Engine_FX::own_process_inputs(float* left, float* right, float* aux3, float* aux4, const int* trig, int n)
{
    SG_Processor* const* q = SG_PROC;
    switch (FX_TYPE)
    {
        case EffectType::ring_mod:
            if (FX_RINGMOD != nullptr)
            {
                // Filled by name because the node order does not follow the fields; nodes 14, 16,
                // 17, 20, 21 and 24 are not read here. A field and its _ps partner must come from
                // the same node, or a steady value could be read as a varying run.
                RingMod_Inputs in;
                in.note = q[0]->values;
                in.note_ps = q[0]->per_sample;
                in.pitch = q[1]->values;
                in.pitch_ps = q[1]->per_sample;
                in.sync = fx_param::on(q[3]->values);
                in.lr = q[4]->values;
                in.lr_ps = q[4]->per_sample;
                in.flux = fx_param::first(q[9]->values);
                in.volume = q[10]->values;
                in.volume_ps = q[10]->per_sample;
                in.fine_post = q[11]->values;
                in.fine_post_ps = q[11]->per_sample;
                in.pitch_post = q[12]->values;
                in.pitch_post_ps = q[12]->per_sample;
                in.wet_gain = q[13]->values;
                in.wet_gain_ps = q[13]->per_sample;
                in.fm = q[15]->values;
                in.fm_ps = q[15]->per_sample;
                // The three selectors turn the first value into a whole number: 0..6 for mode,
                // 0..38 for wave and 0..37 for scale. A mode value of 0.5 gives floor((0.5 + 1/12)
                // x 6) = floor(3.5) = 3.
                in.mode = fx_param::step_index(q[5]->values[0], 6);
                in.wave = fx_param::step_index(q[2]->values[0], 38);
                in.scale = fx_param::step_index(q[8]->values[0], 37);
                in.penv_x2 = fx_param::on(q[18]->values);
                in.v2a = fx_param::on(q[19]->values);
                in.slide_up = fx_param::first(q[22]->values);
                in.slide_down = fx_param::first(q[23]->values);
                in.phase = fx_param::first(q[25]->values);
                in.dry_wet = q[6]->values;
                in.dry_wet_ps = q[6]->per_sample;
                in.on = fx_param::on(q[7]->values);
                in.trig = trig;
                // Modes 1 and 5 with sync or input FM run in 8-sample pieces.
                FX_RINGMOD->process(left, right, in, n);
            }
            break;
        case EffectType::flux:
            if (FX_FLUX != nullptr)
            {
                Flux_Inputs in;
                // Node i feeds input i, so the order in Flux_Inputs must match the slot's
                // parameter order, and SG_PROC must hold at least kCount nodes. Unlike for the
                // ring modulator, switches and steps go in raw, neither compared nor rounded.
                for (int i = 0; i < Flux_Inputs::kCount; ++i)
                {
                    in.value[i] = q[i]->values;
                    in.per_sample[i] = q[i]->per_sample;
                }
                in.trig = trig;
                FX_FLUX->process(left, right, n, in);
            }
            break;
        case EffectType::wavetable:
            if (FX_OMBREL2 != nullptr)
            {
                Ombrel2_Inputs in;
                for (int i = 0; i < Ombrel2_Inputs::kCount; ++i)
                {
                    in.value[i] = q[i]->values;
                    in.per_sample[i] = q[i]->per_sample;
                }
                in.trig = trig;
                // Set before process in each sub-block, so the call below works with the present
                // ratio, not the one of the sub-block before.
                FX_OMBREL2->frequency_ratio = READAHEAD_VALUE;
                FX_OMBREL2->process(left, right, in, n);
            }
            break;
        case EffectType::noise_gate:
            if (FX_NOISE_BLEACH != nullptr)
            {
                Noise_Bleach_Inputs in;
                for (int i = 0; i < Noise_Bleach_Inputs::kCount; ++i)
                {
                    in.value[i] = q[i]->values;
                    in.per_sample[i] = q[i]->per_sample;
                }
                // The nodes go in one to one, as for flux, but trig is not passed on.
                // COMPUTE_WAVEFORMS is read anew at each call, so a change takes effect from the
                // next sub-block.
                FX_NOISE_BLEACH->process(left, right, aux3, aux4, in, COMPUTE_WAVEFORMS, n);
            }
            break;
        default:
            break;
    }
}
