/*
 * Declares the global detection and level parameters, then the same three parameters for each of
 * the four oscillators. The natural values set here are those DistoPwm2 reads back, so ranges,
 * list orders and index layout must agree with its code.
 */
#include "distpwm2/DistoPwm2Desc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapSq.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::distpwm2
{

DistoPwm2Desc::DistoPwm2Desc()
    : AlgoDescBase(Param_NBR_ELT, "distpwm2",
                   "Pulse Width Modulation distortion 2\nPWM distortion 2\nPWM disto 2\nPWM dis2",
                   { "distortion", "synth", "subharmonic" })
{
    using param::HelperDispNum;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;

    // The position in the list is the value tested in update_prefilter: 0 is flat, 1 the 500 Hz
    // low-pass and 2 the 50 Hz one.
    use_desc_set_w().add_glob(Param_PREFILTER, std::make_shared<param::TplEnum>(
                                                   "Weak\nMild\nStrong", "Pre-filter\nFilter\nFlt", "", 0, "%s"));
    use_desc_set_w().add_glob(Param_DETECT, std::make_shared<param::TplEnum>(
                                                "0-X\nPeak", "Detection method\nDetection\nDetect\nDet", "", 0, "%s"));
    // As amplitudes, 1e-6 to 1e-4 span -120 to -80 dB; the default set by DistoPwm2 is the upper
    // end.
    use_desc_set_w()
        .add_glob(Param_THRESHOLD, std::make_shared<TplPll>(1e-6, 1e-4, "Detection threshold\nThreshold\nThresh\nThr",
                                                            "dB", HelperDispNum::Preset_DB, 0, "%+4.0f"))
        .use_mapper()
        .gen_log(4, 2.0);
    use_desc_set_w()
        .add_glob(Param_DENSITY, std::make_shared<param::TplLin>(0, 1, "Density\nDens", "%", 0, "%5.1f"))
        .use_disp_num()
        .set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    use_desc_set_w()
        .add_glob(Param_SUSTAIN, std::make_shared<TplPll>(0, 1, "Sustain level\nSustain lvl\nSustain\nSust\nSus", "dB",
                                                          HelperDispNum::Preset_DB, 0, "%+5.1f"))
        .use_mapper()
        .gen_log(7, 2.0);
    // The range starts at 1e-4 (-80 dB) rather than 0, so the lowest setting still gates.
    use_desc_set_w()
        .add_glob(Param_GATE, std::make_shared<TplPll>(1e-4, 0.1, "Gate level\nGate lvl\nGate\nGat", "dB",
                                                       HelperDispNum::Preset_DB, 0, "%+6.1f"))
        .use_mapper()
        .gen_log(8, 2.0);

    // The order fixes the pitch of each oscillator, as DistoPwm2 pairs these positions with its
    // trigger periods 2, 1, 4 and 8. The index formula must match the one used there to read the
    // parameters.
    init_osc(Param_OSC_BASE + 0 * Param_OSC_NBR_ELT, "Standard", "Std", "St");
    init_osc(Param_OSC_BASE + 1 * Param_OSC_NBR_ELT, "Double", "Dbl", "Db");
    init_osc(Param_OSC_BASE + 2 * Param_OSC_NBR_ELT, "Sub 1", "Sub1", "S1");
    init_osc(Param_OSC_BASE + 3 * Param_OSC_NBR_ELT, "Sub 2", "Sub2", "S2");
}

// Adds the type, level and frequency of one oscillator, starting at first_index. Each label lists
// its variants from longest to shortest, one per line: for "Sub 1" the type label goes from "Sub 1
// pulse type" down to "S1PT".
void DistoPwm2Desc::init_osc(int first_index, const std::string& long_name, const std::string& mid_name,
                             const std::string& short_name)
{
    using param::HelperDispNum;
    const std::string& l = long_name;
    const std::string& m = mid_name;
    const std::string& s = short_name;

    const std::string type_name = l + " pulse type\n" + m + " pulse T\n" + m + " pulse\n" + s + "PT";
    // The entries must keep the order of DistoPwm2::PulseType, since the selected position is used
    // directly as the waveform type.
    use_desc_set_w().add_glob(
        first_index + Param_OSC_TYPE,
        std::make_shared<param::TplEnum>("Rect\nRamp\nCycle\nSine\nSaw", type_name.c_str(), "", 0, "%s"));

    const std::string lvl_name = l + " level\n" + m + " level\n" + m + " lvl\n" + s + "L";
    use_desc_set_w().add_glob(first_index + Param_OSC_LVL,
                              std::make_shared<param::TplMapped<param::MapSq<false>>>(
                                  0, 1, lvl_name.c_str(), "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));

    const std::string freq_name =
        l + " pulse frequency\n" + m + " pulse freq\n" + m + " P freq\n" + m + " PF\n" + s + "PF";
    // 20 * 2^10 = 20480, so the range is exactly ten octaves, in line with the 10 and 2.0 given to
    // gen_log. The lower limit above zero also matters to update_param, which divides by this
    // frequency.
    use_desc_set_w()
        .add_glob(first_index + Param_OSC_FREQ,
                  std::make_shared<param::TplMapped<param::MapPiecewiseLinLog>>(
                      20, 20480, freq_name.c_str(), "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%7.1f"))
        .use_mapper()
        .gen_log(10, 2.0);
}

} // namespace mfx::pi::distpwm2
