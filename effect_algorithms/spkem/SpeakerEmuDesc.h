// Descriptor of the speaker emulator: a fixed filter cascade and a short feed-forward comb.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::spkem
{

enum Param : int
{
    Param_TYPE = 0,
    Param_MID_LVL,
    Param_MID_FREQ,
    Param_TREBLE_LVL,
    Param_TREBLE_FREQ,
    Param_COMB_LVL,
    Param_CHANNELS,

    Param_NBR_ELT
};

enum Channels : int
{
    Channels_ALL = 0,
    Channels_LEFT,
    Channels_RIGHT
};

class SpeakerEmuDesc : public AlgoDescBase
{
public:
    SpeakerEmuDesc();
};

} // namespace mfx::pi::spkem
