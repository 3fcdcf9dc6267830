/*
 * Declares the controls of the effect: their ranges, mappings from knob travel to value, labels
 * from long to short, units and display formats. The ranges also serve the processing code, which
 * divides by the gain and by the supply load and therefore needs both lower limits above zero.
 * Choice labels are ordered to match the indices that Dist3::update_param compares.
 */
#include "dist3/Dist3Desc.h"

#include "dist3/Shaper.h"
#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplEnumEvol.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::dist3
{

Dist3Desc::Dist3Desc()
    : AlgoDescBase(Param_NBR_ELT, "dist3", "Distortion 3\nDistort 3\nDisto 3\nDist 3\nD3",
                   { "distortion", "amp-simulator" })
{
    using param::HelperDispNum;
    using TplLog = param::TplMapped<param::MapLog>;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;

    // Logarithmic over three decades, so equal travel multiplies the frequency by equal factors: a
    // third of the way gives 3 * 10 = 30 Hz, the default set in Dist3.
    use_desc_set_w()
        .add_glob(Param_HPF_FREQ, std::make_shared<TplLog>(3, 3000,
                                                           "Input high-pass filter cutoff frequency\nInput HPF "
                                                           "frequency\nHPF cutoff frequency\nHPF frequency\nHPF "
                                                           "freq\nHPF",
                                                           "Hz", p_std, 0, "%4.0f"))
        .set_categ(3);

    // The range is about -36 dB to +60 dB. The minimum must stay above zero, since update_param
    // divides by gains below 1.
    auto& gain = use_desc_set_w().add_glob(Param_GAIN,
                                           std::make_shared<TplPll>(1.0 / 64, 1024, "Distortion gain\nDist gain\nGain",
                                                                    "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    gain.use_mapper().set_first_value(1.0 / 64);
    // Unity sits at 0.2 of the travel: the six octaves below it take the first fifth and the ten
    // octaves above it the rest, which leaves finer control where the distortion grows.
    gain.use_mapper().add_segment(0.2, 1, true);
    gain.use_mapper().add_segment(1, 1024, true);

    // 64000 / 250 = 256 = 2^8, which fits eight doublings; the output limiter below spans 64 = 2^6
    // and uses six. Both defaults are the top of the range, where the limiters interfere least.
    use_desc_set_w()
        .add_glob(Param_SRL_IN, std::make_shared<TplPll>(250, 64000,
                                                         "Slew rate limiting, input\nSlew rate limit in\nSlew rate lim "
                                                         "in\nSlew rate in\nSRLI",
                                                         "Hz", p_std, 0, "%5.0f"))
        .use_mapper()
        .gen_log(8, 2.0);

    // Index 1, the second label, selects class B in update_param, so the order of the labels
    // matters.
    use_desc_set_w().add_glob(Param_CLASS, std::make_shared<param::TplEnum>("A\nB", "Class\nCla", "", 0, "%s"));
    use_desc_set_w().add_glob(Param_BIAS_S, std::make_shared<param::Simple>("Bias, static\nBias stat\nBSta"));
    use_desc_set_w().add_glob(Param_BIAS_D, std::make_shared<param::Simple>("Bias, dynamic\nBias dyn\nBDyn"));
    use_desc_set_w()
        .add_glob(Param_BIAS_LPF, std::make_shared<TplLog>(1, 1024,
                                                           "Bias low-pass filter cutoff frequency\nBias LPF cutoff "
                                                           "frequency\nBias LPF frequency\nBias LPF freq\nBias "
                                                           "LPF\nBLpf",
                                                           "Hz", p_std, 0, "%6.1f"))
        .set_categ(3);
    // Index 1 turns on feedback, which also makes Dist3 process in pieces of at most 16 samples.
    use_desc_set_w().add_glob(Param_BIAS_SRC, std::make_shared<param::TplEnum>(
                                                  "Direct\nFeedback", "Bias source\nBias src\nBSrc", "", 0, "%s"));
    // The labels come from the shaper itself, and the chosen index is handed on to
    // Shaper::set_type unchanged.
    use_desc_set_w().add_glob(
        Param_TYPE,
        std::make_shared<param::TplEnumEvol>(0, Shaper::_type_labels, "Distortion type\nDist type\nType", "", 0, "%s"));
    use_desc_set_w()
        .add_glob(Param_SRL_OUT, std::make_shared<TplPll>(250, 16000,
                                                          "Slew rate limiting, output\nSlew rate limit, out\nSlew rate "
                                                          "lim, out\nSlew rate out\nSRLO",
                                                          "Hz", p_std, 0, "%5.0f"))
        .use_mapper()
        .gen_log(6, 2.0);
    use_desc_set_w().add_glob(Param_PSU_ON, std::make_shared<param::TplEnum>(
                                                "Off\nOn", "PSU overload\nPSU ovrld\nPSU ovr\nPsuO", "", 0, "%s"));
    use_desc_set_w()
        .add_glob(Param_PSU_LOAD, std::make_shared<TplPll>(0.1, 10, "PSU load amount\nPSU load\nPsuL", "%",
                                                           HelperDispNum::Preset_FLOAT_PERCENT, 0, "%4.0f"))
        .use_mapper()
        .gen_log(4, 2.0);
    // Two octaves with the default of 55 Hz in the middle, since 27.5 * 110 = 55 * 55.
    use_desc_set_w()
        .add_glob(Param_PSU_FREQ,
                  std::make_shared<TplLog>(27.5, 110, "PSU frequency\nPSU freq\nPsuF", "Hz", p_std, 0, "%5.1f"))
        .set_categ(3);
    // Ten octaves, as 20 * 1024 = 20480; the default is the upper end.
    use_desc_set_w()
        .add_glob(Param_LPF_FREQ,
                  std::make_shared<TplLog>(20, 20480,
                                           "Low-pass filter cutoff frequency\nLPF cutoff frequency\nLPF frequency\nLPF "
                                           "freq\nLPF",
                                           "Hz", p_std, 0, "%5.0f"))
        .set_categ(3);
}

} // namespace mfx::pi::dist3
