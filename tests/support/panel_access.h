// Test access to the panel: how tests, benchmarks and the editor host look inside it, where a case
// sets up a gesture's middle, a fade or an element list's derived state directly, or reads what the
// panel keeps between events. The editor never does; it uses the panel's public interface.
#pragma once

#include "panel/KALP_OPENGL_FINAL_FX.h"

struct PanelAccess
{
    using Panel = KALP_OPENGL_FINAL_FX;

    static tessmar::panel::PanelState& state(Panel& p) noexcept { return p.state; }
    static const tessmar::panel::PanelState& state(const Panel& p) noexcept { return p.state; }
};
