// Spare buffers for the delay operator of the processing nodes.
//
// A node takes its delay buffer when it is built if its operator knob already selects the delay or
// is driven by another generator. A knob turned to the delay later reaches the node while audio
// plays, where nothing may allocate: such a node takes one of these spares instead. The spares are
// made and zeroed on the message thread (prepareToPlay, the editor's tick) and handed over without
// a lock. A node that finds none ready passes its input through dry and asks again next sub-block.
#pragma once

namespace sg_delay_spares
{

// Spares kept ready for the whole process: each is sg_ops::DELAY_BUFFER_LEN floats (750 KiB).
constexpr int COUNT = 2;

// Audio thread: a zeroed buffer of sg_ops::DELAY_BUFFER_LEN floats, owned by the caller from now on
// (free it with delete[]), or nullptr when none is ready. Never allocates, never waits.
float* take() noexcept;

// Message thread: makes the spares that were taken since the last call.
void refill();

// Spares ready now.
int ready() noexcept;

} // namespace sg_delay_spares
