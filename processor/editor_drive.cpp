// The engine run from the editor's tick on the message thread, while the host sends no audio.
#include "PluginProcessor.h"

#include "Engine_FX_Chain.h"

#include <algorithm>

// Tries for the engine once and never waits: false means another thread held it and nothing ran.
// On success only the command exchange runs, with no audio block.
bool KALPAudioProcessor::editor_run_ring_routine()
{
    EngineOwner::Scope owner(_engine_owner, false);
    if (!owner.held())
        return false;
    const juce::ScopedNoDenormals no_denormals;
    COMMAND_RING_Main_POST_Routine_ENGINE(true);
    return true;
}

// Also gives up at once when the engine is held, before any state changes; otherwise the scope
// keeps the engine until the whole block is done.
bool KALPAudioProcessor::editor_drive_silent_block()
{
    EngineOwner::Scope owner(_engine_owner, false);
    if (!owner.held())
        return false;
    const juce::ScopedNoDenormals no_denormals;
    const bool editor_open = is_editor_open();
    _editor_drove = true;

    if (_engine != nullptr)
        _engine->read_host_automation(false, _pos.isPlaying);
    COMMAND_RING_Main_POST_Routine_ENGINE(true);

    // Taken into a local first, so the engine's request is fetched even when the processor's own
    // is already pending; one update answers both.
    const bool engine_resync = _engine != nullptr && _engine->take_resync_request();
    update_Sync(!_play_head_present, engine_resync || _resync_request);
    _resync_request = false;

    Update_Knobs_in_SG_CHAIN(&_pos, editor_open);
    if (_shape_editor_open && _engine != nullptr)
        _engine->push_edited_shape(_edited_rk, _edited_lv, _edited_sg);

    // A silent, stopped block at 120 bpm in 4/4 with every position at 0.
    Position position;
    position.bpm = 120.0;
    position.timeSigNumerator = 4;
    position.timeSigDenominator = 4;
    position.isPlaying = false;
    position.isRecording = false;
    if (Engine_FX_Chain* root = chain_root())
    {
        root->REINIT_COUNT = 3;
        // Only ever shortens the timer: 0.5 becomes 0.017, while 0.01 stays.
        root->REINIT_TIMER = std::min(root->REINIT_TIMER, 0.017);
    }
    // Both buffers are members kept between calls, so anything left from an earlier run is cleared
    // before processing.
    _drive_buffer.clear();
    _drive_midi.clear();
    KALP_processBlock(&position, _drive_buffer, _drive_midi);
    return true;
}
