// A stand-in effect tree that records what the processor asks of it and shapes the audio in a
// way the tests can recognise.
#pragma once

#include "processor_engine.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tessmar_test
{

struct FakeEngine : tessmar::ProcessorEngine
{
    struct Pass
    {
        bool idle;
        int start, length;
        bool playing;
        double seconds, ppq;
        int64_t samples;
    };

    // What a non-idle pass writes into the buffers; null leaves them as they are.
    std::function<void(float* l, float* r, int n)> shape;
    float write_sync_offset = -1.0f; // written through the pass when >= 0
    int write_host_transport = -1;   // written through the pass when >= 0
    bool load_succeeds = true;

    std::vector<Pass> passes;
    std::vector<std::pair<bool, bool>> syncs; // (resync, clear)
    std::vector<int> lock_modes;
    std::vector<std::string> loads;            // per applied load: the file it came from
    std::vector<std::thread::id> load_threads; // per applied load: the thread that applied it
    std::vector<int64_t> clears;               // sample index (sum of processed lengths) at the clear
    std::vector<std::string> names;
    int64_t samples_seen = 0;
    int feeds = 0;
    int feeds_with_passes = 0;
    bool midi_activity = false;
    double prepared_rate = 0.0;

    void prepare(double rate) override { prepared_rate = rate; }
    void read_host_automation(bool, bool) override {}
    bool take_resync_request() override { return false; }
    void update_sync(bool resync, bool clear) override { syncs.emplace_back(resync, clear); }
    bool take_midi_activity() override
    {
        const bool was = midi_activity;
        midi_activity = false;
        return was;
    }
    void feed_knobs(const juce::AudioPlayHead::CurrentPositionInfo*, bool, bool run_passes) override
    {
        ++feeds;
        feeds_with_passes += run_passes ? 1 : 0;
    }
    void push_edited_shape(int, int, int) override {}
    void process(const tessmar::SubBlockPass& p) override
    {
        passes.push_back({ p.idle, p.start, p.length, p.position->isPlaying, p.position->timeInSeconds,
                           p.position->ppqPosition, p.position->timeInSamples });
        samples_seen += p.length;
        midi_output_in_pass.push_back(midi_output);
        if (!p.idle && shape)
            shape(p.left, p.right, p.length);
        if (write_sync_offset >= 0.0f)
            *p.sync_offset = write_sync_offset;
        if (write_host_transport >= 0)
            *p.host_transport = write_host_transport != 0;
    }
    void forward_results() override {}
    bool take_midimap_change(int&, int&, void*&) override { return false; }
    bool apply_preset(const juce::String& path, int, sgxml::Document) override
    {
        loads.push_back(path.toStdString());
        load_threads.push_back(std::this_thread::get_id());
        return load_succeeds;
    }
    const char* device_name() const override { return "Fake"; }
    void clear_buffers_after_load() override { clears.push_back(samples_seen); }
    tessmar::CurrentPresetRecord current_preset() const override { return {}; }
    void set_current_preset(const juce::String& name) override { names.push_back(name.toStdString()); }
    void set_lock_mode(int mode) override { lock_modes.push_back(mode); }
    void collect_posts(std::vector<POST_RECORD*>*, uint64_t) override {}
    void set_midi_output_enabled(bool on) override { midi_output = on; }

    bool midi_output = false;
    std::vector<bool> midi_output_in_pass;
};

} // namespace tessmar_test
