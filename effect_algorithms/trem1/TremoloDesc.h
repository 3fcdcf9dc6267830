// Descriptor of the tremolo: an amplitude modulator with five waveforms.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::trem1
{

enum Param : int
{
    Param_SPEED = 0,
    Param_AMOUNT,
    Param_WAVEFORM,
    Param_SAT,
    Param_BIAS,

    Param_NBR_ELT
};

enum Waveform : int
{
    Waveform_SINE = 0,
    Waveform_SQUARE,
    Waveform_TRIANGLE,
    Waveform_SAW_UP,
    Waveform_SAW_DOWN,

    Waveform_NBR_ELT
};

// Speed and amount laws that both tremolos use.
void add_speed_and_amount(ParamDescSet& set, int speed_index, int amount_index);

class TremoloDesc : public AlgoDescBase
{
public:
    TremoloDesc();
};

} // namespace mfx::pi::trem1
