// Phase accumulator: phase in [0, 1), advanced by 1 / (period x rate) per sample.
#pragma once

namespace mfx::dsp::ctrl::lfo
{

// Turns a rate and a period into a step and moves the phase by it. Changing either setting leaves
// the phase where it is, so the cycle continues without a jump.
class PhaseGen
{
public:
    PhaseGen() = default;
    PhaseGen(const PhaseGen&) = default;
    PhaseGen& operator=(const PhaseGen&) = default;
    virtual ~PhaseGen() = default;

    void set_sample_freq(double sample_freq) noexcept;
    void set_period(double per) noexcept;
    // Stored without wrapping: the caller passes a phase already in range.
    void set_phase(double phase) noexcept { _phase = phase; }
    double get_phase() const noexcept { return _phase; }
    double get_step() const noexcept { return _step; }
    double get_sample_freq() const noexcept { return _sample_freq; }
    double get_period() const noexcept { return _period; }
    void tick(int nbr_spl) noexcept;

private:
    void update_step() noexcept;

    double _phase = 0;
    double _step = 1.0 / 44100;
    double _sample_freq = 44100;
    double _period = 1;
};

} // namespace mfx::dsp::ctrl::lfo
