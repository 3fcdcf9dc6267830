// Descriptor of the squeezer: a driven, resonant four-pole low-pass with shaped feedback.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::lpfs
{

enum Param : int
{
    Param_FREQ = 0,
    Param_RESO,
    Param_COLOR,
    Param_DRIVE,
    Param_FOLD,

    Param_NBR_ELT
};

enum Fold : int
{
    Fold_HARD = 0,
    Fold_SOFT,
    Fold_NONE,

    Fold_NBR_ELT
};

class SqueezerDesc : public AlgoDescBase
{
public:
    SqueezerDesc();
};

} // namespace mfx::pi::lpfs
