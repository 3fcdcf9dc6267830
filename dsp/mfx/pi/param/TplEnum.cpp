/*
 * Presents a list of labels as a parameter whose natural value is the label's index. The
 * constructor splits the labels and formats the name once, and the conversions only read the
 * result. Display goes from value to nearest index, to label, to formatted text; parsing tries the
 * labels before a plain number. The list holds at least one label, which the index computations
 * rely on.
 */
#include "mfx/pi/param/TplEnum.h"

#include "fnd/Err.h"
#include "fnd/snprintf4all.h"
#include "fnd/txt/utf8/ConvNum.h"
#include "fnd/txt/utf8/utf8.h"
#include "mfx/pi/param/DescBase.h"
#include "mfx/pi/param/Tools.h"

#include <cmath>

#if defined(__GNUC__)
// Label formats come from the descriptor builders.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif

namespace mfx
{
namespace pi
{
namespace param
{

TplEnum::TplEnum(const char* labels, const char* name, const char* unit, int index, const char* format)
    : _index(index)
    , _name(Tools::format_name(name, index))
    , _unit(unit != nullptr ? unit : "")
    , _format(format != nullptr ? format : "%s")
{
    const std::string all = (labels != nullptr) ? labels : "";
    size_t start = 0;
    for (;;)
    {
        const size_t nl = all.find('\n', start);
        if (nl == std::string::npos)
        {
            // Pushed even when empty, so null or empty labels still give one empty label and N is
            // never 0.
            _label_list.push_back(all.substr(start));
            break;
        }
        _label_list.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string TplEnum::do_get_name(int len) const
{
    return Tools::get_name_variant(_name, len);
}

std::string TplEnum::do_get_unit(int len) const
{
    return Tools::get_name_variant(_unit, len);
}

int TplEnum::conv_nat_to_label_index(double nat) const
{
    const double max_index = double(_label_list.size()) - 1;
    const double x = desc_util::limit(nat, 0, max_index);
    // Halves round up: 1.4 gives 1 and 1.5 gives 2. Going through float also lifts a value a hair
    // below the half, such as 1.49999999999, to 2.
    const int i = int(std::floor(float(x) + 0.5f));
    return std::min(std::max(i, 0), int(_label_list.size()) - 1);
}

std::string TplEnum::do_conv_nat_to_str(double nat, int len) const
{
    const std::string& label = _label_list[size_t(conv_nat_to_label_index(nat))];
    char raw[1024 + 1];
    fnd::snprintf4all(raw, sizeof(raw), _format.c_str(), label.c_str());
    char txt[1024 + 1];
    // The limit applies to the formatted text, so characters added by the format count too; the
    // extra 1 is for the terminating zero.
    fnd::txt::utf8::strncpy_0(txt, raw, size_t(desc_util::text_limit(len)) + 1);
    return txt;
}

bool TplEnum::do_conv_str_to_nat(double& nat, const std::string& txt) const
{
    for (size_t i = 0; i < _label_list.size(); ++i)
    {
        long pos = 0;
        // List order decides: with "Low\nLow cut", the text "low cut" gives 0.
        const int ret = fnd::txt::utf8::strstr_ci(txt.c_str(), _label_list[i].c_str(), pos);
        if (ret == fnd::Err_OK)
        {
            nat = double(i);
            return true;
        }
        if (ret != fnd::Err_VALUE_NOT_FOUND)
        {
            return false; // not valid UTF-8
        }
    }
    long long val = 0;
    // Reached only when no label matched: with "10\n20", the text "20" has already given index 1,
    // while with "Off\nOn" the text "1" gives 1 here.
    if (fnd::txt::utf8::ConvNum::conv_str_to_int64(val, txt.c_str(), 10, nullptr) && val >= 0 &&
        val <= (long long)(_label_list.size()) - 1)
    {
        nat = double(val);
        return true;
    }
    return false;
}

double TplEnum::do_conv_nrm_to_nat(double nrm) const
{
    const double n = desc_util::limit(nrm, 0, 1);
    // With 3 labels, 0.2 gives 0, 0.25 gives 1 and 0.75 gives 2, so the first and last labels
    // cover half the width of the middle one.
    return std::floor((double(_label_list.size()) - 1) * n + 0.5);
}

double TplEnum::do_conv_nat_to_nrm(double nat) const
{
    const double max_index = double(_label_list.size()) - 1;
    // A single label has no steps to divide by.
    if (max_index <= 0)
    {
        return 0;
    }
    // Rounding first lands on the label's own position: with 3 labels, 1.2 gives 0.5, which
    // converts back to 1.
    return std::floor(nat + 0.5) / max_index;
}

} // namespace param
} // namespace pi
} // namespace mfx
