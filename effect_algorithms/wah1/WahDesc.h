// Descriptor of the wah-wah: one resonant second-order section per channel.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::wah1
{

enum Param : int
{
    Param_FREQ = 0,
    Param_Q,

    Param_NBR_ELT
};

class WahDesc : public AlgoDescBase
{
public:
    WahDesc();
};

} // namespace mfx::pi::wah1
