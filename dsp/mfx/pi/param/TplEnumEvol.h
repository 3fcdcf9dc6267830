// Enumerated descriptor whose labels can grow at the end without moving existing values: the
// normalised range is cut into a power-of-two number of steps and every value keeps a fixed
// position (0 at 0, 1 at 1, 2 at 1/2, 3 and 4 at 1/4 and 3/4, 5..8 at 1/8, 3/8, 5/8, 7/8, ...).
#pragma once

#include "mfx/pi/param/TplEnum.h"

#include <cstdint>
#include <vector>

namespace mfx
{
namespace pi
{
namespace param
{

class TplEnumEvol : public TplEnum
{
public:
    // The leading int is not used.
    TplEnumEvol(int unused, const char* labels, const char* name, const char* unit, int index = 0,
                const char* format = "%s");

    int get_nbr_steps() const { return _nbr_steps; }

protected:
    double do_conv_nrm_to_nat(double nrm) const override;
    double do_conv_nat_to_nrm(double nat) const override;

private:
    int32_t _nbr_steps = 1;
    std::vector<int32_t> _step_to_val; // _nbr_steps + 1 entries
    std::vector<double> _val_to_nrm;   // one entry per label
};

} // namespace param
} // namespace pi
} // namespace mfx
