/*
 * Declares the tremolo's parameters in the constructor, so the set is complete once the object
 * exists. Speed and amount come from a trem1 helper and the LFO settings from lfoblock; the others
 * are added here.
 */
#include "tremh/HarmTremDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"
#include "trem1/TremoloDesc.h"

#include <memory>

namespace mfx::pi::tremh
{

HarmTremDesc::HarmTremDesc()
    : AlgoDescBase(Param_NBR_ELT, "harmotremo", "Harmonic Tremolo\nHarmo Tremolo\nHarm Trem\nHTrem", { "modulation" },
                   2)
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();

    trem1::add_speed_and_amount(set, Param_SPEED, Param_AMOUNT);

    // The upper bound is fixed at 1, so a lower bound of -1 makes a setting bipolar and 0 makes it
    // unipolar.
    auto add_lin = [&](int index, double lo, const char* name, const char* format)
    {
        set.add_glob(index, std::make_shared<TplLin>(lo, 1, name, "%", 0, format))
            .use_disp_num()
            .set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    };
    add_lin(Param_BASS, -1, "Bass", "%+6.1f");
    add_lin(Param_TREBLE, -1, "Treb\nTreble", "%+6.1f");
    // The range reaches one octave to either side of 1500 Hz, the start value in HarmTrem.
    set.add_glob(Param_CUTOFF,
                 std::make_shared<TplMapped<MapLog>>(750, 3000, "Cut\nCutoff\nCutoff freq\nCutoff frequency", "Hz",
                                                     HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"))
        .set_categ(3);
    add_lin(Param_SAT, 0, "Gain Staturation\nGain Sat\nGSat", "%5.1f");
    add_lin(Param_BIAS, -1, "Bias", "%+6.1f");
    add_lin(Param_TONE, -1, "To\nTone", "%+6.1f");
    add_lin(Param_STEREO, 0, "St\nStereo", "%5.1f");

    // Fills the indices from Param_LFO_BASE on, for which the enum reserves lfoblock::Pos_NBR_ELT
    // entries.
    lfoblock::add_desc(set, Param_LFO_BASE, "SnH\nSplHold\nSample & Hold\nSample And Hold");
}

} // namespace mfx::pi::tremh
