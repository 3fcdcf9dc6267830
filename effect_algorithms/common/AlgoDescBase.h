// Common body of the algorithms' descriptors: the parameter descriptor set and the info record.
// A descriptor's constructor fills every global slot of the set.
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/PluginDescInterface.h"
#include "mfx/piapi/PluginInfo.h"

#include <string>
#include <utility>
#include <vector>

namespace mfx::pi
{

// Derived descriptors pass their parameter count and identity to the constructor, then fill the
// set through use_desc_set_w(). After that the virtual queries only read these two members.
class AlgoDescBase : public piapi::PluginDescInterface
{
public:
    const ParamDescSet& use_desc_set() const noexcept { return _desc_set; }

protected:
    // Strings and tags are taken by value and moved into _info, so a caller may pass temporaries.
    AlgoDescBase(int nbr_param, std::string unique_id, std::string name, std::vector<std::string> tag_list,
                 int32_t code = 0)
        : _desc_set(nbr_param, 0)
    {
        _info._unique_id = std::move(unique_id);
        _info._name = std::move(name);
        _info._tag_list = std::move(tag_list);
        _info._code = code;
    }

    ParamDescSet& use_desc_set_w() noexcept { return _desc_set; }

    piapi::PluginInfo do_get_info() const override { return _info; }
    // One input, one output and no nbr_s by default; a descriptor with another layout has to
    // override this.
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override
    {
        nbr_i = 1;
        nbr_o = 1;
        nbr_s = 0;
    }
    int do_get_nbr_param(piapi::ParamCateg categ) const override { return _desc_set.get_nbr_param(categ); }
    // Hands out a reference rather than a copy, so this descriptor must outlive its use.
    const piapi::ParamDescInterface& do_get_param_info(piapi::ParamCateg categ, int index) const override
    {
        return _desc_set.use_param(categ, index);
    }

private:
    ParamDescSet _desc_set;
    piapi::PluginInfo _info;
};

} // namespace mfx::pi
