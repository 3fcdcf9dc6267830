/*
 * Renders the audible wave slots in stereo and sums them into mix, fading slots linearly when the
 * selection changes. mix_slots calls render_slot per slot and channel, which drives the bank and
 * handles the input sync. Sync state and old-phase scratch persist between calls, so a crossfade
 * can span several. set_Samplerate sizes that scratch and has to run before the first render with
 * sync. A call may cover at most 64 frames, the size of the buffers.
 */
#include "Turnix_FX_Wave_Voices.h"

#include <algorithm>

Wave_Voices::Wave_Voices(const Frame_for_Ombrel2* frames, double syncDivisor)
    : bank(frames)
    , sync_divisor(syncDivisor)
{
    turnix_pitch::fill_scale_table(scales);
    turnix_pitch::fill_note_table(note_frequencies);
}

void Wave_Voices::set_Samplerate(double sampleRate)
{
    slot_fade_step = static_cast<float>(50.0 / sampleRate);
    // With divisor 16, 44,100 Hz gives a step of 1/16 and a length of 16; 96,000 Hz gives about
    // 0.0287 and, cut to a whole number, 34.
    sync_fade_step = static_cast<float>(44100.0 / (sync_divisor * sampleRate));
    sync_length = std::max(1, static_cast<int32_t>(1.0f / sync_fade_step));
    sync_stride = 64 + sync_length;
    sync_scratch.assign(static_cast<size_t>(kSlots * 2 * sync_stride), 0.0f);
    for (auto& slot : sync_state)
        for (auto& s : slot)
            s = Sync {};
}

void Wave_Voices::restart() noexcept
{
    bank.restart_all();
    for (auto& slot : sync_state)
        for (auto& st : slot)
            st = Sync {};
    std::fill(sync_scratch.begin(), sync_scratch.end(), 0.0f);
}

void Wave_Voices::render_slot(int slot, int channel, const float* input, float* dst, bool sync, double restart,
                              int n) noexcept
{
    if (!sync)
    {
        bank.render(slot, channel, dst, n);
        return;
    }
    Sync& st = sync_state[slot][channel];
    float* old = sync_scratch.data() + static_cast<size_t>((slot * 2 + channel) * sync_stride);
    const bool wasActive = st.active;
    int point = -1;
    for (int i = 0; i < n; ++i)
    {
        const float x = input[i];
        if (x >= 0.0f && st.previous_input < 0.0f && st.holdoff == 0 && !wasActive)
        {
            point = i;
            // Keeps restarts at least 2 * sync_length samples apart: with length 16, a crossing at
            // sample 0 blocks others until sample 32.
            st.holdoff = 2 * sync_length - 1;
        }
        else if (st.holdoff > 0)
        {
            --st.holdoff;
        }
        st.previous_input = x;
    }
    int from = 0;
    if (point >= 0)
    {
        if (point > 0)
            bank.render(slot, channel, dst, point);
        // Has to come before the restart, which gives up the phase that this tail continues.
        bank.render(slot, channel, old, sync_length);
        bank.restart(slot, channel, restart);
        st.active = true;
        st.done = 0;
        st.gain = 0.0f;
        from = point;
    }
    else if (!wasActive)
    {
        bank.render(slot, channel, dst, n);
        return;
    }
    // The old phase fades out under the new one, also across calls.
    bank.render(slot, channel, dst + from, n - from);
    for (int i = from; i < n && st.active; ++i)
    {
        st.gain = std::min(st.gain + sync_fade_step, 1.0f);
        // With length 16 the first sample is 1/16 new and 15/16 old. A crossing at sample 60 of 64
        // blends 4 samples now and 12 in the next call.
        dst[i] = dst[i] * st.gain + old[st.done] * (1.0f - st.gain);
        if (++st.done >= sync_length || st.gain >= 1.0f)
            st.active = false;
    }
}

bool Wave_Voices::mix_slots(const bool* target, float* gain, const float* const input[2], bool sync, double restart,
                            int n) noexcept
{
    std::fill(mix[0], mix[0] + n, 0.0f);
    std::fill(mix[1], mix[1] + n, 0.0f);
    bool settled = true;
    for (int k = 0; k < kSlots; ++k)
    {
        if (!target[k] && gain[k] <= 0.0f)
            continue;
        for (int c = 0; c < 2; ++c)
            render_slot(k, c, input[c], slot_out[k][c], sync, restart, n);
        if (target[k] && gain[k] >= 1.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                mix[0][i] += slot_out[k][0][i];
                mix[1][i] += slot_out[k][1][i];
            }
            continue;
        }
        float g = gain[k];
        for (int i = 0; i < n; ++i)
        {
            // At 44,100 Hz a full fade takes 882 samples, about 14 calls of 64.
            g = target[k] ? std::min(g + slot_fade_step, 1.0f) : std::max(g - slot_fade_step, 0.0f);
            mix[0][i] += slot_out[k][0][i] * g;
            mix[1][i] += slot_out[k][1][i] * g;
        }
        gain[k] = g;
        // Slots that skip the ramp are already at their target, so only fading ones can clear the
        // flag.
        settled = settled && (target[k] ? g >= 1.0f : g <= 0.0f);
    }
    return settled;
}
