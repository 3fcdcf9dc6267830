// tessmar-render: runs audio through the built plug-in the way a DAW does and writes the result.
//
//   tessmar-render --out out.wav [--in in.wav | --tone HZ [--seconds S]] [--plugin BUNDLE]
//                  [--rate HZ] [--block N] [--tempo BPM] [--midi FILE.mid] [--state FILE]
//                  [--state-out FILE]
//
// --state hands a block in the plug-in's own format ("VC2!" binary XML) to the plug-in before the
// render (a regular file of at most 16 MiB); --state-out writes the plug-in's state, in the same
// format, after the render.
// Without --in it renders a sine tone (default 440 Hz, 2 s, amplitude 0.5, stereo). The output is a
// 32-bit float WAV at the given rate. Every error is one line on stderr and a non-zero exit.
#include "docs/shape_files.h"
#include "docs/xml_guard.h"
#include "plugin_host.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#ifndef TESSMAR_DEFAULT_PLUGIN
#define TESSMAR_DEFAULT_PLUGIN ""
#endif

namespace
{

int fail(const juce::String& message)
{
    std::fprintf(stderr, "tessmar-render: %s\n", message.toRawUTF8());
    return 1;
}

bool parse_number(const juce::String& text, double& out)
{
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("0123456789.-+eE"))
        return false;
    out = t.getDoubleValue();
    return std::isfinite(out);
}

