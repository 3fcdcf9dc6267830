// Descriptor of the eight-band noise gate: each octave band lowered as it falls to its threshold.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::nzbl
{

enum Param : int
{
    Param_GLOBAL_LVL = 0,
    Param_BAND_LVL, // + band index

    Param_NBR_ELT = Param_BAND_LVL + 8
};

class NoiseBleachDesc : public AlgoDescBase
{
public:
    static constexpr int _nbr_bands = 8;

    NoiseBleachDesc();

private:
    void add_band(int band);
};

} // namespace mfx::pi::nzbl
