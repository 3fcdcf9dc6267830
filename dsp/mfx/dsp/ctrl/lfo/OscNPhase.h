// Sine whose phase jumps between N evenly spaced offsets (variation 1 sets N from 2 to 8; variation 0
// the speed of the jumps), or, in two-phase form, alternates between two phases spaced by variation 1.
#pragma once

#include "mfx/dsp/ctrl/lfo/OscInterface.h"
#include "mfx/dsp/ctrl/lfo/PhaseDist.h"

#include <cstdint>

namespace mfx::dsp::ctrl::lfo
{

class OscNPhase : public OscInterface
{
public:
    explicit OscNPhase(bool two_phase_flag = false);

    void do_set_sample_freq(double sample_freq) override;
    void do_set_period(double per) override;
    void do_set_phase(double phase) override;
    void do_set_chaos(double /*chaos*/) override {}
    void do_set_phase_dist(double dist) override { _phase_dist.set_amount(dist); }
    void do_set_phase_dist_offset(double ofs) override { _phase_dist.set_offset(ofs); }
    void do_set_sign(bool inv_flag) override { _inv_flag = inv_flag; }
    void do_set_polarity(bool unipolar_flag) override { _unipolar_flag = unipolar_flag; }
    void do_set_variation(int param, double val) override;
    bool do_is_using_variation(int param) const override { return param == 0 || param == 1; }
    void do_tick(int nbr_spl) override;
    double do_get_val() const override;
    double do_get_phase() const override { return _phase; }
    void do_clear_buffers() override {}

    int get_nbr_phases() const noexcept { return _nbr_phases; }

private:
    void update() noexcept;

    double _sample_freq = 44100;
    double _phase = 0;
    double _step = 0;
    double _step_pos = 0;
    double _step_rate = 0;
    double _var[2] = { 0, 0 };
    double _period = 1;
    double _spacing = 0.5;
    float _speed = 1;
    int32_t _nbr_phases = 2;
    PhaseDist _phase_dist;
    bool _inv_flag = false;
    bool _unipolar_flag = false;
    bool _two_phase_flag = false;
};

} // namespace mfx::dsp::ctrl::lfo
