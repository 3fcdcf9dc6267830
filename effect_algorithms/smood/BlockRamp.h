// A float moving linearly to its target over a fixed number of samples, advanced block by block.
#pragma once

namespace mfx::pi::smood
{

class BlockRamp
{
public:
    void set_target(float t) noexcept
    {
        _target = t;
        _step = (t - _cur) * _inv_len;
        _remaining = _len;
    }

    // Takes n as the ramp length; a running ramp restarts over n samples.
    void fit(int n) noexcept
    {
        if (n == _len || n <= 0)
        {
            return;
        }
        _len = n;
        _inv_len = 1.f / float(n);
        if (_remaining > 0 && _step != 0)
        {
            _step = (_target - _cur) * _inv_len;
            _remaining = n;
        }
    }

    void advance(int n) noexcept
    {
        _beg = _cur;
        if (_remaining > 0)
        {
            _cur += _step * float(n);
            _remaining -= n;
            if (_remaining <= 0)
            {
                settle();
            }
        }
    }

    // Jumps to the target.
    void settle() noexcept
    {
        _remaining = 0;
        _step = 0;
        _cur = _target;
    }

    // Every value := v, no ramp.
    void jump(float v) noexcept
    {
        _beg = v;
        _cur = v;
        _target = v;
        settle();
    }

    float get_beg() const noexcept { return _beg; }
    float get_cur() const noexcept { return _cur; }
    float get_target() const noexcept { return _target; }
    float get_step() const noexcept { return _step; }
    void set_beg_to_cur() noexcept { _beg = _cur; }

private:
    int _len = 64;
    int _remaining = 0;
    float _inv_len = 1.f / 64;
    float _beg = 0;
    float _cur = 0;
    float _target = 0;
    float _step = 0;
};

} // namespace mfx::pi::smood
