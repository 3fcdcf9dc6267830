// One low-frequency oscillator behind the LFO module. Phases are fractions of a cycle, periods in
// seconds; values are bipolar (-1..1) unless the polarity flag asks for unipolar (0..1).
#pragma once

namespace mfx::dsp::ctrl::lfo
{

class OscInterface
{
public:
    OscInterface() = default;
    OscInterface(const OscInterface&) = default;
    OscInterface(OscInterface&&) = default;
    virtual ~OscInterface() = default;
    OscInterface& operator=(const OscInterface&) = default;
    OscInterface& operator=(OscInterface&&) = default;

    virtual void do_set_sample_freq(double sample_freq) = 0;
    virtual void do_set_period(double per) = 0;
    virtual void do_set_phase(double phase) = 0;
    virtual void do_set_chaos(double chaos) = 0;
    virtual void do_set_phase_dist(double dist) = 0;
    virtual void do_set_phase_dist_offset(double ofs) = 0;
    virtual void do_set_sign(bool inv_flag) = 0;
    virtual void do_set_polarity(bool unipolar_flag) = 0;
    virtual void do_set_variation(int param, double val) = 0;
    virtual bool do_is_using_variation(int param) const = 0;
    virtual void do_tick(int nbr_spl) = 0;
    virtual double do_get_val() const = 0;
    virtual double do_get_phase() const = 0;
    virtual void do_clear_buffers() = 0;
};

} // namespace mfx::dsp::ctrl::lfo
