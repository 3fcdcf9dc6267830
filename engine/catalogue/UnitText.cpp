/*
 * Turns a unit code and a value of 0..1 into the label of a parameter. unit_label splits the
 * codes: from library_unit_base on they go to the effect's descriptor, below unit_type_count to
 * append_own_unit, which tries the number table, then the integer table, then a switch of single
 * formatters. Stepped texts share choice_index, so equal step counts change at equal knob
 * positions. Text is appended to a LabelText behind whatever it already holds, and the
 * juce::String forms convert the finished label at the end.
 */
#include "catalogue/UnitText.h"

#include "catalogue/CatalogueTables.h"
#include "catalogue/LibraryParamText.h"

#include <algorithm>
#include <cmath>

using tessmar::catalogue::LabelText;

namespace tessmar::catalogue
{

namespace
{

// list.n is the highest index, not the number of texts: choice_index can return n itself, so the
// list needs n + 1 entries.
void append_list(LabelText& out, ValueListId id, float v) noexcept
{
    const ValueList& list = value_lists[id];
    out.append(list.entries[choice_index(v, list.n)]);
}

// Number of decimals and suffix of a number unit, from the catalogue tables.
void append_number_unit(LabelText& out, int unit, float value) noexcept
{
    // The row must not be negative; append_own_unit checks that before it calls. With 0 decimals
    // the number takes the general form, so 50 prints as "50" and 12.5 as "12.5".
    const NumberUnitEntry& e = number_units[number_unit_row[unit]];
    out.append_number(static_cast<double>(value), e.decimals);
    out.append(e.suffix);
}

// Highest choice index of an integer unit, under the same condition that its row is not negative.
int integer_n(int unit) noexcept
{
    return integer_units[integer_unit_row[unit]].n;
}

// Maps 0..1 linearly onto the displayed range for most units: unit 65 at 0.75 gives 0.75 x 48 - 24
// = 12. A unit that gets a row in the number table also needs a case here, or it shows 0.
float number_value(int unit, float v) noexcept
{
    switch (unit)
    {
        case 7:
            return v * 100.0f;
        case 8:
            return v * 200.0f - 100.0f;
        case 9:
            return v * 100.0f - 50.0f;
        case 13:
            return (v - 0.5f) * 24.0f;
        case 16:
            return v * 7999.0f + 1.0f;
        case 20:
            return v * 2975.0f + 25.0f;
        case 21:
            return v * 4950.0f + 50.0f;
        case 45:
            return (v - 0.5f) * 48.0f;
        case 46:
            return (v - 0.5f) * 72.0f;
        case 47:
            return v * 100.0f;
        case 49:
            return (v - 0.5f) * 96.0f;
        case 58:
            return (v - 0.5f) * 96.0f;
        case 60:
            return v * 12.0f - 6.0f;
        case 64:
            return v * 2000.0f;
        case 65:
            return v * 48.0f - 24.0f;
        case 67:
            return v * 18.0f;
        case 78:
            return (v - 0.5f) + (v - 0.5f);
        case 80:
            // Zero has no finite logarithm, so it is pinned to -96; 0.5 gives about -6.02.
            return v <= 0.0f ? -96.0f : 20.0f * std::log10(v);
        case 94:
            return v * 36.0f - 18.0f;
        case 99:
            return v * 3.0f;
        case 113:
            return (v * 1000.0f) * 0.1f;
        case 114:
            return v * 360.0f;
        case 116:
            // Squaring gives the low end more knob travel: the range is 10..400, but 0.5 gives
            // only 107.5.
            return (v * v) * 390.0f + 10.0f;
        case 118:
            return v * 48.0f - 24.0f;
        case 119:
            return v * -36.0f;
        case 120:
            return (v - 0.5f) * 4.0f;
        case 126:
            return v * 17.5f;
        default:
            return 0.0f;
    }
}

// Units whose text is an integer from the choice index rule.
void append_integer_unit(LabelText& out, bool shortForm, int unit, float v) noexcept
{
    // i runs from 0 to n inclusive; the cases below only shift it or give index 0 a word of its
    // own.
    const int i = choice_index(v, integer_n(unit));
    switch (unit)
    {
        case 17:
            // Index 3 reads "WS 3" in the long form and "3" in the short one; "Off" is the same in
            // both.
            if (i == 0)
                out.append("Off");
            else
            {
                if (!shortForm)
                    out.append("WS ");
                out.append_int(i);
            }
            break;
        case 51:
            // The long form appends nothing for this unit, nor for unit 91, so a caller can get an
            // empty label.
            if (shortForm)
            {
                if (i == 0)
                    out.append("Off");
                else
                    out.append_int(i);
            }
            break;
        case 63:
            if (i == 0)
                out.append("Off");
            else
                out.append_int(i);
            break;
        case 86:
            if (i == 0)
                out.append("P.B.");
            else
                out.append_int(i);
            break;
        case 61:
        case 62:
        case 70:
        case 87:
        case 97:
            out.append_int(i + 1);
            break;
        case 71:
            out.append_int(i + 3);
            break;
        case 117:
            out.append_int(i + 2);
            break;
        case 88:
            // The index is an offset from -300: index 0 reads "-300 ms", index 300 "0 ms".
            out.append_int(i - 300);
            out.append(" ms");
            break;
        case 89:
            // Powers of two: index 0 gives 1, index 10 gives 1024. The 64-bit one keeps the shift
            // from overflowing an int at index 31.
            out.append_int(int64_t { 1 } << i);
            out.append(" sample");
            break;
        case 91:
            if (shortForm)
                out.append_int(i + 1);
            break;
        case 100:
            out.append("#");
            out.append_int(i);
            break;
        case 102:
            out.append_int(i);
            out.append("dB");
            break;
        case 106:
        case 107:
        case 108:
        case 109:
        case 110:
        case 111:
        case 112:
        {
            // Indexed by unit - 106, so the order must follow the case labels 106..112: unit 108
            // at index 0 gives "Squ 1".
            static constexpr const char* prefixes[7] = { "Sin ", "Saw ", "Squ ", "Dbs ", "Ebs ", "Bit ", "Voc " };
            out.append(prefixes[unit - 106]);
            out.append_int(i + 1);
            break;
        }
        default:
            out.append_int(i);
            break; // 72..75, 81, 82, 115
    }
}

// Indexes the row tables with the unit unchecked, so the caller must have limited it to
// 0..unit_type_count - 1, as unit_label does.
void append_own_unit(LabelText& out, bool shortForm, int unit, float v) noexcept
{
    // A row of -1 or less means that the unit is not in that table. The tables win over the
    // switch: a case below is not reached for a unit that has a row.
    if (number_unit_row[unit] >= 0)
    {
        append_number_unit(out, unit, number_value(unit, v));
        return;
    }
    if (integer_unit_row[unit] >= 0)
    {
        append_integer_unit(out, shortForm, unit, v);
        return;
    }
    switch (unit)
    {
        case 0:
        case 4:
        {
            // The fourth power spreads short times over most of the knob: 0.5 gives 8 x 0.0625 =
            // 0.5 s, shown as "500 ms", and 1 gives "8.00 s".
            const double d = static_cast<double>(v);
            UNIT_getString_Time_Second_or_MS(out, static_cast<float>(8.0 * std::pow(d, 4.0)));
            break;
        }
        case 123:
            // Same curve with a top of 32 s, calculated in float: 0.5 gives "2.00 s".
            UNIT_getString_Time_Second_or_MS(out, ((v * v) * (v * v)) * 32.0f);
            break;
        case 1:
            append_list(out, VL_unit_1, v);
            break;
        case 2:
            append_list(out, VL_unit_2, v);
            break;
        case 3:
            // 127 is the highest note, so the full range covers 128 notes and 1.0 reads "G8".
            UNIT_note_to_string(out, choice_index(v, 127));
            break;
        case 5:
            append_list(out, VL_unit_5, v);
            break;
        case 6:
            append_list(out, VL_unit_6, v);
            break;
        case 10:
            UNIT_getString_Pan(out, v);
            break;
        case 11:
            out.append(v >= 0.5f ? "On" : "Off");
            break;
        case 12:
            UNIT_getString_Percent_DW(out, v);
            break;
        case 14:
            UNIT_getString_dB(out, v);
            break;
        case 15:
            append_list(out, VL_unit_15, v);
            break;
        case 18:
            out.append("Unused");
            break;
        case 19:
            UNIT_getString_STABLE_FILTER_FREQ(out, v);
            break;
        case 22:
            out.append(v >= 0.5f ? "3 Formants" : "2 Formants");
            break;
        case 23:
            UNIT_getString_RZ_COLORME_VOWELS(out, v);
            break;
        case 24:
            UNIT_getString_RZ_COLORME_VOWELS_N_SET(out, v);
            break;
        case 25:
            UNIT_getString_KALP_UNIT_RZ_MOOGLPF_MODE(out, v);
            break;
        case 41:
            UNIT_getString_CrossFade(out, v);
            break;
        case 42:
            UNIT_getString_CrossFadeSqr(out, v);
            break;
        case 43:
            UNIT_getString_Mult_100(out, v);
            break;
        case 44:
            UNIT_getString_Mult_10(out, v);
            break;
        case 48:
            append_list(out, VL_unit_48, v);
            break;
        case 50:
            append_list(out, VL_unit_50, v);
            break;
        case 52:
            out.append(choice_index(v, 1) == 0 ? "OFF" : "ON");
            break;
        case 53:
            // The short form has a list with its own step count, since append_list takes n from
            // the list it is given.
            append_list(out, shortForm ? VL_unit_53_short : VL_unit_53, v);
            break;
        case 54:
            append_list(out, VL_unit_54, v);
            break;
        case 55:
            out.append("x16");
            break;
        case 56:
            append_list(out, VL_unit_56, v);
            break;
        case 57:
            append_list(out, VL_unit_57, v);
            break;
        case 59:
            UNIT_getString_MOOGFILTER_FREQ(out, v);
            break;
        case 66:
            UNIT_getString_KALP_UNIT_RZ_SF_GAIN(out, v);
            break;
        case 68:
            UNIT_getString_KALP_UNIT_RZ_SF_SYNTH_MODE(out, v);
            break;
        case 69:
            UNIT_getString_dB_expX(out, v);
            break;
        case 76:
            if (shortForm)
                UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE_s(out, v);
            else
                UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE(out, v);
            break;
        case 77:
            if (shortForm)
                UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE_s(out, v);
            else
                UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE(out, v);
            break;
        case 79:
            UNIT_getString_KALP_UNIT_KS_ENV_TIME(out, v);
            break;
        case 83:
            UNIT_getString_KALP_UNIT_KALP_VORO_FX_TYPE(out, v);
            break;
        case 84:
            UNIT_getString_KALP_UNIT_KALP_VORO_VC_OSC2_TYPE(out, v);
            break;
        case 85:
            UNIT_getString_KALP_UNIT_KALP_VORO_VC_O_WS_TYPE(out, v);
            break;
        case 90:
            UNIT_getString_KALP_UNIT_MIDI_FX_COLOR(out, v);
            break;
        case 92:
            UNIT_getString_RZ_COLORME_VOWEL_NUM(out, v);
            break;
        case 93:
            UNIT_getString_16TH_OFFSET(out, v);
            break;
        case 95:
            UNIT_getString_RINGMOD_OSYNC_DIV(out, v);
            break;
        case 96:
            UNIT_getString_VISUALIZER_MODE(out, v);
            break;
        case 98:
            UNIT_getString_VOCAL_FREEZE_MODE(out, v);
            break;
        case 101:
            UNIT_getString_PAN_LAW(out, v);
            break;
        case 103:
            UNIT_getString_RATE_BAR_X_16(out, v);
            break;
        case 104:
            UNIT_getString_LOOP_DELAY_MODE(out, v);
            break;
        case 105:
            out.append("N/A");
            break;
        case 121:
            append_list(out, shortForm ? VL_unit_121_short : VL_unit_121, v);
            break;
        case 122:
            append_list(out, VL_unit_122, v);
            break;
        case 124:
            append_list(out, VL_unit_124, v);
            break;
        case 125:
            append_list(out, VL_unit_125, v);
            break;
        default:
            break; // 26..40: the library's value kinds have no text of their own
    }
}

// Takes decibels, not a gain. The comparison is negated so that NaN fails it too, along with minus
// infinity from a zero gain; exactly -96 still prints as "-96.0 dB".
void append_dB(LabelText& out, float x) noexcept
{
    // A negative gain has no logarithm (NaN); it shows as silence like a gain of zero.
    if (!(x >= -96.0f))
        out.append("-inf.");
    else
    {
        out.append_fixed(static_cast<double>(x), 1);
        out.append(" dB");
    }
}

// Writes two shares, the first falling with a and the second rising with b, each capped at 100. At
// 0.25 a scale of 100 gives "75.0-25.0", while 200 gives "100.0-50.0" because 150 is capped.
void append_balance(LabelText& out, float a, float b, float scale) noexcept
{
    out.append_fixed(static_cast<double>(std::min((1.0f - a) * scale, 100.0f)), 1);
    out.append("-");
    out.append_fixed(static_cast<double>(std::min(b * scale, 100.0f)), 1);
}

} // namespace

// Picks the nearest of n + 1 evenly spaced steps, returning 0..n. With n = 4, 0.3 gives (0.3 +
// 0.125) x 4 = 1.7, so 1, and 0.4 gives 2.1, so 2. The two end steps are half as wide as the inner
// ones. n must be at least 1, because the half step divides by it.
int choice_index(float v, int n) noexcept
{
    if (v >= 1.0f)
        return n;
    if (!(v > 0.0f)) // also NaN
        return 0;
    // The half step is added before scaling. Rewriting this as v x n + 0.5 rounds differently in
    // float and can move values that lie on a step border.
    const float fn = static_cast<float>(n);
    const float h = 0.5f / fn;
    const float s = v + h;
    const float p = s * fn;
    const int i = static_cast<int>(std::floor(p));
    // Callers index arrays with the result, so rounding must not carry it past n.
    return i > n ? n : i;
}

// The unsigned comparison rejects negatives as well; such units get nullptr, which callers have to
// test.
const char* unit_name(int unit) noexcept
{
    return static_cast<unsigned>(unit) < static_cast<unsigned>(unit_type_count) ? unit_names[unit] : nullptr;
}

void unit_label(LabelText& out, bool shortForm, int unit, float v)
{
    // Done once here, ahead of both branches. The formatters called directly do not get this
    // replacement.
    if (std::isnan(v))
        v = 0.0f;
    if (unit >= library_unit_base)
    {
        // Reverses library_unit_code: 10312 leaves 312, which is type 60 + 3 = 63 and parameter
        // 12. A code beyond the last library type is refused by the call below and adds no text.
        const int c = unit - library_unit_base;
        char buf[512];
        // buf is not initialised and stays unwritten when the call returns -1, so it may be read
        // only after this test.
        if (UNIT_get_RZ_String_from_Norm(library_type_first + c / 100, c % 100, v, buf) != -1)
            out.append(buf);
        return;
    }
    if (unit < 0 || unit >= unit_type_count)
        return;
    append_own_unit(out, shortForm, unit, v);
}

} // namespace tessmar::catalogue

