// MIDI output of the tree's MIDI effects: on while the engine runs inside the host's audio callback
// (the block's MIDI buffer then goes to the host), off while the editor drives silent blocks.
#pragma once

class Engine_FX_Chain;

// Sets the output switch of every effect slot in the tree below and including `node`.
void Engine_FX_set_MIDI_output(Engine_FX_Chain* node, bool enabled) noexcept;
