/*
 * Builds the parameter table of the phaser: ranges, control curves, display names and number
 * formats. Two small helpers cover the linear and the list parameters, and the mapped ones are
 * added directly. Each entry is placed by its Param index, so the order of the calls here does not
 * matter but the enum does.
 */
#include "phase1/PhaserDesc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapS.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

#include <memory>
#include <ratio>

namespace mfx::pi::phase1
{

PhaserDesc::PhaserDesc()
    : AlgoDescBase(Param_NBR_ELT, "phaser1", "Phaser HT", { "modulation" }, 2)
{
    using namespace param;
    using TplFdbk = TplMapped<MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>>;
    constexpr auto p_std = HelperDispNum::Preset_FLOAT_STD;
    constexpr auto p_pct = HelperDispNum::Preset_FLOAT_PERCENT;
    ParamDescSet& set = use_desc_set_w();

    // The scale changes the displayed number only; the stored value keeps the natural range. A
    // phase set of 0.25 with a scale of 360 is shown as 90.
    auto add_lin =
        [&](int index, double lo, double hi, const char* name, const char* unit, const char* format, double scale)
    { set.add_glob(index, std::make_shared<TplLin>(lo, hi, name, unit, 0, format)).use_disp_num().set_scale(scale); };
    // A list parameter's value is the position of its label, so reordering labels changes the
    // meaning of stored settings.
    auto add_enum = [&](int index, const char* labels, const char* name)
    { set.add_glob(index, std::make_shared<TplEnum>(labels, name, "", 0, "%s")); };

    // On a logarithmic curve the middle of the control is the geometric mean, here 1 Hz between
    // 0.01 and 100.
    set.add_glob(Param_SPEED, std::make_shared<TplMapped<MapLog>>(0.01, 100, "S\nSpd\nSpeed", "Hz", p_std, 0, "%7.3f"))
        .set_categ(3);
    add_enum(Param_DEPTH, "4\n8\n16\n32", "D\nDpt\nDepth");
    // The range stops at 0.995, the same figure as the first ratio of TplFdbk, so feedback stays
    // below unity.
    set.add_glob(Param_FDBK_LEVEL, std::make_shared<TplFdbk>(0, 0.995, "F\nFdbk\nFdbk Lvl\nFdbk Level\nFeedback Level",
                                                             "%", p_pct, 0, "%5.1f"));
    add_lin(Param_FDBK_COLOR, 0, 1, "C\nCol\nFdbk Col\nFdbk Color\nFeedback Color", "%", "%3.0f", 360);
    set.add_glob(Param_MIX,
                 std::make_shared<TplMapped<MapS<false>>>(0, 1, "M\nMix\nPh Mix\nPhase Mix", "%", p_pct, 0, "%5.1f"));
    add_lin(Param_PHASE_OFS, -1, 1, "PO\nPh.Ofs\nOffset\nPhase Offset", "%", "%+5.0f", 360);
    add_lin(Param_PHASE_SET, 0, 1, "P\nPh.Set\nPhase Set", "°", "%3.0f", 360);
    add_enum(Param_HOLD, "Off\nOn", "H\nHold");
    set.add_glob(Param_BPF_FREQ,
                 std::make_shared<TplMapped<MapLog>>(
                     40, 10240, "F\nFreq\nBPF F\nBPF Freq\nBand-Pass Filter Cutoff Frequency", "Hz", p_std, 0, "%6.0f"))
        .set_categ(3);
    set.add_glob(Param_BPF_Q,
                 std::make_shared<TplMapped<MapLog>>(0.1, 10, "Q\nBPF Q\nBPF Selectivity\nBand-Pass Filter Selectivity",
                                                     "", p_std, 0, "%4.1f"));
    add_enum(Param_DIRECTION, "Down\nUp", "Direction\nDir\nD");
    add_enum(Param_MONO_MIX, "Left\nMixed", "Mono phase mix\nMono mix\nMono\nM");
    // The labels follow the order of the StereoMix enumerators, and both must change together.
    add_enum(Param_STEREO_MIX, "Spat mix\nSpat sep\nBi-mono", "Stereo phase mix\nStereo mix\nStereo\nS");
    // The value is in seconds and shown in microseconds, so the top reads 1000. The bound is the
    // float nearest to 0.001, widened to double.
    add_lin(Param_AP_DELAY, 0, double(0.001f), "All-pass delay\nAllP delay\nAP delay\nAP dly\nD", "us", "%4.0f", 1e6);
    add_lin(Param_AP_COEF, -0.5, 0.5, "All-pass coefficient\nAll-pass coef\nAllP coef\nAP coef\nC", "", "%+5.2f", 1);
}

} // namespace mfx::pi::phase1
