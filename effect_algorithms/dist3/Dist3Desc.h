// Descriptor of Dist 3: fourteen parameters in five groups (input, drive, bias, output, supply).
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"

namespace mfx::pi::dist3
{

enum Param : int
{
    Param_HPF_FREQ = 0,
    Param_GAIN,
    Param_SRL_IN,
    Param_CLASS,
    Param_BIAS_S,
    Param_BIAS_D,
    Param_BIAS_LPF,
    Param_BIAS_SRC,
    Param_TYPE,
    Param_SRL_OUT,
    Param_PSU_ON,
    Param_PSU_LOAD,
    Param_PSU_FREQ,
    Param_LPF_FREQ,

    Param_NBR_ELT
};

class Dist3Desc final : public piapi::PluginDescInterface
{
public:
    Dist3Desc();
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

} // namespace mfx::pi::dist3
