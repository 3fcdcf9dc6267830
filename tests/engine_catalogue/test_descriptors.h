// Effect descriptors for the tests, standing in for the library effects: each parameter maps
// 0..1 linearly onto a natural range and prints it with a printf format, optionally with a
// decimal comma, and has a "\n"-separated list of unit variants.
#pragma once

#include "mfx/piapi/PluginDescInterface.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace test_desc
{

// Being inline, the three counters are one set for all sources that include this header. The Desc
// constructor raises live and built, its destructor lowers only live, and nothing here resets
// them.
inline std::atomic<int> live { 0 };
inline std::atomic<int> built { 0 };
// Stays -1 until some Param converts a normalised value, then holds the index of the latest one to
// do so.
inline std::atomic<int> last_index { -1 };

struct ParamSpec
{
    double nat_min = 0.0;
    // Must differ from nat_min, because do_conv_nat_to_nrm divides by the difference.
    double nat_max = 7.0;
    // Goes straight to snprintf with one double, so it needs exactly one floating-point
    // conversion.
    const char* format = "%.1f";
    bool decimal_comma = false;
    const char* units = "Decibels\ndB";
    std::string fixed_text; // when set, printed instead of the number
};

class Param final : public mfx::piapi::ParamDescInterface
{
public:
    // The spec is copied, but its format and units pointers are not deep copies: the texts they
    // point to must outlive the Param.
    Param(const ParamSpec& spec, int index)
        : _spec(spec)
        , _index(index)
    {
    }

protected:
    std::string do_get_name(int) const override { return "Param"; }
    // The longest variant that fits, else the shortest.
    std::string do_get_unit(int len) const override
    {
        // An empty units string still yields one empty variant, so variants.front() below is
        // valid.
        std::vector<std::string> variants;
        std::string all = _spec.units;
        size_t start = 0;
        for (;;)
        {
            const size_t nl = all.find('\n', start);
            variants.push_back(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
        std::string best, shortest = variants.front();
        for (const auto& v : variants)
        {
            // With "Decibels\ndB", len 8 gives "Decibels" and len 4 gives "dB". At len 1 nothing
            // fits, so the fallback returns "dB", longer than asked.
            if (static_cast<int>(v.size()) <= len && v.size() >= best.size())
                best = v;
            if (v.size() < shortest.size())
                shortest = v;
        }
        return best.empty() && !shortest.empty() ? shortest : best;
    }
    int do_get_range() const override { return Range_CONTINUOUS; }
    int do_get_categ() const override { return 0; }
    int32_t do_get_flags() const override { return 0; }
    double do_get_nat_min() const override { return _spec.nat_min; }
    double do_get_nat_max() const override { return _spec.nat_max; }
    std::string do_conv_nat_to_str(double nat, int len) const override
    {
        // Returned whole: neither len nor decimal_comma applies to it.
        if (!_spec.fixed_text.empty())
            return _spec.fixed_text;
        char buf[128];
        std::snprintf(buf, sizeof(buf), _spec.format, nat);
        std::string s(buf);
        if (_spec.decimal_comma)
            for (char& c : s)
                if (c == '.')
                    c = ',';
        return s.substr(0, static_cast<size_t>(len));
    }
    bool do_conv_str_to_nat(double&, const std::string&) const override { return false; }
    double do_conv_nrm_to_nat(double nrm) const override
    {
        last_index = _index;
        // With the default range 0..7, nrm 0.5 gives 3.5, printed as "3.5", or "3,5" with
        // decimal_comma.
        return _spec.nat_min + nrm * (_spec.nat_max - _spec.nat_min);
    }
    double do_conv_nat_to_nrm(double nat) const override
    {
        return (nat - _spec.nat_min) / (_spec.nat_max - _spec.nat_min);
    }

private:
    ParamSpec _spec;
    int _index;
};

class Desc : public mfx::piapi::PluginDescInterface
{
public:
    explicit Desc(const std::vector<ParamSpec>& specs)
    {
        ++live;
        ++built;
        for (size_t i = 0; i < specs.size(); ++i)
            _params.push_back(std::make_unique<Param>(specs[i], static_cast<int>(i)));
    }
    ~Desc() override { --live; }

protected:
    mfx::piapi::PluginInfo do_get_info() const override { return {}; }
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override
    {
        nbr_i = nbr_o = 1;
        nbr_s = 0;
    }
    int do_get_nbr_param(mfx::piapi::ParamCateg categ) const override
    {
        return categ == mfx::piapi::ParamCateg_GLOBAL ? static_cast<int>(_params.size()) : 0;
    }
    const mfx::piapi::ParamDescInterface& do_get_param_info(mfx::piapi::ParamCateg, int index) const override
    {
        // The category is ignored, and index must lie within 0 to _params.size() - 1.
        return *_params[static_cast<size_t>(index)];
    }

private:
    // Filled only in the constructor, so references handed out by do_get_param_info stay valid as
    // long as the Desc lives.
    std::vector<std::unique_ptr<Param>> _params;
};

} // namespace test_desc
