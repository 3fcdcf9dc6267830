// The catalogue fill of a new parameter generator, for the effect slot's SG_Init_param.
#pragma once

#include <cstdint>

class SG;

// Writes the catalogue entry of parameter `index` of effect type `type` into the data block of
// `sg`: identity (the slot's RK, LV, FX and the index), name, mode, display kind, unit, role flags,
// default value in the four position fields, the changed flag and the knob rectangle. Nothing else
// of the generator is written. Does nothing when the type is outside 0..91, the index is negative
// or not below `param_count`, or the generator has no data block.
void SG_Init_param_from_catalogue(SG* sg, int type, int32_t param_count, int32_t rk, int32_t lv, int32_t fx, int index);
