/*
 * Declares the parameters of the gate: one global level and eight band levels, all shown in dB,
 * with piecewise curves from the normalised 0..1 range to linear amplitude.
 */
#include "nzbl/NoiseBleachDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>
#include <string>

namespace mfx::pi::nzbl
{

NoiseBleachDesc::NoiseBleachDesc()
    : AlgoDescBase(Param_NBR_ELT, "noisebleach", "Noise bleach\nNoise bl\nNoisBl",
                   { "noise-reduction", "dyn:gate/expander", "multiband" })
{
    using namespace param;
    auto& glob = use_desc_set_w().add_glob(Param_GLOBAL_LVL, std::make_shared<TplMapped<MapPiecewiseLinLog>>(
                                                                 1e-7, 1, "Global level\nGlob level\nGlob lvl\nGLvl",
                                                                 "dB", HelperDispNum::Preset_DB, 0, "%+6.1f"));
    glob.use_mapper().set_first_value(1e-7);
    // Three quarters of the travel cover 1e-7 to 1e-4 (-140 to -80 dB) and the last quarter goes
    // up to 1. Position 0.375 falls at the geometric middle of the first segment, about 3.2e-6.
    glob.use_mapper().add_segment(0.75, 1e-4, true);
    glob.use_mapper().add_segment(1, 1, true);
    for (int b = 0; b < _nbr_bands; ++b)
    {
        add_band(b);
    }
}

void NoiseBleachDesc::add_band(int band)
{
    using namespace param;
    static const char* const band_range_0_arr[_nbr_bands] = { "20-125", "125-250", "250-500", "500-1k",
                                                              "1k-2k",  "2k-4k",   "4k-8k",   "8k-20k" };
    const std::string r = band_range_0_arr[band];
    const std::string name = "Band " + r + " level\nLevel " + r + "\nLvl " + r + "\n" + r + "\nB%dL";
    auto& lvl = use_desc_set_w().add_glob(Param_BAND_LVL + band,
                                          std::make_shared<TplMapped<MapPiecewiseLinLog>>(
                                              0, 16, name.c_str(), "dB", HelperDispNum::Preset_DB, band + 1, "%+6.1f"));
    lvl.use_mapper().set_first_value(0);
    // A logarithmic curve cannot start at 0, so the first quarter is linear up to 1/256. The rest
    // spans 12 doublings up to 16: position 0.5 gives 1/16.
    lvl.use_mapper().add_segment(0.25, 0.00390625, false);
    lvl.use_mapper().add_segment(1, 16, true);
}

} // namespace mfx::pi::nzbl
