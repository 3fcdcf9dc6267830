// A minimal linear parameter descriptor for tests of the parameter machinery (natural = min + n (max -
// min)), independent of the library's descriptor classes.
#pragma once

#include "mfx/pi/ParamDescSet.h"
#include "mfx/piapi/ParamDescInterface.h"

#include <memory>
#include <string>

namespace test_desc
{

class LinDesc : public mfx::piapi::ParamDescInterface
{
public:
    // The bounds must differ, because the conversion to normalised divides by their distance.
    LinDesc(double nat_min, double nat_max)
        : _min(nat_min)
        , _max(nat_max)
    {
    }

protected:
    std::string do_get_name(int) const override { return "Lin"; }
    std::string do_get_unit(int) const override { return ""; }
    int do_get_range() const override { return Range_CONTINUOUS; }
    int do_get_categ() const override { return 0; }
    int32_t do_get_flags() const override { return 0; }
    double do_get_nat_min() const override { return _min; }
    double do_get_nat_max() const override { return _max; }
    std::string do_conv_nat_to_str(double nat, int) const override { return std::to_string(nat); }
    // Text is not parsed: the call reports failure and leaves the output value untouched.
    bool do_conv_str_to_nat(double&, const std::string&) const override { return false; }
    // In the range -2 to 6, a normalised 0.75 gives -2 + 0.75 * 8 = 4. Neither conversion clamps,
    // so input outside the range gives a result outside it.
    double do_conv_nrm_to_nat(double nrm) const override { return _min + nrm * (_max - _min); }
    double do_conv_nat_to_nrm(double nat) const override { return (nat - _min) / (_max - _min); }

private:
    double _min;
    double _max;
};

// Makes a set of global parameters with no note parameters.
inline mfx::pi::ParamDescSet make_lin_set(int nbr_param, double nat_min = 0, double nat_max = 1)
{
    mfx::pi::ParamDescSet set(nbr_param, 0);
    for (int i = 0; i < nbr_param; ++i)
    {
        // Each slot gets its own descriptor, so tests can tell parameters apart by address.
        set.set_glob(i, std::make_shared<LinDesc>(nat_min, nat_max));
    }
    return set;
}

} // namespace test_desc
