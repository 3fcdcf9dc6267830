// The volume slot (type 6) on a test bench: its parameter indices, and a start with every switch off
// but "On", unity level, centred pan, fully wet and the fine volume at its centre.
#pragma once

#include "slot_rig.h"

namespace slot_test
{

enum VolumeParam
{
    LEVEL,
    PAN,
    MAIN_DW,
    DRY_WET,
    ON,
    SYNC,
    WET_REC,
    EXPORT,
    OFFSET16,
    PH_INV,
    PH_SHF,
    R_AHEAD,
    P_LAW,
    VOL_FINE,
    VF_DB,
    VF_ON,
    KICK,
    HAS_DLY
};

struct VolumeSlot : SlotRig
{
    explicit VolumeSlot(double rate)
        : SlotRig(6, rate)
    {
        for (int i = 0; i < slot->NB_SG; ++i)
            set(i, 0.0f);
        set(LEVEL, 1.0f);
        set(PAN, 0.5f);
        set(DRY_WET, 1.0f);
        set(ON, 1.0f);
        set(VOL_FINE, 0.5f);
    }
};

} // namespace slot_test
