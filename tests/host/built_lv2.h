// The LV2 bundle this build made, loaded through the LV2 C interface (tests/support/raw_lv2.h).
#pragma once

#include "raw_lv2.h"

class BuiltLv2 : public tessmar_raw_lv2::RawLv2Host
{
public:
    explicit BuiltLv2(int block = tessmar_raw_lv2::kBlock)
        : RawLv2Host(TESSMAR_LV2_BUNDLE, block)
    {
    }
};
