// Effect types, parameter counts and the catalogue fill of a parameter generator.
#include "catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

using namespace tessmar::catalogue;

// Parameter counts per type as the effect slot and the effects rely on them.
constexpr int expected_counts[92] = {
    6,  12, 20, 6,  5,  4, 18, 55, 12, 12, 9, 11, 34, 28, 30, 17, 52, 42, 120, 16, 7,                  // 0..20
    1,  1,  1,  1,  1,  1, 1,  1,  1,  1,  1, 1,  1,  1,  1,  1,  1,  1,  1,   1,                      // 21..40
    1,  1,  1,  1,  1,  1, 1,  1,  1,  1,  1, 1,  1,  1,  1,  1,  1,  1,  1,                           // 41..59
    16, 11, 12, 7,  16, 5, 20, 3,  5,  5,  5, 13, 10, 3,  22, 28, 14, 11, 27,  17, 20, 4, 21, 9, 7, 7, // 60..85
    4,  4,  22, 17, 15, 55
}; // 86..91

// Returns what a string holds after _GET_FX_NAME has worked on it. The start text lets a test tell
// a name that is appended from one that replaces, and an untouched string from a cleared one.
std::string fx_name_of(int type, const juce::String& start = {})
{
    juce::String s = start;
    _GET_FX_NAME(s, type);
    return s.toStdString();
}

TEST(EffectTypes, CountsAndTotals)
{
    // The first sum adds up the expected table for types 0 to 20, the second the reported counts
    // for types 60 to 91. The 39 types between them are left out of both, because they report one
    // parameter each but own no catalogue entry; that is why param_entry_total is 951 and not 990.
    int own = 0, library = 0;
    for (int t = 0; t < 92; ++t)
    {
        EXPECT_EQ(fx_param_count(t), static_cast<uint32_t>(expected_counts[t])) << "type " << t;
        if (t <= 20)
            own += expected_counts[t];
        else if (t >= 60)
            library += static_cast<int>(fx_param_count(t));
    }
    EXPECT_EQ(own, 516);
    EXPECT_EQ(library, 435);
    EXPECT_EQ(param_entry_total, 516 + 435);
    EXPECT_EQ(fx_param_count(18), 120u);
    EXPECT_EQ(fx_param_count(30), 1u);
    // An unknown type has no parameters, so a loop bounded by its count does not run.
    for (int bad : { 92, -5, -1, 1000, INT32_MIN, INT32_MAX })
        EXPECT_EQ(fx_param_count(bad), 0u) << bad;
}

TEST(EffectTypes, DisplayNames)
{
    EXPECT_EQ(fx_name_of(0), "Delay");
    EXPECT_EQ(fx_name_of(15), "Ombrel 2");
    EXPECT_EQ(fx_name_of(40), "--");
    EXPECT_EQ(fx_name_of(60), "VKT Color Me");
    EXPECT_EQ(fx_name_of(90), "VKT Velvet Freeze");
    EXPECT_EQ(fx_name_of(91), "VKT Freeze Machine");
    // With "keep" as the start text, an invalid type must neither append a name nor clear the
    // string.
    for (int bad : { 92, -1, INT32_MIN })
        EXPECT_EQ(fx_name_of(bad, "keep"), "keep") << bad;
    // Appending: the name lands behind what the string holds.
    EXPECT_EQ(fx_name_of(0, "Time:"), "Time:Delay");
    for (int t = 21; t <= 59; ++t)
        EXPECT_EQ(fx_name_of(t), "--") << t;
}

TEST(EffectTypes, PickerListHas53DistinctNames)
{
    // Types 0 to 20 give 21 names and types 60 to 91 give 32, together 53. The types between them
    // share the name "--" and would break the distinctness check.
    std::vector<std::string> names;
    for (int t = 0; t < 92; ++t)
        if (t <= 20 || t >= 60)
            names.push_back(fx_name_of(t));
    ASSERT_EQ(names.size(), 53u);
    EXPECT_EQ(names.front(), "Delay");
    EXPECT_EQ(names.back(), "VKT Freeze Machine");
    // A set drops duplicates, so an unchanged size shows that no two types share a name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 53u);
    for (const auto& n : names)
        EXPECT_NE(n, "--");
    EXPECT_EQ(fx_name_of(62), "VKT Delay");
    EXPECT_EQ(fx_name_of(79), "VKT Phaser");
    EXPECT_EQ(fx_name_of(77), "VKT Noise Bleach");
}

