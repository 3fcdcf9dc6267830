// Descriptor of the two-channel feedback delay: per-channel time, feedback and filter, link, ping-pong.
#pragma once

#include "common/AlgoDescBase.h"

namespace mfx::pi::dly1
{

enum Param : int
{
    Param_LVL_IN = 0,
    Param_LVL_DLY,
    Param_TIME_L,
    Param_FDBK_L,
    Param_FILTER_L,
    Param_LINK,
    Param_TIME_R,
    Param_FDBK_R,
    Param_FILTER_R,
    Param_PINGPONG,
    Param_NBR_ELT
};

class DelayDesc final : public AlgoDescBase
{
public:
    DelayDesc();

private:
    void init_level(bool input_flag);
    void init_time(int chn);
    void init_fdbk(int chn);
    void init_filter(int chn);
};

} // namespace mfx::pi::dly1
