// Parameter categories. Only the global category holds parameters; descriptor sets also keep a
// per-note category, which stays empty.
#pragma once

namespace mfx
{
namespace piapi
{

enum ParamCateg : int
{
    ParamCateg_GLOBAL = 0,
    ParamCateg_NOTE,

    ParamCateg_NBR_ELT
};

} // namespace piapi
} // namespace mfx