TEST(Catalogue, EveryEntryIsWellFormed)
{
    // The values of shows_as that occur in the catalogue; an entry with a new one fails until it
    // is added here.
    const std::set<int> kinds = { 0, 1, 2, 3, 7, 11, 15 };
    for (int t = 0; t < 92; ++t)
    {
        for (int i = 0; i < static_cast<int>(fx_param_count(t)); ++i)
        {
            SCOPED_TRACE("type " + std::to_string(t) + " index " + std::to_string(i));
            const ParamEntry* e = param_entry(t, i);
            // The empty types report a count of 1, so the loop reaches index 0 for them and must
            // find no entry there.
            if (t >= 21 && t <= 59)
            {
                EXPECT_EQ(e, nullptr);
                continue;
            }
            ASSERT_NE(e, nullptr);
            // Labels are bounded because the parameter name joins the label, a colon and the
            // effect name in one fixed buffer.
            EXPECT_LE(std::strlen(e->label), 14u);
            EXPECT_GE(e->unit, 0);
            EXPECT_LE(e->unit, 126);
            EXPECT_GE(e->default_value, 0.0f);
            EXPECT_LE(e->default_value, 1.0f);
            EXPECT_TRUE(kinds.count(e->shows_as));
            // The condition covers the whole && expression: mode is 6 just for types 12 and 13
            // with shows_as 11 or 15. Index 24 of type 12 shows as 11 and so has mode 6; the same
            // shows_as in another type would need mode 0.
            EXPECT_EQ(e->mode, (t == 12 || t == 13) && (e->shows_as == 11 || e->shows_as == 15) ? 6 : 0);
            if (e->role == ParamRole::on_off)
            {
                // The label of a role differs between types, so code that looks for the text "On"
                // would miss types 19 and 20. The role flag is what identifies the parameter.
                EXPECT_STREQ(e->label, t == 19 || t == 20 ? "ACTIVE" : "On");
                EXPECT_EQ(e->unit, 11);
                EXPECT_EQ(e->shows_as, 3);
            }
            if (e->role == ParamRole::dry_wet)
            {
                EXPECT_STREQ(e->label, t == 16 ? "D/W" : "Dry/Wet");
                // Types 90 and 91 give their dry/wet unit 7 where the others have unit 12.
                EXPECT_EQ(e->unit, t == 90 || t == 91 ? 7 : 12);
                EXPECT_EQ(e->shows_as, 0);
            }
        }
        // Both ends of the index range are checked for the empty types too, where index 1 is the
        // first one past the count.
        EXPECT_EQ(param_entry(t, -1), nullptr);
        EXPECT_EQ(param_entry(t, static_cast<int>(fx_param_count(t))), nullptr);
    }
}

TEST(Catalogue, RolesAreFoundByFlagNotByPosition)
{
    for (int t = 0; t < 92; ++t)
    {
        SCOPED_TRACE("type " + std::to_string(t));
        const int on = find_role_index(t, ParamRole::on_off);
        const int dw = find_role_index(t, ParamRole::dry_wet);
        const bool empty = t >= 21 && t <= 59;
        // Types 14 and 18 have entries but neither role. Types 19 and 20 have an on/off without a
        // dry/wet, hence the extra condition on dw below.
        const bool neither = t == 14 || t == 18 || empty;
        EXPECT_EQ(on >= 0, !neither);
        EXPECT_EQ(dw >= 0, !neither && t != 19 && t != 20);
        // Exactly one entry per role.
        int n_on = 0, n_dw = 0;
        // find_role_index returns a single index and would not reveal a second entry with the same
        // role, so the entries are counted here. The null check passes over the empty types.
        for (int i = 0; i < static_cast<int>(fx_param_count(t)); ++i)
            if (const ParamEntry* e = param_entry(t, i))
            {
                n_on += e->role == ParamRole::on_off;
                n_dw += e->role == ParamRole::dry_wet;
            }
        EXPECT_EQ(n_on, on >= 0 ? 1 : 0);
        EXPECT_EQ(n_dw, dw >= 0 ? 1 : 0);
        // Library effects and the freeze machine: the dry/wet comes right before the on/off, and
        // the on/off is the last index everywhere except type 76.
        if (t >= 60)
        {
            // This also fails when both roles are missing, since -1 + 1 is 0 and not -1.
            EXPECT_EQ(dw + 1, on);
            EXPECT_EQ(on == static_cast<int>(fx_param_count(t)) - 1, t != 76);
        }
    }
    // Type 76 has 14 parameters. Its on/off sits at 12 and "LIN" follows at 13, so taking the last
    // index as the on/off would pick the wrong parameter.
    EXPECT_EQ(find_role_index(76, ParamRole::dry_wet), 11);
    EXPECT_EQ(find_role_index(76, ParamRole::on_off), 12);
    EXPECT_STREQ(param_entry(76, 13)->label, "LIN");
    // The on/off comes first in type 20 and at index 3 in type 19, so neither end of the list can
    // be assumed.
    EXPECT_EQ(find_role_index(20, ParamRole::on_off), 0);
    EXPECT_EQ(find_role_index(19, ParamRole::on_off), 3);
    // An unknown type gives the same -1 as a role that is not there.
    EXPECT_EQ(find_role_index(92, ParamRole::on_off), -1);
    EXPECT_EQ(find_role_index(-1, ParamRole::dry_wet), -1);
}

