// Table of block operations for buffers of any alignment (the scalar implementations).
// setup_fpu() fills it once, safely when several threads call it at the same time.
#pragma once

#include "mfx/dsp/StereoLevel.h"

namespace mfx::dsp::mix
{

class Generic
{
public:
    static void setup_fpu();

#define MIX_OP(name, params) static void(*name) params;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OP

    class Instance
    {
    public:
        Instance();
        bool _done_flag = false;
    };
    static Instance& use_instance();

private:
    friend class Align;
    static void fill_fpu() noexcept;
};

} // namespace mfx::dsp::mix
