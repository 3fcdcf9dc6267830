// Piecewise law: a list of segments in increasing normalised order, each linear in the natural value
// or in the logarithm of its magnitude (sign kept). Filled after construction by the owner.
#pragma once

#include <vector>

namespace mfx
{
namespace pi
{
namespace param
{

class MapPiecewiseLinLog
{
public:
    struct Segment
    {
        double _nrm_beg;
        double _nat_beg;
        double _nrm_end;
        double _nat_end;
        double _slope;
        double _offset;
        double _slope_inv;
        bool _log_flag;
        bool _neg_flag; // the natural end is below 0
    };

    // Stores the natural range; the segments stay as they are.
    void config(double val_min, double val_max);

    // Restarts the list at (normalised 0, nat).
    void set_first_value(double nat);
    // Adds a segment from the previous point to (nrm, nat), linear in the natural value or, with
    // log_flag, in ln(abs(value)).
    void add_segment(double nrm, double nat, bool log_flag);
    // Rebuilds the list as nbr_seg linear segments through points of a logarithmic curve from the
    // natural minimum to the maximum. With a minimum of 0 the first segment is linear from 0 to
    // max * ratio^(1 - nbr_seg) and the others follow max * ratio^(k - nbr_seg).
    void gen_log(int nbr_seg, double ratio = 2);

    double conv_norm_to_nat(double norm) const;
    double conv_nat_to_norm(double nat) const;

    const std::vector<Segment>& use_seg_list() const { return _seg_list; }

private:
    static void compute_seg(Segment& seg);

    std::vector<Segment> _seg_list;
    double _val_min = 0;
    double _val_max = 1;
};

} // namespace param
} // namespace pi
} // namespace mfx
