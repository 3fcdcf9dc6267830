// Descriptor of the second pulse-width distortion: detection, level stage and four pulse
// oscillators ("Standard", "Double", "Sub 1", "Sub 2").
#pragma once

#include "common/AlgoDescBase.h"

#include <string>

namespace mfx::pi::distpwm2
{

enum Param : int
{
    Param_PREFILTER = 0,
    Param_DETECT,
    Param_THRESHOLD,
    Param_DENSITY,
    Param_SUSTAIN,
    Param_GATE,
    Param_OSC_BASE,

    Param_OSC_TYPE = 0,
    Param_OSC_LVL,
    Param_OSC_FREQ,
    Param_OSC_NBR_ELT,

    Param_NBR_ELT = Param_OSC_BASE + 4 * Param_OSC_NBR_ELT
};

class DistoPwm2Desc final : public AlgoDescBase
{
public:
    DistoPwm2Desc();

private:
    void init_osc(int first_index, const std::string& long_name, const std::string& mid_name,
                  const std::string& short_name);
};

} // namespace mfx::pi::distpwm2
