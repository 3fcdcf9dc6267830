// Block mixing: every entry of both tables against a per-frame reference computed here in double
// precision (gain of frame i = beg + i (end - beg) / n), for block lengths 1..70, several gain pairs and,
// where the table allows any alignment, odd buffer offsets. Destination buffers are filled with random
// values beyond the processed frames, so a stray write shows up as a mismatch.
#include "fnd/AllocAlign.h"
#include "fnd/DataAlign.h"
#include "mfx/dsp/mix/Align.h"
#include "mfx/dsp/mix/Fpu.h"
#include "mfx/dsp/mix/Generic.h"
#include "mfx/dsp/mix/Simd.h"
#include "mfx/dsp/mix/Wide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using mfx::dsp::StereoLevel;
using namespace mfx::dsp::mix;
using Buf = std::vector<float, fnd::AllocAlign<float, 16>>;

// Up to 70 frames, enough for many whole vector groups followed by each possible count of
// left-over frames.
constexpr int max_len = 70;
// Untouched floats on both sides of the processed range. Being a multiple of 4, the front part
// keeps the first sample 16-byte aligned when the offset is 0.
constexpr int guard = 8;
// Room for up to four interleaved values per frame and the largest offset of 3: 8 + 280 + 3 + 8 =
// 299 floats.
constexpr int buf_len = guard + max_len * 4 + 3 + guard;

// Tells frame_gains() how many of g[0] to g[3] an entry uses and whether they move along the
// block.
enum class Kind
{
    P,    // gain 1
    V,    // constant gain b
    LR,   // ramp b -> e
    AUTO, // constant when b == e, else ramp
    // The SPREAD kinds have one gain per output: g[0] for the first, g[1] for the second.
    SPREAD_V,
    SPREAD_LR,
    SPREAD_AUTO,
    // The MAT kinds use four gains, in the order left to left, left to right, right to left, right
    // to right.
    MAT_V,
    MAT_LR,
    MAT_AUTO,
    CONST2 // two constants b, e
};

// Derives the arguments of every kind of entry from two numbers. When b equals e, the spread gains
// and the matrices also have equal start and end, so one such pair drives the constant case of all
// the automatic entries.
struct Gains
{
    float b, e;
    float lb() const { return b; }
    // The right side swaps b and e and halves them, so the two channels ramp differently and
    // exchanged channels are noticed. For b = 0.7, e = -0.2 the left goes from 0.7 to -0.2 and the
    // right from -0.1 to 0.35.
    float rb() const { return 0.5f * e; }
    float le() const { return e; }
    float re() const { return 0.5f * b; }
    // Cross terms differ in size and sign, so a swapped pair of coefficients changes the result.
    StereoLevel mb() const { return { b, 0.25f * e, -0.5f * b, e }; }
    StereoLevel me() const { return { e, 0.25f * b, -0.5f * e, b }; }
};

// The arguments of one call: four destinations, four sources, the crossfade positions and the
// frame count. It only points into a Buffers object, which must outlive it.
struct Ctx
{
    float* d[4];
    const float* s[4];
    const float* x;
    int n;
};

using Caller = std::function<void(const Ctx&, const Gains&)>;
using RefFrame = std::function<void(const Ctx&, int, const double*)>;

// Pairs the function under test with its reference. call processes the whole block at once, while
// ref computes a single frame i from gains prepared by frame_gains().
struct Entry
{
    // Equals the name in the operation table, apart from the sums of squares, which add a channel
    // count; the unaligned test looks entries up by it.
    std::string name;
    Kind kind;
    Caller call;
    RefFrame ref;
};

// Gains of frame i for the reference, in double precision.
void frame_gains(Kind k, const Gains& gn, int i, int n, double* g)
{
    // Divides by n, not n - 1, so the end gain is approached but not reached: 0 to 1 over 4 frames
    // gives 0, 0.25, 0.5, 0.75. The next block can then start at the end gain without repeating a
    // value.
    auto lin = [&](double b, double e) { return b + double(i) * (e - b) / double(n); };
    // Writes only the elements its kind uses; the others keep what the caller put there.
    switch (k)
    {
        case Kind::P:
            g[0] = 1;
            break;
        case Kind::V:
            g[0] = gn.b;
            break;
        case Kind::LR:
            g[0] = lin(gn.b, gn.e);
            break;
        case Kind::AUTO:
            g[0] = (gn.b == gn.e) ? double(gn.b) : lin(gn.b, gn.e);
            break;
        case Kind::SPREAD_V:
            g[0] = gn.lb();
            g[1] = gn.rb();
            break;
        // Both kinds share the ramp formula, because a ramp with equal ends is already the
        // constant that the automatic form must give.
        case Kind::SPREAD_LR:
        case Kind::SPREAD_AUTO:
            g[0] = lin(gn.lb(), gn.le());
            g[1] = lin(gn.rb(), gn.re());
            break;
        case Kind::MAT_V:
        {
            const auto m = gn.mb();
            g[0] = m._l2l;
            g[1] = m._l2r;
            g[2] = m._r2l;
            g[3] = m._r2r;
        }
        break;
        case Kind::MAT_LR:
        case Kind::MAT_AUTO:
        {
            const auto b = gn.mb(), e = gn.me();
            g[0] = lin(b._l2l, e._l2l);
            g[1] = lin(b._l2r, e._l2r);
            g[2] = lin(b._r2l, e._r2l);
            g[3] = lin(b._r2r, e._r2r);
        }
        break;
        case Kind::CONST2:
            g[0] = gn.b;
            g[1] = gn.e;
            break;
    }
}

// Shorthand for the table below. These expand to the lambda parameters c, i and g, so they work
// only inside the entry lambdas, and they are undefined right after make_entries() because such
// short names would clash elsewhere.
#define D(k) c.d[k]
#define S(k) c.s[k]
#define X c.x
#define I i
#define G0 g[0]
#define G1 g[1]
#define G2 g[2]
#define G3 g[3]

