/*
 * Builds the parameter table of the comb bank at construction: six bank-wide controls first, then
 * a block of five controls per voice, placed through param_voice(). Ranges are given in natural
 * units, while the mappers and display presets decide how a control travels and how its value
 * reads.
 */
#include "hcomb/HyperCombDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::hcomb
{

HyperCombDesc::HyperCombDesc()
    : AlgoDescBase(_nbr_param, "hypercomb", "Hypercomb\nHComb", { "eq:filter" }, 0)
{
    using namespace param;
    using Piecewise = TplMapped<MapPiecewiseLinLog>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;
    ParamDescSet& set = use_desc_set_w();

    set.add_glob(Param_TUNE, std::make_shared<TplLin>(-12, 12, "Tune", "semitones", 0, "%+6.2f"));
    auto& dur =
        set.add_glob(Param_DURATION, std::make_shared<Piecewise>(0.01, 100, "Duration\nDur", "s", p_std, 0, "%7.2f"));
    dur.use_mapper().gen_log(8, 2);
    dur.set_categ(1);
    // A linear gain shown in dB: 0.01 reads as -40 dB and the top value, 1, as 0 dB, so this
    // control can only attenuate.
    auto& vol = set.add_glob(
        Param_VOLUME, std::make_shared<Piecewise>(0.01, 1, "Volume\nVol", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    vol.use_mapper().gen_log(4, 2);
    // 20 to 20480 Hz is exactly ten octaves (20 * 2^10), in step with the 10 given to gen_log().
    auto& freq =
        set.add_glob(Param_FILTER_FREQ,
                     std::make_shared<Piecewise>(20, 20480, "Filter frequency\nFilter freq\nFlt freq\nFFreq\nFreq\nFF",
                                                 "Hz", p_std, 0, "%5.0f"));
    freq.use_mapper().gen_log(10, 2);
    freq.set_categ(3);
    set.add_glob(Param_FILTER_RESO,
                 std::make_shared<Simple>("Filter resonance\nFilter reso\nflt reso\nFReso\nReso\nFR"));
    set.add_glob(Param_FILTER_DAMP, std::make_shared<Simple>("Filter damping\nDamping\nFDamp\nDamp\nFD"));

    // The last voice ends at slot 6 + 7 * 5 + 4 = 45, which fills the 46 slots announced to the
    // base class.
    for (int v = 0; v < _nbr_voices; ++v)
    {
        add_voice(v);
    }
}

void HyperCombDesc::add_voice(int voice)
{
    using namespace param;
    using Piecewise = TplMapped<MapPiecewiseLinLog>;
    ParamDescSet& set = use_desc_set_w();

    // The label order has to follow the Polarity enum: Off is 0, Pos is 1, Neg is 2.
    set.add_glob(
        param_voice(voice, ParamVoice_POLARITY),
        std::make_shared<TplEnum>("Off\nPos\nNeg", "Voice %d polarity\nV%d polarity\nV%d pol\nV%dP", "", voice, "%s"));
    set.add_glob(param_voice(voice, ParamVoice_NOTE),
                 std::make_shared<TplInt>(12, 92, "Voice %d note\nV%d note\nV%dN", "", voice, "%.0f"))
        .use_disp_num()
        .set_preset(HelperDispNum::Preset_MIDI_NOTE);
    // Stored in semitones and scaled by 100 for display only: 0.25 reads as 25 cents.
    set.add_glob(
           param_voice(voice, ParamVoice_FINETUNE),
           std::make_shared<TplLin>(-1, 1, "Voice %d finetune\nV%d finetune\nV%d ftune\nV%dFT", "cents", voice, "%.0f"))
        .use_disp_num()
        .set_scale(100);
    auto& dur =
        set.add_glob(param_voice(voice, ParamVoice_DUR_MULT),
                     std::make_shared<Piecewise>(
                         0.1, 10, "Voice %d duration multiplier\nVoice %d dur mult\nVoice %d dur\nV%d dur\nV%dD", "",
                         HelperDispNum::Preset_FLOAT_STD, voice, "%6.3f"));
    dur.use_mapper().gen_log(4, 2);
    // A linear gain from 0.1 to 10, that is -20 to +20 dB.
    auto& gain = set.add_glob(param_voice(voice, ParamVoice_GAIN),
                              std::make_shared<Piecewise>(0.1, 10, "Voice %d gain\nV%d gain\nV%dG", "dB",
                                                          HelperDispNum::Preset_DB, voice, "%+5.1f"));
    gain.use_mapper().gen_log(4, 2);
}

} // namespace mfx::pi::hcomb