juce::File to_file(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// The presets' own limit; a device or a growing file is never read without end.
constexpr juce::int64 kMaxStateBytes = 16 * 1024 * 1024;

// Reads a state file: a regular file (links followed) of at most kMaxStateBytes. Anything else is
// one line in `error`.
bool read_state_file(const juce::File& file, juce::MemoryBlock& data, juce::String& error)
{
    if (sgxml::read_regular_file(file, kMaxStateBytes, data))
        return true;
    // Why not, for the message (stat only: nothing here opens a FIFO).
    const auto path = file.getFullPathName();
    std::error_code ec;
    const std::filesystem::path p(path.toStdString());
    if (std::filesystem::exists(p, ec) && !std::filesystem::is_regular_file(p, ec))
        error = "state file is not a regular file: " + path;
    else if (std::filesystem::is_regular_file(p, ec) && std::filesystem::file_size(p, ec) > kMaxStateBytes)
        error = "state file is over the 16 MiB limit: " + path;
    else
        error = "cannot read state file: " + path;
    return false;
}

// Whether `file` is a regular file (links followed). stat opens nothing, so a FIFO, which would
// block the open until a writer comes, or a device is refused without touching it.
bool is_regular_file(const juce::File& file)
{
    struct stat st
    {
    };
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

int run(const juce::StringArray& args)
{
    std::map<juce::String, juce::String> opt;
    static const juce::StringArray known { "--out",   "--in",    "--tone", "--seconds", "--plugin",   "--rate",
                                           "--block", "--tempo", "--midi", "--state",   "--state-out" };
    for (int i = 0; i < args.size(); ++i)
    {
        if (!known.contains(args[i]))
            return fail("unknown argument: " + args[i]);
        if (i + 1 >= args.size())
            return fail("missing value after " + args[i]);
        opt[args[i]] = args[i + 1];
        ++i;
    }
    if (opt.count("--out") == 0)
        return fail("missing --out FILE.wav");
    if (opt.count("--in") != 0 && opt.count("--tone") != 0)
        return fail("give either --in or --tone, not both");

    double rate = 48000.0, block = 512.0, tempo = 120.0, tone = 440.0, seconds = 2.0;
    if (opt.count("--rate") != 0 && (!parse_number(opt["--rate"], rate) || rate < 8000.0 || rate > 384000.0))
        return fail("--rate must be a number from 8000 to 384000");
    if (opt.count("--block") != 0 && (!parse_number(opt["--block"], block) || block < 1.0 || block > 65536.0))
        return fail("--block must be a number from 1 to 65536");
    if (opt.count("--tempo") != 0 && (!parse_number(opt["--tempo"], tempo) || tempo <= 0.0 || tempo > 999.0))
        return fail("--tempo must be a number above 0 and up to 999");
    if (opt.count("--tone") != 0 && (!parse_number(opt["--tone"], tone) || tone <= 0.0 || tone >= rate / 2.0))
        return fail("--tone must be a frequency above 0 and below half the rate");
    if (opt.count("--seconds") != 0 && (!parse_number(opt["--seconds"], seconds) || seconds <= 0.0 || seconds > 600.0))
        return fail("--seconds must be a number above 0 and up to 600");
    const int block_size = static_cast<int>(block);

    // ---- input -----------------------------------------------------------------------------
    juce::AudioBuffer<float> input;
    if (opt.count("--in") != 0)
    {
        const auto file = to_file(opt["--in"]);
        if (!file.exists())
            return fail("input not found: " + file.getFullPathName());
        if (!is_regular_file(file))
            return fail("input is not a regular file: " + file.getFullPathName());
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        if (reader == nullptr)
            return fail("cannot read input as WAV or AIFF: " + file.getFullPathName());
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail("input must be mono or stereo");
        if (reader->lengthInSamples > static_cast<juce::int64>(rate * 600.0))
            return fail("input longer than 600 s");
        if (opt.count("--rate") == 0)
            rate = reader->sampleRate;
        input.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&input, 0, input.getNumSamples(), 0, true, true);
    }
    else
    {
        const int n = static_cast<int>(seconds * rate);
        input.setSize(2, n);
        for (int i = 0; i < n; ++i)
        {
            const float s =
                0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * tone * i / rate));
            input.setSample(0, i, s);
            input.setSample(1, i, s);
        }
    }

    // ---- MIDI --------------------------------------------------------------------------------
    juce::MidiMessageSequence midi_events;
    if (opt.count("--midi") != 0)
    {
        const auto file = to_file(opt["--midi"]);
        if (file.exists() && !is_regular_file(file))
            return fail("MIDI file is not a regular file: " + file.getFullPathName());
        juce::FileInputStream in(file);
        juce::MidiFile midi;
        if (!in.openedOk() || !midi.readFrom(in))
            return fail("cannot read MIDI file: " + file.getFullPathName());
        if (midi.getTimeFormat() > 0)
        {
            // Tempo changes in the file decide the timing; the host tempo then only feeds the play head.
            midi.convertTimestampTicksToSeconds();
        }
        for (int t = 0; t < midi.getNumTracks(); ++t)
            midi_events.addSequence(*midi.getTrack(t), 0.0);
        midi_events.sort();
    }

    // ---- plug-in -----------------------------------------------------------------------------
    const juce::String plugin_path =
        opt.count("--plugin") != 0 ? opt["--plugin"] : juce::String(TESSMAR_DEFAULT_PLUGIN);
    if (plugin_path.isEmpty())
        return fail("no plug-in given (--plugin BUNDLE)");
    juce::String error;
    auto plugin = tessmar_host::load_plugin(to_file(plugin_path), rate, block_size, error);
    if (plugin == nullptr)
        return fail(error);

    const int in_ch = input.getNumChannels();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in_ch == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!plugin->setBusesLayout(layout))
        return fail("plug-in refused the bus layout");

    tessmar_host::SimplePlayHead play_head;
    play_head.bpm = tempo;
    play_head.sample_rate = rate;
    plugin->setPlayHead(&play_head);
    plugin->setRateAndBufferSizeDetails(rate, block_size);
    plugin->prepareToPlay(rate, block_size);

    if (opt.count("--state") != 0)
    {
        juce::MemoryBlock state;
        if (!read_state_file(to_file(opt["--state"]), state, error))
            return fail(error);
        // The plug-in's own guarded reader: JUCE's parser alone overruns its stack on deep nesting
        // and never returns from some texts.
        if (sgxml::parse_binary_xml(state.getData(), state.getSize()) == nullptr)
            return fail("state file is not a plug-in state block (binary XML): " + opt["--state"]);
        if (!tessmar_host::set_plugin_state(*plugin, state, error))
            return fail(error);
    }

    // ---- render --------------------------------------------------------------------------------
    const int total = input.getNumSamples();
    const int channels = std::max(2, in_ch);
    juce::AudioBuffer<float> output(2, total);
    juce::AudioBuffer<float> buffer(channels, block_size);
    juce::MidiBuffer midi_block;
    int next_event = 0;
    for (int pos = 0; pos < total; pos += block_size)
    {
        const int n = std::min(block_size, total - pos);
        buffer.setSize(channels, n, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < in_ch; ++ch)
            buffer.copyFrom(ch, 0, input, ch, pos, n);

        midi_block.clear();
        while (next_event < midi_events.getNumEvents())
        {
            const auto& msg = midi_events.getEventPointer(next_event)->message;
            const auto at = static_cast<juce::int64>(msg.getTimeStamp() * rate);
            if (at >= pos + n)
                break;
            if (!msg.isMetaEvent())
                midi_block.addEvent(msg, static_cast<int>(std::max<juce::int64>(0, at - pos)));
            ++next_event;
        }

        play_head.sample_position = pos;
        plugin->processBlock(buffer, midi_block);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom(ch, pos, buffer, ch, 0, n);
    }
    plugin->releaseResources();

    if (opt.count("--state-out") != 0)
    {
        juce::MemoryBlock state;
        if (!tessmar_host::get_plugin_state(*plugin, state, error))
            return fail(error);
        if (!to_file(opt["--state-out"]).replaceWithData(state.getData(), state.getSize()))
            return fail("cannot write state file: " + opt["--state-out"]);
    }

    // ---- output --------------------------------------------------------------------------------
    const auto out_file = to_file(opt["--out"]);
    if (!out_file.getParentDirectory().isDirectory())
        return fail("output folder does not exist: " + out_file.getParentDirectory().getFullPathName());
    juce::TemporaryFile temp(out_file);
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        if (!stream->openedOk())
            return fail("cannot write output: " + out_file.getFullPathName());
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return fail("cannot create a WAV writer");
        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer(output, 0, total))
            return fail("cannot write output: " + out_file.getFullPathName());
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return fail("cannot write output: " + out_file.getFullPathName());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    const juce::ScopedJuceInitialiser_GUI juce_init;
    return run(args);
}
