// Audio-thread behaviour shared by every block: no allocation while processing, no NaN left
// after a clear, zero-length blocks accepted, any sample rate from 8 to 384 kHz.
#include "FFTReal.h"
#include "ffft/FFTRealFixLen.h"
#include "halfband/PhaseHalfPiNeon.h"
#include "halfband/PolyphaseIir2Designer.h"
#include "mfx/dsp/iir/AllPass1pChain.h"
#include "mfx/dsp/iir/Biquad.h"
#include "mfx/dsp/iir/Biquad4Simd.h"
#include "mfx/dsp/iir/Downsampler4xSimd.h"
#include "mfx/dsp/iir/Upsampler4xSimd.h"
#include "mfx/dsp/shape/DistAttract.h"
#include "mfx/dsp/shape/DistRandWalk.h"
#include "mfx/dsp/spat/ReverbDattorro.h"
#include "mfx/dsp/spat/fv/FreeverbCore.h"
#include "mfx/pi/cdsp/ShaperBag.h"
#include "revmodel/revmodel.h"
#include "rsplold/InterpPack.h"
#include "rsplold/MipMapFlt.h"
#include "rsplold/ResamplerFlt.h"

#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace
{

// Two sines with peaks of 0.8 and 0.1 keep the signal within 0.9 in magnitude. Nothing is random,
// so each call with the same n gives the same samples.
std::vector<float> test_signal(int n)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        v[std::size_t(i)] = 0.8f * std::sin(0.37f * float(i)) + 0.1f * std::sin(2.9f * float(i));
    }
    return v;
}

bool all_finite(const std::vector<float>& v)
{
    for (float x : v)
    {
        if (!std::isfinite(x))
        {
            return false;
        }
    }
    return true;
}

} // namespace

// Everything that may allocate, from object construction to coefficient design and sample loading,
// runs before the counting window opens. Each block is then driven once inside it, and the count
// must still be zero at the end.
TEST(Realtime, NothingAllocatesWhileProcessing)
{
    const int n = 256;
    // 1024 samples, because one buffer serves as mip-map sample and as FFT input, while the
    // 256-sample block calls read just its start. The outputs need the same room, as the upsampler
    // turns 256 samples into 1024.
    auto x = test_signal(4 * n);
    std::vector<float> y(4 * n), y2(4 * n);

    // Taken before the window, so that any work done by a first call is not counted against the
    // get_fnc loop below.
    auto& bag = mfx::pi::cdsp::ShaperBag::use();
    (void)bag;
    mfx::dsp::iir::Biquad biq;
    mfx::dsp::iir::Biquad4Simd<> b4;
    mfx::dsp::iir::AllPass1pChain apc;
    apc.set_length(4);
    halfband::PhaseHalfPiNeon<8> hilb;
    // The shared designs are looked up here, outside the window, since looking up a new order and
    // transition pair may build it.
    hilb.set_coefs(halfband::PolyphaseIir2Designer::use_coefs(8, 0.01));
    mfx::dsp::iir::Upsampler4xSimd<3, 8> up;
    mfx::dsp::iir::Downsampler4xSimd<3, 8> dn;
    up.set_coefs(halfband::PolyphaseIir2Designer::use_coefs(3, 0.225513),
                 halfband::PolyphaseIir2Designer::use_coefs(8, 0.0159287));
    dn.set_coefs(halfband::PolyphaseIir2Designer::use_coefs(3, 0.225513),
                 halfband::PolyphaseIir2Designer::use_coefs(8, 0.0159287));
    mfx::dsp::shape::DistAttract da;
    da.set_sample_freq(48000);
    mfx::dsp::shape::DistRandWalk drw;
    drw.set_sample_freq(48000);
    auto fv = std::make_unique<mfx::dsp::spat::fv::FreeverbCore>();
    fv->set_sample_freq(48000);
    auto rm = std::make_unique<revmodel>();
    auto tank = std::make_unique<mfx::dsp::spat::ReverbDattorro>();
    tank->set_sample_freq(48000);
    FFTReal fft(1024);
    ffft::FFTRealFixLen<10> fix;
    rsplold::InterpPack interp;
    rsplold::MipMapFlt mip;
    mip.set_loop(true);
    const double filt[3] = { 0.5, 0.25, 0 };
    mip.init_sample(1024, 80, 80, 12, filt, 3);
    mip.fill_sample(x.data(), 1024);
    rsplold::ResamplerFlt rs;
    rs.set_interp(interp);
    rs.set_sample(mip);

    // Only this thread's allocations: the test binary may run other threads meanwhile.
    alloc_counter::Window guard(alloc_counter::Window::Threads::this_thread);
    for (int i = 0; i < n; ++i)
    {
        // The mask cycles through indices 0 to 15, so each of these functions gets 16 of the 256
        // samples. The factor 3 lifts the input to at most 2.7 in magnitude, well outside the
        // range from -1 to 1.
        y[std::size_t(i)] = mfx::pi::cdsp::ShaperBag::get_fnc(i & 15)(x[std::size_t(i)] * 3);
    }
    biq.process_block(y.data(), x.data(), n);
    b4.process_block_serial_immediate(y.data(), x.data(), n);
    for (int i = 0; i < n; ++i)
    {
        y[std::size_t(i)] = apc.process_sample(x[std::size_t(i)]);
    }
    hilb.process_block(y.data(), y2.data(), x.data(), n);
    // Writes 4 * 256 = 1024 samples to y, all of which the downsampler on the next line reads back
    // to make 256.
    up.process_block(y.data(), x.data(), n);
    dn.process_block(y2.data(), y.data(), n);
    da.process_block(y.data(), x.data(), n);
    drw.process_block(y.data(), x.data(), n);
    fv->set_feedback(0.8f);
    fv->set_damping(0.2f);
    fv->process_block(y.data(), x.data(), 1, n);
    fv->clear_buffers();
    rm->roomsize = 0.5f;
    rm->update();
    rm->processmono(y.data(), unsigned(n));
    rm->mute();
    // The setters and clears sit inside the window too, so a parameter change made between two
    // blocks must be as free of allocation as the processing itself.
    tank->set_decay(0.6f);
    tank->set_diffusion(0.5f);
    tank->set_decay_diffusion(0.5f);
    tank->set_room_size(2.5f);
    tank->set_pitch_shift(700, true);
    tank->set_filter_output(100, 9000);
    tank->set_filter_tank(200, 12000);
    tank->set_freeze(true);
    float* dst[2] = { y.data(), y2.data() };
    const float* src[2] = { x.data(), x.data() };
    tank->process_block(dst, src, n);
    tank->set_freeze(false);
    tank->clear();
    tank->flush_tank();
    fft.do_fft(y.data(), x.data());
    fix.do_fft(y.data(), x.data());
    // Takes the spectrum left in y by the previous call, so the order of these two lines matters.
    fix.do_ifft(y.data(), y2.data());
    rs.set_pitch(70000);
    rs.clear_buffers();
    // The cast has to come before the shift: shifting a plain int by 32 bits would be undefined.
    rs.set_playback_pos(std::int64_t(100) << 32);
    rs.interpolate_block(y.data(), n);
    rs.set_pitch(-30000);
    rs.interpolate_block(y.data(), n);
    EXPECT_EQ(guard.count(), 0);
}

