// The parameter descriptors of one effect descriptor, per category (global, then per note; the
// per-note list stays empty). Descriptors are shared-owned; parameter states point into them.
#pragma once

#include "mfx/piapi/ParamCateg.h"
#include "mfx/piapi/ParamDescInterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace mfx
{
namespace pi
{

class ParamDescSet
{
public:
    using DescSPtr = std::shared_ptr<piapi::ParamDescInterface>;

    // nbr_glob empty global slots; the per-note count is not used. A negative count throws
    // std::length_error.
    ParamDescSet(int nbr_glob, int nbr_notes);

    // Puts a descriptor into global slot index (releasing what was there).
    void set_glob(int index, DescSPtr desc_sptr);
    // Same, keeping the concrete type for the caller's further set-up.
    template <typename T>
    T& add_glob(int index, std::shared_ptr<T> desc_sptr)
    {
        T& desc = *desc_sptr;
        set_glob(index, std::move(desc_sptr));
        return desc;
    }

    int get_nbr_param(piapi::ParamCateg categ) const;
    // The descriptor in that slot; the slot must be filled.
    piapi::ParamDescInterface& use_param(piapi::ParamCateg categ, int index) const;
    // Global slots not filled yet (for checks in descriptor constructors).
    int get_nbr_glob_remaining() const noexcept { return _nbr_glob_rem; }

private:
    std::array<std::vector<DescSPtr>, piapi::ParamCateg_NBR_ELT> _desc_arr;
    int32_t _nbr_glob_rem = 0;
};

} // namespace pi
} // namespace mfx
