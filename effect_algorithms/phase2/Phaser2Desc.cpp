/*
 * Builds the parameter table of the all-pass phaser: speed, mix, feedback, chain length, sweep
 * bounds and feedback tap, followed by the shared LFO block. Phaser2 reads these values by Param
 * index and turns them into chain settings.
 */
#include "phase2/Phaser2Desc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>
#include <ratio>

namespace mfx::pi::phase2
{

Phaser2Desc::Phaser2Desc()
    : AlgoDescBase(Param_NBR_ELT, "phaser2", "Phaser AP", { "modulation" }, 2)
{
    using namespace param;
    using TplFdbk = TplMapped<MapSatBipolar<std::ratio<995, 1000>, std::ratio<1, 2>>>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;
    constexpr auto p_pct = HelperDispNum::Preset_FLOAT_PERCENT;
    ParamDescSet& set = use_desc_set_w();

    set.add_glob(Param_SPEED, std::make_shared<TplMapped<MapLog>>(0.01, 100, "Sp\nSpd\nSpeed", "Hz", p_std, 0, "%7.3f"))
        .set_categ(3);
    set.add_glob(Param_MIX,
                 std::make_shared<TplMapped<MapS<false>>>(0, 1, "Phase Mix\nPh Mix\nMix\nM", "%", p_pct, 0, "%5.1f"));
    // Negative feedback is allowed too, and both ends stay short of unity.
    set.add_glob(Param_FDBK, std::make_shared<TplFdbk>(-0.995, 0.995, "Feedback level\nFdbk level\nFeedback\nFdbk\nF",
                                                       "%", p_pct, 0, "%+6.1f"));
    // Counts pairs: Phaser2 doubles it, so 20 gives the 40 stages that bound the feedback source
    // below.
    set.add_glob(Param_NBR_STAGES, std::make_shared<TplInt>(1, 20, "Number of stages\nStages\nStg", "", 0, "%.0f"));
    const char* freq_names[2] = { "Minimum frequency\nMin freq\nMinF\nMF", "Maximum frequency\nMax freq\nMaxF\nMF" };
    // Relies on Param_FREQ_MAX directly following Param_FREQ_MIN in the enum.
    for (int k = 0; k < 2; ++k)
    {
        auto& freq = set.add_glob(Param_FREQ_MIN + k, std::make_shared<TplMapped<MapPiecewiseLinLog>>(
                                                          20, 20000, freq_names[k], "Hz", p_std, 0, "%4.0f"));
        freq.use_mapper().gen_log(10, 2.0);
        freq.set_categ(3);
    }
    // May exceed the current chain length; Phaser2::update_param limits it to the last stage.
    set.add_glob(Param_FDBK_SRC,
                 std::make_shared<TplInt>(1, 40, "Feedback source\nFdbk source\nFdbk src\nFSrc\nFS", "", 0, "%.0f"));

    // The LFO entries fill the indices from Param_LFO_BASE to the end, so the base must remain the
    // last entry before the count.
    lfoblock::add_desc(set, Param_LFO_BASE);
}

} // namespace mfx::pi::phase2
