/*
 * Shapes one sub-block of stereo audio in place: gain and pan, a short delay, a polarity ramp, a
 * dry/wet mix and an on/off crossfade, in that order. process() drives it all and copies the dry
 * and pre-effect signals into scratch arrays before the gains overwrite the channels, because the
 * last two stages need them. It also feeds the recorder: start_recording() obtains buffers, later
 * calls fill them, and once recording stops a following call passes them to the writer through
 * export_recording(). The delay, polarity and fade positions persist between calls, so ramps run
 * on across block borders.
 */
#include "Turnix_FX_Volume_Pedal.h"

#include "Export_Folder.h"
#include "WR_Export_Class.h"
#include "clamp01.h"
#include "simd4f.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// Parameter values come from generators, presets and hosts: keep every gain finite. One compare
// and a select (NaN fails it too), so a block of gains vectorises.
inline float finite_gain(float v) noexcept
{
    // Infinity fails the compare as well as NaN, so either one mutes the sample instead of
    // spreading through the products.
    return std::fabs(v) <= 3.40282347e38f ? v : 0.0f;
}

// Maps 0..1 to plus or minus half the range in dB. With range 35, v = 1 gives +17.5 dB, v = 0
// gives -17.5 dB, and the centre gives 0 dB.
inline float fine_db_f(float v, float range) noexcept
{
    return (clamp01_or(v, 0.5f) - 0.5f) * range;
}

// The exponents of 10^(dB / 20) for n fine values, four at a time with the same operations in the
// same order as fine_db_f, so every bit matches it: the limit to 0..1 by max and min (a -0 that
// becomes 0 gives the same difference from 0.5), a value that is not a number put back to 0.5.
void fine_exponents(const float* v, float range, float* out, int n) noexcept
{
    using V = fnd::Simd4f;
    const V zero = V::zero();
    const V one = V::set1(1.0f);
    const V half = V::set1(0.5f);
    const V r = V::set1(range);
    // ln(10) / 20, so exp(dB x k) equals 10^(dB / 20). The scalar tail below must use the same
    // constant, or the last samples of a block would differ from the rest.
    const V k = V::set1(0.115129255f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const V x = V::loadu(v + i);
        const V c = fnd::select(fnd::cmp_eq(x, x), fnd::min(fnd::max(x, zero), one), half);
        (((c - half) * r) * k).storeu(out + i);
    }
    // Takes the one to three values left over, and also the single value of a constant fine
    // volume.
    for (; i < n; ++i)
        out[i] = fine_db_f(v[i], range) * 0.115129255f;
}

// Turns a pan position (0 left, 1 right) into two gains that are 1, within rounding, at the centre
// in all four laws. They differ off centre. At p = 0.25, law 0 gives 1.25 and 0.5, law 1 about
// 1.22 and 0.71, law 2 about 1.31 and 0.54, and the default law 1 and 0.5.
inline void pan_gains(int law, float p, float& gl, float& gr) noexcept
{
    p = clamp01_or(p, 0.5f);
    switch (law)
    {
        case 0:
            gl = p < 0.5f ? 1.5f - p : 2.0f - 2.0f * p;
            gr = p > 0.5f ? p + 0.5f : 2.0f * p;
            break;
        case 1:
            // Laws 1 and 2 hold gl² + gr² at 2, so the summed power stays the same across the pan;
            // a hard-panned side reaches 1.414.
            gl = std::sqrt(clamp01(1.0f - p)) * 1.4142135f;
            gr = std::sqrt(clamp01(p)) * 1.4142135f;
            break;
        case 2:
            gl = std::cos(p * 1.57079632679f) * 1.4142135f;
            gr = std::sin(p * 1.57079632679f) * 1.4142135f;
            break;
        default:
            // A balance control: the side panned towards stays at 1 and only the other one falls.
            gl = clamp01(2.0f * (1.0f - p));
            gr = clamp01(2.0f * p);
            break;
    }
}

} // namespace

