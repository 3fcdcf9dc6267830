// Descriptor of the delay-line pitch shifter: two crossfaded read heads at the pitch ratio.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::psh1
{

enum Param : int
{
    Param_PITCH = 0,
    Param_WIN_DUR,
    Param_NBR_ELT
};

class PitchShift1Desc final : public AlgoDescBase
{
public:
    PitchShift1Desc();
};

} // namespace mfx::pi::psh1
