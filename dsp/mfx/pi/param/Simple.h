// A 0..1 parameter shown as a percentage ("%5.1f" of 100 x value, unit "%").
#pragma once

#include "mfx/pi/param/TplLin.h"

namespace mfx
{
namespace pi
{
namespace param
{

class Simple : public TplLin
{
public:
    explicit Simple(const char* name)
        : TplLin(0, 1, name, "%", 0, "%5.1f")
    {
        use_disp_num().set_preset(HelperDispNum::Preset_FLOAT_PERCENT);
        set_flags(1);
    }
};

} // namespace param
} // namespace pi
} // namespace mfx