using namespace tessmar::catalogue;

void UNIT_get_LABEL(bool shortForm, LabelText& out, int unit, float v)
{
    unit_label(out, shortForm, unit, v);
}

void UNIT_get_LABEL(bool shortForm, juce::String& out, int unit, float v)
{
    // The label is built in a local buffer, so concurrent callers share nothing here; its capacity
    // limits the appended part, not the string already in out.
    LabelText text;
    unit_label(text, shortForm, unit, v);
    if (!text.empty())
        out += juce::String::fromUTF8(text.c_str(), text.size());
}

void UNIT_getString_UNIT(juce::String& out, int unit)
{
    // An unknown unit appends nothing. The name passes through the current translation, whereas
    // UNIT_get_LABEL appends its text as formatted.
    if (const char* name = unit_name(unit))
        out += juce::translate(juce::String::fromUTF8(name));
}

void UNIT_note_to_string(LabelText& out, int note) noexcept
{
    static constexpr const char* names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (note < 0)
        return;
    // Octaves start at -2: note 0 is "C-2", and note 60 gives q = 5, r = 0 and so "C3".
    const int q = note / 12;
    const int r = note - 12 * q;
    out.append(names[r]);
    out.append_int(static_cast<int64_t>(q) - 2);
}

void UNIT_note_to_string(juce::String& out, int note)
{
    LabelText text;
    UNIT_note_to_string(text, note);
    out += juce::String::fromUTF8(text.c_str(), text.size());
}

