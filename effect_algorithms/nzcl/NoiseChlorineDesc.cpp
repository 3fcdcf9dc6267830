/*
 * Builds the parameter list of the effect: one global level, then frequency, selectivity and level
 * for each notch. The constructor sizes the base class by Param_NBR_ELT, and add_notch puts each
 * triple at the slots get_index gives, so the enums and the loop must agree: the level of notch 7
 * lands at 1 + 7 * 3 + 2 = 24, the last of 25.
 */
#include "nzcl/NoiseChlorineDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::nzcl
{

NoiseChlorineDesc::NoiseChlorineDesc()
    : AlgoDescBase(Param_NBR_ELT, "noisechlorine", "Noise chlorine\nNoise cl\nNoisCl",
                   { "noise-reduction", "dyn:gate/expander", "multiband" })
{
    using namespace param;
    auto& glob = use_desc_set_w().add_glob(Param_GLOBAL_LVL, std::make_shared<TplMapped<MapPiecewiseLinLog>>(
                                                                 1e-7, 1, "Global level\nGlob level\nGlob lvl\nGLvl",
                                                                 "dB", HelperDispNum::Preset_DB, 0, "%+6.1f"));
    glob.use_mapper().set_first_value(1e-7);
    // Three quarters of the travel cover 1e-7 to 1e-4 (-140 to -80 dB), and the last quarter
    // covers the remaining 80 dB, so low levels get the finer control.
    glob.use_mapper().add_segment(0.75, 1e-4, true);
    glob.use_mapper().add_segment(1, 1, true);
    for (int n = 0; n < _nbr_notches; ++n)
    {
        add_notch(n);
    }
}

void NoiseChlorineDesc::add_notch(int notch)
{
    using namespace param;
    using Log = TplMapped<MapLog>;
    ParamDescSet& set = use_desc_set_w();
    auto& freq = set.add_glob(get_index(notch, NotchParam_FREQ),
                              std::make_shared<Log>(20, 20480, "Notch %d frequency\nNotch %d freq\nN %d freq\nN%dF",
                                                    "Hz", HelperDispNum::Preset_FLOAT_STD, notch + 1, "%7.1f"));
    freq.set_categ(3);
    set.add_glob(get_index(notch, NotchParam_Q),
                 std::make_shared<Log>(0.125, 64, "Notch %d selectivity\nNotch %d Q\nN %d Q\nN%dQ", "",
                                       HelperDispNum::Preset_FLOAT_STD, notch + 1, "%5.2f"));
    auto& lvl = set.add_glob(
        get_index(notch, NotchParam_LVL),
        std::make_shared<TplMapped<MapPiecewiseLinLog>>(0, 16, "Notch %d level\nNotch %d lvl\nN %d lvl\nN%dL", "dB",
                                                        HelperDispNum::Preset_DB, notch + 1, "%+6.1f"));
    lvl.use_mapper().set_first_value(0);
    // A log curve cannot start at zero, so the first quarter is linear from 0 to 1/256; the rest
    // then spans twelve doublings up to 16.
    lvl.use_mapper().add_segment(0.25, 0.00390625, false);
    lvl.use_mapper().add_segment(1, 16, true);
}

} // namespace mfx::pi::nzcl
