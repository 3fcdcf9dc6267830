/*
 * Fills the parameter set of the compressor/expander at construction, keying each parameter by its
 * Param index and giving it a natural range, names of several lengths, a unit and a print format.
 * Values stay in the units of the ranges; the display presets convert them only for the reader.
 */
#include "cpx/CompexDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapRatio.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::cpx
{

CompexDesc::CompexDesc()
    : AlgoDescBase(Param_NBR_ELT, "compex", "CompEx", { "dyn:compressor", "dyn:gate/expander" })
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();

    set.add_glob(Param_RATIO_H,
                 std::make_shared<TplMapped<MapRatio>>("RH\nRHi\nR.High\nRatio High\nRatio above threshold"));
    set.add_glob(Param_RATIO_L,
                 std::make_shared<TplMapped<MapRatio>>("RL\nRLo\nR.Low\nRatio Low\nRatio below threshold"));

    auto& thr =
        set.add_glob(Param_THRESH, std::make_shared<TplLin>(-14, 2, "Th\nThr\nThres\nThreshold", "dB", 0, "%+5.1f"));
    // The natural value is a base-2 logarithm, one unit being about 6.02 dB, so -14 to 2 reads as
    // roughly -84.3 to +12.0 dB.
    thr.use_disp_num().set_preset(HelperDispNum::Preset_DB_FROM_LOG2);

    // Times are held in seconds and shown in milliseconds: 0.0001 to 0.1 reads as 0.1 to 100 ms.
    set.add_glob(Param_ATTACK, std::make_shared<TplMapped<MapLog>>(0.0001, 0.1, "A\nAtk\nAttack\nAttack Time", "ms",
                                                                   HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.1f"));
    set.add_glob(Param_RELEASE, std::make_shared<TplMapped<MapLog>>(0.001, 1, "R\nRls\nRelease\nRelease Time", "ms",
                                                                    HelperDispNum::Preset_FLOAT_MILLI, 0, "%4.1f"));

    auto& gain = set.add_glob(Param_GAIN, std::make_shared<TplLin>(-8, 8, "G\nGain\nMakeup gain", "dB", 0, "%+5.1f"));
    gain.use_disp_num().set_preset(HelperDispNum::Preset_DB_FROM_LOG2);

    auto& knee =
        set.add_glob(Param_KNEE, std::make_shared<TplLin>(0, 4, "KS\nKnSh\nKnee S\nKnee shape", "dB", 0, "%4.1f"));
    knee.use_disp_num().set_preset(HelperDispNum::Preset_DB_FROM_LOG2);
}

} // namespace mfx::pi::cpx
