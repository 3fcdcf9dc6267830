// Library effects in their slots: the slot-parameter to effect-parameter map of every type 60..90,
// renders through a slot against direct renders of the algorithm, value texts from the descriptors.
#include "slot_rig.h"

#include "RZ_MoogLpf.h"
#include "RZ_Wrapper.h"
#include "catalogue/EffectCatalogue.h"
#include "catalogue/LibraryParamText.h"
#include "catalogue/UnitText.h"
#include "common/AlgoRegistry.h"
#include "common/AlgoRunner.h"
#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/ParamCateg.h"
#include "mfx/piapi/ProcInfo.h"
#include "slot/Engine_FX_Library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using slot_test::SlotRig;
namespace lib = tessmar::library;

// Written from the effect list: display name, slot parameters, effect parameters, how many of them the
// slot drives, the dry/wet and on/off slot parameters, and whether a one-value dry/wet of 0 stops blocks.
struct Row
{
    int type;
    const char* name;
    int sgs;
    int params;
    int driven;
    int dry_wet;
    int on;
    bool dry_gate;
};

const Row rows[] = {
    { 60, "VKT Color Me", 16, 14, 14, 14, 15, true },
    { 61, "VKT Compex", 11, 7, 7, 9, 10, true },
    { 62, "VKT Delay", 12, 10, 10, 10, 11, true },
    { 63, "VKT Diode Clipper", 7, 4, 4, 5, 6, true },
    { 64, "VKT Dist 3", 16, 14, 14, 14, 15, true },
    { 65, "VKT Dist APF", 5, 3, 3, 3, 4, true },
    { 66, "VKT Disto 2X", 20, 18, 18, 18, 19, true },
    { 67, "VKT Disto PWM", 3, 1, 1, 1, 2, true },
    { 68, "VKT Disto PWM 2", 5, 18, 3, 3, 4, true },
    { 69, "VKT Disto Simple", 5, 3, 3, 3, 4, true },
    { 70, "VKT Dist Tone", 5, 3, 3, 3, 4, true },
    { 71, "VKT Flancho", 13, 11, 11, 11, 12, false },
    { 72, "VKT Freeverb", 10, 8, 8, 8, 9, false },
    { 73, "VKT Frequency Shifter", 3, 1, 1, 1, 2, true },
    { 74, "VKT Harmonic Tremolo", 22, 20, 20, 20, 21, true },
    { 75, "VKT Hyper Comb", 28, 46, 26, 26, 27, false },
    { 76, "VKT Moog LPF", 14, 10, 10, 11, 12, true },
    { 77, "VKT Noise Bleach", 11, 9, 9, 9, 10, true },
    { 78, "VKT Noise Chlorine", 27, 25, 25, 25, 26, true },
    { 79, "VKT Phaser", 17, 15, 15, 15, 16, true },
    { 80, "VKT Phaser 2", 20, 18, 18, 18, 19, true },
    { 81, "VKT Pitch Shifter", 4, 2, 2, 2, 3, true },
    { 82, "VKT Skool Mood", 21, 19, 19, 19, 20, true },
    { 83, "VKT Speaker Emulator", 9, 7, 7, 7, 8, true },
    { 84, "VKT Squeezer", 7, 5, 5, 5, 6, true },
    { 85, "VKT Tremolo", 7, 5, 5, 5, 6, true },
    { 86, "VKT Wah", 4, 2, 2, 2, 3, true },
    { 87, "VKT Wah 2", 4, 2, 2, 2, 3, true },
    { 88, "VKT Dazorider", 22, 20, 20, 20, 21, true },
    { 89, "VKT Spectral Freeze", 17, 14, 14, 15, 16, true },
    { 90, "VKT Velvet Freeze", 15, 13, 13, 13, 14, true },
};

const mfx::pi::AlgoEntry* algo_of(int type)
{
    const lib::TypeInfo* info = lib::type_info(type);
    return info == nullptr || info->algo_id[0] == '\0' ? nullptr : mfx::pi::find_algo(info->algo_id);
}

std::string label(int type, int index)
{
    const auto* e = tessmar::catalogue::param_entry(type, index);
    return e == nullptr ? "" : e->label;
}

mfx::piapi::PluginInterface* plugin_of(SlotRig& rig)
{
    if (rig.slot->FX_LIBRARY == nullptr)
        return nullptr;
    return rig.slot->FX_LIBRARY->get_wrapper()->get_plugin();
}

