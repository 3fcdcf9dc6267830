// Fuzz target for what the audio callback does with what a host hands it. The input is a script:
// a factory preset, a bus layout, a sample rate and a block size for prepareToPlay, then steps
// taken from the bytes until they run out:
//   - a block of any length (0, inside the prepared size, or beyond it) with MIDI events made from
//     raw bytes (through MidiBuffer's raw form and MidiMessage's raw constructors, running status
//     included) at any sample position, also negative or past the block's end;
//   - a host parameter set through setValue to any float (NaN, infinities, negative, above 1);
//   - a play head whose position fields come from the bytes, one that answers nothing, or none;
//   - suspendProcessing toggled, releaseResources and prepareToPlay again, a clock jump (stall);
//   - MIDI learn armed for a parameter, as the editor's command would;
//   - the input audio: a tone, or samples from the bytes (huge, NaN, infinite, denormal).
// Any output sample that is NaN or infinite stops the run. So does a sample the callback had to
// replace by 0 on its way out while the input held nothing beyond +-1e6, and any allocation made on
// the calling thread inside processBlock when the block fits the buffers already made (the work
// buffer grows only for a block longer than any before it) and no MIDI learn is armed (binding
// rebuilds the map); the host's MIDI buffer growing under the effects' MIDI output is the host's
// allocation and is not counted. While the processor is suspended the callback leaves the host
// buffer as it came, so those blocks are not checked.
//
// Two channel-2 keys ("=C3", "=7") name factory presets and the MIDI preset switch is on, so
// channel-2 notes and program changes start loads on the preset loader; each block waits for it.
// One processor serves the whole run; each input starts from the state it had when made.
#include "Engine_FX_Chain.h"
#include "engine_access.h"
#include "PluginProcessor.h"
#include "fuzz_processor.h"
#include "fake_play_head.h"
#include "platform_paths.h"
#include "preferences.h"
#include "processor_engine.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" void __sanitizer_print_stack_trace();