void UNIT_getString_Time_Second_or_MS(LabelText& out, float t) noexcept
{
    // Three ranges: 1.5 reads "1.50 s", 0.25 reads "250 ms" and 0.0042 reads "4.200 ms". Values of
    // zero or less join the whole-millisecond branch, so zero shows as "0 ms" and not "0.000 ms".
    if (t >= 1.0f)
    {
        out.append_fixed(static_cast<double>(t), 2);
        out.append(" s");
    }
    else if (t >= 0.005f || t <= 0.0f)
    {
        out.append_general(static_cast<double>(std::round(t * 1000.0f)));
        out.append(" ms");
    }
    else
    {
        // Rounds to whole microseconds first, which is just what the three decimals of the
        // millisecond text can show.
        const float us = std::round(t * 1000000.0f);
        out.append_fixed(static_cast<double>(us * 0.001f), 3);
        out.append(" ms");
    }
}

void UNIT_getString_Pan(LabelText& out, float v) noexcept
{
    // The small zone around the middle keeps a value such as 0.4999 from reading "L0.0". Outside
    // it each side runs up to 100: 0.25 gives "L50.0", 0.75 "R50.0".
    if (std::fabs(v - 0.5f) < 0.0003f)
        out.append("Center");
    else if (v < 0.5f)
    {
        out.append("L");
        out.append_fixed(static_cast<double>((0.5f - v) * 200.0f), 1);
    }
    else
    {
        out.append("R");
        out.append_fixed(static_cast<double>((v - 0.5f) * 200.0f), 1);
    }
}

