// Descriptor of the diode clipper: four parameters (gain, low-pass cutoff, diode shape, preclip).
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::dclip
{

enum Param : int
{
    Param_GAIN = 0,
    Param_CUTOFF,
    Param_SHAPE,
    Param_PRECLIP,

    Param_NBR_ELT
};

class DiodeClipperDesc final : public AlgoDescBase
{
public:
    DiodeClipperDesc();
};

} // namespace mfx::pi::dclip
