/*
 * Turns two keys, page up and page down, into MIDI messages and mixes announcement sounds into the
 * audio. process first plays what is pending, then feeds both key states to their Key_Analyser and
 * picks an action from the events. Page up works as a shift key: page down alone steps through
 * songs and markers, and with page up held it toggles recording or changes the level.
 * Send_LIVE_CONTROL_Message emits the messages and updates the state that later calls depend on.
 */
#include "Turnix_FX_oldFilter.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>

Key_Analyser::Key_Analyser(double sampleRate) noexcept
    : sample_rate(sampleRate > 0.0 ? sampleRate : 44100.0)
    , sample_period(1.0 / sample_rate)
{
}

// Classifies one key, called once per block. State 0 is idle, 1 pressed, 2 hold reported, 3
// long_hold reported, 4 released and waiting for a second press. A long press thus reports hold
// first and long_hold later, and its release reports nothing.
int Key_Analyser::Process_Key(bool keyDown, long n) noexcept
{
    const double step = sample_period * (static_cast<double>(n) * 1000.0);
    const bool rising = keyDown && !key_down;
    const bool falling = !keyDown && key_down;
    key_down = keyDown;
    if (state >= 1 && state <= 4)
        elapsed += step;

    switch (state)
    {
        case 0:
            if (!rising)
                return none;
            state = 1;
            elapsed = 0.0;
            [[fallthrough]];
        case 1:
            if (falling)
            {
                state = 4;
                return none;
            }
            if (keyDown)
            {
                // elapsed has usually grown by one step above already, so it gains two per call
                // while the key is down: 2200 is passed after about 1.1 s of holding, and the 7000
                // of state 2 after about 3.5 s in all.
                elapsed += step;
                if (elapsed > 2200.0)
                {
                    state = 2;
                    return hold;
                }
            }
            return none;
        case 2:
            if (keyDown)
            {
                elapsed += step;
                if (elapsed > 7000.0)
                {
                    state = 3;
                    return long_hold;
                }
            }
            if (falling)
                state = 0;
            return none;
        case 3:
            if (falling)
                state = 0;
            return none;
        case 4:
            // elapsed still contains the time of the press. A tap of 100 ms arrives with about
            // 200, which leaves some 230 ms for a second press; after 300 ms of holding, the
            // single press is reported on the next call.
            if (elapsed > 430.0)
            {
                state = 0;
                elapsed = 0.0;
                return single_press;
            }
            if (rising)
            {
                // Idle again although the key is down. State 0 waits for a new rising edge, so
                // holding the second press reports nothing more.
                state = 0;
                elapsed = 0.0;
                return double_press;
            }
            return none;
        default:
            return none;
    }
}

// The analysers and the period are computed from the limited member, so the class has to declare
// sample_rate before them.
Turnix_FX_oldFilter::Turnix_FX_oldFilter(double sampleRate)
    : sample_rate(std::max(sampleRate, 11025.0))
    , key_page_up(new Key_Analyser(sample_rate))
    , key_page_down(new Key_Analyser(sample_rate))
    , sample_period(1.0 / sample_rate)
{
}

Turnix_FX_oldFilter::~Turnix_FX_oldFilter()
{
    delete key_page_up;
    delete key_page_down;
}

void Turnix_FX_oldFilter::set_Samplerate(double sampleRate) noexcept
{
    const double q = std::max(sampleRate, 11025.0);
    if (q != sample_rate)
    {
        sample_rate = q;
        sample_period = 1.0 / q;
    }
}

// There is room for one announcement: a new index cuts off the one playing and starts at its first
// sample.
void Turnix_FX_oldFilter::announce(int index) noexcept
{
    pending_announcement = index;
    announcement_position = 0;
}

