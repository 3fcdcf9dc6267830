/*
 * Records sound that crosses a level threshold into slots of one long stereo buffer, and
 * normalizes, deletes, sorts and exports those slots. process() turns switch edges into commands
 * and gathers the input in a ring; process_FFT() follows the level of each full ring and decides
 * whether write_ring() stores it and when a slot opens or closes. Work on whole slots goes through
 * job_state to a low-priority worker, which has the slots and the buffer to itself until the job
 * ends: commands queue up and capture pauses. The plain fields handed over must be written before
 * the release store of job_state.
 */
#include "Turnix_FX_DAD2.h"

#include "Export_Folder.h"
#include "Folder_Open_Request.h"
#include "Turnix_FX_Common.h"
#include "docs/xml_guard.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Runs one job at a time; the engine thread posts it through job_state and never waits.
class Turnix_FX_DAD2::Worker : public juce::Thread
{
public:
    explicit Worker(Turnix_FX_DAD2& owner)
        : juce::Thread("Recorder jobs")
        , _owner(owner)
    {
    }

    // A negative timeout makes JUCE wait as long as the job takes, instead of killing the thread
    // halfway through a file or a buffer swap.
    ~Worker() override { stopThread(-1); }

    void run() override
    {
        // A long job must not take the core from the audio thread: run at a lower share of the CPU.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
        while (!threadShouldExit())
        {
            // The acquire load pairs with the release store in post_job(), so job_code and
            // job_options are complete once a nonzero state is seen.
            if (_owner.job_state.load(std::memory_order_acquire) != 0)
            {
                _owner.run_job();
                // Comes after the job's last write to the slots and the buffer; storing 0 sooner
                // would let the engine thread touch them while they still change.
                _owner.job_state.store(0, std::memory_order_release);
                continue;
            }
            // An idle worker looks again about every 5 ms, so a posted job may wait that long to
            // start.
            wait(5);
        }
    }

private:
    Turnix_FX_DAD2& _owner;
};

