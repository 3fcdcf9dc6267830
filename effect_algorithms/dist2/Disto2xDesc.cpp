/*
 * Builds the parameter table of the effect, giving each index its range, value mapping, names and
 * display format. The constructor registers the global controls and calls register_stage twice for
 * the controls that both stages have in common. Indices come from the Param enum, where the stage
 * entries are offsets to be added to a base. Ranges are in the linear units that Disto2x reads,
 * even where the display shows dB or percent.
 */
#include "dist2/Disto2xDesc.h"

#include "dist2/DistoStage.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapPseudoLog.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/TplEnumEvol.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>

namespace mfx::pi::dist2
{

// Param_NBR_ELT is 18: four controls, two stages of five, then four more. Names are lists of
// variants separated by line feeds, from long to short.
Disto2xDesc::Disto2xDesc()
    : AlgoDescBase(Param_NBR_ELT, "dist2", "Double distortion\nDouble dist\nDist2x", { "distortion" })
{
    using param::HelperDispNum;
    using TplLog = param::TplMapped<param::MapLog>;
    using TplS = param::TplMapped<param::MapS<false>>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;

    // The range covers 12 octaves (5 * 4096 = 20480), and a logarithmic mapping gives each the
    // same share of the control. Such a mapping needs a lower bound above zero.
    use_desc_set_w()
        .add_glob(Param_XOVER,
                  std::make_shared<TplLog>(5, 20480, "Crossover frequency\nCrossover freq\nCrossover\nXover", "Hz",
                                           p_std, 0, "%5.0f"))
        .set_categ(3);
    use_desc_set_w()
        .add_glob(Param_LPF_IN,
                  std::make_shared<TplLog>(20, 20480,
                                           "Input low-pass filter cutoff frequency\nInput LPF frequency\nLPF freq\nLPF",
                                           "Hz", p_std, 0, "%5.0f"))
        .set_categ(3);
    // 0.0625 and 16 are reciprocals, about -24 and +24 dB, so the neutral gain of 1 falls in the
    // middle of the logarithmic range.
    use_desc_set_w().add_glob(
        Param_GAIN_ATK,
        std::make_shared<TplLog>(0.0625, 16, "Attack gain modifier\nAttack gain mod\nAttack gain\nAtk gain\nAtk G",
                                 "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
    use_desc_set_w().add_glob(
        Param_GAIN_SUS,
        std::make_shared<TplLog>(0.0625, 16, "Sustain gain modifier\nSustain gain mod\nSustain gain\nSus gain\nSus G",
                                 "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));

    // The first argument only numbers the labels, the second sets the indices: 4 to 8 here and 9
    // to 13 on the next line. Disto2x computes the same bases for its stages.
    register_stage(1, Param_STAGE_BASE);
    register_stage(2, Param_STAGE_BASE + Param_S_NBR_ELT);

    use_desc_set_w().add_glob(Param_MIX_S12, std::make_shared<TplS>(0, 1, "Stage 1-2 mix\nS12 mix", "%",
                                                                    HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    use_desc_set_w().add_glob(Param_MIX_LB, std::make_shared<TplS>(0, 1, "Low band mix\nLow mix\nL mix", "%",
                                                                   HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    // The linear template takes no display preset in its constructor, so the percentage is set
    // afterwards through use_disp_num.
    use_desc_set_w()
        .add_glob(Param_DENSITY, std::make_shared<param::TplLin>(0, 1, "Density\nDens", "%", 0, "%5.1f"))
        .use_disp_num()
        .set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    // The range includes 0, which a pure logarithm cannot represent, hence the pseudo-logarithmic
    // mapping.
    use_desc_set_w().add_glob(Param_THRESHOLD,
                              std::make_shared<param::TplMapped<param::MapPseudoLog>>(
                                  0, 1, "Threshold\nThresh\nThr", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"));
}

// stage replaces each %d in the names, while base is added to the Param_S_ offsets. A base that
// overlaps another group would register the same indices twice.
void Disto2xDesc::register_stage(int stage, int base)
{
    using param::HelperDispNum;
    using TplLog = param::TplMapped<param::MapLog>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;

    use_desc_set_w()
        .add_glob(base + Param_S_HPF,
                  std::make_shared<TplLog>(3, 3000,
                                           "Stage %d input high-pass filter cutoff frequency\nStage %d input HPF "
                                           "frequency\nStage %d HPF cutoff frequency\nStage %d HPF frequency\nStage %d "
                                           "HPF freq\nStage %d HPF\nS%d HPF",
                                           "Hz", p_std, stage, "%4.0f"))
        .set_categ(3);
    // Disto2x hands this value to set_bias, which doubles it, so the stage works with -2 to 2.
    use_desc_set_w()
        .add_glob(base + Param_S_BIAS,
                  std::make_shared<param::TplLin>(-1, 1, "Stage %d bias\nS%d bias", "%", stage, "%+6.1f"))
        .use_disp_num()
        .set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
    // The position of a label in the list is the type number passed to set_type, so the list and
    // the Type enum must stay in the same order.
    use_desc_set_w().add_glob(
        base + Param_S_TYPE,
        std::make_shared<param::TplEnumEvol>(0, DistoStage::_type_labels,
                                             "Stage %d distortion type\nStage %d disto type\nStage %d type\nS%d type",
                                             "", stage, "%s"));
    // 0.1 to 1000 is -20 to +60 dB. The lower bound also keeps set_gain from dividing by zero.
    use_desc_set_w().add_glob(base + Param_S_GAIN,
                              std::make_shared<TplLog>(0.1, 1000, "Stage %d distortion gain\nStage %d gain\nS%d gain",
                                                       "dB", HelperDispNum::Preset_DB, stage, "%+5.1f"));
    use_desc_set_w()
        .add_glob(base + Param_S_LPF,
                  std::make_shared<TplLog>(20, 20480,
                                           "Stage %d output low-pass filter cutoff frequency\nStage %d output LPF "
                                           "frequency\nStage %d LPF cutoff frequency\nStage %d LPF frequency\nStage %d "
                                           "LPF freq\nStage %d LPF\nS%d LPF",
                                           "Hz", p_std, stage, "%5.0f"))
        .set_categ(3);
}

} // namespace mfx::pi::dist2
