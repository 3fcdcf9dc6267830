/*
 * Declares the single pulse width parameter, stored in seconds and shown in milliseconds, with a
 * two-part curve that gives short widths half of the control travel.
 */
#include "distpwm/DistoPwmDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::distpwm
{

DistoPwmDesc::DistoPwmDesc()
    : AlgoDescBase(Param_NBR_ELT, "distpwm", "Pulse Width Modulation distortion\nPWM distortion\nPWM disto",
                   { "distortion", "synth" })
{
    using param::HelperDispNum;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;

    auto& pw = use_desc_set_w().add_glob(Param_PULSE_WIDTH,
                                         std::make_shared<TplPll>(0.000025, 0.0025, "Pulse Width\nPulse W\nPW", "ms",
                                                                  HelperDispNum::Preset_FLOAT_MILLI, 0, "%6.2f"));
    // Lower half linear from 0.025 to 0.25 ms, upper half logarithmic up to 2.5 ms.
    pw.use_mapper().set_first_value(0.000025);
    pw.use_mapper().add_segment(0.5, 0.00025, false);
    // A control position of 0.25 falls in the linear part and gives 0.1375 ms; 0.75 falls here and
    // gives about 0.79 ms, the geometric mean of the segment's ends.
    pw.use_mapper().add_segment(1.0, 0.0025, true);
    pw.set_flags(1);
}

} // namespace mfx::pi::distpwm
