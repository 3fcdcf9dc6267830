/*
 * Maps a normalised position to whole numbers and back, while the number display holds the range
 * and does the text conversion. Display, parsing and both mappings round with floor(x + 0.5), so
 * halves go up, for negative numbers too.
 */
#include "mfx/pi/param/TplInt.h"

#include "mfx/pi/param/DescBase.h"
#include "mfx/pi/param/Tools.h"

#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

TplInt::TplInt(int val_min, int val_max, const char* name, const char* unit, int index, const char* format)
    : _index(index)
    , _name(Tools::format_name(name, index))
    , _unit(unit != nullptr ? unit : "")
{
    _disp_num.set_preset(HelperDispNum::Preset_INT_BASE_0);
    _disp_num.set_range(val_min, val_max);
    _disp_num.set_print_format(format);
}

std::string TplInt::do_get_name(int len) const
{
    return Tools::get_name_variant(_name, len);
}

std::string TplInt::do_get_unit(int len) const
{
    return Tools::get_name_variant(_unit, len);
}

std::string TplInt::do_conv_nat_to_str(double nat, int len) const
{
    char txt[1024 + 1];
    _disp_num.conv_to_str(std::floor(nat + 0.5), txt, desc_util::text_limit(len));
    return txt;
}

bool TplInt::do_conv_str_to_nat(double& nat, const std::string& txt) const
{
    double val = 0;
    if (_disp_num.conv_from_str(txt.c_str(), val) != 0)
    {
        nat = _disp_num.get_nat_min();
        return false;
    }
    nat = std::floor(val + 0.5);
    return true;
}

double TplInt::do_conv_nrm_to_nat(double nrm) const
{
    const double lo = _disp_num.get_nat_min();
    const double hi = _disp_num.get_nat_max();
    const double n = desc_util::limit(nrm, 0, 1);
    // Over 0..3, n = 0.5 gives floor(1.5 + 0.5) = 2. The two end values get half as wide a slice
    // of 0..1 as the inner ones.
    return lo + std::floor((hi - lo) * n + 0.5);
}

double TplInt::do_conv_nat_to_nrm(double nat) const
{
    const double lo = _disp_num.get_nat_min();
    const double hi = _disp_num.get_nat_max();
    // A range holding a single value would divide by zero below.
    if (hi == lo)
    {
        return 0;
    }
    // Over 0..4, 2.6 counts as 3 and gives 0.75; a value outside the range gives a result outside
    // 0..1.
    return std::floor(nat - lo + 0.5) / (hi - lo);
}

} // namespace param
} // namespace pi
} // namespace mfx
