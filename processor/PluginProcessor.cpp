#include "PluginProcessor.h"
#include "zoom_icon.h"

#include "Engine_FX_Chain.h"
#include "Export_Folder.h"
#include "SG_DelaySpares.h"
#include "Turnix_FX_oldFilter.h"
#include "commands_common.h"
#include "fast_Bezier.h"

#include "platform_paths.h"
#include "preferences.h"
#include "root_engine.h"

#include "docs/xml_guard.h"
#include "fnd/Finite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include <time.h>

namespace
{

// A gap between callbacks longer than this resynchronises the transport.
constexpr uint32_t kStallMs = 100;

uint32_t juce_ms_clock()
{
    return juce::Time::getMillisecondCounter();
}

// Flushes denormals for a scope, and leaves the status register alone when the caller already
// flushes them (the host callback does, around the whole block).
class FlushDenormals
{
public:
    FlushDenormals() noexcept
    {
        if (!juce::FloatVectorOperations::areDenormalsDisabled())
            _guard.emplace();
    }

private:
    std::optional<juce::ScopedNoDenormals> _guard;
};

// Host sample times near the ends of the 64-bit range stay there instead of wrapping around.
int64_t advanced_samples(int64_t t, int64_t d) noexcept
{
    int64_t sum = 0;
    if (__builtin_add_overflow(t, d, &sum))
        return d > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// A shift in samples from a time that may lie beyond the 64-bit range (a tempo far below 1 bpm).
int64_t samples_of(double t) noexcept
{
    constexpr double limit = 9.2e18;
    if (!(t > -limit))
        return t < 0.0 ? std::numeric_limits<int64_t>::min() : 0;
    return t < limit ? static_cast<int64_t>(t) : std::numeric_limits<int64_t>::max();
}

float peak_of(const float* x, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

} // namespace

KALPAudioProcessor::KALPAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , _loader(std::make_unique<tessmar::PresetLoader>([this](const tessmar::PresetLoader::Job& job, int entry)
                                                      { load_preset_entry(job, entry); }))
    , _live_keys(std::make_unique<Live_Key_State>())
{
    _ms_clock = &juce_ms_clock;
    // The rings never hold more than their slots; vectors sized once keep the audio thread quiet.
    _inbox.reserve(tessmar::CommandRing::kSlots);
    _replies.reserve(tessmar::CommandRing::kSlots);
    _overflow.reserve(tessmar::CommandRing::kSlots);
    _reverse_order.reserve(256);
    outbox->reserve(4096);
    _ring_to_engine.set_preparer(
        [](void* self, POST_RECORD& post) { static_cast<KALPAudioProcessor*>(self)->prepare_engine_post(post); }, this);

    ACTIVATOR_STORE_ALL_TEXTS();
    _file_writer = std::make_unique<tessmar::FileWriter>([this](tessmar::FileJob& job) { perform_file_job(job); });

    _wrapper_kind = wrapperType == wrapperType_AudioUnit ? 3 : 0;
    _host_description = juce::PluginHostType().getHostDescription();

    _get_path_TORV_CURRENT_PLUGIN_Preferences(_prefs_path);
    _prev_pos.bpm = 0.0;
    _load.step = 0.023f * static_cast<float>(_ms_per_sample);

    _opt_fast_animation = tessmar::read_preference(_prefs_path, tessmar::kPrefFastAnimation);
    _opt_midi_preset_switch = tessmar::read_preference(_prefs_path, tessmar::kPrefMidiPresetSwitch);
    _opt_waveforms = tessmar::read_preference(_prefs_path, tessmar::kPrefWaveform);
    // The volume effect's freeze writer runs on the engine thread and must not touch preference files.
    _set_Export_Folder(_get_TORV_Preference_text(tessmar::kPrefExportPath));
    _message_timer->startTimer(100);

    _work.setSize(2, _host_block_size);
    _block_period_ns.store(static_cast<int64_t>(1.0e9 * _host_block_size / _sample_rate), std::memory_order_relaxed);
    auto root = std::make_unique<tessmar::RootEngine>();
    tessmar::RootEngine& engine = *root;
    _engine = std::move(root);
    give_live_keys();
    _engine->watch_editor_flag(&_editor_open);
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    engine.set_folders(juce::File(_prefs_path), juce::File(plugin + "Presets"));
    const uint32_t now = _ms_clock();
    _last_callback_ms.store(now, std::memory_order_relaxed);
    _last_knob_feed_ms = now;
    _midi_learn = false;
    _icon_path = juce::Drawable::parseSVGPath(tessmar::zoom_icon_svg());

    update_midiauto(false);
    Clear_All_POST();
    start_up(engine);
    // The stored "Waveform Graphic" choice holds from the start, not only from its next change.
    engine.set_compute_waveforms(_opt_waveforms);
    update_midiauto(false);
    // From here on the tree may run on the audio thread: its file writes go to the writer. A map
    // holds at most one binding per host parameter, so a stored map is copied without allocating.
    engine.set_file_sink(_file_writer.get());
    if (const auto* records = engine.root()->HOST_PARAM_vector)
        _file_writer->reserve_map_room(records->size());
    // The initial preset's values are there before any host: it reads them when it comes.
    document_applied();
}

KALPAudioProcessor::~KALPAudioProcessor()
{
    // The timer fires on the message thread, and a host may end the plug-in on another (an LV2 host
    // does): there a callback may still be under way, so the timer is deleted on the message thread
    // after it. Waiting for that thread instead could wait for ever on a host whose message thread
    // waits for this one; only a notice being told to the host is waited for.
    _host_notices->forget_processor();
    _message_timer->stopTimer();
    if (!juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync([timer = std::move(_message_timer)]() mutable { timer.reset(); });
    // Files handed over are written before anything goes; replies still due are dropped.
    _file_writer.reset();
    _destroying.store(true, std::memory_order_release);
    // A load under way ends on a whole processor.
    _loader.reset();
    EngineOwner::Scope engine(_engine_owner, true);
    _engine.reset();
    Clear_All_POST();
    delete _preset_list.exchange(nullptr);
    // The processor's own outbox goes after its members, the post storage among them.
    for (auto* p : *outbox)
        POST_RECORD_delete(p);
    outbox->clear();
}

void KALPAudioProcessor::set_engine(std::unique_ptr<tessmar::ProcessorEngine> engine)
{
    EngineOwner::Scope owner(_engine_owner, true);
    _engine = std::move(engine);
    if (_engine != nullptr)
    {
        _engine->watch_editor_flag(&_editor_open);
        _engine->set_compute_waveforms(_opt_waveforms);
        give_live_keys();
        _engine->prepare(_sample_rate);
        document_applied();
    }
}

void KALPAudioProcessor::size_generator_copies()
{
    // A document may give a generator more shapes than the shape editor's copies have room for:
    // their room grows here, off the audio thread, before the editor can open on it. The memory the
    // shape commands take in the callback follows the same generators.
    if (Engine_FX_Chain* root = chain_root())
        for (const auto* chain : { root->SG_CHAIN, root->MASTER_SG_CHAIN })
            if (chain != nullptr)
                for (const SG* s : *chain)
                    if (s != nullptr)
                    {
                        _post_storage.reserve_generator_copies(*s);
                        _morph_supply.note_generator(*s);
                    }
}

void KALPAudioProcessor::give_live_keys()
{
    if (Engine_FX_Chain* root = _engine != nullptr ? _engine->chain_root() : nullptr)
        root->set_Key_State(_live_keys.get());
}

void KALPAudioProcessor::set_page_keys(bool up, bool down) noexcept
{
    _live_keys->publish(up, down);
}

void KALPAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    EngineOwner::Scope engine(_engine_owner, true);

    // The engine and every effect run at the host's rate, so a synced LFO takes the note length it
    // names at any rate (the filters keep their design frequencies below Nyquist themselves). A rate
    // no host runs at is taken as 44.1 kHz, as the effects take it; one above the highest the engine
    // runs at is brought down to it, and the user told.
    _sample_rate = std::isfinite(sampleRate) && sampleRate >= 2000.0 ? sampleRate : 44100.0;
    const bool capped = _sample_rate > kMaxSampleRate;
    _capped_host_rate.store(capped ? _sample_rate : 0.0, std::memory_order_release);
    if (capped)
    {
        juce::Logger::writeToLog(capped_rate_message(_sample_rate));
        _sample_rate = kMaxSampleRate;
    }
    _host_block_size = samplesPerBlock;
    _ms_per_sample = 1000.0 / _sample_rate;
    _seconds_per_sample = 1.0 / _sample_rate;

    const auto m = static_cast<float>(_ms_per_sample);
    _stop_fade_step = 0.01f * m; // full transport fade in 100 ms
    _start_fade_step = 0.2f * m; // 5 ms
    _stopped_sound.prepare(_sample_rate);
    _start_from = {};
    _carry_samples = 0;
    _load.step = 0.023f * m; // about 43.5 ms

    _latency = 0;
    _work.setSize(2, std::max(samplesPerBlock, 1), false, false, true);
    _block_period_ns.store(static_cast<int64_t>(1.0e9 * std::max(samplesPerBlock, 1) / _sample_rate),
                           std::memory_order_relaxed);
    // A delay knob turned while playing takes one of these instead of allocating.
    sg_delay_spares::refill();
    if (_engine != nullptr)
        _engine->prepare(_sample_rate);
    setLatencySamples(_latency);
    _resync_request = true;
    _last_callback_ms.store(_ms_clock(), std::memory_order_relaxed);
}

juce::String KALPAudioProcessor::capped_rate_message(double host_rate)
{
    const auto hz = [](double rate)
    { return (rate < 1e15 ? juce::String(static_cast<juce::int64>(std::llround(rate))) : juce::String(rate)) + " Hz"; };
    return "The host runs at " + hz(host_rate) + ", and TORV Tessmar at " + hz(kMaxSampleRate) +
           " at most: it plays as it would at " + hz(kMaxSampleRate) +
           ", so its times and rates are off. Please choose a sample rate of " + hz(kMaxSampleRate) + " or less.";
}

void KALPAudioProcessor::releaseResources() {}

bool KALPAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

bool KALPAudioProcessor::active_editor_exists()
{
    return _active_editor.load(std::memory_order_acquire);
}

void KALPAudioProcessor::post_preset_from_midi(const juce::String& name)
{
    send(posts::preset_from_midi { .text = tessmar::commands::new_text(name) });
}

void KALPAudioProcessor::post_midimap_change()
{
    int keep_learned = 0, option = 0;
    void* map = nullptr;
    if (_engine != nullptr && _engine->take_midimap_change(keep_learned, option, map))
        send(posts::midi_map { .learning = _midi_learn,
                               .keep_learned = keep_learned != 0,
                               .option = option,
                               .map = static_cast<std::vector<MIDIMAP_Structure*>*>(map) });
}

// ---- audio callback ---------------------------------------------------------------------------

void KALPAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    _block_counter.fetch_add(1, std::memory_order_relaxed);

    EngineOwner::Scope owner(_engine_owner, false);
    if (!owner.held())
    {
        // Another thread is changing the engine: this block is silent rather than waiting.
        buffer.clear();
        return;
    }
    // The posts of this callback come from storage made before audio runs.
    const tessmar::PostStorage::Scope post_storage(_post_storage);
    const tessmar::MorphSupply::Scope morph_supply(_morph_supply);
    // On every way out, before the engine is let go: the copy a state save asked for, and the time.
    const BlockEnd block_end(*this);

    const int n = buffer.getNumSamples();

    // Host position over the record's defaults; without one the record keeps what it held.
    _play_head_present = false;
    if (auto* head = getPlayHead())
        if (const auto info = head->getPosition())
        {
            _play_head_present = true;
            _pos = Position {};
            if (const auto sig = info->getTimeSignature())
            {
                _pos.timeSigNumerator = sig->numerator;
                _pos.timeSigDenominator = sig->denominator;
            }
            if (const auto loop = info->getLoopPoints())
            {
                _pos.ppqLoopStart = loop->ppqStart;
                _pos.ppqLoopEnd = loop->ppqEnd;
            }
            if (const auto frame = info->getFrameRate())
                _pos.frameRate = *frame;
            if (const auto v = info->getTimeInSeconds())
                _pos.timeInSeconds = *v;
            if (const auto v = info->getPpqPositionOfLastBarStart())
                _pos.ppqPositionOfLastBarStart = *v;
            if (const auto v = info->getPpqPosition())
                _pos.ppqPosition = *v;
            if (const auto v = info->getEditOriginTime())
                _pos.editOriginTime = *v;
            if (const auto v = info->getBpm())
                _pos.bpm = *v;
            // A tempo that is not finite or lies outside 1..1000 bpm would make every block
            // resynchronise and pin the modulation: the last valid tempo stands in for it.
            if (std::isfinite(_pos.bpm) && _pos.bpm >= kMinTempo && _pos.bpm <= kMaxTempo)
                _last_valid_bpm = _pos.bpm;
            else if (_last_valid_bpm > 0.0)
                _pos.bpm = _last_valid_bpm;
            if (const auto v = info->getTimeInSamples())
                _pos.timeInSamples = *v;
            _pos.isPlaying = info->getIsPlaying();
            _pos.isRecording = info->getIsRecording();
            _pos.isLooping = info->getIsLooping();
        }

    // Waits for an editor: without one the post would be made only to be deleted.
    if (_engine != nullptr && _full_refresh && active_editor_exists())
        send_preset_state();

    // A host may exceed the block size it announced; growing here is the rare exception.
    if (_work.getNumSamples() < n)
    {
        _work.setSize(2, n, false, false, true);
        _block_period_ns.store(static_cast<int64_t>(1.0e9 * n / _sample_rate), std::memory_order_relaxed);
    }
    // A view of exactly n samples on the preallocated buffer (no allocation for two channels).
    juce::AudioBuffer<float> work(_work.getArrayOfWritePointers(), 2, n);

    // Input routing: a mono input feeds both sides.
    const int num_in = getMainBusNumInputChannels();
    const int num_out = getMainBusNumOutputChannels();
    const int host_channels = buffer.getNumChannels();
    if (n > 0)
        for (int ch = 0; ch < 2; ++ch)
        {
            const int src = num_in == 1 ? 0 : ch;
            // One NaN or infinite sample from the host would reach every effect's memory. A side
            // without a host channel starts silent; the others are written whole by the copy.
            if (src < host_channels && src < std::max(num_in, 1))
                fnd::copy_finite(work.getWritePointer(ch), buffer.getReadPointer(src), n);
            else
                work.clear(ch, 0, n);
        }

    const juce::ScopedNoDenormals no_denormals;

    const uint32_t now = _ms_clock();
    const uint32_t gap = now - _last_callback_ms.load(std::memory_order_relaxed);
    _last_callback_ms.store(now, std::memory_order_relaxed);
    // A late call stalls the engine only when the song did not move on by the last block: a host
    // that took long to hand over a roll (an export waiting for its disk, a busy machine) must sound
    // as one that called at once.
    const bool continues = _play_head_present && _pos.isPlaying && _host_rolled && !_editor_drove &&
                           _pos.timeInSamples == advanced_samples(_host_rolled_at, _host_rolled_samples);
    _host_rolled = _play_head_present && _pos.isPlaying;
    _host_rolled_at = _pos.timeInSamples;
    _host_rolled_samples = n;
    _editor_drove = false;
    const bool stalled = gap > kStallMs && !continues;

    if (isSuspended())
    {
        _resync_request = true;
        return;
    }

    if (!active_editor_exists())
    {
        Clear_All_POST();
        if (_editor_was_open)
        {
            _midi_learn = false;
            // The session ends with its editor; its file name waits for the next report's post.
            _autosave.session = false;
            if (_engine != nullptr)
            {
                _lock_mode = -1;
                _engine->set_lock_mode(-1);
            }
        }
    }
    _editor_was_open = active_editor_exists();

    if (_engine != nullptr)
        _engine->read_host_automation(stalled, _pos.isPlaying);

    COMMAND_RING_Main_POST_Routine_ENGINE(true);

    const bool engine_resync = _engine != nullptr && _engine->take_resync_request();
    update_Sync(!_play_head_present, _resync_request || stalled || engine_resync);
    _resync_request = false;

    // What plays while the host stands (with the plug-in's own clock or without) is what a host's
    // start fades in from.
    _host_standing = !_pos.isPlaying;
    if (!_host_transport)
        _pos.isPlaying = true;

    // The knob feed's throttle runs on this callback's time, read once above.
    const bool editor_open = _editor_open.load(std::memory_order_acquire) != 0;
    feed_knobs_at(now, &_pos, editor_open);
    // The shape editor follows playback: its generator is pushed once per callback, only while an
    // editor is there to receive it.
    if (_shape_editor_open && editor_open && _engine != nullptr)
        _engine->push_edited_shape(_edited_rk, _edited_lv, _edited_sg);

    if (_engine != nullptr)
        _engine->set_midi_output_enabled(true);
    // The sub-blocks of one callback take its time from the reading above: one clock read per host
    // block, however small the host cuts it.
    _block_now_ms = now;
    _pass_clock = &_block_now_ms;
    KALP_processBlock(&_pos, work, midi);
    _pass_clock = nullptr;
    if (_engine != nullptr)
        _engine->set_midi_output_enabled(false);
    clamp_midi_to_block(midi, n);

    // Copy back: mono to mono writes one channel, every other layout two. A gain stage can still
    // carry the largest finite input past the float range: such a sample leaves as 0, like a host's,
    // and is counted for the tests.
    if (n > 0)
    {
        const int outs = std::min(num_in == 1 && num_out == 1 ? 1 : 2, host_channels);
        int replaced = 0;
        for (int ch = 0; ch < outs; ++ch)
            replaced += fnd::copy_finite(buffer.getWritePointer(ch), work.getReadPointer(ch), n);
        _non_finite_output += static_cast<uint64_t>(replaced);
    }

    if (!_replies.empty() && !active_editor_exists())
    {
        for (auto*& p : _replies)
            POST_RECORD_delete_AP(&p);
        _replies.clear();
    }
}

void KALPAudioProcessor::send_preset_state()
{
    _full_refresh = false;
    const auto preset = _engine->current_preset();
    send(posts::preset_state { .number = preset.number,
                               .lock_mode = _lock_mode + 1,
                               .midi_learn = _midi_learn,
                               .first_flag = preset.first_flag,
                               .second_flag = preset.second_flag,
                               .third_flag = preset.third_flag,
                               .fourth_flag = preset.fourth_flag,
                               .name = tessmar::commands::new_text(preset.name.c_str(), preset.name.size()) });
}

void KALPAudioProcessor::move_late_midi(juce::MidiBuffer& midi, int n)
{
    // Live Control places pulses up to 14 samples after a sub-block's start: those past the block's
    // end go to its last sample, in their order. They are the buffer's last events, so their times
    // are rewritten where they lie and the buffer stays sorted: a copy would need room for all the
    // block's MIDI, which a long block of MIDI output can exceed. Each event is stored as its time
    // (int32), its size (uint16) and its bytes.
    const int32_t last = n - 1;
    uint8_t* at = midi.data.begin();
    uint8_t* const end = midi.data.end();
    while (end - at >= 6)
    {
        int32_t time = 0;
        uint16_t size = 0;
        std::memcpy(&time, at, sizeof time);
        std::memcpy(&size, at + sizeof time, sizeof size);
        if (time > last)
            std::memcpy(at, &last, sizeof last);
        at += sizeof time + sizeof size + size;
    }
}

void KALPAudioProcessor::KALP_processBlock(Position* position, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    const FlushDenormals no_denormals;
    const bool has_editor = active_editor_exists();

    start_midi_preset_switch();
    for (const auto event : midi)
    {
        if (event.numBytes < 1)
            continue;
        const int status = event.data[0];
        if (status < 0xF0 && (status & 0x0F) == 1 && _opt_midi_preset_switch)
        {
            midi_preset_switch(event);
            continue;
        }
        if (event.numBytes == 2 || event.numBytes == 3)
        {
            const int d = event.data[1] & 0x7F;
            _midi_value = d == 0 ? 0.0f : d == 127 ? 1.0f : static_cast<float>(d) * (1.0f / 127.0f);
        }
    }

    if (!_host_transport)
    {
        _clock_samples = position->timeInSamples;
        _clock_origin = position->editOriginTime;
        _clock_ppq = position->ppqPosition;
    }

    if (work.getNumChannels() < 2)
        return;
    const long n = work.getNumSamples();
    if (n <= kSubBlock)
    {
        KALP_processBlock_SUB(position, work, midi, 0, n, has_editor, n);
        return;
    }
    const long whole = n / kSubBlock;
    for (long i = 0; i < whole; ++i)
        KALP_processBlock_SUB(position, work, midi, i * kSubBlock, kSubBlock, has_editor, n);
    if (const long rest = n % kSubBlock; rest > 0)
        KALP_processBlock_SUB(position, work, midi, n - rest, rest, has_editor, n);
}

void KALPAudioProcessor::midi_preset_switch(const juce::MidiMessageMetadata& event)
{
    if (event.numBytes < 2)
        return;
    const int kind = event.data[0] & 0xF0;
    const int number = event.data[1] & 0x7F;
    // The latest event wins over one still waiting for the loader.
    _midi_switch_note = kind == 0x90 ? number : -10;
    _midi_switch_program = kind == 0xC0 ? number : -10;
    start_midi_preset_switch();
}

void KALPAudioProcessor::hand_midi_preset_switch()
{
    // After the copies of the saves asked for before it, as a load from the bar.
    if (_save_copies_due.load(std::memory_order_acquire) != 0)
        return; // tried again next block
    auto* job = _loader->free_job();
    if (job == nullptr)
        return; // tried again next block
    const auto matches = [this](size_t i)
    { return _midi_switch_note == _midi_table.note_keys[i] || _midi_switch_program == _midi_table.program_keys[i]; };
    const auto entries = static_cast<size_t>(_midi_table.count);
    size_t first = 0;
    while (first < entries && !matches(first))
        ++first;
    if (first == entries || _engine == nullptr)
    {
        _midi_switch_note = _midi_switch_program = -10;
        return;
    }
    // The edits of the preset being left go into its own file first, as a load from the bar saves
    // them; the switch waits until they are written, as it may load that very file.
    if (!_autosave.saving && submit_autosave())
    {
        _autosave.saving = true;
        _autosave.ticket = _file_writer->submitted();
    }
    if (_autosave.saving && !_file_writer->written(_autosave.ticket))
        return; // tried again next block
    _autosave.saving = false;
    // Every matching entry loads in table order, so the last one that loads wins.
    job->count = 0;
    for (size_t i = first; i < entries; ++i)
        if (matches(i))
            job->paths[static_cast<size_t>(job->count++)] = _midi_table.paths[i];
    _midi_switch_note = _midi_switch_program = -10;
    job->from_midi = true;
    std::strncpy(job->device, _engine->device_name(), sizeof(job->device) - 1);
    ++_preset_changes;
    _loader->start();
}

bool KALPAudioProcessor::load_preset_now(const juce::String& path)
{
    bool loaded = false, pushed = false;
    {
        EngineOwner::Scope owner(_engine_owner, true);
        if (_engine == nullptr)
            return false;
        sgxml::Document xml;
        const int code = Engine_FX_Chain::Read_TORV_Preset(path, _engine->device_name(), xml);
        loaded = _engine->apply_preset(path, code, std::move(xml));
        pushed = document_applied();
    }
    if (pushed)
        announce_host_values();
    return loaded;
}

void KALPAudioProcessor::load_preset_entry(const tessmar::PresetLoader::Job& job, int entry)
{
    const juce::String path =
        job.from_midi ? job.paths[static_cast<size_t>(entry)] : juce::String::fromUTF8(job.bar_path);
    sgxml::Document xml;
    const int code = Engine_FX_Chain::Read_TORV_Preset(path, job.device, xml);
    // A channel-2 load that loads is what plays, as a load from the bar is: under the name the bar
    // knows it by (its pack in front), not edited.
    juce::String name;
    juce::File presets;
    if (job.from_midi)
    {
        juce::String plugin;
        _get_path_TORV_CURRENT_PLUGIN(plugin);
        presets = juce::File(plugin + "Presets");
        name = tessmar::MidiPresetTable::preset_name_of(path, presets);
    }
    bool pushed = false;
    {
        // Applied under the flag: a block that comes meanwhile is silent, never late.
        EngineOwner::Scope owner(_engine_owner, true);
        if (_engine == nullptr)
            return;
        const bool loaded = _engine->apply_preset(path, code, std::move(xml));
        pushed = document_applied();
        // A channel-2 load that fails is not announced.
        if (loaded && job.from_midi)
        {
            _engine->set_current_preset(name);
            post_preset_from_midi(name);
            // What plays came from that file now: the session's next save goes there, as the bar's
            // does once it hears of the switch.
            if (_autosave.session)
            {
                _autosave.path.reset(tessmar::commands::new_text(path));
                _autosave.in_pack = juce::File(path).getParentDirectory() != presets;
            }
        }
    }
    // Outside the flag: a host may read values or names back while it hears of them.
    if (pushed)
        announce_host_values();
}

bool KALPAudioProcessor::document_applied()
{
    size_generator_copies();
    size_save_copies();
    return take_host_values_push();
}

bool KALPAudioProcessor::take_host_values_push() noexcept
{
    if (_engine == nullptr)
        return false;
    const uint32_t pushed = _engine->host_values_pushed();
    if (pushed == _host_values_announced)
        return false;
    _host_values_announced = pushed;
    return true;
}

void KALPAudioProcessor::announce_host_values()
{
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails {}.withProgramChanged(true));
}

