/*
 * Builds a reverb tail by sending each channel through four delay lines with feedback in series,
 * then summing eight taps of a further line. process first brings colour, size and random offsets
 * up to date, then runs the samples, then blends in the dry signal and the on/off fade. Each
 * all-pass line has its own write position, while both tap lines share tap_write. Any change of
 * all-pass length goes through set_new_size, which also empties the lines.
 */
#include "Turnix_FX_Reverb.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>

namespace
{

constexpr double tap_add[8] = { 0.0253, 0.029, 0.0322, 0.038, 0.043, 0.05, 0.053, 0.07 };
constexpr float allpass_add[4] = { 19.0f, 80.0f, 130.0f, 225.0f };
// Both channels start with these lengths, which stand until the size or a random value differs
// from the last one stored.
constexpr int64_t initial_lengths[4] = { 1912, 3559, 4909, 7474 };

} // namespace

Turnix_FX_Reverb::Turnix_FX_Reverb(double sampleRate)
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    try
    {
        for (Channel& c : channel)
        {
            c.tap_line = new double[tap_size]();
            for (int k = 0; k < 4; ++k)
            {
                c.allpass[k].buffer = new double[allpass_size]();
                c.allpass[k].length = initial_lengths[k];
            }
        }
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the lines allocated so far are
        // freed here. The pointers start as null, which makes release valid at any stage.
        release();
        throw;
    }
    tap_lengths();
    colour_filter.set_colour(0.5f, static_cast<float>(sample_rate));
}

Turnix_FX_Reverb::~Turnix_FX_Reverb()
{
    release();
}

void Turnix_FX_Reverb::release() noexcept
{
    for (Channel& c : channel)
    {
        delete[] c.tap_line;
        c.tap_line = nullptr;
        for (Allpass_Line& a : c.allpass)
        {
            delete[] a.buffer;
            a.buffer = nullptr;
        }
    }
}

void Turnix_FX_Reverb::tap_lengths() noexcept
{
    for (Channel& c : channel)
        for (int k = 0; k < 8; ++k)
            c.tap_length[k] = static_cast<int64_t>(
                std::ceil((static_cast<double>(c.tap_offset[k]) + tap_add[k]) * sample_rate * 0.01));
}

void Turnix_FX_Reverb::set_Samplerate(double sampleRate) noexcept
{
    sample_rate = sampleRate >= 2000.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    tap_lengths();
}

void Turnix_FX_Reverb::set_new_size(float s) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        // The small size difference sets the channels apart even with equal offsets: s = 4 and
        // offset 51.838 give 4,773 samples on the left and 4,774 on the right for the last line.
        const float size = s + (ch == 0 ? 0.01f : 0.011f);
        for (int k = 0; k < 4; ++k)
        {
            const float len = 4.3f * size * (channel[ch].allpass_offset[k] + allpass_add[k]);
            // Lengths stay inside the line whatever the values (a broken size gives the shortest).
            channel[ch].allpass[k].length =
                len >= 0.0f ? std::min(static_cast<int64_t>(len), static_cast<int64_t>(allpass_size - 2)) : 0;
        }
    }
    Clear_Buffers();
}

void Turnix_FX_Reverb::Clear_Buffers() noexcept
{
    for (Channel& c : channel)
    {
        for (Allpass_Line& a : c.allpass)
        {
            // The lines of both channels together come to about 2.2 MB, all written on each call.
            std::memset(a.buffer, 0, sizeof(double) * allpass_size);
            a.write_position = 0;
            a.last_output = 0.0;
        }
        std::memset(c.tap_line, 0, sizeof(double) * tap_size);
        c.output = 0.0;
    }
    holds_sound = false;
}

void Turnix_FX_Reverb::restart(bool on) noexcept
{
    Clear_Buffers();
    tap_write = 0;
    for (Channel& c : channel)
        std::fill(std::begin(c.last_taps), std::end(c.last_taps), 0.0);
    colour_filter.clear();
    fade_level = on ? 1.0f : 0.0f;
}

