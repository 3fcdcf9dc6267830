// The "Live Control" effect (type 9): press gestures on Page Up and Page Down become MIDI commands
// for a live looper (record, undo, clear, start, song and marker notes, a level controller). The
// audio passes through, except that an announcement ending in a block copies left into right.
//
// The keys are never asked of the window system here: the editor publishes their held state into its
// processor's Live_Key_State on the message thread and the effect loads it once per sub-block. Each
// processor has its own, so an instance never reacts to keys pressed in another one's window. With no
// editor, or no state given, both keys read "not held".
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

struct Live_Key_State
{
    std::atomic<bool> page_up { false };
    std::atomic<bool> page_down { false };

    void publish(bool up, bool down) noexcept
    {
        page_up.store(up, std::memory_order_release);
        page_down.store(down, std::memory_order_release);
    }
};

// Turns the held/released state of one key, given once per block, into gestures.
class Key_Analyser
{
public:
    enum Result
    {
        none = 0,
        single_press = 1,
        double_press = 2,
        hold = 3,
        long_hold = 4
    };

    explicit Key_Analyser(double sampleRate) noexcept;

    // Advances by one block of n samples with the key's current state.
    int Process_Key(bool keyDown, long n) noexcept;

    double sample_rate;
    double sample_period;
    bool key_down = false;
    int32_t state = 0; // 0 idle, 1 pressed, 2 held, 3 long-held, 4 released and waiting
    double elapsed = 0.0;
};

class Turnix_FX_oldFilter
{
public:
    explicit Turnix_FX_oldFilter(double sampleRate);
    ~Turnix_FX_oldFilter();
    Turnix_FX_oldFilter(const Turnix_FX_oldFilter&) = delete;
    Turnix_FX_oldFilter& operator=(const Turnix_FX_oldFilter&) = delete;

    void set_Samplerate(double sampleRate) noexcept;

    // One sub-block in place. `p` is the sub-block's start in the host block, where its messages go.
    // song and marker are step indices 0..15; level is read only in the start-up blocks.
    void process(float* left, float* right, int n, juce::MidiBuffer& midi, int p, bool on, int songStep, int markerStep,
                 bool recordOn, double levelValue) noexcept;

    // Adds the messages of one action at sample position p and changes the state.
    void Send_LIVE_CONTROL_Message(juce::MidiBuffer& midi, int p, int action) noexcept;

    // A transport start: an announcement under way stops and the song reminder starts its cycle
    // again (the song, marker, level and recording state are the user's and stay).
    void restart() noexcept
    {
        pending_announcement = -1;
        announcement_position = 0;
        announcement_timer = 2.7;
    }

    // Where the key state comes from: the processor's, through the slot; null reads no key held.
    const Live_Key_State* key_source = nullptr;

    double sample_rate;
    Key_Analyser* key_page_up;
    Key_Analyser* key_page_down;
    int32_t song = 0;
    bool armed = true;
    int32_t marker = 0;
    double level = 0.8538;
    double sample_period;
    bool recording = false;
    bool last_was_undo = false;
    bool level_mode = false;
    int32_t startup_blocks_left = 10;
    double announcement_timer = 2.7;
    // No sound is shipped: the entries stay empty, so an announcement only ends in its first block.
    const float* announcement_sounds[32] = {};
    int64_t announcement_lengths[32] = {};
    int32_t pending_announcement = -1;
    int32_t announcement_position = 0;

private:
    void announce(int index) noexcept;
};