int KALPAudioProcessor::midi_messages_per_sample()
{
    EngineOwner::Scope owner(_engine_owner, true);
    return 1 + (_engine != nullptr ? _engine->midi_sending_slots() : 0);
}

void KALPAudioProcessor::KALP_processBlock_SUB(Position* position, juce::AudioBuffer<float>& work,
                                               juce::MidiBuffer& midi, long start, long length, bool hasEditor,
                                               long total)
{
    if (length < 1)
        return;
    const int n = static_cast<int>(std::min<long>(length, kSubBlock));

    Position pos = *position;
    if (start > 0 && start < total)
    {
        pos.timeInSamples = advanced_samples(pos.timeInSamples, start);
        pos.timeInSeconds = static_cast<double>(pos.timeInSamples) * _seconds_per_sample;
        // The host's beat moves on at its tempo: a beat position that runs ahead of the host's
        // seconds (as after a tempo change) is kept in every sub-block, whatever the block size.
        if (std::isfinite(pos.bpm) && pos.bpm > 0.0)
            pos.ppqPosition += static_cast<double>(start) * _seconds_per_sample * pos.bpm * (1.0 / 60.0);
    }

    float* left = work.getWritePointer(0, static_cast<int>(start));
    float* right = work.getWritePointer(1, static_cast<int>(start));

    // Meter and status posts go only to an open editor: without one they would be made and deleted
    // again in the next callback, allocating on every sub-block.
    if (_input_meter_on)
    {
        _input_meter_ms += _ms_per_sample * n;
        if (_input_meter_ms > 100.0)
        {
            _input_meter_ms -= 100.0;
            if (hasEditor)
                send_input_meter(left, right, n, !pos.isPlaying);
        }
    }

    // Once the start-up crossfade is complete the dry copy would change nothing.
    const bool startup = _startup_fade_on && _startup_fade < 1.0f;
    if (startup)
    {
        std::copy(left, left + n, _startup_left.begin());
        std::copy(right, right + n, _startup_right.begin());
    }

    tessmar::SubBlockPass pass;
    pass.position = &pos;
    pass.left = left;
    pass.right = right;
    pass.activity = _activity.data();
    pass.host_transport = &_host_transport;
    pass.sync_offset = &_sync_offset;
    pass.midi = &midi;
    pass.start = static_cast<int>(start);
    pass.length = n;
    pass.status = &_status;
    pass.latency = _latency;
    pass.has_editor = hasEditor;
    pass.midi_value = _midi_value;
    pass.now_ms = _pass_clock;
    _status = 0.0f;

    if (pos.isPlaying || _transport_fade != 0.0f)
    {
        std::copy(left, left + n, _dry_left.begin());
        std::copy(right, right + n, _dry_right.begin());
        _activity.fill(0);
        // A start cleared every effect's memory: what enters the effects comes in with their
        // output, so no echo, tail or follower starts from a step.
        const bool starting = pos.isPlaying && _transport_fade < 1.0f;
        if (starting)
            start_fade_input(left, right, n);
        if (_engine != nullptr)
        {
            pass.dry_left = starting ? _faded_left.data() : _dry_left.data();
            pass.dry_right = starting ? _faded_right.data() : _dry_right.data();
            _engine->process(pass);
            _engine->forward_results();
        }

        const float g = _transport_fade;
        const bool playing = pos.isPlaying;
        if ((playing && g < 1.0f) || (!playing && g > 0.0f))
            transport_fade(left, right, n, playing);
        if (_carry_samples > 0)
            let_carry_go(left, right, n);
        if (_host_standing)
            _stopped_sound.add(_dry_left.data(), _dry_right.data(), left, right, n);
    }
    else
    {
        pos.ppqPosition = 0.0;
        pos.isPlaying = false;
        pos.timeInSamples = 0;
        pos.timeInSeconds = 0.0;
        std::copy(left, left + n, _dry_left.begin());
        std::copy(right, right + n, _dry_right.begin());
        if (_engine != nullptr)
        {
            pass.idle = true;
            _engine->process(pass);
        }
        if (_host_standing)
            _stopped_sound.add(_dry_left.data(), _dry_right.data(), left, right, n);
    }

    // The copy of a changed map is made only for an open editor; a change made without one waits
    // for the next editor, which receives the map as it opens.
    if (hasEditor)
        post_midimap_change();

    _status_ms += _ms_per_sample * n;
    if (_status_ms > 7.0)
    {
        if (hasEditor)
            if (float* value = tessmar::post_status_value(_status))
                send(posts::engine_value { .value = value });
        _status_ms = std::min(_status_ms - 7.0, 7.0);
    }

    preset_fade(left, right, n);

    if (startup)
    {
        float g = _startup_fade;
        const auto step = static_cast<float>(2.0 * _seconds_per_sample);
        // The engine comes in on a fourth-power curve and the dry input leaves by the same amount:
        // the two shares always sum to one, so an engine that passes its input through is heard at
        // unity from the first sample instead of dipping while both shares are small.
        for (int i = 0; i < n && g < 1.0f; ++i)
        {
            const float w = (g * g) * (g * g);
            left[i] = left[i] * w + (1.0f - w) * _startup_left[static_cast<size_t>(i)];
            right[i] = right[i] * w + (1.0f - w) * _startup_right[static_cast<size_t>(i)];
            g = std::min(g + step, 1.0f);
        }
        _startup_fade = g;
    }

    if (_output_meter_on)
    {
        _output_meter_ms += _ms_per_sample * n;
        if (_output_meter_ms > 100.0)
        {
            _output_meter_ms -= 100.0;
            if (hasEditor)
                send(posts::output_meter { .left = peak_of(left, n), .right = peak_of(right, n) });
        }
    }
}

