/*
 * Walks the effect tree depth first and sets the MIDI switch of the effect each node holds,
 * skipping null nodes.
 */
#include "slot/Engine_FX_MIDI_Output.h"

#include "Engine_FX_Chain.h"
#include "slot/Engine_FX.h"

void Engine_FX_set_MIDI_output(Engine_FX_Chain* node, bool enabled) noexcept
{
    if (node == nullptr)
        return;
    if (node->ENGINE_FX != nullptr)
        node->ENGINE_FX->set_MIDI_ENABLE(enabled);
    if (node->FX_CHAIN != nullptr)
        for (Engine_FX_Chain* child : *node->FX_CHAIN)
            Engine_FX_set_MIDI_output(child, enabled);
}
