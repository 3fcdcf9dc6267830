// Low-frequency oscillator: one oscillator of ten types, built in storage inside the module (no heap),
// followed by sample-and-hold and a three-pole smoother. Advanced by whole blocks (tick), read once per
// block (get_val). Every setting is kept so that a change of type re-applies it.
#pragma once

#include "mfx/dsp/ctrl/lfo/OscInterface.h"

#include <cstddef>
#include <cstdint>

namespace mfx::dsp::ctrl::lfo
{

class LfoModule
{
public:
    enum Type : int32_t
    {
        Type_SINE = 0,
        Type_TRIANGLE,
        Type_SQUARE,
        Type_SAW,
        Type_PARABOLA,
        Type_N_PHASE,
        Type_BIPHASE,
        Type_VARISLOPE,
        Type_NOISE_FLT1,
        Type_NOISE_FLT2,
        Type_NBR_ELT
    };

    static constexpr int _storage_size = 256;

    LfoModule();
    LfoModule(const LfoModule&) = delete;
    LfoModule& operator=(const LfoModule&) = delete;
    virtual ~LfoModule();

    void set_sample_freq(double sample_freq);
    void set_period(double per);
    // Types outside 0..9 are ignored.
    void set_type(Type type);
    void tick(int nbr_spl);

    void set_phase(double phase);
    void set_chaos(double chaos);
    void set_phase_dist(double dist);
    void set_phase_dist_offset(double ofs);
    void set_sign(bool inv_flag);
    void set_polarity(bool unipolar_flag);
    void set_variation(int param, double val);
    // Hold period as a fraction of the LFO period; 1e-6 or less switches sample-and-hold off.
    void set_snh(double ratio);
    // Smoothing time as a fraction of the LFO period; 0 or less switches smoothing off.
    void set_smooth(double ratio);
    double get_val() const;
    double get_phase() const;
    void clear_buffers();

    Type get_type() const noexcept { return Type(_type); }
    const OscInterface& use_osc() const noexcept { return *_osc_ptr; }

private:
    void build_osc(int type);
    void apply_osc_settings();
    void update_snh();
    void update_smooth();
    void tick_sub(int nbr_spl);

    alignas(16) std::byte _osc_storage[_storage_size];
    double _sample_freq = 44100;
    double _period = 1;
    double _chaos = 0;
    double _phase_dist = 0.5;
    double _phase_dist_ofs = 0;
    bool _inv_flag = false;
    bool _unipolar_flag = false;
    double _var[2] = { 0, 0 };
    double _snh_ratio = 0;
    double _smooth_ratio = 0;
    int32_t _type = Type_SINE;
    OscInterface* _osc_ptr = nullptr;
    bool _snh_flag = false;
    bool _smooth_flag = false;
    double _snh_pos = 0;
    double _snh_step = 0;
    double _snh_state = 0;
    double _smooth_state[3] = { 0, 0, 0 };
    double _smooth_coef = 0;
};

} // namespace mfx::dsp::ctrl::lfo
