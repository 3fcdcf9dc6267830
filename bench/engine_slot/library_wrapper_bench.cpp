// Cost of the library-effect wrapper around an effect that does nothing: what the slot adds per
// 64-sample sub-block (events, copies, dry/wet, fade). Then every library type through its slot
// beside the same algorithm run directly, so the difference shows the slot's share on real effects.
#include "RZ_Wrapper.h"
#include "SG_Processor.h"
#include "common/AlgoRegistry.h"
#include "common/AlgoRunner.h"
#include "slot/Engine_FX.h"
#include "slot/Engine_FX_Library.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Never writes to the buffers it is handed, so the time measured is the wrapper's own work and not
// any signal processing.
class NullPlugin : public mfx::piapi::PluginInterface
{
protected:
    int do_get_state() const override { return 1; }
    double do_get_param_val(mfx::piapi::ParamCateg, int, int) const override { return 0.0; }
    int do_reset(double, int, int& latency) override
    {
        latency = 0;
        return 0;
    }
    // Reading the event count into DoNotOptimize makes the compiler treat it as used, while the
    // audio pointers in proc are left alone.
    void do_process_block(mfx::piapi::ProcInfo& proc) override { benchmark::DoNotOptimize(proc._nbr_evt); }
};

// Matches the factory signature that RZ_Wrapper takes in its constructor; the host interface is
// left unnamed because the null effect needs nothing from it.
std::unique_ptr<mfx::piapi::PluginInterface> make_null(mfx::piapi::HostInterface&)
{
    return std::make_unique<NullPlugin>();
}

