/*
 * Declares the parameters of the speaker emulator with their ranges, laws and display formats. The
 * order of the names in the two lists matters, because SpeakerEmu uses the chosen index directly
 * as a voicing number or as a channel mask.
 */
#include "spkem/SpeakerEmuDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::spkem
{

SpeakerEmuDesc::SpeakerEmuDesc()
    : AlgoDescBase(Param_NBR_ELT, "spkemu1", "Speaker emulator\nSpeaker emu\nSpk emu", { "amp-simulator", "guitar" })
{
    using namespace param;
    using Log = TplMapped<MapLog>;
    ParamDescSet& set = use_desc_set_w();

    set.add_glob(Param_TYPE, std::make_shared<TplEnum>("0\n1A\n1B", "Type", "", 0, "%s"));
    // The linear gain range 1 to 4 reads as 0 to about +12 dB.
    set.add_glob(Param_MID_LVL,
                 std::make_shared<Log>(1, 4, "Mid level\nMid lvl\nM Lvl", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    auto& mid_freq =
        set.add_glob(Param_MID_FREQ, std::make_shared<Log>(1500, 3000, "Mid frequency\nMid freq\nM freq", "Hz",
                                                           HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"));
    mid_freq.set_categ(3);
    // Covers -60 to -20 dB. A logarithmic law needs a lower end above zero, so the treble cannot
    // be switched off completely.
    set.add_glob(Param_TREBLE_LVL, std::make_shared<Log>(0.001, 0.1, "Treble level\nTreble lvl\nT Lvl", "dB",
                                                         HelperDispNum::Preset_DB, 0, "%+5.1f"));
    auto& treble_freq =
        set.add_glob(Param_TREBLE_FREQ, std::make_shared<Log>(4000, 8000, "Treble frequency\nTreble freq\nT freq", "Hz",
                                                              HelperDispNum::Preset_FLOAT_STD, 0, "%4.0f"));
    treble_freq.set_categ(3);
    // The value is the comb's subtraction factor itself; 0.125 shows as 12.5 %.
    auto& comb =
        set.add_glob(Param_COMB_LVL, std::make_shared<TplLin>(0, 0.5, "Comb level\nComb lvl\nC Lvl", "%", 0, "%4.1f"));
    comb.use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    // Left is 1 and Right is 2, the bits that SpeakerEmu tests for channels 0 and 1.
    set.add_glob(Param_CHANNELS, std::make_shared<TplEnum>("All\nLeft\nRight", "Channels\nChn", "", 0, "%s"));
}

} // namespace mfx::pi::spkem
