// Descriptor of the circuit-modelled wah pedal: an input stage and a soft-clipped resonator.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::wah2
{

enum Param : int
{
    Param_POS = 0,
    Param_TYPE,

    Param_NBR_ELT
};

class Wah2Desc : public AlgoDescBase
{
public:
    Wah2Desc();
};

} // namespace mfx::pi::wah2
