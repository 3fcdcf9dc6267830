// Checks every registered algorithm against the contract the effect slots rely on: descriptor and
// registry agree, stereo output from a mono input, immediate parameter reads, no ramp in the first
// block after a reset, finite output on hostile input and parameters, no allocation while processing.
#include "algo_test_tools.h"
#include "alloc_counter.h"

#include "common/AlgoRegistry.h"
#include "common/AlgoRunner.h"
#include "platform/denormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{

using mfx::pi::AlgoRunner;
using namespace algo_test;

constexpr double fs = 44100;

// The test parameter is an algorithm identifier from the registry, so each TEST_P body below runs
// once per registered algorithm, on the list that all_ids() supplies at the end.
class Frame : public testing::TestWithParam<std::string>
{
protected:
    // Fatal assertions only compile in functions returning void, so a null runner is recorded here
    // as a non-fatal failure and still returned. The calling test has to stop by itself before it
    // uses the pointer.
    std::unique_ptr<AlgoRunner> make() const
    {
        auto runner = make_runner(GetParam().c_str(), fs);
        EXPECT_NE(runner, nullptr);
        return runner;
    }
};

TEST(FrameRegistry, HasAlgorithmsSortedAndUnique)
{
    const auto& list = mfx::pi::get_algo_list();
    ASSERT_FALSE(list.empty());
    // The strict comparison rejects equal neighbours as well as misplaced ones, so one pass over
    // adjacent pairs proves both order and uniqueness.
    for (size_t i = 1; i < list.size(); ++i)
    {
        EXPECT_LT(std::string(list[i - 1]._id), std::string(list[i]._id));
    }
    EXPECT_EQ(mfx::pi::find_algo("no such algorithm"), nullptr);
    // Compares addresses: the lookup has to return the entry inside the list itself, not a copy of
    // it.
    EXPECT_EQ(mfx::pi::find_algo(list.front()._id), &list.front());
}

TEST_P(Frame, DescriptorMatchesRegistryAndDefaultsAreNormalised)
{
    const auto* entry = mfx::pi::find_algo(GetParam());
    ASSERT_NE(entry, nullptr);
    auto desc = entry->_make_desc();
    const auto info = desc->get_info();
    EXPECT_EQ(info._unique_id, GetParam());
    EXPECT_FALSE(info._name.empty());
    EXPECT_EQ(desc->get_nbr_param(mfx::piapi::ParamCateg_NOTE), 0);
    // The counts start at -1, so an input or output count that the descriptor leaves unwritten
    // fails the checks below.
    int nbr_i = -1, nbr_o = -1, nbr_s = -1;
    desc->get_nbr_io(nbr_i, nbr_o, nbr_s);
    EXPECT_GE(nbr_i, 1);
    EXPECT_GE(nbr_o, 1);

    // Declared before the plug-in made from it, so it is destroyed after the plug-in.
    mfx::PluginPoolHostMini host;
    auto fx = entry->_make(host);
    EXPECT_EQ(fx->get_state(), 0);
    const int nbr_param = desc->get_nbr_param(mfx::piapi::ParamCateg_GLOBAL);
    for (int i = 0; i < nbr_param; ++i)
    {
        const auto& pd = desc->get_param_info(mfx::piapi::ParamCateg_GLOBAL, i);
        // No event and no reset has reached the plug-in yet, so this reads the default it was
        // built with.
        const double nrm = fx->get_param_val(mfx::piapi::ParamCateg_GLOBAL, i, 0);
        EXPECT_GE(nrm, 0.0) << "parameter " << i;
        EXPECT_LE(nrm, 1.0) << "parameter " << i;
        // The default goes from normalised to natural value and then to text, so a mapping that
        // yields infinity or an empty display string shows up with its parameter index.
        const double nat = pd.conv_nrm_to_nat(nrm);
        EXPECT_TRUE(std::isfinite(nat)) << "parameter " << i;
        EXPECT_FALSE(pd.get_name(0).empty()) << "parameter " << i;
        EXPECT_FALSE(pd.conv_nat_to_str(nat, 0).empty()) << "parameter " << i;
    }
    // Starts negative so that a reset which forgets to report its latency fails the check. The
    // reset also has to move the state from 0 to 1.
    int latency = -1;
    EXPECT_EQ(fx->reset(fs, 64, latency), 0);
    EXPECT_GE(latency, 0);
    EXPECT_EQ(fx->get_state(), 1);
}

