// Mip-mapped sample player.
#include "FFTReal.h"
#include "rsplold/InterpPack.h"
#include "rsplold/MipMapFlt.h"
#include "rsplold/ResamplerFlt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <numbers>

namespace
{


// The player's decimation filter, centre tap first.
const double mip_filter[41] = {
    0.4900274,      0.31763828,     0.0099089304,  -0.1041019,     -0.0097195506, 0.060371604,   0.0094113741,
    -0.040958669,   -0.0089936871,  0.029718064,   0.0084795915,   -0.02225966,   -0.0078847567, 0.01690352,
    0.0072266101,   -0.012869962,   -0.006524812,  0.0097469613,   0.0057984614,  -0.007294029,  -0.0050674579,
    0.0053583612,   0.0043470454,   -0.0038382343, -0.0036577471,  0.0026552766,  0.0030098921,  -0.0017501935,
    -0.0024173227,  0.0010764668,   0.0018863741,  -0.00059035985, -0.0014273317, 0.00026186297, 0.0010430071,
    -5.6384484e-05, -0.00076416187, -5.207707e-05, 0.00073218386,  0.00065268134, 0.00019916125,
};

// With 8 cycles in 1024 samples the fundamental sits at 1/128 cycle per sample, so partial k
// completes 8k whole cycles and the table loops without a jump.
constexpr long spl_len = 1024;
constexpr int f0_cycles = 8; // fundamental: 8 cycles per table

// Band-limited sawtooth-like table: partials 1..nbr_part with amplitudes 1/k.
std::vector<float> make_table(int nbr_part)
{
    std::vector<float> t(spl_len, 0.f);
    for (long i = 0; i < spl_len; ++i)
    {
        double v = 0;
        for (int k = 1; k <= nbr_part; ++k)
        {
            // Partials must stay below 512 cycles per table to respect the Nyquist limit, which
            // holds up to k = 63; the largest count used here, 56, reaches 448 cycles.
            v += std::sin(2 * std::numbers::pi * k * f0_cycles * double(i) / spl_len) / k;
        }
        // The scaling gives the fundamental an amplitude of 0.5, a figure the level check in the
        // aliasing test relies on.
        t[std::size_t(i)] = float(v * 0.5);
    }
    return t;
}

// Sets the loop mode before allocating and filling, then delivers the whole table in one call. The
// table must hold spl_len samples, the length announced to init_sample, for the mip-map to become
// ready. The caller owns the result and keeps it alive while a resampler plays it.
std::unique_ptr<rsplold::MipMapFlt> make_sample(const std::vector<float>& table, bool loop)
{
    auto mip = std::make_unique<rsplold::MipMapFlt>();
    mip->set_loop(loop);
    mip->init_sample(spl_len, 80, 80, 12, mip_filter, 41);
    mip->fill_sample(table.data(), long(table.size()));
    return mip;
}

} // namespace

TEST(MipMapFlt, LevelsMarginsAndPartialFills)
{
    std::vector<float> sine(spl_len);
    for (long i = 0; i < spl_len; ++i)
    {
        sine[std::size_t(i)] = float(std::sin(2 * std::numbers::pi * 2 * double(i) / spl_len));
    }
    auto mip = std::make_unique<rsplold::MipMapFlt>();
    mip->set_loop(true);
    mip->init_sample(spl_len, 80, 80, 12, mip_filter, 41);
    // Readiness depends on having received all 1024 announced samples, so it must still be false
    // here and after the first 1000.
    EXPECT_FALSE(mip->is_ready());
    mip->fill_sample(sine.data(), 1000);
    EXPECT_FALSE(mip->is_ready());
    std::vector<float> rest(sine.begin() + 1000, sine.end());
    rest.resize(500, 7.0f); // more than fits: only 24 samples are taken
    // The surplus carries the value 7, so a sample written past the end would show up in the
    // margin checks below, where d0[spl_len] must equal sine[0].
    mip->fill_sample(rest.data(), long(rest.size()));
    ASSERT_TRUE(mip->is_ready());
    for (int l = 0; l < 12; ++l)
    {
        // Level lengths are the base length divided by 2^l, rounded up: level 3 gives (1024 + 7)
        // >> 3 = 128, and level 11 gives 3071 >> 11 = 1, never 0.
        EXPECT_EQ(mip->get_lev_len(l), (spl_len + (1L << l) - 1) >> l) << l;
    }
    const float* d0 = mip->use_level_data(0);
    EXPECT_EQ(d0[spl_len - 1], sine[spl_len - 1]);
    // Looped margins continue the sample on both sides.
    EXPECT_EQ(d0[-1], sine[spl_len - 1]);
    EXPECT_EQ(d0[-80], sine[spl_len - 80]);
    EXPECT_EQ(d0[spl_len], sine[0]);
    EXPECT_EQ(d0[spl_len + 79], sine[79]);
    // A slow sine survives decimation: level l holds every 2^l-th sample.
    for (int l = 1; l <= 4; ++l)
    {
        const float* d = mip->use_level_data(l);
        // Going ten samples beyond each end also checks the margins of the decimated levels; the
        // sine is periodic over the table, so the same formula holds there. At level 4, j runs
        // from -10 to 73.
        for (long j = -10; j < mip->get_lev_len(l) + 10; ++j)
        {
            const double expected = std::sin(2 * std::numbers::pi * 2 * double(j << l) / spl_len);
            ASSERT_NEAR(d[j], expected, 2.5e-3 * l) << l << " " << j;
        }
    }
}