Turnix_FX_Volume_Pedal::Turnix_FX_Volume_Pedal(double sampleRate)
{
    set_Samplerate(sampleRate);
    // Three samples is the resting delay. While current and target both stand there, process()
    // leaves the signal undelayed.
    delay.current_delay = 3.0f;
    delay.target_delay = 3.0f;
}

Turnix_FX_Volume_Pedal::~Turnix_FX_Volume_Pedal()
{
    // Buffers handed to the writer were cleared from the members below, so nothing is freed twice.
    delete writer; // waits for a file in progress
    delete[] record_left;
    delete[] record_right;
}

// Allocates and empties the delay line, so it must not run at the same time as process(). A
// recording under way keeps the capacity computed when it began.
void Turnix_FX_Volume_Pedal::set_Samplerate(double sampleRate)
{
    sample_rate = sampleRate;
    sample_period = static_cast<float>(1.0 / sampleRate);
    delay.sample_rate = sampleRate;
    // At 44,100 Hz this is 4,410 + 5 = 4,415 slots, while the longest target is 4,410 + 3 = 4,413,
    // so the longest delay still fits.
    delay.size = static_cast<int32_t>(delay.max_delay * sampleRate) + 5;
    delay.left.assign(static_cast<size_t>(delay.size), 0.0f);
    delay.right.assign(static_cast<size_t>(delay.size), 0.0f);
    delay.write_index = 0;
    // Both ends of the glide are set to the target, so the delay does not sweep after a rate
    // change.
    const float target = std::ceil(delay.delay_time * static_cast<float>(sampleRate)) + 3.0f;
    delay.current_delay = target;
    delay.target_delay = target;
}

// Prepares a buffer pair and the start position within the bar. On failure recording stays false,
// and process() tries again on its next call while the record switch is on.
void Turnix_FX_Volume_Pedal::start_recording(const juce::AudioPlayHead::CurrentPositionInfo* pos, bool writer_running)
{
    recording = true;
    recording_ready = false; // a recording that was never handed over is dropped here
    delete[] record_left;
    delete[] record_right;
    record_left = nullptr;
    record_right = nullptr;
    recorded_frames = 0;
    start_bar = 0.0;

    // Scales the 60 s limit to the current rate: 2,646,000 frames at 44,100 Hz become 2,880,000 at
    // 48,000 Hz. The extra 256 frames take the end of a block that crosses the limit, since
    // process() writes whole blocks.
    capacity = static_cast<int64_t>(max_record_length * sample_rate / 44100.0);
    const int64_t frames = capacity + 256;
    // The spare pair belongs to the writer, so it is touched only while its thread is stopped. The
    // length must match exactly, because a rate change alters the capacity.
    if (writer != nullptr && !writer_running && writer->spare_frames == frames)
    {
        record_left = writer->spare_left;
        record_right = writer->spare_right;
        // Ownership moves to this object; clearing the writer's pointers leaves one owner for each
        // buffer.
        writer->spare_left = nullptr;
        writer->spare_right = nullptr;
        writer->spare_frames = 0;
    }
    else
    {
        // The trailing () zeroes the memory, so the stretch between the bar's start and the first
        // recorded frame is silent.
        record_left = new (std::nothrow) float[static_cast<size_t>(frames)]();
        record_right = new (std::nothrow) float[static_cast<size_t>(frames)]();
    }
    // One buffer alone is useless, so both are released; deleting a null pointer is harmless.
    if (record_left == nullptr || record_right == nullptr)
    {
        delete[] record_left;
        delete[] record_right;
        record_left = nullptr;
        record_right = nullptr;
        recording = false;
        capacity = 0;
        return;
    }

    // Align to the host's bar grid: the file starts at the start of the bar the recording began in.
    if (pos == nullptr)
        return;
    const double bpm = pos->bpm;
    const int numerator = std::clamp(pos->timeSigNumerator, 1, 64);
    const double bar_length = 60.0 * numerator / bpm;
    const double seconds = pos->timeInSeconds;
    // Written as a negated test so that a NaN tempo is rejected too. A rejected position leaves
    // the recording starting at frame 0.
    if (!(bpm > 0.0) || !std::isfinite(bar_length) || !std::isfinite(seconds))
        return;
    // The 10 microsecond nudge puts a position that rounding left just short of a bar line into
    // the new bar. At 120 bpm in 4/4 a bar lasts 2 s, so 5 s gives 2.500005 bars: start_bar 2 and,
    // at 44,100 Hz, an offset of 44,100 frames.
    const double bars = (seconds + 0.00001) / bar_length;
    if (!std::isfinite(bars))
        return;
    start_bar = std::floor(bars);
    const double offset = (bars - start_bar) * bar_length * sample_rate;
    // A very slow tempo can make a bar longer than the buffer; the limit keeps at least one frame
    // free.
    recorded_frames = static_cast<int64_t>(std::clamp(offset, 0.0, static_cast<double>(capacity - 1)));
}

