// Descriptor of the second pulse-width distortion: detection, level stage and four pulse
// oscillators ("Standard", "Double", "Sub 1", "Sub 2").
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"

#include <string>

namespace mfx::pi::distpwm2
{

enum Param : int
{
    Param_PREFILTER = 0,
    Param_DETECT,
    Param_THRESHOLD,
    Param_DENSITY,
    Param_SUSTAIN,
    Param_GATE,
    Param_OSC_BASE,

    Param_OSC_TYPE = 0,
    Param_OSC_LVL,
    Param_OSC_FREQ,
    Param_OSC_NBR_ELT,

    Param_NBR_ELT = Param_OSC_BASE + 4 * Param_OSC_NBR_ELT
};

class DistoPwm2Desc final : public piapi::PluginDescInterface
{
public:
    DistoPwm2Desc();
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
    void init_osc(int first_index, const std::string& long_name, const std::string& mid_name,
                  const std::string& short_name);

    ParamDescSet _desc_set { Param_NBR_ELT, 0 };
    piapi::PluginInfo _info;
};

} // namespace mfx::pi::distpwm2
