// The built plug-in, loaded through JUCE's plug-in hosting as a DAW would load it.
#include "plugin_host.h"
#include "test_home.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{

using Set = juce::AudioChannelSet;

std::unique_ptr<juce::AudioPluginInstance> load(const char* bundle, double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto p = tessmar_host::load_plugin(juce::File(bundle), rate, block, error);
    EXPECT_NE(p, nullptr) << error;
    return p;
}

juce::AudioProcessor::BusesLayout layout_of(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

// Renders a sine through the plug-in in blocks of `block` samples; returns the largest deviation of
// the output from the input over `total` samples after the half-second start-up crossfade, and
// whether everything stayed finite.
struct RenderResult
{
    float max_error = 0.0f;
    bool finite = true;
};

RenderResult render_sine(juce::AudioPluginInstance& p, double rate, int block, int total)
{
    tessmar_host::SimplePlayHead head;
    head.sample_rate = rate;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
    RenderResult r;
    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    const int warm = static_cast<int>(rate * 0.55); // the crossfade's level is summed in float: some margin
    for (int pos = 0; pos < warm + total; pos += block)
    {
        const int n = std::min(block, warm + total - pos);
        buf.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float s = 0.5f * std::sin(0.05f * static_cast<float>(pos + i));
            buf.setSample(0, i, s);
            buf.setSample(1, i, -s);
        }
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
        head.sample_position = pos;
        p.processBlock(buf, midi);
        for (int i = 0; i < n; ++i)
        {
            const float s = 0.5f * std::sin(0.05f * static_cast<float>(pos + i));
            for (int ch = 0; ch < 2; ++ch)
            {
                const float y = buf.getSample(ch, i);
                r.finite = r.finite && std::isfinite(y);
                if (pos + i >= warm)
                    r.max_error = std::max(r.max_error, std::abs(y - (ch == 0 ? s : -s)));
            }
        }
    }
    p.releaseResources();
    p.setPlayHead(nullptr);
    return r;
}

juce::MemoryBlock state_of(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock m;
    p.getStateInformation(m);
    return m;
}

// A state block in the plug-in's own format, complete enough that the plug-in writes it back
// byte for byte once it has taken it.
juce::MemoryBlock preset_block(const juce::String& name, int height)
{
    juce::XmlElement root("PRESET");
    auto* data = root.createNewChildElement("Preset_Data");
    data->setAttribute("SHO", 1);
    data->setAttribute("GUIH", height);
    data->setAttribute("LP", name);
    data->setAttribute("FV", 0);
    data->createNewChildElement("PR3")->setAttribute("PA", 25000);
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary(root, m);
    return m;
}

// The plug-in's own state, read through the hosting format.
juce::MemoryBlock own_state_of(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock m;
    juce::String error;
    EXPECT_TRUE(tessmar_host::get_plugin_state(p, m, error)) << error;
    return m;
}

} // namespace

TEST(HostVst3, BusesMidiAndIdentity)
{
    auto p = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "TORV Tessmar");
    EXPECT_EQ(p->getPluginDescription().manufacturerName, "TORV Audio");
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(p->acceptsMidi());
    EXPECT_TRUE(p->producesMidi());
    EXPECT_EQ(p->getLatencySamples(), 0);
    EXPECT_EQ(p->getTailLengthSeconds(), 0.0);
    // JUCE exposes a program list to VST3 hosts only for more than one program.

    struct Row
    {
        Set in, out;
        bool ok;
    };
    const Row rows[] = { { Set::mono(), Set::mono(), true },
                         { Set::mono(), Set::stereo(), true },
                         { Set::stereo(), Set::stereo(), true },
                         { Set::stereo(), Set::mono(), false },
                         { Set::create5point1(), Set::create5point1(), false } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE((r.in.getDescription() + " -> " + r.out.getDescription()).toStdString());
        EXPECT_EQ(p->checkBusesLayoutSupported(layout_of(r.in, r.out)), r.ok);
    }
}

