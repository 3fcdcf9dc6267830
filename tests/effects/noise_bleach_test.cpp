// Noise Bleach (type 12): the effect against a plain drive of the eight-band gate written here from
// the control-block and event rules (outputs, side chain, analysis records, peaks), the learn rules
// against their formulas, the gates that stop a block early, broken values, and the slot.
#include "Turnix_FX_Noise_Bleach.h"
#include "chain_fixture.h"
#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/ProcInfo.h"
#include "nzbl/NoiseBleach.h"
#include "slot_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{

constexpr double kRate = 44100.0;
constexpr int kParams = 34;

// Parameter arrays of one block: 65 values and a flag each, catalogue defaults to start with.
struct Params
{
    std::array<std::array<float, 65>, kParams> v {};
    std::array<int64_t, kParams> ps {};
    Params()
    {
        for (int k = 0; k < 8; ++k)
        {
            set(2 * k, 1.0f);
            set(2 * k + 1, 0.0f);
        }
        for (int i = 16; i < kParams; ++i)
            set(i, 0.0f);
        set(20, 1.0f);
        set(32, 1.0f);
        set(33, 1.0f);
    }
    void set(int i, float x)
    {
        v[size_t(i)].fill(x);
        ps[size_t(i)] = 0;
    }
    void ramp(int i, float a, float b)
    {
        for (int k = 0; k < 65; ++k)
            v[size_t(i)][size_t(k)] = a + (b - a) * static_cast<float>(k) / 64.0f;
        ps[size_t(i)] = 1;
    }
    Noise_Bleach_Inputs inputs() const
    {
        Noise_Bleach_Inputs in;
        for (int i = 0; i < kParams; ++i)
        {
            in.value[i] = v[size_t(i)].data();
            in.per_sample[i] = ps[size_t(i)];
        }
        return in;
    }
};

// The gate driven the plain way: control block and events as the effect must send them, then the
// mix, the fade and the one-band analysis.
struct PlainDrive
{
    mfx::PluginPoolHostMini host;
    mfx::pi::nzbl::NoiseBleach gate { host };
    float sent[9];
    float fade = 0.0f, aux_gain = 0.0f;
    int band = 0, index = 0;
    float display[8][64] = {};
    float rec_a[8] = {}, rec_b[8] = {}, rec_c[8] = {}, peaks[8] = {};
    float hist_b[8][256];
    alignas(16) float chans[17][64];
    alignas(16) float in_l[64], in_r[64], out_l[64], out_r[64], nz_l[64], nz_r[64];

    PlainDrive()
    {
        int latency = 0;
        gate.reset(kRate, 64, latency);
        std::fill(std::begin(sent), std::end(sent), -1.0f);
        for (auto& row : hist_b)
            std::fill(std::begin(row), std::end(row), -1.0f);
    }