// Builds the list for any class T that offers the operations by name, as static functions (Fpu) or
// as static function pointers (Generic, Align). A pointer is read when the entry is called, not
// when the list is built, so the tables have to be filled before the first call.
template <class T>
std::vector<Entry> make_entries()
{
    std::vector<Entry> v;
    auto add = [&](const char* name, Kind k, Caller call, RefFrame ref) {
        v.push_back({ name, k, std::move(call), std::move(ref) });
    };

// One entry from a function name, the statements for one reference frame and the call arguments.
// BODY is a macro argument: it may hold several statements, but a comma outside parentheses would
// end it early and push the rest into the arguments. The lambdas capture nothing.
#define ONE(name, kind, BODY, ...)               \
    add(                                         \
        #name, kind,                             \
        [](const Ctx& c, const Gains& gn)        \
        {                                        \
            (void)gn;                            \
            T::name(__VA_ARGS__);                \
        },                                       \
        [](const Ctx& c, int i, const double* g) \
        {                                        \
            (void)g;                             \
            BODY;                                \
        })
// The three gain variants of one operation. They share BODY and the leading arguments; only the
// gains appended at the end and the kind differ.
#define VLR3(base, BODY, ...)                                 \
    ONE(base##_v, Kind::V, BODY, __VA_ARGS__, gn.b);          \
    ONE(base##_vlr, Kind::LR, BODY, __VA_ARGS__, gn.b, gn.e); \
    ONE(base##_vlrauto, Kind::AUTO, BODY, __VA_ARGS__, gn.b, gn.e)
// Adds the form without a gain argument, for which the kind P sets G0 to 1, so the same BODY
// serves all four.
#define PVLR4(base, BODY, ...)             \
    ONE(base, Kind::P, BODY, __VA_ARGS__); \
    VLR3(base, BODY, __VA_ARGS__)
// As VLR3, with left and right gains: both start gains come first, then both end gains.
#define SPREAD3(base, BODY, ...)                                                             \
    ONE(base##_v, Kind::SPREAD_V, BODY, __VA_ARGS__, gn.lb(), gn.rb());                      \
    ONE(base##_vlr, Kind::SPREAD_LR, BODY, __VA_ARGS__, gn.lb(), gn.rb(), gn.le(), gn.re()); \
    ONE(base##_vlrauto, Kind::SPREAD_AUTO, BODY, __VA_ARGS__, gn.lb(), gn.rb(), gn.le(), gn.re())
// As VLR3, with a start matrix and, for the ramps, an end matrix in place of single gains.
#define MAT3(base, BODY, ...)                                           \
    ONE(base##_v, Kind::MAT_V, BODY, __VA_ARGS__, gn.mb());             \
    ONE(base##_vlr, Kind::MAT_LR, BODY, __VA_ARGS__, gn.mb(), gn.me()); \
    ONE(base##_vlrauto, Kind::MAT_AUTO, BODY, __VA_ARGS__, gn.mb(), gn.me())

    // In-place operations read D in the reference too. This works because the reference has its
    // own copy of the destination buffers and visits each frame once.
    VLR3(scale_1, D(0)[I] = float(D(0)[I] * G0), D(0), c.n);
    VLR3(scale_2, D(0)[I] = float(D(0)[I] * G0); D(1)[I] = float(D(1)[I] * G0), D(0), D(1), c.n);
    PVLR4(copy_1_1, D(0)[I] = float(S(0)[I] * G0), D(0), S(0), c.n);
    PVLR4(copy_1_2, D(0)[I] = D(1)[I] = float(S(0)[I] * G0), D(0), D(1), S(0), c.n);
    // The first operand is widened to double before the addition, so the reference rounds to float
    // only once, when it stores.
    PVLR4(copy_2_1, D(0)[I] = float((double(S(0)[I]) + S(1)[I]) * G0), D(0), S(0), S(1), c.n);
    PVLR4(copy_2_2, D(0)[I] = float(S(0)[I] * G0); D(1)[I] = float(S(1)[I] * G0), D(0), D(1), S(0), S(1), c.n);
    SPREAD3(copy_spread_1_2, D(0)[I] = float(S(0)[I] * G0); D(1)[I] = float(S(0)[I] * G1), D(0), D(1), S(0), c.n);
    // Gain 0 gives the first source and gain 1 the second; values outside 0..1 extrapolate along
    // the same line.
    VLR3(copy_xfade_2_1, D(0)[I] = float(S(0)[I] + G0 * (double(S(1)[I]) - S(0)[I])), D(0), S(0), S(1), c.n);
    // Here the position comes from the x buffer, frame by frame, so no gain is passed and G0 is
    // not used.
    ONE(copy_xfade_3_1, Kind::P, D(0)[I] = float(S(0)[I] + (double(S(1)[I]) - S(0)[I]) * X[I]), D(0), S(0), S(1), X,
        c.n);
    // G0 to G3 are left to left, left to right, right to left and right to right, so the left
    // output takes G0 and G2 and the right output G1 and G3.
    MAT3(copy_mat_2_2, D(0)[I] = float(S(0)[I] * G0 + S(1)[I] * G2);
         D(1)[I] = float(S(0)[I] * G1 + S(1)[I] * G3), D(0), D(1), S(0), S(1), c.n);
    PVLR4(copy_1_2i, D(0)[2 * I] = D(0)[2 * I + 1] = float(S(0)[I] * G0), D(0), S(0), c.n);
    PVLR4(copy_2_2i, D(0)[2 * I] = float(S(0)[I] * G0); D(0)[2 * I + 1] = float(S(1)[I] * G0), D(0), S(0), S(1), c.n);
    ONE(copy_4_4i, Kind::P, for (int k = 0; k < 4; ++k) D(0)[4 * I + k] = S(k)[I], D(0), S(0), S(1), S(2), S(3), c.n);
    // Fills two of every four interleaved values. The other two must keep their random contents,
    // which the full buffer comparison verifies.
    ONE(copy_2_4i2, Kind::P, D(0)[4 * I] = S(0)[I]; D(0)[4 * I + 1] = S(1)[I], D(0), S(0), S(1), c.n);
    ONE(copy_1_ni1, Kind::P, D(0)[I * 3] = S(0)[I], D(0), S(0), c.n, 3);
    PVLR4(copy_2i_1, D(0)[I] = float((double(S(0)[2 * I]) + S(0)[2 * I + 1]) * G0), D(0), S(0), c.n);
    PVLR4(copy_2i_2, D(0)[I] = float(S(0)[2 * I] * G0); D(1)[I] = float(S(0)[2 * I + 1] * G0), D(0), D(1), S(0), c.n);
    ONE(copy_4i_1, Kind::P, D(0)[I] = float(double(S(0)[4 * I]) + S(0)[4 * I + 1] + S(0)[4 * I + 2] + S(0)[4 * I + 3]),
        D(0), S(0), c.n);
    ONE(copy_4i_4, Kind::P, for (int k = 0; k < 4; ++k) D(k)[I] = S(0)[4 * I + k], D(0), D(1), D(2), D(3), S(0), c.n);
    ONE(copy_4i2_2, Kind::P, D(0)[I] = S(0)[4 * I]; D(1)[I] = S(0)[4 * I + 1], D(0), D(1), S(0), c.n);
    ONE(copy_ni1_1, Kind::P, D(0)[I] = S(0)[I * 3], D(0), S(0), c.n, 3);
    // Copies two channels from frames of four values into frames of three: source frame 1 starts
    // at index 4 and goes to index 3. The third value of each destination frame stays as it was.
    ONE(copy_nip_mip, Kind::P, for (int k = 0; k < 2; ++k) D(0)[I * 3 + k] = S(0)[I * 4 + k], D(0), S(0), c.n, 3, 4, 2);
    PVLR4(mix_1_1, D(0)[I] = float(D(0)[I] + S(0)[I] * G0), D(0), S(0), c.n);
    PVLR4(mix_1_2, D(0)[I] = float(D(0)[I] + S(0)[I] * G0);
          D(1)[I] = float(D(1)[I] + S(0)[I] * G0), D(0), D(1), S(0), c.n);
    PVLR4(mix_2_1, D(0)[I] = float(D(0)[I] + (double(S(0)[I]) + S(1)[I]) * G0), D(0), S(0), S(1), c.n);
    PVLR4(mix_2_2, D(0)[I] = float(D(0)[I] + S(0)[I] * G0);
          D(1)[I] = float(D(1)[I] + S(1)[I] * G0), D(0), D(1), S(0), S(1), c.n);
    SPREAD3(mix_spread_1_2, D(0)[I] = float(D(0)[I] + S(0)[I] * G0);
            D(1)[I] = float(D(1)[I] + S(0)[I] * G1), D(0), D(1), S(0), c.n);
    MAT3(mix_mat_2_2, D(0)[I] = float(D(0)[I] + S(0)[I] * G0 + S(1)[I] * G2);
         D(1)[I] = float(D(1)[I] + S(0)[I] * G1 + S(1)[I] * G3), D(0), D(1), S(0), S(1), c.n);
    PVLR4(mix_1_2i, D(0)[2 * I] = float(D(0)[2 * I] + S(0)[I] * G0);
          D(0)[2 * I + 1] = float(D(0)[2 * I + 1] + S(0)[I] * G0), D(0), S(0), c.n);
    PVLR4(mix_2_2i, D(0)[2 * I] = float(D(0)[2 * I] + S(0)[I] * G0);
          D(0)[2 * I + 1] = float(D(0)[2 * I + 1] + S(1)[I] * G0), D(0), S(0), S(1), c.n);
    PVLR4(mix_2i_1, D(0)[I] = float(D(0)[I] + (double(S(0)[2 * I]) + S(0)[2 * I + 1]) * G0), D(0), S(0), c.n);
    PVLR4(mix_2i_2, D(0)[I] = float(D(0)[I] + S(0)[2 * I] * G0);
          D(1)[I] = float(D(1)[I] + S(0)[2 * I + 1] * G0), D(0), D(1), S(0), c.n);
    ONE(mix_ni1_1, Kind::P, D(0)[I] = float(double(D(0)[I]) + S(0)[I * 3]), D(0), S(0), c.n, 3);
    ONE(mult_1_1, Kind::P, D(0)[I] = float(double(S(0)[I]) * S(1)[I]), D(0), S(0), S(1), c.n);
    ONE(mult_ip_1_1, Kind::P, D(0)[I] = float(double(D(0)[I]) * S(0)[I]), D(0), S(0), c.n);
    ONE(mult_ip_1_2, Kind::P, D(0)[I] = float(double(D(0)[I]) * S(0)[I]);
        D(1)[I] = float(double(D(1)[I]) * S(0)[I]), D(0), D(1), S(0), c.n);
    ONE(mult_ip_2_2, Kind::P, D(0)[I] = float(double(D(0)[I]) * S(0)[I]);
        D(1)[I] = float(double(D(1)[I]) * S(1)[I]), D(0), D(1), S(0), S(1), c.n);
    ONE(clear, Kind::P, D(0)[I] = 0, D(0), c.n);
    // Clears two values and skips two, so frames start every four values.
    ONE(clear_nim, Kind::P, D(0)[I * 4] = 0; D(0)[I * 4 + 1] = 0, D(0), c.n, 2, 2);
    ONE(fill, Kind::V, D(0)[I] = float(G0), D(0), c.n, gn.b);
    ONE(fill_lr, Kind::LR, D(0)[I] = float(G0), D(0), c.n, gn.b, gn.e);
    ONE(fill_lrauto, Kind::AUTO, D(0)[I] = float(G0), D(0), c.n, gn.b, gn.e);
    ONE(add_cst_1_1, Kind::V, D(0)[I] = float(D(0)[I] + G0), D(0), c.n, gn.b);
    ONE(add_cst_1_2, Kind::V, D(0)[I] = float(D(0)[I] + G0); D(1)[I] = float(D(1)[I] + G0), D(0), D(1), c.n, gn.b);
    // CONST2 passes the two numbers as separate constants: G0 multiplies, then G1 is added.
    ONE(linop_cst_1_1, Kind::CONST2, D(0)[I] = float(S(0)[I] * G0 + G1), D(0), S(0), c.n, gn.b, gn.e);
    ONE(linop_cst_ip_1, Kind::CONST2, D(0)[I] = float(D(0)[I] * G0 + G1), D(0), c.n, gn.b, gn.e);
    // Both inputs are saved first, because D(0) is overwritten before the difference is computed.
    // They are two declarations rather than one so that no bare comma splits the macro argument.
    ONE(add_sub_ip_2_2, Kind::P, const double a = D(0)[I]; const double b = D(1)[I]; D(0)[I] = float(a + b);
        D(1)[I] = float(a - b), D(0), D(1), c.n);
    // The sums of squares take a channel count, so they are added by hand for 1 to 3 channels
    // instead of through ONE.
    for (int nc = 1; nc <= 3; ++nc)
    {
        static const char* const names[2][3] = { { "sum_square_n_1/1ch", "sum_square_n_1/2ch", "sum_square_n_1/3ch" },
                                                 { "sum_square_n_1_v/1ch", "sum_square_n_1_v/2ch",
                                                   "sum_square_n_1_v/3ch" } };
        // nc is captured by value, since the entries are called long after the loop variable is
        // gone.
        add(
            names[0][nc - 1], Kind::V,
            [nc](const Ctx& c, const Gains& gn) { T::sum_square_n_1(D(0), c.s, c.n, nc, gn.b); },
            [nc](const Ctx& c, int i, const double* g)
            {
                // The sum starts from the constant passed as b, and the squares are added to it.
                double s = G0;
                for (int k = 0; k < nc; ++k)
                    s += double(S(k)[I]) * S(k)[I];
                D(0)[I] = float(s);
            });
        add(
            names[1][nc - 1], Kind::CONST2,
            [nc](const Ctx& c, const Gains& gn) { T::sum_square_n_1_v(D(0), c.s, c.n, nc, gn.b, gn.e); },
            [nc](const Ctx& c, int i, const double* g)
            {
                double s = G0;
                for (int k = 0; k < nc; ++k)
                    s += double(S(k)[I]) * S(k)[I];
                // The second form scales the whole sum, including the starting constant: (b +
                // squares) x e.
                D(0)[I] = float(s * G1);
            });
    }
#undef ONE
#undef VLR3
#undef PVLR4
#undef SPREAD3
#undef MAT3
    return v;
}

#undef D
#undef S
#undef X
#undef I
#undef G0
#undef G1
#undef G2
#undef G3

// One complete set of destinations, sources and crossfade positions. Copying it copies the
// samples, which is how the tests get identical starting points for the tested and the reference
// run.
struct Buffers
{
    Buf d[4];
    Buf s[4];
    Buf x;
    // Draws everything from the generator passed in, so one seed fixes all contents.
    explicit Buffers(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        auto fill = [&](Buf& b)
        {
            b.resize(buf_len);
            for (float& v : b)
                v = dist(rng);
        };
        for (auto& b : d)
            fill(b);
        for (auto& b : s)
            fill(b);
        fill(x);
        // Maps the drawn -1..1 to 0..1; a draw of -0.5 becomes 0.25.
        for (float& v : x)
            v = 0.5f * (v + 1.0f); // crossfade positions in 0..1
    }
    // Pointers into this object, so they are valid only while it lives and its vectors keep their
    // size. With offset 0 the address is 16-byte aligned; offsets 1 to 3 move it by 4, 8 or 12
    // bytes.
    Ctx ctx(int offset, int n)
    {
        Ctx c;
        for (int k = 0; k < 4; ++k)
        {
            c.d[k] = d[k].data() + guard + offset;
            c.s[k] = s[k].data() + guard + offset;
        }
        c.x = x.data() + guard + offset;
        c.n = n;
        return c;
    }
};

// Pairs with equal ends reach the constant-gain branches, including 0 and 1, where a shortcut is
// possible. The others are ramps, two of which change sign on the way.
const Gains gain_sets[] = { { 0.3f, 0.3f }, { 0.7f, -0.2f }, { 0.0f, 0.0f },  { 1.0f, 1.0f },
                            { 0.0f, 1.0f }, { 1.5f, 1.5f },  { -1.0f, 0.25f } };

// Runs every entry over lengths 1..70, the gain sets and the given offsets; returns the number of
// mismatching values (each reported once per entry).
void check_table(const std::vector<Entry>& entries, const std::vector<int>& offsets, const char* table)
{
    // A fixed seed, so a failure can be repeated with the same samples.
    std::mt19937 rng(1234);
    // Drawn once and never modified; every combination below starts from a copy of it.
    const Buffers fresh(rng);
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(std::string(table) + "::" + e.name);
        int failures = 0;
        for (int offset : offsets)
            for (int n = 1; n <= max_len && failures == 0; ++n)
                for (const Gains& gn : gain_sets)
                {
                    // The tested call and the reference begin with the same random destinations.
                    // Samples neither should touch therefore stay equal, and mixing operations
                    // have real contents to add to.
                    Buffers act = fresh;
                    Buffers exp = fresh;
                    const Ctx ca = act.ctx(offset, n);
                    const Ctx ce = exp.ctx(offset, n);
                    e.call(ca, gn);
                    // Zeroed because frame_gains() fills only the elements its kind needs.
                    double g[4] = { 0, 0, 0, 0 };
                    for (int i = 0; i < n; ++i)
                    {
                        frame_gains(e.kind, gn, i, n, g);
                        e.ref(ce, i, g);
                    }
                    // Compares the four destination buffers over their whole length, guards and
                    // gaps between interleaved channels included.
                    for (int k = 0; k < 4 && failures == 0; ++k)
                        for (int j = 0; j < buf_len; ++j)
                        {
                            const float a = act.d[k][std::size_t(j)];
                            const float x = exp.d[k][std::size_t(j)];
                            // Written as a negated <= so that a NaN result counts as a failure;
                            // every comparison with NaN is false. The limit is absolute near 0 and
                            // grows with the expected value.
                            if (!(std::fabs(a - x) <= 2e-5f * (1.0f + std::fabs(x))))
                            {
                                ADD_FAILURE()
                                    << "n=" << n << " offset=" << offset << " gains=" << gn.b << "," << gn.e << " dst"
                                    << k << "[" << (j - guard - offset) << "] = " << a << ", expected " << x;
                                ++failures;
                                break;
                            }
                        }
                    // Ends the gain loop, while the failures == 0 condition ends the length loop,
                    // so an entry reports only its first mismatch and the next entry still runs.
                    if (failures)
                        break;
                }
    }
}

class MixTables : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The tables start as null function pointers, so
    // calls through Generic or Align need these set-ups first.
    static void SetUpTestSuite()
    {
        Generic::setup_fpu();
        Align::setup();
    }
};

// Calls the scalar functions directly. They also serve as the reference of the bit-for-bit test
// further down, so this test is what ties them to the double-precision model.
TEST_F(MixTables, ScalarFunctionsMatchReferenceAtAnyAlignment)
{
    check_table(make_entries<Fpu>(), { 0, 1, 2, 3 }, "Fpu");
}

// Goes through the function pointers rather than the functions, so an entry connected to the wrong
// operation shows up as wrong output.
TEST_F(MixTables, GenericTableMatchesReferenceAtAnyAlignment)
{
    check_table(make_entries<Generic>(), { 0, 1, 3 }, "Generic");
}

// Only offset 0, because the entries of this table may use loads and stores that need 16-byte
// aligned addresses.
TEST_F(MixTables, AlignedTableMatchesReferenceOnAlignedBuffers)
{
    check_table(make_entries<Align>(), { 0 }, "Align");
}

TEST_F(MixTables, UnalignedVectorClassMatchesReferenceAtOddOffsets)
{
    // The vector code with unaligned access: the same loops, loads and stores at any address.
    using SimdU = Simd<fnd::DataAlign<false>, fnd::DataAlign<false>>;
    // The scalar list supplies the kinds and references; the calls in the copies made below are
    // then replaced.
    std::vector<Entry> all = make_entries<Fpu>();
    std::vector<Entry> vec;
    // Swap the callers of the vector entries for the unaligned vector class.
#define SWAP(op, params)                                     \
    if (std::string_view(#op).substr(0, 10) != "sum_square") \
        vec.push_back(*std::find_if(all.begin(), all.end(), [](const Entry& e) { return e.name == #op; }));
// Operations without a vector version expand to nothing here; the vector ones copy their entry
// into vec.
#define MIX_OP(name, params)
#define MIX_OPV(name, params) SWAP(name, params)
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPV
#undef MIX_OP
#undef SWAP
    // These are the 25 vector entries counted in the next test, less the two sums of squares. When
    // an operation gains a vector version this count fails, which matters because an entry without
    // a new caller below would quietly run the scalar code.
    ASSERT_EQ(vec.size(), 23u); // the sums of squares are checked by channel count below
    // The name must be present in vec, since the search result is dereferenced directly. The
    // reference returned is used at once, before the push_back calls below can move the entries.
    auto find = [&](const std::string& n) -> Entry&
    { return *std::find_if(vec.begin(), vec.end(), [&](const Entry& e) { return e.name == n; }); };
    // Only the call is replaced; kind and reference stay those of the scalar entry, so both
    // versions are held to the same model.
    find("scale_1_v").call = [](const Ctx& c, const Gains& g) { SimdU::scale_1_v(c.d[0], c.n, g.b); };
    find("scale_1_vlr").call = [](const Ctx& c, const Gains& g) { SimdU::scale_1_vlr(c.d[0], c.n, g.b, g.e); };
    find("scale_1_vlrauto").call = [](const Ctx& c, const Gains& g) { SimdU::scale_1_vlrauto(c.d[0], c.n, g.b, g.e); };
    find("scale_2_v").call = [](const Ctx& c, const Gains& g) { SimdU::scale_2_v(c.d[0], c.d[1], c.n, g.b); };
    find("scale_2_vlr").call = [](const Ctx& c, const Gains& g) { SimdU::scale_2_vlr(c.d[0], c.d[1], c.n, g.b, g.e); };
    find("copy_1_1").call = [](const Ctx& c, const Gains&) { SimdU::copy_1_1(c.d[0], c.s[0], c.n); };
    find("copy_1_1_v").call = [](const Ctx& c, const Gains& g) { SimdU::copy_1_1_v(c.d[0], c.s[0], c.n, g.b); };
    find("copy_1_1_vlr").call = [](const Ctx& c, const Gains& g)
    { SimdU::copy_1_1_vlr(c.d[0], c.s[0], c.n, g.b, g.e); };
    find("copy_1_1_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::copy_1_1_vlrauto(c.d[0], c.s[0], c.n, g.b, g.e); };
    find("copy_2_1").call = [](const Ctx& c, const Gains&) { SimdU::copy_2_1(c.d[0], c.s[0], c.s[1], c.n); };
    find("copy_2_2_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::copy_2_2_vlrauto(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g.b, g.e); };
    find("copy_xfade_2_1_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::copy_xfade_2_1_vlrauto(c.d[0], c.s[0], c.s[1], c.n, g.b, g.e); };
    find("copy_mat_2_2_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::copy_mat_2_2_vlrauto(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g.mb(), g.me()); };
    find("copy_2_2i").call = [](const Ctx& c, const Gains&) { SimdU::copy_2_2i(c.d[0], c.s[0], c.s[1], c.n); };
    find("mix_1_1").call = [](const Ctx& c, const Gains&) { SimdU::mix_1_1(c.d[0], c.s[0], c.n); };
    find("mix_1_1_v").call = [](const Ctx& c, const Gains& g) { SimdU::mix_1_1_v(c.d[0], c.s[0], c.n, g.b); };
    find("mix_1_1_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::mix_1_1_vlrauto(c.d[0], c.s[0], c.n, g.b, g.e); };
    find("mix_2_1").call = [](const Ctx& c, const Gains&) { SimdU::mix_2_1(c.d[0], c.s[0], c.s[1], c.n); };
    find("mix_2_1_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::mix_2_1_vlrauto(c.d[0], c.s[0], c.s[1], c.n, g.b, g.e); };
    find("mix_2_2_vlrauto").call = [](const Ctx& c, const Gains& g)
    { SimdU::mix_2_2_vlrauto(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g.b, g.e); };
    find("mix_mat_2_2_v").call = [](const Ctx& c, const Gains& g)
    { SimdU::mix_mat_2_2_v(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g.mb()); };
    find("clear").call = [](const Ctx& c, const Gains&) { SimdU::clear(c.d[0], c.n); };
    find("add_sub_ip_2_2").call = [](const Ctx& c, const Gains&) { SimdU::add_sub_ip_2_2(c.d[0], c.d[1], c.n); };
    // Runs with 1, 3 and 5, and caps the count at 4 in the lambdas, because Ctx holds four source
    // pointers. One, three and four channels are thus summed.
    for (int nc = 1; nc <= 5; nc += 2)
    {
        vec.push_back({ "sum_square_n_1/" + std::to_string(nc), Kind::V,
                        [nc](const Ctx& c, const Gains& g)
                        { SimdU::sum_square_n_1(c.d[0], c.s, c.n, std::min(nc, 4), g.b); },
                        [nc](const Ctx& c, int i, const double* g)
                        {
                            // Written without the shorthand macros, which are no longer defined at
                            // this point.
                            double s = g[0];
                            for (int k = 0; k < std::min(nc, 4); ++k)
                                s += double(c.s[k][i]) * c.s[k][i];
                            c.d[0][i] = float(s);
                        } });
    }
    // None of these offsets is 16-byte aligned, so each access starts at an address the aligned
    // class could not use.
    check_table(vec, { 1, 2, 3 }, "SimdU");
}

// Walks the operation list and checks each pointer by identity. The numerical tests could not tell
// a vector entry from a scalar one, since both give matching results.
TEST_F(MixTables, EveryEntryIsSetAndTheVectorEntriesReplaceTheirScalarOnes)
{
    int nbr_entries = 0;
    int nbr_vec = 0;
    using SimdA = Simd<fnd::DataAlign<true>, fnd::DataAlign<true>>;
    const bool wide = Wide::available();
// Operations without a vector version: both tables must hold the scalar function.
#define MIX_OP(name, params)                       \
    ++nbr_entries;                                 \
    EXPECT_NE(Generic::name, nullptr) << #name;    \
    EXPECT_EQ(Generic::name, &Fpu::name) << #name; \
    EXPECT_EQ(Align::name, Generic::name) << #name;
// Operations with a vector version: the generic table keeps the scalar function and the aligned
// table holds the Simd one.
#define MIX_OPV(name, params)                      \
    ++nbr_entries;                                 \
    ++nbr_vec;                                     \
    EXPECT_EQ(Generic::name, &Fpu::name) << #name; \
    EXPECT_EQ(Align::name, &SimdA::name) << #name;
// Operations that also have a Wide version: what the aligned table must hold depends on the
// processor running the test.
#define MIX_OPW(name, params)                      \
    ++nbr_entries;                                 \
    ++nbr_vec;                                     \
    EXPECT_EQ(Generic::name, &Fpu::name) << #name; \
    EXPECT_EQ(Align::name, wide ? &Wide::name : &SimdA::name) << #name;
#include "mfx/dsp/mix/MixOps.inc"
#undef MIX_OPW
#undef MIX_OPV
#undef MIX_OP
    // Both totals have to be updated when an operation is added to the list or gains a vector
    // version. They also catch an entry that is dropped by accident.
    EXPECT_EQ(nbr_entries, 111);
    EXPECT_EQ(nbr_vec, 25);
    // Calling the set-ups again changes nothing; the unaligned set-up does not undo the vector entries.
    Align::setup_unaligned();
    Generic::setup_fpu();
    Align::setup();
    EXPECT_EQ(Align::copy_1_1, &SimdA::copy_1_1);
    EXPECT_TRUE(Generic::use_instance()._done_flag);
    EXPECT_TRUE(Align::use_instance()._done_flag);
}

// Values the rules fix exactly.
TEST_F(MixTables, RampAndShortcutCasesGiveExactValues)
{
    // A source of ones makes each output sample equal to the gain applied to it.
    alignas(16) float src[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    alignas(16) float dst[8];
    // The same calls go through both tables, so the vector and scalar versions must agree on these
    // cases.
    for (auto* fnc : { Align::copy_1_1_vlrauto, Generic::copy_1_1_vlrauto })
    {
        // The step of 0.25 and its multiples are exact in float, which allows comparison without a
        // tolerance.
        fnc(dst, src, 4, 0.0f, 1.0f);
        EXPECT_EQ(dst[0], 0.0f);
        EXPECT_EQ(dst[1], 0.25f);
        EXPECT_EQ(dst[2], 0.5f);
        EXPECT_EQ(dst[3], 0.75f);
        fnc(dst, src, 1, 0.4f, 1.0f); // a one-frame ramp applies only the start gain
        EXPECT_EQ(dst[0], 0.4f);
    }
    // Start 0 = end 0 writes zeros without reading: NaN and infinite sources still give 0.
    alignas(16) float bad[8] = { NAN, INFINITY, -INFINITY, NAN, 1, NAN, 2, 3 };
    for (auto* fnc : { Align::copy_1_1_vlrauto, Generic::copy_1_1_vlrauto })
    {
        for (float& v : dst)
            v = 5;
        // Seven frames of the eight, so the last element shows whether whole groups are written
        // past the end. Multiplying by 0 would not do here: NaN times 0 is NaN.
        fnc(dst, bad, 7, 0.0f, 0.0f);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(dst[i], 0.0f) << i;
        EXPECT_EQ(dst[7], 5.0f);
        fnc(dst, src, 8, 1.0f, 1.0f);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(dst[i], 1.0f);
    }
    // A mix with gain 0 leaves the destination untouched, also over NaN sources.
    for (auto* fnc : { Align::mix_1_1_v, Generic::mix_1_1_v })
    {
        // 2 is a value that adding any NaN would destroy, so the check fails if the sources enter
        // the sum at all.
        for (float& v : dst)
            v = 2;
        fnc(dst, bad, 8, 0.0f);
        for (float v : dst)
            EXPECT_EQ(v, 2.0f);
    }
    // Aligned scale over 7 frames from 1 to 0: 1, 6/7, 5/7, 4/7, then 3/7, 2/7, 1/7.
    for (auto* fnc : { Align::scale_1_vlr, Generic::scale_1_vlr })
    {
        for (float& v : dst)
            v = 1;
        // Seven frames are one group of four plus three left over, so the ramp has to continue
        // correctly where the group ends. The eighth value must stay 1.
        fnc(dst, 7, 1.0f, 0.0f);
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(dst[i], float(7 - i) / 7.0f, 1e-6f) << i;
        EXPECT_EQ(dst[7], 1.0f);
    }
    // Matrices: identity copies, the swap exchanges the channels.
    alignas(16) float l[4] = { 1, 2, 3, 4 }, r[4] = { -1, -2, -3, -4 };
    alignas(16) float ol[4], orr[4];
    Align::copy_mat_2_2_vlrauto(ol, orr, l, r, 4, { 1, 0, 0, 1 }, { 1, 0, 0, 1 });
    Generic::copy_mat_2_2_v(ol, orr, l, r, 4, { 1, 0, 0, 1 });
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ol[i], l[i]);
        EXPECT_EQ(orr[i], r[i]);
    }
    // The coefficients are left to left, left to right, right to left, right to right, so 0, 1, 1,
    // 0 sends each input to the opposite output.
    Align::copy_mat_2_2_vlrauto(ol, orr, l, r, 4, { 0, 1, 1, 0 }, { 0, 1, 1, 0 });
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ol[i], r[i]);
        EXPECT_EQ(orr[i], l[i]);
    }
    // clear_nim with k = 0 clears n c contiguous values; c = 2, k = 2 clears 0, 1, 4, 5, 8, 9.
    float il[12];
    for (float& v : il)
        v = 7;
    Generic::clear_nim(il, 3, 2, 2);
    const float expect_nim[12] = { 0, 0, 7, 7, 0, 0, 7, 7, 0, 0, 7, 7 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(il[i], expect_nim[i]) << i;
    for (float& v : il)
        v = 7;
    Generic::clear_nim(il, 3, 3, 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(il[i], i < 9 ? 0.0f : 7.0f) << i;
}

// Source and destination are the same buffer in these calls. Expected values come from copies
// taken beforehand, so a sample written before it is read gives a wrong result.
TEST_F(MixTables, InPlaceCallsReadEachFrameBeforeWritingIt)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    // One frame alone, one group of four plus one, whole groups only, and fifteen groups plus
    // three.
    for (int n : { 1, 5, 16, 63 })
    {
        SCOPED_TRACE(n);
        Buf a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n)), a0, b0;
        for (int i = 0; i < n; ++i)
        {
            a[std::size_t(i)] = dist(rng);
            b[std::size_t(i)] = dist(rng);
        }
        // Copies of the inputs, needed because the calls below overwrite a and b.
        a0 = a;
        b0 = b;
        Align::copy_1_1_vlrauto(a.data(), a.data(), n, 0.5f, -0.5f);
        // The destination is also the first source; the second source is the untouched copy, not
        // the already scaled a.
        Align::copy_xfade_2_1_vlrauto(b.data(), b.data(), a0.data(), n, 0.25f, 0.75f);
        Buf l = a0, r = b0;
        // Both channels are source and destination at once. Each output needs both inputs, so left
        // and right have to be read before either is written.
        Align::copy_mat_2_2_vlrauto(l.data(), r.data(), l.data(), r.data(), n, { 0.5f, 0.1f, 0.2f, 0.9f },
                                    { 0.1f, 0.5f, 0.9f, 0.2f });
        Buf m = a0;
        Align::mix_2_1(m.data(), m.data(), b0.data(), n); // 2 src_1 + src_2
        for (int i = 0; i < n; ++i)
        {
            const double t = double(i) / n;
            // The ramp from 0.5 to -0.5 reduces to 0.5 - t, with t = i / n.
            EXPECT_NEAR(a[std::size_t(i)], a0[std::size_t(i)] * (0.5 - t), 1e-5);
            const double x = 0.25 + 0.5 * t;
            EXPECT_NEAR(b[std::size_t(i)], b0[std::size_t(i)] + x * (double(a0[std::size_t(i)]) - b0[std::size_t(i)]),
                        1e-5);
            // The four matrix coefficients as ramps from the start matrix to the end one; left to
            // left, for example, goes from 0.5 to 0.1, hence 0.5 - 0.4 t.
            const double ll = 0.5 - 0.4 * t, lr = 0.1 + 0.4 * t, rl = 0.2 + 0.7 * t, rr = 0.9 - 0.7 * t;
            EXPECT_NEAR(l[std::size_t(i)], a0[std::size_t(i)] * ll + b0[std::size_t(i)] * rl, 1e-5);
            EXPECT_NEAR(r[std::size_t(i)], a0[std::size_t(i)] * lr + b0[std::size_t(i)] * rr, 1e-5);
            EXPECT_NEAR(m[std::size_t(i)], 2.0 * a0[std::size_t(i)] + b0[std::size_t(i)], 1e-5);
        }
    }
}

TEST_F(MixTables, SumsOfSquaresAboveSixtyFourChannelsStayCorrect)
{
    // The vector version's tail keeps at most 64 channel pointers; wider calls take the scalar path.
    const int nc = 80;
    // Three groups of four and one frame left over, so a vector version would have a tail to
    // handle.
    const int n = 13;
    std::vector<Buf> chn(nc, Buf(n));
    std::vector<const float*> ptr(nc);
    for (int c = 0; c < nc; ++c)
    {
        // Gives each channel a repeating pattern of values from 0 to 0.6 that depends on both
        // channel and frame, so a skipped or repeated channel changes the sum.
        for (int i = 0; i < n; ++i)
            chn[std::size_t(c)][std::size_t(i)] = float((c + 1) * (i + 1) % 7) * 0.1f;
        ptr[std::size_t(c)] = chn[std::size_t(c)].data();
    }
    Buf out(n), ref(n);
    Align::sum_square_n_1_v(out.data(), ptr.data(), n, nc, 1e-30f, 1.0f / nc);
    Fpu::sum_square_n_1_v(ref.data(), ptr.data(), n, nc, 1e-30f, 1.0f / nc);
    // Exact equality is expected, since for this many channels the table entry has to run the same
    // scalar code as the reference.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(out[std::size_t(i)], ref[std::size_t(i)]);
}

// The constant-gain entries, clear, the interleaving copy and the two-channel mixing ramp must give
// exactly the plain loops' values, in the vector groups and in the last frames alike: compared bit for
// bit with the scalar functions (the ramp with the plain loop that takes each frame's gain from its
// index), aligned and at odd offsets, over lengths 0..70 and gains including the 0 and 1 shortcuts.
// The eight-lane entries, where the processor has them, are held to the same.
TEST_F(MixTables, ConstantGainVectorEntriesGiveThePlainLoopsValuesBitForBit)
{
    using SimdA = Simd<fnd::DataAlign<true>, fnd::DataAlign<true>>;
    using SimdU = Simd<fnd::DataAlign<false>, fnd::DataAlign<false>>;
    // One operation in its different versions, all called with the same context and gain so that
    // their output buffers can be compared.
    struct Op
    {
        const char* name;
        // True selects the aligned class, which is valid only for a context made with offset 0.
        std::function<void(const Ctx&, float, bool)> vec; // bool: aligned class
        std::function<void(const Ctx&, float)> plain;
        std::function<void(const Ctx&, float)> wide = {}; // empty: no eight-lane version
    };
    // Each gain is computed from the frame index. Adding the step repeatedly would round
    // differently and could not be matched bit for bit. For n = 0 the step is not finite, but the
    // loop does not run and it is never used.
    auto ramp_2_2 = [](const Ctx& c, float b, float e)
    {
        const float step = (e - b) / float(c.n);
        for (int i = 0; i < c.n; ++i)
        {
            const float g = b + step * float(i);
            c.d[0][i] += c.s[0][i] * g;
            c.d[1][i] += c.s[1][i] * g;
        }
    };
    // Turns one gain into four coefficients: g = 1 gives 1, -0.75, -0.5 and 0.7. For g = 0 two of
    // them are 0, while left to right is 0.25 and right to right is 1.
    auto mat = [](float g) { return StereoLevel(g, 0.25f - g, -0.5f * g, 1.0f - 0.3f * g); };
// Wraps one call expression in a lambda that picks the class at run time. It captures by copy
// because some rows use mat, and g is marked because some operations take no gain.
#define VEC(call) [=](const Ctx& c, [[maybe_unused]] float g, bool a) { a ? SimdA::call : SimdU::call; }
#define WIDE(call) [=](const Ctx& c, [[maybe_unused]] float g) { Wide::call; }
    // The _vlrauto rows get the same gain at both ends and are compared with the scalar
    // constant-gain function. The ramp row goes from g to 0.75 - g, for example from 0.3 to 0.45.
    // Rows without a fourth member have no eight-lane run.
    const Op ops[] = {
        { "scale_1_v", VEC(scale_1_v(c.d[0], c.n, g)), [](const Ctx& c, float g) { Fpu::scale_1_v(c.d[0], c.n, g); },
          WIDE(scale_1_v(c.d[0], c.n, g)) },
        { "scale_2_v", VEC(scale_2_v(c.d[0], c.d[1], c.n, g)),
          [](const Ctx& c, float g) { Fpu::scale_2_v(c.d[0], c.d[1], c.n, g); },
          WIDE(scale_2_v(c.d[0], c.d[1], c.n, g)) },
        { "copy_1_1", VEC(copy_1_1(c.d[0], c.s[0], c.n)),
          [](const Ctx& c, float) { Fpu::copy_1_1(c.d[0], c.s[0], c.n); } },
        { "copy_1_1_v", VEC(copy_1_1_v(c.d[0], c.s[0], c.n, g)),
          [](const Ctx& c, float g) { Fpu::copy_1_1_v(c.d[0], c.s[0], c.n, g); },
          WIDE(copy_1_1_v(c.d[0], c.s[0], c.n, g)) },
        { "copy_2_1", VEC(copy_2_1(c.d[0], c.s[0], c.s[1], c.n)),
          [](const Ctx& c, float) { Fpu::copy_2_1(c.d[0], c.s[0], c.s[1], c.n); },
          WIDE(copy_2_1(c.d[0], c.s[0], c.s[1], c.n)) },
        { "copy_2_2_vlrauto", VEC(copy_2_2_vlrauto(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g, g)),
          [](const Ctx& c, float g) { Fpu::copy_2_2_v(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g); } },
        { "mix_1_1", VEC(mix_1_1(c.d[0], c.s[0], c.n)), [](const Ctx& c, float) { Fpu::mix_1_1(c.d[0], c.s[0], c.n); },
          WIDE(mix_1_1(c.d[0], c.s[0], c.n)) },
        { "mix_1_1_v", VEC(mix_1_1_v(c.d[0], c.s[0], c.n, g)),
          [](const Ctx& c, float g) { Fpu::mix_1_1_v(c.d[0], c.s[0], c.n, g); },
          WIDE(mix_1_1_v(c.d[0], c.s[0], c.n, g)) },
        { "mix_2_1", VEC(mix_2_1(c.d[0], c.s[0], c.s[1], c.n)),
          [](const Ctx& c, float) { Fpu::mix_2_1(c.d[0], c.s[0], c.s[1], c.n); },
          WIDE(mix_2_1(c.d[0], c.s[0], c.s[1], c.n)) },
        { "mix_2_1_vlrauto", VEC(mix_2_1_vlrauto(c.d[0], c.s[0], c.s[1], c.n, g, g)),
          [](const Ctx& c, float g) { Fpu::mix_2_1_v(c.d[0], c.s[0], c.s[1], c.n, g); } },
        { "mix_2_2_vlrauto/constant", VEC(mix_2_2_vlrauto(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g, g)),
          [](const Ctx& c, float g) { Fpu::mix_2_2_v(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g); } },
        { "mix_2_2_vlrauto/ramp", VEC(mix_2_2_vlrauto(c.d[0], c.d[1], c.s[0], c.s[1], c.n, g, 0.75f - g)),
          [=](const Ctx& c, float g) { ramp_2_2(c, g, 0.75f - g); } },
        { "mix_mat_2_2_v", VEC(mix_mat_2_2_v(c.d[0], c.d[1], c.s[0], c.s[1], c.n, mat(g))),
          [=](const Ctx& c, float g) { Fpu::mix_mat_2_2_v(c.d[0], c.d[1], c.s[0], c.s[1], c.n, mat(g)); },
          WIDE(mix_mat_2_2_v(c.d[0], c.d[1], c.s[0], c.s[1], c.n, mat(g))) },
        { "clear", VEC(clear(c.d[0], c.n)), [](const Ctx& c, float) { Fpu::clear(c.d[0], c.n); } },
        { "copy_2_2i", VEC(copy_2_2i(c.d[0], c.s[0], c.s[1], c.n)),
          [](const Ctx& c, float) { Fpu::copy_2_2i(c.d[0], c.s[0], c.s[1], c.n); },
          WIDE(copy_2_2i(c.d[0], c.s[0], c.s[1], c.n)) },
        { "add_sub_ip_2_2", VEC(add_sub_ip_2_2(c.d[0], c.d[1], c.n)),
          [](const Ctx& c, float) { Fpu::add_sub_ip_2_2(c.d[0], c.d[1], c.n); },
          WIDE(add_sub_ip_2_2(c.d[0], c.d[1], c.n)) },
    };
#undef WIDE
#undef VEC
    std::mt19937 rng(99);
    const Buffers fresh(rng);
    const bool wide = Wide::available();
    for (const Op& op : ops)
        for (int offset : { 0, 1, 2, 3 })
            for (int n = 0; n <= max_len; ++n)
                for (float g : { 0.0f, 1.0f, 0.3f, -1.7f })
                    for (bool eight : { false, true })
                    {
                        // The second pass needs both a processor with the wide version and an
                        // operation that has one; an empty std::function tests as false.
                        if (eight && !(wide && op.wide))
                            continue;
                        Buffers act = fresh;
                        Buffers exp = fresh;
                        if (eight)
                            op.wide(act.ctx(offset, n), g);
                        else
                            op.vec(act.ctx(offset, n), g, offset == 0);
                        op.plain(exp.ctx(offset, n), g);
                        bool same = true;
                        // Compares raw bytes over the whole buffers, so 0 and -0 count as
                        // different and a write outside the processed frames is found as well.
                        for (int k = 0; k < 4 && same; ++k)
                            same = std::memcmp(act.d[k].data(), exp.d[k].data(), sizeof(float) * buf_len) == 0;
                        // ASSERT stops the whole test at the first difference; the message names
                        // the operation, length, offset and gain that reproduce it.
                        ASSERT_TRUE(same) << op.name << (eight ? " (eight lanes)" : "") << " n=" << n
                                          << " offset=" << offset << " gain=" << g;
                    }
}

// Blocks of no frames, or a negative count, must return without touching the destination, in the
// vector entries and the scalar ones alike.
TEST_F(MixTables, ZeroAndNegativeLengthsWriteNothing)
{
    // Distinct non-zero values, while the sources are all zeros, so most stray writes change an
    // element and its index shows where.
    alignas(16) float d[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    alignas(16) const float s[8] = {};
    const float* sa[2] = { s, s };
    for (int n : { 0, -1, -1000 })
    {
        Align::scale_1_vlr(d, n, 0, 1);
        Align::copy_1_1_vlrauto(d, s, n, 0, 1);
        // d + 4 lies 16 bytes after d, so the second destination is aligned as well, as this table
        // requires.
        Align::copy_mat_2_2_vlrauto(d, d + 4, s, s, n, { 1, 2, 3, 4 }, { 4, 3, 2, 1 });
        Align::mix_2_2_vlrauto(d, d + 4, s, s, n, 0, 1);
        Align::sum_square_n_1(d, sa, n, 2, 1);
        Align::clear(d, n);
        Generic::fill_lr(d, n, 0, 1);
        Generic::copy_spread_1_2_vlr(d, d + 4, s, n, 0, 1, 1, 0);
        Generic::clear_nim(d, n, 2, 2);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(d[i], float(i + 1));
}

} // namespace
