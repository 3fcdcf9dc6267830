// Start-up values of an algorithm's parameters, each tied to the change flag its processing watches.
#pragma once

#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamStateSet.h"

#include <initializer_list>

namespace mfx::pi::algo
{

struct ParamInit
{
    int _index;
    double _nat;
    fnd::util::NotificationFlagCascadeSingle* _flag;
};

inline void init_params(ParamStateSet& state_set, const ParamDescSet& desc_set, std::initializer_list<ParamInit> list)
{
    for (const auto& i : list)
    {
        state_set.set_val_nat(desc_set, i._index, i._nat);
        state_set.use_flag(i._index).add_observer(*i._flag);
    }
}

} // namespace mfx::pi::algo
