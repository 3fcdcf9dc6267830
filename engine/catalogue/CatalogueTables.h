// The constant tables of the effect catalogue: effect types, parameter rows, unit names, number and
// integer units and value lists. Generated into CatalogueTables.gen.cpp from engine/catalogue/data.
#pragma once

#include "catalogue/CatalogueListIds.gen.h"
#include "catalogue/EffectTypes.gen.h"

#include <cstdint>

// Parameter count of every effect type 0..91 (an effect slot creates one generator per parameter).
extern const uint32_t FX_PARAM_COUNT[92];

namespace tessmar::catalogue
{

constexpr int effect_type_count = EffectType::count;
constexpr int unit_type_count = 127;

enum class KnobLayout : int8_t
{
    single_row,
    ten_slot_row,
    two_rows,
    four_rows
};

enum class ParamRole : int8_t
{
    none,
    on_off,
    dry_wet
};

struct ParamEntry
{
    const char* label;
    int32_t unit;
    float default_value;
    int32_t shows_as;
    ParamRole role;
    int32_t mode;
};

struct EffectTypeEntry
{
    const char* name;
    int32_t param_count;
    KnobLayout layout;
    float columns;
    // Index of the type's first row in param_entries, -1 for the empty types (no rows).
    int32_t first_entry;
};

// A unit shown as a number: decimals 0 means the general form.
struct NumberUnitEntry
{
    int32_t unit;
    int32_t decimals;
    const char* suffix;
};

// A unit shown as an integer taken by the choice index rule with this N.
struct IntegerUnitEntry
{
    int32_t unit;
    int32_t n;
};

// N + 1 entries, index 0 first.
struct ValueList
{
    const char* key;
    int32_t n;
    const char* const* entries;
};

extern const ParamEntry param_entries[];
extern const int param_entry_total;
extern const EffectTypeEntry effect_types[effect_type_count];
extern const char* const unit_names[unit_type_count];
extern const NumberUnitEntry number_units[];
extern const int number_unit_total;
extern const IntegerUnitEntry integer_units[];
extern const int integer_unit_total;
extern const int8_t number_unit_row[unit_type_count];
extern const int8_t integer_unit_row[unit_type_count];
extern const ValueList value_lists[value_list_id_count];

} // namespace tessmar::catalogue
