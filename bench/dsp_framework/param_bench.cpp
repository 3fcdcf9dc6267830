// Per-block cost of the parameter machinery and the cost of turning a value into display text.
//
// ParamStateSet/*: one 64-sample block of an effect with 32 parameters, of which 0, 4 or 32 are moving
// (ramps long enough never to end during the run). The "events" variant adds the event consumer with
// four parameter events per block, as a wrapper sends them. The dense reference advances 32 plain
// linear ramps with no bookkeeping, for scale.
//
// ValueText/*: conv_nat_to_str of one descriptor of each kind, as the editor and the host ask for it.
#include "fnd/util/NotificationFlag.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/pi/param/MapLog.h"
#include "mfx/pi/param/MapLinLogSegments.h"
#include "mfx/pi/param/MapRatio.h"
#include "mfx/pi/param/MapSat.h"
#include "mfx/pi/param/Simple.h"
#include "mfx/pi/param/TplEnum.h"
#include "mfx/pi/param/TplEnumEvol.h"
#include "mfx/pi/param/TplInt.h"
#include "mfx/pi/param/TplLin.h"
#include "mfx/pi/param/TplMapped.h"
#include "mfx/pi/param/TplPan.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <ratio>
#include <vector>

namespace
{

constexpr int block_len = 64;
constexpr int nbr_param = 32;
constexpr double sample_freq = 44100;

using namespace mfx;

// An effect's parameter side: descriptors, states, event consumer and a change flag per parameter.
struct ParamRig
{
    pi::ParamDescSet _desc_set { nbr_param, 0 };
    pi::ParamStateSet _state_set;
    pi::ParamProcSimple _proc { _state_set };
    fnd::util::NotificationFlag _flag;

