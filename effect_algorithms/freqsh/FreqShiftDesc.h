// Descriptor of the frequency shifter: every component of the input moved by the same number of hertz.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::freqsh
{

enum Param : int
{
    Param_FREQ = 0,

    Param_NBR_ELT
};

class FreqShiftDesc : public AlgoDescBase
{
public:
    FreqShiftDesc();
};

} // namespace mfx::pi::freqsh