void Turnix_FX_Reverb::offsets(int ch, float rnd1, float rnd2) noexcept
{
    Channel& c = channel[ch];
    // Unchanged values must return here, because going on would empty the lines and cut the tail
    // in every block.
    if (rnd1 == c.last_rnd1 && rnd2 == c.last_rnd2)
        return;
    c.last_rnd1 = rnd1;
    c.last_rnd2 = rnd2;
    float f = std::fabs(125.22545f * rnd1);
    // Only the fraction is kept: rnd1 = 0.5 gives 62.6127, so f = 0.6127. With rnd2 = 0.5 the base
    // is 50 and the all-pass offset 51.838, the same as the default that goes with the stored 0.5
    // values.
    f = f - std::floor(f);
    float base = 100.0f * rnd2;
    if (!std::isfinite(f) || !std::isfinite(base))
    {
        f = 0.0f;
        base = 50.0f;
    }
    for (float& o : c.allpass_offset)
        o = base + 3.0f * f;
    for (float& o : c.tap_offset)
        o = base + 0.02f * f;
    set_new_size(last_size);
}

void Turnix_FX_Reverb::process(float* left, float* right, float size, const float* send, int64_t sendFlag, float colour,
                               float lRnd1, float lRnd2, float rRnd1, float rRnd2, const float* dryWet,
                               int64_t dryWetFlag, bool on, int n) noexcept
{
    bool fading = false;
    if (!turnix::open_block(left, right, n, fade_level, on, dry_l, dry_r, fade_l, fade_r, fading))
        return;

    if (colour != colour_filter.last_colour)
        colour_filter.set_colour(colour, static_cast<float>(sample_rate));
    const float s = 17.0f * size;
    if (s != last_size)
    {
        // last_size has to be stored before offsets runs, since offsets rebuilds the lengths from
        // it.
        last_size = s;
        set_new_size(s);
    }
    offsets(0, lRnd1, lRnd2);
    offsets(1, rRnd1, rRnd2);

    holds_sound = true;
    const bool filter = !colour_filter.is_neutral();
    float* io[2] = { left, right };
    int64_t p = tap_write;
    for (int i = 0; i < n; ++i)
    {
        const float sv = send[sendFlag != 0 ? i : 0];
        for (int ch = 0; ch < 2; ++ch)
        {
            Channel& c = channel[ch];
            float in = io[ch][i];
            if (filter)
                in = colour_filter.process(ch, in);
            double x = static_cast<double>(in * sv);
            // A single NaN or infinity would keep circulating through the feedback lines, so it is
            // replaced before it enters them.
            if (!std::isfinite(x))
                x = 0.0;
            for (Allpass_Line& a : c.allpass)
            {
                const int64_t w = a.write_position;
                // The sizes are powers of two, so the mask wraps negative indices as well: -10
                // becomes 32,758. The new value is stored before the output is read, so a length
                // of 0 reads the value just written.
                const double v = turnix::store(x + a.gain * a.buffer[(w - a.length - 1) & (allpass_size - 1)]);
                a.buffer[w & (allpass_size - 1)] = v;
                const double y = a.buffer[(w - a.length) & (allpass_size - 1)] - a.gain * v;
                a.write_position = (w + 1) & (allpass_size - 1);
                a.last_output = y;
                x = y;
            }
            c.output = x;
            c.tap_line[p & (tap_size - 1)] = x;
            double sum = 0.0;
            for (int k = 0; k < 8; ++k)
            {
                // The mask takes the tap length modulo tap_size: 22,067 reads 5,683 samples back.
                const double t = c.tap_line[(p - c.tap_length[k]) & (tap_size - 1)];
                c.last_taps[k] = t;
                sum += t;
            }
            io[ch][i] = static_cast<float>(0.3 * sum);
        }
        // The position advances only after both channels have written, as they share it.
        p = (p + 1) & (tap_size - 1);
    }
    tap_write = p;

    turnix::dry_wet(left, right, dry_l, dry_r, dryWet, dryWetFlag, n);
    if (fading)
        turnix::fade_apply(left, right, fade_l, fade_r, fade_level, on, n);
}
