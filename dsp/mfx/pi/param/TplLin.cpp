/*
 * Converts between normalised and natural values along one straight line whose ends are read from
 * the number display at each call, so the range is held in one place. Text goes through the same
 * display object, and names and units are picked from variant lists by length.
 */
#include "mfx/pi/param/TplLin.h"

#include "mfx/pi/param/DescBase.h"
#include "mfx/pi/param/Tools.h"

namespace mfx
{
namespace pi
{
namespace param
{

TplLin::TplLin(double val_min, double val_max, const char* name, const char* unit, int index, const char* format)
    : _index(index)
    , _name(Tools::format_name(name, index))
    , _unit(unit != nullptr ? unit : "")
{
    _disp_num.set_preset(HelperDispNum::Preset_FLOAT_STD);
    _disp_num.set_range(val_min, val_max);
    _disp_num.set_print_format(format);
}

std::string TplLin::do_get_name(int len) const
{
    return Tools::get_name_variant(_name, len);
}

std::string TplLin::do_get_unit(int len) const
{
    return Tools::get_name_variant(_unit, len);
}

std::string TplLin::do_conv_nat_to_str(double nat, int len) const
{
    char txt[1024 + 1];
    _disp_num.conv_to_str(nat, txt, desc_util::text_limit(len));
    return txt;
}

bool TplLin::do_conv_str_to_nat(double& nat, const std::string& txt) const
{
    return _disp_num.conv_from_str(txt.c_str(), nat) == 0;
}

double TplLin::do_conv_nrm_to_nat(double nrm) const
{
    const double lo = _disp_num.get_nat_min();
    const double hi = _disp_num.get_nat_max();
    // The input is not limited here: over -10..10, 0.75 gives 5 and 1.5 gives 20.
    return lo + (hi - lo) * nrm;
}

double TplLin::do_conv_nat_to_nrm(double nat) const
{
    const double lo = _disp_num.get_nat_min();
    const double hi = _disp_num.get_nat_max();
    // The range ends must differ, since their distance is the divisor.
    return (nat - lo) / (hi - lo);
}

} // namespace param
} // namespace pi
} // namespace mfx
