/*
 * Declares the gain, input high-pass cutoff and bias of the simple distortion, with the ranges,
 * names and formats in which a host shows them.
 */
#include "dist1/DistoSimpleDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::dist1
{

DistoSimpleDesc::DistoSimpleDesc()
    : AlgoDescBase(Param_NBR_ELT, "dist1", "Simple distortion\nSimple dist\nDist S", { "distortion" })
{
    using param::HelperDispNum;
    using TplLog = param::TplMapped<param::MapLog>;

    use_desc_set_w().add_glob(Param_GAIN, std::make_shared<TplLog>(0.1, 1000, "Distortion Gain\nGain", "dB",
                                                                   HelperDispNum::Preset_DB, 0, "%+5.1f"));
    // The range starts at 3 Hz, so a cutoff from here never equals the 0 that DistoSimple uses for
    // a value not read yet.
    auto& hpf = use_desc_set_w().add_glob(
        Param_HPF_FREQ,
        std::make_shared<TplLog>(3, 3000,
                                 "Input high-pass filter cutoff frequency\nInput HPF Frequency\nHPF Cutoff "
                                 "Frequency\nHPF Frequency\nHPF Freq",
                                 "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"));
    hpf.set_categ(3);
    // The natural range -1 to 1 reads as -100 to +100 %; a negative bias shifts the signal
    // downwards instead of upwards.
    auto& bias =
        use_desc_set_w().add_glob(Param_BIAS, std::make_shared<param::TplLin>(-1, 1, "Bias", "%", 0, "%+6.1f"));
    bias.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
}

} // namespace mfx::pi::dist1