// Fills a record with the type's real parameter count, so an index below that count must succeed.
// A failure is reported with type and index, and the record comes back as param_init left it.
ParamInit fill(int type, int index, int32_t rk = 3, int32_t lv = 4, int32_t fx = 5)
{
    ParamInit p;
    EXPECT_TRUE(param_init(type, static_cast<int32_t>(fx_param_count(type)), rk, lv, fx, index, p))
        << type << "/" << index;
    return p;
}

struct RectCase
{
    int type, index;
    float x, y, w, h;
};

// A knob's X depends on its role as well as its index. For type 0, a column is 0.82728 / 10 =
// 0.082728 wide: index 0 lies at 0.127 * 0.36 + 1.5 * 0.082728 = 0.169812, the dry/wet at 0.127 *
// 0.36 + 9.5 * 0.082728 = 0.831636, and the on/off at 0.0777 * 0.36 - 0.5 * 0.082728 = -0.013392,
// left of the panel's zero.
TEST(ParamInit, KnobRectanglesOfEachRowLayout)
{
    // Rectangles of the panel layout, to six significant digits.
    const RectCase cases[] = {
        { 0, 0, 0.169812f, 0.075f, 0.082728f, 0.85f },   // ten-slot row, column 2
        { 0, 5, -0.013392f, 0.075f, 0.082728f, 0.85f },  // on/off, column 0
        { 0, 2, 0.831636f, 0.075f, 0.082728f, 0.85f },   // dry/wet, column N
        { 1, 10, 0.843454f, 0.075f, 0.0590914f, 0.85f }, // single row of 14
        { 7, 0, 0.0513111f, 0.0f, 0.04587156f, 0.5f },   // two rows of 58
        { 7, 1, 0.0513111f, 0.5f, 0.04587156f, 0.5f },
        { 7, 7, 0.00503621f, 0.25f, 0.04587156f, 0.5f },      // on/off of a two-row type
        { 7, 6, 0.850064f, 0.25f, 0.04587156f, 0.5f },        // dry/wet of a two-row type
        { 18, 0, 0.0661925f, -0.0125f, 0.026605505f, 0.29f }, // four rows of 122
    };
    for (const RectCase& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " index " + std::to_string(c.index));
        const ParamInit p = fill(c.type, c.index);
        EXPECT_NEAR(p.x, c.x, 1e-6);
        EXPECT_NEAR(p.y, c.y, 1e-6);
        EXPECT_NEAR(p.w, c.w, 1e-7);
        EXPECT_NEAR(p.h, c.h, 1e-7);
    }
    // Four rows: Y steps through -0.0125, 0.2275, 0.4675, 0.7075 and X moves every fourth index.
    const float ys[4] = { -0.0125f, 0.2275f, 0.4675f, 0.7075f };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(fill(18, i).y, ys[i % 4], 1e-6) << i;
        // i - i % 4 is the first index of the column, so index 7 is compared with index 4. The X
        // values must be identical and not just close, or the four knobs of a column would not
        // line up.
        EXPECT_EQ(fill(18, i).x, fill(18, i - i % 4).x) << i;
    }
    // Type 67, ten-slot row: index 0 in column 2, the dry/wet in column 10, the on/off in column 0.
    const float colw = 0.82728f / 10.0f;
    const ParamInit p0 = fill(67, 0), p1 = fill(67, 1), p2 = fill(67, 2);
    // Index 1 is the dry/wet here, so it goes to the last column although it directly follows
    // index 0. The half columns in the expected values come from column number minus 0.5: 2 gives
    // 1.5 and 10 gives 9.5.
    EXPECT_TRUE(p1.is_fx_drywet);
    EXPECT_TRUE(p2.is_fx_onoff);
    EXPECT_NEAR(p0.x, 0.127 * 0.36 + colw * 1.5, 1e-6);
    EXPECT_NEAR(p1.x, 0.127 * 0.36 + colw * 9.5, 1e-6);
    EXPECT_NEAR(p2.x, 0.0777 * 0.36 - colw * 0.5, 1e-6);
}