void UNIT_getString_Percent_DW(LabelText& out, float v) noexcept
{
    // With the scale of 200 both shares reach 100 at the middle, shown as "=". Below it the first
    // stays at 100 while the second rises; above it the first falls.
    if (v == 0.5f)
        out.append("=");
    else
        append_balance(out, v, v, 200.0f);
}

void UNIT_getString_CrossFade(LabelText& out, float v) noexcept
{
    // The shares add up to 100 for values within 0..1: 0.3 gives "70.0-30.0".
    if (v == 0.5f)
        out.append("=");
    else
        append_balance(out, v, v, 100.0f);
}

void UNIT_getString_CrossFadeSqr(LabelText& out, float v) noexcept
{
    if (v == 0.5f)
        out.append("=");
    else
    {
        // Below 0 there is no square root; such a value shows as 0.
        const float s = v > 0.0f ? std::sqrt(v) : 0.0f;
        // The root, not v, sets both shares: 0.64 has the root 0.8 and gives "20.0-80.0".
        append_balance(out, s, s, 100.0f);
    }
}

void UNIT_getString_dB(LabelText& out, float v) noexcept
{
    // A gain of 1 is "0.0 dB" and 0.5 is "-6.0 dB"; zero becomes minus infinity, which append_dB
    // turns into its silence text.
    append_dB(out, 20.0f * std::log10(v));
}