void KALPAudioProcessor::preset_fade(float* left, float* right, int n)
{
    if (_load.pending)
    {
        const bool silent_at_start = _load.gain <= 0.0f;
        float g = _load.gain;
        for (int i = 0; i < n; ++i)
        {
            left[i] *= g;
            right[i] *= g;
            g = std::max(g - _load.step, 0.0f);
        }
        _load.gain = g;
        // The buffers are cleared once, in a sub-block that is silent throughout.
        if (silent_at_start && _load.clear)
        {
            if (_engine != nullptr)
                _engine->clear_buffers_after_load();
            _load.clear = false;
        }
        if (g > 0.0f)
            return;
        if (_load.hold > 0)
            _load.hold -= n;
        if (_load.hold > 0)
            return;
        // The file is read and applied by the preset loader; silence holds until it has finished.
        // A save asked for before the load whose copy is still to be made (the callback had no room
        // for it) takes the state first: an auto-save of the preset left must not get this one.
        if (!_load.started && _save_copies_due.load(std::memory_order_acquire) != 0)
            return;
        if (!_load.started)
        {
            auto* job = _engine != nullptr ? _loader->free_job() : nullptr;
            if (job != nullptr)
            {
                std::memcpy(job->bar_path, _load.path, sizeof job->bar_path);
                job->count = 1;
                job->from_midi = false;
                std::strncpy(job->device, _engine->device_name(), sizeof(job->device) - 1);
                _load.ticket = _loader->start();
                _load.started = true;
            }
            else if (_engine != nullptr)
                return; // a channel-2 load is under way
        }
        if (_load.started && !_loader->finished(_load.ticket))
            return;
        _load.started = false;
        _load.pending = false;
        _load.fade_in = true;
    }
    else if (_load.fade_in)
    {
        float g = _load.gain;
        for (int i = 0; i < n; ++i)
        {
            left[i] *= g;
            right[i] *= g;
            g = std::min(g + _load.step, 1.0f);
        }
        _load.gain = g;
        if (g >= 1.0f)
            _load.fade_in = false;
    }
}