// args: parameter count, per-sample parameters, dry/wet (x 100), switch toggled every 8 blocks
void BM_WrapperOverhead(benchmark::State& state)
{
    const int nbr = static_cast<int>(state.range(0));
    const int per_sample = static_cast<int>(state.range(1));
    // Benchmark arguments are integers, so the mix travels as a percentage: 70 becomes 0.7.
    const float dw = static_cast<float>(state.range(2)) / 100.0f;
    const bool toggle = state.range(3) != 0;
    RZ_Wrapper w(make_null, nbr, 48000.0, RZ_Wrapper::Options {});
    // Each parameter has 65 values for a block of 64 samples, one past the last sample. Both
    // vectors get their full size here because the pairs keep raw pointers into this storage;
    // resizing it later would leave them dangling.
    std::vector<std::array<float, 65>> values(static_cast<size_t>(nbr));
    std::vector<RZ_Pair> pairs(static_cast<size_t>(nbr));
    for (int i = 0; i < nbr; ++i)
    {
        auto& v = values[static_cast<size_t>(i)];
        for (int k = 0; k < 65; ++k)
            v[static_cast<size_t>(k)] = 0.3f + 0.001f * static_cast<float>(k);
        // The first per_sample parameters are flagged 1 and the rest 0: with 20 and 4, indices 0
        // to 3 are per-sample and 4 to 19 are not.
        pairs[static_cast<size_t>(i)] = RZ_Pair { v.data(), i < per_sample ? 1 : 0 };
    }
    std::array<float, 65> w_values;
    w_values.fill(dw);
    const RZ_Pair dry_wet { w_values.data(), 0 };
    alignas(16) float l[64], r[64];
    for (int i = 0; i < 64; ++i)
    {
        l[i] = 0.5f * std::sin(0.07f * static_cast<float>(i));
        r[i] = 0.5f * std::cos(0.05f * static_cast<float>(i));
    }
    // Eight untimed blocks with the switch on, so that work done only on the first calls stays out
    // of the measurement.
    for (int b = 0; b < 8; ++b)
        w.filter(l, r, pairs.data(), nbr, dry_wet, true, 64);
    long block = 0;
    for (auto _ : state)
    {
        // Bit 3 of the block counter picks the state: blocks 0 to 7 are on, 8 to 15 off, 16 to 23
        // on again. Without toggle the test short-circuits, and the counter does not even advance.
        const bool on = !toggle || ((block++ >> 3) & 1) == 0;
        w.filter(l, r, pairs.data(), nbr, dry_wet, on, 64);
        benchmark::DoNotOptimize(l);
        benchmark::ClobberMemory();
    }
    // A rate inverted is seconds per iteration: 1,000,000 iterations in 0.2 s give 2e-7, which is
    // 200 ns per sub-block.
    state.counters["ns_per_subblock"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The second row is the base for comparison: the first differs from it only in dry/wet, the third
// only in per-sample parameters and the last only in switching. The 46-parameter row changes both
// counts at once.
BENCHMARK(BM_WrapperOverhead)
    ->ArgNames({ "params", "per_sample", "dw", "toggle" })
    ->Args({ 20, 0, 100, 0 })
    ->Args({ 20, 0, 70, 0 })
    ->Args({ 20, 4, 70, 0 })
    ->Args({ 46, 46, 70, 0 })
    ->Args({ 20, 0, 70, 1 });

// A library slot with its parameters at the catalogue defaults, switched on and fully wet.
struct Slot
{
    // Parameter values are written last, after the processors have been constructed and the slot
    // prepared, since the loop needs SG_PROC and SG_LIST to be filled.
    explicit Slot(int type)
    {
        juce::XmlElement e("FX1");
        e.setAttribute("ID_SG", type);
        slot = std::make_unique<Engine_FX>(&e, 48000.0, 512, false, nullptr);
        slot->SG_Process_Construct_LEVEL_FX(&nodes, nullptr);
        slot->prepareToPlay(48000.0, 64, 512, nullptr);
        for (int i = 0; i < slot->NB_SG; ++i)
        {
            const float v =
                i == tessmar::library::type_info(type)->on || i == tessmar::library::type_info(type)->dry_wet
                    ? 1.0f
                    : (*slot->SG_LIST)[static_cast<size_t>(i)]->data->SG_GUI_POS_DEFAULT;
            // The whole array gets one value, so element 0 alone stands for the parameter;
            // BM_LibraryDirect relies on this.
            for (float& x : slot->SG_PROC[i]->values)
                x = v;
            slot->SG_PROC[i]->per_sample = 0;
        }
    }
    ~Slot()
    {
        // The slot goes first, while the processors in nodes still exist; they are raw pointers
        // that this struct has to delete itself.
        slot.reset();
        for (SG_Processor* p : nodes)
            delete p;
    }
    std::unique_ptr<Engine_FX> slot;
    std::vector<SG_Processor*> nodes;
};

// The clock is taken by reference and carries on from call to call, so both sines continue across
// block borders instead of restarting every 64 samples.
void fill(float* l, float* r, long& clock)
{
    for (int i = 0; i < 64; ++i, ++clock)
    {
        l[i] = 0.4f * std::sin(0.031f * static_cast<float>(clock));
        r[i] = 0.3f * std::sin(0.023f * static_cast<float>(clock));
    }
}

void BM_LibrarySlot(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    Slot s(type);
    if (s.slot->FX_LIBRARY == nullptr)
    {
        state.SkipWithError("no algorithm registered for this type");
        return;
    }
    juce::AudioPlayHead::CurrentPositionInfo pos;
    juce::MidiBuffer midi;
    std::vector<WTS_Structure*> results;
    bool sync = false;
    float offset = 0.0f, fine = 0.0f;
    int trig[67] = {};
    alignas(16) float l[64], r[64];
    long clock = 0;
    for (auto _ : state)
    {
        // Filling is timed here and in BM_LibraryDirect alike, so its cost drops out when the two
        // results are compared.
        fill(l, r, clock);
        s.slot->process_Stereo(l, r, nullptr, nullptr, nullptr, nullptr, trig, &pos, &sync, &offset, true, &results,
                               midi, 0, 0, &fine, 64, false, false);
        benchmark::DoNotOptimize(l);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LibraryDirect(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    const auto* info = tessmar::library::type_info(type);
    const auto* entry = mfx::pi::find_algo(info->algo_id);
    if (entry == nullptr)
    {
        state.SkipWithError("no algorithm registered for this type");
        return;
    }
    Slot s(type); // for the same parameter values
    mfx::pi::AlgoRunner run(*entry);
    run.reset(48000.0);
    // Copies only the first info->driven values, so both benchmarks run the algorithm at the same
    // settings.
    for (int i = 0; i < info->driven; ++i)
        run.set_param_nrm(i, s.slot->SG_PROC[i]->values[0]);
    alignas(16) float l[64], r[64];
    long clock = 0;
    for (auto _ : state)
    {
        fill(l, r, clock);
        // Source and destination are the same arrays, so the algorithm runs in place.
        float* const dst[2] = { l, r };
        const float* const src[2] = { l, r };
        run.process_block(dst, 2, src, 2, 64);
        benchmark::DoNotOptimize(l);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Registers one run per type, both ends included; a type with no registered algorithm shows up as
// skipped with an error.
void library_types(benchmark::internal::Benchmark* b)
{
    b->ArgName("type");
    for (int t = tessmar::library::first_type; t <= tessmar::library::last_type; ++t)
        b->Arg(t);
}
BENCHMARK(BM_LibrarySlot)->Apply(library_types);
BENCHMARK(BM_LibraryDirect)->Apply(library_types);

} // namespace
