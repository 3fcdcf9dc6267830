// The classic comb/all-pass reverb model with fixed lengths for 44.1 kHz, processed in mono.
// All delay memory lives inside the object: nothing is allocated after construction.
//
// Owners write the public control fields (room size, damping, wet, dry, width, mode) and call
// update() before processing.
#pragma once

#include <array>

class revmodel
{
public:
    static constexpr int _nbr_combs = 8;
    static constexpr int _nbr_ap = 4;
    static constexpr int _stereo_spread = 23;
    static constexpr int _comb_len_l[_nbr_combs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr int _ap_len_l[_nbr_ap] = { 556, 441, 341, 225 };
    static constexpr float _fixed_gain = 0.015f;
    static constexpr float _freeze_mode = 0.5f;

    struct Comb
    {
        float _feedback = 0;
        float _filterstore = 0;
        float _damp1 = 0; // memory weight
        float _damp2 = 1; // input weight
        float* _buffer = nullptr;
        int _bufsize = 0;
        int _bufidx = 0;
    };
    struct AllPass
    {
        float _feedback = 0.5f;
        float* _buffer = nullptr;
        int _bufsize = 0;
        int _bufidx = 0;
    };

    revmodel();
    revmodel(const revmodel&) = delete;
    revmodel& operator=(const revmodel&) = delete;

    void update() noexcept;
    // Zeroes every delay buffer and comb filter memory unless frozen.
    void mute() noexcept;
    void processmono(float* io, unsigned nbr_spl) noexcept;

    float gain = _fixed_gain;
    float roomsize = 0.84f;
    float roomsize1 = 0.84f; // effective comb feedback
    float damp = 0.2f;
    float damp1 = 0.2f; // effective damping
    float wet = 1.0f;
    float wet1 = 1.0f;
    float wet2 = 0.0f;
    float dry = 0.0f;
    float width = 1.0f;
    float mode = 0.0f;

private:
    // Sums of the left lengths; the right set adds the spread to each.
    static constexpr int _comb_total = 1116 + 1188 + 1277 + 1356 + 1422 + 1491 + 1557 + 1617;
    static constexpr int _ap_total = 556 + 441 + 341 + 225;

    std::array<Comb, _nbr_combs> _comb_l;
    std::array<Comb, _nbr_combs> _comb_r;
    std::array<AllPass, _nbr_ap> _ap_l;
    std::array<AllPass, _nbr_ap> _ap_r;
    std::array<float, _comb_total> _buf_comb_l {};
    std::array<float, _comb_total + _nbr_combs * _stereo_spread> _buf_comb_r {};
    std::array<float, _ap_total> _buf_ap_l {};
    std::array<float, _ap_total + _nbr_ap * _stereo_spread> _buf_ap_r {};
};
