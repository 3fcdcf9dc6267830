// Host interface with a plug-in identifier, the base of the host object the effects receive.
#pragma once

#include "mfx/piapi/HostInterface.h"

namespace mfx
{

class PluginPoolHostInterface : public piapi::HostInterface
{
public:
    void set_plugin_id(int id) { do_set_plugin_id(id); }
    int get_plugin_id() const { return do_get_plugin_id(); }

protected:
    virtual void do_set_plugin_id(int id) = 0;
    virtual int do_get_plugin_id() const = 0;
};

} // namespace mfx