namespace
{

// Bounds that keep one input quick; they are far above what the code treats specially.
constexpr int kMaxFrames = 16384;
constexpr int64_t kMaxFramesPerInput = 1 << 17;
constexpr int kMaxSteps = 96;
constexpr int kMaxEvents = 24;

KALPAudioProcessor* g_processor = nullptr;
juce::MemoryBlock g_baseline;
juce::StringArray g_presets;

// TESSMAR_FUZZ_TRACE=1 prints every step of the script (to read a crash's input) and where a
// block allocates.
#define TRACE(...)                             \
    do                                         \
    {                                          \
        if (g_trace)                           \
            std::fprintf(stderr, __VA_ARGS__); \
    } while (false)

uint32_t g_now = 1000;
uint32_t fuzz_clock()
{
    return g_now;
}

thread_local bool t_counting = false;
std::atomic<long> g_allocs { 0 };
bool g_trace = false;
// The host's MIDI buffer: effects that send MIDI may grow it, as they would a host's. That growth is
// the host's memory, not the processor's: a realloc allocates the new block, then frees the old one.
thread_local const volatile void* t_host_midi = nullptr;
thread_local const volatile void* t_last_alloc = nullptr;
void on_malloc(const volatile void* ptr, size_t)
{
    if (!t_counting)
        return;
    t_last_alloc = ptr;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (g_trace)
    {
        t_counting = false; // the trace allocates
        __sanitizer_print_stack_trace();
        t_counting = true;
    }
}
void on_free(const volatile void* ptr)
{
    if (!t_counting || ptr == nullptr || ptr != t_host_midi)
        return;
    g_allocs.fetch_sub(1, std::memory_order_relaxed);
    t_host_midi = t_last_alloc;
    if (g_trace)
        std::fprintf(stderr, "(the allocation above grew the host's MIDI buffer: not counted)\n");
}

FakePlayHead g_head;

// The callback's largest buffers so far: a block up to this long allocates nothing.
int g_capacity = 0;
// The processor's count of output samples it replaced, as last read.
uint64_t g_replaced = 0;

double any_double(FuzzedDataProvider& in)
{
    static constexpr double specials[] = { 0.0,
                                           -0.0,
                                           1.0,
                                           -1.0,
                                           120.0,
                                           4.0,
                                           1e-300,
                                           -1e300,
                                           1e300,
                                           std::numeric_limits<double>::denorm_min(),
                                           std::numeric_limits<double>::max(),
                                           std::numeric_limits<double>::lowest(),
                                           std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           9.2e18 };
    switch (in.ConsumeIntegralInRange(0, 3))
    {
        case 0:
            return specials[in.ConsumeIntegralInRange<size_t>(0, std::size(specials) - 1)];
        case 1:
        {
            const uint64_t bits = in.ConsumeIntegral<uint64_t>();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 2:
            return in.ConsumeFloatingPointInRange(-1e6, 1e6);
        default:
            return double(in.ConsumeIntegralInRange(-1000, 100000));
    }
}

float any_float(FuzzedDataProvider& in)
{
    static constexpr float specials[] = { 0.0f,
                                          -0.0f,
                                          0.5f,
                                          1.0f,
                                          -1.0f,
                                          1.0000001f,
                                          2.0f,
                                          100.0f,
                                          1e30f,
                                          -1e30f,
                                          std::numeric_limits<float>::denorm_min(),
                                          -std::numeric_limits<float>::denorm_min(),
                                          std::numeric_limits<float>::max(),
                                          std::numeric_limits<float>::lowest(),
                                          std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity() };
    switch (in.ConsumeIntegralInRange(0, 2))
    {
        case 0:
            return specials[in.ConsumeIntegralInRange<size_t>(0, std::size(specials) - 1)];
        case 1:
        {
            const uint32_t bits = in.ConsumeIntegral<uint32_t>();
            float v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        default:
            return in.ConsumeFloatingPointInRange(-0.5f, 1.5f);
    }
}

double sample_rate(FuzzedDataProvider& in)
{
    static constexpr double rates[] = { 8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0, 48000.0,
                                        88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    if (in.ConsumeBool())
        return rates[in.ConsumeIntegralInRange<size_t>(0, std::size(rates) - 1)];
    return in.ConsumeFloatingPointInRange(8000.0, 384000.0);
}

int block_size(FuzzedDataProvider& in)
{
    static constexpr int sizes[] = { 0, 1, 2, 16, 63, 64, 65, 128, 256, 441, 480, 512, 1024, 2048, 4096 };
    if (in.ConsumeBool())
        return sizes[in.ConsumeIntegralInRange<size_t>(0, std::size(sizes) - 1)];
    return in.ConsumeIntegralInRange(0, 8192);
}

juce::AudioProcessor::BusesLayout layout(FuzzedDataProvider& in)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout l;
    switch (in.ConsumeIntegralInRange(0, 2))
    {
        case 0:
            l.inputBuses.add(Set::mono());
            l.outputBuses.add(Set::mono());
            break;
        case 1:
            l.inputBuses.add(Set::mono());
            l.outputBuses.add(Set::stereo());
            break;
        default:
            l.inputBuses.add(Set::stereo());
            l.outputBuses.add(Set::stereo());
            break;
    }
    return l;
}

struct Session
{
    double rate = 48000.0;
    int prepared = 512;
    bool suspended = false;
    int input_mode = 0; // 0 tone, 1 silence, 2 samples from the bytes
    std::vector<float> raw;
    bool huge_input = false; // a finite input sample beyond +-1e6 was played in this input
    double clock_carry = 0.0;
    int64_t frames = 0;
    uint64_t phase = 0;
};

void prepare(FuzzedDataProvider& in, Session& s, bool with_layout)
{
    KALPAudioProcessor& p = *g_processor;
    if (with_layout)
        p.setBusesLayout(layout(in));
    s.rate = sample_rate(in);
    s.prepared = block_size(in);
    p.setRateAndBufferSizeDetails(s.rate, s.prepared);
    p.prepareToPlay(s.rate, s.prepared);
    TRACE("prepare: %d in, %d out, rate %.3f, block %d\n", p.getMainBusNumInputChannels(),
          p.getMainBusNumOutputChannels(), s.rate, s.prepared);
    // prepareToPlay keeps the work buffer's room (it never shrinks).
    g_capacity = std::max(g_capacity, std::max(s.prepared, 1));
}

void set_play_head(FuzzedDataProvider& in)
{
    KALPAudioProcessor& p = *g_processor;
    switch (in.ConsumeIntegralInRange(0, 7))
    {
        case 0:
            p.setPlayHead(nullptr);
            return;
        case 1:
            g_head.present = false;
            p.setPlayHead(&g_head);
            return;
        default:
            break;
    }
    g_head.present = true;
    p.setPlayHead(&g_head);
    auto& info = g_head.info;
    const auto fields = in.ConsumeIntegral<uint16_t>();
    const auto bit = [&](int k) { return (fields >> k) & 1; };
    info.setBpm(bit(0) ? juce::makeOptional(any_double(in)) : juce::nullopt);
    if (bit(1))
        info.setTimeSignature(
            juce::AudioPlayHead::TimeSignature { in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>() });
    else
        info.setTimeSignature(juce::nullopt);
    info.setTimeInSamples(bit(2) ? juce::makeOptional(in.ConsumeBool()
                                                          ? in.ConsumeIntegral<int64_t>()
                                                          : in.ConsumeIntegralInRange<int64_t>(-100000, 10000000))
                                 : juce::nullopt);
    info.setTimeInSeconds(bit(3) ? juce::makeOptional(any_double(in)) : juce::nullopt);
    info.setPpqPosition(bit(4) ? juce::makeOptional(any_double(in)) : juce::nullopt);
    info.setPpqPositionOfLastBarStart(bit(5) ? juce::makeOptional(any_double(in)) : juce::nullopt);
    if (bit(6))
        info.setLoopPoints(juce::AudioPlayHead::LoopPoints { any_double(in), any_double(in) });
    else
        info.setLoopPoints(juce::nullopt);
    info.setEditOriginTime(bit(7) ? juce::makeOptional(any_double(in)) : juce::nullopt);
    if (bit(8))
    {
        juce::AudioPlayHead::FrameRate rate;
        info.setFrameRate(
            rate.withBaseRate(in.ConsumeIntegral<int>()).withDrop(in.ConsumeBool()).withPullDown(in.ConsumeBool()));
    }
    else
        info.setFrameRate(juce::nullopt);
    info.setIsPlaying(bit(9));
    info.setIsRecording(bit(10));
    info.setIsLooping(bit(11));
    TRACE("play head: bpm %g, sig %d/%d, samples %lld, seconds %g, ppq %g, bar %g, origin %g, playing %d\n",
          info.getBpm().orFallback(-12345.0),
          info.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature {}).numerator,
          info.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature {}).denominator,
          static_cast<long long>(info.getTimeInSamples().orFallback(-12345)),
          info.getTimeInSeconds().orFallback(-12345.0), info.getPpqPosition().orFallback(-12345.0),
          info.getPpqPositionOfLastBarStart().orFallback(-12345.0), info.getEditOriginTime().orFallback(-12345.0),
          int(info.getIsPlaying()));
}

void set_parameter(FuzzedDataProvider& in)
{
    const auto& params = g_processor->getParameters();
    if (params.isEmpty())
        return;
    auto* param = params[in.ConsumeIntegralInRange(0, params.size() - 1)];
    const int mode = in.ConsumeIntegralInRange(0, 3);
    if (mode == 0)
        param->beginChangeGesture();
    const float v = any_float(in);
    TRACE("parameter %d (%s) = %g, gesture mode %d\n", param->getParameterIndex(), param->getName(64).toRawUTF8(),
          double(v), mode);
    param->setValue(v);
    if (mode == 1)
        param->endChangeGesture();
}

// The editor's learn command, as the dispatcher applies it between blocks.
void arm_midi_learn(FuzzedDataProvider& in)
{
    Engine_FX_Chain* root = tessmar::test::chain_root(*g_processor);
    if (root == nullptr || root->HOST_PARAM_vector == nullptr || root->HOST_PARAM_vector->empty() ||
        root->MASTER_SG_CHAIN == nullptr)
        return;
    const auto& records = *root->HOST_PARAM_vector;
    const int position = in.ConsumeIntegralInRange(0, int(records.size()) - 1);
    const KALP_HOST_PARAM* rec = records[size_t(position)];
    if (rec == nullptr || rec->master_index < 0 || rec->master_index >= int(root->MASTER_SG_CHAIN->size()))
        return;
    const SG* master = (*root->MASTER_SG_CHAIN)[size_t(rec->master_index)];
    if (master == nullptr || master->data == nullptr)
        return;
    TRACE("learn armed: record %d\n", position);
    root->LEARN_POSITION = position;
    root->LEARN_LV = master->data->ID_LV;
    root->LEARN_SG = master->data->ID_SG;
}

int event_position(FuzzedDataProvider& in, int n)
{
    switch (in.ConsumeIntegralInRange(0, 5))
    {
        case 0:
            return in.ConsumeIntegral<int>();
        case 1:
            return in.ConsumeIntegralInRange(-70, -1);
        case 2:
            return n + in.ConsumeIntegralInRange(0, 130);
        default:
            return n < 1 ? 0 : in.ConsumeIntegralInRange(0, n - 1);
    }
}

void add_midi(FuzzedDataProvider& in, juce::MidiBuffer& midi, int n)
{
    const int events = in.ConsumeIntegralInRange(0, kMaxEvents);
    for (int e = 0; e < events && in.remaining_bytes() > 0; ++e)
    {
        const int at = event_position(in, n);
        const size_t max_len = in.ConsumeBool() ? 3 : 48;
        std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, max_len));
        if (bytes.empty())
            return;
        switch (in.ConsumeIntegralInRange(0, 2))
        {
            case 0: // as a host's wrapper adds them
                midi.addEvent(bytes.data(), int(bytes.size()), at);
                break;
            case 1:
                midi.addEvent(juce::MidiMessage(bytes.data(), int(bytes.size())), at);
                break;
            default:
            {
                // A byte stream with running status, cut into messages.
                uint8_t status = in.ConsumeIntegral<uint8_t>();
                const bool embedded = in.ConsumeBool();
                size_t used_total = 0;
                while (used_total < bytes.size())
                {
                    int used = 0;
                    const juce::MidiMessage m(bytes.data() + used_total, int(bytes.size() - used_total), used, status,
                                              0.0, embedded);
                    if (used <= 0)
                        break;
                    used_total += size_t(used);
                    if (m.getRawDataSize() > 0)
                    {
                        midi.addEvent(m, at);
                        if (m.getRawData()[0] >= 0x80 && m.getRawData()[0] < 0xF0)
                            status = m.getRawData()[0];
                    }
                }
                break;
            }
        }
    }
}