TEST(HostVst3, OddBlockSizesAtSeveralRatesPassTheSoundThrough)
{
    auto p = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(p, nullptr);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 63, 64, 65, 4096 })
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, block " + juce::String(block));
            const auto r = render_sine(*p, rate, block, block == 1 ? 2000 : 3 * block + 17);
            EXPECT_TRUE(r.finite);
            // With no effect engine attached the processor is a straight wire once it has started.
            EXPECT_EQ(r.max_error, 0.0f);
        }
}

TEST(HostState, AGivenStateReachesThePluginInEveryFormat)
{
    for (const char* bundle : { TESSMAR_VST3_BUNDLE, TESSMAR_LV2_BUNDLE })
    {
        SCOPED_TRACE(bundle);
        auto p = load(bundle);
        ASSERT_NE(p, nullptr);
        const auto given = preset_block("Host Test", 480);
        ASSERT_NE(own_state_of(*p), given);
        juce::String error;
        ASSERT_TRUE(tessmar_host::set_plugin_state(*p, given, error)) << error;
        EXPECT_EQ(own_state_of(*p), given);
    }
}

TEST(HostVst3, StateRoundTripsAndBadBlocksKeepThePreviousState)
{
    auto a = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(a, nullptr);
    juce::String error;
    const auto given = preset_block("Host Test", 480);
    ASSERT_TRUE(tessmar_host::set_plugin_state(*a, given, error)) << error;
    const auto blob = state_of(*a);

    // The host's own saved form goes back unchanged.
    auto b = load(TESSMAR_VST3_BUNDLE);
    ASSERT_NE(b, nullptr);
    b->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(state_of(*b), blob);
    EXPECT_EQ(own_state_of(*b), given);

    // Bad blocks reach the plug-in itself (wrapped as the host expects) and change nothing.
    juce::MemoryBlock truncated(given.getData(), given.getSize() / 3);
    const char garbage[] = "\x01\x02garbage";
    for (const auto& bad : { juce::MemoryBlock(), truncated, juce::MemoryBlock(garbage, sizeof(garbage)) })
    {
        ASSERT_TRUE(tessmar_host::set_plugin_state(*b, bad, error)) << error;
        EXPECT_EQ(own_state_of(*b), given);
        b->setStateInformation(bad.getData(), static_cast<int>(bad.getSize()));
        EXPECT_EQ(own_state_of(*b), given);
        const auto r = render_sine(*b, 48000.0, 64, 640);
        EXPECT_TRUE(r.finite);
        EXPECT_EQ(r.max_error, 0.0f);
    }
}

