// What the fuzz targets that drive a whole processor share.
#pragma once

#include "PluginProcessor.h"
#include "preset_state.h"
#include "processor_engine.h"
#include "test_home.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace fuzz_processor
{

// The processor writes its folders and the factory presets under HOME: a private one, removed at
// exit. JUCE's message manager lives for the whole run.
inline void start_run()
{
    tessmar_test::enter_fresh_home();
    std::atexit(tessmar_test::remove_fresh_home);
    static const auto* juce_run = new juce::ScopedJuceInitialiser_GUI();
    (void)juce_run;
}

// The engine's state as a host saves it, without the processor's wait for a block in progress.
inline juce::MemoryBlock saved_state(KALPAudioProcessor& p)
{
    tessmar::PresetState state;
    while (!p.get_engine()->copy_state(state))
        state.make_room();
    juce::MemoryBlock out;
    tessmar::write_preset_state(state, 0, out);
    return out;
}

} // namespace fuzz_processor