void fill_input(FuzzedDataProvider& in, Session& s, juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* x = buffer.getWritePointer(ch);
        for (int i = 0; i < n; ++i)
        {
            switch (s.input_mode)
            {
                case 0:
                    x[i] = 0.5f * std::sin(0.031f * float((s.phase + uint64_t(i)) % 100000u) * float(ch + 1));
                    break;
                case 1:
                    x[i] = 0.0f;
                    break;
                default:
                    x[i] = s.raw.empty() ? 0.0f : s.raw[(size_t(i) * 7 + size_t(ch)) % s.raw.size()];
                    if (std::isfinite(x[i]) && std::fabs(x[i]) > 1e6f)
                        s.huge_input = true;
                    break;
            }
        }
    }
    (void)in;
    s.phase += uint64_t(n);
}

void check_output(const juce::AudioBuffer<float>& buffer, int n, const Session& s)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
            {
                std::fprintf(stderr, "output not finite: channel %d, frame %d of %d, rate %.1f, prepared %d\n", ch, i,
                             n, s.rate, s.prepared);
                std::abort();
            }
}

void wait_for_loader()
{
    while (!g_processor->snapshot().preset_loader_idle)
        std::this_thread::yield();
}

// A block of `forced` frames, or of a length from the bytes when it is negative.
void play_block(FuzzedDataProvider& in, Session& s, int forced = -1)
{
    KALPAudioProcessor& p = *g_processor;
    int n = forced;
    switch (forced >= 0 ? -1 : in.ConsumeIntegralInRange(0, 7))
    {
        case -1:
            break;
        case 0:
            n = 0;
            break;
        case 1: // beyond the announced size
            n = std::min(kMaxFrames,
                         std::max(s.prepared, 1) + in.ConsumeIntegralInRange(1, 4 * std::max(s.prepared, 64)));
            break;
        case 2:
            n = in.ConsumeIntegralInRange(0, kMaxFrames);
            break;
        default:
            n = s.prepared < 1 ? 1 : in.ConsumeIntegralInRange(1, s.prepared);
            break;
    }
    if (s.frames + n > kMaxFramesPerInput)
        n = 0;
    s.frames += n;

    const int channels = std::max(p.getMainBusNumInputChannels(), p.getMainBusNumOutputChannels());
    juce::AudioBuffer<float> buffer(std::max(channels, 1), n);
    fill_input(in, s, buffer, n);
    juce::MidiBuffer midi;
    midi.ensureSize(16384);
    add_midi(in, midi, n);

    // Learning rebuilds the map when it binds: an allocation the armed editor asked for.
    Engine_FX_Chain* root = tessmar::test::chain_root(p);
    if (g_trace)
    {
        std::fprintf(stderr, "block %d (input mode %d):", n, s.input_mode);
        for (const auto event : midi)
        {
            std::fprintf(stderr, " [@%d", event.samplePosition);
            for (int i = 0; i < event.numBytes; ++i)
                std::fprintf(stderr, " %02x", event.data[i]);
            std::fprintf(stderr, "]");
        }
        std::fprintf(stderr, "\n");
    }
    const bool fits = n <= g_capacity && (root == nullptr || root->LEARN_POSITION == -1);
    g_allocs.store(0, std::memory_order_relaxed);
    t_host_midi = midi.data.begin();
    t_counting = true;
    p.processBlock(buffer, midi);
    t_counting = false;
    t_host_midi = nullptr;
    g_capacity = std::max(g_capacity, n);
    if (fits && g_allocs.load(std::memory_order_relaxed) != 0 && std::getenv("TESSMAR_FUZZ_ALLOW_ALLOCS") == nullptr)
    {
        std::fprintf(stderr, "%ld allocations in a block of %d frames (room for %d)\n", g_allocs.load(), n, g_capacity);
        std::abort();
    }
    if (!s.suspended)
        check_output(buffer, n, s);
    // The copy back turns a non-finite sample into 0; from input within +-1e6 the tree must not make
    // one at all (a huge input may, past a gain above 1).
    const uint64_t replaced = p.snapshot().non_finite_output;
    if (replaced != g_replaced && !s.huge_input)
    {
        std::fprintf(stderr, "%llu non-finite samples made by the tree from ordinary input (block of %d)\n",
                     static_cast<unsigned long long>(replaced - g_replaced), n);
        std::abort();
    }
    g_replaced = replaced;

    // Real time passes with the block; the loader finishes what a channel-2 event started.
    s.clock_carry += 1000.0 * n / std::max(s.rate, 1.0);
    const auto whole = static_cast<uint32_t>(s.clock_carry);
    g_now += whole;
    s.clock_carry -= whole;
    wait_for_loader();
}

