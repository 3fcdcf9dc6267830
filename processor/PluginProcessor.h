// The plug-in's audio processor: what the host talks to.
//
// One instance per plug-in instance. It declares the buses (stereo "Input" and "Output"; mono to
// mono, mono to stereo and stereo to stereo), MIDI in and out, latency 0, tail 0 and one program,
// saves and restores its state as a "PRESET" element in JUCE's binary XML wrapper, and keeps the
// indexed preference files. Until the effect engine is attached, the sound passes through unchanged.
#pragma once

#include "engine_owner.h"

#include "command_post.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>

class KALPAudioProcessor : public juce::AudioProcessor, public POST_COMMAND
{
public:
    KALPAudioProcessor();
    ~KALPAudioProcessor() override;

    // ---- host callbacks ---------------------------------------------------------------------
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "TORV Tessmar"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // ---- preferences [engine thread, or the constructor's] ------------------------------------
    // Reads preference `index` (0..23) from its file; index 4 also refreshes the MIDI preset switch.
    bool get_TORV_Preference(int index);
    // Rewrites preference `index`; `path` is read only for index 11 (the export folder) and may be
    // null. Every change is answered with post 573 (e = index, f = the state now in effect).
    void set_TORV_Preference(int index, bool on, char* path);

    // ---- state readers for the editor and tests ------------------------------------------------
    double get_sample_rate() const noexcept { return _sample_rate; }
    int get_host_block_size() const noexcept { return _host_block_size; }
    uint64_t get_block_counter() const noexcept { return _block_counter.load(std::memory_order_relaxed); }
    bool get_midi_preset_switch_option() const noexcept { return _opt_midi_preset_switch; }
    bool get_fast_animation_option() const noexcept { return _opt_fast_animation; }
    int get_wrapper_kind() const noexcept { return _wrapper_kind; }
    const juce::String& get_preferences_path() const noexcept { return _prefs_path; }
    int get_editor_height() const noexcept { return _editor_height; }
    void set_editor_height(int h) noexcept { _editor_height = h; }

    juce::MidiKeyboardState keyboard_state;

private:
    // Stands in for the effect tree's stored values until the engine is attached: the current
    // preset's name, favourite flag and stored generator values survive save and restore.
    void fill_preset_state(juce::XmlElement& root) const;
    void load_preset_state(const juce::XmlElement& preset_data);

    std::atomic<bool> _destroying { false };
    int _wrapper_kind = 0; // 3 for Audio Unit, else 0
    juce::String _host_description;
    juce::String _prefs_path; // ends in "/"

    std::atomic<uint64_t> _block_counter { 0 };
    std::atomic<uint32_t> _last_callback_ms { 0 };

    double _sample_rate = 44100.0;
    int _host_block_size = 256;
    double _ms_per_sample = 1000.0 / 44100.0;
    double _seconds_per_sample = 1.0 / 44100.0;
    float _stop_fade_step = 0.01f;
    float _start_fade_step = 0.01f;
    float _preset_fade_step = 0.01f;
    int _latency = 0;
    bool _resync_request = false;

    bool _opt_midi_preset_switch = false;
    bool _opt_fast_animation = true;
    int _editor_height = 0;

    juce::String _current_preset_name;
    bool _favourite = false;
    std::unique_ptr<juce::XmlElement> _stored_values; // children of "Preset_Data"

    // Stereo work buffer, sized in prepareToPlay (grown only if a host exceeds its announced block).
    juce::AudioBuffer<float> _work;

    EngineOwner _engine_owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALPAudioProcessor)
};
