// Cost of a value label: own units into the allocation-free buffer (engine thread) and into a
// juce::String (editor, host), and a library code through a descriptor built for every call.
#include "catalogue/HostValueText.h"
#include "catalogue/LibraryParamText.h"
#include "catalogue/UnitText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace tessmar::catalogue;

// Units of every kind: number, time, note, filter frequency, long list, integer, pan, dB.
constexpr int mixed_units[] = { 7, 0, 3, 19, 56, 75, 10, 14, 6, 116, 88, 12 };
// Seven values run against twelve units. The two counts share no factor, so a single counter taken
// modulo each one passes through all 84 pairs before repeating: k = 12 is back at unit 7, but with
// 0.333 instead of 0.0.
constexpr float mixed_values[] = { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 0.333f, 0.9f };

// Times one unit per run, taken from the benchmark argument, so a costly kind of label shows up
// separately instead of being averaged away as in the mixed run.
void BM_OwnUnitLabel_Buffer(benchmark::State& state)
{
    const int unit = static_cast<int>(state.range(0));
    LabelText t;
    size_t k = 0;
    for (auto _ : state)
    {
        // The buffer outlives the iteration, so it is emptied before each label; this reset is
        // part of the measured time.
        t.clear();
        UNIT_get_LABEL(false, t, unit, mixed_values[k++ % std::size(mixed_values)]);
        benchmark::DoNotOptimize(t.c_str());
    }
}
BENCHMARK(BM_OwnUnitLabel_Buffer)->Arg(7)->Arg(0)->Arg(3)->Arg(19)->Arg(14)->Arg(56)->Arg(75);

void BM_OwnUnitLabel_Buffer_Mixed(benchmark::State& state)
{
    LabelText t;
    size_t k = 0;
    for (auto _ : state)
    {
        t.clear();
        UNIT_get_LABEL(false, t, mixed_units[k % std::size(mixed_units)], mixed_values[k % std::size(mixed_values)]);
        // Advanced in its own statement because the call above reads k in two arguments, whose
        // evaluation order C++ does not fix.
        ++k;
        benchmark::DoNotOptimize(t.c_str());
    }
}
BENCHMARK(BM_OwnUnitLabel_Buffer_Mixed);

void BM_OwnUnitLabel_JuceString_Mixed(benchmark::State& state)
{
    size_t k = 0;
    for (auto _ : state)
    {
        // Constructed and destroyed inside the loop, so the string's own memory handling counts
        // towards the result, unlike the reused buffer above.
        juce::String s;
        UNIT_get_LABEL(false, s, mixed_units[k % std::size(mixed_units)], mixed_values[k % std::size(mixed_values)]);
        ++k;
        benchmark::DoNotOptimize(s.getCharPointer().getAddress());
    }
}
BENCHMARK(BM_OwnUnitLabel_JuceString_Mixed);

void BM_HostValueText(benchmark::State& state)
{
    size_t k = 0;
    for (auto _ : state)
    {
        const int unit = mixed_units[k % std::size(mixed_units)];
        // The table is indexed directly by unit, so it must reach at least 116, the highest entry
        // in mixed_units. These functions are given the value times 100: 0.13 goes in as 13.
        juce::String s =
            valueToKALP_UNIT[static_cast<size_t>(unit)](mixed_values[k % std::size(mixed_values)] * 100.0f, 16);
        ++k;
        benchmark::DoNotOptimize(s.getCharPointer().getAddress());
    }
}
BENCHMARK(BM_HostValueText);

// A descriptor shaped like a library effect's: 20 parameters, each with its name variants, unit
// variants and format held on the heap, all built for every conversion.
class BenchParam final : public mfx::piapi::ParamDescInterface
{
public:
    // Variants are joined by newlines, longest first: i = 3 gives "Parameter number 3", "Param 3"
    // and "P3".
    explicit BenchParam(int i)
        : _names("Parameter number " + std::to_string(i) + "\nParam " + std::to_string(i) + "\nP" + std::to_string(i))
        , _unit("dB\nDecibels")
        , _format("%+6.2f")
    {
    }

protected:
    std::string do_get_name(int) const override { return _names; }
    std::string do_get_unit(int len) const override
    {
        const size_t nl = _unit.find('\n');
        // A len of 9 or more yields "Decibels", 8 or less yields "dB".
        return len > 8 ? _unit.substr(nl + 1) : _unit.substr(0, nl);
    }
    int do_get_range() const override { return Range_CONTINUOUS; }
    int do_get_categ() const override { return 0; }
    int32_t do_get_flags() const override { return 0; }
    double do_get_nat_min() const override { return -24.0; }
    double do_get_nat_max() const override { return 24.0; }
    std::string do_conv_nat_to_str(double nat, int) const override
    {
        char buf[64];
        std::snprintf(buf, sizeof(buf), _format.c_str(), nat);
        return buf;
    }
    bool do_conv_str_to_nat(double&, const std::string&) const override { return false; }
    // Linear over 48 dB: 0.77 becomes 12.96, which the format prints as "+12.96". The function
    // below is its exact inverse, so change both together with the minimum and maximum.
    double do_conv_nrm_to_nat(double nrm) const override { return -24.0 + nrm * 48.0; }
    double do_conv_nat_to_nrm(double nat) const override { return (nat + 24.0) / 48.0; }

private:
    std::string _names, _unit, _format;
};

class BenchDesc final : public mfx::piapi::PluginDescInterface
{
public:
    BenchDesc()
    {
        for (int i = 0; i < 20; ++i)
            _params.push_back(std::make_unique<BenchParam>(i));
    }

protected:
    mfx::piapi::PluginInfo do_get_info() const override { return {}; }
    void do_get_nbr_io(int& i, int& o, int& s) const override
    {
        i = o = 1;
        s = 0;
    }
    int do_get_nbr_param(mfx::piapi::ParamCateg) const override { return static_cast<int>(_params.size()); }
    const mfx::piapi::ParamDescInterface& do_get_param_info(mfx::piapi::ParamCateg, int index) const override
    {
        // No range check: index must be 0 to 19, and the reference lasts only as long as this
        // descriptor.
        return *_params[static_cast<size_t>(index)];
    }

private:
    std::vector<std::unique_ptr<BenchParam>> _params;
};

void BM_LibraryCodeLabel(benchmark::State& state)
{
    // Has to precede the loop, since the codes built there refer to type 74.
    set_library_desc_factory(74, &make_library_desc<BenchDesc>);
    size_t k = 0;
    for (auto _ : state)
    {
        juce::String s;
        // The modulus matches the 20 parameters BenchDesc creates; a larger one would index past
        // its vector.
        UNIT_get_LABEL(false, s, library_unit_code(74, static_cast<int>(k % 20)),
                       mixed_values[k % std::size(mixed_values)]);
        ++k;
        benchmark::DoNotOptimize(s.getCharPointer().getAddress());
    }
    // Unregisters the factory so the bench descriptor does not stay behind for code 74 after this
    // run.
    set_library_desc_factory(74, nullptr);
}
BENCHMARK(BM_LibraryCodeLabel);

} // namespace
