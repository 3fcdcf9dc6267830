/*
 * Builds one-cycle tables of 1024 floats from a handful of generators and four shaping maps.
 * fill_wave_frames makes the whole bank: it clears the frames, writes a base wave into each slot
 * and, for a variant, runs a map over that slot in place. Init_Frame_To_Basic_Shape makes a single
 * frame by number from the same generators, and the bank calls it for its eight drawn curves.
 * Those curves need the evaluator; the other generators do without it. A generator overwrites the
 * entire frame, so a map has to come after it.
 */
#include "Turnix_FX_Wave_Frames.h"

#include "KALP_SHAPE_Store.h"
#include "clamp01.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace
{
constexpr int N = kWaveFrameSize;

float clamp1(float v) noexcept
{
    return std::clamp(v, -1.0f, 1.0f);
}

// Phase advanced by repeated addition in double precision, sine taken in single precision.
struct SinePhase
{
    // The multiple is the number of sine periods in one frame: 0.5 covers half a period in the
    // 1024 samples, 2.0 covers two.
    explicit SinePhase(double multiple)
        : step((2 * std::numbers::pi) * multiple / N)
    {
    }
    float next() noexcept
    {
        // Read before the phase moves on, so the first sample of a frame is sin(0) = 0.
        const auto s = static_cast<float>(std::sin(phase));
        // The rounding error of about a thousand double additions stays far below what a float
        // sample can resolve.
        phase += step;
        return s;
    }
    double phase = 0.0;
    double step;
};

void fill_sine(float* f)
{
    SinePhase a(1.0);
    for (int i = 0; i < N; ++i)
        f[i] = a.next();
}

// Product of three sines at the given multiples of the fundamental.
void fill_sine_product(float* f, double m1, double m2, double m3)
{
    SinePhase a(m1), b(m2), c(m3);
    for (int i = 0; i < N; ++i)
    {
        // For the multiples 0.5, 0.5 and 1.0, sample 256 has the factors 0.7071, 0.7071 and 1,
        // which gives 0.5. A multiple that is a step of 0.5 brings its sine back to 0 where the
        // cycle ends, so the product loops without a jump.
        const float sa = a.next();
        const float sb = b.next();
        const float sc = c.next();
        f[i] = sa * sb * sc;
    }
}

void fill_triangle(float* f)
{
    for (int i = 0; i < N; ++i)
    {
        // x runs from -1 to just under 3, and the part above 1 is folded back down. Sample 0 gives
        // -1, 256 gives 0, 512 gives 1, and 768 has x = 2 and gives 0. The last sample is about
        // -0.996, one step short of the start value.
        const float x = -1.0f + static_cast<float>(i) / 256.0f;
        f[i] = x <= 1.0f ? x : 2.0f - x;
    }
}

// A rising saw that ends one step short of 1: sample 1023 is about 0.998, and the wrap to sample 0
// is the drop back to -1.
void fill_ramp(float* f)
{
    for (int i = 0; i < N; ++i)
        f[i] = -1.0f + static_cast<float>(i) / 512.0f;
}

// Inverted half circle, stretched to -1..1: x = 0 gives -1, x = 0.6 gives 1 - 2 * 0.8 = -0.6, and
// x close to either end approaches 1.
float arc_value(float x) noexcept
{
    // The exact ends return -1, not the 1 the formula would give. fill_bowl meets this at x = -1,
    // so its sample 512 is -1 between neighbours of about 0.875. fill_rising_arc stops at 1023 /
    // 1024 and does not get here.
    if (x == -1.0f || x == 1.0f)
        return -1.0f;
    return 1.0f - 2.0f * std::sqrt(std::max(0.0f, 1.0f - x * x));
}

void fill_rising_arc(float* f)
{
    for (int i = 0; i < N; ++i)
        f[i] = arc_value(static_cast<float>(i) / 1024.0f);
}

void fill_dome(float* f)
{
    for (int i = 0; i < N; ++i)
    {
        // The peak of 1 falls on sample 512, where x = 0. Sample 0 is -1 and sample 1 is already
        // near -0.875, because the circle starts steeply.
        const float x = -1.0f + static_cast<float>(i) / 512.0f;
        f[i] = (x == -1.0f || x == 1.0f) ? -1.0f : 2.0f * std::sqrt(std::max(0.0f, 1.0f - x * x)) - 1.0f;
    }
}

void fill_bowl(float* f)
{
    // Starting at 512 turns the arc by half a cycle: x = 0 belongs to m = 1024 and lands on index
    // 0, so the frame begins at its low point. m takes N consecutive values, so the modulo hits
    // every index exactly once.
    for (int m = 512; m < 512 + N; ++m)
        f[m % N] = arc_value(-1.0f + static_cast<float>(m - 512) / 512.0f);
}

// w is the number of low samples at the start. 512 gives a square wave; 4 leaves a short dip in a
// frame that otherwise sits at 1, with a mean of 1 - 2 * 4 / 1024, about 0.992.
void fill_pulse(float* f, int w)
{
    for (int i = 0; i < N; ++i)
        f[i] = i < w ? -1.0f : 1.0f;
}

// noexcept is part of the pointer type, so a new map must be declared noexcept to be accepted
// here.
void apply(float* f, float (*map)(float) noexcept)
{
    for (int i = 0; i < N; ++i)
        f[i] = map(f[i]);
}

void fill_noise(float* f)
{
    // Seeded from a fine clock and a call counter, so two frames made within one second differ.
    static std::atomic<unsigned> calls { 0 };
    const auto ticks = static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // fetch_add returns the count before the increment, so the first call seeds with the clock
    // alone. The unsigned product wraps by definition. srand restarts the generator for the whole
    // process, so any other use of std::rand continues from this seed too.
    std::srand(ticks ^ (calls.fetch_add(1) * 2654435761u));
    // The mask keeps 15 bits whatever RAND_MAX is, so 0..32767 becomes -1 to about 0.99994.
    for (int i = 0; i < N; ++i)
        f[i] = static_cast<float>(std::rand() & 32767) / 16384.0f - 1.0f;
}

// One piece of a drawn curve, from (x0, y0) to (x1, y1). Within a table each piece starts at the
// point where the one before it ends, and x runs from 0 to 1, so moving a joint means editing both
// neighbours. y = 0.5 becomes the zero line of the wave.
struct Seg
{
    float x0, y0, c1, c2, x1, y1;
};

// Drawn curves 10..17, each closing on its starting y at x = 1.
const Seg kCurve10[] = { { 0.f, 0.5f, 0.23499f, 0.79491f, 0.590838f, 0.96201f },
                         { 0.590838f, 0.96201f, 0.5f, 0.5f, 0.610844f, 0.92765f },
                         { 0.610844f, 0.92765f, 0.5f, 0.5f, 0.620673f, 0.98562f },
                         { 0.620673f, 0.98562f, 0.5f, 0.5f, 0.633694f, 0.f },
                         { 0.633694f, 0.f, 0.40285f, 0.f, 0.643718f, 0.07501f },
                         { 0.643718f, 0.07501f, 0.28191f, 1.f, 0.663781f, 0.04621f },
                         { 0.663781f, 0.04621f, 0.54086f, 0.2316f, 1.f, 0.5f } };
const Seg kCurve11[] = { { 0.f, 0.50167f, 0.40659f, 0.74354f, 0.645499f, 0.93306f },
                         { 0.645499f, 0.93306f, 0.45195f, 0.5752f, 0.654513f, 0.99178f },
                         { 0.654513f, 0.99178f, 0.36319f, 0.5f, 0.659785f, 0.93609f },
                         { 0.659785f, 0.93609f, 0.5f, 0.5f, 0.668956f, 0.98872f },
                         { 0.668956f, 0.98872f, 0.5f, 0.5f, 0.676456f, 0.94585f },
                         { 0.676456f, 0.94585f, 0.5f, 0.5f, 0.687142f, 0.98297f },
                         { 0.687142f, 0.98297f, 0.5f, 0.5f, 0.696611f, 0.01547f },
                         { 0.696611f, 0.01547f, 0.66987f, 0.77849f, 1.f, 0.50167f } };
const Seg kCurve12[] = { { 0.f, 0.50167f, 0.98262f, 1.f, 0.510149f, 1.f },
                         { 0.510149f, 1.f, 0.31395f, 0.f, 0.528798f, 0.04711f },
                         { 0.528798f, 0.04711f, 0.5f, 0.5f, 0.537695f, 0.08609f },
                         { 0.537695f, 0.08609f, 0.5f, 0.5f, 0.549489f, 0.05097f },
                         { 0.549489f, 0.05097f, 0.38864f, 0.8726f, 0.56691f, 0.01447f },
                         { 0.56691f, 0.01447f, 0.26193f, 0.01863f, 0.705091f, 0.1749f },
                         { 0.705091f, 0.1749f, 0.5f, 0.5f, 0.734066f, 0.17575f },
                         { 0.734066f, 0.17575f, 0.5f, 0.5f, 1.f, 0.50167f } };
const Seg kCurve13[] = { { 0.f, 0.49832f, 0.5f, 0.5f, 0.622841f, 0.01489f },
                         { 0.622841f, 0.01489f, 0.49842f, 1.f, 0.652908f, 0.76479f },
                         { 0.652908f, 0.76479f, 0.10431f, 0.f, 1.f, 0.49832f } };
const Seg kCurve14[] = { { 0.f, 0.49715f, 0.5f, 0.5f, 0.00633057f, 0.0196f },
                         { 0.00633057f, 0.0196f, 0.5f, 0.5f, 0.0119805f, 0.09873f },
                         { 0.0119805f, 0.09873f, 0.5f, 0.5f, 0.0192672f, 0.00924f },
                         { 0.0192672f, 0.00924f, 0.5f, 0.5f, 0.0281957f, 0.08289f },
                         { 0.0281957f, 0.08289f, 0.5f, 0.5f, 0.0388381f, 0.04482f },
                         { 0.0388381f, 0.04482f, 0.52058f, 0.71724f, 0.495968f, 0.26028f },
                         { 0.495968f, 0.26028f, 0.07536f, 0.59845f, 0.506331f, 0.98039f },
                         { 0.506331f, 0.98039f, 0.5f, 0.5f, 0.51198f, 0.90126f },
                         { 0.51198f, 0.90126f, 0.5f, 0.5f, 0.519267f, 0.99075f },
                         { 0.519267f, 0.99075f, 0.5f, 0.5f, 0.528196f, 0.9171f },
                         { 0.528196f, 0.9171f, 0.5f, 0.5f, 0.538838f, 0.95517f },
                         { 0.538838f, 0.95517f, 0.33649f, 0.79216f, 0.99096f, 0.62746f },
                         { 0.99096f, 0.62746f, 0.5f, 0.5f, 1.f, 0.49715f } };
// One piece here has no width: at x = 0.497971, y drops from 0.72946 to 0.02198. That is sample
// position 509.92, so sample 509 lies before the jump, 510 after it, and none on it.
const Seg kCurve15[] = { { 0.f, 0.49715f, 0.08537f, 1.f, 0.0291754f, 0.98013f },
                         { 0.0291754f, 0.98013f, 0.35085f, 0.f, 0.0815826f, 0.9499f },
                         { 0.0815826f, 0.9499f, 0.29578f, 0.4567f, 0.48724f, 0.69693f },
                         { 0.48724f, 0.69693f, 0.5f, 0.5f, 0.497971f, 0.72946f },
                         { 0.497971f, 0.72946f, 0.5f, 0.5f, 0.497971f, 0.02198f },
                         { 0.497971f, 0.02198f, 0.5f, 0.5f, 0.506407f, 0.04526f },
                         { 0.506407f, 0.04526f, 0.51976f, 0.83336f, 0.982369f, 0.26864f },
                         { 0.982369f, 0.26864f, 0.5f, 0.5f, 0.986329f, 0.23568f },
                         { 0.986329f, 0.23568f, 0.5f, 0.5f, 0.9906f, 0.27305f },
                         { 0.9906f, 0.27305f, 0.5f, 0.5f, 0.996751f, 0.25329f },
                         { 0.996751f, 0.25329f, 0.5f, 0.5f, 1.f, 0.49715f } };
const Seg kCurve16[] = { { 0.f, 0.49715f, 0.5f, 0.5f, 0.0143595f, 0.80566f },
                         { 0.0143595f, 0.80566f, 0.61916f, 1.f, 0.0802704f, 0.97603f },
                         { 0.0802704f, 0.97603f, 0.5f, 0.5f, 0.44291f, 0.97045f },
                         { 0.44291f, 0.97045f, 0.70211f, 0.f, 0.492204f, 0.44577f },
                         { 0.492204f, 0.44577f, 0.23877f, 0.22717f, 0.499284f, 0.12844f },
                         { 0.499284f, 0.12844f, 0.5f, 0.5f, 0.504823f, 0.1627f },
                         { 0.504823f, 0.1627f, 0.0849f, 0.93716f, 0.530727f, 0.02156f },
                         { 0.530727f, 0.02156f, 0.5f, 0.5f, 0.65477f, 0.04172f },
                         { 0.65477f, 0.04172f, 0.43276f, 0.00003f, 0.690097f, 0.01598f },
                         { 0.690097f, 0.01598f, 0.5f, 0.5f, 0.927357f, 0.03696f },
                         { 0.927357f, 0.03696f, 0.77753f, 0.00066f, 1.f, 0.49715f } };
const Seg kCurve17[] = { { 0.f, 0.49715f, 0.24024f, 1.f, 0.0497777f, 0.97816f },
                         { 0.0497777f, 0.97816f, 0.5f, 0.5f, 0.47242f, 0.97045f },
                         { 0.47242f, 0.97045f, 0.62031f, 0.f, 0.494892f, 0.0947f },
                         { 0.494892f, 0.0947f, 0.059f, 1.f, 0.581358f, 0.03274f },
                         { 0.581358f, 0.03274f, 0.50683f, 0.f, 0.951812f, 0.0476f },
                         { 0.951812f, 0.0476f, 0.8301f, 0.02366f, 1.f, 0.49715f } };

struct CurveDef
{
    const Seg* segs;
    int count;
};

// K is deduced from the array, so the count follows the table when a segment is added or removed.
template <std::size_t K>
constexpr CurveDef def(const Seg (&s)[K])
{
    return { s, int(K) };
}

// Looked up by id - 10, so the order of the entries decides which id gets which curve.
const CurveDef kCurves[8] = { def(kCurve10), def(kCurve11), def(kCurve12), def(kCurve13),
                              def(kCurve14), def(kCurve15), def(kCurve16), def(kCurve17) };

// Relies on the switch in Init_Frame_To_Basic_Shape, which lets only ids 10..17 through and so
// keeps the index into kCurves in range. A null evaluator is also stopped there.
void fill_drawn_curve(float* f, int id, fast_Bezier* evaluator)
{
    const CurveDef& c = kCurves[id - 10];
    KALP_SHAPE_Store store;
    for (int k = 0; k < c.count; ++k)
    {
        const Seg& s = c.segs[k];
        store.push_segment(new KALP_SHAPE_SEGMENT_Store(s.x0, s.y0, s.c1, s.c2, s.x1, s.y1));
    }
    for (int i = 0; i < N; ++i)
    {
        const float y = store.get_value_at_X_Position(static_cast<float>(i) / 1024.0f, evaluator);
        // Moves y from 0..1 to -1..1; the clamp catches a curve that overshoots its range.
        const float s = clamp1(2.0f * y - 1.0f);
        // Squares the size and keeps the sign: y = 0.75 gives 0.5 and then 0.25, y = 0.25 gives
        // -0.25. Small values are pulled towards zero while -1, 0 and 1 stay put.
        f[i] = s * std::fabs(s);
    }
}
} // namespace

