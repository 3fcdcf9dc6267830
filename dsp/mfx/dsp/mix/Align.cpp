#include "mfx/dsp/mix/Align.h"

#include "fnd/DataAlign.h"
#include "mfx/dsp/mix/Generic.h"
#include "mfx/dsp/mix/Simd.h"
#include "mfx/dsp/mix/Wide.h"

namespace mfx::dsp::mix
{

#define MIX_OP(name, params) void(*Align::name) params = nullptr;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OP

namespace
{

struct UnalignedFill
{
    UnalignedFill()
    {
        Generic::setup_fpu();
#define MIX_OP(name, params) Align::name = Generic::name;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OP
    }
};

} // namespace

Align::Instance::Instance()
{
    _done_flag = false;
    Align::setup_unaligned();
    using SimdA = Simd<fnd::DataAlign<true>, fnd::DataAlign<true>>;
#define MIX_OP(name, params)
#define MIX_OPV(name, params) Align::name = &SimdA::name;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPV
#undef MIX_OP
    if (Wide::available())
    {
        // The constant-gain entries eight frames at a time, with the same values.
#define MIX_OP(name, params)
#define MIX_OPW(name, params) Align::name = &Wide::name;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPW
#undef MIX_OP
    }
    _done_flag = true;
}

Align::Instance& Align::use_instance()
{
    static Instance instance;
    return instance;
}

void Align::setup()
{
    use_instance();
}

// Copies the generic entries, once. setup() runs it first, so calling it after setup() leaves the
// vector entries in place.
void Align::setup_unaligned()
{
    static UnalignedFill fill;
    (void)fill;
}

} // namespace mfx::dsp::mix