TEST(ResamplerFlt, ModesAndStepsAtTheReferencePitches)
{
    rsplold::InterpPack interp;
    auto mip = make_sample(make_table(4), true);
    rsplold::ResamplerFlt rs;
    rs.set_interp(interp);
    rs.set_sample(*mip);
    rs.set_pitch(0);
    // Clearing after set_pitch applies the new level at once; without it a level change would wait
    // for the next block.
    rs.clear_buffers();
    EXPECT_TRUE(rs.is_2x());
    EXPECT_EQ(rs.get_level(), 0);
    // Steps are 32.32 fixed point, so 2^31 is half a source sample. At pitch 0 the 2x mode
    // produces two intermediate samples per output, each advancing by one half.
    EXPECT_EQ(rs.get_step(), 1LL << 31);
    rs.set_pitch(-65536);
    rs.clear_buffers();
    EXPECT_FALSE(rs.is_2x());
    EXPECT_EQ(rs.get_level(), 0);
    // One octave down also advances by half a source sample, but in 1x mode, where each step
    // yields one output directly.
    EXPECT_EQ(rs.get_step(), 1LL << 31);
    rs.set_pitch(65536 + 32768); // 1.5 octaves: level 1, 2x, step 2^31 * sqrt(2)
    rs.clear_buffers();
    EXPECT_EQ(rs.get_level(), 1);
    // An advance of 2^1.5 = 2.828 source samples per output becomes 1.414 at level 1 and 0.707 per
    // 2x step, which is 2^31 * sqrt(2) in 32.32 format.
    EXPECT_EQ(rs.get_step(), std::int64_t(std::floor(std::sqrt(2.0) * 2147483648.0)));
}

// Both kernels are symmetric, vanish at their start, take their given values within 1e-3 and sum
// to their given gains over the integer-spaced taps at phase 0.
TEST(InterpPack, KernelsMeetTheirValuesAndTapSums)
{
    struct Kernel
    {
        const double* c;
        // Half-width in source samples. Coefficients are spaced 1/64 sample apart, so the centre
        // lies at index 64 * span, or 768 for a span of 12.
        int span;
        std::vector<std::pair<double, double>> values;
        double tap_sum;
    };
    const Kernel kernels[] = {
        { rsplold::InterpPack::use_fir_1x_coef_arr().data(),
          12,
          { { 0, 0.96494 },
            { 0.125, 0.94178 },
            { 0.25, 0.87432 },
            { 0.5, 0.63314 },
            { 1, 0.034469 },
            { 2, -0.032899 },
            { 3, 0.030264 },
            { 11, 0.002627 } },
          0.99368 },
        { rsplold::InterpPack::use_fir_2x_coef_arr().data(),
          6,
          { { 0, 1.159896529 },
            { 0.25, 1.001317 },
            { 0.5, 0.605337 },
            { 1, -0.141755 },
            { 2, 0.098139 },
            { 3, -0.052027 },
            { 5, -0.007103 } },
          0.99535 },
    };
    for (const Kernel& k : kernels)
    {
        SCOPED_TRACE(k.span);
        const int centre = 64 * k.span;
        EXPECT_EQ(k.c[0], 0.0);
        // Stopping before offset centre keeps the highest index at 2 * centre - 1; the zero at
        // c[0] has no mirrored entry to compare with.
        for (int j = 1; j < centre; ++j)
            ASSERT_NEAR(k.c[centre + j], k.c[centre - j], 1e-12) << "offset " << j;
        // Offsets are in source samples and fall on the 1/64 grid, so t = 0.125 reads 8 entries
        // past the centre.
        for (const auto& [t, v] : k.values)
            EXPECT_NEAR(k.c[centre + int(std::lround(t * 64))], v, 1e-3) << "t = " << t;
        // Adding every 64th coefficient gives the gain for a constant input at phase 0. The range
        // covers 2 * span taps, starting with the zero at c[0].
        double sum = 0;
        for (int tap = -k.span; tap < k.span; ++tap)
            sum += k.c[centre + 64 * tap];
        EXPECT_NEAR(sum, k.tap_sum, 1e-5);
    }
}

