// One timestamped event handed to an effect inside a ProcInfo. The timestamp orders the events of a
// block but does not split it: all events apply before the block's first sample.
#pragma once

#include "mfx/piapi/EventType.h"
#include "mfx/piapi/ParamCateg.h"

#include <cstdint>

namespace mfx
{
namespace piapi
{

class EventTs
{
public:
    struct Param
    {
        int32_t _categ;   // ParamCateg; consumers do not look at it
        int32_t _note_id; // not set by senders, not read by consumers
        int32_t _index;   // parameter index within the category
        float _val;       // normalised value, 0..1
    };

    struct Reset
    {
        bool _steady_flag; // jump every parameter to its target, no ramp
        bool _clear_flag;  // clear the effect's audio state before the block
    };

    union Payload
    {
        Param _param;
        Reset _reset;
    };

    // Helpers for senders and tests.
    static EventTs make_param(int32_t timestamp, int32_t index, float val, int32_t categ = ParamCateg_GLOBAL) noexcept
    {
        EventTs evt {};
        evt._timestamp = timestamp;
        evt._type = EventType_PARAM;
        evt._evt._param = Param { categ, 0, index, val };
        return evt;
    }

    static EventTs make_reset(int32_t timestamp, bool steady_flag, bool clear_flag) noexcept
    {
        EventTs evt {};
        evt._timestamp = timestamp;
        evt._type = EventType_RESET;
        evt._evt._reset = Reset { steady_flag, clear_flag };
        return evt;
    }

    int32_t _timestamp; // sample offset inside the block
    int32_t _type;      // EventType
    Payload _evt;
};

} // namespace piapi
} // namespace mfx