TEST_P(Frame, MonoInputFeedsBothOutputs)
{
    auto runner = make();
    ASSERT_NE(runner, nullptr);
    const Signal x = make_noise(4096, 7, 0.5f);
    // Both outputs are prefilled with -9, so a channel that process() never writes keeps a
    // recognisable value.
    Signal out_l(x.size(), -9), out_r(x.size(), -9);
    float* dst[2] = { out_l.data(), out_r.data() };
    const float* src[1] = { x.data() };
    runner->process(dst, 2, src, 1, int(x.size()));
    // The stereo reverberators give a mono input a different tail on each side by design, and so do
    // the modulation effects whose two channels run offset LFOs or carry the two shifted signals.
    const auto& id = GetParam();
    // An algorithm whose two sides differ for a mono input has to be named here. All the others
    // must match sample for sample, without tolerance.
    const bool stereo_image =
        (id == "freeverb" || id == "platitude" || id == "smood" || id == "flancho" || id == "phaser1");
    if (stereo_image)
    {
        // Being different from the left side is not enough, since an untouched right buffer would
        // differ too. This line shows that the right side was written.
        EXPECT_NE(out_r, Signal(x.size(), -9));
        EXPECT_NE(out_l, out_r);
    }
    else
    {
        EXPECT_EQ(out_l, out_r);
    }
}

TEST_P(Frame, ParameterReadsReturnTheLastEventAtOnce)
{
    auto runner = make();
    ASSERT_NE(runner, nullptr);
    const int nbr_param = runner->get_nbr_param();
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(0, 1);
    std::vector<float> val(static_cast<size_t>(nbr_param));
    // Two events for each parameter in one block: the later one wins.
    for (int i = 0; i < nbr_param; ++i)
    {
        val[size_t(i)] = dist(gen);
        // The first event carries the complement of the value, so keeping the wrong one is
        // visible: for 0.3 the events are 0.7 then 0.3, and the read must give 0.3.
        runner->set_param_nrm(i, 1 - val[size_t(i)]);
        runner->set_param_nrm(i, val[size_t(i)]);
    }
    const Signal x = make_noise(64, 1, 0.5f);
    run(*runner, x, x);
    for (int i = 0; i < nbr_param; ++i)
    {
        // The float widens to double exactly, so the read has to give back the event's own value
        // and not a point on a ramp towards it.
        EXPECT_DOUBLE_EQ(runner->use_plugin().get_param_val(mfx::piapi::ParamCateg_GLOBAL, i, 0),
                         double(val[size_t(i)]))
            << "parameter " << i;
    }
}

// The first block after a reset must take events without ramp: the same as a block that also
// carries an explicit steady-state request.
TEST_P(Frame, FirstBlockAfterResetTakesEventsWithoutRamp)
{
    const Signal x = make_noise(64 * 8, 11, 0.5f);
    for (unsigned seed = 0; seed < 4; ++seed)
    {
        auto plain = make();
        auto steady = make();
        ASSERT_NE(plain, nullptr);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> dist(0, 1);
        for (int i = 0; i < plain->get_nbr_param(); ++i)
        {
            // One draw goes to both runners, so the request made after this loop is the only
            // difference between them.
            const float v = dist(gen);
            plain->set_param_nrm(i, v);
            steady->set_param_nrm(i, v);
        }
        steady->req_reset_evt(true, false);
        const Stereo a = run(*plain, x, x);
        const Stereo b = run(*steady, x, x);
        // The comparison is exact over the whole render, so a ramp in one runner that changes a
        // single sample fails. The seed in the message identifies the parameter set.
        EXPECT_EQ(a._l, b._l) << "seed " << seed;
        EXPECT_EQ(a._r, b._r) << "seed " << seed;
    }
}

// The numeric value also seeds the generator (100 to 103) and appears in failure messages, so
// reordering the entries changes the random sequences.
enum class Input
{
    SILENCE,
    DC,
    SQUARE,
    NOISE
};

