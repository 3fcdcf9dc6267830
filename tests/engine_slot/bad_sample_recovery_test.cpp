// One NaN or infinite input sample must not break an effect for good: every effect type, fed one bad
// sample and then a tone, sounds again within a quarter of a second, without DC, and where the effect
// keeps no long memory exactly as a slot that never saw the bad sample.
#include "slot_rig.h"

#include "catalogue/EffectCatalogue.h"
#include "mfx/piapi/ParamCateg.h"
#include "slot/Engine_FX_Library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using slot_test::SlotRig;
namespace lib = tessmar::library;

constexpr double rate = 48000.0;

struct Case
{
    int type;
    // Slot parameters set over the starting values (library types start from their effect's own
    // defaults, switched on and fully wet; the others from the catalogue's).
    std::vector<std::pair<int, float>> set = {};
    // Raised 0.1 s after the bad sample: a freeze then captures what follows it, the bad sample
    // being still inside its capture window.
    int freeze = -1;
    // Long memory (delays, reverbs, combs, freezes) or a modulation whose phase restarts with the
    // cleared state: the output is compared in level only.
    bool same = true;
    // The seed voice replaces the block with its players' sound, which needs a note.
    bool sounds = true;
};

const Case cases[] = {
    { 0, {}, -1, false },
    { 1 },
    { 2 },
    { 3 },
    { 4 },
    { 5, {}, -1, false },
    { 6 },
    { 7 },
    { 8 },
    { 9 },
    { 10 },
    { 11 },
    { 12,
      { { 0, 0.0f }, { 2, 0.0f }, { 4, 0.0f }, { 6, 0.0f }, { 8, 0.0f }, { 10, 0.0f }, { 12, 0.0f }, { 14, 0.0f } } },
    { 13 },
    { 14 },
    { 15 },
    { 16, {}, 0, false },
    { 17 },
    { 18, {}, -1, true, false },
    { 19 },
    { 20 },
    { 60 },
    { 61, { { 0, 1.0f }, { 2, 0.0f } } },            // ratio 4:1 above -14 dB
    { 62, { { 2, 0.2f }, { 6, 0.2f } }, -1, false }, // the bad sample echoes within the window
    { 63 },
    { 64 },
    { 65 },
    { 66 },
    { 67 },
    { 68 },
    { 69 },
    { 70 },
    { 71 },
    { 72, {}, -1, false },
    { 73 },
    { 74 },
    { 75, {}, -1, false },
    { 76 },
    { 77 },
    { 78, { { 3, 0.5f }, { 6, 0.5f } } }, // two notches in
    { 79 },
    { 80 },
    { 81, { { 0, 0.75f } }, -1, false }, // up a fifth
    { 82 },
    { 83 },
    { 84 },
    { 85, {}, -1, false },
    { 86 },
    { 87 },
    { 88, {}, -1, false },
    { 89, {}, 0, false },
    { 90, {}, 0, false },
    { 91, {}, 0, false },
};

std::string label(int type, int index)
{
    const auto* e = tessmar::catalogue::param_entry(type, index);
    return e == nullptr ? "" : e->label;
}

void configure(SlotRig& rig, const Case& c)
{
    if (const lib::TypeInfo* info = lib::type_info(c.type); info != nullptr)
    {
        // The effect's own defaults make each of them audible; the catalogue's leave some idle. The
        // ladder's slot parameters are its own, so it keeps the catalogue's.
        auto* plugin = rig.slot->FX_LIBRARY->get_wrapper()->get_plugin();
        if (info->kind != lib::Kind::ladder)
            for (int k = 0; k < info->driven; ++k)
                rig.set(k, static_cast<float>(plugin->get_param_val(mfx::piapi::ParamCateg_GLOBAL, k, 0)));
        rig.set(info->on, 1.0f);
        rig.set(info->dry_wet, 1.0f);
    }
    for (int i = 0; i < rig.slot->NB_SG; ++i)
        if (label(c.type, i) == "On")
            rig.set(i, 1.0f);
    for (const auto& [index, value] : c.set)
        rig.set(index, value);
}

