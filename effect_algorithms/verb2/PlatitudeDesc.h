// Descriptor of the plate reverberator: pre-delay, early reflections and the plate tank.
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"

namespace mfx::pi::verb2
{

// Values run from 0 without gaps, so Param_NBR_ELT equals the number of parameters, 20, and sizes
// the descriptor set below. A new entry has to go before it, and one put in the middle shifts the
// index of those that follow.
enum Param : int
{
    Param_LVL_DRY = 0,
    Param_LVL_EARLY,
    Param_LVL_DIFFUSE,
    Param_PREDELAY,
    Param_ER_NBR_TAPS,
    Param_ER_DURATION,
    Param_ER_DECAY,
    Param_ER_STEREO,
    Param_IN_LOCUT,
    Param_IN_HICUT,
    Param_IN_DIFFUSE,
    Param_DECAY,
    Param_ROOM_SIZE,
    Param_PITCH,
    Param_PITCH_MODE,
    Param_TANK_LOCUT,
    Param_TANK_HICUT,
    Param_TANK_DIFFUSE,
    Param_FREEZE,
    Param_FLUSH,
    Param_NBR_ELT
};

class PlatitudeDesc : public piapi::PluginDescInterface
{
public:
    PlatitudeDesc();
    const ParamDescSet& use_desc_set() const { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info() const override { return _info; }
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param(piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info(piapi::ParamCateg categ, int index) const override;

private:
    // Built by its member initialiser, before the constructor body runs. use_desc_set() hands out
    // a reference to it, so a caller must not outlive this object.
    ParamDescSet _desc_set { Param_NBR_ELT, 0 };
    piapi::PluginInfo _info;
};

// The registry pairs each effect with <Class>Desc.
using DazoriderDesc = PlatitudeDesc;

} // namespace mfx::pi::verb2
