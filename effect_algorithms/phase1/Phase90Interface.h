// A ninety-degree network: one input, two outputs of equal amplitude whose phases differ by 90
// degrees over most of the band.
#pragma once

namespace mfx::pi::phase1
{

class Phase90Interface
{
public:
    Phase90Interface() = default;
    Phase90Interface(const Phase90Interface&) = default;
    Phase90Interface(Phase90Interface&&) = default;
    virtual ~Phase90Interface() = default;
    Phase90Interface& operator=(const Phase90Interface&) = default;
    Phase90Interface& operator=(Phase90Interface&&) = default;

    virtual int do_get_nbr_coefs() const = 0;
    virtual void do_set_coefs(const double coef_arr[]) = 0;
    virtual void do_clear_buffers() = 0;
    virtual void do_process_block(float dst_0[], float dst_1[], const float src[], int nbr_spl) = 0;
    virtual void do_process_sample(float& dst_0, float& dst_1, float src) = 0;
};

} // namespace mfx::pi::phase1
