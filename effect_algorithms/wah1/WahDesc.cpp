/*
 * Declares the two parameters of the wah-wah, both mapped logarithmically.
 */
#include "wah1/WahDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::wah1
{

WahDesc::WahDesc()
    : AlgoDescBase(Param_NBR_ELT, "wah1", "Wah-wah", { "eq:filter" })
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();

    // The range covers five octaves, 120 x 32 = 3840. Its lower end must stay above 70 Hz, where
    // the damping computed by Wah::compute_proto falls to zero.
    auto& freq =
        set.add_glob(Param_FREQ, std::make_shared<TplMapped<MapLog>>(120, 3840, "Frequency\nFreq", "Hz",
                                                                     HelperDispNum::Preset_FLOAT_STD, 0, "%6.1f"));
    freq.set_categ(3);
    freq.set_flags(1);

    set.add_glob(Param_Q, std::make_shared<TplMapped<MapLog>>(1, 32, "Selectivity\nQ", "",
                                                              HelperDispNum::Preset_FLOAT_STD, 0, "%4.1f"));
}

} // namespace mfx::pi::wah1