float wave_map_M4(float y) noexcept
{
    // y = 0 gives t = 0.5, t^4 = 0.0625 and a result of -0.875, so the middle of a wave sinks
    // while -1 and 1 keep their place.
    const float t = clamp01((y + 1.0f) * 0.5f);
    return clamp1(2.0f * (t * t) * (t * t) - 1.0f);
}

float wave_map_R4(float y) noexcept
{
    // Undoes wave_map_M4: -0.875 gives t = 0.0625, a fourth root of 0.5 and so 0. y = 0 rises to
    // about 0.68. Limiting t first keeps negative values out of the square root.
    const float t = clamp01((y + 1.0f) * 0.5f);
    return clamp1(2.0f * std::sqrt(std::sqrt(t)) - 1.0f);
}

float wave_map_SQ(float y) noexcept
{
    // Both signs fold together: 0 gives -1, 0.5 and -0.5 give -0.5, -1 and 1 give 1. On the ramp
    // this makes a single parabola with its low point at sample 512.
    return clamp1(2.0f * y * y - 1.0f);
}

float wave_map_SR(float y) noexcept
{
    // 0 gives -1, and 0.25 and -0.25 give 0. A rising arc crosses zero near sample 887, so its
    // mapped frame starts at 1, dives towards -1 there and climbs back to about 0.91.
    return clamp1(2.0f * std::sqrt(std::fabs(y)) - 1.0f);
}

