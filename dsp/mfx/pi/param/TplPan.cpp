/*
 * Converts a pan position between its normalised value, its natural value and its text. The two
 * numeric conversions are exact inverses piece by piece, so a breakpoint or slope changed in one
 * must be changed in the other.
 */
#include "mfx/pi/param/TplPan.h"

#include "fnd/Err.h"
#include "fnd/snprintf4all.h"
#include "fnd/txt/utf8/utf8.h"
#include "mfx/pi/param/DescBase.h"
#include "mfx/pi/param/Tools.h"

#include <cmath>
#include <cstdlib>

namespace mfx
{
namespace pi
{
namespace param
{

TplPan::TplPan(const char* name, int index)
    : _index(index)
    , _name(Tools::format_name(name, index))
{
}

std::string TplPan::do_get_name(int len) const
{
    return Tools::get_name_variant(_name, len);
}

std::string TplPan::do_conv_nat_to_str(double nat, int len) const
{
    // Limiting comes first, so the number shown stays within 0..100; anything under half a percent
    // reads as "Mid".
    const int p = int(std::floor(float(std::abs(desc_util::limit(nat, -1, 1)) * 100) + 0.5f));
    char raw[1024];
    if (p == 0)
    {
        fnd::snprintf4all(raw, sizeof(raw), "Mid");
    }
    else
    {
        // The number is padded to three places: -0.95 gives "L 95" and -1 gives "L100".
        fnd::snprintf4all(raw, sizeof(raw), "%s%3d", (nat < 0) ? "L" : "R", p);
    }
    // A length of 0 or one above 1022 falls back to 1023 bytes, which with the terminator fills
    // txt exactly.
    const long max_len = (len >= 1 && len <= 1022) ? long(len) : 1023L;
    char txt[1024];
    fnd::txt::utf8::strncpy_0(txt, raw, size_t(max_len) + 1);
    return txt;
}

bool TplPan::do_conv_str_to_nat(double& nat, const std::string& txt) const
{
    long pos = 0;
    if (fnd::txt::utf8::strstr_ci(txt.c_str(), "mid", pos) == fnd::Err_OK)
    {
        nat = 0;
        return true;
    }
    const char* p = txt.c_str();
    while (*p == ' ' || *p == '\t')
    {
        ++p;
    }
    double sign = 1;
    if (*p == 'L' || *p == 'l')
    {
        sign = -1;
        ++p;
    }
    else if (*p == 'R' || *p == 'r')
    {
        ++p;
    }
    char* end = nullptr;
    const double percent = std::strtod(p, &end);
    // strtod also accepts "inf" and "nan", hence the finite test; on failure nat keeps its
    // previous value.
    if (end == p || !std::isfinite(percent))
    {
        return false;
    }
    // The letter's sign multiplies the number's own, so "L 95" gives -0.95 but "L -30" gives 0.3.
    nat = desc_util::limit(sign * percent / 100, -1, 1);
    return true;
}

double TplPan::do_conv_nrm_to_nat(double nrm) const
{
    const double n = desc_util::limit(nrm, 0, 1);
    if (n < 0.125)
    {
        return 0.5 * n - 1;
    }
    // Neighbouring pieces meet at their limits: at n = 0.125 both this one and the one before give
    // -0.9375.
    if (n < 0.21875)
    {
        return 4 * n - 1.4375;
    }
    if (n <= 0.78125)
    {
        return 2 * n - 1;
    }
    if (n < 0.875)
    {
        return 4 * n - 2.5625;
    }
    return 0.5 * n + 0.5;
}

double TplPan::do_conv_nat_to_nrm(double nat) const
{
    if (nat < -0.9375)
    {
        return 2 * nat + 2;
    }
    if (nat < -0.5625)
    {
        return 0.25 * nat + 0.359375;
    }
    if (nat <= 0.5625)
    {
        return 0.5 * nat + 0.5;
    }
    if (nat < 0.9375)
    {
        return 0.25 * nat + 0.640625;
    }
    return 2 * nat - 1;
}

} // namespace param
} // namespace pi
} // namespace mfx
