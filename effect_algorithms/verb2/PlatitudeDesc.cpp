/*
 * Describes the reverb to the host: identity, parameters with their ranges and display, and the
 * number of inputs and outputs. The constructor builds the whole set, and the query methods at the
 * end only read from it. Most curves are piecewise, with segments that give the useful part of a
 * range more of the control's travel. Several ranges are relied on by Dazorider and EarlyRef, so
 * widening one may need a change there.
 */
#include "verb2/PlatitudeDesc.h"

#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplMapped.h"

namespace mfx::pi::verb2
{

namespace
{

using Piecewise = param::TplMapped<param::MapPiecewiseLinLog>;
using param::HelperDispNum;

// Creates the parameter with its bounds only; the caller shapes the curve through use_mapper.
std::shared_ptr<Piecewise> make_piecewise(double lo, double hi, const char* name, const char* unit,
                                          HelperDispNum::Preset preset, const char* format)
{
    return std::make_shared<Piecewise>(lo, hi, name, unit, preset, 0, format);
}

} // namespace

PlatitudeDesc::PlatitudeDesc()
{
    _info._unique_id = "platitude";
    _info._name = "Dazorider Reverb\nZoduviruzUrur\nPlatitude\nPlat\nPV";
    _info._tag_list = { "reverb", "spatial" };
    _info._code = 2;

    auto& dry = _desc_set.add_glob(
        Param_LVL_DRY, make_piecewise(0, 1, "Dry level\nDry lvl\nDry", "dB", HelperDispNum::Preset_DB, "%+5.1f"));
    // A logarithmic curve can't start at 0, so the first fifth of the travel is linear from
    // silence to 0.01 (-40 dB), and the rest is logarithmic up to 1 (0 dB).
    dry.use_mapper().set_first_value(0);
    dry.use_mapper().add_segment(0.2, 0.01, false);
    dry.use_mapper().add_segment(1, 1, true);
    const char* lvl_names[2] = {
        "Early reflection level\nEarly ref level\nEarly ref lvl\nEarly lvl\nER lvl\nERl",
        "Diffuse field level\nDiffuse fld level\nDiffuse fld lvl\nDiffuse lvl\nDiffuse\nDif",
    };
    // Early and diffuse levels must be neighbours in the Param enum. Their linear part ends at 0.1
    // (-20 dB), and the top is 10 (+20 dB).
    for (int k = 0; k < 2; ++k)
    {
        auto& d = _desc_set.add_glob(Param_LVL_EARLY + k,
                                     make_piecewise(0, 10, lvl_names[k], "dB", HelperDispNum::Preset_DB, "%+5.1f"));
        d.use_mapper().set_first_value(0);
        d.use_mapper().add_segment(0.2, 0.1, false);
        d.use_mapper().add_segment(1, 10, true);
    }
    // The maximum of 0.5 s is half of what do_reset reserves in the delay line; a longer one would
    // be cut to the ring's limit.
    auto& pdl =
        _desc_set.add_glob(Param_PREDELAY, make_piecewise(0, 0.5, "Predelay time\nPredelay T\nPredelay\nPredly\nPdl",
                                                          "ms", HelperDispNum::Preset_FLOAT_MILLI, "%5.1f"));
    pdl.use_mapper().gen_log(8, 2.0);
    pdl.set_categ(1);
    // The upper bound of 50 stays below the 64 taps that EarlyRef can hold.
    _desc_set.add_glob(Param_ER_NBR_TAPS,
                       std::make_shared<param::TplInt>(0, 50, "Number of taps\nNbr taps\nER taps\nETp", "", 0, "%.0f"));
    // Together with the longest pre-delay this makes one second, the span the delay line is sized
    // for. The minimum of 1 ms keeps the pattern from collapsing to nothing.
    auto& dur = _desc_set.add_glob(
        Param_ER_DURATION,
        make_piecewise(0.001, 0.5, "Early reflection duration\nEarly ref duration\nEarly ref dur\nER dur\nEDu", "ms",
                       HelperDispNum::Preset_FLOAT_MILLI, "%5.1f"));
    dur.use_mapper().gen_log(8, 2.0);
    dur.set_categ(1);
    // The lower bound must stay above 0, because generate_taps takes the logarithm of this value.
    auto& dcy = _desc_set.add_glob(
        Param_ER_DECAY, make_piecewise(0.01, 1, "Early reflection decay\nEarly ref decay\nER decay\nER dcy\nEDc", "dB",
                                       HelperDispNum::Preset_DB, "%+5.1f"));
    dcy.use_mapper().gen_log(8, 2.0);
    _desc_set.add_glob(Param_ER_STEREO, std::make_shared<param::Simple>(
                                            "Early reflection stereo depth\nEarly ref stereo\nER stereo\nER st\nESt"));
    const char* in_names[2] = {
        "Input low-cut frequency\nInput LC freq\nIn LC freq\nInLCFrq\nILF",
        "Input high-cut frequency\nInput HC freq\nIn HC freq\nInHCFrq\nIHF",
    };
    // Both cuts span the same ten octaves, from 20 Hz to 20 * 1024 = 20480 Hz.
    for (int k = 0; k < 2; ++k)
    {
        auto& d = _desc_set.add_glob(Param_IN_LOCUT + k,
                                     std::make_shared<param::TplMapped<param::MapLog>>(
                                         20, 20480, in_names[k], "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%5.0f"));
        d.set_categ(3);
    }
    _desc_set.add_glob(Param_IN_DIFFUSE, std::make_shared<param::Simple>("Input diffusion\nInput diff\nIn diff\nIDf"));
    _desc_set.add_glob(
        Param_DECAY,
        std::make_shared<param::TplMapped<param::MapSat<std::ratio<1, 1>, std::ratio<1, 2>>>>(
            0, 1, "Decay coefficient\nDecay coef\nDecay\nDcy", "", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"));
    auto& room = _desc_set.add_glob(Param_ROOM_SIZE, make_piecewise(0.00390625, 4, "Room size\nSize\nSz", "%",
                                                                    HelperDispNum::Preset_FLOAT_PERCENT, "%5.1f"));
    // Three quarters of the travel cover the eight octaves from 1/256 to 100 %, and the last
    // quarter rises linearly to 400 %.
    room.use_mapper().set_first_value(0.00390625);
    room.use_mapper().add_segment(0.75, 1, true);
    room.use_mapper().add_segment(1, 4, false);
    auto& pitch = _desc_set.add_glob(Param_PITCH, make_piecewise(-1200, 1200, "Pitch shift\nPitch\nPtS", "cents",
                                                                 HelperDispNum::Preset_FLOAT_STD, "%+5.0f"));
    pitch.use_mapper().set_first_value(-1200);
    // Pairs of control position and cents. Half of the travel, from 0.25 to 0.75, is kept for fine
    // detune within 50 cents: position 0.6 gives -50 + 100 * 0.7 = 20 cents. The slopes get
    // steeper towards the ends.
    const double pitch_pts[7][2] = { { 0.15, -250 }, { 0.2, -100 }, { 0.25, -50 }, { 0.75, 50 },
                                     { 0.8, 100 },   { 0.85, 250 }, { 1, 1200 } };
    for (const auto& p : pitch_pts)
    {
        // Linear throughout, since the values are negative or cross zero.
        pitch.use_mapper().add_segment(p[0], p[1], false);
    }
    // The order of the labels sets the values, and update_param treats any index other than 0 as
    // Multi.
    _desc_set.add_glob(
        Param_PITCH_MODE,
        std::make_shared<param::TplEnum>("Single\nMulti", "Pitch shift mode\nPitch mode\nPitchM\nPSM", "", 0, "%s"));
    const char* tank_names[2] = {
        "Tank low-cut frequency\nTank LC freq\nTnk LC freq\nTkLCFrq\nTLF",
        "Tank high-cut frequency\nTank HC freq\nTnk HC freq\nTkHCFrq\nTHF",
    };
    // The middle 80 % of the travel covers eight octaves from 40 to 10240 Hz, so each tenth is one
    // octave: 0.2 gives 80 Hz. The outer tenths run quickly to the extremes, and values above half
    // the sample rate are limited in update_param.
    for (int k = 0; k < 2; ++k)
    {
        auto& d = _desc_set.add_glob(Param_TANK_LOCUT + k, make_piecewise(2.5, 40960, tank_names[k], "Hz",
                                                                          HelperDispNum::Preset_FLOAT_STD, "%5.0f"));
        d.use_mapper().set_first_value(2.5);
        d.use_mapper().add_segment(0.1, 40, true);
        d.use_mapper().add_segment(0.9, 10240, true);
        d.use_mapper().add_segment(1, 40960, true);
        d.set_categ(3);
    }
    _desc_set.add_glob(Param_TANK_DIFFUSE, std::make_shared<param::Simple>("Tank diffusion\nTank diff\nTk diff\nTDf"));
    _desc_set.add_glob(Param_FREEZE, std::make_shared<param::TplEnum>("Off\nOn", "Freeze\nFrz", "", 0, "%s"));
    // Behaves like a push button although it is a switch: only the change to On empties the tank.
    _desc_set.add_glob(Param_FLUSH, std::make_shared<param::TplEnum>("Off\nOn", "Flush\nFlu", "", 0, "%s"));
}

// These counts are not the audio channels, which arrive with each block; Dazorider handles one or
// two of them on either side.
void PlatitudeDesc::do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const
{
    nbr_i = 1;
    nbr_o = 1;
    nbr_s = 0;
}

int PlatitudeDesc::do_get_nbr_param(piapi::ParamCateg categ) const
{
    return _desc_set.get_nbr_param(categ);
}

const piapi::ParamDescInterface& PlatitudeDesc::do_get_param_info(piapi::ParamCateg categ, int index) const
{
    return _desc_set.use_param(categ, index);
}

} // namespace mfx::pi::verb2