// Each block is fed infinities and NaN, cleared, then fed silence. A NaN held in a recursive state
// would come back in every later output, so finite output after the clear shows that the state was
// really reset.
TEST(Realtime, NoNaNSurvivesAClearAndEmptyBlocksAreFine)
{
    const int n = 512;
    // Infinities fill the block because subtracting one from another gives NaN as well, so a
    // filter can poison itself even without the explicit NaN at index 5.
    std::vector<float> bad(n, std::numeric_limits<float>::infinity());
    bad[5] = std::numeric_limits<float>::quiet_NaN();
    bad[9] = -std::numeric_limits<float>::infinity();
    // y has room for the upsampler's 4 * n samples. all_finite scans all of it, and the part that
    // an n-sample block leaves alone holds zeros or the finite output of an earlier step.
    std::vector<float> zero(4 * n, 0.f), y(4 * n), y2(4 * n);

    mfx::dsp::iir::Biquad biq;
    // a[0] is 1, so the equation is already normalised.
    const float b[3] = { 0.2f, 0.3f, 0.1f }, a[3] = { 1, -0.5f, 0.2f };
    biq.set_z_eq(b, a);
    biq.process_block(y.data(), bad.data(), n);
    biq.process_block(y.data(), bad.data(), 0);
    biq.clear_buffers();
    biq.process_block(y.data(), zero.data(), n);
    EXPECT_TRUE(all_finite(y));

    mfx::dsp::iir::Biquad4Simd<> b4;
    for (int k = 0; k < 4; ++k)
    {
        b4.set_z_eq_one(k, b, a);
    }
    b4.process_block_serial_immediate(y.data(), bad.data(), n);
    b4.process_block_serial_immediate(y.data(), bad.data(), 0);
    b4.clear_buffers();
    b4.process_block_serial_immediate(y.data(), zero.data(), n);
    EXPECT_TRUE(all_finite(y));

    halfband::PhaseHalfPiNeon<16> hilb;
    std::vector<double> c16(16);
    // Fills the caller's own array, which must hold 16 values, whereas use_coefs hands out a
    // pointer to a shared design.
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(c16.data(), 16, 0.002);
    hilb.set_coefs(c16.data());
    hilb.process_block(y.data(), y2.data(), bad.data(), n);
    hilb.clear_buffers();
    hilb.process_block(y.data(), y2.data(), zero.data(), n);
    hilb.process_block(y.data(), y2.data(), zero.data(), 0);
    EXPECT_TRUE(all_finite(y));
    EXPECT_TRUE(all_finite(y2));

    mfx::dsp::iir::Upsampler4xSimd<3, 8> up;
    mfx::dsp::iir::Downsampler4xSimd<3, 8> dn;
    up.set_coefs(halfband::PolyphaseIir2Designer::use_coefs(3, 0.255),
                 halfband::PolyphaseIir2Designer::use_coefs(8, 0.01));
    dn.set_coefs(halfband::PolyphaseIir2Designer::use_coefs(3, 0.255),
                 halfband::PolyphaseIir2Designer::use_coefs(8, 0.01));
    up.process_block(y.data(), bad.data(), n);
    // The downsampler gets its poison from the upsampler's output, so both must be cleared before
    // the silent run. If the upsampler kept a NaN, it would reach the downsampler again and fail
    // both checks.
    dn.process_block(y2.data(), y.data(), n);
    up.clear_buffers();
    dn.clear_buffers();
    up.process_block(y.data(), zero.data(), n);
    dn.process_block(y2.data(), y.data(), n);
    EXPECT_TRUE(all_finite(y));
    EXPECT_TRUE(all_finite(y2));

    mfx::dsp::iir::AllPass1pChain apc;
    apc.set_length(3);
    apc.set_coef(1, 0.4f);
    for (int i = 0; i < n; ++i)
    {
        apc.process_sample(bad[std::size_t(i)]);
    }
    apc.clear_buffers();
    for (int i = 0; i < n; ++i)
    {
        // Exact zero is demanded here, not just a finite value: with a cleared state and zero
        // input, each product and sum in the chain is zero.
        ASSERT_EQ(apc.process_sample(0), 0.f);
    }

    for (float fs : { 8000.f, 44100.f, 384000.f })
    {
        SCOPED_TRACE(fs);
        mfx::dsp::shape::DistAttract da;
        da.set_sample_freq(fs);
        da.process_block(y.data(), bad.data(), n);
        da.clear_buffers();
        da.process_block(y.data(), zero.data(), n);
        da.process_block(y.data(), zero.data(), 0);
        EXPECT_TRUE(all_finite(y));
        mfx::dsp::shape::DistRandWalk drw;
        drw.set_sample_freq(fs);
        drw.process_block(y.data(), bad.data(), n);
        drw.clear_buffers();
        // 4 * n samples overwrite the whole of y, so the check that follows covers 2048 fresh
        // values. The poison call has to stay at n, the length of bad.
        drw.process_block(y.data(), zero.data(), 4 * n);
        drw.process_block(y.data(), zero.data(), 0);
        EXPECT_TRUE(all_finite(y));
    }
}