void signal(float* l, float* r, long& clock)
{
    for (int i = 0; i < 64; ++i, ++clock)
    {
        const float t = static_cast<float>(clock);
        l[i] = 0.4f * std::sin(0.031f * t) + 0.2f * std::sin(0.57f * t) + 0.05f * std::sin(2.1f * t);
        r[i] = 0.35f * std::sin(0.023f * t + 1.0f) + 0.15f * std::sin(0.77f * t);
    }
}

} // namespace

TEST(LibrarySlotTypes, TableMatchesCatalogueWrappersAndDescriptors)
{
    ASSERT_EQ(std::size(rows), 31u);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(tessmar::catalogue::fx_name(row.type), row.name);
        EXPECT_EQ(tessmar::catalogue::fx_param_count(row.type), static_cast<uint32_t>(row.sgs));
        EXPECT_EQ(label(row.type, row.dry_wet), "Dry/Wet");
        EXPECT_EQ(label(row.type, row.on), "On");

        const lib::TypeInfo* info = lib::type_info(row.type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->nbr_param, row.params);
        EXPECT_EQ(info->dry_wet, row.dry_wet);
        EXPECT_EQ(info->on, row.on);
        EXPECT_EQ(info->dry_gate, row.dry_gate);
        if (info->kind != lib::Kind::ladder)
        {
            EXPECT_EQ(info->driven, row.driven);
        }

        const auto* algo = algo_of(row.type);
        ASSERT_NE(algo, nullptr);
        EXPECT_EQ(algo->_make_desc()->get_nbr_param(mfx::piapi::ParamCateg_GLOBAL), row.params);
    }
    EXPECT_EQ(lib::type_info(59), nullptr);
    EXPECT_EQ(lib::type_info(91), nullptr);
}

// Library types and registered algorithms pair up one to one: a type whose algorithm is missing (an
// algorithm folder left out of the build) would otherwise pass its sound through silently, and an
// algorithm no type names would never run.
TEST(LibrarySlotTypes, EveryLibraryTypeHasItsAlgorithmAndBack)
{
    std::map<std::string, int> type_of_id;
    for (int t = lib::first_type; t <= lib::last_type; ++t)
    {
        SCOPED_TRACE(t);
        const lib::TypeInfo* info = lib::type_info(t);
        ASSERT_NE(info, nullptr);
        const auto* algo = mfx::pi::find_algo(info->algo_id);
        ASSERT_NE(algo, nullptr) << "no algorithm \"" << info->algo_id << "\" is registered";
        EXPECT_STREQ(algo->_id, info->algo_id);
        EXPECT_TRUE(type_of_id.emplace(info->algo_id, t).second) << "two types name \"" << info->algo_id << "\"";
    }
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        const auto it = type_of_id.find(entry._id);
        ASSERT_NE(it, type_of_id.end()) << "algorithm \"" << entry._id << "\" is registered but no type names it";
        EXPECT_EQ(lib::type_info(it->second)->algo_id, std::string(entry._id));
    }
    EXPECT_EQ(mfx::pi::get_algo_list().size(), type_of_id.size());
}