// Needs an existing writer whose thread is not running, since it overwrites the fields that thread
// works from. All of them are set before startThread().
void Turnix_FX_Volume_Pedal::export_recording()
{
    const int64_t number = juce::Time::currentTimeMillis() % 1000000;
    // start_bar counts from 0 and the file name from 1. The limits keep the conversion to int in
    // range.
    const int bar = static_cast<int>(std::clamp(start_bar + 1.0, -2.0e9, 2.0e9));
    const juce::String name = juce::translate("FREEZE #") + juce::String(number) + juce::translate(" - BAR ") +
                              juce::String(bar) + juce::translate(".wav");
    const juce::String folder = _get_Export_Folder();

    // Without the test, an empty folder would produce "/name", a path at the file-system root.
    writer->target_path = folder.isEmpty() ? juce::String() : folder + "/" + name;
    writer->sample_rate = static_cast<int32_t>(sample_rate);
    writer->left = record_left;
    writer->right = record_right;
    writer->frame_count = recorded_frames;
    // The same length that start_recording() demands of a spare pair.
    writer->next_frames = capacity + 256;

    recording = false;
    recording_ready = false;
    start_bar = 0.0;
    // The writer now holds the buffers; keeping the pointers here would let the next recording
    // delete them under the running thread.
    record_left = nullptr;
    record_right = nullptr;
    recorded_frames = 0;

    if (!writer->startThread(juce::Thread::Priority::low))
    {
        // No thread: the recording is dropped rather than written on this thread.
        delete[] writer->left;
        delete[] writer->right;
        writer->left = nullptr;
        writer->right = nullptr;
    }
}

