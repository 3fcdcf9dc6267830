// RZ_Wrapper: runs one DSP-library effect inside an effect slot. The slot hands each parameter as the
// sub-block's value array and a per-sample flag; the wrapper turns changed values into parameter
// events, runs the effect on the sub-block, mixes the result with the input (dry/wet) and fades the
// effect in and out when it is switched on or off.
//
// The named wrappers of the library types (RZ_ColorMe, RZ_Phaser2, ...) are this class built for their
// effect; the few members with steps of their own (RZ_Cpx, RZ_DiodeClipper, RZ_Platitude,
// RZ_SpectralFreeze, RZ_MoogLpf) add them on top of the same steps.
//
// Threads: everything runs on the thread that runs the engine; no locks. Nothing in a block allocates.
#pragma once

#include "mfx/PluginPoolHostMini.h"
#include "mfx/piapi/EventTs.h"
#include "mfx/piapi/HostInterface.h"
#include "mfx/piapi/PluginInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

// One parameter input of a block: the sub-block's values and whether they vary within it (non-zero:
// values 0 .. n-1 hold; zero: values[0] stands for the whole block).
struct RZ_Pair
{
    const float* values = nullptr;
    long per_sample = 0;
};

class RZ_Wrapper
{
public:
    using MakeFnc = std::unique_ptr<mfx::piapi::PluginInterface> (*)(mfx::piapi::HostInterface& host);

    static constexpr long max_block = 64;
    static constexpr int work_len = 1024;
    static constexpr float fade_step = 0.005f;

    struct Options
    {
        // Stop the block untouched when the dry/wet is one value of exactly 0.
        bool dry_gate = true;
        // Reset the effect when it is switched on from a fade level of 0.
        bool reset_on_activate = false;
        // Limit the input to -1..1 before anything else sees it.
        bool limit_input = false;
        // Factor on the effect's output before the mix.
        float output_gain = 1.0f;
        // The eight-band gate: its destination list holds 21 entries, the last one a block of 64 control
        // values that the wrapper sets to a plain gate before every call.
        bool gate_exchange = false;
    };

    static constexpr int exchange_len = 64;
    static constexpr int exchange_entry = 20;

    // Builds the effect with `make` and resets it for the rate and blocks of 64. nbr_param sizes the
    // last-sent values and the event records; extra_events adds room for second events of a block.
    RZ_Wrapper(MakeFnc make, int nbr_param, double sample_rate, Options options, int extra_events = 0);
    ~RZ_Wrapper();
    RZ_Wrapper(const RZ_Wrapper&) = delete;
    RZ_Wrapper& operator=(const RZ_Wrapper&) = delete;

    // n samples of L and R in place; params holds the pairs of the driven parameters 0 .. k-1.
    void filter(float* L, float* R, const RZ_Pair* params, int k, RZ_Pair dry_wet, bool active, long n) noexcept;

    // Same, with an output level applied to the effect's output before the mix.
    void filter_with_level(float* L, float* R, const RZ_Pair* params, int k, RZ_Pair level, RZ_Pair dry_wet,
                           bool active, long n) noexcept;

    // New rate: the effect is reset; fade level and last-sent values stay.
    void set_Samplerate(double sample_rate);

    // A transport start, with the effect's switch as it stands: the on/off fade stands there too,
    // and from its next run the effect has forgotten what it played (buffers, oscillators,
    // parameters on their targets).
    void restart(bool on) noexcept
    {
        fade_level = on ? 1.0f : 0.0f;
        restart_run_pending = true;
    }

    bool is_active() const noexcept { return fade_level > 1e-6f; }
    float get_fade_level() const noexcept { return fade_level; }
    int get_nbr_param() const noexcept { return nbr_param; }
    float get_last_sent(int index) const noexcept { return last_sent[static_cast<size_t>(index)]; }
    double get_sample_rate() const noexcept { return sample_rate; }
    mfx::piapi::PluginInterface* get_plugin() noexcept { return plugin.get(); }

protected:
    // The steps a block is made of, shared by the members with steps of their own.

