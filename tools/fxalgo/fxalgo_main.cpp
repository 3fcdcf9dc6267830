// fxalgo: runs one registered effect algorithm the way an effect slot drives it (two channels,
// blocks of at most 64 samples, parameter events through the descriptor).
//
//   fxalgo list
//   fxalgo params NAME
//   fxalgo render NAME IN.wav OUT.wav [INDEX=VALUE ...]
//   fxalgo latency NAME RATE
//   fxalgo bench NAME [INDEX=VALUE ...]
//
// VALUE is a natural value (a number or a label the descriptor reads, e.g. "Square"), or
// "nrm:X" for a normalised value 0..1. Every error is one line on stderr and a non-zero exit.
#include "common/AlgoRegistry.h"
#include "common/AlgoRunner.h"
#include "platform/denormals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using mfx::pi::AlgoEntry;
using mfx::pi::AlgoRunner;

constexpr const char* usage = "usage: fxalgo list | params NAME | render NAME IN.wav OUT.wav [INDEX=VALUE ...] | "
                              "latency NAME RATE | bench NAME [INDEX=VALUE ...]";

// Returns 1 so that a command can end with "return fail(...)". Helpers that return something else
// ignore the result and report the failure through a null pointer or false.
int fail(const std::string& message)
{
    std::fprintf(stderr, "fxalgo: %s\n", message.c_str());
    return 1;
}

// Accepts the text only if strtod consumes all of it and the result is finite: "1.5x", "inf" and
// "1e999" all fail. val may have been overwritten even when the result is false.
bool parse_double(const std::string& txt, double& val)
{
    if (txt.empty())
    {
        return false;
    }
    char* end = nullptr;
    val = std::strtod(txt.c_str(), &end);
    return end == txt.c_str() + txt.size() && std::isfinite(val);
}

// Takes digits only, so a sign is refused and an accepted index is never negative. The limit of
// nine digits keeps the largest value, 999999999, within a 32-bit int, and atoi cannot overflow.
bool parse_int(const std::string& txt, int& val)
{
    if (txt.empty() || txt.size() > 9 || txt.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    val = std::atoi(txt.c_str());
    return true;
}

const AlgoEntry* find_or_fail(const std::string& name)
{
    const AlgoEntry* entry = mfx::pi::find_algo(name);
    if (entry == nullptr)
    {
        fail("unknown algorithm \"" + name + "\" (fxalgo list shows the names)");
    }
    return entry;
}

// Queues every INDEX=VALUE argument as an event of the runner's next block.
bool apply_param_args(AlgoRunner& runner, const std::vector<std::string>& args)
{
    for (const auto& arg : args)
    {
        // The first "=" splits the argument, so the value itself may contain another one.
        const auto eq = arg.find('=');
        int index = -1;
        if (eq == std::string::npos || !parse_int(arg.substr(0, eq), index))
        {
            fail("bad parameter argument \"" + arg + "\" (expected INDEX=VALUE)");
            return false;
        }
        if (index >= runner.get_nbr_param())
        {
            fail("parameter index " + std::to_string(index) + " out of range (the algorithm has " +
                 std::to_string(runner.get_nbr_param()) + " parameters)");
            return false;
        }
        const std::string txt = arg.substr(eq + 1);
        const auto& desc = runner.use_param_desc(index);
        double val = 0;
        // rfind with position 0 tests the prefix only and does not search the rest of the text.
        if (txt.rfind("nrm:", 0) == 0)
        {
            if (!parse_double(txt.substr(4), val) || val < 0 || val > 1)
            {
                fail("bad normalised value in \"" + arg + "\" (expected 0..1)");
                return false;
            }
            runner.set_param_nrm(index, val);
            continue;
        }
        // A plain number wins; the descriptor is asked to read the text as a label only when it is
        // not one.
        if (!parse_double(txt, val) && !desc.conv_str_to_nat(val, txt))
        {
            fail("unreadable value in \"" + arg + "\"");
            return false;
        }
        // The two ends are put in order first, so the check also works for a descriptor whose
        // natural minimum is the larger number.
        const double lo = std::min(desc.get_nat_min(), desc.get_nat_max());
        const double hi = std::max(desc.get_nat_min(), desc.get_nat_max());
        // Written as a negated "inside" test so that a NaN coming from the descriptor's conversion
        // is refused too.
        if (!(val >= lo && val <= hi))
        {
            char range[128];
            std::snprintf(range, sizeof(range), "%g..%g", lo, hi);
            fail("value in \"" + arg + "\" outside the natural range " + range);
            return false;
        }
        if (!runner.set_param_nat(index, val))
        {
            fail("too many parameter arguments");
            return false;
        }
    }
    return true;
}

int cmd_list()
{
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        std::printf("%s\n", entry._id);
    }
    return 0;
}

