// Descriptor of the diode clipper: four parameters (gain, low-pass cutoff, diode shape, preclip).
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"

namespace mfx::pi::dclip
{

enum Param : int
{
    Param_GAIN = 0,
    Param_CUTOFF,
    Param_SHAPE,
    Param_PRECLIP,

    Param_NBR_ELT
};

class DiodeClipperDesc final : public piapi::PluginDescInterface
{
public:
    DiodeClipperDesc();
    ParamDescSet& use_desc_set() { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info() const override;
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override;
    int do_get_nbr_param(piapi::ParamCateg categ) const override;
    const piapi::ParamDescInterface& do_get_param_info(piapi::ParamCateg categ, int index) const override;

private:
    ParamDescSet _desc_set { Param_NBR_ELT, 0 };
    piapi::PluginInfo _info;
};

} // namespace mfx::pi::dclip