// Random events every few blocks (often at the range ends), random block lengths, occasional
// reset events and a second reset at another rate: every output sample stays finite, and no
// processing call allocates.
TEST_P(Frame, FiniteOutputAndNoAllocationUnderRandomEvents)
{
    // Holds for the whole test body, so decaying tails, above all with silent input, are computed
    // with denormals flushed.
    fnd::ScopedFlushDenormals ftz;
    for (Input input : { Input::SILENCE, Input::DC, Input::SQUARE, Input::NOISE })
    {
        auto runner = make();
        ASSERT_NE(runner, nullptr);
        const int nbr_param = runner->get_nbr_param();
        std::mt19937 gen(unsigned(input) + 100);
        std::uniform_int_distribution<int> len_dist(1, 64);
        std::uniform_int_distribution<int> pick(0, 9);
        std::uniform_real_distribution<float> val_dist(0, 1);
        // Two seconds at 44100 Hz, which is 88200 samples; the reset at the other rate comes just
        // after sample 44100.
        const int total = int(fs) * 2;
        Signal in_l(static_cast<size_t>(total));
        Signal in_r(static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
        {
            float v = 0;
            switch (input)
            {
                case Input::SILENCE:
                    v = 0;
                    break;
                case Input::DC:
                    v = 1;
                    break;
                case Input::SQUARE:
                    // Full-scale square wave with a period of 200 samples: samples 0 to 99 are +1
                    // and 100 to 199 are -1.
                    v = ((i / 100) % 2 == 0) ? 1.f : -1.f;
                    break;
                case Input::NOISE:
                    v = val_dist(gen) * 2 - 1;
                    break;
            }
            in_l[size_t(i)] = v;
            // Noise enters the right side inverted, so the channels differ there; the other inputs
            // are the same on both sides.
            in_r[size_t(i)] = (input == Input::NOISE) ? -v : v;
        }
        Signal out_l(static_cast<size_t>(total));
        Signal out_r(static_cast<size_t>(total));
        long alloc_in_process = 0;
        int pos = 0;
        int blk_idx = 0;
        while (pos < total)
        {
            // Blocks hold at most 64 samples, so the first position past the middle always falls
            // in this window, 44101 to 44164. Several short blocks can start inside it, and then
            // the reset happens more than once.
            if (pos > total / 2 && pos - 64 <= total / 2)
            {
                runner->reset(48000); // outside the counted calls: reset may allocate
            }
            if (blk_idx % 3 == 0)
            {
                const int nbr_evt = 1 + pick(gen) % 4;
                // The test on nbr_param also protects the modulo below from a division by zero
                // when an algorithm has no parameters.
                for (int e = 0; e < nbr_evt && nbr_param > 0; ++e)
                {
                    const int index = int(gen() % unsigned(nbr_param));
                    const int kind = pick(gen);
                    // Three draws in ten give the bottom of the range, three the top, and the
                    // other four a value in between.
                    const float v = (kind < 3) ? 0.f : (kind < 6) ? 1.f : val_dist(gen);
                    runner->set_param_nrm(index, v);
                }
            }
            // One chance in ten times three in ten: about 3 % of the blocks carry a reset request,
            // with each flag set half of the time.
            if (pick(gen) == 0 && pick(gen) < 3)
            {
                runner->req_reset_evt(pick(gen) < 5, pick(gen) < 5);
            }
            const int len = std::min(len_dist(gen), total - pos);
            float* dst[2] = { out_l.data() + pos, out_r.data() + pos };
            const float* src[2] = { in_l.data() + pos, in_r.data() + pos };
            // The counter is read right around the processing call, so allocations made by the
            // events, the reset requests or the reset are not counted.
            const long before = alloc_counter::total();
            runner->process_block(dst, 2, src, 2, len);
            alloc_in_process += alloc_counter::total() - before;
            pos += len;
            ++blk_idx;
        }
        EXPECT_EQ(alloc_in_process, 0) << "input " << int(input);
        // Stops at the first sample that is not finite, so a failure reports where the trouble
        // began.
        int first_bad = -1;
        for (int i = 0; i < total && first_bad < 0; ++i)
        {
            if (!std::isfinite(out_l[size_t(i)]) || !std::isfinite(out_r[size_t(i)]))
            {
                first_bad = i;
            }
        }
        EXPECT_EQ(first_bad, -1) << "input " << int(input);
    }
}

std::vector<std::string> all_ids()
{
    std::vector<std::string> ids;
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        ids.emplace_back(entry._id);
    }
    return ids;
}

// GoogleTest accepts only letters, digits and underscores in test names, so anything else in an
// identifier becomes an underscore. Names must also be unique: two identifiers that differ only in
// punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Algo, Frame, testing::ValuesIn(all_ids()),
                         [](const testing::TestParamInfo<std::string>& param_info)
                         {
                             std::string name = param_info.param;
                             for (auto& c : name)
                             {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // char values.
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                 {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
