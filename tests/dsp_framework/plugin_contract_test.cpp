// The effect contract, exercised through a small gain effect built the way every library effect is:
// construct with a host, reset with rate / maximum block / latency out, process blocks of events.
#include "test_desc.h"

#include "fnd/util/NotificationFlag.h"
#include "mfx/PluginPoolHostMini.h"
#include "mfx/pi/ParamDescSet.h"
#include "mfx/pi/ParamProcSimple.h"
#include "mfx/pi/ParamStateSet.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/PluginDescInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

using namespace mfx;

// Gain (0..2, default 1, ramp 10 ms) and a second, unramped parameter (0..1, default 0.25).
class GainDesc : public piapi::PluginDescInterface
{
public:
    // Two global parameters and no note parameters. With a range of 0 to 2, a gain of 1 is 0.5
    // normalised.
    GainDesc()
        : _desc_set(2, 0)
    {
        _desc_set.set_glob(0, std::make_shared<test_desc::LinDesc>(0, 2));
        _desc_set.set_glob(1, std::make_shared<test_desc::LinDesc>(0, 1));
        _info._unique_id = "gain";
        _info._name = "Gain Test\nGain";
    }
    const pi::ParamDescSet& use_desc_set() const { return _desc_set; }

protected:
    piapi::PluginInfo do_get_info() const override { return _info; }
    void do_get_nbr_io(int& nbr_i, int& nbr_o, int& nbr_s) const override
    {
        nbr_i = 1;
        nbr_o = 1;
        nbr_s = 0;
    }
    int do_get_nbr_param(piapi::ParamCateg categ) const override { return _desc_set.get_nbr_param(categ); }
    // The reference points to a descriptor held by the set, so it is valid as long as this object
    // keeps it.
    const piapi::ParamDescInterface& do_get_param_info(piapi::ParamCateg categ, int index) const override
    {
        return _desc_set.use_param(categ, index);
    }

private:
    pi::ParamDescSet _desc_set;
    piapi::PluginInfo _info;
};

// Events change the targets in the state set, the state set works out the start and end values of
// the block, and the audio loop interpolates between them. What each block used is logged for the
// tests.
class Gain : public piapi::PluginInterface
{
public:
    explicit Gain(piapi::HostInterface& host)
        : _host(host)
    {
        // Comes first, because it links the states to the descriptors that the natural values
        // below are converted with.
        _state_set.init(piapi::ParamCateg_GLOBAL, _desc.use_desc_set());
        _state_set.set_val_nat(_desc.use_desc_set(), 0, 1.0);
        _state_set.set_val_nat(_desc.use_desc_set(), 1, 0.25);
        // Set for the gain alone. Parameter 1 keeps a ramp time of 0 and changes at once.
        _state_set.set_ramp_time(0, 0.01);
        // Both parameters raise the same flag, so it tells that something has changed but not
        // which one.
        _state_set.use_flag(0).add_observer(_param_change_flag);
        _state_set.use_flag(1).add_observer(_param_change_flag);
    }

