// Voro_VOICE: the seed voice (type 18). Two layers of four slot players each; a first-layer player
// plays one slot of a spectral freeze of its own, or, with a block note, resamples its source at a
// pitch, either straight or as two crossfading grains. Each slot has a level, a pan and a gate shaped
// by a rotating scan window; the sum replaces the block (the input is not used).
//
// Threads: built and re-rated where the slot is built and prepared, run on the thread that runs the
// engine. No locks; every buffer is sized at construction, nothing in a block allocates.
#pragma once

#include "RZ_FreezeMachine.h"
#include "RZ_Wrapper.h"
#include "mfx/PluginPoolHostMini.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class fast_Bezier;
struct WTS_Structure;

namespace mfx::pi::sfreeze
{
class SpectralFreeze;
}

class Voro_VOICE
{
public:
    static constexpr long max_block = 64;
    static constexpr int nbr_slots = 4; // per layer
    // Playback steps are held at five octaves up, so a block never needs more source than the
    // buffers made at construction hold.
    static constexpr double max_step = 32.0;

    // The parameters the block routine reads (catalogue labels in the comments).
    struct Inputs
    {
        RZ_Pair lfo_o1v, lfo_o1p, lfo_o1s, lfo_o2v, lfo_o2s; // modulation sources
        RZ_Pair o1v, o1v_depth;                              // "O1V", "O1V L"
        RZ_Pair o1p, o1p_depth;                              // "O1P", "O1P L"
        RZ_Pair o1s, o1s_depth;                              // "O1S", "O1S L"
        RZ_Pair o1_width;                                    // "O1 SQ": first value, and its flag
        float grain_rand = 0.0f;                             // "G RAND"
        std::array<RZ_Pair, nbr_slots> o1_level, o1_pitch, o1_pan;
        RZ_Pair o2v, o2v_depth; // "O2V", "O2V L"
        RZ_Pair o2s, o2s_depth; // "O2S", "O2S L"
        RZ_Pair o2_width;       // "O2 SQ"
        std::array<RZ_Pair, nbr_slots> o2_level, o2_pan;
        bool wide = false; // "WIDE G"
        std::array<float, nbr_slots> grain_size {};
    };

    Voro_VOICE(double sample_rate, fast_Bezier* curves);
    ~Voro_VOICE();
    Voro_VOICE(const Voro_VOICE&) = delete;
    Voro_VOICE& operator=(const Voro_VOICE&) = delete;

    void set_Samplerate(double sample_rate);
    // A transport start: nothing frozen, read or gated is kept, the players and their grains start
    // again as in a new voice and the grains' random draws from a fixed seed.
    void restart() noexcept;
    bool is_active() const noexcept { return fade_level > 1e-6f; }

    // The note of a sub-block: data byte 1 of the only event when it is a channel message on MIDI
    // channel 16, else -1.
    static int block_note(const juce::MidiBuffer& midi) noexcept;

    // One block of n (1..64) samples: the voice's sound replaces L and R. Without a results list
    // nothing happens.
    void process(float* L, float* R, const Inputs& in, int note, std::vector<WTS_Structure*>* results, long n) noexcept;

    // Slot player k (0..3) for n samples into out_l and out_r.
    void MODULE_PROCESS_OSC1_SLAVE_WITH_PITCH(int k, float* out_l, float* out_r, long n, int note, RZ_Pair slot_pitch,
                                              RZ_Pair layer_pitch, bool wide, float grain_size,
                                              float grain_rand) noexcept;

    // Pan gains: 1.5 at the near side, 1 each in the centre, 0 at the far side.
    static float pan_left(float p) noexcept { return p < 0.5f ? 1.5f - p : 2.0f - 2.0f * p; }
    static float pan_right(float p) noexcept { return p <= 0.5f ? 2.0f * p : p + 0.5f; }
    // Grain length in samples for a grain size above 0 (at least twice the 15 ms length).
    int32_t grain_length_for(float size) const noexcept;

    // The pitched players read their source blocks here; a block is cleared first unless the results
    // list holds a non-null entry at the player's slot index.
    float source_l[max_block] = {};
    float source_r[max_block] = {};

