// An effect-tree stand-in that does nothing and allocates nothing: a test derives from it and
// overrides only what it watches. Whoever includes it links the processor.
#pragma once

#include "processor_engine.h"

namespace tessmar_test
{

struct NullEngine : tessmar::ProcessorEngine
{
    void prepare(double) override {}
    void read_host_automation(bool, bool) override {}
    bool take_resync_request() override { return false; }
    void update_sync(bool, bool) override {}
    bool take_midi_activity() override { return false; }
    void feed_knobs(const juce::AudioPlayHead::CurrentPositionInfo*, bool, bool) override {}
    void push_edited_shape(int, int, int) override {}
    void process(const tessmar::SubBlockPass&) override {}
    void forward_results() override {}
    bool take_midimap_change(int&, int&, void*&) override { return false; }
    bool apply_preset(const juce::String&, int, sgxml::Document) override { return false; }
    const char* device_name() const override { return ""; }
    void clear_buffers_after_load() override {}
    tessmar::CurrentPresetRecord current_preset() const override { return {}; }
    void set_current_preset(const juce::String&) override {}
    void set_lock_mode(int) override {}
    void collect_posts(std::vector<POST_RECORD*>*, uint64_t) override {}
    void set_midi_output_enabled(bool) override {}
};

} // namespace tessmar_test