void KALPAudioProcessor::request_preset_load(const juce::String& path, const juce::String& display_name)
{
    // Each character of the name one byte, as the bar sends it.
    char name[sizeof _load.display_name] = {};
    for (int i = 0; i < display_name.length() && i + 1 < static_cast<int>(sizeof name); ++i)
        name[i] = static_cast<char>(display_name[i]);
    request_preset_load(path.toRawUTF8(), name);
}

bool KALPAudioProcessor::request_preset_load(const char* path, const char* display_name) noexcept
{
    const size_t length = strnlen(path, sizeof _load.path);
    if (length == sizeof _load.path)
        return false;
    std::memcpy(_load.path, path, length + 1);
    const size_t shown = display_name != nullptr ? strnlen(display_name, sizeof _load.display_name - 1) : 0;
    if (shown > 0)
        std::memcpy(_load.display_name, display_name, shown);
    _load.display_name[shown] = 0;
    // A second request while one runs replaces the file and the hold; the fade goes on from where it is.
    ++_preset_changes;
    _load.pending = true;
    _load.started = false;
    _load.fade_in = false;
    _load.hold = static_cast<int>(_sample_rate * 0.17);
    _load.clear = true;
    return true;
}

// ---- transport and knob feed --------------------------------------------------------------------

void KALPAudioProcessor::send_input_meter(const float* left, const float* right, int n, bool hostStopped)
{
    send(posts::input_meter { .left = peak_of(left, n),
                              .right = peak_of(right, n),
                              .host_stopped = hostStopped,
                              .host_transport = _host_transport });
}