    // State a caller may watch.
    double get_sample_rate() const noexcept { return sample_rate; }
    int32_t get_len_15ms() const noexcept { return len_15ms; }
    float get_window_state(int slot) const noexcept { return window_state[static_cast<size_t>(slot)]; }
    int get_running_grain(int k) const noexcept { return players[static_cast<size_t>(k)].running; }
    int64_t get_countdown(int k, int g) const noexcept
    {
        return players[static_cast<size_t>(k)].grain[static_cast<size_t>(g)].countdown;
    }
    int64_t get_crossfade(int k, int g) const noexcept
    {
        return players[static_cast<size_t>(k)].grain[static_cast<size_t>(g)].xfade;
    }
    float get_grain_pan(int k, int g) const noexcept
    {
        return players[static_cast<size_t>(k)].grain[static_cast<size_t>(g)].pan;
    }
    int32_t get_grain_length(int k) const noexcept { return players[static_cast<size_t>(k)].grain_len; }
    // Weight of grain B over the last block (one value when not per sample).
    const float* get_weight_b(int k) const noexcept { return players[static_cast<size_t>(k)].weight_b; }
    bool weight_b_per_sample(int k) const noexcept { return players[static_cast<size_t>(k)].weight_b_ps != 0; }
    float get_grain_level(int k) const noexcept { return players[static_cast<size_t>(k)].level_grain; }
    float get_resampler_level(int k) const noexcept { return players[static_cast<size_t>(k)].level_resampler; }
    mfx::pi::sfreeze::SpectralFreeze& use_plugin(int k) noexcept { return *plugins[static_cast<size_t>(k)]; }

private:
    static constexpr int source_cap = static_cast<int>(max_block) * 34;

    // A resampler over the stream of source blocks: carried samples (the first one is history) and a
    // playback phase into them.
    struct Reader
    {
        float buf[2][source_cap];
        int len = 1;
        double phase = 0.0;
        void restart() noexcept
        {
            buf[0][0] = 0.0f;
            buf[1][0] = 0.0f;
            len = 1;
            phase = 0.0;
        }
    };

    struct Grain
    {
        Reader reader;
        int64_t countdown = -1;
        int64_t xfade = 0;
        float pan = 0.5f;
        int32_t polarity = 0;
        float out_l[max_block] = {};
        float out_r[max_block] = {};
    };

    struct Player
    {
        Reader resampler;
        std::array<Grain, 2> grain;
        int running = 0;
        float weight_b[max_block] = {};
        int32_t weight_b_ps = 0;
        float level_grain = 0.0f;
        float level_resampler = 0.0f;
        int32_t grain_len = 0;
        float last_size = -1.0f;
    };

    // Renders n samples of reader `r` at `step` for slot k, taking source blocks as needed.
    void render(Reader& r, int k, double step, float* out_l, float* out_r, long n) noexcept;
    void render_grains(int k, float* out_l, float* out_r, long n, double step, bool wide, float size, float g) noexcept;
    float next_random() noexcept;
    // Window stage of one layer: gates of slots first..first+3 from the scan pair and width.
    void window_stage(int first, RZ_Pair width, const float* scan, bool scan_ps, long n) noexcept;
    // Effective parameter: base blended toward the source by the depth, into `out`.
    static RZ_Pair blend(RZ_Pair base, RZ_Pair depth, RZ_Pair source, float* out, long n) noexcept;
    mfx::PluginPoolHostMini host; // the plug-ins keep a reference to it: declared before them
    fast_Bezier* curves = nullptr;
    double sample_rate = 44100.0;
    double inverse_rate = 1.0 / 44100.0;
    float rate_ratio = 1.0f;
    float fade_level = 0.0f; // nothing moves it: the voice is never active
    std::array<std::unique_ptr<mfx::pi::sfreeze::SpectralFreeze>, nbr_slots> plugins;
    std::array<Player, nbr_slots> players;
    int32_t len_15ms = 661;
    float window_slew = 1.0f / 661.0f;
    juce::Random random;
    float slot_l[2 * nbr_slots][max_block] = {};
    float slot_r[2 * nbr_slots][max_block] = {};
    float out_l[max_block] = {};
    float out_r[max_block] = {};
    float sum_l[max_block] = {};
    float sum_r[max_block] = {};
    float gates[2 * nbr_slots][max_block] = {};
    std::array<float, 2 * nbr_slots> window_state {};
    float blended[5][max_block] = {}; // first layer volume, pitch, scan; second layer volume, scan
    std::vector<WTS_Structure*>* results = nullptr;
    SFreeze_Caller caller;
};
