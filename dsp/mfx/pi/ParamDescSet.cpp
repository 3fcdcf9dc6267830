/*
 * Fills and looks up a vector of shared descriptors per category, sized by the constructor; a slot
 * must be filled through set_glob before use_param may dereference it.
 */
#include "mfx/pi/ParamDescSet.h"

#include <cassert>
#include <stdexcept>

namespace mfx
{
namespace pi
{

ParamDescSet::ParamDescSet(int nbr_glob, int /*nbr_notes*/)
{
    // Must come before the resize, where a negative count cast to size_t would become a huge one.
    if (nbr_glob < 0)
    {
        throw std::length_error("ParamDescSet: negative parameter count");
    }
    _desc_arr[piapi::ParamCateg_GLOBAL].resize(size_t(nbr_glob));
    _nbr_glob_rem = nbr_glob;
}

void ParamDescSet::set_glob(int index, DescSPtr desc_sptr)
{
    auto& list = _desc_arr[piapi::ParamCateg_GLOBAL];
    assert(index >= 0 && index < int(list.size()));
    list[size_t(index)] = std::move(desc_sptr);
    --_nbr_glob_rem;
}

int ParamDescSet::get_nbr_param(piapi::ParamCateg categ) const
{
    if (categ < 0 || categ >= piapi::ParamCateg_NBR_ELT)
    {
        return 0;
    }
    return int(_desc_arr[categ].size());
}

piapi::ParamDescInterface& ParamDescSet::use_param(piapi::ParamCateg categ, int index) const
{
    // Asserts vanish under NDEBUG, so callers must keep to these ranges themselves.
    assert(categ >= 0 && categ < piapi::ParamCateg_NBR_ELT);
    assert(index >= 0 && index < int(_desc_arr[categ].size()));
    assert(_desc_arr[categ][size_t(index)] != nullptr);
    return *_desc_arr[categ][size_t(index)];
}

} // namespace pi
} // namespace mfx