void Init_Frame_To_Basic_Shape(fast_Bezier* evaluator, Frame_for_Ombrel2* frame, int id)
{
    if (frame == nullptr)
        return;
    float* f = *frame;
    switch (id)
    {
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
            if (evaluator != nullptr)
                fill_drawn_curve(f, id, evaluator);
            break;
        // Each id up to 23 halves the low part of the one before, from 512 down to 16 samples.
        case 18:
            fill_pulse(f, 512);
            break;
        case 19:
            fill_pulse(f, 256);
            break;
        case 20:
            fill_pulse(f, 128);
            break;
        case 21:
            fill_pulse(f, 64);
            break;
        case 22:
            fill_pulse(f, 32);
            break;
        case 23:
            fill_pulse(f, 16);
            break;
        case 27:
            fill_pulse(f, 4);
            break;
        case 29:
            fill_noise(f);
            break;
        // Some ids share a shape: 30 with 33, 31 with 34, and 39 with 41.
        case 30:
        case 33:
            fill_rising_arc(f);
            break;
        case 31:
        case 34:
            fill_rising_arc(f);
            apply(f, wave_map_M4);
            break;
        case 32:
            fill_rising_arc(f);
            apply(f, wave_map_SR);
            break;
        case 35:
            fill_rising_arc(f);
            apply(f, wave_map_R4);
            break;
        case 36:
            fill_bowl(f);
            break;
        case 37:
            fill_bowl(f);
            apply(f, wave_map_M4);
            break;
        case 38:
            fill_bowl(f);
            apply(f, wave_map_R4);
            break;
        case 39:
        case 41:
            fill_dome(f);
            break;
        case 40:
            fill_dome(f);
            apply(f, wave_map_M4);
            break;
        default:
            break; // 24, 25, 26, 28 and unknown ids: unchanged
    }
}

