// The volume effect (type 6): gain and pan with four pan laws, a fine volume in dB, polarity flip,
// a short delay of up to 100 ms, dry/wet against its own input or the chain's main dry signal, an
// on/off fade, and the freeze recording that a background writer saves as a float WAV file.
//
// Everything but the writer's run happens on the thread that runs the engine. Per sub-block it
// allocates nothing, except when a recording starts without a ready buffer pair (two buffers of
// 60 s) and when a finished recording is handed to the writer (file name, thread start).
#pragma once

#include "clamp01.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

#include <cstdint>
#include <vector>

class WR_Export_Class;

// One sub-block's parameters, in the forms the slot reads them. Value pairs: values and a flag;
// sample i is read at index i x flag.
struct Volume_Inputs
{
    const float* level = nullptr;
    int64_t level_ps = 0;
    const float* pan = nullptr;
    int64_t pan_ps = 0;
    bool main_dw = false;
    const float* dry_wet = nullptr;
    int64_t dry_wet_ps = 0;
    bool on = false;
    bool sync = false;
    bool wet_rec = false; // recording and export enabled
    bool record = false;  // "Export": on starts, off ends a recording
    float offset16 = 0.0f;
    bool ph_inv = false;
    float ph_shf = 0.0f;
    bool read_ahead = false;
    int pan_law = 0; // 0..3
    const float* vol_fine = nullptr;
    int64_t vol_fine_ps = 0;
    int vf_db = 0; // 0..35
    bool vf_on = false;
    bool has_dly = false;
};

class Turnix_FX_Volume_Pedal
{
public:
    explicit Turnix_FX_Volume_Pedal(double sampleRate);
    // Waits for a running export to finish its file (the writer's destructor), then frees all.
    ~Turnix_FX_Volume_Pedal();
    Turnix_FX_Volume_Pedal(const Turnix_FX_Volume_Pedal&) = delete;
    Turnix_FX_Volume_Pedal& operator=(const Turnix_FX_Volume_Pedal&) = delete;

    // Rate change: re-derives the delay line (zeroed); the recording state stays.
    void set_Samplerate(double sampleRate);

    // One sub-block in place (n <= 64). mainDryL/R: the chain's dry input (either may be null);
    // syncOut, offsetOut, fineOut: outputs left alone unless their switches say otherwise.
    void process(float* left, float* right, const float* mainDryL, const float* mainDryR,
                 const juce::AudioPlayHead::CurrentPositionInfo* pos, bool* syncOut, float* offsetOut, float* fineOut,
                 const Volume_Inputs& p, int n);

    // A transport start, with the switch as it stands: the delay line empties, the delay and
    // polarity ramps stand on their targets and the on/off fade where the switch does. A recording
    // under way goes on.
    void restart(bool on) noexcept
    {
        std::fill(delay.left.begin(), delay.left.end(), 0.0f);
        std::fill(delay.right.begin(), delay.right.end(), 0.0f);
        delay.write_index = 0;
        delay.current_delay = delay.target_delay;
        polarity_gain = polarity_inverted ? -1.0f : 1.0f;
        fade_level = on ? 1.0f : 0.0f;
    }

    bool is_active() const noexcept { return fade_level > 1e-6f; }

    // Whether a block of n >= 1 samples leaves the sound and every field but the three stored
    // switches as they are. Both tests take recording and delay as switched off; the block is then
    // either switched off and faded out, or fully on at unity (level and dry/wet constant and at least
    // 0.99999, pan constant at the centre, no polarity flip, no fine volume). Such a block is
    // pass_block() plus the reports; the caller may then skip building the inputs of process().
    bool faded_out() const noexcept { return fade_level <= 0.0f; }
    bool at_unity(bool ph_inv, bool vf_on, const float* level, int64_t level_ps, const float* pan, int64_t pan_ps,
                  const float* dry_wet, int64_t dry_wet_ps) const noexcept
    {
        return fade_level >= 1.0f && !ph_inv && !vf_on && (level_ps | pan_ps | dry_wet_ps) == 0 &&
               level[0] >= 0.99999f && dry_wet[0] >= 0.99999f && pan[0] == 0.5f;
    }
    void pass_block(bool main_dw, bool read_ahead, bool ph_inv) noexcept
    {
        main_dry_wet_on = main_dw;
        read_ahead_wanted = read_ahead;
        polarity_inverted = ph_inv;
    }

    // The fine volume in dB reported for the value v and the range step (0..35): (v - 0.5) x range,
    // v limited to 0..1 and a value that is not a number taken as the centre.
    static float fine_db(float v, int range) noexcept
    {
        return (clamp01_or(v, 0.5f) - 0.5f) * static_cast<float>(std::clamp(range, 0, 35));
    }

    struct Delay_Line
    {
        std::vector<float> left, right;
        int32_t size = 0;
        int32_t write_index = 0;
        double sample_rate = 44100.0;
        float max_delay = 0.1f;
        float delay_time = 0.0f;
        float current_delay = 3.0f;
        float target_delay = 3.0f;
    };

    double sample_rate = 44100.0;
    double sample_period = 1.0 / 44100.0;
    Delay_Line delay;
    float dry_left[64] = {};
    float dry_right[64] = {};
    bool recording = false;
    bool recording_ready = false;
    float* record_left = nullptr; // owned, capacity + 256 floats
    float* record_right = nullptr;
    int64_t recorded_frames = 0;
    double max_record_length = 2646000.0; // frames at 44,100 Hz: 60 s
    int64_t capacity = 0;
    double start_bar = 0.0;
    WR_Export_Class* writer = nullptr; // owned
    float fade_level = 0.0f;
    bool polarity_inverted = false;
    float polarity_gain = 1.0f;
    bool main_dry_wet_on = false;
    bool read_ahead_wanted = false;

private:
    void start_recording(const juce::AudioPlayHead::CurrentPositionInfo* pos, bool writer_running);
    void export_recording();

    float fine_gain[64] = {};
    float pre_left[64] = {}; // pre-effect copies while fading
    float pre_right[64] = {};
};
