/*
 * Turns natural parameter values into display text and back. conv_to_str takes the natural
 * logarithm if the log flag is set, scales and offsets the result, then formats it by kind;
 * conv_from_str parses by kind and undoes these steps in reverse. Both use the same kind, log
 * flag, factor and offset, which set_preset loads together. The range acts on parsing only, where
 * it limits the result. The print format serves the plain, integer and ratio kinds, while notes
 * and fractions have a fixed layout.
 */
#include "mfx/pi/param/HelperDispNum.h"

#include "fnd/snprintf4all.h"
#include "fnd/txt/utf8/utf8.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__GNUC__)
// Display formats come from the descriptor builders.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif

namespace mfx
{
namespace pi
{
namespace param
{

namespace
{

constexpr int _buf_size = 1024;
constexpr char _infinity[] = "\xE2\x88\x9E"; // U+221E

const char* const _note_name_arr[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Must stay ascending: find_frac stops at the first denominator that does not fit.
constexpr int _frac_den_arr[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 20, 24, 32, 48, 64, 96, 128, 192, 256 };
// Position of denominator 16 in the list: from there on, a numerator above 8 ends the search when
// the numerator budget exceeds one digit.
constexpr int _frac_den_16_pos = 11;

struct PresetDef
{
    HelperDispNum::Kind _kind;
    bool _log_flag;
    double _mult;
    double _offset;
};

// Rows are picked by the Preset value, so their order is tied to that enumeration. On log rows the
// factor applies to the natural logarithm: 0.5 gives -0.693, times 8.686 is -6.02, and 440 on the
// logarithmic note row gives 69.
const PresetDef _preset_arr[HelperDispNum::Preset_NBR_ELT] = {
    { HelperDispNum::Kind_PLAIN, false, 1, 0 },
    { HelperDispNum::Kind_PLAIN, false, 100, 0 },
    { HelperDispNum::Kind_PLAIN, false, 1000, 0 },
    { HelperDispNum::Kind_PLAIN, false, 1e6, 0 },
    { HelperDispNum::Kind_PLAIN, true, 8.685889638065035, 0 },  // 20 / ln 10
    { HelperDispNum::Kind_PLAIN, false, 6.020599913279624, 0 }, // 20 log10 2
    { HelperDispNum::Kind_INT, false, 1, 0 },
    { HelperDispNum::Kind_INT, false, 1, 1 },
    { HelperDispNum::Kind_NOTE, false, 1, 0 },
    { HelperDispNum::Kind_PLAIN, true, 17.312340490667562, 0 },                 // 12 / ln 2
    { HelperDispNum::Kind_PLAIN, true, 1731.2340490667561, 0 },                 // 1200 / ln 2
    { HelperDispNum::Kind_NOTE, true, 17.312340490667562, -36.37631656229591 }, // 69 - 12 log2(440)
    { HelperDispNum::Kind_FRAC, false, 1, 0 },
    { HelperDispNum::Kind_RATIO, false, 1, 0 },
    { HelperDispNum::Kind_RATIO_INF, false, 1, 0 },
};

int count_digits(int i)
{
    int nbr = 1;
    while (i >= 10)
    {
        i /= 10;
        ++nbr;
    }
    return nbr;
}

// Values far outside any display range are limited before conversions to int.
double limit_for_int(double d)
{
    // NaN would pass through std::min and std::max and has no int value, so it becomes 0. The
    // limit of 1e9 fits a 32-bit int.
    if (std::isnan(d))
    {
        return 0;
    }
    return std::min(std::max(d, -1e9), 1e9);
}

void append(char* buf, const char* txt)
{
    fnd::txt::utf8::strncat_0(buf, txt, size_t(_buf_size));
}

bool contains_infinity(const char* txt)
{
    return std::strstr(txt, _infinity) != nullptr || std::strstr(txt, "oo") != nullptr;
}

} // namespace

void HelperDispNum::set_preset(Preset preset)
{
    if (preset < 0 || preset >= Preset_NBR_ELT)
    {
        return;
    }
    const PresetDef& def = _preset_arr[preset];
    _kind = def._kind;
    _log_flag = def._log_flag;
    _mult = def._mult;
    _offset = def._offset;
}

void HelperDispNum::set_range(double nat_min, double nat_max)
{
    _nat_min = nat_min;
    _nat_max = nat_max;
}

// The format must hold one conversion for a double, such as %.2f. Kind_INT passes a double too, so
// it needs %.0f and not %d.
void HelperDispNum::set_print_format(const char* format)
{
    _format = (format != nullptr) ? format : "";
}

// Builds the text in a local buffer, then copies it cut to max_len bytes. max_len leaves out the
// final null, so txt needs room for max_len + 1 bytes.
void HelperDispNum::conv_to_str(double nat, char* txt, long max_len) const
{
    if (txt == nullptr)
    {
        return;
    }
    if (max_len < 0)
    {
        max_len = 0;
    }
    char buf[_buf_size];
    buf[0] = '\0';

    double v = nat;
    bool done = false;
    if (_log_flag)
    {
        // ln 0 is minus infinity, and a negative factor turns it round, hence the choice of sign.
        if (nat == 0)
        {
            std::strcpy(buf, (_mult >= 0) ? "-" : "+");
            append(buf, _infinity);
            done = true;
        }
        else
        {
            v = std::log(nat);
        }
    }
    // Caught here because the inverse taken below would divide by zero when the offset is 0. The
    // text has no colon, and conv_from_str reads either form back as 0.
    if (!done && (_kind == Kind_RATIO || _kind == Kind_RATIO_INF) && v == 0)
    {
        std::strcpy(buf, (_kind == Kind_RATIO_INF) ? _infinity : "0");
        done = true;
    }

    if (!done)
    {
        const double d = v * _mult + _offset;
        const bool ratio_flag = (_kind == Kind_RATIO || _kind == Kind_RATIO_INF);
        const bool below_flag = (d < 1);
        // With a format such as %g, Kind_RATIO writes 4 as 4:1 and 0.25 as 1:4, Kind_RATIO_INF the
        // other way round. The leading part is set here; the trailing one follows the body in the
        // opposite cases.
        if (ratio_flag && ((_kind == Kind_RATIO_INF) != below_flag))
        {
            std::strcpy(buf, "1:");
        }

        char body[_buf_size];
        body[0] = '\0';
        switch (_kind)
        {
            case Kind_PLAIN:
                fnd::snprintf4all(body, sizeof(body), _format.c_str(), d);
                break;
            case Kind_INT:
                fnd::snprintf4all(body, sizeof(body), _format.c_str(), std::floor(d + 0.5));
                break;
            case Kind_NOTE:
            {
                const double dl = limit_for_int(d);
                // Nearest semitone, so cents stay within -50..50: 69.25 is note 69, octave 5,
                // pitch 9, and reads A5+25. The octave rounds down, so note -1 gives octave -1 and
                // pitch 11, and the name index stays in 0..11.
                const int note = int(std::floor(float(dl) + 0.5f));
                // floor(note / 12), valid for negative notes too.
                const int octave = (note >= 0) ? note / 12 : -((-note + 11) / 12);
                const int pitch = note - 12 * octave;
                const int cents = int(std::floor(float((dl - note) * 100) + 0.5f));
                char suffix[16] = "";
                if (cents != 0)
                {
                    // The sign is always written, since it parts the cents from the octave digits
                    // when the text is read back.
                    fnd::snprintf4all(suffix, sizeof(suffix), "%+03d", cents);
                }
                fnd::snprintf4all(body, sizeof(body), "%2s%d%s", _note_name_arr[pitch], octave, suffix);
                break;
            }
            case Kind_FRAC:
            {
                const double dl = limit_for_int(d);
                int i = int(std::floor(dl));
                const double f = std::abs(dl) - i;
                bool whole_flag = (i > 0);
                // Room left after the whole part and one separator: 2.75 with max_len 8 leaves 6,
                // and the text is 2 3/4.
                long budget = max_len - ((i >= 1) ? count_digits(i) : 0) - 1;
                int num = 0;
                int den = 1;
                find_frac(num, den, f, budget);
                // The nearest fraction may round up to a whole: 2.999 gives 2/2, so i becomes 3
                // and the rest 0, printed as 3.
                while (num >= den)
                {
                    const int prev = i;
                    ++i;
                    whole_flag = (prev >= 0);
                    budget = max_len - ((prev >= 0) ? count_digits(i) : 0) - 1;
                    find_frac(num, den, 0, budget);
                }
                char* pos = body;
                const char* const end = body + sizeof(body);
                if (num == 0 || whole_flag)
                {
                    pos += fnd::snprintf4all(pos, size_t(end - pos), "%d", i);
                    if (num > 0)
                    {
                        pos += fnd::snprintf4all(pos, size_t(end - pos), " ");
                    }
                }
                if (num > 0)
                {
                    fnd::snprintf4all(pos, size_t(end - pos), "%d%s%d", num, "/", den);
                }
                break;
            }
            case Kind_RATIO:
            case Kind_RATIO_INF:
                fnd::snprintf4all(body, sizeof(body), _format.c_str(), (d >= 1) ? std::abs(d) : 1 / std::abs(d));
                break;
            default:
                break;
        }
        append(buf, body);

        if ((_kind == Kind_RATIO && d >= 1) || (_kind == Kind_RATIO_INF && d < 1))
        {
            append(buf, ":1");
        }
    }

    fnd::txt::utf8::strncpy_0(txt, buf, size_t(max_len) + 1);
}

// nat is written on success only, with 0 returned; on failure it keeps its value. For plain and
// integer kinds, text after the number is ignored, so 12 dB reads as 12.
int HelperDispNum::conv_from_str(const char* txt, double& nat) const
{
    if (txt == nullptr)
    {
        return _err_conv;
    }
    // Undoes the text written for ln 0: either sign of infinity means the natural value 0, then
    // limited to the range.
    if (_log_flag && contains_infinity(txt))
    {
        nat = std::min(std::max(0.0, _nat_min), _nat_max);
        return 0;
    }

    double val = 0;
    switch (_kind)
    {
        case Kind_PLAIN:
        {
            char* end = nullptr;
            val = std::strtod(txt, &end);
            if (end == txt || !std::isfinite(val))
            {
                return _err_conv;
            }
            break;
        }
        case Kind_INT:
        {
            char* end = nullptr;
            // strtoll reports overflow through errno but does not reset it, so an old error must
            // be cleared first.
            errno = 0;
            const long long iv = std::strtoll(txt, &end, 10);
            if (end == txt || ((iv == LLONG_MAX || iv == LLONG_MIN) && errno == ERANGE))
            {
                return _err_conv;
            }
            val = double(iv);
            break;
        }
        case Kind_NOTE:
        {
            int pitch = -1;
            const char* name_pos = nullptr;
            // Runs downwards so that C# is tried before C, which would match the same text.
            for (int p = 11; p >= 0 && pitch < 0; --p)
            {
                name_pos = std::strstr(txt, _note_name_arr[p]);
                if (name_pos != nullptr)
                {
                    pitch = p;
                }
            }
            if (pitch < 0)
            {
                return _err_conv;
            }
            const char* oct_pos = name_pos + std::strlen(_note_name_arr[pitch]);
            char* end = nullptr;
            errno = 0;
            const long octave = std::strtol(oct_pos, &end, 10);
            if (end == oct_pos || octave == LONG_MAX || octave == LONG_MIN)
            {
                return _err_conv;
            }
            const char* cents_pos = end;
            const long cents = std::strtol(cents_pos, &end, 10);
            // A5+25 gives 12 * 5 + 9 = 69, then 0.25 more for the cents.
            val = 12.0 * double(octave) + pitch;
            if (end != cents_pos)
            {
                val += double(cents) / 100;
            }
            break;
        }
        case Kind_FRAC:
        {
            if (*txt == '\0')
            {
                return _err_conv;
            }
            double num_arr[3] = { 0, 0, 0 };
            int nbr_num = 0;
            const char* pos = txt;
            // Reads up to three numbers: 3 is a whole, 3/4 a quotient, and 2 3/4 a whole plus a
            // quotient, giving 2.75.
            while (nbr_num < 3)
            {
                char* end = nullptr;
                const double x = std::strtod(pos, &end);
                if (end == pos)
                {
                    break;
                }
                num_arr[nbr_num++] = x;
                pos = end;
                while (*pos == '/' || *pos == ' ')
                {
                    ++pos;
                }
            }
            if (nbr_num == 0)
            {
                return _err_conv;
            }
            if (nbr_num == 1)
            {
                val = num_arr[0];
            }
            else
            {
                const double divisor = num_arr[nbr_num - 1];
                if (std::abs(divisor) <= 1e-9)
                {
                    return _err_conv;
                }
                val = (nbr_num == 2) ? num_arr[0] / divisor : num_arr[0] + num_arr[1] / divisor;
            }
            break;
        }
        case Kind_RATIO:
        case Kind_RATIO_INF:
        {
            char part_arr[2][64] = { "", "" };
            const char* colon = std::strchr(txt, ':');
            const int nbr_parts = (colon != nullptr) ? 2 : 1;
            const size_t len_left = (colon != nullptr) ? size_t(colon - txt) : std::strlen(txt);
            std::memcpy(part_arr[0], txt, std::min(len_left, sizeof(part_arr[0]) - 1));
            part_arr[0][std::min(len_left, sizeof(part_arr[0]) - 1)] = '\0';
            if (colon != nullptr)
            {
                std::strncpy(part_arr[1], colon + 1, sizeof(part_arr[1]) - 1);
                part_arr[1][sizeof(part_arr[1]) - 1] = '\0';
            }
            // A missing second part stays 1, so a plain 4 reads as 4:1.
            double pair[2] = { 1, 1 };
            for (int k = 0; k < nbr_parts; ++k)
            {
                if (contains_infinity(part_arr[k]))
                {
                    pair[1 - k] = 0;
                }
                else
                {
                    char* end = nullptr;
                    const double x = std::strtod(part_arr[k], &end);
                    if (end == part_arr[k] || !std::isfinite(x))
                    {
                        return _err_conv;
                    }
                    pair[k] = x;
                }
            }
            if (pair[0] == 0 && pair[1] == 0)
            {
                pair[0] = 1;
                pair[1] = 1;
            }
            // The sides swap for Kind_RATIO_INF, as in conv_to_str: 4:1 gives 0.25 there.
            const double num = (_kind == Kind_RATIO) ? pair[0] : pair[1];
            const double den = (_kind == Kind_RATIO) ? pair[1] : pair[0];
            if (den == 0)
            {
                return _err_conv;
            }
            val = num / den;
            break;
        }
        default:
            return _err_conv;
    }

    // Inverse of v * _mult + _offset, so the factor must not be 0. -6.02 over 8.686 is -0.693,
    // whose exponential is 0.5.
    double x = (val - _offset) / _mult;
    if (_log_flag)
    {
        x = std::exp(x);
    }
    // Must precede the limiting, which would let NaN through.
    if (std::isnan(x))
    {
        return _err_conv;
    }
    nat = std::min(std::max(x, _nat_min), _nat_max);
    return 0;
}

// Searches the denominator list for the fraction closest to val. len is split between numerator
// and denominator digits, each limited to 1..4: 5 gives 2 and 3 digits. If no candidate is taken,
// the result is 0/1.
void HelperDispNum::find_frac(int& num, int& den, double val, long len)
{
    const long a = std::min(std::max(len / 2, 1L), 4L);
    const long c = std::min(std::max(len - len / 2, 1L), 4L);
    long num_lim = 1;
    for (long k = 0; k < a; ++k)
    {
        num_lim *= 10;
    }
    long den_lim = 1;
    for (long k = 0; k < c; ++k)
    {
        den_lim *= 10;
    }
    const long den_lim2 = 10 * den_lim - 1;

    int best_num = 0;
    int best_den = 1;
    double best_err = 1.0;
    const int nbr_den = int(sizeof(_frac_den_arr) / sizeof(_frac_den_arr[0]));
    for (int pos = 0; pos < nbr_den; ++pos)
    {
        const int dn = _frac_den_arr[pos];
        const double nm_d = std::floor(float(double(dn) * limit_for_int(val)) + 0.5f);
        const long nm = long(nm_d);
        // The second test trades one numerator digit for one more in the denominator: with len 4
        // both limits are 100, yet 3/128 passes.
        const bool admissible = (dn < den_lim && nm < num_lim) || (10 * nm < num_lim && dn <= den_lim2);
        if (!admissible)
        {
            break;
        }
        const double err = std::abs(val - double(nm) / double(dn));
        // Strict, so an equal match keeps the smaller denominator: 0.5 stays 1/2 and does not
        // become 2/4.
        if (err < best_err)
        {
            // With len 4, 0.6875 meets 11/16 exactly, but 11 is above 8, so the search ends and
            // 7/10 stays.
            if (num_lim > 10 && pos >= _frac_den_16_pos && nm > 8)
            {
                break;
            }
            best_num = int(nm);
            best_den = dn;
            best_err = err;
        }
    }
    num = best_num;
    den = best_den;
}

} // namespace param
} // namespace pi
} // namespace mfx