void KALPAudioProcessor::start_fade_input(float* left, float* right, int n)
{
    float g = _transport_fade;
    for (int i = 0; i < n; ++i)
    {
        left[i] *= g;
        right[i] *= g;
        g = std::min(g + _start_fade_step, 1.0f);
    }
    std::copy(left, left + n, _faded_left.begin());
    std::copy(right, right + n, _faded_right.begin());
}

void KALPAudioProcessor::transport_fade(float* left, float* right, int n, bool playing)
{
    float g = _transport_fade;
    if (playing)
    {
        // The engine heard its input through the same ramp, so its share is g times g: the dry
        // share is what that leaves, and an engine that passes its input through keeps the level.
        const tessmar::StoppedSound::Map& m = _start_from;
        for (int i = 0; i < n; ++i)
        {
            const float dl = _dry_left[static_cast<size_t>(i)], dr = _dry_right[static_cast<size_t>(i)];
            const float dry = 1.0f - g * g;
            if (m.identity)
            {
                left[i] = left[i] * g + dl * dry;
                right[i] = right[i] * g + dr * dry;
            }
            else
            {
                left[i] = left[i] * g + (m.ll * dl + m.lr * dr) * dry;
                right[i] = right[i] * g + (m.rl * dl + m.rr * dr) * dry;
            }
            g = std::min(g + _start_fade_step, 1.0f);
        }
    }
    else
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] * g + _dry_left[static_cast<size_t>(i)] * (1.0f - g);
            right[i] = right[i] * g + _dry_right[static_cast<size_t>(i)] * (1.0f - g);
            g = std::max(g - _stop_fade_step, 0.0f);
        }
    _transport_fade = g;
}

