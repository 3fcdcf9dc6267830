// Descriptor of the two-band double distortion: global controls and two stages of five parameters.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::dist2
{

enum Param : int
{
    Param_XOVER = 0,
    Param_LPF_IN,
    Param_GAIN_ATK,
    Param_GAIN_SUS,
    Param_STAGE_BASE,

    Param_S_HPF = 0,
    Param_S_BIAS,
    Param_S_TYPE,
    Param_S_GAIN,
    Param_S_LPF,
    Param_S_NBR_ELT,

    Param_MIX_S12 = Param_STAGE_BASE + 2 * Param_S_NBR_ELT,
    Param_MIX_LB,
    Param_DENSITY,
    Param_THRESHOLD,

    Param_NBR_ELT
};

class Disto2xDesc final : public AlgoDescBase
{
public:
    Disto2xDesc();

    void register_stage(int stage, int base);
};

} // namespace mfx::pi::dist2
