// Integer parameter descriptor over [min, max]: natural = min + floor((max - min) n + 0.5).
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

class TplInt : public piapi::ParamDescInterface
{
public:
    TplInt(int val_min, int val_max, const char* name, const char* unit, int index = 0, const char* format = "%.0f");

    // E.g. to show a note number as a note name (Preset_MIDI_NOTE).
    HelperDispNum& use_disp_num() { return _disp_num; }
    const HelperDispNum& use_disp_num() const { return _disp_num; }
    void set_flags(int32_t flags) { _flags = flags; }
    // The number the name was formatted with.
    int get_index() const { return _index; }

protected:
    std::string do_get_name(int len) const override;
    std::string do_get_unit(int len) const override;
    int do_get_range() const override { return Range_DISCRETE; }
    int do_get_categ() const override { return 0; }
    int32_t do_get_flags() const override { return _flags; }
    double do_get_nat_min() const override { return _disp_num.get_nat_min(); }
    double do_get_nat_max() const override { return _disp_num.get_nat_max(); }
    std::string do_conv_nat_to_str(double nat, int len) const override;
    // Unreadable text: false with nat set to the natural minimum.
    bool do_conv_str_to_nat(double& nat, const std::string& txt) const override;
    // Normalised values are limited to 0..1 (NaN to 0), so the result is always inside the range.
    double do_conv_nrm_to_nat(double nrm) const override;
    double do_conv_nat_to_nrm(double nat) const override;

private:
    HelperDispNum _disp_num;
    int32_t _index;
    std::string _name;
    std::string _unit;
    int32_t _flags = 0;
};

} // namespace param
} // namespace pi
} // namespace mfx