    void run(float* l, float* r, float* a3, float* a4, const Params& p, bool wave, int n)
    {
        const float t = p.v[32][0];
        if (a3 != nullptr && a4 != nullptr)
            for (int i = 0; i < n; ++i)
            {
                a3[i] *= aux_gain;
                a4[i] *= aux_gain;
                aux_gain = aux_gain < t ? std::min(aux_gain + 0.001f, t) : std::max(aux_gain - 0.001f, t);
            }
        // Blocks that stop early clear what the analysis shows.
        auto reset = [this]()
        {
            for (auto& row : display)
                std::fill(std::begin(row), std::end(row), 0.0f);
            for (int b = 0; b < 8; ++b)
                rec_a[b] = rec_b[b] = rec_c[b] = peaks[b] = 0.0f;
        };
        if (p.ps[32] == 0 && t == 0.0f)
            return reset();
        const bool on = p.v[33][0] > 0.5f;
        if (fade == 0.0f)
        {
            if (!on)
                return reset();
            fade = 0.005f;
        }
        std::vector<float> dl(l, l + n), dr(r, r + n);
        for (auto& c : chans)
            std::fill(std::begin(c), std::end(c), 0.0f);
        float* ctl = chans[16];
        for (int b = 0; b < 8; ++b)
        {
            ctl[b] = -1.0f;
            ctl[8 + b] = 1.0f;
            ctl[24 + b] = -1.0f;
            ctl[40 + b] = p.v[size_t(2 * b + 1)][0] > 0.5f ? 1.0f : 0.0f;
        }
        ctl[48] = p.v[16][0] > 0.5f ? 1.0f : 0.0f;
        ctl[49] = p.v[20][0];
        const bool aux = a3 != nullptr && a4 != nullptr;
        ctl[50] = aux ? 1.0f : 0.0f;
        ctl[51] = static_cast<float>(band);
        ctl[52] = wave ? 1.0f : 0.0f;

        std::vector<mfx::piapi::EventTs> evts;
        evts.reserve(9);
        if (sent[0] != 1.0f)
            evts.push_back(mfx::piapi::EventTs::make_param(0, 0, sent[0] = 1.0f));
        for (int k = 0; k < 8; ++k)
        {
            const float x = p.v[size_t(2 * k)][0];
            if (p.ps[size_t(2 * k)] != 0 || x != sent[k + 1])
                evts.push_back(mfx::piapi::EventTs::make_param(0, k + 1, sent[k + 1] = x));
        }
        std::vector<const mfx::piapi::EventTs*> ptrs;
        for (auto& e : evts)
            ptrs.push_back(&e);

        std::copy(l, l + n, in_l);
        std::copy(r, r + n, in_r);
        float* dst[21] = { out_l, out_r, aux ? nz_l : nullptr, aux ? nz_r : nullptr };
        for (int d = 4; d < 21; ++d)
            dst[d] = chans[d - 4];
        const float* src[4] = { in_l, in_r, in_l, in_r };
        mfx::piapi::ProcInfo proc;
        proc._dst_arr = dst;
        proc._src_arr = src;
        proc._nbr_chn_in = 2;
        proc._nbr_chn_out = 21;
        proc._nbr_spl = n;
        proc._evt_arr = ptrs.data();
        proc._nbr_evt = static_cast<int>(ptrs.size());
        gate.process_block(proc);
        std::copy(out_l, out_l + n, l);
        std::copy(out_r, out_r + n, r);
        if (aux)
        {
            std::copy(nz_l, nz_l + n, a3);
            std::copy(nz_r, nz_r + n, a4);
        }

        for (int i = 0; i < n; ++i)
            display[band][i] = std::clamp((chans[band][i] + chans[8 + band][i]) * 0.5f, -1.0f, 1.0f);
        rec_a[band] = ctl[8 + band];
        rec_b[band] = ctl[band];
        rec_c[band] = ctl[16 + band];
        hist_b[band][index] = ctl[16 + band];
        band = (band + 1) % 8;
        if (band == 0)
            index = (index + 1) % 256;
        for (int b = 0; b < 8; ++b)
            peaks[b] = peaks[b] < rec_c[b] ? rec_c[b] : std::max(peaks[b] - n / static_cast<float>(kRate), 0.0f);

        for (int i = 0; i < n; ++i)
        {
            const float w = p.ps[32] != 0 ? p.v[32][size_t(i)] : t;
            if (p.ps[32] != 0 || t != 1.0f)
            {
                l[i] = l[i] * std::min(2 * w, 1.0f) + dl[size_t(i)] * std::min(2 - 2 * w, 1.0f);
                r[i] = r[i] * std::min(2 * w, 1.0f) + dr[size_t(i)] * std::min(2 - 2 * w, 1.0f);
            }
        }
        if (fade < 1.0f || !on)
            for (int i = 0; i < n; ++i)
            {
                l[i] = fade * l[i] + (1 - fade) * dl[size_t(i)];
                r[i] = fade * r[i] + (1 - fade) * dr[size_t(i)];
                fade = on ? std::min(fade + 0.005f, 1.0f) : std::max(fade - 0.005f, 0.0f);
            }
    }
};

void signal(float* l, float* r, float* a3, float* a4, long& clock, int n)
{
    for (int i = 0; i < n; ++i, ++clock)
    {
        const float t = static_cast<float>(clock);
        // Loud low tone, quiet high hiss-like tone: some bands open, others close.
        l[i] = 0.5f * std::sin(0.0142f * t) + 0.01f * std::sin(2.1f * t);
        r[i] = 0.4f * std::sin(0.0231f * t + 0.5f) + 0.01f * std::sin(2.7f * t);
        a3[i] = 0.3f * std::sin(0.05f * t);
        a4[i] = 0.2f * std::sin(0.07f * t);
    }
}

} // namespace

