// The eleven LFO-shape parameters that several modulation effects append to their tables, their
// change flags and how a change reaches an LfoModule. Header-only: each effect folder uses it.
#pragma once

#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/pi/param/HelperDispNum.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"

#include <cmath>
#include <memory>

namespace mfx::pi::lfoblock
{

// Positions inside the block, added to the effect's first block index.
enum Pos : int
{
    // The values are offsets from the effect's base index, so changing their order moves the
    // parameters to other slots.
    Pos_WAVEFORM = 0,
    Pos_SNH,
    Pos_SMOOTH,
    Pos_CHAOS,
    Pos_PH_DIST_AMT,
    Pos_PH_DIST_OFS,
    Pos_SIGN,
    Pos_POLARITY,
    Pos_VAR1,
    Pos_VAR2,
    Pos_PHASE_SET,

    // Number of consecutive slots an effect has to reserve from its base index.
    Pos_NBR_ELT
};

// Waveform labels in menu order.
enum Waveform : int
{
    // This order has to match both the label string in add_desc() and the table in
    // conv_waveform_to_type().
    Waveform_SINE = 0,
    Waveform_TRIANGLE,
    Waveform_SQUARE,
    Waveform_SAW,
    Waveform_PARABOLA,
    Waveform_BIPHASE,
    Waveform_N_PHASE,
    Waveform_VARISLOPE,
    Waveform_NOISE,