void KALPAudioProcessor::let_carry_go(float* left, float* right, int n)
{
    const float per_sample = 1.0f / static_cast<float>(_carry_length);
    for (int i = 0; i < n && _carry_samples > 0; ++i, --_carry_samples)
    {
        const float w = static_cast<float>(_carry_samples) * per_sample;
        left[i] += _carry[0] * w;
        right[i] += _carry[1] * w;
    }
}

void KALPAudioProcessor::start_roll(const Position& p)
{
    _transport_fade = 0.0f;
    // On live input the fade starts from what the stopped plug-in was playing, not from a
    // dry input it was not playing: each start learns that afresh. What a gain map of the input
    // leaves out (a tail the start clears, a gain that moved) goes over the fade instead of at once.
    _start_from = _stopped_sound.map();
    _carry = _stopped_sound.residual(_start_from);
    _carry_length = static_cast<int>(std::ceil(1.0f / _start_fade_step));
    _carry_samples = _carry[0] != 0.0f || _carry[1] != 0.0f ? _carry_length : 0;
    _stopped_sound.reset();
    if (_engine != nullptr)
        _engine->restart_roll(p.timeInSamples);
}

void KALPAudioProcessor::update_Sync(bool noPlayHead, bool forceResync)
{
    Position& p = _pos;
    const Position& q = _prev_pos;

    if (noPlayHead)
    {
        p.bpm = 120.0;
        p.timeSigNumerator = 4;
        p.timeSigDenominator = 4;
        p.timeInSamples = _clock_samples;
        p.timeInSeconds = static_cast<double>(_clock_samples) / _sample_rate;
        p.ppqPosition = p.timeInSeconds * 2.0;
        p.isPlaying = true;
    }

    const bool started = p.isPlaying && !q.isPlaying;
    bool resync = q.bpm != p.bpm || q.timeInSamples > p.timeInSamples || q.timeInSeconds > p.timeInSeconds;
    if (!resync)
        resync = started;

    const float s = _sync_offset;
    int k = 8; // a non-finite offset from the engine shifts nothing
    if (s >= 1.0f)
        k = 16;
    else if (s <= 0.0f)
        k = 0;
    else if (std::isfinite(s))
        k = std::min(16, static_cast<int>(std::floor((s + 0.03125f) * 16.0f)));
    if (s != _sync_offset_prev)
    {
        resync = true;
        _sync_offset_prev = s;
    }

    // A tempo of zero or less, or not finite, gives no time to shift by.
    if (k != 8 && p.bpm > 0.0 && std::isfinite(p.bpm))
    {
        const double d = k < 8 ? (8 - k) * 0.25 : p.timeSigNumerator * 4.0 - (k - 8) * 0.25;
        const double seconds = d * 60.0 / p.bpm;
        p.timeInSeconds += seconds;
        p.timeInSamples = advanced_samples(p.timeInSamples, samples_of(seconds * _sample_rate));
        p.ppqPosition += d;
        p.ppqPositionOfLastBarStart += d;
        p.ppqLoopStart += d;
        p.ppqLoopEnd += d;
    }

    // A transport start plays from the song position alone: nothing of the sound before carries over.
    // The engine's output then comes in over the start fade, from nothing at every start (not from
    // where a short stop left the fade): from the dry input, or on live input from what the stopped
    // plug-in made of it, so the start does not click, and a roll of a track repeats.
    if (started)
        start_roll(p);
    if (_engine != nullptr)
        _engine->update_sync(resync || forceResync, forceResync);
    _prev_pos = p;
}

void KALPAudioProcessor::Update_Knobs_in_SG_CHAIN(Position* position, bool editorOpen)
{
    feed_knobs_at(_ms_clock(), position, editorOpen);
}

void KALPAudioProcessor::feed_knobs_at(uint32_t now, Position* position, bool editorOpen)
{
    const uint32_t interval = _opt_fast_animation ? 6u : 66u;
    if (now - _last_knob_feed_ms < interval)
        return;
    // The flag is cleared either way; the notice goes only to an open editor.
    if (_engine != nullptr && _engine->take_midi_activity() && editorOpen)
        send(posts::signal<PostCode::midi_activity> {});
    _last_knob_feed_ms = now;
    if (_engine != nullptr)
        _engine->feed_knobs(position, editorOpen, !_shape_editor_open && !_knob_post_hold && editorOpen);
}

// ---- command rings ------------------------------------------------------------------------------

void KALPAudioProcessor::COMMAND_RING_Main_POST_Routine_ENGINE(bool deleteWithoutEditor)
{
    _inbox.clear();
    _ring_to_engine.drain(_inbox);
    tessmar::apply_flood_rule(_inbox, _overflow);

    if (!_inbox.empty())
    {
        COMMAND_Process_Messages_ENGINE_POST_To_ENGINE();
        // A command that pushed every value to the host parameters (push_host_values): the host hears
        // of it from the message thread.
        if (take_host_values_push())
            _host_notices->raise(tessmar::HostNotices::program_changed);
    }
    // Replies of file commands whose files are written by now.
    _file_writer->finish([this](tessmar::FileJob& job) { finish_file_job(job); });

    for (auto*& p : _inbox)
        POST_RECORD_delete_AP(&p);
    _inbox.clear();
    for (auto*& p : _replies)
        POST_RECORD_delete_AP(&p);
    _replies.clear();

    COMMAND_get_ENGINE_POST_To_GUI(&_replies, deleteWithoutEditor);
    _ring_to_editor.publish(_replies);
}

void KALPAudioProcessor::COMMAND_get_ENGINE_POST_To_GUI(std::vector<POST_RECORD*>* out, bool deleteWithoutEditor)
{
    if (out == nullptr)
        return;
    const size_t before = out->size();
    fill_all_posts(out);
    if (_engine != nullptr)
        _engine->collect_posts(out, out->size() - before);
    if (deleteWithoutEditor && !out->empty() && !active_editor_exists())
    {
        for (auto*& p : *out)
            POST_RECORD_delete_AP(&p);
        out->clear();
    }
}

