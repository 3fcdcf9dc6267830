// The "DAD2" recorder (type 13): listens to its input and cuts it into sounds. While recording is
// on, every sound that rises above the start threshold is captured (with its lead-in from the lower
// trigger threshold) until it falls below the gate, each into one of 128 slots of one record buffer
// of 600 s at 44.1 kHz. Slots can be selected, normalised, deleted, reordered by a measured property
// and exported as WAV or AIFF files into a new dated folder. The input passes through; slots are
// never played back.
//
// Threads: process runs on the engine thread. Normalise, delete, reorder and export run as jobs on
// the recorder's own worker thread, one at a time; while a job runs the worker owns the slots and the
// record buffer: the engine thread writes no capture frames and queues the command edges that come
// in, and runs them once the job has ended. The engine thread never waits for the worker.
#pragma once

#include "FFTReal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct DAD_Slot
{
    int32_t index = 0;
    int32_t order = -1;
    int32_t finished = 0;
    int64_t start = 0;
    int64_t end = 0;
    int64_t length = 0;
    bool open = false;
    bool used = false;
    bool selected = false;
    bool clipped = false;
    float peak = 0.0f;
    float window_peak_mean = 0.0f;
    int64_t length_key = 0;
    float capture_number = 0.0f;
    float note_frequency = 0.0f;
    int32_t note_number = 0;
    int32_t sort_mark = 0;

    static DAD_Slot fresh(int position) noexcept
    {
        DAD_Slot s;
        s.index = position;
        s.note_number = position;
        return s;
    }
};

// What the slot hands over each sub-block: every parameter's switch state (value above 0.5), the
// three levels and the dry/wet value pair.
struct DAD2_Inputs
{
    std::array<bool, 28> on {};
    float gate = 0.05f;
    float trig = 0.1f;
    float decay = 0.5f;
    const float* dry_wet = nullptr; // null: fully wet
    int64_t dry_wet_ps = 0;
};

class Turnix_FX_DAD2
{
public:
    static constexpr int slot_count = 128;
    static constexpr int no_slot = slot_count;
    static constexpr int64_t default_frames = 26460000;
    static constexpr int ring_frames = 256;
    static constexpr long note_fft_length = 131072;

    enum Param
    {
        p_record = 0,
        p_magic_sens = 1,
        p_reset_all = 5,
        p_select_all = 6,
        p_select_none = 7,
        p_select_inv = 8,
        p_normalize = 9,
        p_delete = 10,
        p_export = 11,
        p_reorder_peak = 12,
        p_reorder_note = 16,
        p_invert = 17,
        p_loop = 18,
        p_aif = 19,
        p_24bit = 20,
        p_stereo = 21,
        p_on = 27
    };

    // `frames` is the record buffer's size in stereo frames (the default holds 600 s at 44.1 kHz).
    explicit Turnix_FX_DAD2(double sampleRate, int64_t frames = default_frames);
    // Waits for a running job to finish, then frees everything.
    ~Turnix_FX_DAD2();
    Turnix_FX_DAD2(const Turnix_FX_DAD2&) = delete;
    Turnix_FX_DAD2& operator=(const Turnix_FX_DAD2&) = delete;

    void set_Samplerate(double sampleRate) noexcept;
    // One sub-block in place (n <= 64).
    void process(float* left, float* right, int n, const DAD2_Inputs& in) noexcept;
    bool is_active() const noexcept { return fade_level > 1e-6f; }

    // Whether a job is running on the worker thread (the slots and the buffer are then the worker's).
    bool busy() const noexcept { return job_state.load(std::memory_order_acquire) != 0; }
    // Blocks until the worker is idle and the command queue is drained by processing; tests only.
    bool wait_idle(int timeoutMs) const;

    // The whole-slot operations; called by the worker, or directly while no job runs.
    void ____DAD_ReOrder(int criterion);
    void ____DAD_Reorder_On_New_Index();
    void Do_Tasks(int unused);
    void normalize_selected();
    // Measures a slot's note (once; later calls reuse it).
    void measure_note(DAD_Slot& slot);

    // Largest |left| or |right| over a slot's frames.
    float slot_peak(const DAD_Slot& slot) const noexcept;
    // Average magnitude difference of the slot's mono sound at the period of note m.
    double amdf(const DAD_Slot& slot, int m) const noexcept;
    int64_t capacity() const noexcept { return frames_total; }
    const float* frames() const noexcept { return record; }

    // The clock that names exported folders and files (tests give a fixed one).
    juce::Time (*clock)() = &juce::Time::getCurrentTime;

    double sample_rate;
    double sample_period;
    float dry_left[64] = {};
    float dry_right[64] = {};
    float fade_in_left[64] = {};
    float fade_in_right[64] = {};
    float capture_counter = 0.0f;
    std::array<DAD_Slot, slot_count> slots;
    std::array<DAD_Slot, slot_count> work_slots;
    int32_t recording = 0;
    float start_threshold = 0.1f;
    float gate_threshold = 0.05f;
    float trigger_threshold = 0.05f;
    float level_left = 0.0f;
    float level_right = 0.0f;
    bool over = false;
    bool capturing = false;
    int64_t write_position = 0;
    int64_t onset_position = 0;
    // The open slot that receives the next capture; no_slot while every slot holds a sound.
    int32_t current_slot = 0;
    int32_t invert_order = 0;
    // Every slot holds a sound: no capture starts until one is freed.
    bool slots_full = false;
    float spectral_history[16][64][2] = {};
    float ring[ring_frames][2] = {};
    float flux_sums[15] = {};
    int32_t history_index = 0;
    int32_t ring_index = 0;
    float note_table[128] = {};
    int32_t loop_mode = 0;
    float loop_gate = 0.0f;
    float decay = 0.5f;
    // Export results: the worker writes the folder, then raises the flag.
    std::atomic<bool> folder_ready { false };
    juce::String export_folder;
    std::array<bool, 28> previous {};
    double export_countdown = 0.0;
    float fade_level = 0.0f;
    // Export options as stored at the end of the previous block.
    bool export_aif = false;
    bool export_24 = false;
    bool export_stereo = false;

    // What a job works with, taken when it is posted (the engine thread keeps changing its own).
    struct Job_Options
    {
        bool aif = false;
        bool bits24 = false;
        bool stereo = false;
        bool invert = false;
        double rate = 44100.0;
    };
    Job_Options job_options;

private:
    void process_FFT() noexcept;
    void write_ring() noexcept;
    void close_capture(int c) noexcept;
    void next_slot(int c) noexcept;
    // Slot c takes the sound written from `start` on.
    void open_slot(int c, int64_t start, bool used) noexcept;
    void open_first_free() noexcept;
    void cancel_capture() noexcept;

    // Commands: run now, or queued while a job runs.
    enum Command
    {
        cmd_open_folder = 100
    };
    void command(int code) noexcept;
    void run_command(int code) noexcept;
    void drain_queue() noexcept;
    void post_job(int code) noexcept;
    bool any_used_including_current() const noexcept;
    bool selection_empty() const noexcept;
    bool counts(int position) const noexcept;

    class Worker;
    friend class Worker;
    void run_job() noexcept;

    float* record = nullptr; // owned, frames_total interleaved (left, right) frames
    int64_t frames_total;
    int64_t write_limit;
    std::unique_ptr<FFTReal> fft128;
    float fft_in[128] = {};
    float fft_out[128] = {};

    std::atomic<int> job_state { 0 }; // 0 idle, else the running job's command code
    int job_code = 0;
    int queue[64] = {};
    int queue_head = 0;
    int queue_count = 0;
    std::unique_ptr<Worker> worker;
};