namespace
{

struct SpectrumCheck
{
    // In dB of the raw, unnormalised FFT magnitude, so it depends on block length and window:
    // amplitude 0.5 over 8192 samples gives about 735, or 57.3 dB.
    double fund_db;  // level of the fundamental
    double alias_db; // strongest component not at an expected partial, relative to the fundamental
};

// Windows the block, transforms it and separates the bins near expected partials from the rest.
// f_fund is in cycles per output sample, and the length must be a power of two for FFTReal.
SpectrumCheck analyse(const std::vector<float>& y, double f_fund, int nbr_part)
{
    const long n = long(y.size());
    std::vector<float> w(y.size()), f(y.size());
    for (long i = 0; i < n; ++i)
    {
        // 4-term Blackman-Harris window: side lobes below -92 dB.
        const double a = 2 * std::numbers::pi * double(i) / double(n);
        const double win = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        w[std::size_t(i)] = float(double(y[std::size_t(i)]) * win);
    }
    FFTReal fft(n);
    fft.do_fft(f.data(), w.data());
    auto mag = [&](long k)
    {
        const double re = f[std::size_t(k)];
        // FFTReal packs real parts in bins 0 to n/2 and imaginary parts after them; bins 0 and n/2
        // have no imaginary part.
        const double im = (k > 0 && k < n / 2) ? f[std::size_t(n / 2 + k)] : 0.0;
        return std::sqrt(re * re + im * im);
    };
    double fund = 0;
    const long kf = long(std::lround(f_fund * double(n)));
    // Fractional octaves put the fundamental between bins, so its peak is searched around the
    // rounded position. At 0.4 octave it lies near bin 84.4, and bins 81 to 87 are scanned.
    for (long k = kf - 3; k <= kf + 3; ++k)
    {
        fund = std::max(fund, mag(k));
    }
    double alias = 0;
    // Up to 0.4 of the output rate: above it lies the transition band of the half-band decimator,
    // where components just over the Nyquist frequency fold back next to it.
    for (long k = 1; k < long(0.4 * double(n)); ++k)
    {
        const double fk = double(k) / double(n);
        bool expected = false;
        for (int p = 1; p <= nbr_part; ++p)
        {
            // The window's main lobe reaches 4 bins to each side, so a 5-bin tolerance keeps a
            // partial's own skirt from counting as aliasing. Partials beyond Nyquist match no bin
            // here, so their folded images do count.
            if (std::fabs(fk - p * f_fund) <= 5.0 / double(n))
            {
                expected = true;
                break;
            }
        }
        if (!expected)
        {
            alias = std::max(alias, mag(k));
        }
    }
    // The tiny offset keeps the logarithm finite when no unexpected component is found.
    return { 20 * std::log10(fund), 20 * std::log10(alias / fund + 1e-30) };
}

} // namespace

TEST(ResamplerFlt, AliasingStaysBelowMinus60dBUpToThreeOctaves)
{
    rsplold::InterpPack interp;
    const int nbr_part = 56; // up to 0.4375 of the sample's own rate
    auto mip = make_sample(make_table(nbr_part), true);
    const double f_base = double(f0_cycles) / spl_len;
    for (double oct : { -1.0, -0.3, 0.0, 0.4, 1.0, 1.7, 2.5, 3.0 })
    {
        SCOPED_TRACE(oct);
        rsplold::ResamplerFlt rs;
        rs.set_interp(interp);
        rs.set_sample(*mip);
        rs.set_pitch(long(std::lround(oct * 65536)));
        rs.clear_buffers();
        // The first 4096 outputs are discarded so that the start-up transient stays out of the
        // spectrum; the second block continues from the same state.
        std::vector<float> warm(4096), y(8192);
        rs.interpolate_block(warm.data(), long(warm.size()));
        rs.interpolate_block(y.data(), long(y.size()));
        const double f_fund = f_base * std::pow(2.0, oct);
        const auto r = analyse(y, f_fund, nbr_part);
        // Amplitude 0.5 through the window's coherent gain 0.35875.
        EXPECT_NEAR(r.fund_db, 20 * std::log10(0.5 * 8192 * 0.35875 / 2), 1.0); // window scalloping
        EXPECT_LT(r.alias_db, -60.0);
    }
}

