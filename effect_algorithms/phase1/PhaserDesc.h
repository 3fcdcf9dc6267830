// Descriptor of the analytic-signal phaser: frequency-shifted voices mixed with the dry signal.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::phase1
{

enum Param : int
{
    Param_SPEED = 0,
    Param_DEPTH,
    Param_FDBK_LEVEL,
    Param_FDBK_COLOR,
    Param_MIX,
    Param_PHASE_OFS,
    Param_PHASE_SET,
    Param_HOLD,
    Param_BPF_FREQ,
    Param_BPF_Q,
    Param_DIRECTION,
    Param_MONO_MIX,
    Param_STEREO_MIX,
    Param_AP_DELAY,
    Param_AP_COEF,

    Param_NBR_ELT
};

enum StereoMix : int
{
    StereoMix_SPAT_MIX = 0,
    StereoMix_SPAT_SEP,
    StereoMix_BI_MONO
};

class PhaserDesc : public AlgoDescBase
{
public:
    PhaserDesc();
};

} // namespace mfx::pi::phase1
