// What an algorithm gives the outputs it has no channel for.
#pragma once

#include "mfx/piapi/ProcInfo.h"

#include <algorithm>

namespace mfx::pi::algo
{

// Outputs from nbr_chn on carry a copy of the first output. With no output written (nbr_chn < 1)
// there is nothing to copy, and they are left alone.
inline void copy_extra_outputs(piapi::ProcInfo& proc, int nbr_chn) noexcept
{
    if (nbr_chn < 1)
    {
        return;
    }
    for (int c = nbr_chn; c < proc._nbr_chn_out; ++c)
    {
        std::copy(proc._dst_arr[0], proc._dst_arr[0] + proc._nbr_spl, proc._dst_arr[c]);
    }
}

} // namespace mfx::pi::algo
