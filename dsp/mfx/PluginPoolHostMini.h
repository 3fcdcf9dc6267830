// The one host object implementation: it only remembers a plug-in identifier (-1 until set). The
// effects keep a reference to it and never call it; it must outlive them.
#pragma once

#include "mfx/PluginPoolHostInterface.h"

namespace mfx
{

class PluginPoolHostMini : public PluginPoolHostInterface
{
protected:
    void do_set_plugin_id(int id) override { _plugin_id = id; }
    int do_get_plugin_id() const override { return _plugin_id; }

private:
    int _plugin_id = -1;
};

} // namespace mfx
