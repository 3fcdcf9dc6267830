// Feedback comb with a one-pole low-pass in its loop, on a power-of-two ring:
//   y = delayed sample; s = y (1 - d) f + s d; write x + s; output y.
#pragma once

#include <vector>

namespace mfx::dsp::spat::fv
{

class DelayComb
{
public:
    // Sizes the ring for a delay of `len` samples (at least 2 len, power of two) and clears it.
    void set_delay(int len);
    void set_feedback(float f) noexcept;
    void set_damping(float d) noexcept;
    void clear_buffers() noexcept;
    // dst must not alias src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;
    // Four combs on the same input in one loop, each as its own process_block would run it, their
    // outputs summed into dst in comb order: dst = ((y0 + y1) + y2) + y3, or with `add`,
    // dst = (((dst + y0) + y1) + y2) + y3. The four recursions interleave, so none waits on
    // another's latency. dst must not alias src.
    static void process_four(DelayComb* const combs[4], float* dst, const float* src, int nbr_spl, bool add) noexcept;

    int get_delay() const noexcept { return _delay; }
    int get_buf_len() const noexcept { return _len; }

private:
    int _delay = 0;
    int _pos_w = 0;
    int _len = 0;
    int _mask = 0;
    std::vector<float> _buf;
    float _fdbk = 0;
    float _damp = 0;
    float _fdbk_lp = 0; // (1 - d) f
    float _state = 0;
};

// All-pass on a power-of-two ring: y = delayed sample; output y - x; write x + g y.
class DelayAllPassSimd
{
public:
    void set_delay(int len);
    void set_coef(float g) noexcept { _coef = g; }
    void clear_buffers() noexcept;
    // dst may equal src.
    void process_block(float* dst, const float* src, int nbr_spl) noexcept;

    int get_delay() const noexcept { return _delay; }
    int get_buf_len() const noexcept { return _len; }

private:
    int _delay = 0;
    int _pos_w = 0;
    int _len = 0;
    int _mask = 0;
    std::vector<float> _buf;
    float _coef = 0.5f;
};

} // namespace mfx::dsp::spat::fv
