/*
 * Declares the effect's names, tags and parameters with their ranges and display formats. ColorMe
 * reads this set when it is constructed, to initialise its parameter state, and uses the enum
 * values directly as table indices.
 */
#include "colorme/ColorMeDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::colorme
{

ColorMeDesc::ColorMeDesc()
    : AlgoDescBase(Param_NBR_ELT, "colorme", "Color Me\nColorMe\nColMe", { "eq:filter", "vocal" })
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();

    set.add_glob(Param_MORPH, std::make_shared<Simple>("Vowel morphing\nMorphing\nMorph\nMor"));
    // A lower bound of 1 keeps the band gain from going negative, so the sections boost and do not
    // cut.
    set.add_glob(Param_RESO, std::make_shared<TplMapped<MapLog>>(1, 100, "Formant resonance\nFormant reso\nReso\nRes",
                                                                 "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    // A lower bound of 1 also keeps the reciprocal in update_coefs finite.
    set.add_glob(Param_Q, std::make_shared<TplMapped<MapLog>>(1, 100, "Formant selectivity\nFormant Q\nQ", "",
                                                              HelperDispNum::Preset_FLOAT_STD, 0, "%5.1f"));
    set.add_glob(Param_TRANSP,
                 std::make_shared<TplLin>(-12, 12, "Formant transpose\nFormant transp\nTranspose\nTransp\nTrn",
                                          "semitones", 0, "%+5.1f"));
    // ColorMe::update_param clamps both counts again, so a wider range here has no effect without
    // a change there.
    set.add_glob(Param_NBR_FORMANTS,
                 std::make_shared<TplInt>(2, 3, "Number of formants\nN formants\nFormants\nFrm", "", 0, "%.0f"));
    set.add_glob(Param_NBR_VOWELS,
                 std::make_shared<TplInt>(2, 4, "Number of vowels\nN vowels\nVowels\nVow", "", 0, "%.0f"));
    for (int k = 0; k < _max_nbr_vowels; ++k)
    {
        // The order of the names must match the rows within each set of ColorMe::_voice_tone_arr;
        // k + 1 numbers the vowels from 1.
        set.add_glob(Param_VOWEL_LIST + 2 * k,
                     std::make_shared<TplEnum>("i\n\xC3\xA9\n\xC3\xA8\na\nu\neu\n\xC5\x93\nou\nau\no",
                                               "Vowel %d type\nV %d type\nV%dT", "", k + 1, "%s"));
        // These names follow the order of the table's outer dimension.
        set.add_glob(Param_VOWEL_LIST + 2 * k + 1,
                     std::make_shared<TplEnum>("Call\nGD\nG&A", "Vowel %d set\nV %d set\nV%dS", "", k + 1, "%s"));
    }
}

} // namespace mfx::pi::colorme
