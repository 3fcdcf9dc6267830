// The oscillator side shared by the ring modulator and the wavetable effect: the 39 wave players,
// the pitch tables, the 20 ms crossfade between wave slots and the oscillator sync, which restarts a
// player at a rising zero crossing of the input and crossfades from its old phase over a length of
// sync divisor / 44,100 seconds (16 for the ring modulator, 32 for the wavetable effect).
//
// Construction and set_Samplerate allocate (players, tables, sync scratch); mixing allocates nothing.
#pragma once

#include "Turnix_FX_Osc_Bank.h"
#include "Turnix_FX_Pitch.h"

#include <cstdint>
#include <vector>

// A mode change costs one call faded out in the old mode and one faded in in the new one.
// Returns 1 for the call that fades in, -1 for the one that fades out, 0 otherwise.
inline int step_mode_switch(int mode, int32_t& current_mode, bool& pending) noexcept
{
    if (mode == current_mode)
        return 0;
    if (pending)
    {
        current_mode = mode;
        pending = false;
        return 1;
    }
    pending = true;
    return -1;
}

class Wave_Voices
{
public:
    static constexpr int kSlots = Wave_Osc_Bank::kSlots;

    Wave_Voices(const Frame_for_Ombrel2* frames, double syncDivisor);

    Wave_Voices(const Wave_Voices&) = delete;
    Wave_Voices& operator=(const Wave_Voices&) = delete;

    // Slot fade step, sync length and fade step for the rate; the sync scratch holds the 63 + sync
    // length frames a sync may need per slot and channel; every sync state starts over.
    void set_Samplerate(double sampleRate);
    // Every oscillator back to the start of its table, no sync or crossfade under way.
    void restart() noexcept;

    // Renders each slot that is selected or still fading, both channels, with sync against `input`
    // when asked (restarting at `restart` table samples), and sums them into `mix` with the slot
    // crossfade. Returns true once every slot has reached its target.
    bool mix_slots(const bool* target, float* gain, const float* const input[2], bool sync, double restart,
                   int n) noexcept;

    Wave_Osc_Bank bank;
    turnix_pitch::Scale_Table scales {};
    double note_frequencies[128] = {};
    float slot_fade_step = 50.0f / 44100.0f;
    int32_t sync_length = 16;
    float sync_fade_step = 1.0f / 16.0f;
    float mix[2][64] = {};

private:
    struct Sync
    {
        int32_t holdoff = 0;
        float previous_input = 0.0f;
        int32_t done = 0; // crossfade frames done
        float gain = 0.0f;
        bool active = false;
    };

    void render_slot(int slot, int channel, const float* input, float* dst, bool sync, double restart, int n) noexcept;

    double sync_divisor;
    Sync sync_state[kSlots][2];
    std::vector<float> sync_scratch; // old phase per slot and channel, 64 + sync length frames each
    int sync_stride = 0;
    float slot_out[kSlots][2][64] = {};
};