    Waveform_NBR_ELT
};

using LfoType = dsp::ctrl::lfo::LfoModule::Type;

// LFO type of a waveform label index; anything outside the menu is a sine. Biphase and N-Phase
// come in the opposite order in the menu and in the oscillator types.
inline LfoType conv_waveform_to_type(int wf) noexcept
{
    using M = dsp::ctrl::lfo::LfoModule;
    // Sine has no entry, as it is the fallback, so the table starts at the triangle and holds one
    // element less than the menu.
    static constexpr LfoType table[Waveform_NBR_ELT - 1] = {
        M::Type_TRIANGLE, M::Type_SQUARE,  M::Type_SAW,       M::Type_PARABOLA,
        M::Type_BIPHASE,  M::Type_N_PHASE, M::Type_VARISLOPE, M::Type_NOISE_FLT2,
    };
    // The shift by one skips the sine: label 3 (saw) reads entry 2, while label 0 gives -1 and
    // label 9 gives 8, both outside the table and so a sine.
    const int index = wf - 1;
    return (index >= 0 && index < Waveform_NBR_ELT - 1) ? table[index] : M::Type_SINE;
}

// Fills the block's descriptors from global slot base on.
inline void add_desc(ParamDescSet& set, int base, const char* snh_name = "SnH\nSplHold\nSample & hold\nSample and hold")
{
    using namespace param;
    // Percent parameters are stored from 0 to 1; only the display is in percent, so 0.5 reads as
    // 50.0.
    auto add_pct = [&](int pos, const char* name)
    {
        set.add_glob(base + pos, std::make_shared<TplLin>(0, 1, name, "%", 0, "%5.1f"))
            .use_disp_num()
            .set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    };
    set.add_glob(base + Pos_WAVEFORM,
                 std::make_shared<TplEnum>("Sine\nTriangle\nSquare\nSaw\nParabola\nBiphase\nN-Phase\nVarislope\nNoise",
                                           "W\nWavef\nWaveform", "", 0, "%s"));
    add_pct(Pos_SNH, snh_name);
    add_pct(Pos_SMOOTH, "Sm\nSmooth\nSmoothing");
    add_pct(Pos_CHAOS, "C\nChaos\nChaos amt\nChaos amount");
    add_pct(Pos_PH_DIST_AMT, "PDA\nPhDistA\nPhDistAmt\nPhase dist amt\nPhase dist amount\nPhase distortion amount");
    add_pct(Pos_PH_DIST_OFS, "PDO\nPhDistO\nPhDistOfs\nPhase dist ofs\nPhase dist offset\nPhase distortion offset");
    set.add_glob(base + Pos_SIGN, std::make_shared<TplEnum>("Normal\nInvert", "Si\nSign", "", 0, "%s"));
    set.add_glob(base + Pos_POLARITY,
                 std::make_shared<TplEnum>("Bipolar\nUnipolar", "Po\nPolar\nPolarity", "", 0, "%s"));
    add_pct(Pos_VAR1, "V1\nVar 1\nVariation 1");
    add_pct(Pos_VAR2, "V2\nVar 2\nVariation 2");
    // The phase is stored as a fraction of a cycle and shown in degrees: 0.25 reads as 90.
    auto& phase =
        set.add_glob(base + Pos_PHASE_SET, std::make_shared<TplLin>(0, 1, "PS\nPh set\nPhase set", "°", 0, "%3.0f"));
    phase.use_disp_num().set_scale(360);
}

// Change flags of the block and of the effect's speed parameter, and the update of one LFO.
class LfoParamBlock
{
public:
    // Defaults, ramps and flags. The LFO flag feeds main_flag.
    void init(ParamStateSet& state_set, const ParamDescSet& desc_set, int base, int speed_index, int waveform,
              fnd::util::ObserverInterface& main_flag)
    {
        // Kept for update(), which reads its values from the same slots.
        _base = base;
        _speed_index = speed_index;
        for (int pos = 0; pos < Pos_NBR_ELT; ++pos)
        {
            // The effect chooses its own starting waveform; the distortion amount starts at its
            // midpoint, 0.5, and the other parameters at 0.
            const double nat = (pos == Pos_WAVEFORM) ? double(waveform) : (pos == Pos_PH_DIST_AMT) ? 0.5 : 0.0;
            state_set.set_val_nat(desc_set, base + pos, nat);
        }
        // The speed belongs to the effect and may sit anywhere in its table, hence its separate
        // index.
        state_set.use_flag(speed_index).add_observer(_flag_speed);
        for (int pos : { Pos_CHAOS, Pos_PH_DIST_AMT, Pos_PH_DIST_OFS })
        {
            state_set.use_flag(base + pos).add_observer(_flag_ph_dist);
        }
        // The phase has a group of its own, so that moving another control does not send the LFO
        // back to the set phase.
        state_set.use_flag(base + Pos_PHASE_SET).add_observer(_flag_phase);
        for (int pos : { Pos_SNH, Pos_SMOOTH, Pos_SIGN, Pos_POLARITY })
        {
            state_set.use_flag(base + pos).add_observer(_flag_snh);
        }
        for (int pos : { Pos_WAVEFORM, Pos_VAR1, Pos_VAR2 })
        {
            state_set.use_flag(base + pos).add_observer(_flag_wf);
        }
        // Changes climb from parameter to group, then to the LFO flag and on to main_flag. This
        // lets update() leave early after testing a single flag.
        for (auto* f : { &_flag_speed, &_flag_ph_dist, &_flag_phase, &_flag_snh, &_flag_wf })
        {
            f->add_observer(_flag_lfo);
        }
        _flag_lfo.add_observer(main_flag);
    }

    // Marks the five groups as changed, so that the next update() sends all the settings again
    // even without force. This also applies the set phase again.
    void raise_flags()
    {
        for (auto* f : { &_flag_speed, &_flag_ph_dist, &_flag_phase, &_flag_snh, &_flag_wf })
        {
            f->set();
        }
    }

    void update(const ParamStateSet& state_set, dsp::ctrl::lfo::LfoModule& lfo, bool force)
    {
        dsp::ctrl::lfo::LfoModule* lfo_arr[1] = { &lfo };
        update(state_set, lfo_arr, 1, force);
    }

