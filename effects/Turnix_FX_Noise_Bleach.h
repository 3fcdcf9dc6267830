// Noise Bleach (type 12): the eight-band noise gate of the effect library, driven with its control
// block: band levels as parameters; solos, the link switch, the general amount, the side-chain flag
// and the band being analysed as controls. The side-chain pair (host channels 3 and 4) rides on a
// slow gain and receives the noise the gate removed. One band per running block is analysed (a
// display copy, three reported values, a 256-entry level history and a falling peak); the GATE,
// CLEAN and BLEACH buttons each derive one value per band from the histories on their rising edge.
//
// Construction and set_Samplerate allocate (the gate and its buffers); process() runs on the audio
// thread and allocates nothing.
#pragma once

#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"

#include <cstdint>
#include <memory>

namespace mfx::pi::nzbl
{
class NoiseBleach;
}

// One sub-block's parameters (34): value arrays (sample i at index i x flag) in parameter order.
struct Noise_Bleach_Inputs
{
    static constexpr int kCount = 34;
    const float* value[kCount] = {};
    int64_t per_sample[kCount] = {};
};

class Turnix_FX_Noise_Bleach
{
public:
    static constexpr int kBands = 8;
    static constexpr int kHistory = 256;
    static constexpr int kParams = 9;
    static constexpr int kMaxBlock = 64;
    static constexpr int kControl = 20; // destination of the control block

    explicit Turnix_FX_Noise_Bleach(double sampleRate);
    ~Turnix_FX_Noise_Bleach();
    Turnix_FX_Noise_Bleach(const Turnix_FX_Noise_Bleach&) = delete;
    Turnix_FX_Noise_Bleach& operator=(const Turnix_FX_Noise_Bleach&) = delete;

    // New rate: the gate is reset; histories, records and learned values stay.
    void set_Samplerate(double sampleRate);

    // One sub-block of at most 64 frames, in place. aux3/aux4: the side-chain pair, used only when
    // both are given. waveforms: the slot's waveform flag.
    void process(float* left, float* right, float* aux3, float* aux4, const Noise_Bleach_Inputs& in, bool waveforms,
                 int n) noexcept;

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    double sample_rate = 44100.0;
    float inverse_sample_rate = 1.0f / 44100.0f;
    bool previous_gate = false;
    bool previous_clean = false;
    bool previous_bleach = false;
    float history_a[kBands][kHistory]; // level reports limited to 10; -1: empty
    float history_b[kBands][kHistory]; // the same, unlimited
    int32_t analysis_band = 0;
    int32_t history_index = 0;
    float band_display[kBands][kMaxBlock] = {};
    bool band_updated[kBands] = {};
    float record_a[kBands] = {}; // control 8 + band
    float record_b[kBands] = {}; // control band
    float record_c[kBands] = {}; // control 16 + band: the level report
    bool learned = false;
    float learned_values[kBands] = {}; // 0..1, or -1 for a band left out by a solo
    float band_peaks[kBands] = {};
    float aux_gain = 0.0f;
    bool waveform_flag = true;
    float last_sent[kParams];
    float fade_level = 0.0f;

    // A transport start, with the switch as it stands: the gate forgets what it played (its learned
    // levels stay), the on/off fade stands where the switch does and the side chain's gain takes
    // its next target at once.
    void restart(bool on) noexcept
    {
        fade_level = on ? 1.0f : 0.0f;
        aux_restart = true;
        plugin_restart = true;
    }

private:
    bool aux_restart = false;
    bool plugin_restart = false;
    const mfx::piapi::EventTs restart_event = mfx::piapi::EventTs::make_reset(0, true, true);
    void analysis_reset() noexcept;
    void scale_aux(float* aux3, float* aux4, float target, int n) noexcept;
    void add_event(int index, float value) noexcept;
    // One learn pass; the rule is BLEACH's when it rose, else CLEAN's when it rose, else GATE's.
    void learn(bool clean, bool bleach, const Noise_Bleach_Inputs& in) noexcept;

    // The control fields sent as control entries 0..39 in every block; never changed.
    int32_t link_target[kBands];
    float link_mode[kBands];
    bool bypass[kBands];
    int32_t spare_index[kBands];
    float spare_value[kBands];

    mfx::PluginPoolHostMini host; // outlives the gate, which keeps a reference to it
    std::unique_ptr<mfx::pi::nzbl::NoiseBleach> plugin;
    struct alignas(16) WorkBuffer
    {
        float data[1024];
    };
    // Input left, right, output left, right, side-chain input left, right, output left, right.
    std::unique_ptr<WorkBuffer[]> work;
    // Destinations 4 .. 20: the band channels and the control block.
    alignas(16) float scratch[kControl + 1 - 4][kMaxBlock] = {};
    float dry_l[kMaxBlock] = {};
    float dry_r[kMaxBlock] = {};
    float fade_l[kMaxBlock] = {};
    float fade_r[kMaxBlock] = {};
    mfx::piapi::EventTs events[kParams];
    const mfx::piapi::EventTs* event_ptrs[kParams + 1] = {};
    int nbr_events = 0;
};
