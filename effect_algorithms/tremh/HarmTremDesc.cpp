#include "tremh/HarmTremDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::tremh
{

HarmTremDesc::HarmTremDesc()
    : AlgoDescBase(Param_NBR_ELT, "harmotremo", "Harmonic Tremolo\nHarmo Tremolo\nHarm Trem\nHTrem", { "modulation" },
                   2)
{
    using namespace param;
    using Piecewise = TplMapped<MapPiecewiseLinLog>;
    ParamDescSet& set = use_desc_set_w();

    auto& speed = set.add_glob(Param_SPEED, std::make_shared<Piecewise>(0.5, 50, "Speed\nSpd", "Hz",
                                                                        HelperDispNum::Preset_FLOAT_STD, 0, "%6.3f"));
    speed.use_mapper().set_first_value(0.5);
    speed.use_mapper().add_segment(0.25, 4, true);
    speed.use_mapper().add_segment(0.75, 10, false);
    speed.use_mapper().add_segment(1, 50, true);
    speed.set_categ(2);

    auto& amount =
        set.add_glob(Param_AMOUNT, std::make_shared<Piecewise>(0, 10, "Amount\nAmt", "%",
                                                               HelperDispNum::Preset_FLOAT_PERCENT, 0, "%6.1f"));
    amount.use_mapper().set_first_value(0);
    amount.use_mapper().add_segment(0.25, 0.25, false);
    amount.use_mapper().add_segment(0.75, 1.5, true);
    amount.use_mapper().add_segment(1, 10, true);

    auto add_lin = [&](int index, double lo, const char* name, const char* format)
    {
        set.add_glob(index, std::make_shared<TplLin>(lo, 1, name, "%", 0, format))
            .use_disp_num()
            .set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    };
    add_lin(Param_BASS, -1, "Bass", "%+6.1f");
    add_lin(Param_TREBLE, -1, "Treb\nTreble", "%+6.1f");
    set.add_glob(Param_CUTOFF,
                 std::make_shared<TplMapped<MapLog>>(750, 3000, "Cut\nCutoff\nCutoff freq\nCutoff frequency", "Hz",
                                                     HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"))
        .set_categ(3);
    add_lin(Param_SAT, 0, "Gain Staturation\nGain Sat\nGSat", "%5.1f");
    add_lin(Param_BIAS, -1, "Bias", "%+6.1f");
    add_lin(Param_TONE, -1, "To\nTone", "%+6.1f");
    add_lin(Param_STEREO, 0, "St\nStereo", "%5.1f");

    lfoblock::add_desc(set, Param_LFO_BASE, "SnH\nSplHold\nSample & Hold\nSample And Hold");
}

} // namespace mfx::pi::tremh
