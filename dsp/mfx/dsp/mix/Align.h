// Table of block operations for buffers that start on a 16-byte boundary: the scalar implementations,
// except the most used operations, which run four lanes at a time (the constant-gain ones eight at a time
// on processors with AVX). setup() fills it once, safely when several threads call it at the same time;
// every user calls it before its first call through the table.
#pragma once

#include "mfx/dsp/StereoLevel.h"

namespace mfx::dsp::mix
{

class Align
{
public:
    static void setup();
    static void setup_unaligned();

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
};

} // namespace mfx::dsp::mix