TEST(NoiseBleach, DriverMatchesAPlainDriveOfTheGate)
{
    // Each run changes settings on the way: band levels (one per sample), solos, link, the general
    // amount, dry/wet per sample, the switch; with and without the side chain, odd block lengths.
    for (bool with_aux : { false, true })
    {
        Turnix_FX_Noise_Bleach fx(kRate);
        PlainDrive ref;
        Params p;
        for (int k = 0; k < 8; ++k)
            p.set(2 * k, 0.2f + 0.03f * static_cast<float>(k));
        long c1 = 0, c2 = 0;
        double worst = 0.0, worst_aux = 0.0, moved = 0.0;
        for (int b = 0; b < 900; ++b)
        {
            if (b == 100)
                p.ramp(4, 0.1f, 0.3f);
            if (b == 150)
                p.set(5, 1.0f); // solo band 2
            if (b == 250)
                p.set(5, 0.0f);
            if (b == 300)
                p.set(16, 1.0f);
            if (b == 400)
                p.set(20, 0.6f);
            if (b == 500)
                p.ramp(32, 0.2f, 0.9f);
            if (b == 600)
                p.set(33, 0.0f);
            if (b == 700)
                p.set(33, 1.0f);
            const int n = b % 5 == 4 ? 37 : 64;
            float l[64], r[64], a3[64], a4[64], rl[64], rr[64], ra3[64], ra4[64];
            signal(l, r, a3, a4, c1, n);
            signal(rl, rr, ra3, ra4, c2, n);
            const float before = l[0];
            fx.process(l, r, with_aux ? a3 : nullptr, with_aux ? a4 : nullptr, p.inputs(), b % 3 != 0, n);
            ref.run(rl, rr, with_aux ? ra3 : nullptr, with_aux ? ra4 : nullptr, p, b % 3 != 0, n);
            moved = std::max(moved, static_cast<double>(std::fabs(l[0] - before)));
            for (int i = 0; i < n; ++i)
            {
                worst = std::max({ worst, static_cast<double>(std::fabs(l[i] - rl[i])),
                                   static_cast<double>(std::fabs(r[i] - rr[i])) });
                if (with_aux)
                    worst_aux = std::max({ worst_aux, static_cast<double>(std::fabs(a3[i] - ra3[i])),
                                           static_cast<double>(std::fabs(a4[i] - ra4[i])) });
            }
            // Analysis of the band just recorded, and the falling peaks.
            for (int k = 0; k < 8; ++k)
            {
                ASSERT_FLOAT_EQ(fx.record_a[k], ref.rec_a[k]) << b;
                ASSERT_FLOAT_EQ(fx.record_b[k], ref.rec_b[k]) << b;
                ASSERT_FLOAT_EQ(fx.record_c[k], ref.rec_c[k]) << b;
                ASSERT_NEAR(fx.band_peaks[k], ref.peaks[k], 1e-6) << b;
                for (int i = 0; i < 64; ++i)
                    ASSERT_FLOAT_EQ(fx.band_display[k][i], ref.display[k][i]) << b;
            }
            ASSERT_EQ(fx.analysis_band, ref.band);
            ASSERT_EQ(fx.history_index, ref.index);
        }
        EXPECT_LT(worst, 1e-6) << "aux " << with_aux;
        EXPECT_LT(worst_aux, 1e-6);
        EXPECT_GT(moved, 0.01);
        // History B holds the plain reports, history A the same limited to 10.
        for (int k = 0; k < 8; ++k)
            for (int h = 0; h < 256; ++h)
            {
                ASSERT_FLOAT_EQ(fx.history_b[k][h], ref.hist_b[k][h]);
                ASSERT_FLOAT_EQ(fx.history_a[k][h], std::min(ref.hist_b[k][h], 10.0f));
            }
        // The first running block sent all nine parameters; the global level as 1.0.
        EXPECT_EQ(fx.last_sent[0], 1.0f);
        EXPECT_EQ(fx.last_sent[1], 0.2f);
    }
}