void start_from_baseline(FuzzedDataProvider& in, Session& s)
{
    KALPAudioProcessor& p = *g_processor;
    p.suspendProcessing(false);
    p.setPlayHead(nullptr);
    wait_for_loader();
    // A float value the host set in the last ten seconds of real time outlives a preset load: the
    // earlier inputs' automation is forgotten, as in a new session.
    if (Engine_FX_Chain* root = tessmar::test::chain_root(p); root != nullptr && root->HOST_PARAM_vector != nullptr)
        for (KALP_HOST_PARAM* rec : *root->HOST_PARAM_vector)
            if (rec != nullptr)
                rec->host_change_ms = 0;
    p.setStateInformation(g_baseline.getData(), static_cast<int>(g_baseline.getSize()));
    if (!g_presets.isEmpty())
    {
        const juce::String& preset = g_presets[in.ConsumeIntegralInRange(0, g_presets.size() - 1)];
        TRACE("preset %s\n", preset.toRawUTF8());
        p.load_preset_now(preset);
    }
    if (Engine_FX_Chain* root = tessmar::test::chain_root(p))
        root->LEARN_POSITION = root->LEARN_LV = root->LEARN_SG = -1;
    p.get_engine()->set_current_preset({});
    p.get_engine()->clear_buffers_after_load();
    p.releaseResources();
    prepare(in, s, true);
}

