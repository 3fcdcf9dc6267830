// RZ_FreezeMachine: the freeze machine of effect types 16 and 91. A master spectral freeze captures
// the input into its four slots one after the other while the freeze control is raised; each slot
// the master reports as playing is copied into a voice of its own, and the four voices are mixed with
// per-slot levels, gates and rotating scan windows, then crossfaded against the live input with an
// equal-power law. Dry/wet and the on/off fade are those of the library-effect wrappers.
//
// Threads: built and re-rated where the slot is built and prepared, run on the thread that runs the
// engine. No locks; nothing in a block allocates.
#pragma once

#include "RZ_Wrapper.h"
#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/PluginInterface.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

struct WTS_Structure;

namespace mfx::pi::sfreeze
{
class SpectralFreeze;
}

// The calls into a spectral freeze that the freeze machine and the seed voice share: reused event
// records, the 16-byte aligned work buffers of 1,024 floats (signal output, zero input L and R, input
// L and R, output L and R) and the voice call that plays one slot of a fully frozen freeze.
class SFreeze_Caller
{
public:
    static constexpr int nbr_events = 14;

    SFreeze_Caller();

    void add_event(int32_t timestamp, int index, float value) noexcept;
    // Sorts the events by time stamp, clears the signal output's first value and runs `plugin` on n
    // samples of the input buffers (the zero buffers when `zero_input`). Returns the signal output's
    // first value after the call. The events are used up.
    float run(mfx::piapi::PluginInterface& plugin, bool zero_input, long n) noexcept;
    // Fourteen events at 0: every slot frozen, only slot k's gain up, crystalise amount `a`, radius
    // `b`, crossfade gain `c`, crossfade `d`, dry mode "Mix", phasing 0.5; then runs `plugin` on the
    // zero input and copies its output (non-finite samples as silence) into out_l and out_r.
    void play_slot(mfx::piapi::PluginInterface& plugin, int k, float a, float b, float c, float d, float* out_l,
                   float* out_r, long n) noexcept;

    float* input_l() noexcept { return work[3].data; }
    float* input_r() noexcept { return work[4].data; }
    const float* output_l() const noexcept { return work[5].data; }
    const float* output_r() const noexcept { return work[6].data; }

private:
    struct alignas(16) WorkBuffer
    {
        float data[RZ_Wrapper::work_len];
    };
    std::unique_ptr<WorkBuffer[]> work;
    std::array<mfx::piapi::EventTs, nbr_events> events {};
    std::array<const mfx::piapi::EventTs*, nbr_events> event_ptrs {};
    int nbr_evt = 0;
};

class RZ_FreezeMachine
{
public:
    static constexpr long max_block = 64;
    static constexpr int nbr_slots = 4;
    static constexpr float fade_step = 0.005f;

    // Crystalise amount, crystalise radius, comb number, comb dry/wet of one slot's voice.
    struct VoiceSettings
    {
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
        float d = 0.0f;
    };

    // The second argument is not used: blocks are always at most 64 samples.
    RZ_FreezeMachine(double sample_rate, long max_block_unused = 64);
    ~RZ_FreezeMachine();
    RZ_FreezeMachine(const RZ_FreezeMachine&) = delete;
    RZ_FreezeMachine& operator=(const RZ_FreezeMachine&) = delete;

    // Resets the nine spectral freezes for the rate; the machine's own state stays.
    void set_Samplerate(double sample_rate);
    // A transport start, with the switch as it stands: nothing frozen or captured is kept, the
    // freeze's position, gates and windows start again as in a new machine and the on/off fade
    // stands where the switch does.
    void restart(bool on) noexcept;

    // One block of n (1..64) samples of L and R in place. The note is passed by the slot and not used.
    void filter_FreezeMachine(float* L, float* R, RZ_Pair freeze, const VoiceSettings& voice0,
                              const RZ_Pair* slot_levels, float freeze_time, RZ_Pair scan, float scan_width,
                              const VoiceSettings& voice1, const VoiceSettings& voice2, const VoiceSettings& voice3,
                              int note, RZ_Pair dry_wet, bool active, long n) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    // The trigger note of a sub-block: the only event of the MIDI buffer when it is a note-on or
    // note-off on channel 16 with a velocity of exactly 1, else -1.
    static int trigger_note(const juce::MidiBuffer& midi) noexcept;

    // Type 16 hands the sub-block's visual results here; the machine keeps the pointer only.
    std::vector<WTS_Structure*>* results = nullptr;

    // State a caller may watch.
    float get_fade_level() const noexcept { return fade_level; }
    int get_last_note() const noexcept { return last_note; }
    float get_position() const noexcept { return position; }
    bool get_latch() const noexcept { return report_latch; }
    float get_gate_fade() const noexcept { return gate_fade; }
    bool get_slot_state(int k) const noexcept { return slot_state[static_cast<size_t>(k)]; }
    float get_slot_flag(int k) const noexcept { return slot_flag[static_cast<size_t>(k)]; }
    float get_window_state(int k) const noexcept { return window_state[static_cast<size_t>(k)]; }
    double get_sample_rate() const noexcept { return sample_rate; }
    const mfx::pi::sfreeze::SpectralFreeze& get_master() const noexcept { return *master; }
    const mfx::pi::sfreeze::SpectralFreeze& get_voice(int v) const noexcept { return *voices[static_cast<size_t>(v)]; }

    // Rotating scan window of slot k for scan position s and width w (0 < w): the square root of the
    // slot's gain, open where the slot's quarter of the scan cycle lies.
    static float scan_window(float s, float w, int k) noexcept;

private:
    using Buffer = std::array<float, max_block>;

    void reset_plugins();

    mfx::PluginPoolHostMini host; // the plug-ins keep a reference to it: declared before them
    std::array<std::unique_ptr<mfx::pi::sfreeze::SpectralFreeze>, 2 * nbr_slots> voices;
    std::unique_ptr<mfx::pi::sfreeze::SpectralFreeze> master;
    double sample_rate = 44100.0;
    float fade_level = 0.0f;
    Buffer dry_l {}, dry_r {};
    Buffer fade_l {}, fade_r {};
    std::array<Buffer, nbr_slots> slot_out_l {}, slot_out_r {};
    Buffer mix_l {}, mix_r {};
    std::array<Buffer, nbr_slots> gates {};
    std::array<Buffer, nbr_slots> windows {};
    std::array<float, nbr_slots> window_state {};
    std::array<Buffer, nbr_slots> smoothed {};
    float window_slew = 0.0f;
    bool slot0_pending = false;
    bool slot0_settled = false;
    Buffer in_l {}, in_r {};
    Buffer dry_gain {};
    float fall_step = 0.0f;
    bool report_latch = false;
    float gate_fade = 0.0f;
    float position = 0.0f;
    std::array<bool, nbr_slots> slot_state {};
    std::array<float, nbr_slots> slot_flag {};
    SFreeze_Caller caller;
    int last_note = -1; // kept for a caller to see; the machine plays no pitch
};
