/*
 * Gathers decaying weighted products of a stereo input and output, from which map() solves a 2x2
 * gain and residual() takes the last sample's leftover. prepare() has to run first: it fills the
 * two decay tables and the quiet limit that add() reads. add() then folds each sub-block into the
 * running sums; quiet blocks leave the sums alone until the quiet stretch is long enough to clear
 * them.
 */
#include "stopped_sound.h"

#include "simd4f.h"

namespace tessmar
{

void StoppedSound::prepare(double sample_rate) noexcept
{
    const double rate = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 44100.0;
    // A window of about a millisecond: the stopped modulation moves little within it.
    const double decay = std::exp(-1.0 / (0.001 * rate));
    // At 44100 Hz decay is exp(-1/44.1), about 0.978, so a full 64-sample block keeps about 0.23
    // of the older sums.
    for (size_t n = 0; n < _keep.size(); ++n)
        _keep[n] = std::pow(decay, static_cast<double>(n));
    for (size_t j = 0; j < _weight.size(); ++j)
        _weight[j] = static_cast<float>(std::pow(decay, static_cast<double>(_weight.size() - 1 - j)));
    // 89 samples at 44100 Hz. reset() copies this limit into _quiet, so it must be set before the
    // call below.
    _quiet_limit = static_cast<int64_t>(0.002 * rate) + 1;
    reset();
}

void StoppedSound::add(const float* in_l, const float* in_r, const float* out_l, const float* out_r, int n) noexcept
{
    // 64 is the last index of _keep and the length of _weight; samples beyond it are left out.
    n = std::clamp(n, 0, static_cast<int>(_keep.size()) - 1);
    if (n > 0)
    {
        _last_in = { in_l[n - 1], in_r[n - 1] };
        _last_out = { out_l[n - 1], out_r[n - 1] };
    }
    using fnd::Simd4f;
    Simd4f ll = Simd4f::zero(), rr = ll, lr = ll, ol_l = ll, ol_r = ll, or_l = ll, or_r = ll, peak = ll;
    // The block's samples weighted as the window weighs them: the last one most.
    const float* w = _weight.data() + (_weight.size() - static_cast<size_t>(n));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Simd4f l = Simd4f::loadu(in_l + i), r = Simd4f::loadu(in_r + i);
        const Simd4f a = Simd4f::loadu(out_l + i), b = Simd4f::loadu(out_r + i);
        const Simd4f k = Simd4f::loadu(w + i);
        const Simd4f wl = k * l, wr = k * r;
        ll = ll + wl * l;
        rr = rr + wr * r;
        lr = lr + wl * r;
        ol_l = ol_l + a * wl;
        ol_r = ol_r + a * wr;
        or_l = or_l + b * wl;
        or_r = or_r + b * wr;
        peak = fnd::max(peak, fnd::max(fnd::abs(l), fnd::abs(r)));
    }
    Sums blk { ll.sum(), rr.sum(), lr.sum(), ol_l.sum(), ol_r.sum(), or_l.sum(), or_r.sum() };
    float loudest = std::max({ peak.lane(0), peak.lane(1), peak.lane(2), peak.lane(3) });
    // The up to three samples left over from the groups of four.
    for (; i < n; ++i)
    {
        const double l = in_l[i], r = in_r[i], a = out_l[i], b = out_r[i], k = w[i];
        blk.ll += k * l * l;
        blk.rr += k * r * r;
        blk.lr += k * l * r;
        blk.ol_l += k * a * l;
        blk.ol_r += k * a * r;
        blk.or_l += k * b * l;
        blk.or_r += k * b * r;
        loudest = std::max({ loudest, std::fabs(in_l[i]), std::fabs(in_r[i]) });
    }
    // Output that is not finite says nothing about a gain: forget what was gathered.
    if (!std::isfinite(blk.ol_l + blk.ol_r + blk.or_l + blk.or_r + blk.ll + blk.rr))
    {
        reset();
        return;
    }
    if (!(loudest >= kFloor))
    {
        // A quiet stretch longer than the window ends what is known of the sound.
        _quiet += n;
        if (_quiet >= _quiet_limit)
            _s = {};
        return;
    }
    _quiet = 0;
    // Ageing the old sums by n samples matches the weights inside the block, so two loud blocks of
    // 32 give the same sums as one of 64, apart from rounding.
    const double k = _keep[static_cast<size_t>(n)];
    _s.ll = _s.ll * k + blk.ll;
    _s.rr = _s.rr * k + blk.rr;
    _s.lr = _s.lr * k + blk.lr;
    _s.ol_l = _s.ol_l * k + blk.ol_l;
    _s.ol_r = _s.ol_r * k + blk.ol_r;
    _s.or_l = _s.or_l * k + blk.or_l;
    _s.or_r = _s.or_r * k + blk.or_r;
}

} // namespace tessmar
