// Descriptor of the vowel filter: formant peak cascades morphing between two to four vowels.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::colorme
{

enum Param : int
{
    Param_MORPH = 0,
    Param_RESO,
    Param_Q,
    Param_TRANSP,
    Param_NBR_FORMANTS,
    Param_NBR_VOWELS,
    Param_VOWEL_LIST, // type and set of vowel k (0..3) at Param_VOWEL_LIST + 2 k and + 2 k + 1

    Param_NBR_ELT = Param_VOWEL_LIST + 8
};

class ColorMeDesc : public AlgoDescBase
{
public:
    static constexpr int _max_nbr_vowels = 4;
    static constexpr int _nbr_vowel_types = 10;
    static constexpr int _nbr_vowel_sets = 3;

    ColorMeDesc();
};

} // namespace mfx::pi::colorme