// Through the real slot: slot parameter i reaches effect parameter i, parameters past the driven ones
// keep the effect's own values.
TEST(LibrarySlotTypes, SlotParametersReachTheirEffectParameters)
{
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        SlotRig rig(row.type);
        mfx::piapi::PluginInterface* p = plugin_of(rig);
        if (lib::type_info(row.type)->kind == lib::Kind::ladder)
        {
            EXPECT_NE(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        std::vector<double> before;
        for (int i = 0; i < row.params; ++i)
            before.push_back(p->get_param_val(mfx::piapi::ParamCateg_GLOBAL, i, -1));
        for (int i = 0; i < row.driven; ++i)
            rig.set(i, 0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(row.driven));
        rig.set(row.dry_wet, 1.0f);
        rig.set(row.on, 1.0f);
        if (row.type == 61)
            rig.set(7, 0.0f); // the compressor, not its gain-only mode
        float l[64] = {}, r[64] = {};
        rig.run(l, r, 64);
        for (int i = 0; i < row.driven; ++i)
            EXPECT_NEAR(p->get_param_val(mfx::piapi::ParamCateg_GLOBAL, i, -1),
                        0.05 + 0.9 * static_cast<double>(static_cast<float>(i) / static_cast<float>(row.driven)), 1e-6)
                << "parameter " << i;
        for (int i = row.driven; i < row.params; ++i)
            EXPECT_EQ(p->get_param_val(mfx::piapi::ParamCateg_GLOBAL, i, -1), before[static_cast<size_t>(i)])
                << "parameter " << i;
        EXPECT_TRUE(rig.slot->get_is_active());
    }
}

// A slot's render equals the algorithm run directly with the same parameters, once the fade-in is over.
TEST(LibrarySlotTypes, SlotRenderEqualsDirectRender)
{
    for (const Row& row : rows)
    {
        const auto* algo = algo_of(row.type);
        const lib::TypeInfo* info = lib::type_info(row.type);
        // The ladder stages its level around the filter; the gate needs its exchange block, which the
        // plain runner does not pass.
        if (info->kind == lib::Kind::ladder || info->kind == lib::Kind::noise_gate)
            continue;
        SCOPED_TRACE(row.type);
        SlotRig rig(row.type);
        rig.set(row.dry_wet, 1.0f);
        rig.set(row.on, 1.0f);
        if (row.type == 61)
            rig.set(7, 0.0f);
        if (row.type == 63)
            rig.set(4, 1.0f); // output level unchanged
        const float gain = info->kind == lib::Kind::spectral_freeze ? 2.0f : 1.0f;

        mfx::pi::AlgoRunner direct(*algo);
        direct.reset(48000.0);
        auto feed = [&]
        {
            for (int i = 0; i < row.driven; ++i)
                direct.set_param_nrm(i, rig.slot->SG_PROC[i]->values[0]);
        };
        feed();

        long clock = 0;
        double worst = 0.0;
        double level = 0.0;
        for (int b = 0; b < 24; ++b)
        {
            if (b == 10)
            {
                // A move of the first parameter mid-run goes to both.
                const float v = rig.slot->SG_PROC[0]->values[0];
                rig.set(0, v > 0.5f ? v - 0.3f : v + 0.3f);
                direct.set_param_nrm(0, rig.slot->SG_PROC[0]->values[0]);
            }
            float l[64], r[64], dl[64], dr[64];
            signal(l, r, clock);
            std::copy(l, l + 64, dl);
            std::copy(r, r + 64, dr);
            rig.run(l, r, 64);
            float sl[64], sr[64];
            std::copy(dl, dl + 64, sl);
            std::copy(dr, dr + 64, sr);
            float* const dst[2] = { dl, dr };
            const float* const src[2] = { sl, sr };
            direct.process_block(dst, 2, src, 2, 64);
            if (b < 4) // the switch-on fade lasts 200 samples
                continue;
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                worst = std::max(worst, static_cast<double>(std::fabs(l[i] - gain * dl[i])));
                worst = std::max(worst, static_cast<double>(std::fabs(r[i] - gain * dr[i])));
                level = std::max(level, static_cast<double>(std::fabs(l[i])));
            }
        }
        EXPECT_LE(worst, 1e-6 * std::max(1.0, level)) << row.name;
    }
}

// Every library type whose algorithm is there shows the values of its descriptor through the library
// unit codes; the others show nothing.
TEST(LibrarySlotTypes, ValueTextsComeFromTheDescriptors)
{
    lib::register_descriptors();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        const auto* algo = algo_of(row.type);
        ASSERT_NE(algo, nullptr);
        const std::unique_ptr<mfx::piapi::PluginDescInterface> desc = algo->_make_desc();
        for (int i = 0; i < row.params; ++i)
        {
            for (const float v : { 0.0f, 0.5f, 1.0f })
            {
                juce::String text;
                UNIT_get_LABEL(false, text, tessmar::catalogue::library_unit_code(row.type, i), v);
                const auto& param = desc->get_param_info(mfx::piapi::ParamCateg_GLOBAL, i);
                std::string number = param.conv_nat_to_str(param.conv_nrm_to_nat(v), 512);
                std::string expected;
                for (char c : number)
                    if (c != '+')
                        expected.push_back(c == ',' ? '.' : c);
                expected.push_back(' ');
                expected.append(param.get_unit(512));
                EXPECT_EQ(text.toStdString(), expected) << "parameter " << i << " at " << v;
                EXPECT_FALSE(number.empty()) << "parameter " << i << " at " << v;
            }
        }
    }
}

