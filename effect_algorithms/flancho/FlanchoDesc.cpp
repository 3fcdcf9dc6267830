/*
 * Declares the parameters of the flanger/chorus to the host side: each index of Param gets one
 * entry with its natural range, its mapping from the control's travel and its display format. The
 * ranges have to agree with the limits in FlanchoChn, and the label lists with the order of its
 * enums, because the processing works on these natural values.
 */
#include "flancho/FlanchoDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>
#include <ratio>

namespace mfx::pi::flancho
{

FlanchoDesc::FlanchoDesc()
    : AlgoDescBase(Param_NBR_ELT, "flancho", "FlanCho", { "modulation" }, 2)
{
    using namespace param;
    using TplFdbk = TplMapped<MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;
    constexpr auto p_pct = HelperDispNum::Preset_FLOAT_PERCENT;
    ParamDescSet& set = use_desc_set_w();

    // The scale affects the display only: a depth of 0.5 is stored as 0.5 and shown as 50 %, and a
    // phase of 0.25 is shown as 90 degrees.
    auto add_lin =
        [&](int index, double lo, double hi, const char* name, const char* unit, const char* format, double scale)
    { set.add_glob(index, std::make_shared<TplLin>(lo, hi, name, unit, 0, format)).use_disp_num().set_scale(scale); };

    auto& speed = set.add_glob(
        Param_SPEED, std::make_shared<TplMapped<MapPiecewiseLinLog>>(0.01, 1000, "Speed", "Hz", p_std, 0, "%7.3f"));
    // The first three quarters of the travel cover 0.01 to 10 Hz and the last quarter 10 to 1000
    // Hz, both logarithmic, so the middle of the control sits at 1 Hz. The channel takes a period
    // in seconds, the inverse of this value.
    speed.use_mapper().set_first_value(0.01);
    speed.use_mapper().add_segment(0.75, 10, true);
    speed.use_mapper().add_segment(1, 1000, true);
    speed.set_categ(3);
    add_lin(Param_DEPTH, 0, 1, "D\nDpt\nDepth", "%", "%5.2f", 100);
    set.add_glob(Param_DELAY, std::make_shared<TplMapped<MapLog>>(0.0002, 0.04, "D\nDly\nDelay", "ms",
                                                                  HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.2f"))
        .set_categ(1);
    // The magnitude stops at 0.995, just under unity gain round the loop; negative values invert
    // the fed-back signal.
    set.add_glob(Param_FDBK, std::make_shared<TplFdbk>(-0.995, 0.995, "F\nFdbk\nFeedback", "%", p_pct, 0, "%+6.1f"));
    set.add_glob(Param_WF_TYPE,
                 std::make_shared<TplEnum>("Sine\nTriangle\nParabola\nInv.para\nRamp up\nRamp down\nRandom",
                                           "T\nWf.T\nWaveform\nWaveform type", "", 0, "%s"));
    add_lin(Param_WF_SHAPE, -1, 1, "S\nWf.S\nShape\nWaveform shape", "%", "%+6.1f", 100);
    // The upper end equals FlanchoChn::_max_nbr_voices, beyond which set_nbr_voices clamps.
    set.add_glob(Param_NBR_VOICES, std::make_shared<TplInt>(1, 4, "#\nVc#\nNumber of voices", "", 0, "%1.0f"));
    add_lin(Param_PHASE_SET, 0, 1, "P\nPh.Set\nPhase set", "°", "%3.0f", 360);
    set.add_glob(Param_MIX, std::make_shared<TplMapped<MapS<false>>>(0, 1, "M\nMix", "%", p_pct, 0, "%5.1f"));
    set.add_glob(Param_MIX_MODE, std::make_shared<TplEnum>("Add\nSub", "M\nMix\nMix Mode", "", 0, "%s"));
    // The value is the position in the list, 0 or 1, not the factor itself.
    set.add_glob(Param_OVRSPL, std::make_shared<TplEnum>(
                                   "×1\n×4", "O\nOvr\nOvrspl\nOversamp\nOversampling\nOversampling rate", "", 0, "%s"));
}

} // namespace mfx::pi::flancho
