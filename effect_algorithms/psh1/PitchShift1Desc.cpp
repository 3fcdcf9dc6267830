/*
 * Declares the two global parameters of the pitch shifter with their ranges, labels and display
 * formats.
 */
#include "psh1/PitchShift1Desc.h"

#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"

namespace mfx::pi::psh1
{

PitchShift1Desc::PitchShift1Desc()
    : AlgoDescBase(Param_NBR_ELT, "psh1", "Pitch shifter\nPitch sh", { "pitch-shift" })
{
    // The value is in octaves and the display multiplies it by 12, so 0.5 shows as +6.00.
    auto& pitch = use_desc_set_w().add_glob(Param_PITCH,
                                            std::make_shared<param::TplLin>(-1, 1, "Pitch\nPtch\nP", "%", 0, "%+6.2f"));
    pitch.use_disp_num().set_scale(12);
    // Stored in seconds. The upper limit must not exceed PitchShift1::_max_win, which sizes the
    // buffers.
    use_desc_set_w().add_glob(Param_WIN_DUR, std::make_shared<param::TplMapped<param::MapLog>>(
                                                 0.01, 0.32, "Window duration\nWin duration\nWin dur\nW dur\nWD", "ms",
                                                 param::HelperDispNum::Preset_FLOAT_MILLI, 0, "%5.1f"));
}

} // namespace mfx::pi::psh1
