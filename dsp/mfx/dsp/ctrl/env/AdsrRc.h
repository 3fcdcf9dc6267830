// Attack-decay-sustain-release envelope of exponential ("RC") segments. Each segment approaches an
// asymptote a small threshold beyond its end level, so it reaches the end level after a finite,
// precomputed number of samples and then hands over to the next segment.
#pragma once

#include <cstdint>

namespace mfx::dsp::ctrl::env
{

class AdsrRc
{
public:
    enum Seg : int32_t
    {
        Seg_NONE = 0,
        Seg_ATK,
        Seg_DCY,
        Seg_SUS,
        Seg_RLS,
        Seg_NBR_ELT
    };

    // Segment that follows each segment: idle -> attack -> decay -> sustain -> release -> idle.
    static const int32_t _next_seg[Seg_NBR_ELT];

    AdsrRc();
    AdsrRc(const AdsrRc&) = delete;
    AdsrRc& operator=(const AdsrRc&) = delete;
    virtual ~AdsrRc() = default;

    void set_sample_freq(float fs);
    void set_atk_time(float t);
    void set_dcy_time(float t);
    void set_sus_lvl(float lvl);
    void set_rls_time(float t);
    void note_on();
    void note_off();
    void process_block(float dst_ptr[], int nbr_spl);

    float get_val() const noexcept { return _cur_val; }
    int get_seg_index() const noexcept { return _seg_index; }

private:
    class RcSegment
    {
    public:
        static constexpr int32_t _endless = 2147483647;

        void start(float v) noexcept;
        void retarget(float thr, float end_lvl, float mult) noexcept;
        float get_val() const noexcept { return _offset + _asymptote; }

        float _offset = 1;
        float _threshold = 0.00390625f;
        float _end_lvl = 0;
        float _mult = 0.99609375f;
        float _asymptote = 0;
        int32_t _remaining = 1417;
    };

    static int32_t compute_nbr_spl(float offset, float thr, float mult) noexcept;
    static float compute_mult(float ln_ratio, float t, float fs) noexcept;
    float compute_atk_mult() const noexcept;
    float compute_dcy_mult() const noexcept;
    float compute_sus_mult() const noexcept;
    float compute_rls_mult() const noexcept;
    int32_t compute_dcy_len() const noexcept;
    void retarget_atk() noexcept;
    void retarget_dcy() noexcept;
    void advance() noexcept;

    float _sample_freq = 44100;
    float _atk_time = 0.005f;
    float _atk_asym = 1.5f;
    float _dcy_time = 0.05f;
    float _sus_time = 1999;
    float _sus_lvl = 0.75f;
    float _rls_time = 0.1f;
    float _cur_val = 0;
    int32_t _seg_index = Seg_NONE;
    RcSegment* _cur_seg_ptr = nullptr;
    RcSegment _seg_atk;
    RcSegment _seg_dcy;
    RcSegment _seg_sus;
    RcSegment _seg_rls;
    RcSegment* _seg_ptr_arr[Seg_NBR_ELT] = { nullptr, &_seg_atk, &_seg_dcy, &_seg_sus, &_seg_rls };
};

} // namespace mfx::dsp::ctrl::env
