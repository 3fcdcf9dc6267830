// Opening the editor: a new editor brought in step with the engine before the host shows it.
//
// The steps that touch engine state wait for the engine (the audio callback holds it for one block
// at most and outputs silence meanwhile) and let go between steps.
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "preferences.h"
#include "presets/preset_cache.h"
#include "shape_positions.h"
#include "window/tick_helpers.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "fast_Bezier.h"

namespace
{
} // namespace

juce::AudioProcessorEditor* KALPAudioProcessor::createEditor()
{
    // 1. The editor.
    auto* editor = new KALPAudioProcessorEditor(*this);
    KALP_GUI_MAIN* frame = editor->main_frame.get();
    Engine_FX_Chain* root = chain_root();

    // 2. Every value is sent again by the next knob feed.
    if (root != nullptr && root->SG_CHAIN != nullptr)
    {
        EngineOwner::Scope engine(_engine_owner, true);
        for (SG* sg : *root->SG_CHAIN)
            if (sg != nullptr && sg->data != nullptr)
            {
                for (float& v : sg->data->SG_GUI_LAST_SENT)
                    v = -1.0f;
                sg->data->SG_CHANGED = 1;
            }
    }

    // 3. The editor's own curve tables: the engine's tables never change after construction, and
    // the copy starts with an empty lookup cache.
    const fast_Bezier* engine_curves = nullptr;
    if (auto* tree = dynamic_cast<tessmar::RootEngine*>(_engine.get()))
        engine_curves = tree->curves();
    editor->gui_curve_table = engine_curves != nullptr ? new fast_Bezier(*engine_curves) : new fast_Bezier();
    if (frame != nullptr)
        frame->fast_bezier = editor->gui_curve_table;

    // 4. The processor keeps no icon path for the panel.

    // 5. The preset list: the cache file is read once per instance; later editors take the
    // processor's copy.
    if (frame != nullptr && frame->preset_bar != nullptr)
    {
        PresetCacheManager& cache = frame->preset_bar->cache;
        bool empty = false;
        {
            EngineOwner::Scope engine(_engine_owner, true);
            empty = _preset_list.isEmpty();
            if (!empty)
                cache.presets = _preset_list;
        }
        if (empty)
        {
            if (cache.presets.isEmpty())
                cache.loadCache();
            EngineOwner::Scope engine(_engine_owner, true);
            _preset_list = cache.presets;
            cache.cacheChanged = false;
        }
    }

    // 6. The current preset.
    if (root != nullptr)
    {
        EngineOwner::Scope engine(_engine_owner, true);
        juce::String name = root->PRESET_NAME;
        if (root->HOST_STATE_MARKER)
        {
            name = root->HOST_STATE_PRESET_NAME;
            _editor_height = root->HOST_STATE_GUI_HEIGHT;
        }
        _engine->set_lock_mode(_lock_mode);

        char device[128] = {};
        tessmar::editor::copy_device_name(device, root->DEVICE_NAME, sizeof root->DEVICE_NAME);
        std::memcpy(editor->device_name, device, sizeof device);
        if (frame != nullptr)
        {
            std::memcpy(frame->device_name, device, sizeof device);
            if (auto* bar = frame->preset_bar.get())
            {
                std::memcpy(bar->device_name[0], device, sizeof device);
                std::memcpy(bar->device_name[1], device, sizeof device);
                std::memcpy(bar->selector.device_name, device, sizeof device);
            }
        }

        _full_refresh = true;
        const auto preset = _engine->current_preset();
        if (frame != nullptr)
            frame->set_PRESET(name, preset.first_flag, preset.third_flag, preset.fourth_flag, preset.number,
                              _lock_mode + 1, _midi_learn, preset.second_flag);
        if (_editor_height != 0)
            editor->remembered_height = _editor_height;
        root->Wake_Up_GUI();
    }

    // 7. Preferences. The files are read without the engine; only the MIDI preset-switch option
    // that the audio callback reads is set under it.
    std::array<bool, 24> preferences {};
    for (size_t i = 0; i < preferences.size(); ++i)
        preferences[i] = tessmar::read_preference(_prefs_path, static_cast<int>(i));
    {
        EngineOwner::Scope engine(_engine_owner, true);
        _opt_midi_preset_switch = preferences[tessmar::kPrefMidiPresetSwitch];
    }
    editor->apply_preferences(preferences);

    // 8. Host identity (the wrapper kind is 0 in every Linux format).
    editor->apply_host_identity(_wrapper_kind, _host_description);

    // 9. The shape editor that was open in the previous editor.
    if (_shape_editor_open && root != nullptr)
    {
        EngineOwner::Scope engine(_engine_owner, true);
        SG* sg = _edited_lv < 0 ? nullptr : root->get_SG(_edited_rk, _edited_lv, 0, _edited_sg);
        const int chain_length = root->SG_CHAIN != nullptr ? static_cast<int>(root->SG_CHAIN->size()) : 0;
        if (sg != nullptr && sg->data != nullptr && _edited_sg < chain_length)
        {
            shape_morph_refresh(sg);
            GUI_Update_ALL_Editor(sg);
            for (SG* s : *root->SG_CHAIN)
                if (s != nullptr && s->data != nullptr)
                {
                    s->data->SG_CHANGED = 1;
                    s->data->SG_SHAPE_CHANGED = 1;
                }
            root->SG_EDITOR_SGC_Global_Update_to_GUI(_edited_rk, _edited_lv, _edited_sg, true);
            const int index = tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
            GUI_Update_editor_set_shape_from_int(sg, index);
            if (sg->data->SG_PENCIL_MODE == 5)
                ___POST(false, PostCode::select_block_tool, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                        nullptr);
        }
    }

    // 10. The panel's lock proportion and element list.
    if (root != nullptr)
    {
        EngineOwner::Scope engine(_engine_owner, true);
        root->resend_MASTER_TORV_LOCK_WH_INFO(true);
    }

    // 11. Everything queued so far goes to the new editor, which the host has not registered yet.
    {
        EngineOwner::Scope engine(_engine_owner, true);
        COMMAND_RING_Main_POST_Routine_ENGINE(false);
    }

    // 12. One tick executes it before the window shows.
    editor->timerCallback();

    // 13. The panel links its visual elements once it has them (with the panel's element rules).

    // 14. The knob undo and redo counts arrive with the next exchange.
    {
        EngineOwner::Scope engine(_engine_owner, true);
        ___POST(false, PostCode::parameter_value, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, -1,
                static_cast<int>(_knob_history.undo_count()), static_cast<int>(_knob_history.redo_count()), nullptr,
                nullptr);
    }
    // The framework registers the editor as soon as this returns.
    set_active_editor(true);
    return editor;
}
