#include "mfx/dsp/mix/Generic.h"

#include "mfx/dsp/mix/Fpu.h"

namespace mfx::dsp::mix
{

#define MIX_OP(name, params) void(*Generic::name) params = nullptr;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OP

void Generic::fill_fpu() noexcept
{
#define MIX_OP(name, params) name = &Fpu::name;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OP
}

// The function-local static is built exactly once; concurrent callers wait for the first one, so the
// table is complete for everyone who returns from here.
Generic::Instance::Instance()
{
    _done_flag = false;
    Generic::fill_fpu();
    _done_flag = true;
}

Generic::Instance& Generic::use_instance()
{
    static Instance instance;
    return instance;
}

void Generic::setup_fpu()
{
    use_instance();
}

} // namespace mfx::dsp::mix
