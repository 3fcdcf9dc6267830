// Enumerated parameter descriptor over N labels: natural = floor((N - 1) n + 0.5), values 0..N-1;
// the text of a value is its label put through the format (usually "%s").
#pragma once

#include "mfx/piapi/ParamDescInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mfx
{
namespace pi
{
namespace param
{

class TplEnum : public piapi::ParamDescInterface
{
public:
    // labels: "\n"-separated (a trailing "\n" gives an empty last label).
    TplEnum(const char* labels, const char* name, const char* unit, int index = 0, const char* format = "%s");

    void set_flags(int32_t flags) { _flags = flags; }
    // The number the name was formatted with.
    int get_index() const { return _index; }
    int get_nbr_labels() const { return int(_label_list.size()); }
    const std::string& get_label(int val) const { return _label_list[size_t(val)]; }

protected:
    std::string do_get_name(int len) const override;
    std::string do_get_unit(int len) const override;
    int do_get_range() const override { return Range_DISCRETE; }
    int do_get_categ() const override { return 0; }
    int32_t do_get_flags() const override { return _flags; }
    double do_get_nat_min() const override { return 0; }
    double do_get_nat_max() const override { return double(_label_list.size()) - 1; }
    // Values outside 0..N-1 show the nearest label.
    std::string do_conv_nat_to_str(double nat, int len) const override;
    // A label contained in the text (case-insensitive, first label in list order), else a decimal
    // integer in range; false otherwise and on text that is not valid UTF-8.
    bool do_conv_str_to_nat(double& nat, const std::string& txt) const override;
    // Normalised values are limited to 0..1 (NaN to 0), so the result is always a valid label index.
    double do_conv_nrm_to_nat(double nrm) const override;
    double do_conv_nat_to_nrm(double nat) const override;

    int conv_nat_to_label_index(double nat) const;

private:
    int32_t _index;
    std::vector<std::string> _label_list;
    std::string _name;
    std::string _unit;
    std::string _format;
    int32_t _flags = 0;
};

} // namespace param
} // namespace pi
} // namespace mfx
