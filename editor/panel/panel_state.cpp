/*
 * Starts links and masters at -1, meaning none, and marks elements dirty so the first paint draws
 * them.
 */
#include "panel_state.h"

namespace tessmar::panel
{

PanelState::PanelState()
{
    Visual_Slot.fill(-1);
    Visual_Link_Target.fill(-1);
    Visual_Link_Id.fill(-1);
    Visual_Link_Kind.fill(-1);
    Visual_Link_Values.fill({ -1.0f, -1.0f, -1.0f, -1.0f });
    Master_Element.fill(-1);
    FFX_Active.fill(true);
    FFX_Dirty.fill(true);
}

} // namespace tessmar::panel
