/*
 * Declares the photocell phaser's parameters, with their ranges, curves and display formats, then
 * appends the LFO's own block. The natural values set here are the ones SkoolMood reads back, so
 * changing a range also changes what its formulas receive.
 */
#include "smood/SkoolMoodDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"
#include "mfx/pi/param/TplPan.h"

#include <memory>
#include <ratio>

namespace mfx::pi::smood
{

SkoolMoodDesc::SkoolMoodDesc()
    : AlgoDescBase(Param_NBR_ELT, "smood", "Skool-Mood\nSklMood\nSMood", { "modulation", "spatial" }, 2)
{
    using namespace param;
    using TplFdbk = TplMapped<MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;
    constexpr auto p_pct = HelperDispNum::Preset_FLOAT_PERCENT;
    ParamDescSet& set = use_desc_set_w();

    set.add_glob(Param_SPEED, std::make_shared<TplMapped<MapLog>>(0.01, 100, "Sp\nSpd\nSpeed", "Hz", p_std, 0, "%7.3f"))
        .set_categ(3);
    // The scale affects the displayed number only, while the stored value keeps the lo..hi range.
    auto add_lin =
        [&](int index, double lo, double hi, const char* name, const char* unit, const char* format, double scale)
    { set.add_glob(index, std::make_shared<TplLin>(lo, hi, name, unit, 0, format)).use_disp_num().set_scale(scale); };
    // Above 1 the swing exceeds the lamp's 0..1 range, and compute_lamp_drive clips it.
    add_lin(Param_WIDTH, 0, 1.4, "Width\nWd", "%", "%5.1f", 100);
    add_lin(Param_DEPTH, 0, 1, "Depth\nDp", "%", "%5.1f", 100);
    set.add_glob(Param_MIX,
                 std::make_shared<TplMapped<MapS<false>>>(0, 1, "Phase Mix\nPh Mix\nMix\nM", "%", p_pct, 0, "%5.1f"));
    // Bounds just below 1 in magnitude keep the feedback gain short of unity.
    set.add_glob(Param_FDBK, std::make_shared<TplFdbk>(-0.995, 0.995, "Feedback level\nFdbk level\nFeedback\nFdbk\nF",
                                                       "%", p_pct, 0, "%+6.1f"));
    // Stored as a fraction of a cycle and shown in degrees: 0.25 reads as 90.
    add_lin(Param_STEREO_DIF, -0.5, 0.5, "Stereo difference\nWd", "°", "%+4.0f", 360);
    add_lin(Param_CROSSMIX, -1, 1, "Channel crossmix\nChn crossmix\nChn Xmix\nChn X\nCx", "%", "%+6.1f", 100);
    set.add_glob(Param_PAN, std::make_shared<TplPan>("Stereo panning\nPanning\nPan"));

    // Has to stay last: Param_NBR_ELT is counted from this base.
    lfoblock::add_desc(set, Param_LFO_BASE);
}

} // namespace mfx::pi::smood