TEST(ResamplerFlt, LevelChangeCrossFadesAndHalvesThePosition)
{
    rsplold::InterpPack interp;
    auto mip = make_sample(make_table(3), true);
    rsplold::ResamplerFlt rs;
    rs.set_interp(interp);
    rs.set_sample(*mip);
    rs.set_pitch(long(0.9 * 65536));
    rs.clear_buffers();
    std::vector<float> y(3000);
    rs.interpolate_block(y.data(), 1000);
    // Positions are 32.32 fixed point. At 1.1 octaves, 30 outputs should advance by 30 * 2.144,
    // about 64.3 level-0 samples.
    const std::int64_t pos_before = rs.get_playback_pos();
    rs.set_pitch(long(1.1 * 65536));
    EXPECT_EQ(rs.get_level(), 0); // pending until the next block
    // The block is kept short so that it ends while the fade is still running.
    rs.interpolate_block(y.data() + 1000, 30);
    EXPECT_TRUE(rs.is_fading());
    EXPECT_EQ(rs.get_level(), 1);
    // The level-1 position is half the level-0 one (reported back in level-0 units).
    EXPECT_NEAR(double(rs.get_playback_pos() - pos_before) / 4294967296.0, 30 * std::pow(2.0, 1.1), 2.0);
    rs.interpolate_block(y.data() + 1030, 1970);
    EXPECT_FALSE(rs.is_fading());
    // No click: the largest step during the fade stays within that of steady playback.
    float steady = 0, fade = 0;
    // The reference slope comes from the middle of the first block, after start-up and before the
    // pitch change.
    for (int i = 500; i < 999; ++i)
    {
        steady = std::max(steady, std::fabs(y[std::size_t(i + 1)] - y[std::size_t(i)]));
    }
    for (int i = 1000; i < 1064; ++i)
    {
        fade = std::max(fade, std::fabs(y[std::size_t(i + 1)] - y[std::size_t(i)]));
    }
    // Slope grows with frequency, so the 0.2 octave rise allows a factor of 1.149; the 1.5 leaves
    // further room, giving a limit near 1.72 times the steady slope.
    EXPECT_LT(fade, 1.5f * steady * float(std::pow(2.0, 0.2)));
}

TEST(ResamplerFlt, LoopedReadingWrapsCleanlyAndUnloopedEndsInSilence)
{
    rsplold::InterpPack interp;
    std::vector<float> sine(spl_len);
    for (long i = 0; i < spl_len; ++i)
    {
        sine[std::size_t(i)] = float(std::sin(2 * std::numbers::pi * 3 * double(i) / spl_len));
    }
    auto mip = make_sample(sine, true);
    rsplold::ResamplerFlt rs;
    rs.set_interp(interp);
    rs.set_sample(*mip);
    rs.set_pitch(long(0.37 * 65536));
    rs.clear_buffers();
    // Starting at sample 1000 of 1024 brings the first wrap after about 19 outputs.
    rs.set_playback_pos(std::int64_t(1000) << 32);
    const long n = 20000; // many laps
    std::vector<float> y(n);
    rs.interpolate_block(y.data(), n);
    // Compare with the ideal sine at the same rate, through its best-fitting phase.
    const double f = 3.0 / spl_len * std::pow(2.0, 0.37);
    double c = 0, s = 0;
    // Correlating with a cosine and a sine recovers amplitude and phase, so the resampler's delay
    // need not be known. The first 1000 outputs are skipped as start-up.
    for (long i = 1000; i < n; ++i)
    {
        c += y[std::size_t(i)] * std::cos(2 * std::numbers::pi * f * i);
        s += y[std::size_t(i)] * std::sin(2 * std::numbers::pi * f * i);
    }
    const double amp = 2 * std::sqrt(c * c + s * s) / double(n - 1000);
    // For y = A sin(wt + ph), s is proportional to cos(ph) and c to sin(ph), hence the argument
    // order.
    const double ph = std::atan2(c, s);
    EXPECT_NEAR(amp, 1.0, 0.01);
    double err = 0;
    for (long i = 1000; i < n; ++i)
    {
        err = std::max(err, std::fabs(y[std::size_t(i)] - amp * std::sin(2 * std::numbers::pi * f * i + ph)));
    }
    // Taking the largest deviation, not an average, makes a single bad sample at a loop point fail
    // the test.
    EXPECT_LT(err, 0.01);

    auto once = make_sample(sine, false);
    rsplold::ResamplerFlt r2;
    r2.set_interp(interp);
    r2.set_sample(*once);
    // Two octaves up consumes 4 source samples per output, so the 1024 samples run out after about
    // 256 outputs, long before the check begins at 3000.
    r2.set_pitch(65536 * 2);
    r2.clear_buffers();
    std::vector<float> z(4000);
    r2.interpolate_block(z.data(), long(z.size()));
    for (std::size_t i = 3000; i < z.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(z[i]));
        ASSERT_LT(std::fabs(z[i]), 1e-3f) << i;
    }
}