void fill_wave_frames(Frame_for_Ombrel2* frames, fast_Bezier* evaluator)
{
    // With a null evaluator the drawn slots 24..27 and 31..34 are not written below, and this is
    // what leaves them silent instead of holding old data.
    std::memset(frames, 0, sizeof(Frame_for_Ombrel2) * kWaveFrameCount);
    // The returned array decays to a float pointer, so at(k) gives access to the frame itself, not
    // to a copy.
    auto at = [frames](int k) { return frames[k]; };

    fill_sine(at(0));
    // The base is generated again for each variant because apply overwrites its input, and slot 0
    // has to keep the plain sine.
    fill_sine(at(1));
    apply(at(1), wave_map_M4);
    fill_sine(at(2));
    apply(at(2), wave_map_R4);
    fill_triangle(at(3));
    fill_triangle(at(4));
    apply(at(4), wave_map_M4);
    fill_triangle(at(5));
    apply(at(5), wave_map_R4);

    // "FM 1" .. "FM 9": products of three sines at these multiples of the fundamental.
    static const double kFm[9][3] = { { 0.5, 0.5, 1.0 }, { 0.5, 1.0, 2.0 }, { 0.5, 0.5, 2.5 },
                                      { 1.0, 1.5, 1.5 }, { 1.0, 2.5, 2.5 }, { 1.5, 2.0, 2.0 },
                                      { 0.5, 1.5, 2.5 }, { 0.5, 1.5, 3.5 }, { 0.5, 1.5, 4.0 } };
    for (int k = 0; k < 9; ++k)
        fill_sine_product(at(6 + k), kFm[k][0], kFm[k][1], kFm[k][2]);

    fill_rising_arc(at(15));
    fill_rising_arc(at(16));
    apply(at(16), wave_map_M4);
    fill_rising_arc(at(17));
    apply(at(17), wave_map_SR);
    fill_dome(at(18));
    fill_dome(at(19));
    apply(at(19), wave_map_M4);
    fill_dome(at(20));
    apply(at(20), wave_map_SQ);
    fill_ramp(at(21));
    fill_ramp(at(22));
    apply(at(22), wave_map_SQ);
    fill_ramp(at(23));
    apply(at(23), wave_map_R4);
    // Slot and id are not a fixed distance apart: ids 10..13 go to slots 24..27, then three pulses
    // follow, and ids 14..17 go to slots 31..34.
    for (int k = 0; k < 4; ++k)
        Init_Frame_To_Basic_Shape(evaluator, &frames[24 + k], 10 + k);
    fill_pulse(at(28), 512);
    fill_pulse(at(29), 256);
    fill_pulse(at(30), 128);
    for (int k = 0; k < 4; ++k)
        Init_Frame_To_Basic_Shape(evaluator, &frames[31 + k], 14 + k);
    fill_pulse(at(35), 64);
    fill_pulse(at(36), 32);
    fill_pulse(at(37), 16);
    fill_pulse(at(38), 4);
}
