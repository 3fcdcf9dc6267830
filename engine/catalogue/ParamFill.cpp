/*
 * Computes a parameter's catalogue values into a local ParamInit and copies them to the
 * generator's data block. The generator is first written after param_init has accepted type and
 * index, so a refused call leaves it as it was. The knob rectangle comes last because it reads the
 * role flags back from the data block.
 */
#include "catalogue/ParamFill.h"

#include "catalogue/EffectCatalogue.h"

#include "SG.h"

using namespace tessmar::catalogue;

void SG_Init_param_from_catalogue(SG* sg, int type, int32_t param_count, int32_t rk, int32_t lv, int32_t fx, int index)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    ParamInit p;
    if (!param_init(type, param_count, rk, lv, fx, index, p))
        return;

    SG_Data& d = *sg->data;
    SG_set_text(d.SG_NAME, p.name);
    d.ID_RK = p.id_rk;
    d.ID_LV = p.id_lv;
    d.ID_FX = p.id_fx;
    d.ID_SG = p.id_sg;
    if (p.has_entry)
    {
        d.SG_MODE = p.mode;
        d.SG_GUI_SHOWS_AS = p.shows_as;
        d.SG_UNIT = p.unit;
        // The role flags are set here but not cleared, so one already set stays and also steers
        // knob_rect.
        if (p.is_fx_onoff)
            d.SG_IS_FX_ONOFF = 1;
        if (p.is_fx_drywet)
            d.SG_IS_FX_DRYWET = 1;
    }
    // The empty types keep the kind, mode and unit the generator was initialised with.
    d.SG_GUI_SHOWS_IS = d.SG_GUI_SHOWS_AS;
    d.SG_GUI_SHOWS_AS_FORCED = ParamInit::shows_as_forced;
    d.SG_GUI_POS_DEFAULT = p.default_value;
    d.SG_GUI_POS_CURRENT_IN = p.default_value;
    d.SG_GUI_POS_CURRENT_OUT = p.default_value;
    d.SG_GUI_POS_FOLLOW_OUT = p.default_value;
    d.SG_CHANGED = 0;
    // The knob place follows the role flags the generator now carries.
    knob_rect(type, index, d.SG_IS_FX_ONOFF != 0, d.SG_IS_FX_DRYWET != 0, d.SG_GUI_X, d.SG_GUI_Y, d.SG_GUI_W,
              d.SG_GUI_H);
}
