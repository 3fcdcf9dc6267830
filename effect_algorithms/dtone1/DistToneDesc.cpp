/*
 * Declares the three controls of the tone stage: a linear tone from 0 to 1, a signed middle
 * control and a logarithmic frequency, each with its names and display format.
 */
#include "dtone1/DistToneDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::dtone1
{

DistToneDesc::DistToneDesc()
    : AlgoDescBase(Param_NBR_ELT, "dtone1", "Distortion Tone Stage\nDistortion Tone\nDist Tone", { "eq:tilt" })
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();

    auto& tone = set.add_glob(Param_TONE, std::make_shared<TplLin>(0, 1, "Tone", "%", 0, "%5.1f"));
    // Changes only the text: a stored 0.5 reads 50.0.
    tone.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);

    auto& mid = set.add_glob(Param_MID, std::make_shared<TplLin>(-1, 1, "Mid Boost\nMid", "%", 0, "%+6.1f"));
    mid.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);

    // Two octaves, with 600 Hz as their geometric centre.
    auto& freq =
        set.add_glob(Param_FREQ, std::make_shared<TplMapped<MapLog>>(300, 1200, "Mid Frequency\nMid Freq\nMidF", "Hz",
                                                                     HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"));
    freq.set_categ(3);
}

} // namespace mfx::pi::dtone1
