// Presets and state of generators with long curves, on the default structure:
// - BM_LoadPresetText: a preset text file of about 1 MB (drawn-sized curves on many generators) read,
//   decoded and applied by the root, as a preset load does; counter text_bytes.
// - BM_DecodePresetText: the decoding alone (Base64, zip, XML into JUCE's tree) of the same text, and
//   BM_DecodePresetDocument, the same into the flat document a preset load reads; next to
//   BM_Reference_JuceBase64, JUCE's own Base64 reader over the same characters, and
//   BM_Reference_JuceParseXml, JUCE's XML parser alone over the document the text holds
//   (counter xml_bytes).
#include <benchmark/benchmark.h>

#include "long_curves.h"
#include "preset_fixture.h"
#include "preset_text.h"

namespace
{

using chain_test::PresetRoot;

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
        const auto generators = long_curves::curve_generators(*r.root);
        for (int curves = 1; curves <= 64 && size_t(file.getSize()) < bytes; ++curves)
        {
            std::mt19937 rng(7);
            for (SG* s : generators)
                long_curves::set_curves(s, curves, 256, rng);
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

void BM_DecodePresetDocument(benchmark::State& state)
{
    BigPreset& p = one_megabyte();
    for (auto _ : state)
    {
        sgxml::Document doc;
        if (tessmar::presets::decode_preset_text(static_cast<const char*>(p.text.getData()), p.text.getSize(), {},
                                                 doc) != tessmar::presets::LOAD_OK ||
            doc.plain == nullptr)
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

void BM_Reference_JuceParseXml(benchmark::State& state)
{
    BigPreset& p = one_megabyte();
    std::unique_ptr<juce::XmlElement> xml;
    tessmar::presets::decode_preset_text(static_cast<const char*>(p.text.getData()), p.text.getSize(), {}, xml);
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary(*xml, binary);
    // The text of JUCE's binary block: after "VC2!" and the length, up to the closing zero.
    const juce::String document(juce::CharPointer_UTF8(static_cast<const char*>(binary.getData()) + 8));
    for (auto _ : state)
        benchmark::DoNotOptimize(juce::parseXML(document));
    state.counters["xml_bytes"] = double(document.getNumBytesAsUTF8());
}

} // namespace

BENCHMARK(BM_LoadPresetText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePresetText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePresetDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Reference_JuceBase64)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Reference_JuceParseXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