TEST(NoiseBleach, LearnRulesFollowTheHistories)
{
    // Histories filled here; the pressed block overwrites one entry, so the expectations are computed
    // from the histories after the call. Rows: buttons (G, C, B), solo bands, factor and source.
    struct Case
    {
        bool gate, clean, bleach;
        std::vector<int> solos;
    };
    const float bleach_f[8] = { 2.26f, 1.8f, 1.6f, 1.4f, 1.24f, 1.15f, 1.11f, 0.9f };
    const float clean_f[8] = { 2.3f, 1.85f, 1.7f, 1.5f, 1.25f, 1.15f, 1.1f, 1.0f };
    const float gate_f[8] = { 2.0f, 1.8f, 1.6f, 1.4f, 1.3f, 1.2f, 1.1f, 1.0f };
    for (const Case& c :
         { Case { true, false, false, {} }, Case { false, true, false, {} }, Case { false, false, true, {} },
           Case { true, false, true, {} }, Case { true, false, false, { 2 } }, Case { false, true, false, { 2, 5 } } })
    {
        Turnix_FX_Noise_Bleach fx(kRate);
        for (int k = 0; k < 8; ++k)
            for (int h = 0; h < 256; ++h)
            {
                // Band 0: too quiet on average; band 1: flat (largest not above smallest); the others
                // vary, band 6 above the limit of 10 in history B.
                float x = 0.0005f;
                if (k == 1)
                    x = 0.5f;
                else if (k >= 2)
                    x = 0.05f * static_cast<float>(k) + 0.002f * static_cast<float>(h % 17) + (k == 6 ? 12.0f : 0.0f);
                fx.history_b[k][h] = x;
                fx.history_a[k][h] = std::min(x, 10.0f);
            }
        fx.analysis_band = 7; // the block records band 7
        Params p;
        for (int s : c.solos)
            p.set(2 * s + 1, 1.0f);
        p.set(17, c.gate ? 1.0f : 0.0f);
        p.set(18, c.clean ? 1.0f : 0.0f);
        p.set(19, c.bleach ? 1.0f : 0.0f);
        float l[64] = {}, r[64] = {};
        fx.process(l, r, nullptr, nullptr, p.inputs(), true, 64);
        ASSERT_TRUE(fx.learned);
        for (int k = 0; k < 8; ++k)
        {
            double sum = 0.0, high = 0.0, low = 100.0;
            for (int h = 0; h < 256; ++h)
            {
                sum += fx.history_b[k][h];
                high = std::max(high, static_cast<double>(fx.history_b[k][h]));
                low = std::min(low, static_cast<double>(fx.history_a[k][h]));
            }
            const double mean = sum / 256.0;
            double want = 0.0;
            const bool soloed = std::find(c.solos.begin(), c.solos.end(), k) != c.solos.end();
            if (mean > 0.001 && high > low)
            {
                if (!c.solos.empty() && !soloed)
                    want = -1.0;
                else if (c.bleach)
                    want = std::clamp(high * bleach_f[k] * 0.46, 0.0, 1.0);
                else if (c.clean)
                    want = std::clamp(high * clean_f[k] * 0.33, 0.0, 1.0);
                else
                    want = std::clamp(mean * gate_f[k] * 0.4, 0.0, 1.0);
            }
            EXPECT_NEAR(fx.learned_values[k], want, 1e-5) << "band " << k << " bleach " << c.bleach;
        }
        EXPECT_EQ(fx.learned_values[0], 0.0f);
        if (c.solos.empty())
        {
            EXPECT_EQ(fx.learned_values[1], 0.0f);
        }
        // Holding the button is no new edge: nothing is learned again.
        fx.learned_values[3] = 0.123f;
        fx.process(l, r, nullptr, nullptr, p.inputs(), true, 64);
        EXPECT_EQ(fx.learned_values[3], 0.123f);
    }
}

