// Presets and state of generators with long curves, on the default structure:
// - BM_LoadPresetText: a preset text file of about 1 MB (drawn-sized curves on many generators) read,
//   decoded and applied by the root, as a preset load does; counter text_bytes.
// - BM_DecodePresetText: the decoding alone (Base64, zip, XML) of the same text, next to
//   BM_Reference_JuceBase64, JUCE's own Base64 reader over the same characters.
#include <benchmark/benchmark.h>

#include "preset_fixture.h"
#include "preset_text.h"

#include <random>

namespace
{

using chain_test::PresetRoot;

// The masters whose curves a preset holds.
std::vector<SG*> curve_generators(Engine_FX_Chain& root)
{
    std::vector<SG*> out;
    for (SG* m : *root.MASTER_SG_CHAIN)
    {
        if (m == nullptr || m->data->SG_IS_PANEL_LAYER != 0 || m->data->SG_VPG[KALP_VPG_PRESET] == -1 ||
            m->data->SG_MODE >= 2)
            continue;
        const SG_Data& d = *m->data;
        if (SG* s = root.get_SG(d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG))
            out.push_back(s);
    }
    return out;
}

KALP_SHAPE_Store* random_curve(int segments, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto* store = new KALP_SHAPE_Store();
    float y = u(rng);
    for (int k = 0; k < segments; ++k)
    {
        const float y1 = u(rng);
        store->push_segment(new KALP_SHAPE_SEGMENT_Store(float(k) / float(segments), y, u(rng), u(rng),
                                                         float(k + 1) / float(segments), y1));
        y = y1;
    }
    return store;
}

// Every generator with curves gets the same number of curves of 256 segments, as many as it takes for
// the preset text to reach `bytes`.
struct BigPreset
{
    PresetRoot r;
    juce::File file;
    juce::MemoryBlock text;

    explicit BigPreset(size_t bytes)
    {
        r.load_default();
        r.make_params();
        file = r.presets.dir.getChildFile("Big.txt");
        const auto generators = curve_generators(*r.root);
        for (int curves = 1; curves <= 64 && size_t(file.getSize()) < bytes; ++curves)
        {
            std::mt19937 rng(7);
            for (SG* s : generators)
            {
                s->clear_SG_LFO_SHAPE();
                for (int c = 0; c < curves; ++c)
                    s->SG_LFO_SHAPE->push_back(random_curve(256, rng));
                s->Update_Morph();
            }
            r.root->Save_TORV_Preset(file.getFullPathName(), true, {}, false);
        }
        file.loadFileAsData(text);
    }
};

BigPreset& one_megabyte()
{
    static BigPreset preset(1 << 20);
    return preset;
}

void BM_LoadPresetText(benchmark::State& state)
{
    BigPreset& p = one_megabyte();
    const juce::String path = p.file.getFullPathName();
    for (auto _ : state)
        if (!p.r.root->Load_TORV_Preset(path, nullptr, false, nullptr))
            state.SkipWithError("load failed");
    p.r.take_codes();
    state.counters["text_bytes"] = double(p.text.getSize());
}

void BM_DecodePresetText(benchmark::State& state)
{
    BigPreset& p = one_megabyte();
    for (auto _ : state)
    {
        std::unique_ptr<juce::XmlElement> xml;
        if (tessmar::presets::decode_preset_text(static_cast<const char*>(p.text.getData()), p.text.getSize(), {},
                                                 xml) != tessmar::presets::LOAD_OK)
            state.SkipWithError("decode failed");
    }
    state.counters["text_bytes"] = double(p.text.getSize());
}

void BM_Reference_JuceBase64(benchmark::State& state)
{
    BigPreset& p = one_megabyte();
    const std::string_view text(static_cast<const char*>(p.text.getData()), p.text.getSize());
    const size_t first = text.find(':');
    const size_t second = text.find(':', first + 1);
    const std::string base64(text.substr(first + 1, second - first - 1));
    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        juce::Base64::convertFromBase64(out, base64.c_str());
        benchmark::DoNotOptimize(out.getData());
    }
    state.counters["base64_bytes"] = double(base64.size());
}

} // namespace

BENCHMARK(BM_LoadPresetText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePresetText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Reference_JuceBase64)->Unit(benchmark::kMillisecond)->MinTime(2.0);
