// Parameter descriptor over a mapping class M between normalised and natural values (MapLog, MapS,
// MapSq, MapPseudoLog, MapSat, MapSatBipolar, MapRatio, MapPiecewiseLinLog). Normalised-to-natural
// results are limited to the natural range; the natural-to-normalised direction is not limited.
//
// Construction order: number display defaults, range, format, preset, name, then the mapping
// coefficients from the range (the saturating mappings throw std::range_error on a range they cannot
// map). A piecewise mapping is filled afterwards through use_mapper().
#pragma once

#include "mfx/pi/param/DescBase.h"
#include "mfx/pi/param/HelperDispNum.h"
#include "mfx/pi/param/MapRatio.h"
#include "mfx/pi/param/Tools.h"
#include "mfx/piapi/ParamDescInterface.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace mfx
{
namespace pi
{
namespace param
{

template <typename M>
class TplMapped : public piapi::ParamDescInterface
{
public:
    typedef M Mapper;

    TplMapped(double val_min, double val_max, const char* name, const char* unit,
              HelperDispNum::Preset preset = HelperDispNum::Preset_FLOAT_STD, int index = 0, const char* format = "%f")
        : _index(index)
        , _name(Tools::format_name(name, index))
        , _unit(unit != nullptr ? unit : "")
    {
        _disp_num.set_range(val_min, val_max);
        _disp_num.set_print_format(format);
        _disp_num.set_preset(preset);
        _mapper.config(val_min, val_max);
    }

    // The compressor's ratio parameters: 1/16..4, no unit, "%.1f", ratio display with infinity.
    explicit TplMapped(const char* name) requires std::is_same_v<M, MapRatio>
        : TplMapped(1.0 / 16, 4, name, "", HelperDispNum::Preset_RATIO_INF, 0, "%.1f")
    {
    }

    M& use_mapper() { return _mapper; }
    const M& use_mapper() const { return _mapper; }
    HelperDispNum& use_disp_num() { return _disp_num; }
    const HelperDispNum& use_disp_num() const { return _disp_num; }
    void set_categ(int categ) { _categ = categ; }
    void set_flags(int32_t flags) { _flags = flags; }
    // The number the name was formatted with.
    int get_index() const { return _index; }

protected:
    std::string do_get_name(int len) const override { return Tools::get_name_variant(_name, len); }
    std::string do_get_unit(int len) const override { return Tools::get_name_variant(_unit, len); }
    int do_get_range() const override { return Range_CONTINUOUS; }
    int do_get_categ() const override { return _categ; }
    int32_t do_get_flags() const override { return _flags; }
    double do_get_nat_min() const override { return _disp_num.get_nat_min(); }
    double do_get_nat_max() const override { return _disp_num.get_nat_max(); }
    std::string do_conv_nat_to_str(double nat, int len) const override
    {
        char txt[1024 + 1];
        _disp_num.conv_to_str(nat, txt, desc_util::text_limit(len));
        return txt;
    }
    bool do_conv_str_to_nat(double& nat, const std::string& txt) const override
    {
        return _disp_num.conv_from_str(txt.c_str(), nat) == 0;
    }
    double do_conv_nrm_to_nat(double nrm) const override
    {
        return desc_util::limit(_mapper.conv_norm_to_nat(nrm), _disp_num.get_nat_min(), _disp_num.get_nat_max());
    }
    double do_conv_nat_to_nrm(double nat) const override { return _mapper.conv_nat_to_norm(nat); }

private:
    M _mapper;
    HelperDispNum _disp_num;
    int32_t _index;
    std::string _name;
    std::string _unit;
    int32_t _categ = 0;
    int32_t _flags = 0;
};

} // namespace param
} // namespace pi
} // namespace mfx