TEST(NoiseBleach, LearningWaitsForAFullHistory)
{
    Turnix_FX_Noise_Bleach fx(kRate);
    Params p;
    for (int k = 0; k < 8; ++k)
        p.set(2 * k, 0.2f);
    long clock = 0;
    float l[64], r[64], a3[64], a4[64];
    // One running block of `target` with the gate pressed or released.
    auto run = [&](Turnix_FX_Noise_Bleach& target, bool gate)
    {
        p.set(17, gate ? 1.0f : 0.0f);
        signal(l, r, a3, a4, clock, 64);
        target.process(l, r, nullptr, nullptr, p.inputs(), true, 64);
    };
    for (int b = 0; b < 2047; ++b)
        run(fx, false);
    run(fx, true); // the block records its band before it learns
    EXPECT_TRUE(fx.learned) << "a press in the 2,048th running block sees a full history";

    // Pressed from the first block on: the edge comes before the history is full.
    Turnix_FX_Noise_Bleach early(kRate);
    for (int b = 0; b < 2047; ++b)
        run(early, true);
    EXPECT_FALSE(early.learned);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(early.learned_values[k], 0.0f);
    // Still held: no new edge even once the history is full; released and pressed again: learned.
    run(early, true);
    EXPECT_FALSE(early.learned);
    run(early, false);
    run(early, true);
    EXPECT_TRUE(early.learned);
}

TEST(NoiseBleach, DryGateAndSwitchOffStopEarly)
{
    long clock = 0;
    float l[64], r[64], a3[64], a4[64], il[64], ia3[64];
    // Constant dry/wet 0: main pair untouched, the gate never runs, analysis reset; the side chain is
    // still scaled by its gain, which stays at 0.
    {
        Turnix_FX_Noise_Bleach fx(kRate);
        fx.band_peaks[3] = 0.7f;
        Params p;
        p.set(32, 0.0f);
        signal(l, r, a3, a4, clock, 64);
        std::copy(l, l + 64, il);
        fx.process(l, r, a3, a4, p.inputs(), true, 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(l[i], il[i]);
            ASSERT_EQ(a3[i], 0.0f);
        }
        EXPECT_EQ(fx.last_sent[0], -1.0f);
        EXPECT_EQ(fx.band_peaks[3], 0.0f);
        for (bool u : fx.band_updated)
            EXPECT_TRUE(u);
        EXPECT_FALSE(fx.is_active());
    }
    // Side-chain gain: towards 1 by 0.001 per sample, each sample scaled before the step.
    {
        Turnix_FX_Noise_Bleach fx(kRate);
        Params p;
        p.set(33, 0.0f); // off: the main pair passes, the side chain still rides its gain
        for (int b = 0; b < 20; ++b)
        {
            signal(l, r, a3, a4, clock, 64);
            std::copy(a3, a3 + 64, ia3);
            std::copy(l, l + 64, il);
            fx.process(l, r, a3, a4, p.inputs(), true, 64);
            for (int i = 0; i < 64; ++i)
            {
                const float g = std::min(static_cast<float>(b * 64 + i) * 0.001f, 1.0f);
                ASSERT_NEAR(a3[i], ia3[i] * g, 1e-5) << b << " " << i;
                ASSERT_EQ(l[i], il[i]);
            }
        }
        EXPECT_EQ(fx.aux_gain, 1.0f);
        EXPECT_FALSE(fx.is_active());
    }
    // Dry/wet 0 given per sample: the gate runs and the mix yields the dry input.
    {
        Turnix_FX_Noise_Bleach fx(kRate);
        Params p;
        p.ramp(32, 0.0f, 0.0f);
        signal(l, r, a3, a4, clock, 64);
        std::copy(l, l + 64, il);
        fx.process(l, r, nullptr, nullptr, p.inputs(), true, 64);
        EXPECT_EQ(fx.last_sent[0], 1.0f);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(l[i], il[i], 1e-6);
        EXPECT_TRUE(fx.is_active());
    }
}

