// Pan descriptor: natural -1 (left) .. +1 (right), 0 at normalised 0.5, through five linear pieces
// that give the middle more room; text "L 95", "Mid", "R 50"; unit "%".
#pragma once

#include "mfx/piapi/ParamDescInterface.h"

#include <cstdint>
#include <string>

namespace mfx
{
namespace pi
{
namespace param
{

class TplPan : public piapi::ParamDescInterface
{
public:
    explicit TplPan(const char* name = "Pan", int index = 0);

    void set_flags(int32_t flags) { _flags = flags; }
    // The number the name was formatted with.
    int get_index() const { return _index; }

protected:
    std::string do_get_name(int len) const override;
    std::string do_get_unit(int /*len*/) const override { return "%"; }
    int do_get_range() const override { return Range_CONTINUOUS; }
    int do_get_categ() const override { return 0; }
    int32_t do_get_flags() const override { return _flags; }
    double do_get_nat_min() const override { return -1; }
    double do_get_nat_max() const override { return 1; }
    std::string do_conv_nat_to_str(double nat, int len) const override;
    // Reads "Mid" (any case) as 0, and a percentage, optionally after "L" (left, negative) or "R":
    // "L 95", "R50", "-30". Results are limited to -1..1.
    bool do_conv_str_to_nat(double& nat, const std::string& txt) const override;
    double do_conv_nrm_to_nat(double nrm) const override;
    double do_conv_nat_to_nrm(double nat) const override;

private:
    int32_t _index;
    std::string _name;
    int32_t _flags = 0;
};

} // namespace param
} // namespace pi
} // namespace mfx
