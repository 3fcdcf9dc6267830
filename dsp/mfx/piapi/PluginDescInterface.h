// Describes one effect type: its information record, its pins and its parameter descriptors.
#pragma once

#include "mfx/piapi/ParamCateg.h"
#include "mfx/piapi/ParamDescInterface.h"
#include "mfx/piapi/PluginInfo.h"

namespace mfx
{
namespace piapi
{

class PluginDescInterface
{
public:
    PluginDescInterface() = default;
    PluginDescInterface(const PluginDescInterface& other) = default;
    PluginDescInterface(PluginDescInterface&& other) = default;
    virtual ~PluginDescInterface() = default;
    PluginDescInterface& operator=(const PluginDescInterface& other) = default;
    PluginDescInterface& operator=(PluginDescInterface&& other) = default;

    PluginInfo get_info() const { return do_get_info(); }
    // Input pins, output pins and signal ports.
    void get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const { do_get_nbr_io(nbr_i, nbr_o, nbr_s); }
    int get_nbr_param(ParamCateg categ) const { return do_get_nbr_param(categ); }
    // The descriptor at index of that category; the index must be below get_nbr_param(categ).
    const ParamDescInterface& get_param_info(ParamCateg categ, int index) const
    {
        return do_get_param_info(categ, index);
    }

protected:
    virtual PluginInfo do_get_info() const = 0;
    virtual void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const = 0;
    virtual int do_get_nbr_param(ParamCateg categ) const = 0;
    virtual const ParamDescInterface& do_get_param_info(ParamCateg categ, int index) const = 0;
};

} // namespace piapi
} // namespace mfx