void KALPAudioProcessor::POST_RECORD_delete_AP(POST_RECORD** post)
{
    if (post == nullptr || *post == nullptr)
        return;
    // In the callback a post goes back to the storage it came from, or to the bin the message thread
    // empties: the audio thread frees nothing.
    tessmar::PostStorage::dispose(*post);
    *post = nullptr;
}

void KALPAudioProcessor::delete_all_posts()
{
    for (auto* list : { &_replies, &_inbox, &_overflow })
    {
        for (auto*& p : *list)
            POST_RECORD_delete_AP(&p);
        list->clear();
    }
}

// ---- dispatcher ---------------------------------------------------------------------------------

void KALPAudioProcessor::COMMAND_Process_Messages_ENGINE_POST_To_ENGINE()
{
    const size_t count = _inbox.size();
    for (size_t i = 0; i < count; ++i)
    {
        POST_RECORD* post = _inbox[i];
        if (post == nullptr || post->active == 0)
            continue;
        // Codes outside the editor's commands stay untouched and are deleted after the dispatcher.
        if (!is_engine_command(post->code))
            continue;

        switch (post->code)
        {
            case PostCode::set_preference:
            {
                const auto pref = posts::read<posts::set_preference>(*post);
                set_TORV_Preference(pref.index, pref.on, pref.folder);
                break;
            }
            case PostCode::load_preset:
                command_request_preset_load(post);
                break;
            case PostCode::set_lock_mode:
                if (_engine != nullptr)
                {
                    const int mode = posts::read<posts::set_lock_mode>(*post).value;
                    _engine->set_lock_mode(mode);
                    _lock_mode = mode;
                }
                break;
            case PostCode::set_editor_height:
                _editor_height = posts::read<posts::set_editor_height>(*post).value;
                break;
            case PostCode::browser_closed:
            case PostCode::browser_opened:
            case PostCode::insert_morph:
            case PostCode::remove_morph:
            case PostCode::start_with_morph:
            case PostCode::reverse_morphs:
            case PostCode::basic_morphs:
            case PostCode::basic_retime:
            case PostCode::commit_shape:
            case PostCode::refresh_morph:
            case PostCode::replace_shape:
            case PostCode::optimise_morphs:
            case PostCode::simplify_shapes:
            case PostCode::load_morph_set:
            case PostCode::add_shape:
            case PostCode::push_shape:
            case PostCode::append_shape:
            case PostCode::delete_shape:
            case PostCode::undo_all_shapes:
            case PostCode::reorder_shapes:
            case PostCode::set_morph_mode:
            case PostCode::set_shape_speed:
                command_shape_edit(post);
                break;
            case PostCode::push_host_values:
            case PostCode::save_preset:
            case PostCode::set_preset_list:
            case PostCode::set_preset_name:
            case PostCode::preset_third_flag:
            case PostCode::preset_fourth_flag:
            case PostCode::set_preset_number:
            case PostCode::preset_modified:
            case PostCode::preset_favourite:
            case PostCode::refresh_elements:
            case PostCode::write_factory_presets:
            case PostCode::autosave_target:
                command_preset(post);
                break;
            case PostCode::flush_knob:
            case PostCode::resend_value_text:
            case PostCode::store_master_value:
            case PostCode::store_knob_value:
            case PostCode::overwrite_knob_value:
            case PostCode::knob_undo:
            case PostCode::knob_redo:
            case PostCode::resend_all_texts:
            case PostCode::wake_knob_refresh:
                command_knob(post);
                break;
            case PostCode::midi_learn_mode:
            case PostCode::learn_parameter:
            case PostCode::forget_all_learned:
            case PostCode::keep_midi_learn:
            case PostCode::midi_option_flag:
            case PostCode::midi_option_value:
                command_midi(post);
                break;
            case PostCode::open_shape_editor:
            case PostCode::open_shape_editor_pencil:
            case PostCode::close_shape_editor:
            case PostCode::apply_range_to_shapes:
            case PostCode::set_master_value:
            case PostCode::resend_shapes:
            case PostCode::clear_multi_undo:
            case PostCode::select_shape:
            case PostCode::request_flash:
            case PostCode::request_flash_reselect:
            case PostCode::set_unit_code:
            case PostCode::set_pencil_mode:
            case PostCode::set_grid_x:
            case PostCode::set_grid_y:
            case PostCode::set_grid_link:
            case PostCode::set_grid_snap:
            case PostCode::set_input_knob:
            case PostCode::release_input_knob:
                command_shape_session(post);
                break;
            case PostCode::connect_modulator:
                command_modulator(post);
                break;
            case PostCode::reset_visualisers:
            case PostCode::report_visualisers:
            case PostCode::editor_display_option:
            case PostCode::resend_elements:
                command_display(post);
                break;
            case PostCode::store_default_midi_map:
                update_midiauto(true);
                break;
            default:
                // The shape-list commands and the codes of other groups are consumed here and freed
                // with what they carry.
                break;
        }
        post->active = 0;
    }
}

void KALPAudioProcessor::ACTIVATOR_STORE_ALL_TEXTS()
{
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    _midi_table.rebuild(juce::File(plugin + "Presets"));
}

void KALPAudioProcessor::copy_state_now()
{
    _copy_had_engine = _engine != nullptr;
    _copy_height = _editor_height;
    _copy_fitted = _copy_had_engine && _engine->copy_state(_state_copy);
}

void KALPAudioProcessor::copy_state_if_asked() noexcept
{
    // Nearly every block finds no request: a plain read leaves the saver's cache line alone.
    if (_copy_request.load(std::memory_order_relaxed) != kCopyAsked)
        return;
    int asked = kCopyAsked;
    if (!_copy_request.compare_exchange_strong(asked, kCopyTaken, std::memory_order_acquire))
        return;
    copy_state_now();
    _copy_request.store(kCopyDone, std::memory_order_release);
}

int64_t KALPAudioProcessor::block_end_clock_ns() noexcept
{
    // Stamped at the end of every block and read only to tell a host that calls (a block ended
    // within 250 ms) from one that stopped: the kernel's tick-resolution monotonic clock is fine
    // enough for that and costs a fraction of a full read, which a host calling with 1-frame
    // blocks pays on every frame.
#if defined(CLOCK_MONOTONIC_COARSE)
    timespec ts {};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) == 0)
        return int64_t(ts.tv_sec) * 1000000000 + int64_t(ts.tv_nsec);
#endif
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::nanoseconds KALPAudioProcessor::next_block_wait(std::chrono::nanoseconds lateness) const noexcept
{
    using namespace std::chrono;
    return std::min<nanoseconds>(nanoseconds(_block_period_ns.load(std::memory_order_relaxed)) + lateness,
                                 kMaxBlockEndWait);
}

bool KALPAudioProcessor::host_calls(std::chrono::nanoseconds lateness) const noexcept
{
    using namespace std::chrono;
    // The stamps' clock moves in steps of its resolution.
    static const nanoseconds clock_step = []
    {
        timespec res {};
#if defined(CLOCK_MONOTONIC_COARSE)
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0)
            return nanoseconds(int64_t(res.tv_sec) * 1000000000 + int64_t(res.tv_nsec));
#endif
        return nanoseconds(0);
    }();
    const nanoseconds since_last =
        nanoseconds(block_end_clock_ns() - _last_block_end_ns.load(std::memory_order_relaxed));
    return since_last < next_block_wait(lateness) + clock_step;
}