// Prints one tab-separated line per parameter: index, name, natural range, default as a number,
// then the default as the descriptor words it, with its unit if there is one.
int cmd_params(const std::string& name)
{
    const AlgoEntry* entry = find_or_fail(name);
    if (entry == nullptr)
    {
        return 1;
    }
    AlgoRunner runner(*entry);
    for (int index = 0; index < runner.get_nbr_param(); ++index)
    {
        const auto& desc = runner.use_param_desc(index);
        // No parameter has been set on this runner, so this is the starting value. It comes
        // normalised and needs the descriptor to become a natural one.
        const double nrm = runner.use_plugin().get_param_val(mfx::piapi::ParamCateg_GLOBAL, index, 0);
        const double def = desc.conv_nrm_to_nat(nrm);
        const std::string unit = desc.get_unit(1024);
        std::printf("%d\t%s\t%g..%g\t%g\t%s%s%s\n", index, desc.get_name(1024).c_str(), desc.get_nat_min(),
                    desc.get_nat_max(), def, desc.conv_nat_to_str(def, 0).c_str(), unit.empty() ? "" : " ",
                    unit.c_str());
    }
    return 0;
}

// Prints the value that the runner's reset returns for this rate, with no parameter events queued.
// The accepted rates are the same as for the files cmd_render reads.
int cmd_latency(const std::string& name, const std::string& rate_txt)
{
    const AlgoEntry* entry = find_or_fail(name);
    if (entry == nullptr)
    {
        return 1;
    }
    double rate = 0;
    if (!parse_double(rate_txt, rate) || rate < 1000 || rate > 768000)
    {
        return fail("bad sample rate \"" + rate_txt + "\" (expected 1000..768000 Hz)");
    }
    AlgoRunner runner(*entry);
    std::printf("%d\n", runner.reset(rate));
    return 0;
}

