/*
 * Builds the parameter list of the ladder filter: ten entries with their labels, display formats
 * and mappings from the normalised 0 to 1 range to natural values. All the work is done in the
 * constructor, which registers each entry in the global set under its Param index. Enumerated
 * entries carry only an ordered list of labels, so that order has to agree with the enums in the
 * header.
 */
#include "moog1/MoogLpfDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::moog1
{

MoogLpfDesc::MoogLpfDesc()
    : AlgoDescBase(Param_NBR_ELT, "moog1", "Moog filter\nMoog flt\nMoogF", { "eq:filter" })
{
    using namespace param;
    using Log = TplMapped<MapLog>;
    using Pw = TplMapped<MapPiecewiseLinLog>;
    ParamDescSet& set = use_desc_set_w();

    // A label's position is the parameter value, so this order must follow Mode, which also
    // selects the row of mixing weights: BP2 is fourth and Mode_BP2 is 3.
    set.add_glob(Param_MODE,
                 std::make_shared<TplEnum>("LP4\nLP2\nBP4\nBP2\nHP4\nHP2\nN4\nN2\nN2X\nPK", "Mode\nMo", "", 0, "%s"));
    set.add_glob(Param_VARIANT, std::make_shared<TplEnum>("Standard\nQuantize\nFlip", "Variant\nVar", "", 0, "%s"));
    auto& cutoff =
        set.add_glob(Param_CUTOFF, std::make_shared<Log>(20, 20000, "Cutoff frequency\nCutoff freq\nCutoff\nFreq\nF",
                                                         "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%7.1f"));
    cutoff.set_categ(3);
    auto& reso = set.add_glob(Param_RESO, std::make_shared<Pw>(0, 1.5, "Resonance\nReso\nR", "%",
                                                               HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    reso.use_mapper().set_first_value(0);
    // Slopes are 2, then 0.5, then 1.8, so the middle 30 % of the travel covers just 90 to 105 %
    // resonance and gives fine control there. For example, 0.6 maps to 0.9 + 0.15 x 0.5 = 0.975.
    reso.use_mapper().add_segment(0.45, 0.9, false);
    reso.use_mapper().add_segment(0.75, 1.05, false);
    reso.use_mapper().add_segment(1, 1.5, false);
    set.add_glob(Param_GAIN_COMP,
                 std::make_shared<Simple>("DC gain compensation\nGain compensation\nGain comp\nGComp\nGC"));
    set.add_glob(Param_SC_FM_ON, std::make_shared<TplEnum>("Off\nOn", "Side chain FM\nSideC FM\nScFM", "", 0, "%s"));
    auto& sc_amp = set.add_glob(
        Param_SC_FM_AMP,
        std::make_shared<Pw>(0, 10, "Side chain FM amplitude\nSide chain FM amp\nSideC FM amp\nScFM amp\nScA", "dB",
                             HelperDispNum::Preset_DB, 0, "%+5.1f"));
    sc_amp.use_mapper().set_first_value(0);
    // A logarithmic segment cannot start at 0, so a linear half runs from silence to 0 dB and the
    // logarithmic half goes on to +20 dB; 0.75 gives sqrt(10) = 3.16, or +10 dB.
    sc_amp.use_mapper().add_segment(0.5, 1, false);
    sc_amp.use_mapper().add_segment(1, 10, true);
    set.add_glob(Param_SELF_FM_ON, std::make_shared<TplEnum>("Off\nOn", "Self-FM\nSelFM\nSlFM", "", 0, "%s"));
    auto& self_amp = set.add_glob(
        Param_SELF_FM_AMP, std::make_shared<Pw>(0, 100, "Self-FM amplitude\nSelf-FM amp\nSelFM amp\nSlFM amp\nSlA",
                                                "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    self_amp.use_mapper().set_first_value(0);
    self_amp.use_mapper().add_segment(0.5, 1, false);
    // With a top of 100, 0.75 gives 10 (+20 dB) and full travel +40 dB.
    self_amp.use_mapper().add_segment(1, 100, true);
    auto& lpf = set.add_glob(Param_SELF_FM_LPF,
                             std::make_shared<Log>(20, 20000,
                                                   "Self-FM low-pass filter frequency\nSelf-FM LPF frequency\nSelf-FM "
                                                   "LPF freq\nSelFM LP freq\nSelFM freq\nSlFm freq\nSlF",
                                                   "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
    lpf.set_categ(3);
}

} // namespace mfx::pi::moog1
