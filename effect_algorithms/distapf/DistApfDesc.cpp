/*
 * Declares the effect's names and its three global parameters, whose natural values DistApf reads
 * back.
 */
#include "distapf/DistApfDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::distapf
{

DistApfDesc::DistApfDesc()
    : AlgoDescBase(Param_NBR_ELT, "distapf", "All-pass filter distortion\nAll-pass distortion\nAll-pass dist\nAPF dist",
                   { "distortion" })
{
    using param::HelperDispNum;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;

    auto& gain = use_desc_set_w().add_glob(
        Param_GAIN, std::make_shared<TplPll>(1, 1024, "Gain\nG", "db", HelperDispNum::Preset_DB, 0, "%5.1f"));
    // Ten doublings span the range exactly, as 1024 is 2 to the power of 10.
    gain.use_mapper().gen_log(10, 2.0);

    auto& srl = use_desc_set_w().add_glob(
        Param_SRL,
        std::make_shared<TplPll>(250, 16000, "Slew rate limiting\nSlew rate limit\nSlew rate lim\nSlew rate\nSRL", "Hz",
                                 HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    // Likewise, six doublings lead from 250 to 16000.
    srl.use_mapper().gen_log(6, 2.0);

    // The literal is split after \x97 because a hex escape would otherwise swallow the digit that
    // follows. Item order matters: DistApf takes values from 0.5 up as 4x.
    use_desc_set_w().add_glob(
        Param_OVRSPL,
        std::make_shared<param::TplEnum>("\xC3\x97"
                                         "1\n\xC3\x97"
                                         "4",
                                         "Oversampling rate\nOversampling\nOversamp\nOvrspl\nOvrs\nOS", "", 0, "%s"));
}

} // namespace mfx::pi::distapf