void Turnix_FX_oldFilter::process(float* left, float* right, int n, juce::MidiBuffer& midi, int p, bool on,
                                  int songStep, int markerStep, bool recordOn, double levelValue) noexcept
{
    if (n < 1 || !on)
        return;
    // The first blocks only copy the caller's state. Afterwards the song, marker, recording and
    // level arguments are not read, and the keys drive the members.
    if (startup_blocks_left > 0)
    {
        song = std::clamp(songStep, 0, 15);
        marker = std::clamp(markerStep, 0, 15);
        recording = recordOn;
        level = std::isfinite(levelValue) ? clamp01(levelValue) : 0.8538;
        --startup_blocks_left;
        return;
    }

    if (armed && marker == 0)
    {
        announcement_timer += static_cast<double>(n) * sample_period;
        if (announcement_timer > 2.7)
        {
            // Subtracting keeps the overshoot, so the rhythm does not drift with the block size.
            // Songs 1..15 use sounds 15..29.
            announcement_timer -= 2.7;
            if (pending_announcement < 0)
                announce(song == 0 ? 4 : song + 14);
        }
    }

    if (pending_announcement >= 0 && pending_announcement < 32)
    {
        const float* sound = announcement_sounds[pending_announcement];
        const int64_t length = announcement_lengths[pending_announcement];
        for (int i = 0; i < n && sound != nullptr && announcement_position < length; ++i)
            left[i] += sound[announcement_position++] * 0.27f;
        if (sound == nullptr || announcement_position >= length)
            pending_announcement = -1;
        // The sound was added to the left channel alone; the copy brings it to both sides and
        // makes the block mono meanwhile.
        std::copy(left, left + n, right);
    }

    const bool up = key_source != nullptr && key_source->page_up.load(std::memory_order_acquire);
    const bool down = key_source != nullptr && key_source->page_down.load(std::memory_order_acquire);
    const int ra = key_page_up->Process_Key(up, n);
    const int rb = key_page_down->Process_Key(down, n);

    // Comes before the early return below, because releasing page up must end level mode even in a
    // block without key events.
    if (!up)
    {
        if (level_mode)
            announce(31);
        level_mode = false;
        last_was_undo = false;
    }
    if (ra == 0 && rb == 0)
        return;

    if (!up)
    {
        if (ra == 0 && rb == Key_Analyser::hold)
            Send_LIVE_CONTROL_Message(midi, p, 0);
        else if (ra == 0 && rb == Key_Analyser::long_hold)
            Send_LIVE_CONTROL_Message(midi, p, 8);
        else if (ra == 0 && rb == Key_Analyser::single_press)
            Send_LIVE_CONTROL_Message(midi, p, 1);
        return;
    }

    // double_press is reported as the second press goes down, so page up counts as held here.
    if (armed && ra == Key_Analyser::double_press && rb == 0 && !down && song >= 1)
    {
        --song;
        return;
    }
    if (level_mode)
    {
        if (rb == Key_Analyser::hold)
        {
            level = 0.8538;
            Send_LIVE_CONTROL_Message(midi, p, 9);
            announce(30);
        }
        else if (rb == Key_Analyser::double_press)
            Send_LIVE_CONTROL_Message(midi, p, 7);
        else if (rb == Key_Analyser::single_press)
            Send_LIVE_CONTROL_Message(midi, p, 6);
        return;
    }
    if (rb == Key_Analyser::hold)
    {
        level_mode = true;
        announce(30);
    }
    else if (rb == Key_Analyser::double_press)
        Send_LIVE_CONTROL_Message(midi, p, last_was_undo ? 5 : 4);
    else if (rb == Key_Analyser::single_press)
    {
        // Sent before the flip, since the old value decides between the two actions.
        Send_LIVE_CONTROL_Message(midi, p, recording ? 3 : 2);
        recording = !recording;
    }
}

void Turnix_FX_oldFilter::Send_LIVE_CONTROL_Message(juce::MidiBuffer& midi, int p, int action) noexcept
{
    auto message = [&midi](int status, int data1, int data2, int position)
    {
        const juce::uint8 bytes[3] = { static_cast<juce::uint8>(status), static_cast<juce::uint8>(data1 & 0x7F),
                                       static_cast<juce::uint8>(data2 & 0x7F) };
        midi.addEvent(bytes, 3, position);
    };
    auto pulse = [&message](int controller, int position)
    {
        message(0xB0, controller, 127, position);
        message(0xB0, controller, 0, position + 2);
    };
    auto note_pair = [&message](int channel, int note, int position)
    {
        const int c = std::clamp(channel, 0, 15);
        message(0x90 + c, note, 64, position);
        message(0x80 + c, note, 64, position + 2);
    };
    auto level_value = [this]
    {
        if (level >= 1.0)
            return 127;
        // Written as a negation so that NaN also ends up as 0.
        if (!(level > 0.0))
            return 0;
        // Adding 1 / 254, half a controller step, rounds to nearest: 0.8538 gives floor(108.93) =
        // 108, the number action 1 sends directly.
        return std::min(static_cast<int>(std::floor((level + 1.0 / 254.0) * 127.0)), 127);
    };

    // Updated for every action, so repeated double presses of page down alternate between 4 and 5
    // while page up stays held.
    last_was_undo = action == 4;
    switch (action)
    {
        case 0:
            if (song >= 15)
                return;
            armed = true;
            ++song;
            marker = 0;
            announce(12);
            // A head start of 0.9 brings the first song announcement after 1.8 s instead of 2.7 s.
            announcement_timer = 0.9;
            return;
        case 1:
            if (armed)
            {
                // Action 0 sends nothing, so the chosen song goes out here, as the channel, with
                // the marker as the note. MidiBuffer sorts by position, so controller 28 at p
                // still precedes the notes at p + 4.
                pulse(27, p);
                note_pair(song, marker, p + 4);
                if (song == 0 && marker == 0)
                    pulse(30, p + 8);
                pulse(31, p + 12);
                message(0xB0, 28, 108, p);
                announce(13);
                level = 0.8538;
                recording = false;
                last_was_undo = false;
                level_mode = false;
                armed = false;
            }
            else if (marker <= 14)
            {
                ++marker;
                note_pair(song, marker, p);
                announce(6);
            }
            return;
        case 2:
            pulse(25, p);
            pulse(32, p);
            announce(0);
            return;
        case 3:
            pulse(25, p);
            announce(2);
            return;
        case 4:
            pulse(26, p);
            announce(7);
            return;
        case 5:
            pulse(27, p);
            announce(8);
            recording = false;
            return;
        case 6:
            // 0.01 equals 1.27 controller steps, so a press moves the sent value by 1 or 2 until
            // it reaches the end of the range.
            level = clamp01(level - 0.01);
            message(0xB0, 28, level_value(), p);
            announce(9);
            return;
        case 7:
            level = clamp01(level + 0.01);
            message(0xB0, 28, level_value(), p);
            announce(10);
            return;
        case 8:
            pulse(29, p);
            note_pair(0, 0, p + 4);
            pulse(27, p + 8);
            message(0xB0, 31, 127, p + 12);
            message(0xB0, 31, 0, p + 12);
            armed = true;
            // The same long press already ran action 0 when hold was reported and may have raised
            // the song; this brings it back to 0.
            song = 0;
            marker = 0;
            return;
        case 9:
            message(0xB0, 28, level_value(), p);
            return;
        default:
            return;
    }
}
