// Descriptor of the pulse-width distortion: one parameter, the pulse width.
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"

namespace mfx::pi::distpwm
{

enum Param : int
{
    Param_PULSE_WIDTH = 0,

    Param_NBR_ELT
};

class DistoPwmDesc final : public piapi::PluginDescInterface
{
public:
    DistoPwmDesc();
    ParamDescSet& use_desc_set() { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info() const override { return _info; }
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override
    {
        nbr_i = 1;
        nbr_o = 1;
        nbr_s = 0;
    }
    int do_get_nbr_param(piapi::ParamCateg categ) const override { return _desc_set.get_nbr_param(categ); }
    const piapi::ParamDescInterface& do_get_param_info(piapi::ParamCateg categ, int index) const override
    {
        return _desc_set.use_param(categ, index);
    }

private:
    ParamDescSet _desc_set { Param_NBR_ELT, 0 };
    piapi::PluginInfo _info;
};

} // namespace mfx::pi::distpwm
