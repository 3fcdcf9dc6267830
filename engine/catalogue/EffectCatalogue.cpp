/*
 * Answers lookups into the constant effect tables and turns one parameter of an effect type into a
 * filled start record with name, ids, defaults and knob rectangle. Each entry point range-checks
 * the type first, so a bad number gives 0, null, -1, false or untouched outputs instead of a read
 * past a table. param_init joins the pieces: it finds the row through param_entry, builds the name
 * with append_bounded, and passes the row's role flags to knob_rect. Nothing here changes shared
 * state; results go to the caller's arguments or point into the tables.
 */
#include "catalogue/EffectCatalogue.h"

#include "catalogue/LabelText.h"

#include <cstring>

namespace tessmar::catalogue
{

namespace
{

bool valid_type(int type) noexcept
{
    // A negative type wraps to a huge unsigned value, so this one comparison refuses both ends of
    // the range.
    return static_cast<unsigned>(type) < static_cast<unsigned>(effect_type_count);
}

// Horizontal offset factor of the seed effect's knob groups: each group of four parameters (two
// columns) sits closer together and the groups stand further apart.
float seed_group_factor(int index) noexcept
{
    // Indexed by parameter pair: parameters 2 and 3 get 2.0, 4 and 5 get 0.3, which draws those
    // two columns together. The index must not be negative.
    static constexpr float per_pair[17] = { 0.0f,  2.0f, 0.29999995f, 4.0f,  2.3f,  6.0f,  4.3f,  8.0f, 6.3f,
                                            10.0f, 8.3f, 12.0f,       10.3f, 14.0f, 12.3f, 16.0f, 14.3f };
    if (index < 34)
        return per_pair[index / 2];
    return index < 38 ? 17.0f : 19.0f;
}

void append_bounded(char* dst, size_t cap, size_t& len, const char* text) noexcept
{
    const size_t n = std::strlen(text);
    // One byte is held back for the terminator. len must be below cap on entry, or this unsigned
    // subtraction wraps.
    const size_t room = cap - 1 - len;
    const size_t take = utf8_fit(std::string_view(text, n), room);
    std::memcpy(dst + len, text, take);
    len += take;
    dst[len] = '\0';
}

} // namespace

uint32_t fx_param_count(int type) noexcept
{
    return valid_type(type) ? FX_PARAM_COUNT[type] : 0u;
}

const char* fx_name(int type) noexcept
{
    return valid_type(type) ? effect_types[type].name : nullptr;
}

const ParamEntry* param_entry(int type, int index) noexcept
{
    if (!valid_type(type))
        return nullptr;
    const EffectTypeEntry& t = effect_types[type];
    if (t.first_entry < 0 || index < 0 || index >= t.param_count)
        return nullptr;
    return &param_entries[t.first_entry + index];
}

int find_role_index(int type, ParamRole role) noexcept
{
    // Role none is refused because it would match the first ordinary parameter.
    if (!valid_type(type) || role == ParamRole::none)
        return -1;
    const EffectTypeEntry& t = effect_types[type];
    if (t.first_entry < 0)
        return -1;
    // The result counts from the type's own first row, so it can be passed back to param_entry as
    // index.
    for (int i = 0; i < t.param_count; ++i)
        if (param_entries[t.first_entry + i].role == role)
            return i;
    return -1;
}

void knob_rect(int type, int index, bool is_onoff, bool is_drywet, float& x, float& y, float& w, float& h) noexcept
{
    if (!valid_type(type))
        return;
    const EffectTypeEntry& t = effect_types[type];
    // Every step is a separate float operation in the order written: the rectangles are compared
    // bit for bit with the panel layout.
    const float n = t.columns;
    const float colw = 0.82728f / n;
    const float m = is_onoff ? 0.0777f : 0.127f;
    float c;
    // The on/off knob takes column 0 and the dry/wet knob column n, whatever their index; on/off
    // wins if both flags are set.
    if (is_onoff)
        c = 0.0f;
    else if (is_drywet)
        c = n;
    else if (t.layout == KnobLayout::ten_slot_row)
        c = static_cast<float>(index + 2);
    else
        c = static_cast<float>(index + 1);

    switch (t.layout)
    {
        case KnobLayout::single_row:
        case KnobLayout::ten_slot_row:
        {
            w = colw;
            h = 0.85f;
            const float a = m * 1.06f;
            const float b = colw * c;
            const float d = m * 0.7f;
            const float e = colw * 0.5f;
            x = ((a + b) - d) - e;
            y = 0.5f - 0.425f;
            break;
        }
        case KnobLayout::two_rows:
            w = 0.04587156f;
            h = 0.5f;
            if (is_onoff || is_drywet)
            {
                const float a = m * 1.06f;
                const float b = colw * c;
                const float d = m * 0.7f;
                const float e = 0.04587156f * 0.5f;
                x = ((a + b) - d) - e;
                y = 0.5f - 0.25f;
            }
            else
            {
                // Parameters fill a column downwards before moving right: index 5 gives column 2,
                // lower row, so y is 0.5.
                const int k = index / 2;
                const int r = index % 2;
                const float s = type == EffectType::seed_effect ? (colw * seed_group_factor(index)) * 0.0777f : 0.0f;
                const float b = (colw * static_cast<float>(k + 1)) * 2.0f;
                const float a = m * 1.06f;
                const float d = m * 0.7f;
                x = (((b + a) - d) + s) - 0.02293578f;
                const float rr = static_cast<float>(r) * 0.5f;
                y = (rr + 0.25f) - 0.25f;
            }
            break;
        case KnobLayout::four_rows:
        {
            // Four parameters share a column: index 6 gives k = 1 and r = 2, so y is 0.48 + 0.06 -
            // 0.0725 = 0.4675.
            const int k = index / 4;
            const int r = index % 4;
            w = 0.026605505f;
            h = 0.29f;
            const float b = (colw * static_cast<float>(k + 1)) * 4.0f;
            const float a = m * 1.06f;
            const float d = m * 0.7f;
            x = ((b + a) - d) - 0.0066513764f;
            const float rr = static_cast<float>(r) * 0.24f;
            y = (rr + 0.06f) - 0.0725f;
            break;
        }
    }
}

bool param_init(int type, int32_t param_count, int32_t rk, int32_t lv, int32_t fx, int index, ParamInit& out) noexcept
{
    // The bound is the caller's count, not the table's, so an index past the type's rows still
    // succeeds, with the label "NA" and the record's own defaults.
    if (!valid_type(type) || index < 0 || index >= param_count)
        return false;

    const ParamEntry* e = param_entry(type, index);

    ParamInit p;
    // The system installs no translation table, so ":" and the names stand as written.
    size_t len = 0;
    append_bounded(p.name, sizeof(p.name), len, e != nullptr ? e->label : "NA");
    append_bounded(p.name, sizeof(p.name), len, ":");
    append_bounded(p.name, sizeof(p.name), len, effect_types[type].name);

    p.id_rk = rk;
    p.id_lv = lv;
    p.id_fx = fx;
    p.id_sg = index;
    if (e != nullptr)
    {
        p.has_entry = true;
        p.mode = e->mode;
        p.shows_as = e->shows_as;
        p.unit = e->unit;
        p.is_fx_onoff = e->role == ParamRole::on_off;
        p.is_fx_drywet = e->role == ParamRole::dry_wet;
        p.default_value = e->default_value;
    }
    // Needs the role flags set above, since they choose the column and margin.
    knob_rect(type, index, p.is_fx_onoff, p.is_fx_drywet, p.x, p.y, p.w, p.h);
    out = p;
    return true;
}

} // namespace tessmar::catalogue

void _GET_FX_NAME(juce::String& out, int type)
{
    // Appends to out rather than replacing it; an invalid type leaves it as it was.
    if (const char* name = tessmar::catalogue::fx_name(type))
        out += juce::translate(juce::String(name));
}
