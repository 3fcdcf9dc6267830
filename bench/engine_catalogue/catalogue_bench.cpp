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
constexpr int mixed_units[] = {7, 0, 3, 19, 56, 75, 10, 14, 6, 116, 88, 12};
constexpr float mixed_values[] = {0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 0.333f, 0.9f};

void BM_OwnUnitLabel_Buffer(benchmark::State& state)
{
    const int unit = static_cast<int>(state.range(0));
    LabelText t;
    size_t k = 0;
    for (auto _ : state)
    {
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
        juce::String s = valueToKALP_UNIT[static_cast<size_t>(unit)](mixed_values[k % std::size(mixed_values)] * 100.0f, 16);
        ++k;
        benchmark::DoNotOptimize(s.getCharPointer().getAddress());
    }
}
BENCHMARK(BM_HostValueText);

// A descriptor shaped like a library effect's: 20 parameters, each with its name variants, unit
// and format held on the heap, all built for every conversion.
class BenchDesc final : public LibraryParamDesc
{
public:
    BenchDesc()
    {
        _params.reserve(20);
        for (int i = 0; i < 20; ++i)
            _params.push_back({"Parameter number " + std::to_string(i) + "\nParam " + std::to_string(i) + "\nP" +
                                   std::to_string(i),
                               "dB\nDecibels", "%+6.2f", -24.0, 24.0});
    }
    int get_nbr_param() const override { return static_cast<int>(_params.size()); }
    double conv_nrm_to_nat(int index, double nrm) const override
    {
        const Param& p = _params[static_cast<size_t>(index)];
        return p.min + nrm * (p.max - p.min);
    }
    std::string conv_nat_to_str(int index, double nat, int) const override
    {
        char buf[64];
        std::snprintf(buf, sizeof(buf), _params[static_cast<size_t>(index)].format.c_str(), nat);
        return buf;
    }
    std::string get_unit(int index, int max_len) const override
    {
        const std::string& u = _params[static_cast<size_t>(index)].unit;
        const size_t nl = u.find('\n');
        return max_len > 8 ? u.substr(nl + 1) : u.substr(0, nl);
    }

private:
    struct Param
    {
        std::string names, unit, format;
        double min, max;
    };
    std::vector<Param> _params;
};

std::unique_ptr<LibraryParamDesc> make_bench_desc()
{
    return std::make_unique<BenchDesc>();
}

void BM_LibraryCodeLabel(benchmark::State& state)
{
    set_library_desc_factory(74, &make_bench_desc);
    size_t k = 0;
    for (auto _ : state)
    {
        juce::String s;
        UNIT_get_LABEL(false, s, library_unit_code(74, static_cast<int>(k % 20)), mixed_values[k % std::size(mixed_values)]);
        ++k;
        benchmark::DoNotOptimize(s.getCharPointer().getAddress());
    }
    set_library_desc_factory(74, nullptr);
}
BENCHMARK(BM_LibraryCodeLabel);

} // namespace
