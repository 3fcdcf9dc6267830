// The freeze writer: a background thread that saves one recording of the volume effect as a 32-bit
// float WAV file. The engine thread fills the fields, then starts the thread; it touches them again
// only after finding the thread not running, so each buffer has one owner at a time.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class WR_Export_Class : public juce::Thread
{
public:
    WR_Export_Class();
    // Waits for a running file to be finished (the thread never stops early), then frees what it holds.
    ~WR_Export_Class() override;

    // Writes the file (never into an existing one: a taken name gets a numbered sibling), frees both
    // buffers, then prepares a zeroed pair of `next_frames` floats for the next recording.
    void run() override;

    juce::String target_path;
    int32_t sample_rate = 44100;
    float* left = nullptr;  // owned from hand-over until run frees it
    float* right = nullptr; // null: mono
    int64_t frame_count = 128;

    // Record buffers made ready by the thread after a file; the engine takes them at the next start
    // when their length fits, so starting a recording need not allocate.
    int64_t next_frames = 0;
    float* spare_left = nullptr;
    float* spare_right = nullptr;
    int64_t spare_frames = 0;

    // The file that the last run wrote, empty when it wrote none (read after the thread ended).
    juce::File written_file;
};
