// Descriptor of the velvet-noise freeze: four slots per channel replaying a grain as texture.
#pragma once

#include "common/AlgoDescBase.h"
#include "common/FreezeSlots.h"

namespace mfx::pi::vfreeze
{

enum Param : int
{
    Param_SLOT_BASE = 0, // freeze switch at 2s, gain at 2s + 1
    Param_XFADE = algo::freeze_param_xfade,
    Param_XFADE_GAIN,
    Param_DRY_MODE,
    Param_GRAIN_SIZE,
    Param_DENSITY,
    Param_NBR_ELT
};

class VelvetFreezeDesc : public AlgoDescBase
{
public:
    static constexpr int _nbr_slots = algo::freeze_nbr_slots;

    VelvetFreezeDesc();
};

} // namespace mfx::pi::vfreeze