    // The same settings for several LFOs; a phase change goes to the first one only (the others
    // are placed against it by their owner). Returns true when the phase group ran.
    bool update(const ParamStateSet& state_set, dsp::ctrl::lfo::LfoModule* const lfo_arr[], int nbr_lfo, bool force)
    {
        // The LFO flag only says that some group changed. It is cleared here, and each group flag
        // is cleared by take() below. With force, the groups run even when nothing changed.
        if (_flag_lfo.get_state())
        {
            _flag_lfo.reset();
        }
        else if (!force)
        {
            return false;
        }
        // Reads the target values, so a change reaches the LFOs at once, without a ramp.
        auto target = [&](int pos) { return state_set.get_target_nat(_base + pos); };
        auto each = [&](auto&& fnc)
        {
            for (int k = 0; k < nbr_lfo; ++k)
            {
                fnc(*lfo_arr[k]);
            }
        };
        if (take(_flag_speed, force))
        {
            // The speed must be above zero, since the period is its inverse: a speed of 0.5 gives
            // a period of 2.
            const double period = 1.0 / state_set.get_target_nat(_speed_index);
            each([&](auto& lfo) { lfo.set_period(period); });
        }
        if (take(_flag_ph_dist, force))
        {
            each(
                [&](auto& lfo)
                {
                    lfo.set_chaos(float(target(Pos_CHAOS)));
                    lfo.set_phase_dist(float(target(Pos_PH_DIST_AMT)));
                    lfo.set_phase_dist_offset(float(target(Pos_PH_DIST_OFS)));
                });
        }
        // The result is kept because the caller needs it to know when to place the other LFOs
        // against the first.
        const bool phase_flag = take(_flag_phase, force);
        if (phase_flag && nbr_lfo > 0)
        {
            float p = float(target(Pos_PHASE_SET));
            // The range includes 1, a full turn, which is the same point as 0; it is brought back
            // so that set_phase() receives a value below 1.
            if (p >= 1)
            {
                p = 0;
            }
            lfo_arr[0]->set_phase(p);
        }
        if (take(_flag_snh, force))
        {
            each(
                [&](auto& lfo)
                {
                    lfo.set_snh(float(target(Pos_SNH)));
                    lfo.set_smooth(float(target(Pos_SMOOTH)));
                    // Two-way choices are stored as 0 or 1, so 0.5 separates them: true means
                    // inverted here and unipolar on the next line.
                    lfo.set_sign(target(Pos_SIGN) >= 0.5);
                    lfo.set_polarity(target(Pos_POLARITY) >= 0.5);
                });
        }
        if (take(_flag_wf, force))
        {
            // Rounds to the nearest label, so that a value such as 2.9 selects 3 and not 2.
            const int wf = int(std::floor(target(Pos_WAVEFORM) + 0.5));
            each(
                [&](auto& lfo)
                {
                    lfo.set_type(conv_waveform_to_type(wf));
                    lfo.set_variation(0, target(Pos_VAR1));
                    lfo.set_variation(1, target(Pos_VAR2));
                });
        }
        return phase_flag;
    }

private:
    // Reads and clears a group flag in one step. It is cleared under force too, otherwise the next
    // ordinary update would apply the same change twice.
    static bool take(fnd::util::NotificationFlagCascadeSingle& flag, bool force)
    {
        const bool set = flag.get_state();
        flag.reset();
        return set || force;
    }

    int _base = 0;
    int _speed_index = 0;
    // Gathers the five group flags below.
    fnd::util::NotificationFlagCascadeSingle _flag_lfo;
    fnd::util::NotificationFlagCascadeSingle _flag_speed;
    fnd::util::NotificationFlagCascadeSingle _flag_ph_dist;
    fnd::util::NotificationFlagCascadeSingle _flag_phase;
    fnd::util::NotificationFlagCascadeSingle _flag_snh;
    fnd::util::NotificationFlagCascadeSingle _flag_wf;
};

} // namespace mfx::pi::lfoblock
