#include "fv/FreeverbDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapPseudoLog.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <ratio>

namespace mfx::pi::fv
{

namespace
{

using MapFdbk = param::MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>;

} // namespace

FreeverbDesc::FreeverbDesc()
    : AlgoDescBase(Param_NBR_ELT, "freeverb", "Freeverb", { "reverb", "spatial" }, 2)
{
    using param::HelperDispNum;
    use_desc_set_w().add_glob(
        Param_REFLECT, std::make_shared<param::TplMapped<MapFdbk>>(0, 0.995, "Reflectivity\nReflect\nRf", "%",
                                                                   HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    use_desc_set_w().add_glob(
        Param_DAMP, std::make_shared<param::TplMapped<MapFdbk>>(0, 0.995, "Damping\nDamp\nD", "%",
                                                                HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    use_desc_set_w().add_glob(Param_LVL_WET,
                              std::make_shared<param::TplMapped<param::MapPseudoLog>>(
                                  0, 4, "Level Wet\nLvl Wet\nWet\nWL", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    use_desc_set_w().add_glob(Param_LVL_DRY,
                              std::make_shared<param::TplMapped<param::MapPseudoLog>>(
                                  0, 1, "Level Dry\nLvl Dry\nDry\nDL", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    auto& width =
        use_desc_set_w().add_glob(Param_WIDTH, std::make_shared<param::TplLin>(0, 1, "Width\nW", "%", 0, "%5.1f"));
    width.use_disp_num().set_scale(100);
    use_desc_set_w().add_glob(Param_MODE, std::make_shared<param::TplEnum>("Normal\nFreeze", "Mode\nM", "", 0, "%s"));
    auto& lc = use_desc_set_w().add_glob(
        Param_LOCUT, std::make_shared<param::TplMapped<param::MapLog>>(20, 4000, "Low Cut\nLow C\nLC", "Hz",
                                                                       HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    lc.set_categ(3);
    auto& hc = use_desc_set_w().add_glob(
        Param_HICUT, std::make_shared<param::TplMapped<param::MapLog>>(500, 20000, "High Cut\nHigh C\nHC", "Hz",
                                                                       HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    hc.set_categ(3);
}

} // namespace mfx::pi::fv
