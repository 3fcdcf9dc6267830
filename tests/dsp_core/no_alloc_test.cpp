// Nothing on the processing paths allocates: the global allocation functions of this test binary count
// calls while a window is open, and the window covers only per-block work and between-block setters.
#include "mfx/dsp/ctrl/env/AdsrRc.h"
#include "mfx/dsp/ctrl/lfo/LfoModule.h"
#include "mfx/dsp/dly/DelayLine.h"
#include "mfx/dsp/dly/DelayLineReader.h"
#include "mfx/dsp/mix/Align.h"
#include "mfx/dsp/mix/Generic.h"
#include "mfx/dsp/rspl/InterpolatorHermite43.h"

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace mfx::dsp;

TEST(NoAllocation, ProcessingPathsAllocateNothing)
{
    // Setup, construction and vector sizing all happen before the window opens, so whatever they
    // allocate is not counted.
    mix::Align::setup();
    ctrl::env::AdsrRc env;
    ctrl::lfo::LfoModule lfo;
    lfo.set_sample_freq(48000);
    rspl::InterpolatorHermite43 interp;
    dly::DelayLine line;
    line.set_interpolator(interp);
    line.set_sample_freq(48000, 0);
    line.set_max_delay_time(0.1);
    dly::DelayLineReader reader;
    std::vector<float> tmp(64), a(64, 0.5f), b(64, 0.25f), c(64);
    reader.set_delay_line(line);
    // The scratch size matches the 64 samples requested by each read in the loop.
    reader.set_tmp_buf(tmp.data(), 64);
    reader.set_crossfade(256);
    reader.set_resampling_range(-4, 4);
    const float* chn[2] = { a.data(), b.data() };

    alloc_counter::Window w;
    for (int blk = 0; blk < 200; ++blk)
    {
        mix::Align::copy_1_1_vlrauto(c.data(), a.data(), 64, 0.1f, 0.9f);
        // The same buffers serve as source and destination, so this also exercises in-place
        // mixing.
        mix::Align::copy_mat_2_2_vlrauto(a.data(), b.data(), a.data(), b.data(), 64, { 1, 0, 0, 1 },
                                         { 0.9f, 0.1f, 0.1f, 0.9f });
        mix::Align::sum_square_n_1_v(c.data(), chn, 64, 2, 1e-30f, 0.5f);
        mix::Generic::mix_spread_1_2_vlr(a.data(), b.data(), c.data(), 64, 0, 1, 1, 0);
        // Runs at blocks 0, 10, 20 and so on; blk % 50 gives 0.001, 0.011, 0.021, 0.031 and 0.041,
        // all below the 0.1 maximum set above.
        if (blk % 10 == 0)
            reader.set_delay_time(0.001 * (1 + blk % 50), (blk % 20 == 0) ? 0 : 300);
        reader.read_data(c.data(), 64);
        line.push_block(a.data(), 64);
        line.push_sample(0.5f);
        if (blk % 50 == 0)
            env.note_on();
        // Notes start at blocks 0, 50, 100 and 150 and end 30 blocks later, so both held and
        // released stretches are processed.
        if (blk % 50 == 30)
            env.note_off();
        env.set_sus_lvl(0.5f + 0.001f * float(blk % 10));
        env.set_atk_time(0.01f);
        env.process_block(c.data(), 64);
        lfo.set_period(0.2 + 0.001 * blk);
        // The periods 3 and 5 produce every on/off pairing with smoothing: both at block 0,
        // neither at block 1.
        lfo.set_snh(blk % 3 == 0 ? 0.1 : 0);
        lfo.set_smooth(blk % 5 == 0 ? 0.2 : 0);
        lfo.set_type(ctrl::lfo::LfoModule::Type(blk % ctrl::lfo::LfoModule::Type_NBR_ELT));
        lfo.set_chaos(0.5);
        lfo.tick(64);
        c[0] = float(lfo.get_val());
    }
    // Closing before the assertion keeps any allocation made by the test framework out of the
    // count.
    w.close();
    EXPECT_EQ(w.count(), 0);
}

} // namespace
