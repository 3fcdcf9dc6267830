// The event consumer of an effect: turns a block's parameter events into targets of the effect's
// ParamStateSet and collects the block's steady-state and clear-buffers requests. The effect's reset
// requests a steady-state pass, so the first block after a reset takes every value without ramp.
#pragma once

#include "mfx/piapi/ProcInfo.h"

namespace mfx
{
namespace pi
{

class ParamStateSet;

class ParamProcSimple
{
public:
    explicit ParamProcSimple(ParamStateSet& state_set) noexcept
        : _state_set_ptr(&state_set)
    {
    }

    // [audio] The pending flags become the block's flags; then the events in array order: type 2 sets
    // a parameter's target, type 4 ORs its flags in, others are ignored. On a steady-state block every
    // parameter then jumps to its target. Parameter events with an index outside the set are ignored.
    void handle_msg(const piapi::ProcInfo& proc);

    // Flags of the current block, read by the effect after handle_msg.
    bool is_steady_state() const noexcept { return _steady_flag; }
    bool is_clear_buffers() const noexcept { return _clear_flag; }

    // Requests carried into the next block (the effect's reset asks for a steady state).
    void req_steady_state() noexcept { _steady_pending_flag = true; }
    void req_clear_buffers() noexcept { _clear_pending_flag = true; }
    void req_all() noexcept
    {
        req_steady_state();
        req_clear_buffers();
    }

private:
    ParamStateSet* _state_set_ptr;
    bool _steady_flag = false;
    bool _clear_flag = false;
    bool _steady_pending_flag = false;
    bool _clear_pending_flag = false;
};

} // namespace pi
} // namespace mfx