    // Per processed block: the gain at its start and end, and whether the change flag was raised.
    struct BlockLog
    {
        float _g_beg;
        float _g_end;
        // State of the change flag after events and ramps, read before it is lowered for the next
        // block.
        bool _changed;
        bool _cleared;
    };
    std::vector<BlockLog> _log;
    piapi::HostInterface& use_host() const { return _host; }

protected:
    int do_get_state() const override { return _state; }
    // Returns the normalised target, not the value reached so far, so a running ramp does not show
    // here.
    double do_get_param_val(piapi::ParamCateg, int index, int) const override { return _state_set.get_target(index); }
    // Parameter values survive a reset. What ends is the ramping: the steady-state request stays
    // pending until the next block, so that block's events are also taken without ramp.
    int do_reset(double sample_freq, int max_buf_len, int& latency) override
    {
        latency = 0;
        _max_buf_len = max_buf_len;
        _state_set.set_sample_freq(sample_freq);
        _state_set.clear_buffers();
        _param_proc.req_steady_state();
        _state = State_ACTIVE;
        return 0;
    }
    void do_process_block(piapi::ProcInfo& proc) override
    {
        const int nbr_chn = std::min(proc._nbr_chn_in, proc._nbr_chn_out);
        // Events go first so that their targets take part in this block's ramp; the other way
        // round they would show one block late.
        _param_proc.handle_msg(proc);
        _state_set.process_block(proc._nbr_spl);
        // Read after both steps above, as either can notify. The flag stays up until lowered, so
        // without the reset each later block would look changed.
        const bool changed = _param_change_flag.get_state();
        _param_change_flag.reset();
        const float g_beg = float(_state_set.get_block_start_nat(0));
        const float g_end = float(_state_set.get_block_end_nat(0));
        _log.push_back({ g_beg, g_end, changed, _param_proc.is_clear_buffers() });
        for (int c = 0; c < nbr_chn; ++c)
        {
            for (int i = 0; i < proc._nbr_spl; ++i)
            {
                // The gain starts at g_beg and stops one step short of g_end, which is where the
                // next block begins. From 1 to 2 over 4 samples it gives 1, 1.25, 1.5 and 1.75.
                const float g = g_beg + float(i) * (g_end - g_beg) / float(proc._nbr_spl);
                proc._dst_arr[c][i] = proc._src_arr[c][i] * g;
            }
        }
    }

private:
    // Held by reference: the host must outlive the effect.
    piapi::HostInterface& _host;
    int _state = State_CREATED;
    GainDesc _desc;
    pi::ParamStateSet _state_set;
    // Built from the state set, so it has to be declared after it.
    pi::ParamProcSimple _param_proc { _state_set };
    fnd::util::NotificationFlag _param_change_flag;
    int _max_buf_len = 0;
};

// Drives one block of two channels of ones through the effect.
struct Block
{
    std::array<std::vector<float>, 2> _src;
    std::array<std::vector<float>, 2> _dst;

    void run(piapi::PluginInterface& fx, int nbr_spl, const std::vector<piapi::EventTs>& evt_list)
    {
        std::vector<const piapi::EventTs*> evt_ptr;
        for (const auto& evt : evt_list)
        {
            evt_ptr.push_back(&evt);
        }
        for (int c = 0; c < 2; ++c)
        {
            // With ones as input, each output sample equals the gain applied to it. The output
            // starts at -99, so a sample that was not written stands out.
            _src[std::size_t(c)].assign(size_t(nbr_spl), 1.0f);
            _dst[std::size_t(c)].assign(size_t(nbr_spl), -99.0f);
        }
        // Taken after the buffers are filled, because assign may move their storage.
        float* dst_arr[2] = { _dst[0].data(), _dst[1].data() };
        const float* src_arr[2] = { _src[0].data(), _src[1].data() };
        piapi::ProcInfo proc;
        proc._dst_arr = dst_arr;
        proc._src_arr = src_arr;
        proc._nbr_chn_in = 2;
        proc._nbr_chn_out = 2;
        proc._nbr_spl = nbr_spl;
        proc._evt_arr = evt_ptr.data();
        proc._nbr_evt = int(evt_ptr.size());
        fx.process_block(proc);
    }
};

TEST(PluginPoolHostMini, HoldsAnIdentifier)
{
    PluginPoolHostMini host;
    EXPECT_EQ(host.get_plugin_id(), -1);
    host.set_plugin_id(12);
    EXPECT_EQ(host.get_plugin_id(), 12);
    // Access through the interface must reach the same stored identifier.
    PluginPoolHostInterface& base = host;
    base.set_plugin_id(3);
    EXPECT_EQ(base.get_plugin_id(), 3);
}

