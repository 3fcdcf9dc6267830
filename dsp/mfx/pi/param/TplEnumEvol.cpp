/*
 * Builds two tables in the constructor, then answers conversions by lookup: _step_to_val turns a
 * rounded step into a label index, and _val_to_nrm turns a label index into its position. Both
 * follow the same subdivision of the range, so changing one formula needs the matching change in
 * the other.
 */
#include "mfx/pi/param/TplEnumEvol.h"

#include "mfx/pi/param/DescBase.h"

#include <bit>
#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

TplEnumEvol::TplEnumEvol(int /*unused*/, const char* labels, const char* name, const char* unit, int index,
                         const char* format)
    : TplEnum(labels, name, unit, index, format)
{
    const int nbr_val = get_nbr_labels();
    int lvl = 0;
    if (nbr_val < 3)
    {
        _nbr_steps = 1;
    }
    else
    {
        lvl = int(std::bit_width(unsigned(nbr_val - 2))) - 1; // floor(log2(N - 2))
        _nbr_steps = 1 << (lvl + 1);
    }

    _val_to_nrm.resize(size_t(nbr_val));
    for (int v = 0; v < nbr_val; ++v)
    {
        if (v < 2)
        {
            _val_to_nrm[size_t(v)] = double(v);
        }
        else
        {
            // Values 2, 3..4 and 5..8 form levels of p = 1, 2 and 4 entries: v = 4 gives p = 2 and
            // (4 - 2 - 0.5) / 2 = 0.75.
            const int p = int(std::bit_floor(unsigned(v - 1)));
            _val_to_nrm[size_t(v)] = (double(v) - p - 0.5) / p;
        }
    }

    _step_to_val.resize(size_t(_nbr_steps) + 1);
    for (int i = 0; i <= _nbr_steps; ++i)
    {
        const int r = i % _nbr_steps;
        int v = 0;
        if (r == 0)
        {
            v = (i == 0) ? 0 : 1;
        }
        else
        {
            const int z = std::countr_zero(unsigned(r));
            const int k = lvl - z; // subdivision level of i / S
            v = 1 + (1 << k) + (r >> (lvl + 1 - k));
            if (v >= nbr_val)
            {
                // With 4 labels, step 3 of 4 yields the absent value 4 and takes value 2 from the
                // next coarser level, which is complete.
                v = (k > 0) ? 1 + (1 << (k - 1)) + (r >> (lvl + 2 - k)) : v - 1;
            }
        }
        _step_to_val[size_t(i)] = std::min(v, nbr_val - 1);
    }
}

double TplEnumEvol::do_conv_nrm_to_nat(double nrm) const
{
    const double n = desc_util::limit(nrm, 0, 1);
    int step = int(std::floor(float(_nbr_steps) * float(n) + 0.5f));
    step = std::min(std::max(step, 0), _nbr_steps);
    return double(_step_to_val[size_t(step)]);
}

double TplEnumEvol::do_conv_nat_to_nrm(double nat) const
{
    return _val_to_nrm[size_t(conv_nat_to_label_index(nat))];
}

} // namespace param
} // namespace pi
} // namespace mfx
