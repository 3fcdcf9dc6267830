// Rotating unit vector: (c, s) advanced by a fixed angle through complex multiplication.
#pragma once

#include <cmath>

namespace ffft
{

template <typename T>
class OscSinCos
{
public:
    void set_step(double angle) noexcept
    {
        _step_cos = T(std::cos(angle));
        _step_sin = T(std::sin(angle));
    }
    void clear_buffers() noexcept
    {
        _pos_cos = T(1);
        _pos_sin = T(0);
    }
    inline void step() noexcept
    {
        const T c = _pos_cos;
        const T s = _pos_sin;
        _pos_cos = c * _step_cos - s * _step_sin;
        _pos_sin = s * _step_cos + c * _step_sin;
    }
    T get_cos() const noexcept { return _pos_cos; }
    T get_sin() const noexcept { return _pos_sin; }

private:
    T _pos_cos = T(1);
    T _pos_sin = T(0);
    T _step_cos = T(1);
    T _step_sin = T(0);
};

} // namespace ffft
