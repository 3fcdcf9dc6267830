// Descriptor of the two-band double distortion: global controls and two stages of five parameters.
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"

namespace mfx::pi::dist2
{

enum Param : int
{
    Param_XOVER = 0,
    Param_LPF_IN,
    Param_GAIN_ATK,
    Param_GAIN_SUS,
    Param_STAGE_BASE,

    Param_S_HPF = 0,
    Param_S_BIAS,
    Param_S_TYPE,
    Param_S_GAIN,
    Param_S_LPF,
    Param_S_NBR_ELT,

    Param_MIX_S12 = Param_STAGE_BASE + 2 * Param_S_NBR_ELT,
    Param_MIX_LB,
    Param_DENSITY,
    Param_THRESHOLD,

    Param_NBR_ELT
};

class Disto2xDesc final : public piapi::PluginDescInterface
{
public:
    Disto2xDesc();
    ParamDescSet& use_desc_set() { return _desc_set; }

    void register_stage(int stage, int base);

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

} // namespace mfx::pi::dist2
