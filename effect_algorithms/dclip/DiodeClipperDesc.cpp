/*
 * Declares the four parameters of the diode clipper with their ranges, names and display formats;
 * the processor reads them back as natural values by the same Param indices.
 */
#include "dclip/DiodeClipperDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::dclip
{

DiodeClipperDesc::DiodeClipperDesc()
    : AlgoDescBase(Param_NBR_ELT, "dclip", "Diode clipper\nDiode clip\nD. clip\nDClip",
                   { "distortion", "amp-simulator" })
{
    using param::HelperDispNum;
    using TplLog = param::TplMapped<param::MapLog>;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;

    // A linear factor shown in decibels: 0.1 to 1000 reads as -20 to +60 dB.
    use_desc_set_w().add_glob(Param_GAIN, std::make_shared<TplLog>(0.1, 1000, "Distortion gain\nDist gain\nGain\nG",
                                                                   "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));

    auto& cutoff = use_desc_set_w().add_glob(
        Param_CUTOFF,
        std::make_shared<TplLog>(20, 20480,
                                 "Low-pass filter cutoff frequency\nLPF cutoff frequency\nLPF frequency\nLPF freq\nLPF",
                                 "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    cutoff.set_categ(3);

    // The order of the names is that of the rows in DiodeClipper::_diode_param_arr: rows 0 and 2
    // hold equal diodes, rows 1 and 3 unequal ones.
    use_desc_set_w().add_glob(
        Param_SHAPE, std::make_shared<param::TplEnum>("Sym-H\nAsym-H\nSym-S\nAsym-S", "Shape\nShp", "", 0, "%s"));

    // The level applies after the input scaling of 8 times the gain, so at level 1 and gain 1
    // clipping starts at an input of about 0.125.
    auto& preclip = use_desc_set_w().add_glob(
        Param_PRECLIP, std::make_shared<TplPll>(1, 100, "Preclip level\nPreclip lvl\nPreclip\nPCl", "dB",
                                                HelperDispNum::Preset_DB, 0, "%+5.1f"));
    preclip.use_mapper().gen_log(8, 2.0);
}

} // namespace mfx::pi::dclip