TEST(LibrarySlotTypes, LadderSlotHandOver)
{
    // The slot turns its first parameter into the mode and its last into the cutoff law; checked on the
    // wrapper the slot owns.
    SlotRig rig(76);
    ASSERT_NE(rig.slot->FX_LIBRARY, nullptr);
    auto* ladder = static_cast<RZ_MoogLpf*>(rig.slot->FX_LIBRARY->get_wrapper());
    rig.set(0, 0.44f);
    rig.set(11, 1.0f);
    rig.set(12, 1.0f);
    rig.set(13, 1.0f);
    rig.set(2, 0.5f);
    float l[64] = {}, r[64] = {};
    rig.run(l, r, 64);
    EXPECT_EQ(ladder->get_last_mode(), 4);
    EXPECT_FLOAT_EQ(ladder->get_last_sent(2), 0.5f);
    EXPECT_FLOAT_EQ(ladder->get_last_sent(0), 4.0f / 9.0f);
}

// The gate's slot against the gate run directly with its destination list of 21 entries and an
// exchange block holding a plain gate.
TEST(LibrarySlotTypes, GateSlotRenderEqualsDirectRender)
{
    const auto* algo = algo_of(77);
    ASSERT_NE(algo, nullptr);
    SlotRig rig(77);
    rig.set(9, 1.0f);
    rig.set(10, 1.0f);
    mfx::PluginPoolHostMini host;
    auto direct = algo->_make(host);
    int latency = 0;
    direct->reset(48000.0, 64, latency);
    mfx::piapi::EventTs events[9];
    const mfx::piapi::EventTs* event_ptrs[9];
    for (int i = 0; i < 9; ++i)
    {
        events[i] = mfx::piapi::EventTs::make_param(0, i, rig.slot->SG_PROC[i]->values[0]);
        event_ptrs[i] = &events[i];
    }
    alignas(16) float in[2][64], out[2][64];
    float exchange[64] = {};
    long clock = 0;
    double worst = 0.0, level = 0.0;
    for (int b = 0; b < 16; ++b)
    {
        float l[64], r[64];
        signal(l, r, clock);
        std::copy(l, l + 64, in[0]);
        std::copy(r, r + 64, in[1]);
        rig.run(l, r, 64);

        std::fill(exchange, exchange + 8, 8.0f);
        std::fill(exchange + 8, exchange + 16, 0.5f);
        std::fill(exchange + 16, exchange + 24, 0.0f);
        std::fill(exchange + 40, exchange + 53, 0.0f);
        exchange[49] = 1.0f;
        float* dst[21] = {};
        dst[0] = out[0];
        dst[1] = out[1];
        dst[20] = exchange;
        const float* const src[2] = { in[0], in[1] };
        mfx::piapi::ProcInfo proc;
        proc._dst_arr = dst;
        proc._src_arr = src;
        proc._nbr_chn_in = 2;
        proc._nbr_chn_out = 2;
        proc._nbr_spl = 64;
        proc._evt_arr = event_ptrs;
        proc._nbr_evt = b == 0 ? 9 : 0;
        direct->process_block(proc);
        if (b < 4)
            continue;
        for (int i = 0; i < 64; ++i)
        {
            worst = std::max(worst, static_cast<double>(std::fabs(l[i] - out[0][i])));
            worst = std::max(worst, static_cast<double>(std::fabs(r[i] - out[1][i])));
            level = std::max(level, static_cast<double>(std::fabs(l[i])));
        }
    }
    EXPECT_LE(worst, 1e-6 * std::max(1.0, level));
}

// The ladder slot against the filter run directly with the same values, its input at 0.02 times the
// level and its output times 50, once both fades are over.
TEST(LibrarySlotTypes, LadderSlotRenderEqualsDirectRender)
{
    const auto* algo = algo_of(76);
    ASSERT_NE(algo, nullptr);
    for (const bool linear : { false, true })
    {
        SCOPED_TRACE(linear);
        SlotRig rig(76);
        rig.set(0, 0.1f); // LP2
        rig.set(11, 1.0f);
        rig.set(12, 1.0f);
        rig.set(13, linear ? 1.0f : 0.0f);
        const auto v = [&](int i) { return rig.slot->SG_PROC[i]->values[0]; };
        mfx::pi::AlgoRunner direct(*algo);
        direct.reset(48000.0);
        const float values[10] = {
            1.0f / 9.0f, v(1), linear ? v(2) : RZ_MoogLpf::shape_cutoff(v(2)), v(3), v(4), 0.0f, v(6), 0.0f, 0.0f, v(9)
        };
        for (int i = 0; i < 10; ++i)
            direct.set_param_nrm(i, values[i]);
        long clock = 0;
        double worst = 0.0, level = 0.0;
        for (int b = 0; b < 16; ++b)
        {
            float l[64], r[64], dl[64], dr[64];
            signal(l, r, clock);
            for (int i = 0; i < 64; ++i)
            {
                dl[i] = l[i] * 0.02f;
                dr[i] = r[i] * 0.02f;
            }
            rig.run(l, r, 64);
            float* const dst[2] = { dl, dr };
            const float* const src[2] = { dl, dr };
            direct.process_block(dst, 2, src, 2, 64);
            if (b < 4)
                continue;
            for (int i = 0; i < 64; ++i)
            {
                worst = std::max(worst, static_cast<double>(std::fabs(l[i] - 50.0f * dl[i])));
                worst = std::max(worst, static_cast<double>(std::fabs(r[i] - 50.0f * dr[i])));
                level = std::max(level, static_cast<double>(std::fabs(l[i])));
            }
        }
        EXPECT_LE(worst, 1e-5 * std::max(1.0, level));
    }
}

