#include "dclip/DiodeClipperDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::dclip
{

DiodeClipperDesc::DiodeClipperDesc()
{
    _info._unique_id = "dclip";
    _info._name = "Diode clipper\nDiode clip\nD. clip\nDClip";
    _info._tag_list = { "distortion", "amp-simulator" };

    using param::HelperDispNum;
    using TplLog = param::TplMapped<param::MapLog>;
    using TplPll = param::TplMapped<param::MapPiecewiseLinLog>;

    _desc_set.add_glob(Param_GAIN, std::make_shared<TplLog>(0.1, 1000, "Distortion gain\nDist gain\nGain\nG", "dB",
                                                            HelperDispNum::Preset_DB, 0, "%+5.1f"));

    auto& cutoff = _desc_set.add_glob(
        Param_CUTOFF,
        std::make_shared<TplLog>(20, 20480,
                                 "Low-pass filter cutoff frequency\nLPF cutoff frequency\nLPF frequency\nLPF freq\nLPF",
                                 "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    cutoff.set_categ(3);

    _desc_set.add_glob(Param_SHAPE,
                       std::make_shared<param::TplEnum>("Sym-H\nAsym-H\nSym-S\nAsym-S", "Shape\nShp", "", 0, "%s"));

    auto& preclip =
        _desc_set.add_glob(Param_PRECLIP, std::make_shared<TplPll>(1, 100, "Preclip level\nPreclip lvl\nPreclip\nPCl",
                                                                   "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    preclip.use_mapper().gen_log(8, 2.0);
}

piapi::PluginInfo DiodeClipperDesc::do_get_info() const
{
    return _info;
}

void DiodeClipperDesc::do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int DiodeClipperDesc::do_get_nbr_param(piapi::ParamCateg categ) const
{
    return _desc_set.get_nbr_param(categ);
}

const piapi::ParamDescInterface& DiodeClipperDesc::do_get_param_info(piapi::ParamCateg categ, int index) const
{
    return _desc_set.use_param(categ, index);
}

} // namespace mfx::pi::dclip
