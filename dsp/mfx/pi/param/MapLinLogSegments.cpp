/*
 * Converts between normalised and natural values through a list of segments, each reduced to a
 * slope and an offset on the value or on its logarithm. config comes first, as gen_log reads the
 * stored bounds and the conversion to natural limits its result to them. Each added segment starts
 * where the previous one ended, and the conversions search the list from the front, so points must
 * be given in increasing normalised order with natural ends moving one way.
 */
#include "mfx/pi/param/MapLinLogSegments.h"

#include "mfx/pi/param/DescBase.h"

#include <algorithm>
#include <cmath>

namespace mfx
{
namespace pi
{
namespace param
{

void MapPiecewiseLinLog::config(double val_min, double val_max)
{
    _val_min = val_min;
    _val_max = val_max;
}

void MapPiecewiseLinLog::set_first_value(double nat)
{
    _seg_list.clear();
    // A placeholder point: its normalised end of 0 tells add_segment to replace it.
    _seg_list.push_back(Segment { 0, nat, 0, nat, 0, nat, 0, false, nat < 0 });
}

void MapPiecewiseLinLog::add_segment(double nrm, double nat, bool log_flag)
{
    double nrm_beg = 0;
    double nat_beg = 0;
    if (!_seg_list.empty())
    {
        const Segment& last = _seg_list.back();
        nrm_beg = last._nrm_end;
        nat_beg = last._nat_end;
        // The end point is copied above before the removal, because last refers to the element
        // that pop_back destroys.
        if (last._nrm_end == 0)
        {
            _seg_list.pop_back();
        }
    }
    Segment seg { nrm_beg, nat_beg, nrm, nat, 0, 0, 0, log_flag, nat < 0 };
    compute_seg(seg);
    _seg_list.push_back(seg);
}

void MapPiecewiseLinLog::compute_seg(Segment& seg)
{
    double y0 = seg._nat_beg;
    double y1 = seg._nat_end;
    if (seg._log_flag)
    {
        // The logarithm drops the sign and only that of the end is restored later, so both ends
        // must be non-zero and on the same side of 0.
        y0 = std::log(std::abs(y0));
        y1 = std::log(std::abs(y1));
    }
    const double dn = seg._nrm_end - seg._nrm_beg;
    seg._slope = (y1 - y0) / dn;
    // From (0.5, 10) to (1, 20), the slope is 20 and the offset 10 - 0.5 * 20 = 0, so 0.75 gives
    // 15.
    seg._offset = y0 - seg._nrm_beg * seg._slope;
    seg._slope_inv = dn / (y1 - y0);
}

void MapPiecewiseLinLog::gen_log(int nbr_seg, double ratio)
{
    nbr_seg = std::max(nbr_seg, 1);
    const double n_inv = 1.0 / nbr_seg;
    if (_val_min != 0)
    {
        set_first_value(_val_min);
        // Both bounds need the same sign for pow. With 1 to 16 in 4 segments, the points are 1, 2,
        // 4, 8 and 16; ratio plays no part here.
        const double span = _val_max / _val_min;
        for (int k = 1; k < nbr_seg; ++k)
        {
            add_segment(k * n_inv, _val_min * std::pow(span, k * n_inv), false);
        }
    }
    else
    {
        set_first_value(0);
        if (nbr_seg >= 2)
        {
            // With a maximum of 8, a ratio of 2 and 4 segments, this point is 1 at 0.25, followed
            // by 2 at 0.5 and 4 at 0.75.
            add_segment(n_inv, _val_max * std::pow(ratio, 1 - nbr_seg), false);
            for (int k = 2; k < nbr_seg; ++k)
            {
                add_segment(k * n_inv, _val_max * std::pow(ratio, k - nbr_seg), false);
            }
        }
    }
    // The last point takes the maximum itself, free of pow rounding, and is the only segment when
    // nbr_seg is 1.
    add_segment(1, _val_max, false);
}

double MapPiecewiseLinLog::conv_norm_to_nat(double norm) const
{
    if (_seg_list.empty())
    {
        return _val_min;
    }
    auto it = std::find_if(_seg_list.begin(), _seg_list.end(), [norm](const Segment& s) { return s._nrm_end >= norm; });
    // Past the last end, the last segment is extrapolated and the final limit brings the result
    // back into range.
    const Segment& seg = (it != _seg_list.end()) ? *it : _seg_list.back();
    double x = seg._slope * norm + seg._offset;
    if (seg._log_flag)
    {
        x = std::exp(x);
        if (seg._neg_flag)
        {
            x = -x;
        }
    }
    return desc_util::limit(x, _val_min, _val_max);
}

double MapPiecewiseLinLog::conv_nat_to_norm(double nat) const
{
    if (_seg_list.empty())
    {
        return 0;
    }
    const Segment* seg_ptr = &_seg_list.back();
    if (_seg_list.front()._nat_beg > nat)
    {
        // Decreasing law.
        auto it =
            std::find_if(_seg_list.begin(), _seg_list.end(), [nat](const Segment& s) { return s._nat_end <= nat; });
        if (it != _seg_list.end())
        {
            seg_ptr = &*it;
        }
    }
    else
    {
        auto it =
            std::find_if(_seg_list.begin(), _seg_list.end(), [nat](const Segment& s) { return s._nat_end >= nat; });
        if (it != _seg_list.end())
        {
            seg_ptr = &*it;
        }
    }
    const double y = seg_ptr->_log_flag ? std::log(std::abs(nat)) : nat;
    // Solves y = slope * norm + offset for norm. The result is not limited, so a natural value
    // outside the law can give one outside 0..1.
    return (y - seg_ptr->_offset) * seg_ptr->_slope_inv;
}

} // namespace param
} // namespace pi
} // namespace mfx
