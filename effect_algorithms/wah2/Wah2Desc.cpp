/*
 * Registers the wah's two global parameters, a plain pedal position and an enumerated type whose
 * six labels match the number of component rows that Wah2 declares.
 */
#include "wah2/Wah2Desc.h"

#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"

#include <memory>

namespace mfx::pi::wah2
{

Wah2Desc::Wah2Desc()
    : AlgoDescBase(Param_NBR_ELT, "wah2", "Wah-wah (CryBaby)", { "eq:filter" })
{
    using namespace param;
    ParamDescSet& set = use_desc_set_w();
    auto& pos = set.add_glob(Param_POS, std::make_shared<Simple>("Position\nPos"));
    pos.set_flags(1);
    set.add_glob(Param_TYPE,
                 std::make_shared<TplEnum>("GCB-95\nV-847\nOriginal\nVarlo\nVocal\nExtreme", "Type", "", 0, "%s"));
}

} // namespace mfx::pi::wah2