juce::MemoryBlock saved_state()
{
    return fuzz_processor::saved_state(*g_processor);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_processor::start_run();
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    g_trace = std::getenv("TESSMAR_FUZZ_TRACE") != nullptr;

    // A first processor writes the factory presets; the channel-2 keys are copies of two of them,
    // made before the processor that is fuzzed reads its table.
    juce::String folder, unused;
    {
        KALPAudioProcessor first;
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        first.set_TORV_Preference(tessmar::kPrefMidiPresetSwitch, true, nullptr);
        first.finish_file_writes();
    }
    for (const auto& file : juce::File(folder).findChildFiles(juce::File::findFiles, false, "*.txt"))
        g_presets.add(file.getFullPathName());
    g_presets.sort(true);
    if (g_presets.size() >= 2)
    {
        juce::File(g_presets[0]).copyFileTo(juce::File(folder).getChildFile("=C3 Fuzz.txt"));
        juce::File(g_presets[1]).copyFileTo(juce::File(folder).getChildFile("=7 Fuzz.txt"));
    }
    g_processor = new KALPAudioProcessor();
    g_processor->set_ms_clock(&fuzz_clock);
    g_processor->prepareToPlay(48000.0, 512);
    g_baseline = saved_state();
    // The start-up crossfade runs once per processor: over before the first input, so that an input
    // plays the same in a long run as on its own.
    // One longest block makes the work buffer's room final, so an input's allocation check does not
    // depend on the inputs before it.
    juce::AudioBuffer<float> silence(2, kMaxFrames);
    juce::MidiBuffer none;
    for (int b = 0; b < 100; ++b)
    {
        silence.setSize(2, b == 0 ? kMaxFrames : 512, false, false, true);
        silence.clear();
        g_processor->processBlock(silence, none);
        g_now += 11;
    }
    g_capacity = kMaxFrames;
    g_replaced = g_processor->snapshot().non_finite_output;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Session s;
    g_now += 1000; // every input starts after a pause, as a new session would
    start_from_baseline(in, s);

    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step)
    {
        switch (in.ConsumeIntegralInRange(0, 13))
        {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                play_block(in, s);
                break;
            case 5:
            case 6:
                set_parameter(in);
                break;
            case 7:
                set_play_head(in);
                break;
            case 8:
                s.suspended = !s.suspended;
                TRACE("suspended %d\n", int(s.suspended));
                g_processor->suspendProcessing(s.suspended);
                break;
            case 9:
                g_processor->releaseResources();
                prepare(in, s, in.ConsumeBool());
                break;
            case 10:
                g_now += in.ConsumeIntegralInRange<uint32_t>(0, 5000);
                TRACE("clock %u\n", g_now);
                break;
            case 11:
                arm_midi_learn(in);
                break;
            default:
                s.input_mode = in.ConsumeIntegralInRange(0, 2);
                if (s.input_mode == 2)
                {
                    s.raw.clear();
                    const int count = in.ConsumeIntegralInRange(1, 16);
                    for (int i = 0; i < count; ++i)
                        s.raw.push_back(any_float(in));
                }
                TRACE("input mode %d, %zu samples:", s.input_mode, s.raw.size());
                for (const float x : s.raw)
                    TRACE(" %g", double(x));
                TRACE("\n");
                break;
        }
    }
    // A few plain blocks after the script: what it left must still play finite.
    g_processor->suspendProcessing(false);
    s.suspended = false;
    FuzzedDataProvider empty(nullptr, 0);
    for (int b = 0; b < 4; ++b)
        play_block(empty, s, std::max(s.prepared, 1));
    g_processor->setPlayHead(nullptr);
    return 0;
}
