/*
 * Declares the tremolo's parameters and the piecewise speed and amount laws, which are kept in a
 * function of their own. Tremolo relies on the waveform list having the same order as the Waveform
 * enum.
 */
#include "trem1/TremoloDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::trem1
{

// Takes the indices from the caller, so another descriptor can place the same two laws elsewhere
// in its own list.
void add_speed_and_amount(ParamDescSet& set, int speed_index, int amount_index)
{
    using namespace param;
    using Piecewise = TplMapped<MapPiecewiseLinLog>;

    auto& speed = set.add_glob(speed_index, std::make_shared<Piecewise>(0.5, 50, "Speed\nSpd", "Hz",
                                                                        HelperDispNum::Preset_FLOAT_STD, 0, "%6.3f"));
    // Each segment starts where the previous one ended, so they must be added in rising order.
    // Position 0.45 lies 0.4 of the way through the linear part from 4 to 10 Hz and gives 6.4 Hz.
    speed.use_mapper().set_first_value(0.5);
    speed.use_mapper().add_segment(0.25, 4, true);
    speed.use_mapper().add_segment(0.75, 10, false);
    speed.use_mapper().add_segment(1, 50, true);
    speed.set_categ(2);

    auto& amount =
        set.add_glob(amount_index, std::make_shared<Piecewise>(0, 10, "Amount\nAmt", "%",
                                                               HelperDispNum::Preset_FLOAT_PERCENT, 0, "%6.1f"));
    amount.use_mapper().set_first_value(0);
    // Starts at zero, where a logarithmic law is impossible, so this segment is linear.
    amount.use_mapper().add_segment(0.25, 0.25, false);
    amount.use_mapper().add_segment(0.75, 1.5, true);
    amount.use_mapper().add_segment(1, 10, true);
}

TremoloDesc::TremoloDesc()
    : AlgoDescBase(Param_NBR_ELT, "tremolo1", "Tremolo", { "modulation" })
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();

    add_speed_and_amount(set, Param_SPEED, Param_AMOUNT);

    set.add_glob(Param_WAVEFORM,
                 std::make_shared<TplEnum>("Sine\nSquare\nTriangle\nSaw Up\nSaw Down", "Waveform\nWF", "", 0, "%s"));

    auto& sat =
        set.add_glob(Param_SAT, std::make_shared<TplLin>(0, 1, "Gain Staturation\nGain Sat\nGSat", "%", 0, "%5.1f"));
    sat.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);

    // Shifts the waveform before the amount scales it; at 1 a waveform of -1 leaves the gain
    // factor at 1.
    auto& bias = set.add_glob(Param_BIAS, std::make_shared<TplLin>(-1, 1, "Bias", "%", 0, "%+6.1f"));
    bias.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
}

} // namespace mfx::pi::trem1