TEST(NoiseBleach, BrokenValuesGiveFiniteOutputAndTheGateRecovers)
{
    Turnix_FX_Noise_Bleach fx(kRate);
    Params p;
    for (int k = 0; k < 8; ++k)
        p.set(2 * k, 0.05f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    long clock = 0;
    float l[64], r[64], a3[64], a4[64];
    double late = 0.0;
    for (int b = 0; b < 400; ++b)
    {
        signal(l, r, a3, a4, clock, 64);
        if (b == 10)
        {
            l[5] = nan;
            r[9] = inf;
            a3[3] = -inf;
        }
        if (b == 20)
            p.set(20, nan);
        if (b == 30)
            p.set(20, 1.0f);
        if (b == 40)
            p.set(32, nan);
        if (b == 50)
            p.set(32, 1.0f);
        fx.process(l, r, a3, a4, p.inputs(), true, 64);
        for (int i = 0; i < 64; ++i)
        {
            if (b == 10 && (i == 5 || i == 9))
                continue; // the dry copy of a broken sample
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]) && std::isfinite(a3[i]) && std::isfinite(a4[i]))
                << b << " " << i;
            if (b > 300)
                late = std::max(late, static_cast<double>(std::fabs(l[i])));
        }
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(std::isfinite(fx.band_peaks[k]) && std::isfinite(fx.history_b[k][0]));
    EXPECT_GT(late, 0.1) << "a broken sample must not silence the gate for good";
}

TEST(NoiseBleachSlot, RendersThroughItsSlotWithTheSideChain)
{
    // From a structure document, through the chain (no side chain there), against the class run
    // directly with the catalogue defaults and lower band levels.
    using namespace chain_test;
    Root root(kRate);
    ASSERT_TRUE(root.load(kfx("SHO=\"1\"", effects({ effect(0, 12) }))));
    Engine_FX* slot = root.slot(0);
    Params p;
    for (int k = 0; k < 8; ++k)
    {
        SG* g = (*slot->SG_LIST)[static_cast<size_t>(2 * k)];
        const float v = 0.6f + 0.02f * static_cast<float>(k);
        g->data->SG_GUI_POS_CURRENT_IN = g->data->SG_GUI_POS_CURRENT_OUT = g->data->SG_GUI_POS_FOLLOW_OUT = v;
        p.set(2 * k, v);
    }
    Turnix_FX_Noise_Bleach fx(kRate);
    long c1 = 0, c2 = 0;
    double diff = 0.0, change = 0.0;
    for (int b = 0; b < 300; ++b)
    {
        float l[64], r[64], a3[64], a4[64], dl[64], dr[64], il[64];
        signal(l, r, a3, a4, c1, 64);
        signal(dl, dr, a3, a4, c2, 64);
        std::copy(l, l + 64, il);
        root.block(l, r, 64);
        fx.process(dl, dr, nullptr, nullptr, p.inputs(), slot->COMPUTE_WAVEFORMS, 64);
        for (int i = 0; i < 64; ++i)
        {
            diff = std::max(
                { diff, static_cast<double>(std::fabs(l[i] - dl[i])), static_cast<double>(std::fabs(r[i] - dr[i])) });
            change = std::max(change, static_cast<double>(std::fabs(l[i] - il[i])));
        }
    }
    EXPECT_LT(diff, 1e-6);
    EXPECT_GT(change, 0.01);
    EXPECT_TRUE(slot->get_is_active());

    // The slot hands over its side-chain buffers: they receive the removed noise.
    slot_test::SlotRig rig(12, kRate);
    for (int k = 0; k < 8; ++k)
        rig.set(2 * k, 0.7f);
    long clock = 0;
    double noise = 0.0;
    for (int b = 0; b < 100; ++b)
    {
        float l[64], r[64], a3[64], a4[64];
        signal(l, r, a3, a4, clock, 64);
        rig.slot->process_Stereo(l, r, a3, a4, nullptr, nullptr, rig.trig, &rig.pos, &rig.sync, &rig.offset, false,
                                 &rig.results, rig.midi, 0, 0, &rig.fine, 64, false, false);
        for (int i = 0; i < 64; ++i)
            noise = std::max(noise, static_cast<double>(std::fabs(a3[i])));
    }
    EXPECT_GT(noise, 0.01);
    EXPECT_TRUE(rig.slot->get_is_active());
    rig.set(33, 0.0f);
    for (int b = 0; b < 5; ++b)
    {
        float l[64], r[64], a3[64], a4[64];
        signal(l, r, a3, a4, clock, 64);
        rig.run(l, r, 64);
    }
    EXPECT_FALSE(rig.slot->get_is_active());
}
