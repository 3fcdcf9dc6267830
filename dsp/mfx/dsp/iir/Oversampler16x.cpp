/*
 * Prepares the eight half-band stages of the 16x converter. Stage n up and stage n down receive
 * the same coefficients, obtained from the designer by count and transition band, and all filter
 * histories start at zero.
 */
#include "mfx/dsp/iir/Oversampler16x.h"

#include "halfband/PolyphaseIir2Designer.h"

namespace mfx::dsp::iir
{

Oversampler16x::Oversampler16x() noexcept
{
    using D = halfband::PolyphaseIir2Designer;
    const double* c0 = D::use_coefs(_nc_0, _tbw_0);
    const double* c1 = D::use_coefs(_nc_1, _tbw_1);
    const double* c2 = D::use_coefs(_nc_2, _tbw_2);
    const double* c3 = D::use_coefs(_nc_3, _tbw_3);
    _up_0.set_coefs(c0);
    _up_1.set_coefs(c1);
    _up_2.set_coefs(c2);
    _up_3.set_coefs(c3);
    _dn_0.set_coefs(c0);
    _dn_1.set_coefs(c1);
    _dn_2.set_coefs(c2);
    _dn_3.set_coefs(c3);
    clear_buffers();
}

// Zeroes the history of both directions and leaves the coefficients in place.
void Oversampler16x::clear_buffers() noexcept
{
    _up_0.clear_buffers();
    _up_1.clear_buffers();
    _up_2.clear_buffers();
    _up_3.clear_buffers();
    _dn_0.clear_buffers();
    _dn_1.clear_buffers();
    _dn_2.clear_buffers();
    _dn_3.clear_buffers();
}

} // namespace mfx::dsp::iir