TEST(PluginContract, StateAndDefaultsAcrossReset)
{
    PluginPoolHostMini host;
    Gain fx(host);
    EXPECT_EQ(&fx.use_host(), &host);
    EXPECT_EQ(fx.get_state(), 0);
    EXPECT_DOUBLE_EQ(fx.get_param_val(piapi::ParamCateg_GLOBAL, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(fx.get_param_val(piapi::ParamCateg_NOTE, 1, 77), 0.25) << "category and note are ignored";

    // Starts at an odd value, so that a reset which forgot to write the latency would be noticed.
    int latency = -5;
    EXPECT_EQ(fx.reset(44100, 64, latency), 0);
    EXPECT_EQ(latency, 0);
    EXPECT_EQ(fx.get_state(), 1);
    EXPECT_DOUBLE_EQ(fx.get_param_val(piapi::ParamCateg_GLOBAL, 0, 0), 0.5);

    GainDesc desc;
    EXPECT_EQ(desc.get_nbr_param(piapi::ParamCateg_GLOBAL), 2);
    EXPECT_EQ(desc.get_nbr_param(piapi::ParamCateg_NOTE), 0);
    EXPECT_EQ(desc.get_info()._unique_id, "gain");
    EXPECT_EQ(desc.get_param_info(piapi::ParamCateg_GLOBAL, 0).get_nat_max(), 2.0);
}

TEST(PluginContract, ValuesSetBeforeResetNeverRamp)
{
    PluginPoolHostMini host;
    Gain fx(host);
    int latency = 0;
    fx.reset(44100, 64, latency);
    Block blk;
    // A ramped change in the block right after reset is taken without ramp.
    blk.run(fx, 64, { piapi::EventTs::make_param(0, 0, 0.25f) });
    ASSERT_EQ(fx._log.size(), 1u);
    EXPECT_FLOAT_EQ(fx._log[0]._g_beg, 0.5f);
    EXPECT_FLOAT_EQ(fx._log[0]._g_end, 0.5f);
    EXPECT_TRUE(fx._log[0]._changed);
    EXPECT_FLOAT_EQ(blk._dst[1][63], 0.5f);

    // The next change ramps over 441 samples: the first block moves by 64/441 of the distance.
    blk.run(fx, 64, { piapi::EventTs::make_param(0, 0, 0.75f) });
    EXPECT_FLOAT_EQ(fx._log[1]._g_beg, 0.5f);
    EXPECT_NEAR(fx._log[1]._g_end, 0.5 + 64.0 / 441, 1e-6);

    // Reset in the middle of the ramp: the next block starts at the target.
    fx.reset(48000, 64, latency);
    blk.run(fx, 32, {});
    EXPECT_FLOAT_EQ(fx._log[2]._g_beg, 1.5f);
    EXPECT_FLOAT_EQ(fx._log[2]._g_end, 1.5f);
    EXPECT_FLOAT_EQ(blk._dst[0][31], 1.5f);
}

TEST(PluginContract, BlocksWithoutUsableEventsOnlyRunTheRamps)
{
    PluginPoolHostMini host;
    Gain fx(host);
    int latency = 0;
    fx.reset(44100, 64, latency);
    Block blk;
    // This block uses up the marks left by the reset, so the second one has to be silent.
    blk.run(fx, 64, {});
    blk.run(fx, 64, {});
    EXPECT_FALSE(fx._log[1]._changed) << "nothing moves once the reset pass is over";

    piapi::EventTs odd {};
    odd._type = 7;
    blk.run(fx, 64, { odd, piapi::EventTs::make_param(0, 0, 1.0f) });
    // 441 samples to cover 0.5 (normalised), so the gain moves 2 * 0.5 * 64 / 441 per block.
    const float per_block = float(64.0 / 441);
    // The ramp began in log entry 2. Entry 8 is its seventh block and lands on 2, entry 9 reports
    // equal start and end, and entry 10 is the first with nothing to report.
    for (int k = 0; k < 8; ++k)
    {
        blk.run(fx, 64, { odd });
    }
    EXPECT_NEAR(fx._log[2]._g_end, 1.0f + per_block, 1e-6);
    EXPECT_NEAR(fx._log[3]._g_end, 1.0f + 2 * per_block, 1e-6);
    EXPECT_FLOAT_EQ(fx._log[10]._g_end, 2.0f);
    EXPECT_FALSE(fx._log[10]._changed);
}

TEST(PluginContract, ClearBuffersRequestReachesTheBlock)
{
    PluginPoolHostMini host;
    Gain fx(host);
    int latency = 0;
    fx.reset(44100, 64, latency);
    Block blk;
    // Asks for cleared buffers without a steady state. The flag covers this block and is down
    // again in the next.
    blk.run(fx, 16, { piapi::EventTs::make_reset(0, false, true) });
    blk.run(fx, 16, {});
    EXPECT_TRUE(fx._log[0]._cleared);
    EXPECT_FALSE(fx._log[1]._cleared);
}

} // namespace