void tone(float* l, float* r, long& clock)
{
    for (int i = 0; i < 64; ++i, ++clock)
    {
        const double t = static_cast<double>(clock) / rate;
        l[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 1330 * t));
        r[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 330 * t + 1) + 0.1 * std::sin(2 * M_PI * 2100 * t));
    }
}

struct Measure
{
    double sum[2] = {};
    double sq[2] = {};
    long n = 0;

    void add(const float* l, const float* r)
    {
        for (int i = 0; i < 64; ++i)
        {
            sum[0] += l[i];
            sum[1] += r[i];
            sq[0] += static_cast<double>(l[i]) * l[i];
            sq[1] += static_cast<double>(r[i]) * r[i];
        }
        n += 64;
    }
    double mean(int c) const { return sum[c] / static_cast<double>(n); }
    double rms(int c) const { return std::sqrt(sq[c] / static_cast<double>(n)); }
};

} // namespace

TEST(BadSampleRecovery, EveryEffectTypeSoundsAgainAfterOneNonFiniteInputSample)
{
    const bool print = std::getenv("PRINT") != nullptr;
    const float bad_values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() };
    const int before = 25;             // blocks of tone before the bad sample
    const int after = 375;             // 0.5 s after it
    const int freeze_at = before + 75; // 0.1 s after it
    const int measure_from = before + 1 + after / 2;
    for (const Case& c : cases)
    {
        for (const float bad : bad_values)
        {
            SCOPED_TRACE("type " + std::to_string(c.type) + ", bad sample " + std::to_string(bad));
            SlotRig a(c.type, rate);
            SlotRig b(c.type, rate);
            configure(a, c);
            configure(b, c);
            long clock_a = 0;
            long clock_b = 0;
            Measure ma, mb, diff;
            bool finite = true;
            for (int blk = 0; blk <= before + after; ++blk)
            {
                if (blk == freeze_at && c.freeze >= 0)
                {
                    a.set(c.freeze, 1.0f);
                    b.set(c.freeze, 1.0f);
                }
                float al[64], ar[64], bl[64], br[64];
                tone(al, ar, clock_a);
                tone(bl, br, clock_b);
                if (blk == before)
                {
                    // One channel, mid-block; the clean slot hears silence in its place.
                    al[17] = bad;
                    bl[17] = 0.0f;
                }
                a.run(al, ar, 64);
                b.run(bl, br, 64);
                // The bad block itself may pass its bad sample on (as a pass-through type does).
                for (int i = 0; i < 64 && blk > before; ++i)
                    finite = finite && std::isfinite(al[i]) && std::isfinite(ar[i]);
                if (blk < measure_from)
                    continue;
                ma.add(al, ar);
                mb.add(bl, br);
                float dl[64], dr[64];
                for (int i = 0; i < 64; ++i)
                {
                    dl[i] = al[i] - bl[i];
                    dr[i] = ar[i] - br[i];
                }
                diff.add(dl, dr);
            }
            if (print)
            {
                std::printf("%2d %5.1f rmsA %.4f %.4f rmsB %.4f %.4f dcA %.4f %.4f dcB %.4f %.4f diff %.4f %.4f\n",
                            c.type, bad, ma.rms(0), ma.rms(1), mb.rms(0), mb.rms(1), ma.mean(0), ma.mean(1), mb.mean(0),
                            mb.mean(1), diff.rms(0) / (mb.rms(0) + 1e-12), diff.rms(1) / (mb.rms(1) + 1e-12));
            }
            EXPECT_TRUE(finite);
            for (int ch = 0; ch < 2 && c.sounds; ++ch)
            {
                SCOPED_TRACE(ch == 0 ? "left" : "right");
                const double level = mb.rms(ch);
                EXPECT_GT(level, 1e-3) << "the clean slot must sound for the case to mean something";
                EXPECT_GT(ma.rms(ch), 0.5 * level);
                EXPECT_LT(ma.rms(ch), 2.0 * level);
                EXPECT_NEAR(ma.mean(ch), mb.mean(ch), 0.05 * level + 5e-4);
                if (c.same)
                {
                    EXPECT_LT(diff.rms(ch), 0.01 * level);
                }
            }
        }
    }
}
