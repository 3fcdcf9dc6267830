#include "editor_factory.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "window/tick_helpers.h"

#include "fast_Bezier.h"

#include <cstring>

namespace tessmar::editor
{

juce::AudioProcessorEditor* create_editor(KALPAudioProcessor& p)
{
    // 1. The editor.
    auto* editor = new KALPAudioProcessorEditor(p);
    KALP_GUI_MAIN* frame = editor->main_frame.get();

    // 2. Every value is sent again by the next knob feed.
    p.opening_resend_values();

    // 3. The editor's own curve tables: the engine's never change after construction, and the copy
    // starts with an empty lookup cache.
    const fast_Bezier* engine_curves = p.get_engine() != nullptr ? p.get_engine()->curves() : nullptr;
    editor->gui_curve_table =
        engine_curves != nullptr ? std::make_unique<fast_Bezier>(*engine_curves) : std::make_unique<fast_Bezier>();
    if (frame != nullptr)
    {
        frame->fast_bezier = editor->gui_curve_table.get();
        if (frame->panel != nullptr)
            frame->panel->set_curve_tables(frame->fast_bezier);
        if (frame->preset_bar != nullptr)
            frame->preset_bar->set_curve_tables(frame->fast_bezier);
    }

    // 4. The panel draws the processor's zoom icon.
    if (frame != nullptr && frame->panel != nullptr)
        frame->panel->set_zoom_icon(p.icon_path());

    // 5. The preset list: the cache file is read once per instance; later editors take the
    // processor's copy.
    if (frame != nullptr && frame->preset_bar != nullptr)
    {
        PresetCacheManager& cache = frame->preset_bar->cache();
        if (!p.opening_preset_list(cache.presets))
        {
            if (cache.presets.isEmpty())
                cache.loadCache();
            p.opening_keep_preset_list(cache.presets);
            cache.cacheChanged = false;
        }
    }

    // 6. The current preset.
    KALPAudioProcessor::EditorPreset preset;
    if (p.opening_current_preset(preset))
    {
        char device[128] = {};
        copy_device_name(device, preset.device_name, sizeof preset.device_name);
        std::memcpy(editor->device_name, device, sizeof device);
        if (frame != nullptr)
        {
            std::memcpy(frame->device_name, device, sizeof device);
            if (auto* bar = frame->preset_bar.get())
                bar->set_device_name(device);
            const auto& r = preset.record;
            frame->set_PRESET(preset.name.to_string(), r.first_flag, r.third_flag, r.fourth_flag, r.number,
                              preset.lock_mode, preset.midi_learn, r.second_flag);
        }
        if (preset.editor_height != 0)
            editor->remembered_height = preset.editor_height;
    }

    // 7. Preferences.
    editor->apply_preferences(p.opening_preferences());

    // 8. Host identity (the wrapper kind is 0 in every Linux format).
    editor->apply_host_identity(p.get_wrapper_kind(), p.get_host_description());

    // 9 to 11. The shape editor that was open, the panel's proportion and elements, and everything
    // queued so far, for the new editor.
    p.opening_queue_posts();

    // 12. One tick executes it before the window shows.
    editor->timerCallback();

    // 13. The panel links its visual elements once it has them (with the panel's element rules).

    // 14. The knob undo and redo counts arrive with the next exchange.
    p.opening_done();
    return editor;
}

void install_editor_factory() noexcept
{
    KALPAudioProcessor::set_editor_factory(&create_editor);
}

} // namespace tessmar::editor