    explicit ParamRig(int nbr_moving)
    {
        for (int i = 0; i < nbr_param; ++i)
        {
            _desc_set.set_glob(i, std::make_shared<pi::param::Simple>("P"));
        }
        _state_set.init(piapi::ParamCateg_GLOBAL, _desc_set);
        for (int i = 0; i < nbr_param; ++i)
        {
            _state_set.use_flag(i).add_observer(_flag);
            _state_set.set_ramp_time(i, 1e6); // moves for ~7e8 blocks
        }
        _state_set.set_sample_freq(sample_freq);
        _state_set.process_block(block_len);
        // Spread the moving parameters over the set.
        for (int k = 0; k < nbr_moving; ++k)
        {
            _state_set.set_val((k * nbr_param) / nbr_moving, 1.0);
        }
    }
};

void ParamStateSet_process_block(benchmark::State& state)
{
    ParamRig rig(int(state.range(0)));
    for (auto _ : state)
    {
        rig._state_set.process_block(block_len);
        benchmark::DoNotOptimize(rig._state_set.get_block_end(0));
        rig._flag.reset();
    }
    state.SetLabel(std::to_string(state.range(0)) + " of 32 moving, per 64-sample block");
}
BENCHMARK(ParamStateSet_process_block)->Arg(0)->Arg(4)->Arg(32);

void ParamStateSet_events_and_block(benchmark::State& state)
{
    ParamRig rig(4);
    std::array<piapi::EventTs, 4> evt_arr;
    std::array<const piapi::EventTs*, 4> evt_ptr;
    for (int k = 0; k < 4; ++k)
    {
        evt_ptr[size_t(k)] = &evt_arr[size_t(k)];
    }
    piapi::ProcInfo proc;
    proc._evt_arr = evt_ptr.data();
    proc._nbr_evt = 4;
    proc._nbr_spl = block_len;
    float val = 0.25f;
    for (auto _ : state)
    {
        // Four parameters change every block (targets alternate so every change is real).
        val = 1.0f - val;
        for (int k = 0; k < 4; ++k)
        {
            evt_arr[size_t(k)] = piapi::EventTs::make_param(0, k * 8 + 1, val);
        }
        rig._proc.handle_msg(proc);
        rig._state_set.process_block(block_len);
        benchmark::DoNotOptimize(rig._state_set.get_block_end(1));
        rig._flag.reset();
    }
    state.SetLabel("4 events + block, 32 parameters");
}
BENCHMARK(ParamStateSet_events_and_block);

// Reference: 32 bare linear ramps advanced by one block each, no flags and no bit set.
void Reference_dense_ramps(benchmark::State& state)
{
    std::array<double, nbr_param> cur {};
    std::array<double, nbr_param> step {};
    for (int i = 0; i < nbr_param; ++i)
    {
        step[size_t(i)] = 1e-9 * (i + 1);
    }
    for (auto _ : state)
    {
        for (int i = 0; i < nbr_param; ++i)
        {
            cur[size_t(i)] += step[size_t(i)] * block_len;
        }
        benchmark::DoNotOptimize(cur.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("32 bare ramps per 64-sample block");
}
BENCHMARK(Reference_dense_ramps);

using namespace mfx::pi::param;

struct TextCase
{
    const char* _label;
    std::shared_ptr<piapi::ParamDescInterface> _desc;
    double _nat;
};

std::vector<TextCase> make_text_cases()
{
    auto gen = std::make_shared<TplMapped<MapPiecewiseLinLog>>(20, 20480, "F", "Hz", HelperDispNum::Preset_FLOAT_STD, 0,
                                                               "%5.0f");
    gen->use_mapper().gen_log(10, 2);
    return {
        { "lin plain", std::make_shared<TplLin>(-1, 1, "Bias", "%", 0, "%+6.1f"), 0.25 },
        { "simple percent", std::make_shared<Simple>("Mix"), 0.5 },
        { "int", std::make_shared<TplInt>(0, 10, "Voices", "", 0, "%.0f"), 3 },
        { "enum", std::make_shared<TplEnum>("Rect\nRamp\nCycle\nSine\nSaw", "Type", "", 0, "%s"), 2 },
        { "enum evol", std::make_shared<TplEnumEvol>(0, "A\nB\nC\nD\nE\nF\nG\nH\nI", "Type", "", 0, "%s"), 5 },
        { "pan", std::make_shared<TplPan>("Pan", 0), -0.37 },
        { "log plain",
          std::make_shared<TplMapped<MapLog>>(20, 20480, "F", "Hz", HelperDispNum::Preset_FLOAT_STD, 0, "%7.1f"),
          1234.5 },
        { "log dB", std::make_shared<TplMapped<MapLog>>(1e-3, 10, "G", "dB", HelperDispNum::Preset_DB, 0, "%+5.1f"),
          0.3 },
        { "note from Hz",
          std::make_shared<TplMapped<MapLog>>(20, 20480, "F", "", HelperDispNum::Preset_FREQ_NOTE, 0, "%f"), 466.16 },
        { "fraction",
          std::make_shared<TplMapped<MapLog>>(1.0 / 64, 64, "B", "", HelperDispNum::Preset_FRAC_STD, 0, "%f"), 2.37 },
        { "ratio inf", std::make_shared<TplMapped<MapRatio>>("RL"), 0.3 },
        { "sat",
          std::make_shared<TplMapped<MapSat<std::ratio<995, 1000>, std::ratio<1, 2>>>>(
              0, 0.995, "Fb", "%", HelperDispNum::Preset_FLOAT_PERCENT, 0, "%5.1f"),
          0.8 },
        { "piecewise", gen, 777 },
    };
}

void ValueText(benchmark::State& state)
{
    static const std::vector<TextCase> cases = make_text_cases();
    const TextCase& tc = cases[size_t(state.range(0))];
    for (auto _ : state)
    {
        std::string txt = tc._desc->conv_nat_to_str(tc._nat, 0);
        benchmark::DoNotOptimize(txt.data());
    }
    state.SetLabel(tc._label);
}
BENCHMARK(ValueText)->DenseRange(0, 12);

// The catalogue's path: normalised value -> natural -> text, for the costliest law.
void ValueText_from_normalised(benchmark::State& state)
{
    static const std::vector<TextCase> cases = make_text_cases();
    const TextCase& tc = cases[12];
    double nrm = 0.1;
    for (auto _ : state)
    {
        nrm = (nrm > 0.9) ? 0.1 : nrm + 0.001;
        std::string txt = tc._desc->conv_nat_to_str(tc._desc->conv_nrm_to_nat(nrm), 8);
        benchmark::DoNotOptimize(txt.data());
    }
    state.SetLabel("piecewise, normalised to text");
}
BENCHMARK(ValueText_from_normalised);

} // namespace