    // On/off gate: false when the block must pass unchanged.
    bool gate_on_off(bool active) noexcept;
    // Dry gate of a one-value dry/wet of exactly 0: true when the block must pass unchanged.
    static bool dry_gate_closed(RZ_Pair dry_wet) noexcept;
    // Copies the block as it enters (the dry signal, and the fade's source when a fade runs).
    void keep_dry(const float* L, const float* R, bool active, long n) noexcept;
    // Appends an event for each driven parameter whose value must be sent.
    void add_param_events(const RZ_Pair* params, int k) noexcept;
    void add_event(int32_t timestamp, int index, float value) noexcept;
    // Input copy, event sort, effect run, output copy; clears the event list.
    void run_plugin(float* L, float* R, long n) noexcept;
    // The effect on the dry copy (the block must not have changed since keep_dry); the output stays
    // in the work buffers for finish_block.
    void run_on_dry(long n) noexcept;
    // Event sort and effect run from the given input into the output work buffers.
    void run_from(const float* in_l, const float* in_r, long n) noexcept;
    // Output copy, dry/wet and on/off fade in one pass: the same steps as the copy at the end of
    // run_plugin, mix_dry_wet and fade_on_off.
    void finish_block(float* L, float* R, RZ_Pair dry_wet, bool active, long n) noexcept;
    void mix_dry_wet(float* L, float* R, RZ_Pair dry_wet, long n) const noexcept;
    void fade_on_off(float* L, float* R, bool active, long n) noexcept;
    static void apply_level(float* L, float* R, RZ_Pair level, long n) noexcept;
    void reset_plugin(double rate);

    mfx::PluginPoolHostMini host; // outlives the effect, which keeps a reference to it
    std::unique_ptr<mfx::piapi::PluginInterface> plugin;
    double sample_rate = 44100.0;
    float fade_level = 0.0f;
    // The block as it entered: the dry signal of the mix, the fade's other side and, aligned as
    // the work buffers, the effect's input. The block is copied only once.
    alignas(16) float dry_l[max_block] = {};
    alignas(16) float dry_r[max_block] = {};
    bool fade_copied = false;
    struct alignas(16) WorkBuffer
    {
        float data[work_len];
    };
    std::unique_ptr<WorkBuffer[]> work; // input left, input right, output left, output right
    float exchange[exchange_len] = {};
    int nbr_param = 0;
    std::vector<float> last_sent;
    std::vector<mfx::piapi::EventTs> events;
    std::vector<const mfx::piapi::EventTs*> event_ptrs;
    int nbr_events = 0;
    // An effect whose output turned non-finite has state that would stay broken: its next block
    // clears it (a clear request costs the effect no allocation, unlike a reset).
    bool clear_pending = false;
    const mfx::piapi::EventTs clear_event = mfx::piapi::EventTs::make_reset(0, false, true);
    // See restart(): the effect's state changes only when it runs, so its next run clears it.
    bool restart_run_pending = false;
    const mfx::piapi::EventTs restart_event = mfx::piapi::EventTs::make_reset(0, true, true);
    Options opt;
};

// Type 61: the compressor, with a gain-only mode that replaces it while its selector is up.
class RZ_Cpx : public RZ_Wrapper
{
public:
    RZ_Cpx(MakeFnc make, int nbr_param, double sample_rate);

    // The compressor, parameters 0 .. 6.
    void filter_Compex(float* L, float* R, const RZ_Pair* params, RZ_Pair dry_wet, bool active, long n) noexcept;
    // The gain-only mode: gain = 72 v - 36 dB from the first value of `gain`, reached over 10 ms.
    void filter_Gain(float* L, float* R, RZ_Pair gain, RZ_Pair dry_wet, bool active, long n) noexcept;

    void set_Samplerate(double sample_rate);
    // As RZ_Wrapper::restart, and the gain-only mode takes its next gain without a ramp.
    void restart(bool on) noexcept;
    float get_current_gain() const noexcept { return ramp_current; }

private:
    void init_ramp(double rate) noexcept;
    void set_ramp_target(float t) noexcept;
    float next_ramp_value() noexcept;

    float ramp_current = 1.0f;
    float ramp_target = 1.0f;
    int ramp_remaining = 0;
    float ramp_step = 0.0f;
    int ramp_length = 0;
    float last_gain_value = -1.0f;
    bool ramp_jump = false; // the next target is taken at once
};

// Type 89: the spectral freeze. Parameter 13 is one value per call; the effect's output is doubled;
// the block is split where a freeze switch (parameters 0, 2, 4, 6) rises, so each freeze starts at its
// own sample.
class RZ_SpectralFreeze : public RZ_Wrapper
{
public:
    static constexpr int nbr_pairs = 13;

    RZ_SpectralFreeze(MakeFnc make, int nbr_param, double sample_rate);

    // params: parameters 0 .. 12; radius: parameter 13; on: the switch (its value at each piece's
    // start decides when it runs per sample).
    void filter_SpectralFreeze(float* L, float* R, const RZ_Pair* params, RZ_Pair radius, RZ_Pair dry_wet, RZ_Pair on,
                               long n) noexcept;

    // One piece: the standard steps with parameter 13 as the scalar `radius`.
    void filter_piece(float* L, float* R, const RZ_Pair* params, float radius, RZ_Pair dry_wet, bool active,
                      long n) noexcept;
};
