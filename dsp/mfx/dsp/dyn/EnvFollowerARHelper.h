// Attack/release envelope follower state: value += (x - value) * (x > value ? attack : release).
#pragma once

namespace mfx::dsp::dyn
{

template <int ORD>
class EnvFollowerARHelper
{
    static_assert(ORD == 1, "first order only");

public:
    void set_atk_coef(float c) noexcept { _coef_atk = c; }
    void set_rls_coef(float c) noexcept { _coef_rls = c; }
    void clear_buffers() noexcept { _val = 0; }
    inline float process_sample(float x) noexcept
    {
        _val += (x - _val) * ((x > _val) ? _coef_atk : _coef_rls);
        return _val;
    }

    float _val = 0;
    float _coef_atk = 1;
    float _coef_rls = 1;
};

} // namespace mfx::dsp::dyn
