// RZ_MoogLpf: the ladder filter in an effect slot (type 76) and in the filter effect. On top of the
// wrapper steps: a mode 0..10 (10 = "VOL", a plain gain with the filter idle) whose changes crossfade
// over two blocks, a shaped or linear cutoff law, a second cutoff event when the cutoff jumps within a
// block, the FM switches held off, the input at 0.02 times its level into the filter and its output
// times 50, and a reset of the filter when it is switched on.
#pragma once

#include "RZ_Wrapper.h"

class RZ_MoogLpf : public RZ_Wrapper
{
public:
    static constexpr int nbr_inputs = 10; // inputs 1 .. 10
    static constexpr int mode_gain = 10;

    // The cutoff law: 101 points at x = j / 100.
    static const float cutoff_curve[101];
    // The shaped cutoff of a normalised value.
    static float shape_cutoff(float v) noexcept;
    // The mode of a "Mode" knob value: 0 .. 10.
    static int mode_from_value(float v) noexcept;

    RZ_MoogLpf(MakeFnc make, int nbr_param, double sample_rate);

    // inputs[0 .. 9] are the inputs 1 .. 10 (input 10: the gain of mode 10).
    void filter_MoogLpf(float* L, float* R, int mode, const RZ_Pair* inputs, bool linear_cutoff, RZ_Pair dry_wet,
                        bool active, long n) noexcept;

    // As RZ_Wrapper::restart, and the mode and cutoff start again as in a new slot.
    void restart(bool on) noexcept
    {
        RZ_Wrapper::restart(on);
        last_mode = -1;
        fade_in_pending = true;
        fade_out_pending = false;
        last_cutoff = 0.0f;
    }

    int get_last_mode() const noexcept { return last_mode; }
    bool get_fade_in_pending() const noexcept { return fade_in_pending; }
    bool get_fade_out_pending() const noexcept { return fade_out_pending; }

private:
    float cutoff[2 * max_block] = {};
    int last_mode = -1;
    bool fade_in_pending = true;
    bool fade_out_pending = false;
    float last_cutoff = 0.0f;
};
