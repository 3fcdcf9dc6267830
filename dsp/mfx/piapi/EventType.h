// Types of timestamped events. Consumers ignore every type they do not know.
#pragma once

namespace mfx
{
namespace piapi
{

enum EventType : int
{
    EventType_PARAM = 2, // a parameter takes a new normalised value
    EventType_RESET = 4  // steady-state and clear-buffers requests
};

} // namespace piapi
} // namespace mfx