void UNIT_getString_dB_expX(LabelText& out, float v) noexcept
{
    // Squaring the gain doubles the decibels, so 0.5 reads "-12.0 dB". It also removes the sign of
    // v.
    append_dB(out, 20.0f * std::log10(v * v));
}

void UNIT_getString_KALP_UNIT_RZ_SF_GAIN(LabelText& out, float v) noexcept
{
    // Two straight lines meet at 0 dB in the middle: 0.25 gives -20, 0.75 gives 7.5, and the ends
    // are -40 and 15. The middle belongs to the upper line because the lower one would yield -0.0
    // there, printed with a minus sign.
    const float x = v >= 0.5f ? ((v - 0.5f) + (v - 0.5f)) * 15.0f : (1.0f - (v + v)) * -40.0f;
    out.append_fixed(static_cast<double>(x), 1);
    out.append(" dB");
}

void UNIT_getString_STABLE_FILTER_FREQ(LabelText& out, float v) noexcept
{
    // Logarithmic map of 0..1 onto 20..20480 Hz: exp(ln 20 + v x (ln 20480 - ln 20)).
    const double nrm = v > 0.0f ? (v < 1.0f ? static_cast<double>(v) : 1.0) : 0.0;
    // The range spans a factor of 1024, ten octaves, so each 0.1 of the knob is one octave and 0.5
    // gives 640 Hz.
    const double lmin = std::log(20.0);
    const double lmax = std::log(20480.0);
    // The logarithm and exponential round, so the ends are clamped to hit 20 and 20480 exactly.
    const double nat = std::clamp(std::exp(lmin + nrm * (lmax - lmin)), 20.0, 20480.0);
    out.append_fixed(static_cast<double>(static_cast<float>(nat)), 1);
    out.append("Hz");
}

void UNIT_getString_MOOGFILTER_FREQ(LabelText& out, float v) noexcept
{
    const double d = static_cast<double>(v);
    // A fourth-power curve from 20 to 10000 Hz, unlike the logarithmic one above: 0.5 gives 0.0625
    // x 9980 + 20 = 643.75.
    const float f = static_cast<float>((d * d) * (d * d) * 9980.0 + 20.0);
    out.append_fixed(static_cast<double>(f), 1);
    out.append("Hz");
}

