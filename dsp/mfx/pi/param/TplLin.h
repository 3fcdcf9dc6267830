// Linear parameter descriptor: natural = min + (max - min) n, shown through a number display.
#pragma once

#include "mfx/pi/param/HelperDispNum.h"
#include "mfx/piapi/ParamDescInterface.h"

#include <cstdint>
#include <string>

namespace mfx
{
namespace pi
{
namespace param
{

class TplLin : public piapi::ParamDescInterface
{
public:
    // name: variant list formatted with index (every integer conversion receives it); unit: variant
    // list; format: printf format of the displayed number (one double).
    TplLin(double val_min, double val_max, const char* name, const char* unit, int index = 0,
           const char* format = "%f");

    // Display set-up after construction (multiplier, offset, preset, format).
    HelperDispNum& use_disp_num() { return _disp_num; }
    const HelperDispNum& use_disp_num() const { return _disp_num; }
    void set_categ(int categ) { _categ = categ; }
    void set_flags(int32_t flags) { _flags = flags; }
    // The number the name was formatted with.
    int get_index() const { return _index; }

protected:
    std::string do_get_name(int len) const override;
    std::string do_get_unit(int len) const override;
    int do_get_range() const override { return Range_CONTINUOUS; }
    int do_get_categ() const override { return _categ; }
    int32_t do_get_flags() const override { return _flags; }
    double do_get_nat_min() const override { return _disp_num.get_nat_min(); }
    double do_get_nat_max() const override { return _disp_num.get_nat_max(); }
    std::string do_conv_nat_to_str(double nat, int len) const override;
    bool do_conv_str_to_nat(double& nat, const std::string& txt) const override;
    double do_conv_nrm_to_nat(double nrm) const override;
    double do_conv_nat_to_nrm(double nat) const override;

private:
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
