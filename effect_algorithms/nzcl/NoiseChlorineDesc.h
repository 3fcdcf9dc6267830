// Descriptor of the notch bank: eight level-dependent notches in series per channel.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::nzcl
{

enum Param : int
{
    Param_GLOBAL_LVL = 0,
    Param_NOTCH_BASE,

    Param_NBR_ELT = Param_NOTCH_BASE + 8 * 3
};

enum NotchParam : int
{
    NotchParam_FREQ = 0,
    NotchParam_Q,
    NotchParam_LVL,

    NotchParam_NBR_ELT
};

class NoiseChlorineDesc : public AlgoDescBase
{
public:
    static constexpr int _nbr_notches = 8;

    NoiseChlorineDesc();

    static int get_index(int notch, NotchParam p) noexcept { return Param_NOTCH_BASE + notch * NotchParam_NBR_ELT + p; }

private:
    void add_notch(int notch);
};

} // namespace mfx::pi::nzcl