TEST(HostLv2, LoadsAndRuns)
{
    auto p = load(TESSMAR_LV2_BUNDLE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    const auto r = render_sine(*p, 48000.0, 256, 2048);
    EXPECT_TRUE(r.finite);
    EXPECT_EQ(r.max_error, 0.0f);
}

// ---- the render tool ---------------------------------------------------------------------------

namespace
{

struct ToolRun
{
    int exit_code = -1;
    juce::String output;
};

ToolRun run_tool(const juce::StringArray& args)
{
    juce::StringArray cmd { TESSMAR_RENDER_TOOL };
    cmd.addArray(args);
    juce::ChildProcess proc;
    ToolRun r;
    if (!proc.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    r.output = proc.readAllProcessOutput();
    proc.waitForProcessToFinish(30000);
    r.exit_code = static_cast<int>(proc.getExitCode());
    return r;
}

juce::AudioBuffer<float> read_wav(const juce::File& f, double& rate)
{
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(m.createReaderFor(f));
    juce::AudioBuffer<float> b;
    if (reader == nullptr)
        return b;
    rate = reader->sampleRate;
    b.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

} // namespace

TEST(RenderTool, ASineThroughTheShellComesOutUnchanged)
{
    const auto dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile("render", "");
    ASSERT_TRUE(dir.createDirectory());
    const auto in = dir.getChildFile("in.wav");
    {
        juce::AudioBuffer<float> sine(2, 25000 + 9000); // the start-up crossfade (half a second), then the test
        for (int i = 0; i < sine.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                sine.setSample(ch, i, 0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * i / 44100.0f));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w(
            wav.createWriterFor(new juce::FileOutputStream(in), 44100.0, 2, 32, {}, 0));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->writeFromAudioSampleBuffer(sine, 0, sine.getNumSamples()));
    }
    // A saved state and a MIDI file ride along, as a DAW session would give them.
    const auto state = dir.getChildFile("state.bin");
    const auto given = preset_block("Render", 512);
    ASSERT_TRUE(state.replaceWithData(given.getData(), given.getSize()));
    const auto state_out = dir.getChildFile("state-out.bin");
    const auto mid = dir.getChildFile("notes.mid");
    {
        juce::MidiMessageSequence seq;
        seq.addEvent(juce::MidiMessage::noteOn(1, 64, 0.9f), 0);
        seq.addEvent(juce::MidiMessage::noteOff(1, 64), 480);
        juce::MidiFile file;
        file.setTicksPerQuarterNote(480);
        file.addTrack(seq);
        juce::FileOutputStream os(mid);
        ASSERT_TRUE(file.writeTo(os));
    }
    const auto out = dir.getChildFile("out.wav");
    const auto r =
        run_tool({ "--plugin", TESSMAR_VST3_BUNDLE, "--in", in.getFullPathName(), "--out", out.getFullPathName(),
                   "--block", "333", "--tempo", "97", "--state", state.getFullPathName(), "--state-out",
                   state_out.getFullPathName(), "--midi", mid.getFullPathName() });
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The state reached the hosted plug-in: it reads back as given.
    juce::MemoryBlock read_back;
    ASSERT_TRUE(state_out.loadFileAsData(read_back));
    EXPECT_EQ(read_back, given);

    double rate_in = 0, rate_out = 0;
    const auto a = read_wav(in, rate_in);
    const auto b = read_wav(out, rate_out);
    EXPECT_EQ(rate_out, 44100.0);
    ASSERT_EQ(b.getNumSamples(), a.getNumSamples());
    ASSERT_EQ(b.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 25000; i < a.getNumSamples(); ++i)
            ASSERT_EQ(b.getSample(ch, i), a.getSample(ch, i)) << "channel " << ch << " sample " << i;

    // The LV2 bundle takes the same state through its own host form.
    ASSERT_TRUE(state_out.deleteFile());
    read_back.reset();
    const auto lv2 = run_tool({ "--plugin", TESSMAR_LV2_BUNDLE, "--seconds", "0.1", "--out", out.getFullPathName(),
                                "--state", state.getFullPathName(), "--state-out", state_out.getFullPathName() });
    ASSERT_EQ(lv2.exit_code, 0) << lv2.output;
    ASSERT_TRUE(state_out.loadFileAsData(read_back));
    EXPECT_EQ(read_back, given);
    dir.deleteRecursively();
}

TEST(RenderTool, BadArgumentsGiveOneLineAndAFailure)
{
    const juce::TemporaryFile not_a_state;
    ASSERT_TRUE(not_a_state.getFile().replaceWithText("VC2! but not a state"));
    const juce::StringArray cases[] = {
        {}, // no --out
        { "--out", "/tmp/x.wav", "--rate", "fast" },
        { "--out", "/tmp/x.wav", "--block", "0" },
        { "--out", "/tmp/x.wav", "--bogus", "1" },
        { "--out", "/tmp/x.wav", "--plugin", "/nonexistent/Plugin.vst3" },
        { "--out", "/tmp/x.wav", "--in", "/nonexistent.wav" },
        { "--out", "/tmp/x.wav", "--tempo", "-3" },
        { "--out", "/tmp/x.wav", "--state", "/nonexistent.bin" },
        { "--out", "/tmp/x.wav", "--state", not_a_state.getFile().getFullPathName() },
        { "--out" },
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" ").toStdString());
        const auto r = run_tool(args);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_TRUE(r.output.startsWith("tessmar-render: ")) << r.output;
        EXPECT_EQ(r.output.trimEnd().indexOfChar('\n'), -1) << "one line only";
    }
}