TEST(ParamInit, SeedEffectGroupsSitTogether)
{
    // Within a group of four (two columns) the knobs are closer than between groups.
    const float colw = 0.82728f / 44.0f;
    // Two indices further is one step of 2 * colw in X, because two knobs share a column. What
    // remains is the change of the group offset g: it falls from index 2 to 4, which pulls the
    // knobs together, and rises from 4 to 6, which opens the gap.
    const float within = fill(17, 4).x - fill(17, 2).x;
    const float between = fill(17, 6).x - fill(17, 4).x;
    EXPECT_LT(within, 2 * colw);
    EXPECT_GT(between, 2 * colw);
    // Closed form of the offset for index 8 (g = 2.3).
    const double expect = colw * 5 * 2 + 0.127 * 0.36 + colw * 2.3 * 0.0777 - 0.02293578;
    // Index 8 is in the fifth pair, hence 5 * 2 columns; index 38 is in the twentieth, hence 20 *
    // 2, with g = 19. The 0.02293578 taken off is half of 0.04587156, the knob width of the
    // two-row cases above, so the knob is centred on its place.
    EXPECT_NEAR(fill(17, 8).x, expect, 1e-6);
    EXPECT_NEAR(fill(17, 38).x, colw * 20 * 2 + 0.127 * 0.36 + colw * 19 * 0.0777 - 0.02293578, 1e-6);
}

TEST(ParamInit, FillsNameIdentityUnitKindDefaultAndRoles)
{
    struct Case
    {
        int type, index;
        const char* name;
        int unit, kind, mode;
        float def;
        bool on, dw;
    };
    // The cases pick out entries where neighbouring or like-named parameters differ: "LOAD" and
    // "WIDE G" of type 18 show as 2 and 3, and so do the "LOCK" entries of types 89 and 91. The
    // name is the entry's label, a colon and the effect's name.
    const Case cases[] = {
        { 0, 0, "Time:Delay", 0, 0, 0, 0.1f, false, false },
        { 0, 5, "On:Delay", 11, 3, 0, 1.0f, true, false },
        { 0, 2, "Dry/Wet:Delay", 12, 0, 0, 1.0f, false, true },
        { 14, 0, "NUMBER:Permutator", 71, 0, 0, 0.0f, false, false },
        { 15, 0, "MOD:Ombrel 2", 77, 0, 0, 0.0f, false, false },
        { 18, 115, "LOAD:VORO VC", 11, 2, 0, 0.0f, false, false },
        { 18, 114, "WIDE G:VORO VC", 11, 3, 0, 0.0f, false, false },
        { 20, 0, "ACTIVE:VISUALS", 11, 3, 0, 0.0f, true, false },
        { 12, 24, "META 1:Noise Bleach", 11, 11, 6, 0.0f, false, false },
        { 13, 25, "META Meter:DAD2", 11, 15, 6, 0.0f, false, false },
        { 7, 29, "U NUM:Ring/Amp Mod", 117, 7, 0, 0.0f, false, false },
        { 60, 15, "On:VKT Color Me", 11, 3, 0, 1.0f, true, false },
        { 60, 14, "Dry/Wet:VKT Color Me", 12, 0, 0, 1.0f, false, true },
        { 90, 13, "Dry/Wet:VKT Velvet Freeze", 7, 0, 0, 1.0f, false, true },
        { 89, 14, "LOCK:VKT Spectral Freeze", 11, 2, 0, 0.0f, false, false },
        { 91, 8, "LOCK:VKT Freeze Machine", 11, 3, 0, 0.0f, false, false },
        { 9, 6, "Level:Live Control", 7, 0, 0, 0.8538f, false, false },
        { 2, 7, "Grid X  Stiff:Distortion", 7, 0, 0, 0.5f, false, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Three different identity values make swapped arguments visible, and the parameter index
        // must arrive in id_sg.
        const ParamInit p = fill(c.type, c.index, 11, 22, 33);
        EXPECT_STREQ(p.name, c.name);
        EXPECT_EQ(p.id_rk, 11);
        EXPECT_EQ(p.id_lv, 22);
        EXPECT_EQ(p.id_fx, 33);
        EXPECT_EQ(p.id_sg, c.index);
        EXPECT_TRUE(p.has_entry);
        EXPECT_EQ(p.unit, c.unit);
        EXPECT_EQ(p.shows_as, c.kind);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.default_value, c.def);
        EXPECT_EQ(p.is_fx_onoff, c.on);
        EXPECT_EQ(p.is_fx_drywet, c.dw);
    }
}

