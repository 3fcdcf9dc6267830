// Descriptor of the spectral freeze: FFT slots that hold a steady spectrum once switched on.
#pragma once

#include "common/AlgoDescBase.h"
#include "common/FreezeSlots.h"

namespace mfx::pi::sfreeze
{

enum Param : int
{
    Param_SLOT_BASE = 0,                    // freeze switch at 2s, gain at 2s + 1
    Param_XFADE = algo::freeze_param_xfade, // comb depth
    Param_XFADE_GAIN,                       // comb spacing
    Param_DRY_MODE,
    Param_PHASING,
    Param_CRYST_AMT,
    Param_CRYST_RAD,
    Param_NBR_ELT
};

class SpectralFreezeDesc : public AlgoDescBase
{
public:
    static constexpr int _nbr_slots = algo::freeze_nbr_slots;

    SpectralFreezeDesc();

protected:
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override;
};

} // namespace mfx::pi::sfreeze