TEST(LibrarySlotTypes, RobustOnHostileInputAndParameters)
{
    // Loud, tiny and denormal input with every parameter at its ends: finite output everywhere.
    for (const Row& row : rows)
    {
        SlotRig rig(row.type);
        if (rig.slot->FX_LIBRARY == nullptr)
            continue;
        SCOPED_TRACE(row.type);
        for (const float end : { 0.0f, 1.0f })
        {
            for (int i = 0; i < row.sgs; ++i)
                rig.set(i, end);
            rig.set(row.on, 1.0f);
            rig.set(row.dry_wet, 1.0f);
            long clock = 0;
            for (int b = 0; b < 40; ++b)
            {
                float l[64], r[64];
                signal(l, r, clock);
                for (int i = 0; i < 64; ++i)
                {
                    const float s = b % 3 == 0 ? 40.0f : (b % 3 == 1 ? 1e-39f : 1.0f);
                    l[i] *= s;
                    r[i] *= s;
                }
                rig.run(l, r, 1 + (b * 7) % 64);
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "block " << b;
            }
        }
    }
}

namespace
{

// Largest output magnitude of `blocks` silent blocks.
float tail_of(SlotRig& rig, int blocks)
{
    float m = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        float l[64] = {}, r[64] = {};
        rig.run(l, r, 64);
        for (int i = 0; i < 64; ++i)
            m = std::max(m, std::max(std::fabs(l[i]), std::fabs(r[i])));
    }
    return m;
}

} // namespace

// With the dry/wet at 0 a gated type's effect hears nothing, while the reverb (no gate) keeps listening:
// once the dry/wet rises, only the reverb already has a tail.
TEST(LibrarySlotTypes, DryGateAndItsExceptionsOnRealEffects)
{
    struct Case
    {
        int type;
        bool tail_expected;
    };
    for (const Case c : { Case { 72, true }, Case { 62, false } })
    {
        SCOPED_TRACE(c.type);
        SlotRig rig(c.type);
        const lib::TypeInfo& info = *lib::type_info(c.type);
        rig.set(info.on, 1.0f);
        rig.set(info.dry_wet, 0.0f);
        long clock = 0;
        for (int b = 0; b < 40; ++b)
        {
            float l[64], r[64], l0[64];
            signal(l, r, clock);
            std::copy(l, l + 64, l0);
            rig.run(l, r, 64);
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR(l[i], l0[i], 1e-6f); // the input passes either way
        }
        rig.set(info.dry_wet, 1.0f);
        const float tail = tail_of(rig, 4);
        if (c.tail_expected)
            EXPECT_GT(tail, 1e-3f);
        else
            EXPECT_EQ(tail, 0.0f);
    }
}

// The plate's tail goes with the slot's clear, and a switch-on after a full fade-out starts from silence.
TEST(LibrarySlotTypes, PlateClearsAndStartsFromSilenceWhenSwitchedOn)
{
    SlotRig rig(88);
    rig.set(21, 1.0f);
    rig.set(20, 1.0f);
    long clock = 0;
    auto excite = [&]
    {
        for (int b = 0; b < 40; ++b)
        {
            float l[64], r[64];
            signal(l, r, clock);
            rig.run(l, r, 64);
        }
    };
    excite();
    ASSERT_GT(tail_of(rig, 2), 1e-3f);
    rig.slot->Clear_Buffers();
    EXPECT_LT(tail_of(rig, 4), 1e-6f);

    // Switched off until silent, then on again with silence in: no old tail.
    excite();
    rig.set(21, 0.0f);
    tail_of(rig, 5); // 320 samples: the fade-out is over
    EXPECT_FALSE(rig.slot->get_is_active());
    rig.set(21, 1.0f);
    EXPECT_LT(tail_of(rig, 4), 1e-6f);
}
