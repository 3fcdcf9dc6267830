#include "freqsh/FreqShiftDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::freqsh
{

FreqShiftDesc::FreqShiftDesc()
    : AlgoDescBase(Param_NBR_ELT, "freqshift1", "Frequency Shifter\nFreq Shift\nFShift", { "pitch-shift" })
{
    using namespace param;
    auto& freq = use_desc_set_w().add_glob(
        Param_FREQ, std::make_shared<TplMapped<MapPiecewiseLinLog>>(-2500, 2500, "Frequency\nFreq", "Hz",
                                                                    HelperDispNum::Preset_FLOAT_STD, 0, "%+7.1f"));
    freq.use_mapper().set_first_value(-2500);
    freq.use_mapper().add_segment(1.0, 2500, false);
    freq.set_categ(3);
}

} // namespace mfx::pi::freqsh
