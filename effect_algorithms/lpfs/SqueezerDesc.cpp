/*
 * Registers the squeezer's parameters, each under its Param index with a range, a mapping,
 * alternative names and a print format.
 */
#include "lpfs/SqueezerDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::lpfs
{

SqueezerDesc::SqueezerDesc()
    : AlgoDescBase(Param_NBR_ELT, "lpfs", "Filter Squeezer\nSqueezer", { "eq:filter" })
{
    using namespace param;
    using Log = TplMapped<MapLog>;
    ParamDescSet& set = use_desc_set_w();

    auto& freq = set.add_glob(Param_FREQ, std::make_shared<Log>(20, 20000, "F\nFreq\nFrequency\nCutoff Frequency", "Hz",
                                                                HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    freq.set_categ(3);
    freq.set_flags(1);
    auto& reso = set.add_glob(Param_RESO, std::make_shared<TplLin>(0, 1, "R\nReso\nResonance", "%", 0, "%5.1f"));
    reso.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    auto& color = set.add_glob(Param_COLOR, std::make_shared<TplLin>(0, 1, "C\nColor", "%", 0, "%5.1f"));
    color.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    // The bounds are linear gains, 2^-3 to 2^5, which the decibel preset shows as about -18.1 to
    // +30.1 dB.
    set.add_glob(Param_DRIVE,
                 std::make_shared<Log>(0.125, 32, "D\nDrive", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    // The labels must stay in the order of the Fold values: hard 0, soft 1, none 2.
    // Squeezer::Channel builds its filters in that order too.
    set.add_glob(Param_FOLD, std::make_shared<TplEnum>("Hard\nSoft\nNone", "F\nFold\nFoldback", "", 0, "%s"));
}

} // namespace mfx::pi::lpfs
