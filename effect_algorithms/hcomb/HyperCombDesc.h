// Descriptor of the tuned comb bank: eight feedback combs, each resonating at a note.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::hcomb
{

enum Param : int
{
    Param_TUNE = 0,
    Param_DURATION,
    Param_VOLUME,
    Param_FILTER_FREQ,
    Param_FILTER_RESO,
    Param_FILTER_DAMP,

    Param_VOICE_BASE
};

enum ParamVoice : int
{
    ParamVoice_POLARITY = 0,
    ParamVoice_NOTE,
    ParamVoice_FINETUNE,
    ParamVoice_DUR_MULT,
    ParamVoice_GAIN,

    ParamVoice_NBR_ELT
};

enum Polarity : int
{
    Polarity_OFF = 0,
    Polarity_POS,
    Polarity_NEG
};

constexpr int _nbr_voices = 8;
constexpr int _nbr_param = Param_VOICE_BASE + _nbr_voices * ParamVoice_NBR_ELT;

constexpr int param_voice(int voice, int elt) noexcept
{
    return Param_VOICE_BASE + voice * ParamVoice_NBR_ELT + elt;
}

class HyperCombDesc : public AlgoDescBase
{
public:
    // Default notes of the eight voices.
    static constexpr float _def_note_arr[_nbr_voices] = { 48, 52, 55, 59, 60, 62, 67, 72 };

    HyperCombDesc();

private:
    void add_voice(int voice);
};

} // namespace mfx::pi::hcomb
