/*
 * Runs a damped feedback comb, singly or four at a time, and a diffusing all-pass, both on
 * power-of-two rings indexed through a mask. Processing cuts a block into runs within which no
 * index wraps and nothing just written is read back, so the inner loops use plain pointers. Set
 * the delay before processing: with the initial delay of zero, a run would have no length and the
 * loop would never advance. Write positions and filter state persist between blocks, so block size
 * does not alter the delays.
 */
#include "mfx/dsp/spat/fv/DelayComb.h"

#include "simd4f.h"

#include <algorithm>

namespace mfx::dsp::spat::fv
{

namespace
{

int ring_len_for(int delay)
{
    // For a delay of 100, doubling stops at 256, the first power of two not below 200. Twice the
    // delay keeps the read and write spans of a run disjoint.
    int len = 1;
    while (len < 2 * delay)
    {
        len *= 2;
    }
    return len;
}

// Longest run from the current positions in which neither the read nor the write index wraps
// and nothing written is read again.
inline int run_len(int delay, int len, int pos_r, int pos_w, int left) noexcept
{
    // With delay 100, ring 256, write at 200 and read at 100, the write index wraps first and the
    // run is 56 samples.
    return std::min({ delay, len - pos_r, len - pos_w, left });
}

} // namespace

void DelayComb::set_delay(int len)
{
    // At least one sample, so that each run makes progress.
    _delay = std::max(len, 1);
    _len = ring_len_for(_delay);
    _mask = _len - 1;
    _buf.assign(std::size_t(_len), 0.f);
    _pos_w = 0;
}

void DelayComb::set_feedback(float f) noexcept
{
    _fdbk = f;
    // The low-pass has unity gain at DC, so damping leaves the loop gain there at f: f = 0.8 and d
    // = 0.25 give 0.6 / (1 - 0.25) = 0.8. Both setters refresh the product, so they can be called
    // in either order.
    _fdbk_lp = (1 - _damp) * _fdbk;
}

void DelayComb::set_damping(float d) noexcept
{
    _damp = d;
    _fdbk_lp = (1 - _damp) * _fdbk;
}

void DelayComb::clear_buffers() noexcept
{
    std::fill(_buf.begin(), _buf.end(), 0.f);
    _pos_w = 0;
    // The low-pass memory also feeds the ring; left alone, it would leak old signal into the
    // cleared comb.
    _state = 0;
}

void DelayComb::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    float* buf = _buf.data();
    const float fl = _fdbk_lp;
    const float dm = _damp;
    float s = _state;
    int pos = 0;
    while (pos < nbr_spl)
    {
        // The mask also wraps negative differences: 0 - 100 in a ring of 256 gives 156.
        const int pos_r = (_pos_w - _delay) & _mask;
        const int len = run_len(_delay, _len, pos_r, _pos_w, nbr_spl - pos);
        const float* rd = buf + pos_r;
        float* wr = buf + _pos_w;
        for (int i = 0; i < len; ++i)
        {
            const float y = rd[i];
            s = y * fl + s * dm;
            wr[i] = src[pos + i] + s;
            dst[pos + i] = y;
        }
        _pos_w = (_pos_w + len) & _mask;
        pos += len;
    }
    _state = s;
}

