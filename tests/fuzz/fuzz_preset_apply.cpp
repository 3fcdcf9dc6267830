// Fuzz target for what a whole processor does with a document it did not write: the bytes go to the
// processor as a host's state, the way the VST3 wrapper hands one over (the wrapper's own data at its
// end checked, and read by JUCE's reader only when the check lets it through), then as the LV2
// client's state string, then into a preset file that is read and applied the way a user's preset
// load is. After each, a few blocks of 64 frames are played so that values the documents set are also
// heard; any output sample that is NaN or infinite stops the run.
//
// Inputs that start with "<" are taken as the text of the document: it is wrapped as JUCE's binary
// XML for the state (and that in Base64 behind its byte count for the LV2 string), and zipped and
// Base64-encoded behind the right header for the preset file, so mutated elements and attribute values
// reach the engine without the fuzzer having to learn the wrappers. Any other input is used as it is,
// for all three.
//
// With TESSMAR_FUZZ_SEEDS=<folder> set, the target writes its seeds there and exits: every factory
// preset as a file and as its document's text, and the host state each one leaves, as a document and
// as the VST3 and the LV2 hand it over.
#include "PluginProcessor.h"
#include "fuzz_processor.h"
#include "platform_paths.h"
#include "preset_text.h"
#include "docs/xml_guard.h"
#include "host_state_guard.h"
#include "processor_engine.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int kFrames = 64;
constexpr int kBlocks = 4;

// Never destroyed: JUCE's own statics would be gone by then.
juce::String g_presets;
// One processor for the whole run (making one takes far longer than an input), and the state it
// had when made. Never destroyed either.
KALPAudioProcessor* g_processor = nullptr;
juce::MemoryBlock g_baseline;
// Where the wrapper's bypass switch would go.
bool g_bypass = false;

juce::MemoryBlock binary_text(const void* text, size_t size)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(static_cast<int>(size));
    out.write(text, size);
    out.writeByte(0);
    return out.getMemoryBlock();
}

// The preset file around an entry's bytes, as the preset writer lays it out.
juce::MemoryBlock preset_file(const juce::String& device, const juce::MemoryBlock& entry)
{
    juce::ZipFile::Builder builder;
    builder.addEntry(new juce::MemoryInputStream(entry, true), 9, "Fuzz", juce::Time(0));
    juce::MemoryOutputStream archive;
    builder.writeToStream(archive, nullptr);
    const juce::String text =
        device + "_PRESET:" + juce::Base64::toBase64(archive.getData(), archive.getDataSize()) + ":ENDFuzz(A00)";
    juce::MemoryBlock bytes;
    bytes.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    return bytes;
}

// The VST3 wrapper's end after a state, as it writes it: eight zero bytes, its data (the bypass
// switch), the data's size and the tag.
juce::MemoryBlock with_vst3_end(const juce::MemoryBlock& state)
{
    juce::ValueTree data("JUCEPrivateData");
    data.setProperty("Bypass", juce::var(false), nullptr);
    juce::MemoryOutputStream out;
    out.write(state.getData(), state.getSize());
    out.writeInt64(0);
    const auto start = out.getDataSize();
    data.writeToStream(out);
    out.writeInt64(static_cast<juce::int64>(out.getDataSize() - start));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// What the VST3 wrapper does with a host's state block.
void apply_as_vst3(const juce::MemoryBlock& block)
{
    size_t own = 0, offset = 0, size = 0;
    if (!tessmar_read_vst3_state_end(block.getData(), block.getSize(), own, offset, size))
        return;
    if (size > 0)
    {
        const auto data = juce::ValueTree::readFromData(static_cast<const char*>(block.getData()) + offset, size);
        g_bypass = static_cast<bool>(data.getProperty("Bypass", juce::var(false)));
    }
    if (own > 0)
        g_processor->setStateInformation(block.getData(), static_cast<int>(own));
}

// What the LV2 client does with a host's state string.
void apply_as_lv2(const char* text, size_t size)
{
    juce::MemoryBlock block;
    if (tessmar_lv2_state_from_text(text, size, block))
        g_processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

void play(const char* stage)
{
    KALPAudioProcessor& p = *g_processor;
    juce::AudioBuffer<float> buffer(2, kFrames);
    juce::MidiBuffer midi;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kFrames; ++i)
                buffer.setSample(ch, i, 0.5f * std::sin(0.05f * float(b * kFrames + i) * float(ch + 1)));
        midi.clear();
        if (b == 1)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), 0);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kFrames; ++i)
                if (!std::isfinite(buffer.getSample(ch, i)))
                {
                    std::fprintf(stderr, "output not finite after the %s: block %d, channel %d, frame %d\n", stage, b,
                                 ch, i);
                    std::abort();
                }
    }
}

