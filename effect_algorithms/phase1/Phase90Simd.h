// Ninety-degree network of NC all-pass coefficients run in four-lane vectors.
#pragma once

#include "halfband/PhaseHalfPiNeon.h"
#include "phase1/Phase90Interface.h"

namespace mfx::pi::phase1
{

template <int NC>
class Phase90Simd final : public Phase90Interface
{
public:
    int do_get_nbr_coefs() const override { return NC; }
    void do_set_coefs(const double coef_arr[]) override { _net.set_coefs(coef_arr); }
    void do_clear_buffers() override { _net.clear_buffers(); }
    void do_process_block(float dst_0[], float dst_1[], const float src[], int nbr_spl) override
    {
        _net.process_block(dst_0, dst_1, src, nbr_spl);
    }
    void do_process_sample(float& dst_0, float& dst_1, float src) override { _net.process_sample(dst_0, dst_1, src); }
    // Not virtual: for loops that hold the network by its own type.
    void process_sample_short(float& dst_0, float& dst_1, float src) noexcept
    {
        _net.process_sample_short(dst_0, dst_1, src);
    }

private:
    halfband::PhaseHalfPiNeon<NC> _net;
};

} // namespace mfx::pi::phase1