// The combs must be distinct, since their states are held in locals until the end.
void DelayComb::process_four(DelayComb* const combs[4], float* dst, const float* src, int nbr_spl, bool add) noexcept
{
    DelayComb& c0 = *combs[0];
    DelayComb& c1 = *combs[1];
    DelayComb& c2 = *combs[2];
    DelayComb& c3 = *combs[3];
    const float fl0 = c0._fdbk_lp, fl1 = c1._fdbk_lp, fl2 = c2._fdbk_lp, fl3 = c3._fdbk_lp;
    const float dm0 = c0._damp, dm1 = c1._damp, dm2 = c2._damp, dm3 = c3._damp;
    float s0 = c0._state, s1 = c1._state, s2 = c2._state, s3 = c3._state;
    int pos = 0;
    while (pos < nbr_spl)
    {
        // The longest run in which no comb's read or write index wraps and none reads what it wrote.
        int len = nbr_spl - pos;
        int pos_r[4];
        for (int k = 0; k < 4; ++k)
        {
            const DelayComb& c = *combs[k];
            pos_r[k] = (c._pos_w - c._delay) & c._mask;
            // Passing len back in as the limit leaves the minimum over all four combs.
            len = run_len(c._delay, c._len, pos_r[k], c._pos_w, len);
        }
        const float* rd0 = c0._buf.data() + pos_r[0];
        const float* rd1 = c1._buf.data() + pos_r[1];
        const float* rd2 = c2._buf.data() + pos_r[2];
        const float* rd3 = c3._buf.data() + pos_r[3];
        float* wr0 = c0._buf.data() + c0._pos_w;
        float* wr1 = c1._buf.data() + c1._pos_w;
        float* wr2 = c2._buf.data() + c2._pos_w;
        float* wr3 = c3._buf.data() + c3._pos_w;
        const float* in = src + pos;
        float* out = dst + pos;
        for (int i = 0; i < len; ++i)
        {
            const float x = in[i];
            const float y0 = rd0[i];
            const float y1 = rd1[i];
            const float y2 = rd2[i];
            const float y3 = rd3[i];
            s0 = y0 * fl0 + s0 * dm0;
            s1 = y1 * fl1 + s1 * dm1;
            s2 = y2 * fl2 + s2 * dm2;
            s3 = y3 * fl3 + s3 * dm3;
            wr0[i] = x + s0;
            wr1[i] = x + s1;
            wr2[i] = x + s2;
            wr3[i] = x + s3;
            // Float addition is order-dependent, so dst goes in first, as if the combs were added
            // one by one.
            const float sum0 = add ? out[i] + y0 : y0;
            out[i] = ((sum0 + y1) + y2) + y3;
        }
        for (DelayComb* c : { &c0, &c1, &c2, &c3 })
        {
            c->_pos_w = (c->_pos_w + len) & c->_mask;
        }
        pos += len;
    }
    c0._state = s0;
    c1._state = s1;
    c2._state = s2;
    c3._state = s3;
}

void DelayAllPassSimd::set_delay(int len)
{
    _delay = std::max(len, 1);
    _len = ring_len_for(_delay);
    _mask = _len - 1;
    _buf.assign(std::size_t(_len), 0.f);
    _pos_w = 0;
}

void DelayAllPassSimd::clear_buffers() noexcept
{
    std::fill(_buf.begin(), _buf.end(), 0.f);
    _pos_w = 0;
}

void DelayAllPassSimd::process_block(float* dst, const float* src, int nbr_spl) noexcept
{
    using fnd::Simd4f;
    float* buf = _buf.data();
    const Simd4f g4 = Simd4f::set1(_coef);
    const float g = _coef;
    int pos = 0;
    while (pos < nbr_spl)
    {
        const int pos_r = (_pos_w - _delay) & _mask;
        const int len = run_len(_delay, _len, pos_r, _pos_w, nbr_spl - pos);
        const float* rd = buf + pos_r;
        float* wr = buf + _pos_w;
        int i = 0;
        for (; i + 4 <= len; i += 4)
        {
            // Both loads precede the stores, which is what lets dst equal src.
            const Simd4f y = Simd4f::loadu(rd + i);
            const Simd4f x = Simd4f::loadu(src + pos + i);
            (y - x).storeu(dst + pos + i);
            (x + g4 * y).storeu(wr + i);
        }
        // Up to three samples remain per run, which can happen mid-block where an index wraps.
        for (; i < len; ++i)
        {
            const float y = rd[i];
            const float x = src[pos + i];
            dst[pos + i] = y - x;
            wr[i] = x + g * y;
        }
        _pos_w = (_pos_w + len) & _mask;
        pos += len;
    }
}

} // namespace mfx::dsp::spat::fv