// Eight threads ask for the same design and kernel at the same moment. All must get the same
// address, and the design must hold the values that a private computation gives.
TEST(Realtime, SharedDesignsAndKernelsAreBuiltOnceUnderConcurrency)
{
    constexpr int nbr_thr = 8;
    std::vector<const double*> design(nbr_thr, nullptr);
    std::vector<const double*> kern(nbr_thr, nullptr);
    std::vector<std::thread> thr;
    // Start gate: each thread adds itself and spins until all eight have arrived, so the first
    // lookups overlap as closely as possible. The count must match the number of threads started,
    // or the spin never ends.
    std::atomic<int> ready { 0 };
    for (int t = 0; t < nbr_thr; ++t)
    {
        // t is captured by value because the loop variable changes while the threads run. The rest
        // is captured by reference and outlives them thanks to the joins below.
        thr.emplace_back(
            [&, t]
            {
                ++ready;
                while (ready.load() < nbr_thr)
                {
                }
                // No other test in this file uses 0.0123, so none of them has already built this
                // design. Each thread writes only its own slot, which needs no lock.
                design[std::size_t(t)] = halfband::PolyphaseIir2Designer::use_coefs(8, 0.0123);
                rsplold::InterpPack pack;
                kern[std::size_t(t)] = rsplold::InterpPack::use_fir_1x_coef_arr().data();
            });
    }
    for (auto& t : thr)
    {
        t.join();
    }
    std::vector<double> ref(8);
    halfband::PolyphaseIir2Designer::compute_coefs_spec_order_tbw(ref.data(), 8, 0.0123);
    for (int t = 0; t < nbr_thr; ++t)
    {
        // Compares addresses, not contents: equal pointers mean that one shared table was handed
        // to every thread. The tables are read after the threads have ended, so they must not
        // belong to any of them.
        EXPECT_EQ(design[std::size_t(t)], design[0]);
        EXPECT_EQ(kern[std::size_t(t)], kern[0]);
        for (int i = 0; i < 8; ++i)
        {
            // Exact equality holds because the same computation on the same arguments gives the
            // same doubles.
            EXPECT_EQ(design[std::size_t(t)][i], ref[std::size_t(i)]);
        }
    }
}
