/*
 * Declares the ten parameters of the delay with their ranges, names and display formats. The
 * constructor calls one helper per kind of control, and left and right go through the same helper,
 * so both sides keep the same range and mapping. The ranges are in the units that the processing
 * code reads, such as seconds and linear gain; scales and formats only shape the text shown.
 */
#include "dly1/DelayDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapPseudoLog.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

namespace mfx::pi::dly1
{

DelayDesc::DelayDesc()
    : AlgoDescBase(Param_NBR_ELT, "delay1", "Delay", { "delay" }, 2)
{
    init_level(false);
    init_level(true);
    init_time(0);
    init_fdbk(0);
    init_filter(0);
    init_time(1);
    init_fdbk(1);
    init_filter(1);
    use_desc_set_w().add_glob(Param_LINK,
                              std::make_shared<param::TplEnum>("Off\nOn", "Link\nChn Link\nChannel Link", "", 0, "%s"));
    use_desc_set_w().add_glob(Param_PINGPONG, std::make_shared<param::TplMapped<param::MapS<false>>>(
                                                  0, 1, "PP\nPiPo\nPing-pong\nPing-pong feedback", "%",
                                                  param::HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
}

void DelayDesc::init_level(bool input_flag)
{
    const char* name =
        input_flag ? "MixI\nMix In\nInput mix\nInput mix level" : "MixD\nMix Dly\nDelay mix\nDelay mix level";
    // Linear gain from 0 to 10, so the top is +20 dB and 0 is silence.
    use_desc_set_w().add_glob(input_flag ? Param_LVL_IN : Param_LVL_DLY,
                              std::make_shared<param::TplMapped<param::MapPseudoLog>>(
                                  0, 10, name, "dB", param::HelperDispNum::Preset_DB, 0, "%+5.1f"));
}

void DelayDesc::init_time(int chn)
{
    const char* name = (chn == 0) ? "TL\nTime L\nTime Left" : "TR\nTime R\nTime Right";
    // Eight octaves, 15.625 ms to 4 s. The upper end has to stay within DelayChn::_max_time, which
    // is given to the lines as their maximum.
    use_desc_set_w().add_glob((chn == 0) ? Param_TIME_L : Param_TIME_R,
                              std::make_shared<param::TplMapped<param::MapLog>>(
                                  0.015625, 4, name, "ms", param::HelperDispNum::Preset_FLOAT_MILLI, 0, "%6.1f"));
}

void DelayDesc::init_fdbk(int chn)
{
    const char* name =
        (chn == 0) ? "FbkL\nFdbk L\nFeedback L\nFeedback Left" : "FbkR\nFdbk R\nFeedback R\nFeedback Right";
    auto& d = use_desc_set_w().add_glob((chn == 0) ? Param_FDBK_L : Param_FDBK_R,
                                        std::make_shared<param::TplLin>(0, 1, name, "%", 0, "%5.1f"));
    // The stored value stays within 0 to 1; 0.5 is shown as 50.0.
    d.use_disp_num().set_scale(100);
}

void DelayDesc::init_filter(int chn)
{
    const char* name = (chn == 0) ? "FltL\nFilter L\nFilter Left" : "FltR\nFilter R\nFilter Right";
    auto& d = use_desc_set_w().add_glob((chn == 0) ? Param_FILTER_L : Param_FILTER_R,
                                        std::make_shared<param::TplLin>(-1, 1, name, "%", 0, "%+6.1f"));
    // Negative values lower the upper corner of the band and positive ones raise the lower corner,
    // as Delay::update_filter() maps them.
    d.use_disp_num().set_scale(100);
}

} // namespace mfx::pi::dly1