// Holds the whole input and output in memory. The output path is first touched after the arguments
// have been accepted and the audio processed, so an earlier failure leaves an existing file there
// as it was.
int cmd_render(const std::string& name, const std::string& in_path, const std::string& out_path,
               const std::vector<std::string>& param_args)
{
    const AlgoEntry* entry = find_or_fail(name);
    if (entry == nullptr)
    {
        return 1;
    }
    // getChildFile resolves a relative path against the working directory and takes an absolute
    // one as it is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File in_file = cwd.getChildFile(juce::String::fromUTF8(in_path.c_str()));
    const juce::File out_file = cwd.getChildFile(juce::String::fromUTF8(out_path.c_str()));

    // Only a regular file is opened: opening a FIFO waits for a writer, and a device never ends.
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file passes. A path that stat cannot
    // find goes on to the reader, whose failure is reported below.
    if (::stat(in_file.getFullPathName().toRawUTF8(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        return fail("audio file \"" + in_path + "\" is not a regular file");
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(in_file));
    if (reader == nullptr)
    {
        return fail("cannot read audio file \"" + in_path + "\"");
    }
    const double rate = reader->sampleRate;
    const auto len64 = reader->lengthInSamples;
    // The negated rate test also refuses NaN. The limit of 2^30 frames, about 6.2 hours at 48 kHz,
    // makes the cast to int below lossless.
    if (!(rate >= 1000 && rate <= 768000) || reader->numChannels < 1 || len64 < 0 || len64 > (int64_t(1) << 30))
    {
        return fail("unsupported audio file \"" + in_path + "\" (rate, channels or length)");
    }
    const int len = int(len64);
    // An empty file still gets a buffer of one sample, while len stays 0 for reading, processing
    // and writing. Of a file with more than two channels, only two fit here.
    juce::AudioBuffer<float> in_buf(2, std::max(len, 1));
    in_buf.clear();
    if (!reader->read(&in_buf, 0, len, 0, true, true))
    {
        return fail("cannot read audio file \"" + in_path + "\"");
    }
    if (reader->numChannels == 1)
    {
        // The slot always hands the effect two channels.
        in_buf.copyFrom(1, 0, in_buf, 0, 0, len);
    }
    // All samples are in memory now. Closing the input here lets IN and OUT name the same file.
    reader.reset();

    AlgoRunner runner(*entry);
    // The rate is set before the parameters are queued, as in cmd_bench, and the events then take
    // effect with the first block processed.
    runner.reset(rate);
    if (!apply_param_args(runner, param_args))
    {
        return 1;
    }
    juce::AudioBuffer<float> out_buf(2, std::max(len, 1));
    out_buf.clear();
    float* dst[2] = { out_buf.getWritePointer(0), out_buf.getWritePointer(1) };
    const float* src[2] = { in_buf.getReadPointer(0), in_buf.getReadPointer(1) };
    {
        fnd::ScopedFlushDenormals ftz;
        runner.process(dst, 2, src, 2, len);
    }

    // FileOutputStream continues at the end of an existing file, so without this the new WAV would
    // follow the old bytes.
    out_file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(out_file);
    if (!stream->openedOk())
    {
        return fail("cannot write \"" + out_path + "\"");
    }
    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created; on failure the unique_ptr still
    // frees it. At 32 bits JUCE writes float samples, so values beyond full scale are kept.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
    {
        return fail("cannot write \"" + out_path + "\"");
    }
    stream.release(); // the writer owns it now
    if (!writer->writeFromAudioSampleBuffer(out_buf, 0, len))
    {
        return fail("cannot write \"" + out_path + "\"");
    }
    // Destroying the writer completes the WAV header and closes the file before success is
    // returned.
    writer.reset();
    return 0;
}

// Times process_block alone on blocks of 64 frames and reports the fastest run, the median run and
// the slowest single block. The input holds exactly 750 blocks, so the warm-up and each run of
// 3750 blocks end where the input wraps, and every run hears the same samples.
int cmd_bench(const std::string& name, const std::vector<std::string>& param_args)
{
    const AlgoEntry* entry = find_or_fail(name);
    if (entry == nullptr)
    {
        return 1;
    }
    constexpr double rate = 48000;
    constexpr int blk = 64;
    constexpr int buf_len = 48000;    // one second of input, cycled
    constexpr int nbr_warm_blk = 750; // one second
    constexpr int nbr_run_blk = 3750; // five seconds per run
    constexpr int nbr_runs = 5;

    AlgoRunner runner(*entry);
    runner.reset(rate);
    if (!apply_param_args(runner, param_args))
    {
        return 1;
    }

    // Deterministic noise around -6 dBFS, different on both channels.
    std::vector<float> in_l(buf_len), in_r(buf_len), out_l(blk), out_r(blk);
    uint32_t seed = 12345;
    for (int i = 0; i < buf_len; ++i)
    {
        // The unsigned product wraps modulo 2^32, which keeps the sequence the same on every run.
        // The upper 24 bits fit a float exactly and map to -0.5 up to just below 0.5. Drawing
        // again for the right channel makes the two differ.
        seed = seed * 1664525u + 1013904223u;
        in_l[size_t(i)] = (float(seed >> 8) / float(1 << 24) - 0.5f);
        seed = seed * 1664525u + 1013904223u;
        in_r[size_t(i)] = (float(seed >> 8) / float(1 << 24) - 0.5f);
    }
    float* dst[2] = { out_l.data(), out_r.data() };

    fnd::ScopedFlushDenormals ftz;
    using Clock = std::chrono::steady_clock;
    int pos = 0;
    auto run_block = [&]()
    {
        const float* src[2] = { in_l.data() + pos, in_r.data() + pos };
        runner.process_block(dst, 2, src, 2, blk);
        pos += blk;
        // Wraps as soon as a full block no longer fits: after the block at 47936, pos reaches
        // 48000 and returns to 0.
        if (pos + blk > buf_len)
        {
            pos = 0;
        }
    };
    // These blocks are not timed. The first one takes in the queued parameter events, so their
    // cost stays out of the figures.
    for (int b = 0; b < nbr_warm_blk; ++b)
    {
        run_block();
    }
    std::vector<double> run_ns_per_frame;
    int64_t worst_ns = 0;
    for (int r = 0; r < nbr_runs; ++r)
    {
        const auto t_run = Clock::now();
        for (int b = 0; b < nbr_run_blk; ++b)
        {
            // The clock reads around each block fall inside the run's own time, so they count in
            // ns_per_frame but hardly in worst_ns.
            const auto t0 = Clock::now();
            run_block();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
            worst_ns = std::max<int64_t>(worst_ns, ns);
        }
        const double total = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t_run).count());
        // A run has 3750 * 64 = 240000 frames, so 12 ms in total gives 50 ns per frame.
        run_ns_per_frame.push_back(total / double(nbr_run_blk * blk));
    }
    // Sorting puts the fastest run in front and the median at index 5 / 2 = 2. The number of runs
    // must stay odd for that to be the true middle.
    std::sort(run_ns_per_frame.begin(), run_ns_per_frame.end());
    std::printf("algorithm=%s rate=48000 block=64 runs=%d frames_per_run=%d min_ns_per_frame=%.2f\n", entry->_id,
                nbr_runs, nbr_run_blk * blk, run_ns_per_frame.front());
    std::printf("ns_per_frame=%.2f worst_block_ns=%lld\n", run_ns_per_frame[size_t(nbr_runs / 2)],
                static_cast<long long>(worst_ns));
    return 0;
}

} // namespace

// The program name is dropped, so n counts the command word and what follows it. Commands without
// parameter arguments need an exact count; render and bench pass everything after their fixed
// arguments on as INDEX=VALUE texts. A wrong count ends in the usage line, like an unknown
// command.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
    {
        return fail(usage);
    }
    const std::string& cmd = args[0];
    const size_t n = args.size();
    if (cmd == "list" && n == 1)
    {
        return cmd_list();
    }
    if (cmd == "params" && n == 2)
    {
        return cmd_params(args[1]);
    }
    if (cmd == "latency" && n == 3)
    {
        return cmd_latency(args[1], args[2]);
    }
    if (cmd == "render" && n >= 4)
    {
        return cmd_render(args[1], args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    }
    if (cmd == "bench" && n >= 2)
    {
        return cmd_bench(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    return fail(usage);
}