void UNIT_getString_Mult_100(LabelText& out, float v) noexcept
{
    // Only an exact zero is "Off"; the smallest positive value already reads "x1.0", and 0.5 gives
    // "x50.5".
    if (v == 0.0f)
    {
        out.append("Off");
        return;
    }
    out.append("x");
    out.append_fixed(static_cast<double>(std::clamp(v * 99.0f + 1.0f, 1.0f, 100.0f)), 1);
}

void UNIT_getString_Mult_10(LabelText& out, float v) noexcept
{
    if (v == 0.0f)
    {
        out.append("Off");
        return;
    }
    out.append("x");
    // Same rule as UNIT_getString_Mult_100 with a top of 10: 0.5 gives "x5.5".
    out.append_fixed(static_cast<double>(std::clamp(v * 9.0f + 1.0f, 1.0f, 10.0f)), 1);
}

void UNIT_getString_KALP_UNIT_KS_ENV_TIME(LabelText& out, float v) noexcept
{
    // Linear up to 16 s, with the switch to seconds at v = 0.0625: 0.05 reads "800.0 ms", 0.25
    // reads "4.0 s".
    const float t = v * 16.0f;
    if (t < 1.0f)
    {
        out.append_fixed(static_cast<double>(t * 1000.0f), 1);
        out.append(" ms");
    }
    else
    {
        out.append_fixed(static_cast<double>(t), 1);
        out.append(" s");
    }
}

void UNIT_getString_KALP_UNIT_KALP_VORO_VC_OSC2_TYPE(LabelText& out, float v) noexcept
{
    static constexpr const char* prefixes[6] = { "SIN ", "SAW ", "SQU ", "TRI ", "PLS ", "OTH " };
    // The 5 is the last index of the six prefixes and has to change with the array. 0.4 gives (0.4
    // + 0.1) x 5 = 2.5, so index 2 and "SQU 1".
    out.append(prefixes[choice_index(v, 5)]);
    out.append("1");
}

// Builds the list's identifier by pasting VL_ before the function name, so a list in the tables
// must be named exactly after its formatter or the line does not compile.
#define TESSMAR_LIST_FORMATTER(name)            \
    void name(LabelText& out, float v) noexcept \
    {                                           \
        append_list(out, VL_##name, v);         \
    }
// These lines define the LabelText forms only; the juce::String forms come from expanding
// TESSMAR_UNIT_FORMATTERS below, and each calls the LabelText form of the same name.
TESSMAR_LIST_FORMATTER(UNIT_getString_RZ_COLORME_VOWELS)
TESSMAR_LIST_FORMATTER(UNIT_getString_RZ_COLORME_VOWELS_N_SET)
TESSMAR_LIST_FORMATTER(UNIT_getString_RZ_COLORME_VOWEL_NUM)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_RZ_MOOGLPF_MODE)
TESSMAR_LIST_FORMATTER(UNIT_getString_VOCAL_FREEZE_MODE)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_RZ_SF_SYNTH_MODE)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_KALP_FILTER_TYPE_s)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_KALP_OMBREL2_TYPE_s)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_KALP_VORO_FX_TYPE)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_KALP_VORO_VC_O_WS_TYPE)
TESSMAR_LIST_FORMATTER(UNIT_getString_KALP_UNIT_MIDI_FX_COLOR)
TESSMAR_LIST_FORMATTER(UNIT_getString_16TH_OFFSET)
TESSMAR_LIST_FORMATTER(UNIT_getString_RINGMOD_OSYNC_DIV)
TESSMAR_LIST_FORMATTER(UNIT_getString_VISUALIZER_MODE)
TESSMAR_LIST_FORMATTER(UNIT_getString_PAN_LAW)
TESSMAR_LIST_FORMATTER(UNIT_getString_LOOP_DELAY_MODE)
TESSMAR_LIST_FORMATTER(UNIT_getString_RATE_BAR_X_16)
#undef TESSMAR_LIST_FORMATTER

// The juce::String forms format into a LabelText, then append it as UTF-8.
#define TESSMAR_STRING_FORMATTER(name)                            \
    void name(juce::String& out, float v)                         \
    {                                                             \
        LabelText text;                                           \
        name(text, v);                                            \
        out += juce::String::fromUTF8(text.c_str(), text.size()); \
    }
TESSMAR_UNIT_FORMATTERS(TESSMAR_STRING_FORMATTER)
#undef TESSMAR_STRING_FORMATTER
