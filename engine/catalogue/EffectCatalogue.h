// Effect types and the parameter catalogue: display names, parameter counts and, for every
// (type, parameter index), what the effect slot writes into the parameter's shape generator.
#pragma once

#include "catalogue/CatalogueTables.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// Appends the display name of `type` ("--" for the empty types 21..59); outside 0..91 nothing.
void _GET_FX_NAME(juce::String& out, int type);

namespace tessmar::catalogue
{

// Parameter count of a type; 0 outside 0..91 (compared unsigned, so negatives too).
uint32_t fx_param_count(int type) noexcept;

// Display name, nullptr outside 0..91.
const char* fx_name(int type) noexcept;

// The catalogue row of (type, index); nullptr for the empty types and out-of-range arguments.
const ParamEntry* param_entry(int type, int index) noexcept;

// Index of the parameter with this role (on/off or dry/wet), -1 when the type has none.
// The roles are not always the last two indices (type 76 has a parameter after its on/off).
int find_role_index(int type, ParamRole role) noexcept;

// What the catalogue fill writes into a new parameter generator.
struct ParamInit
{
    int32_t id_rk = 0;
    int32_t id_lv = 0;
    int32_t id_fx = 0;
    int32_t id_sg = 0;
    // Label, ":" and the effect's display name, cut to 127 bytes, zero-terminated.
    char name[128] = {};
    // False for the empty types 21..59: mode, shows_as and unit are then not written (the generator
    // keeps the values its own initialisation gave), and SG_GUI_SHOWS_IS copies the generator's kind.
    bool has_entry = false;
    int32_t mode = 0;
    int32_t shows_as = 0;
    int32_t unit = 0;
    bool is_fx_onoff = false;
    bool is_fx_drywet = false;
    // Written to the default and the three current-position fields alike.
    float default_value = 0.0f;
    // Knob rectangle in fractions of the effect's panel.
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    // Constants of the fill: SG_GUI_SHOWS_AS_FORCED and SG_CHANGED.
    static constexpr int32_t shows_as_forced = -1;
    static constexpr bool changed = false;
};

// The fill of parameter `index` of a slot of effect type `type` whose parameter count is
// `param_count`, with the slot's identifiers. Returns false, leaving `out` untouched, when the type
// is outside 0..91 or the index is negative or not below the count.
bool param_init(int type, int32_t param_count, int32_t rk, int32_t lv, int32_t fx, int index, ParamInit& out) noexcept;

// Knob rectangle of a parameter from its type's layout, its index and its role flags.
void knob_rect(int type, int index, bool is_onoff, bool is_drywet, float& x, float& y, float& w, float& h) noexcept;

} // namespace tessmar::catalogue
