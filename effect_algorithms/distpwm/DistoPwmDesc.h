// Descriptor of the pulse-width distortion: one parameter, the pulse width.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::distpwm
{

enum Param : int
{
    Param_PULSE_WIDTH = 0,

    Param_NBR_ELT
};

class DistoPwmDesc final : public AlgoDescBase
{
public:
    DistoPwmDesc();
};

} // namespace mfx::pi::distpwm
