// The state copied out of the engine and written from the copy: byte for byte what JUCE's binary
// XML writer gives for the "PRESET" element the engine fills, on curves and values of every kind.
#include "preset_fixture.h"
#include "preset_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace chain_test;

namespace
{

juce::MemoryBlock juce_bytes(Engine_FX_Chain& root, int height)
{
    juce::XmlElement preset("PRESET");
    root.fill_XML_KALP_PRESET(&preset, height, true);
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary(preset, m);
    return m;
}

juce::MemoryBlock copied_bytes(Engine_FX_Chain& root, int height)
{
    tessmar::PresetState state;
    while (!root.copy_preset_state(state))
        state.make_room();
    juce::MemoryBlock m;
    tessmar::write_preset_state(state, height, m);
    return m;
}

// A curve of `n` segments with positions, heights and bends of every kind: thirds, whole 64ths,
// exact 0.5 bends (not written), ends and random values, and one null segment in the list.
KALP_SHAPE_Store* varied_curve(int n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> xs { 0.0f };
    for (int k = 1; k < n; ++k)
        xs.push_back(k % 3 == 0 ? float(k) / float(n) : k % 3 == 1 ? std::floor(u(rng) * 64.0f) / 64.0f : u(rng));
    std::sort(xs.begin(), xs.end());
    xs.push_back(1.0f);
    auto* store = new KALP_SHAPE_Store();
    float y = u(rng);
    for (int k = 0; k < n; ++k)
    {
        const float y1 = k % 5 == 0 ? 1.0f : k % 7 == 0 ? 0.0f : u(rng);
        store->push_segment(new KALP_SHAPE_SEGMENT_Store(xs[size_t(k)], y, k % 2 ? 0.5f : u(rng), k % 3 ? u(rng) : 0.5f,
                                                         xs[size_t(k + 1)], y1));
        y = y1;
    }
    if (n > 2)
        store->segments->insert(store->segments->begin() + 1, nullptr);
    store->ST = n % 2 ? 0.0f : u(rng);
    store->SP = n % 3 ? 1.0f : 1.0f + u(rng) * 7.0f;
    store->LI = n % 4 == 0;
    return store;
}

} // namespace

TEST(PresetState, WrittenCopyIsWhatJucesWriterGivesForThePresetElement)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int with_curves = 0;
    for (SG* m : *r.root->MASTER_SG_CHAIN)
    {
        SG* s = r.root->get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
        if (s == nullptr)
            continue;
        SG_Data& d = *s->data;
        d.SG_GUI_POS_CURRENT_IN = rng() % 3 == 0 ? 0.0f : u(rng);
        d.SG_MIDIMAP_CH = int(rng() % 3) - 1;
        d.SG_MIDIMAP_CC = int(rng() % 128);
        d.METAFLOAT = rng() % 2 ? 0.0f : u(rng);
        d.METAINT = int(rng() % 4) - 1;
        d.METABOOL = uint8_t(rng() % 2);
        d.SG_GRID_X = int(rng() % 64);
        if (s->SG_LFO_SHAPE == nullptr || m->data->SG_MODE >= 2)
            continue;
        ++with_curves;
        s->clear_SG_LFO_SHAPE();
        const int curves = with_curves % 4; // none at all, then one to three
        for (int c = 0; c < curves; ++c)
            s->SG_LFO_SHAPE->push_back(c == 1 ? new KALP_SHAPE_Store() : varied_curve(1 + int(rng() % 40), rng));
    }
    ASSERT_GT(with_curves, 8);

    const juce::String names[] = { "Plain", "A & B <\"quoted\"> 'x'",
                                   juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x82\xac"), "" };
    for (const auto& name : names)
        for (const bool modified : { false, true })
            for (const int height : { 0, 480 })
            {
                SCOPED_TRACE(name + (modified ? " modified " : " ") + juce::String(height));
                r.root->PRESET_NAME = name;
                r.root->PRESET_MODIFIED = modified;
                r.root->PRESET_FAVOURITE = modified;
                EXPECT_EQ(copied_bytes(*r.root, height), juce_bytes(*r.root, height));
            }

    // A copy into too little room fails before it writes anything, and says how much it needs.
    tessmar::PresetState small;
    EXPECT_FALSE(r.root->copy_preset_state(small));
    EXPECT_TRUE(small.generators.empty() && small.curves.empty() && small.segments.empty());
    EXPECT_GT(small.needed_segments, 0u);
    small.make_room();
    EXPECT_TRUE(r.root->copy_preset_state(small));

    // A root without masters: an empty "PRESET" element.
    PresetRoot empty;
    EXPECT_EQ(copied_bytes(*empty.root, 480), juce_bytes(*empty.root, 480));
}