void Turnix_FX_Volume_Pedal::process(float* left, float* right, const float* mainDryL, const float* mainDryR,
                                     const juce::AudioPlayHead::CurrentPositionInfo* pos, bool* syncOut,
                                     float* offsetOut, float* fineOut, const Volume_Inputs& p, int n)
{
    // The scratch arrays hold 64 frames.
    n = std::min(n, 64);
    const int law = std::clamp(p.pan_law, 0, 3);
    const int range = std::clamp(p.vf_db, 0, 35);

    main_dry_wet_on = p.main_dw;
    read_ahead_wanted = p.read_ahead;

    float fine_value = -1.0f;
    const float* level = p.level;
    // Any non-zero flag becomes 1, so i x flag reads either sample i or the single value at index
    // 0.
    int64_t level_ps = p.level_ps != 0 ? 1 : 0;
    const int64_t pan_ps = p.pan_ps != 0 ? 1 : 0;
    const int64_t dw_ps = p.dry_wet_ps != 0 ? 1 : 0;

    // Fine volume replaces the level (per sample when the fine value moves). Its gains are taken
    // once the slot is known to sound: a slot switched off only reports the last value.
    const int fine_count = p.vf_on ? (p.vol_fine_ps != 0 ? n : 1) : 0;
    const float range_f = static_cast<float>(range);

    // A goto may not jump past an initialised variable into its scope. Locals needed beyond this
    // point are therefore declared above, and later ones sit inside braces.
    if (n < 1)
        goto reports;

    if (p.vf_on)
    {
        fine_value = fine_db_f(p.vol_fine[fine_count - 1], range_f);
        // Only the pointer is set here; the array is filled after the switched-off exit below and
        // before the gains are read. The pan and level stage also compares this pointer to
        // recognise fine gains.
        level = fine_gain;
        level_ps = p.vol_fine_ps != 0 ? 1 : 0;
    }

    polarity_inverted = p.ph_inv;

    if (p.has_dly)
    {
        float t = p.ph_shf * 0.1f;
        // NaN becomes no delay. A ph_shf of 0.5 gives 0.05 s, which is 2,205 + 3 = 2,208 samples
        // at 44,100 Hz.
        t = (t == t) ? std::clamp(t, 0.0f, delay.max_delay) : 0.0f;
        delay.delay_time = t;
        delay.target_delay = std::ceil(t * static_cast<float>(sample_rate)) + 3.0f;
    }

    {
        // One reading of the writer's state serves both the export and the start of a recording, so
        // a writer that ends between two tests cannot make a finished recording be dropped.
        bool writer_running = writer != nullptr && writer->isThreadRunning();

        // Comes before the switched-off exit, so a finished recording is still handed over when
        // the slot is silent. While the writer is busy the recording stays ready and is offered
        // again on the next call.
        if (p.wet_rec && !recording && recording_ready && recorded_frames > 100)
        {
            recorded_frames = std::min(recorded_frames, capacity - 1);
            if (writer == nullptr)
                writer = new WR_Export_Class();
            if (!writer_running)
            {
                export_recording();
                // Keeps start_recording() from running later in this same call, while the thread
                // just started owns the writer's data.
                writer_running = true;
            }
        }

        if (!p.on && fade_level <= 0.0f)
            goto reports;
        // 10^(dB / 20): the exponents of the block first, so only the exponentials go one by one.
        fine_exponents(p.vol_fine, range_f, fine_gain, fine_count);
        int e = 0;
        for (; e + 4 <= fine_count; e += 4)
        {
            fine_gain[e] = std::exp(fine_gain[e]);
            fine_gain[e + 1] = std::exp(fine_gain[e + 1]);
            fine_gain[e + 2] = std::exp(fine_gain[e + 2]);
            fine_gain[e + 3] = std::exp(fine_gain[e + 3]);
        }
        for (; e < fine_count; ++e)
            fine_gain[e] = std::exp(fine_gain[e]);
        // Lifts the fade off zero so that the ramp at the end can begin. At 0.005 per sample it
        // takes about 200 samples.
        if (p.on && fade_level <= 0.0f)
            fade_level = 0.005f;

        const bool main_dry = p.main_dw && mainDryL != nullptr && mainDryR != nullptr;

        // With the fade complete and all values constant, simple blocks can finish here without
        // the copies or the later stages.
        if (!p.ph_inv && !p.has_dly && !p.wet_rec && fade_level >= 1.0f && p.on && level_ps == 0 && pan_ps == 0 &&
            dw_ps == 0)
        {
            const float g = level[0];
            const float w = p.dry_wet[0];
            const bool unchanged = g >= 0.99999f && w >= 0.99999f && p.pan[0] == 0.5f;
            bool done = false;
            if (g <= 1e-7f && w >= 0.99999f)
            {
                std::fill(left, left + n, 0.0f);
                std::fill(right, right + n, 0.0f);
                done = true;
            }
            else if (w <= 1e-7f)
            {
                // Without a main dry signal the channels already hold the dry signal, so nothing
                // is copied.
                if (main_dry)
                {
                    std::copy(mainDryL, mainDryL + n, left);
                    std::copy(mainDryR, mainDryR + n, right);
                }
                done = true;
            }
            if ((unchanged || done) && !p.vf_on)
                goto reports;
        }

        // Must happen before pan and level overwrite the channels, or the mix would blend the wet
        // signal with itself.
        if (main_dry)
        {
            std::copy(mainDryL, mainDryL + n, dry_left);
            std::copy(mainDryR, mainDryR + n, dry_right);
        }
        else
        {
            std::copy(left, left + n, dry_left);
            std::copy(right, right + n, dry_right);
        }

        if (fade_level <= 0.0f)
            goto reports;
        // The same condition as the crossfade at the end, stated the other way round. Change both
        // together, or the crossfade would read an old copy. These copies hold the slot's own
        // input even when the dry signal is the chain's.
        const bool fading = fade_level < 1.0f || !p.on;
        if (fading)
        {
            std::copy(left, left + n, pre_left);
            std::copy(right, right + n, pre_right);
        }

        // Captures the slot's input scaled by dry/wet, ahead of pan, level, delay and polarity, so
        // those never reach the file.
        if (p.wet_rec)
        {
            if (p.record && !recording && !writer_running)
                start_recording(pos, writer_running);
            if (recording && capacity - recorded_frames > 0)
            {
                const int64_t at = recorded_frames % capacity;
                for (int i = 0; i < n; ++i)
                {
                    const float w = clamp01_or(p.dry_wet[i * dw_ps], 1.0f);
                    record_left[at + i] = left[i] * w;
                    record_right[at + i] = right[i] * w;
                }
                // The loop wrote all n frames but only those within capacity count. With 10 frames
                // left and n = 64, the other 54 land in the spare 256.
                recorded_frames += std::min<int64_t>(n, capacity - recorded_frames);
            }
        }
        if (recording && !p.record)
        {
            // Only marks the recording as finished; the export test has already passed in this
            // call, so the handover waits for a later one.
            recording = false;
            recording_ready = true;
        }
    }

    // Pan and level.
    if (pan_ps == 0)
    {
        float gl = 1.0f;
        float gr = 1.0f;
        pan_gains(law, p.pan[0], gl, gr);
        if (level_ps == 0)
        {
            const float g = finite_gain(level[0]);
            const float l = gl * g;
            const float r = gr * g;
            for (int i = 0; i < n; ++i)
            {
                left[i] *= l;
                right[i] *= r;
            }
        }
        else if (level == fine_gain)
            // Fine gains are finite by construction: their exponents lie within +-2.02.
            for (int i = 0; i < n; ++i)
            {
                left[i] *= gl * level[i];
                right[i] *= gr * level[i];
            }
        else
            for (int i = 0; i < n; ++i)
            {
                const float g = finite_gain(level[i]);
                left[i] *= gl * g;
                right[i] *= gr * g;
            }
    }
    else
    {
        // The pan gains of every sample first, then the gains applied: a pan law that calls the
        // library's sine and cosine does not hold up the products, which then vectorise.
        alignas(16) float gains_l[64];
        alignas(16) float gains_r[64];
        for (int i = 0; i < n; ++i)
            pan_gains(law, p.pan[i], gains_l[i], gains_r[i]);
        for (int i = 0; i < n; ++i)
        {
            const float g = finite_gain(level[i * level_ps]);
            left[i] *= gains_l[i] * g;
            right[i] *= gains_r[i] * g;
        }
    }

    if (p.has_dly)
    {
        // Locals: stores into the channels could otherwise alias the delay state in every sample.
        Delay_Line& d = delay;
        const int32_t size = d.size;
        float* const buf_l = d.left.data();
        float* const buf_r = d.right.data();
        float cur = d.current_delay;
        const float target = d.target_delay;
        int32_t w = d.write_index;
        for (int i = 0; i < n; ++i)
        {
            // At rest the line is bypassed entirely: nothing is written and the write index stands
            // still.
            if (cur == 3.0f && target == 3.0f)
                continue;
            if (cur != target)
            {
                // Moves a tenth of a sample per sample and jumps once within 0.9, so the delay
                // lands exactly on its target. Going from 3 to 2,208 takes about 22,000 samples,
                // half a second at 44,100 Hz.
                const float diff = target - cur;
                if (std::fabs(diff) <= 0.9f)
                    cur = target;
                else
                    cur += diff > 0.0f ? 0.1f : -0.1f;
            }
            const int32_t di = std::min(static_cast<int32_t>(cur), size - 1);
            const float f = cur - static_cast<float>(di);
            // Wraps by comparison: the indices never leave 0 .. size - 1 by more than one turn.
            int32_t r = w - di;
            if (r < 0)
                r += size;
            const int32_t r1 = r + 1 < size ? r + 1 : 0;
            const float out_l = f == 0.0f ? buf_l[r] : (1.0f - f) * buf_l[r] + f * buf_l[r1];
            const float out_r = f == 0.0f ? buf_r[r] : (1.0f - f) * buf_r[r] + f * buf_r[r1];
            // The input must enter the line before the delayed sample replaces it in the channel.
            buf_l[w] = left[i];
            buf_r[w] = right[i];
            left[i] = out_l;
            right[i] = out_r;
            w = w + 1 < size ? w + 1 : 0;
        }
        d.current_delay = cur;
        d.write_index = w;
    }

    // Polarity: a 400-sample ramp between +1 and -1.
    {
        float g = polarity_gain;
        if (polarity_inverted)
        {
            if (g == -1.0f)
            {
                for (int i = 0; i < n; ++i)
                {
                    left[i] = -left[i];
                    right[i] = -right[i];
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    left[i] *= g;
                    right[i] *= g;
                    g -= 0.005f;
                    // Repeated float steps seldom hit -1 exactly. Snapping to it ends the ramp and
                    // lets the next call take the plain negation above.
                    if (g <= -1.0f + 1e-4f)
                        g = -1.0f;
                }
            }
        }
        else if (g != 1.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                left[i] *= g;
                right[i] *= g;
                g += 0.005f;
                // Once the gain is exactly 1 again, this stage is skipped.
                if (g >= 1.0f - 1e-4f)
                    g = 1.0f;
            }
        }
        polarity_gain = g;
    }

    if (dw_ps != 0 || p.dry_wet[0] != 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float w = clamp01_or(p.dry_wet[i * dw_ps], 1.0f);
            // Both parts are at full gain in the middle: w = 0.5 gives wet 1 and dry 1, 0.25 gives
            // 0.5 and 1, and 0.75 gives 1 and 0.5.
            const float wet = std::min(2.0f * w, 1.0f);
            const float dry = std::min(2.0f - 2.0f * w, 1.0f);
            left[i] = left[i] * wet + dry_left[i] * dry;
            right[i] = right[i] * wet + dry_right[i] * dry;
        }
    }

    if (!(fade_level >= 1.0f && p.on))
    {
        float a = fade_level;
        for (int i = 0; i < n; ++i)
        {
            // Blends towards the untouched input, so switching the slot on or off does not click.
            left[i] = left[i] * a + pre_left[i] * (1.0f - a);
            right[i] = right[i] * a + pre_right[i] * (1.0f - a);
            if (p.on)
            {
                a += 0.005f;
                if (a >= 1.0f - 1e-6f)
                    a = 1.0f;
            }
            else
            {
                a -= 0.005f;
                // The exact 0 matters: the early exit tests fade_level <= 0 to skip a slot that is
                // off.
                if (a <= 1e-6f)
                    a = 0.0f;
            }
        }
        fade_level = a;
    }

// Early exits land here too, so a silent slot still reports its values. fineOut receives dB, or
// the initial -1 when the block is empty.
reports:
    if (p.vf_on && fineOut != nullptr)
        *fineOut = fine_value;
    if (p.main_dw)
    {
        if (syncOut != nullptr)
            *syncOut = p.sync;
        if (offsetOut != nullptr)
            *offsetOut = p.offset16;
    }
}