namespace
{

float frame_abs_peak(const float* f) noexcept
{
    return std::max(std::fabs(f[0]), std::fabs(f[1]));
}

float finite_or_zero(float x) noexcept
{
    // Keeps NaN and infinity out of the recorded buffer, where a single infinite sample would make
    // the normalizing gain 1 / peak zero and wipe out the slot.
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

// Members are initialized in declaration order, so sample_rate must be declared before
// sample_period, and frames_total before write_limit. The floor of two rings leaves write_limit at
// one ring or more even when frames is zero or negative.
Turnix_FX_DAD2::Turnix_FX_DAD2(double sampleRate, int64_t frames)
    : sample_rate(sampleRate > 0.0 ? sampleRate : 44100.0)
    , sample_period(1.0 / sample_rate)
    , frames_total(std::max<int64_t>(frames, 2 * ring_frames))
    , write_limit(frames_total - ring_frames)
    , fft128(std::make_unique<FFTReal>(128))
{
    // calloc: zeroed pages are only touched where audio is written.
    record = static_cast<float*>(std::calloc(static_cast<size_t>(frames_total) * 2, sizeof(float)));
    if (record == nullptr)
        throw std::bad_alloc();
    for (int i = 0; i < slot_count; ++i)
    {
        slots[static_cast<size_t>(i)] = DAD_Slot::fresh(i);
        work_slots[static_cast<size_t>(i)] = DAD_Slot::fresh(i);
        // Equal temperament with note 69 at 440 Hz: note 81 gives 880, note 60 about 261.63. The
        // loop fills one note per slot while measure_note() reads up to note 127, so slot_count
        // must not drop below 128.
        note_table[i] = static_cast<float>(440.0 * std::pow(2.0, (i - 69) / 12.0));
    }
    slots[0].open = true;
    // Started last, because the new thread looks at job_state at once and needs the rest of the
    // object built.
    worker = std::make_unique<Worker>(*this);
    worker->startThread();
}

Turnix_FX_DAD2::~Turnix_FX_DAD2()
{
    // The thread must have ended before the buffer is freed, since a running job may still read or
    // replace record.
    worker.reset();
    std::free(record);
}

void Turnix_FX_DAD2::set_Samplerate(double sampleRate) noexcept
{
    // Written as a negation so that NaN is refused along with zero and negative rates. A running
    // job keeps its own rate from job_options.
    if (!(sampleRate > 0.0))
        return;
    sample_rate = sampleRate;
    sample_period = 1.0 / sampleRate;
}

// Sleeps between polls, so it does not belong on the audio thread. False means a job was still
// running when the time was up.
bool Turnix_FX_DAD2::wait_idle(int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (busy())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool Turnix_FX_DAD2::counts(int position) const noexcept
{
    // The current slot is the target of the running or next capture: it can be marked used while
    // its end is not set yet, so commands must not reach it.
    return position != current_slot && slots[static_cast<size_t>(position)].used;
}

bool Turnix_FX_DAD2::selection_empty() const noexcept
{
    for (int i = 0; i < slot_count; ++i)
        if (counts(i) && slots[static_cast<size_t>(i)].selected)
            return false;
    return true;
}

bool Turnix_FX_DAD2::any_used_including_current() const noexcept
{
    for (const DAD_Slot& s : slots)
        if (s.used)
            return true;
    return false;
}

// Forgets the capture without closing its slot, ahead of a reset or of a job that rebuilds the
// buffer.
void Turnix_FX_DAD2::cancel_capture() noexcept
{
    capturing = false;
    over = false;
}

// Called on the worker after a rebuild, when positions may have become free. If none is,
// slots_full keeps process_FFT() from opening a capture.
void Turnix_FX_DAD2::open_first_free() noexcept
{
    for (int i = 0; i < slot_count; ++i)
    {
        if (!slots[static_cast<size_t>(i)].used)
        {
            current_slot = i;
            slots[static_cast<size_t>(i)].open = true;
            slots_full = false;
            return;
        }
    }
    current_slot = no_slot;
    slots_full = true;
}

// Copies what the job needs before the release store, so switches or a sample rate changed while
// it runs do not reach it.
void Turnix_FX_DAD2::post_job(int code) noexcept
{
    job_code = code;
    job_options.aif = export_aif;
    job_options.bits24 = export_24;
    job_options.stereo = export_stereo;
    job_options.invert = invert_order != 0;
    job_options.rate = sample_rate;
    // The worker polls for it: signalling would take the worker's event lock on this thread.
    job_state.store(code, std::memory_order_release);
}

void Turnix_FX_DAD2::command(int code) noexcept
{
    // Commands keep their order: behind a running job or earlier queued ones, they wait.
    if (busy() || queue_count > 0)
    {
        // When the queue is full the command is dropped.
        if (queue_count < static_cast<int>(std::size(queue)))
        {
            queue[(queue_head + queue_count) % static_cast<int>(std::size(queue))] = code;
            ++queue_count;
        }
        return;
    }
    run_command(code);
}

void Turnix_FX_DAD2::drain_queue() noexcept
{
    // Stops as soon as a command posts a job, because the worker is busy again. With select all,
    // delete and normalize waiting, the first two run now and normalize stays queued until the
    // delete has ended.
    while (queue_count > 0 && !busy())
    {
        const int code = queue[queue_head];
        queue_head = (queue_head + 1) % static_cast<int>(std::size(queue));
        --queue_count;
        run_command(code);
    }
}

void Turnix_FX_DAD2::run_command(int code) noexcept
{
    switch (code)
    {
        case p_reset_all:
            // Reset rewrites both slot arrays on the engine thread, which works because command()
            // and drain_queue() come here only while the worker is idle. The old audio stays in
            // record and is overwritten from frame 0.
            cancel_capture();
            level_left = level_right = 0.0f;
            current_slot = 0;
            onset_position = 0;
            write_position = 0;
            for (int i = 0; i < slot_count; ++i)
            {
                slots[static_cast<size_t>(i)] = DAD_Slot::fresh(i);
                work_slots[static_cast<size_t>(i)] = DAD_Slot::fresh(i);
            }
            slots[0].open = true;
            slots_full = false;
            return;
        case p_select_all:
        case p_select_none:
            for (int i = 0; i < slot_count; ++i)
                if (counts(i))
                    slots[static_cast<size_t>(i)].selected = code == p_select_all;
            return;
        case p_select_inv:
            for (int i = 0; i < slot_count; ++i)
                if (counts(i))
                    slots[static_cast<size_t>(i)].selected = !slots[static_cast<size_t>(i)].selected;
            return;
        case p_normalize:
            // The capture is not cancelled here: normalizing moves no frames, so the start of an
            // open capture stays valid and recording goes on after the job.
            if (!selection_empty())
                post_job(code);
            return;
        case p_delete:
            if (selection_empty())
                return;
            // The job moves the audio of the kept slots, so the start of an open capture would no
            // longer point at its own frames.
            cancel_capture();
            post_job(code);
            return;
        case p_export:
            if (!any_used_including_current())
                return;
            // Without a selection the export takes each slot that counts, and they stay selected
            // afterwards.
            if (selection_empty())
                for (int i = 0; i < slot_count; ++i)
                    if (counts(i))
                        slots[static_cast<size_t>(i)].selected = true;
            post_job(code);
            return;
        case cmd_open_folder:
            // The path was left by the export job, which has ended (the worker is idle here).
            if (folder_ready.load(std::memory_order_acquire))
            {
                // Cleared so that one export opens its folder once.
                folder_ready.store(false, std::memory_order_relaxed);
                if (export_folder.isNotEmpty())
                    folder_request::post(export_folder.toRawUTF8());
            }
            return;
        default:
            if (code >= p_reorder_peak && code <= p_reorder_note)
            {
                cancel_capture();
                post_job(code);
            }
            return;
    }
}

void Turnix_FX_DAD2::run_job() noexcept
{
    const int code = job_code;
    if (code == p_normalize)
        normalize_selected();
    else if (code == p_delete)
    {
        // order names the source slot for each position, and -1 leaves the position empty. With
        // slots 0, 1 and 2 recorded and 1 selected the orders are 0, -1, 2: slot 2 keeps its
        // place, slot 1 becomes free and is the next one to record into.
        for (int i = 0; i < slot_count; ++i)
        {
            DAD_Slot& s = slots[static_cast<size_t>(i)];
            s.order = counts(i) && !s.selected ? i : -1;
        }
        ____DAD_Reorder_On_New_Index();
        open_first_free();
    }
    else if (code == p_export)
        Do_Tasks(0);
    else if (code >= p_reorder_peak && code <= p_reorder_note)
        ____DAD_ReOrder(code);
}

// ---------------------------------------------------------------------------------------------
// Block processing

void Turnix_FX_DAD2::process(float* left, float* right, int n, const DAD2_Inputs& in) noexcept
{
    if (n < 1)
        return;
    // Frames past the 64th are left untouched, neither recorded nor mixed.
    n = std::min(n, 64);
    decay = turnix::clamp_safe(in.decay, 0.0f, 1.0f);
    gate_threshold = turnix::clamp_safe(in.gate, 0.0f, 1.0f);
    // The start level is held at or above the gate, so a level that opens a capture cannot also be
    // below the one that closes it.
    start_threshold = std::max(gate_threshold, turnix::clamp_safe(in.trig, 0.0f, 1.0f));

    // A job that ended since the previous block hands the slots back; waiting edges run first.
    drain_queue();

    // previous holds the switches of the last block that got as far as storing them, so an edge
    // seen in a block that returned early is seen again.
    auto rising = [&in, this](int p) { return in.on[static_cast<size_t>(p)] && !previous[static_cast<size_t>(p)]; };

    const bool counting = export_countdown > 0.0;
    // Counts in milliseconds: 64 frames at 44100 Hz take off about 1.45.
    if (counting)
        export_countdown = std::max(0.0, export_countdown - static_cast<double>(n) * 1000.0 / sample_rate);

    // The order matters when several switches rise in one block. Selecting comes before normalize,
    // delete and export, so select all together with delete removes all slots that count.
    // Inverting the selection comes last and waits in the queue if a job was posted before it.
    if (rising(p_reset_all))
        command(p_reset_all);
    if (rising(p_select_all))
        command(p_select_all);
    if (rising(p_select_none))
        command(p_select_none);
    if (rising(p_normalize))
        command(p_normalize);
    if (rising(p_delete))
        command(p_delete);
    if (rising(p_export))
    {
        if (counting)
        {
            // A second press within the countdown opens the last export's folder instead.
            if (export_countdown > 0.0)
                command(cmd_open_folder);
        }
        else
        {
            export_countdown = 2000.0;
            if (!busy() && queue_count == 0 && !any_used_including_current())
                return; // nothing to export: the block passes untouched, the edge stays pending
            command(p_export);
        }
    }
    for (int c = p_reorder_peak; c <= p_reorder_note; ++c)
        if (rising(c))
            command(c);
    if (rising(p_select_inv))
        command(p_select_inv);

    invert_order = in.on[p_invert] ? 1 : 0;
    recording = in.on[p_record] ? 1 : 0;
    loop_mode = in.on[p_loop] ? 1 : 0;
    // In loop mode this value replaces both measured levels in process_FFT(), so the record switch
    // alone opens and closes a capture, whatever the input does.
    loop_gate = in.on[p_loop] && in.on[p_record] ? 1.0f : 0.0f;
    export_aif = in.on[p_aif];
    export_24 = in.on[p_24bit];
    export_stereo = in.on[p_stereo];
    // Has to be stored before the ring is fed, because process_FFT() reads the p_magic_sens switch
    // from here.
    previous = in.on;

    const bool on = in.on[p_on];
    // Once the effect is off and faded out, the ring is no longer fed and nothing is recorded,
    // although the switch edges above still act.
    if (!turnix::fade_begin(fade_level, on))
        return;
    std::copy(left, left + n, dry_left);
    std::copy(right, right + n, dry_right);
    const bool fading = turnix::fade_needed(fade_level, on);
    if (fading)
    {
        std::copy(left, left + n, fade_in_left);
        std::copy(right, right + n, fade_in_right);
    }

    const bool stereo = in.on[p_stereo];
    for (int i = 0; i < n; ++i)
    {
        const float l = finite_or_zero(left[i]);
        // The ring keeps its fill level between calls, so it can become full, and be processed, in
        // the middle of a block.
        ring[ring_index][0] = l;
        ring[ring_index][1] = stereo ? finite_or_zero(right[i]) : l;
        if (++ring_index >= ring_frames)
        {
            process_FFT();
            ring_index = 0;
        }
    }

    if (!stereo)
        std::copy(left, left + n, right);
    if (in.dry_wet != nullptr)
        turnix::dry_wet(left, right, dry_left, dry_right, in.dry_wet, in.dry_wet_ps, n);
    if (fading)
        turnix::fade_apply(left, right, fade_in_left, fade_in_right, fade_level, on, n);
}

// Lets the levels fall by one step, raises them to the peaks of this ring and then runs the gate.
// With G = 0.1 and S = 0.3, T is 0.2 without the spectral switch: a level of 0.25 stores the ring
// as a lead-in, 0.35 opens a slot that reaches back to the onset, and a fall below 0.1 ends it.
void Turnix_FX_DAD2::process_FFT() noexcept
{
    const bool spectral = previous[p_magic_sens];
    float step;
    if (spectral)
    {
        trigger_threshold = gate_threshold;
        step = (2.0f * (1.0f - decay) + 0.015f) * 0.0768f;
    }
    else
    {
        trigger_threshold = (gate_threshold + start_threshold) * 0.5f;
        // The step shrinks with the level, and the added 0.1 keeps it above zero so that the level
        // can reach zero. At level 1 and decay 0 it is 1.1 x 0.02048 x 2.05, about 0.046 per ring;
        // at decay 1 it is about 0.0011.
        step = (level_right + 0.1f) * 0.02048f * (2.0f * (1.0f - decay) + 0.05f);
    }
    level_left = std::max(0.0f, level_left - step);
    level_right = std::max(0.0f, level_right - step);

    if (spectral)
    {
        // Sixteen windows of 128 frames, each 8 frames after the one before. The last one reads up
        // to frame 15 x 8 + 127 = 247, so ring_frames must be at least 248.
        for (int w = 0; w < 16; ++w)
        {
            for (int k = 0; k < 128; ++k)
                fft_in[k] = (ring[w * 8 + k][0] + ring[w * 8 + k][1]) * 0.5f;
            fft128->do_fft(fft_out, fft_in);
            if (fft_out[16] == 0.0f)
                fft_out[16] = fft_out[17];
            for (int k = 0; k < 64; ++k)
            {
                spectral_history[history_index][k][0] = fft_out[k];
                spectral_history[history_index][k][1] = fft_out[64 + k];
            }
            history_index = (history_index + 1) % 16;
        }
        // Sixteen steps have brought history_index back to where it began, so it now points at the
        // oldest spectrum of this ring. The sixteen spectra form fifteen neighbouring pairs, and
        // each sum tells how much the spectrum changed from one window to the next.
        for (int j = 0; j < 15; ++j)
        {
            const int a = (history_index + j) % 16;
            const int b = (a + 1) % 16;
            float sum = 0.0f;
            for (int k = 0; k < 64; ++k)
            {
                const float re = spectral_history[b][k][0] - spectral_history[a][k][0];
                const float im = spectral_history[b][k][1] - spectral_history[a][k][1];
                sum += std::sqrt(re * re + im * im);
            }
            flux_sums[j] = sum;
        }
    }

    int onset = -1;
    for (int i = 0; i < ring_frames; ++i)
    {
        // Each flux sum covers 17 frames; the modulo keeps the index inside the fifteen sums for
        // frames from 255 on.
        const float f = spectral ? flux_sums[(i / 17) % 15] : 0.0f;
        float cl = std::fabs(ring[i][0]) + f;
        float cr = std::fabs(ring[i][1]) + f;
        if (spectral)
        {
            cl *= 0.01f;
            cr *= 0.01f;
        }
        level_left = std::max(level_left, cl);
        level_right = std::max(level_right, cr);
        // The levels only grow within this loop, so the first frame above the threshold is the
        // onset. A level still above it from the previous ring gives onset 0.
        if (onset < 0 && (level_left > trigger_threshold || level_right > trigger_threshold))
            onset = i;
    }

    if (!export_stereo && onset >= 2)
    {
        // With stereo off the start moves back to the nearest sign change, or to a zero beside a
        // nonzero sample, and that frame is silenced: if -0.1 is followed by 0.2, the frame with
        // 0.2 becomes 0. close_capture() finds the silent first frame and skips its fade-in, which
        // keeps the attack. Two zeros in a row do not count as a crossing.
        for (int k = onset; k >= 2; --k)
        {
            const float a = ring[k][0];
            const float b = ring[k - 1][0];
            const float prod = a * b;
            if (prod < 0.0f || (prod == 0.0f && (a != 0.0f || b != 0.0f)))
            {
                onset = k;
                ring[k][0] = 0.0f;
                ring[k][1] = 0.0f;
                break;
            }
        }
    }

    level_left = std::min(level_left, 1.0f);
    level_right = std::min(level_right, 1.0f);
    if (loop_mode != 0)
        level_left = level_right = loop_gate;
    else if (recording == 0)
        return;

    // The worker owns the slots and the buffer while a job runs: nothing is captured meanwhile.
    if (busy())
        return;

    const float S = start_threshold;
    const float G = gate_threshold;
    const float T = trigger_threshold;
    if (!over)
    {
        if (!(level_left > T || level_right > T))
            return;
        over = true;
        // This ring is not stored yet: its frame 0 will land at write_position, so the onset lands
        // that many frames further on.
        onset_position = write_position + (onset >= 0 ? onset : 0);
    }
    if (level_left < G && level_right < G)
    {
        over = false;
        // A capture of one ring or less is not closed. capturing stays set, and the next sound
        // continues in the same slot.
        if (capturing && current_slot < slot_count &&
            write_position - slots[static_cast<size_t>(current_slot)].start > ring_frames)
            close_capture(current_slot);
        return;
    }
    if (!capturing && (level_left > S || level_right > S))
    {
        if (slots_full)
            return;
        capturing = true;
        open_slot(current_slot, onset_position, true);
    }
    write_ring();
}

void Turnix_FX_DAD2::write_ring() noexcept
{
    // A capture always has its slot; a lead-in may come while none is free.
    DAD_Slot* s = capturing && current_slot < slot_count ? &slots[static_cast<size_t>(current_slot)] : nullptr;
    for (int i = 0; i < ring_frames; ++i)
    {
        float* f = record + write_position * 2;
        f[0] = ring[i][0];
        f[1] = ring[i][1];
        if (s != nullptr && (f[0] < -1.0f || f[0] > 1.0f || f[1] < -1.0f || f[1] > 1.0f))
            s->clipped = true;
        // At write_limit the position stands still and each further frame overwrites the one
        // before, so a full buffer is not overrun. As the limit lies one ring before the end,
        // onset_position stays inside the buffer too.
        if (write_position < write_limit)
            ++write_position;
    }
}

void Turnix_FX_DAD2::close_capture(int c) noexcept
{
    DAD_Slot& s = slots[static_cast<size_t>(c)];
    capturing = false;
    s.index = c;
    s.finished = 1;
    // One past the last stored frame. The ring whose level fell below the gate was not stored.
    s.end = write_position;
    s.length = s.end - s.start;
    s.open = false;
    s.capture_number = capture_counter;
    capture_counter += 1.0f;
    // Fades out the last 49 frames: the final one is scaled by 0.02, the one 49 from the end by
    // 0.98. The comparison with s.start keeps a shorter slot from fading frames before its own.
    for (int k = 1; k <= 49 && s.end - k >= s.start; ++k)
    {
        float* f = record + (s.end - k) * 2;
        const float g = 0.02f * static_cast<float>(k);
        f[0] *= g;
        f[1] *= g;
    }
    const float* first = record + s.start * 2;
    // Fades in over 50 frames, from 0 to 0.98, to avoid a click, unless a capture made with stereo
    // off already begins on a silenced frame.
    if (export_stereo || first[0] != 0.0f || first[1] != 0.0f)
    {
        for (int k = 0; k < 50 && s.start + k < s.end; ++k)
        {
            float* f = record + (s.start + k) * 2;
            const float g = 0.02f * static_cast<float>(k);
            f[0] *= g;
            f[1] *= g;
        }
    }
    next_slot(c);
}

void Turnix_FX_DAD2::next_slot(int c) noexcept
{
    int found = -1;
    // Searches onward from c and wraps round, so after the last position comes 0, and c itself is
    // tried last.
    for (int k = 1; k <= slot_count; ++k)
    {
        const int i = (c + k) % slot_count;
        if (!slots[static_cast<size_t>(i)].used)
        {
            found = i;
            break;
        }
    }
    if (found < 0)
    {
        // Every slot holds a sound: stop here rather than capture over the last one, which, being
        // no longer current, every command reaches like the others.
        recording = 0;
        slots_full = true;
        current_slot = no_slot;
        return;
    }
    current_slot = found;
    // Outside loop mode the slot is marked used before anything is captured; counts() still leaves
    // it out while it is current. process_FFT() sets the start again when a capture really opens.
    open_slot(found, write_position, loop_mode == 0);
}

void Turnix_FX_DAD2::open_slot(int c, int64_t start, bool used) noexcept
{
    DAD_Slot& s = slots[static_cast<size_t>(c)];
    s.index = c;
    s.start = start;
    s.open = true;
    s.used = used;
}

// ---------------------------------------------------------------------------------------------
// Whole-slot operations (worker thread)

float Turnix_FX_DAD2::slot_peak(const DAD_Slot& slot) const noexcept
{
    // An empty slot has peak 0, which normalizing treats as silence. The clamped range keeps the
    // reads inside the buffer.
    float peak = 0.0f;
    const int64_t end = std::min(slot.end, frames_total);
    for (int64_t t = std::max<int64_t>(slot.start, 0); t < end; ++t)
        peak = std::max(peak, frame_abs_peak(record + t * 2));
    return peak;
}

void Turnix_FX_DAD2::normalize_selected()
{
    for (int i = 0; i < slot_count; ++i)
    {
        DAD_Slot& s = slots[static_cast<size_t>(i)];
        if (!counts(i) || !s.selected)
            continue;
        const float peak = slot_peak(s);
        // Near silence is left alone, as its gain would be 1000 or more. A peak of 0.25 gives a
        // gain of 4.
        if (!(peak > 0.001f))
            continue;
        const float g = 1.0f / peak;
        for (int64_t t = s.start; t < s.end; ++t)
        {
            record[t * 2] *= g;
            record[t * 2 + 1] *= g;
        }
        s.clipped = false;
    }
}

// Gives each slot that counts a key, sorts by it and writes the sources into the order fields of
// the first positions, so the sounds end up without gaps from position 0. The current slot gets no
// order and is dropped, which is why the capture is cancelled before this job is posted.
void Turnix_FX_DAD2::____DAD_ReOrder(int criterion)
{
    int marked[slot_count];
    float keys[slot_count];
    int count = 0;
    for (DAD_Slot& s : slots)
    {
        s.sort_mark = -1;
        s.order = -1;
    }
    for (int i = 0; i < slot_count; ++i)
    {
        if (!counts(i))
            continue;
        DAD_Slot& s = slots[static_cast<size_t>(i)];
        s.sort_mark = 1;
        float key = 0.0f;
        switch (criterion)
        {
            case 12:
                s.peak = slot_peak(s);
                key = s.peak;
                break;
            case 13:
            {
                double sum = 0.0;
                int64_t windows = 0;
                // Averages the peaks of overlapping 49-frame windows taken every 5 frames, so a
                // sound that stays loud ranks above one with a single spike. A slot of 50 frames
                // or fewer has no window and gets key 0.
                for (int64_t w = s.start; w < s.end - 50; w += 5)
                {
                    float p = 0.0f;
                    for (int64_t t = w + 1; t <= w + 49; ++t)
                        p = std::max(p, frame_abs_peak(record + t * 2));
                    sum += p;
                    ++windows;
                }
                s.window_peak_mean = windows > 0 ? static_cast<float>(sum / static_cast<double>(windows)) : 0.0f;
                key = s.window_peak_mean;
                break;
            }
            case 14:
                s.length_key = s.end - s.start;
                key = static_cast<float>(s.length_key);
                break;
            case 15:
                key = s.capture_number;
                break;
            case 16:
                // Zero means not measured yet. The result moves with the slot, so later sorts skip
                // the slow analysis.
                if (s.note_frequency == 0.0f)
                    measure_note(s);
                key = s.note_frequency;
                break;
            default:
                break;
        }
        marked[count] = i;
        keys[count] = key;
        ++count;
    }

    // Larger key first; equal keys keep their position order.
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (int k = 0; k + 1 < count; ++k)
        {
            if (keys[k + 1] > keys[k])
            {
                std::swap(keys[k], keys[k + 1]);
                std::swap(marked[k], marked[k + 1]);
                swapped = true;
            }
        }
    }
    // Peak, mean peak and length (12 to 14) put the largest first, capture number and note (15 and
    // 16) the smallest, and the invert option flips either. If marked holds 4, 2, 7, smallest
    // first reads it as 7, 2, 4, and equal keys then come out in reverse position order.
    const bool largest_first = (criterion <= 14) != job_options.invert;
    for (int k = 0; k < count; ++k)
        slots[static_cast<size_t>(k)].order = largest_first ? marked[k] : marked[count - 1 - k];

    ____DAD_Reorder_On_New_Index();
    open_first_free();
}

// Packs the audio of the ordered slots into a new buffer, one after the other, then replaces the
// old buffer and the slot table together. Slots whose position no order names are lost with the
// old buffer.
void Turnix_FX_DAD2::____DAD_Reorder_On_New_Index()
{
    auto* rebuilt = static_cast<float*>(std::calloc(static_cast<size_t>(frames_total) * 2, sizeof(float)));
    if (rebuilt == nullptr)
        return; // out of memory: the slots stay as they were
    // The new table is built apart from slots, because a source may lie at a position that has
    // already been given its new content.
    for (int i = 0; i < slot_count; ++i)
        work_slots[static_cast<size_t>(i)] = DAD_Slot::fresh(i);
    // The next free frame in the new buffer: sounds of 300 and 500 frames get the ranges 0 to 300
    // and 300 to 800, with the end exclusive.
    int64_t d = 0;
    for (int i = 0; i < slot_count; ++i)
    {
        const int j = slots[static_cast<size_t>(i)].order;
        if (j < 0 || j >= slot_count)
            continue;
        const DAD_Slot& src = slots[static_cast<size_t>(j)];
        DAD_Slot& dst = work_slots[static_cast<size_t>(i)];
        dst = src;
        dst.start = d;
        const int64_t begin = std::clamp<int64_t>(src.start, 0, frames_total);
        const int64_t frames = std::clamp<int64_t>(src.end, begin, frames_total) - begin;
        std::memcpy(rebuilt + d * 2, record + begin * 2, static_cast<size_t>(frames) * 2 * sizeof(float));
        d += frames;
        dst.end = d;
    }
    // The engine thread stores into record only while no job runs, so the buffer can be exchanged
    // here without a lock.
    std::free(record);
    record = rebuilt;
    slots = work_slots;
}

// Mean absolute difference between the mono sound and itself one period of note m later, times
// 1000, so a value near 0 means the note fits. At 44100 Hz note 69 has a period of 100.227 frames:
// P is 100 and frac 0.227.
double Turnix_FX_DAD2::amdf(const DAD_Slot& slot, int m) const noexcept
{
    // The lag is the note's exact period: a whole-sample lag misses high notes by enough that the
    // octave check below would take a pure A5 for A4.
    const double period = job_options.rate / static_cast<double>(note_table[m]);
    const auto P = static_cast<int64_t>(period);
    if (P < 1)
        return 0.0;
    const auto frac = static_cast<float>(period - static_cast<double>(P));
    auto mono = [this](int64_t t) { return (record[t * 2] + record[t * 2 + 1]) * 0.5f; };
    double total = 0.0;
    int64_t windows = 0;
    // Interpolating the lagged sample reads up to frame w + 2P, and this bound keeps that below
    // slot.end. A slot of 2P frames or fewer has no window and yields 0, the same as a perfect
    // fit.
    for (int64_t w = slot.start; w < slot.end - 2 * P; w += 10)
    {
        for (int64_t t = w; t < w + P; ++t)
        {
            const float lagged = mono(t + P) + frac * (mono(t + P + 1) - mono(t + P));
            total += std::fabs(mono(t) - lagged);
        }
        ++windows;
    }
    return (total * 1000.0 / static_cast<double>(windows > 0 ? windows : 1)) / static_cast<double>(P);
}

// Finds the note in two stages: averaged spectra of several chunks give a rough frequency, then
// amdf() compares candidate notes on the waveform itself. It allocates memory and runs long, so it
// belongs on the worker.
void Turnix_FX_DAD2::measure_note(DAD_Slot& slot)
{
    const long N = note_fft_length;
    const int64_t e = slot.end - slot.start > 80000 ? slot.start + 80000 : slot.end;
    const float p = slot_peak(slot);
    std::vector<float> input(static_cast<size_t>(N));
    std::vector<float> output(static_cast<size_t>(N));
    std::vector<float> accumulated(static_cast<size_t>(N / 2), 0.0f);
    FFTReal fft(N);

    const int64_t h = e / 8;
    int chunks = 0;
    for (int64_t k = 0; k * h < e; ++k)
    {
        ++chunks;
        const int64_t from = slot.start + k * h;
        if (from >= e)
            continue; // an empty chunk still counts
        std::fill(input.begin(), input.end(), 0.0f);
        const int64_t count = std::min<int64_t>(e - from, N);
        for (int64_t t = 0; t < count; ++t)
            input[static_cast<size_t>(t)] = p * (record[(from + t) * 2] + record[(from + t) * 2 + 1]) * 0.5f;
        fft.do_fft(output.data(), input.data());
        for (long b = 0; b < N / 2; ++b)
        {
            const float re = output[static_cast<size_t>(b)];
            // FFTReal keeps the real part of the half-rate bin at N / 2, so bin 0 must not take
            // that entry as its imaginary part.
            const float im = b == 0 ? 0.0f : output[static_cast<size_t>(N / 2 + b)];
            accumulated[static_cast<size_t>(b)] += std::sqrt(re * re + im * im);
        }
        // When e is below 8 the hop h is 0 and k * h would never reach e, so one chunk has to do.
        if (h == 0)
            break;
    }
    if (chunks > 0)
        for (float& v : accumulated)
            v /= static_cast<float>(chunks);

    const auto top = std::max_element(accumulated.begin(), accumulated.end());
    const float M = *top;
    const long b = static_cast<long>(top - accumulated.begin());
    long k0 = 0;
    if (b > 0)
    {
        // A harmonic can be louder than the fundamental, so the lowest bin with at least half the
        // maximum is preferred: with 0.6 at bin 20 and 1.0 at bin 40, the search settles at the
        // lower one. Without such a bin it starts just below the maximum.
        k0 = b - 1;
        for (long k = 0; k < b; ++k)
        {
            if (accumulated[static_cast<size_t>(k)] >= M * 0.5f)
            {
                k0 = k;
                break;
            }
        }
    }
    long B = k0;
    // The bin found may lie on the slope of a peak; climbing while the next bin is larger reaches
    // its top.
    while (B + 1 < N / 2 && accumulated[static_cast<size_t>(B + 1)] > accumulated[static_cast<size_t>(B)])
        ++B;
    const double f = static_cast<double>(B + 1) * job_options.rate / static_cast<double>(N);

    int note = slot.note_number;
    for (int j = 2; j < 128; ++j)
    {
        if (note_table[j - 1] < f && f <= note_table[j])
        {
            // 450 Hz lies between note 69 at 440 and note 70 at 466.16; the distances are 10 and
            // 16.16, so 69 is taken. A frequency outside the searched notes leaves the slot's
            // earlier note_number.
            note = f - note_table[j - 1] <= note_table[j] - f ? j - 1 : j;
            break;
        }
    }
    note = std::clamp(note, 0, 127);
    const int up = (note + 1) % 128;
    // The spectrum gives only the neighbourhood; the better fit on the waveform decides between
    // this note and the next one up. Above note 127 the candidate wraps to 0.
    int m = amdf(slot, note) <= amdf(slot, up) ? note : up;
    // An octave down only when the note's own period fits clearly worse than the octave below and
    // also fits badly against the sound's level: for a pure tone both fit almost exactly and their
    // ratio says nothing.
    if (m > 11)
    {
        const double d = amdf(slot, m);
        // As amdf() is scaled by 1000, 50 x p means an average difference of 5 % of the peak. With
        // p = 1, a value of 60 against 30 an octave lower exceeds both 45 and 50, so m drops by
        // 12; a value of 40 would leave it. m > 11 keeps the lower index from going negative.
        if (!(d <= 1.5 * amdf(slot, m - 12)) && d > 50.0 * static_cast<double>(p))
            m -= 12;
    }
    slot.note_number = m;
    slot.note_frequency = note_table[m];
}

// Writes each selected slot that counts to its own file in a folder named after the time. A slot
// that cannot be written is skipped and the others go on.
void Turnix_FX_DAD2::Do_Tasks(int /*unused*/)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    static const char* const pitch_names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::String base = _get_Export_Folder();
    if (base.isEmpty() || !juce::File::isAbsolutePath(base))
    {
        // JUCE finds the Desktop from HOME unchecked: a HOME that is no UTF-8 would name another
        // folder, so without an export folder nothing is exported.
        if (const char* home = std::getenv("HOME");
            home != nullptr && !sgxml::is_valid_utf8_text(home, std::strlen(home)))
            return;
        const juce::File desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
        base = desktop.isDirectory() ? desktop.getFullPathName()
                                     : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    }
    const juce::Time now = clock();
    const juce::String name = "DAD " + juce::String(now.getDayOfMonth()) + " " + months[now.getMonth()] + "-" +
                              juce::String(now.getHours()) + "h" + juce::String(now.getMinutes()) + "m" +
                              juce::String(now.getSeconds());
    const juce::File folder = juce::File(base).getChildFile(name);
    // The name is exact only to the second, so a second export within it finds the folder already
    // there and uses it again.
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return;

    const bool aif = job_options.aif;
    const int bits = job_options.bits24 ? 24 : 16;
    const bool stereo = job_options.stereo;
    const int channels = stereo ? 2 : 1;
    const char* const extension = aif ? ".aif" : ".wav";
    std::vector<float> data_left;
    std::vector<float> data_right;

    for (int i = 0; i < slot_count; ++i)
    {
        const DAD_Slot& s = slots[static_cast<size_t>(i)];
        if (!counts(i) || !s.selected)
            continue;
        const int number = i + 1;
        juce::String file_name;
        if (s.note_frequency == 0.0f)
            file_name = "DAD Slot " + juce::String(number) + extension;
        else
        {
            const juce::Time t = clock();
            // Note 69 splits into 9, which is A, and octave 5, giving A5; 48 is the character code
            // of the digit 0.
            const int note = std::clamp(s.note_number, 0, 127);
            const juce::String note_name = juce::String(pitch_names[note % 12]) +
                                           juce::String::charToString(static_cast<juce::juce_wchar>(48 + note / 12));
            file_name = " Slot " + juce::String(number) + " - " + note_name + " - " + juce::String(t.getYear()) + " " +
                        juce::String(t.getMonth() + 1) + " " + juce::String(t.getDayOfMonth()) + " - " +
                        juce::String(t.getHours()) + " " + juce::String(t.getMinutes()) + " " +
                        juce::String(t.getSeconds()) + extension;
        }
        juce::File target = folder.getChildFile(file_name);
        if (target.getFullPathName().getNumBytesAsUTF8() > 511)
            continue;

        int64_t start = std::clamp<int64_t>(s.start, 0, frames_total);
        int64_t end = std::clamp<int64_t>(s.end, start, frames_total);
        if (end - start < 10)
            continue;
        auto L = [this](int64_t t) { return record[t * 2]; };
        auto R = [this](int64_t t) { return record[t * 2 + 1]; };
        // Drops end frames while each channel has a zero among its last two samples. Two nonzero
        // neighbours in either channel stop it, and so does a remaining length of 10.
        while (end - start > 10 && L(end - 1) * L(end - 2) == 0.0f && R(end - 1) * R(end - 2) == 0.0f)
            --end;
        // Leading near-silence is trimmed by magnitude, so a sound that starts negative keeps its start.
        auto quiet = [&](int64_t t) { return std::fabs(L(t)) < 0.00001f && (!stereo || std::fabs(R(t)) < 0.00001f); };
        // This trim leaves at least 12 frames, the shortest length the check below accepts.
        while (start < end - 12 && quiet(start))
            ++start;
        const int64_t length = end - start;
        if (length < 12)
            continue;

        data_left.assign(static_cast<size_t>(length + 5), 0.0f);
        for (int64_t t = 0; t < length; ++t)
            data_left[static_cast<size_t>(t)] = L(start + t);
        if (stereo)
        {
            data_right.assign(static_cast<size_t>(length + 5), 0.0f);
            for (int64_t t = 0; t < length; ++t)
                data_right[static_cast<size_t>(t)] = R(start + t);
        }

        // Never append to or replace an existing file: a taken name gets a numbered sibling,
        // "DAD Slot 3 (2).wav".
        for (int k = 2; target.exists() && k < 10000; ++k)
            target = folder.getChildFile(file_name.upToLastOccurrenceOf(".", false, false) + " (" + juce::String(k) +
                                         ")" + extension);
        if (target.exists())
            continue;
        auto stream = std::make_unique<juce::FileOutputStream>(target, 16384);
        if (stream->failedToOpen())
            continue;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (aif)
        {
            juce::AiffAudioFormat format;
            writer.reset(format.createWriterFor(stream.get(), static_cast<int>(job_options.rate),
                                                static_cast<unsigned int>(channels), bits, {}, 0));
        }
        else
        {
            juce::WavAudioFormat format;
            writer.reset(format.createWriterFor(stream.get(), static_cast<int>(job_options.rate),
                                                juce::AudioChannelSet::canonicalChannelSet(channels), bits, {}, 0));
        }
        if (writer == nullptr)
        {
            // Without a writer the stream is still owned here. It is closed first, then the file
            // it created is removed.
            stream.reset();
            target.deleteFile();
            continue;
        }
        stream.release(); // the writer owns it now
        const float* columns[2] = { data_left.data(), stereo ? data_right.data() : nullptr };
        writer->writeFromFloatArrays(columns, channels, static_cast<int>(length));
        // Destroying the writer completes the file header and closes the stream before the next
        // slot is written.
        writer.reset();
    }

    // The path must be complete before the flag is released, because the engine thread reads it
    // after its acquire load when the folder is to be opened.
    export_folder = folder.getFullPathName();
    folder_ready.store(true, std::memory_order_release);
}