std::unique_ptr<KALPAudioProcessor> fresh_processor()
{
    auto p = std::make_unique<KALPAudioProcessor>();
    p->set_ms_clock([] { return uint32_t(0); });
    p->prepareToPlay(48000.0, kFrames);
    return p;
}

// The state written straight from the engine: getStateInformation would wait for the end of a
// block that never comes, the host having just played.
juce::MemoryBlock saved_state()
{
    return fuzz_processor::saved_state(*g_processor);
}

// Whatever a document set, the state saved from it is one the plug-in reads back.
void check_saved_state(const char* stage)
{
    const juce::MemoryBlock saved = saved_state();
    const auto xml = sgxml::parse_binary_xml(saved.getData(), saved.getSize());
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("PRESET"))
    {
        std::fprintf(stderr, "the state saved after the %s does not read back\n", stage);
        std::abort();
    }
}

// Each input starts from the state the processor was made with, its effects' buffers cleared. The
// baseline carries no editor height, so it would leave the name an earlier input gave.
void start_from_baseline()
{
    g_processor->setStateInformation(g_baseline.getData(), static_cast<int>(g_baseline.getSize()));
    g_processor->get_engine()->set_current_preset({});
    g_processor->get_engine()->clear_buffers_after_load();
    g_processor->prepareToPlay(48000.0, kFrames);
}

void write_seeds(const juce::File& folder)
{
    folder.createDirectory();
    int n = 0;
    for (const auto& file : juce::File(g_presets).findChildFiles(juce::File::findFiles, true, "*.txt"))
    {
        const juce::String tag = juce::String(n++);
        file.copyFileTo(folder.getChildFile("preset-" + tag + ".txt"));
        std::unique_ptr<juce::XmlElement> xml;
        const juce::String text = file.loadFileAsString();
        if (tessmar::presets::decode_preset_text(text, {}, xml) == tessmar::presets::LOAD_OK && xml != nullptr)
            folder.getChildFile("document-" + tag + ".xml").replaceWithText(xml->toString());
        start_from_baseline();
        if (!g_processor->load_preset_now(file.getFullPathName()))
            continue;
        const juce::MemoryBlock state = saved_state();
        if (const auto doc = juce::AudioProcessor::getXmlFromBinary(state.getData(), int(state.getSize())))
            folder.getChildFile("state-" + tag + ".xml").replaceWithText(doc->toString());
        const juce::MemoryBlock vst3 = with_vst3_end(state);
        folder.getChildFile("state-" + tag + ".vst3").replaceWithData(vst3.getData(), vst3.getSize());
        folder.getChildFile("state-" + tag + ".lv2").replaceWithText(state.toBase64Encoding());
    }
    std::printf("%d factory presets written as seeds into %s\n", n, folder.getFullPathName().toRawUTF8());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_processor::start_run();
    g_processor = fresh_processor().release(); // makes the folders and writes the factory presets
    g_baseline = saved_state();
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(g_presets, unused);
    if (const char* seeds = std::getenv("TESSMAR_FUZZ_SEEDS"); seeds != nullptr && *seeds != '\0')
    {
        write_seeds(juce::File(juce::String::fromUTF8(seeds)));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool text = size > 0 && data[0] == '<';
    KALPAudioProcessor& p = *g_processor;
    const juce::String device = juce::String::fromUTF8(p.get_engine()->device_name());

    const juce::MemoryBlock state = text ? binary_text(data, size) : juce::MemoryBlock(data, size);
    start_from_baseline();
    apply_as_vst3(state);
    play("VST3 host state");
    check_saved_state("VST3 host state");

    start_from_baseline();
    if (text)
    {
        const juce::String encoded = state.toBase64Encoding();
        apply_as_lv2(encoded.toRawUTF8(), encoded.getNumBytesAsUTF8());
    }
    else
    {
        apply_as_lv2(reinterpret_cast<const char*>(data), size);
    }
    play("LV2 host state");
    check_saved_state("LV2 host state");

    start_from_baseline();
    const juce::File file(g_presets + "Fuzz input.txt");
    const juce::MemoryBlock preset = text ? preset_file(device, state) : juce::MemoryBlock(data, size);
    file.replaceWithData(preset.getData(), preset.getSize());
    p.load_preset_now(file.getFullPathName());
    play("preset load");
    check_saved_state("preset load");
    file.deleteFile();
    return 0;
}
