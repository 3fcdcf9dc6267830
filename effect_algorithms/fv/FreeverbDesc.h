// Descriptor of the comb/all-pass reverberator: reflection, damping, width, levels, freeze and filter.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::fv
{

enum Param : int
{
    Param_REFLECT = 0,
    Param_DAMP,
    Param_LVL_WET,
    Param_LVL_DRY,
    Param_WIDTH,
    Param_MODE,
    Param_LOCUT,
    Param_HICUT,
    Param_NBR_ELT
};

class FreeverbDesc final : public AlgoDescBase
{
public:
    FreeverbDesc();
};

} // namespace mfx::pi::fv
