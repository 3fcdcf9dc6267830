// Descriptor of the ladder filter: a four-pole transistor ladder with ten responses and self-FM.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::moog1
{

enum Param : int
{
    Param_MODE = 0,
    Param_VARIANT,
    Param_CUTOFF,
    Param_RESO,
    Param_GAIN_COMP,
    Param_SC_FM_ON,
    Param_SC_FM_AMP,
    Param_SELF_FM_ON,
    Param_SELF_FM_AMP,
    Param_SELF_FM_LPF,

    Param_NBR_ELT
};

enum Mode : int
{
    Mode_LP4 = 0,
    Mode_LP2,
    Mode_BP4,
    Mode_BP2,
    Mode_HP4,
    Mode_HP2,
    Mode_N4,
    Mode_N2,
    Mode_N2X,
    Mode_PK,

    Mode_NBR_ELT
};

enum Variant : int
{
    Variant_STD = 0,
    Variant_QUANTIZE,
    Variant_FLIP,

    Variant_NBR_ELT
};

class MoogLpfDesc : public AlgoDescBase
{
public:
    MoogLpfDesc();

protected:
    // Pin 1 carries the side chain that modulates the cutoff.
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override
    {
        nbr_i = 2;
        nbr_o = 1;
        nbr_s = 0;
    }
};

} // namespace mfx::pi::moog1