TEST(ParamInit, EmptyTypeGetsOnlyNameIdentityDefaultAndPlace)
{
    // The fill succeeds for an empty type. has_entry is what tells the caller that unit, shows_as
    // and mode did not come from a catalogue entry.
    const ParamInit p = fill(30, 0);
    EXPECT_STREQ(p.name, "NA:--");
    EXPECT_FALSE(p.has_entry);
    EXPECT_EQ(p.id_sg, 0);
    EXPECT_EQ(p.default_value, 0.0f);
    EXPECT_FALSE(p.is_fx_onoff);
    EXPECT_FALSE(p.is_fx_drywet);
    // Column 2 of a ten-slot row.
    EXPECT_EQ(p.x, fill(0, 0).x);
    EXPECT_EQ(p.y, fill(0, 0).y);
    EXPECT_EQ(p.w, fill(0, 0).w);
}

TEST(ParamInit, InvalidTypeOrIndexLeavesTheRecordUntouched)
{
    ParamInit marker;
    std::strcpy(marker.name, "untouched");
    marker.x = 42.0f;
    // The count is the caller's and bounds the index: type 0 is valid, but with a count of 0 even
    // index 0 is refused. The other cases are an index equal to the count, a negative index and
    // types outside 0 to 91.
    const struct
    {
        int type, count, index;
    } bad[] = { { 0, 6, 6 }, { 0, 6, -1 },     { 92, 1, 0 },       { -1, 1, 0 },
                { 0, 0, 0 }, { 18, 120, 120 }, { INT32_MIN, 5, 0 } };
    for (const auto& b : bad)
    {
        // Each case starts from a fresh copy of the marker, so a write by one call cannot carry
        // over into the next check.
        ParamInit p = marker;
        EXPECT_FALSE(param_init(b.type, b.count, 1, 2, 3, b.index, p)) << b.type << "/" << b.index;
        EXPECT_STREQ(p.name, "untouched");
        EXPECT_EQ(p.x, 42.0f);
    }
}

TEST(ParamInit, EveryParameterOfEveryTypeFills)
{
    size_t longest = 0;
    for (int t = 0; t < 92; ++t)
        for (int i = 0; i < static_cast<int>(fx_param_count(t)); ++i)
        {
            const ParamInit p = fill(t, i);
            // "NA" takes the place of the label where a type has no entry.
            const std::string expect =
                std::string(param_entry(t, i) ? param_entry(t, i)->label : "NA") + ":" + fx_name(t);
            EXPECT_EQ(p.name, expect);
            longest = std::max(longest, std::strlen(p.name));
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << t << "/" << i;
            EXPECT_GT(p.w, 0.0f);
            EXPECT_GT(p.h, 0.0f);
        }
    // The length excludes the terminating zero, so the name field needs at least 33 bytes. A
    // longer label or effect name fails here and calls for a look at every buffer the name is
    // copied to.
    EXPECT_EQ(longest, 32u);
}

} // namespace
