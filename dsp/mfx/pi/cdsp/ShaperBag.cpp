/*
 * Creates the one shared ShaperBag on the first use() and maps a curve number to a plain function
 * pointer. get_fnc does not call use(), which is what builds the tables.
 */
#include "mfx/pi/cdsp/ShaperBag.h"

namespace mfx::pi::cdsp
{

ShaperBag& ShaperBag::use()
{
    static ShaperBag bag;
    return bag;
}

ShaperBag::FncPtr ShaperBag::get_fnc(int i) noexcept
{
    static constexpr FncPtr fnc_arr[_nbr_shapers] = {
        &ShaperTanh::process_sample,      &ShaperAtan::process_sample,      &ShaperAsinh::process_sample,
        &ShaperAsinhS4::process_sample,   &ShaperProgClipA::process_sample, &ShaperProgClipB::process_sample,
        &ShaperPuncherB0::process_sample, &ShaperPuncherB1::process_sample, &ShaperPuncherA::process_sample,
        &ShaperOvershoot::process_sample, &ShaperLopsided::process_sample,  &ShaperSmartE1::process_sample,
        &ShaperSmartE2::process_sample,   &ShaperLin0Tanh::process_sample,  &ShaperLin0Break::process_sample,
        &ShaperAsym2::process_sample,
    };
    // Limits the number to the list: -3 gives entry 0, 20 gives entry 15.
    return fnc_arr[(i < 0) ? 0 : (i >= _nbr_shapers) ? _nbr_shapers - 1 : i];
}

} // namespace mfx::pi::cdsp