void KALPAudioProcessor::run_engine_request() noexcept
{
    int asked = kCopyAsked;
    if (!_engine_request.compare_exchange_strong(asked, kCopyTaken, std::memory_order_acquire))
        return;
    _request_work(_request_context);
    _engine_request.store(kCopyDone, std::memory_order_release);
}

bool KALPAudioProcessor::ask_callback(std::atomic<int>& request, std::chrono::nanoseconds lateness) noexcept
{
    using namespace std::chrono;
    request.store(kCopyAsked, std::memory_order_release);
    // A block under way serves the request when it ends, and so does the next one, which starts
    // within a block period while the host calls; each block that starts gives the next one as long.
    uint64_t blocks = _block_counter.load(std::memory_order_relaxed);
    auto due = steady_clock::now() + next_block_wait(lateness);
    for (int asked = kCopyAsked; request.load(std::memory_order_acquire) != kCopyDone; asked = kCopyAsked)
    {
        if (const uint64_t now_blocks = _block_counter.load(std::memory_order_relaxed); now_blocks != blocks)
        {
            blocks = now_blocks;
            due = steady_clock::now() + next_block_wait(lateness);
        }
        // The host stopped: no block came in time (once the callback has taken the request, it
        // finishes it).
        if (steady_clock::now() > due && request.compare_exchange_strong(asked, kCopyIdle, std::memory_order_acquire))
            break;
        std::this_thread::sleep_for(microseconds(50));
    }
    return request.load(std::memory_order_acquire) == kCopyDone;
}

void KALPAudioProcessor::run_with_engine(void (*work)(void*), void* context)
{
    const std::lock_guard<std::mutex> one_request_at_a_time(_engine_request_lock);
    // Taking the engine over silences a block that comes meanwhile, and the work may take long: a
    // late block is waited for, up to the longest wait.
    if (host_calls(kMaxBlockEndWait))
    {
        _request_work = work;
        _request_context = context;
        const bool done = ask_callback(_engine_request, kMaxBlockEndWait);
        _engine_request.store(kCopyIdle, std::memory_order_relaxed);
        if (done)
            return;
    }
    EngineOwner::Scope engine(_engine_owner, true);
    work(context);
}

bool KALPAudioProcessor::copy_state_for_save(int& editor_height)
{
    using namespace std::chrono;
    // The copy is short: a block that comes while it is made here is seldom silenced, and a host that
    // stopped is not waited for beyond the block it would have sent.
    const auto host_playing = [this] { return host_calls(kBlockLateness); };
    for (;;)
    {
        // The copy holds no reference of its own to the name, so copying one in frees nothing.
        _state_copy.name = {};
        bool copied_by_callback = false;
        // The callback copies at the end of its next block, while it holds the engine anyway.
        if (host_playing())
            copied_by_callback = ask_callback(_copy_request, kBlockLateness);
        if (!copied_by_callback)
        {
            EngineOwner::Scope engine(_engine_owner, true);
            copy_state_now();
        }
        _copy_request.store(kCopyIdle, std::memory_order_relaxed);
        if (!_copy_had_engine)
            return false;
        editor_height = _copy_height;
        if (_copy_fitted)
            return true;
        // Grown here, never in the callback.
        _state_copy.make_room();
    }
}

void KALPAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // The engine is held only to copy the state into the copy kept for saves: by the audio callback
    // at the end of a block while a host plays, here otherwise. The document is written from the
    // copy with the engine free, so a save silences no block.
    const std::lock_guard<std::mutex> one_save_at_a_time(_state_copy_lock);
    // Without a tree there is nothing to save. During a preset fade the tree as it stands is saved
    // (the old preset before the load, the new one after): an empty block would lose the session.
    int editor_height = 0;
    if (!copy_state_for_save(editor_height))
        return;
    tessmar::write_preset_state(_state_copy, editor_height, destData);
}

void KALPAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A state larger than any this plug-in writes is not parsed at all (presets have the same cap).
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > kMaxStateBytes)
        return;
    // Anything but JUCE's wrapper around a "PRESET" element is ignored and the current state stays.
    // The guarded reader refuses documents that would hang or overrun JUCE's XML parser.
    const std::unique_ptr<juce::XmlElement> xml = sgxml::parse_binary_xml(data, static_cast<size_t>(sizeInBytes));
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("PRESET"))
        return;

    bool pushed = false;
    {
        EngineOwner::Scope engine(_engine_owner, true);
        if (_engine == nullptr)
            return;
        // The stored editor height goes to the next editor, and back into the next saved state.
        if (const int height = _engine->load_state(xml->getFirstChildElement()); height >= 1)
            _editor_height = height;
        _full_refresh = true;
        pushed = document_applied();
    }
    if (pushed)
        announce_host_values();
}

void KALPAudioProcessor::update_midiauto(bool save)
{
    if (save)
    {
        submit_default_midi_map();
        return;
    }
    const juce::File marker(_prefs_path + "midiauto.txt");
    if (_engine != nullptr)
        _engine->set_midiauto(marker.existsAsFile(), false);
}

bool KALPAudioProcessor::get_TORV_Preference(int index)
{
    const bool on = tessmar::read_preference(_prefs_path, index);
    if (index == tessmar::kPrefMidiPresetSwitch)
        _opt_midi_preset_switch = on;
    return on;
}

KALPAudioProcessor::Snapshot KALPAudioProcessor::snapshot() const
{
    Snapshot s;
    s.sample_rate = _sample_rate;
    s.host_block_size = _host_block_size;
    s.midi_preset_switch_option = _opt_midi_preset_switch;
    s.fast_animation_option = _opt_fast_animation;
    s.editor_height = _editor_height;
    s.lock_mode = _lock_mode;
    s.midi_learn = _midi_learn;
    s.midi_value = _midi_value;
    s.position = _pos;
    s.midi_preset_table = _midi_table;
    if (const PresetListHolder* list = _preset_list.load(std::memory_order_acquire); list != nullptr && list->list)
        s.preset_list = *list->list;
    s.knob_undo_count = _knob_history.undo_count();
    s.knob_redo_count = _knob_history.redo_count();
    s.shape_editor_open = _shape_editor_open;
    s.shape_clear_history = _shape_clear_history;
    s.morph_source = _morph_source;
    s.morph_source_value = _morph_source_value;
    s.preset_load_pending = _load.pending;
    s.preset_load_hold = _load.hold;
    s.preset_load_path = juce::String::fromUTF8(_load.path);
    for (const auto* c = reinterpret_cast<const unsigned char*>(_load.display_name); *c != 0; ++c)
        s.preset_load_name += static_cast<juce::juce_wchar>(*c);
    s.preset_loader_idle = _loader->idle();
    s.page_up_held = _live_keys->page_up.load(std::memory_order_acquire);
    s.page_down_held = _live_keys->page_down.load(std::memory_order_acquire);
    s.non_finite_output = _non_finite_output;
    return s;
}
