#include "PluginEditor.h"

#include "command_ring.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "platform_paths.h"
#include "post_text.h"
#include "window/editor_constrainer.h"
#include "posts/shape_editor_session.h"
#include "window/file_drops.h"
#include "window/tick_helpers.h"

#include "KALP_SHAPE_Store.h"
#include "SG_DelaySpares.h"
#include "fast_Bezier.h"

#include <array>
#include <memory>
#include <optional>

namespace
{
constexpr size_t kListReserve = 2 * tessmar::CommandRing::kSlots;
} // namespace

KALPAudioProcessorEditor::KALPAudioProcessorEditor(KALPAudioProcessor& p)
    : juce::AudioProcessorEditor(p)
    , kalp_processor(p)
{
    setComponentID("editor");
    // Frame, panel and preset bar; the frame's first layout shows the panel and the bar.
    main_frame = std::make_unique<KALP_GUI_MAIN>(p.keyboard_state);
    addAndMakeVisible(main_frame.get());

    layout_ratio = tessmar::editor::usable_panel_ratio(p.opening_lock_proportion());
    _host_params = p.opening_host_parameters();
    size_window();

    engine_alive = false;
    ring.outgoing = &_outgoing;
    ring.incoming = &_incoming;
    ring.overflow = &_overflow;
    ring.outgoing->reserve(kListReserve);
    ring.incoming->reserve(kListReserve);
    ring.overflow->reserve(kListReserve);
    addMouseListener(&_input, true);
    // The components' timers and the processor's timer (folder requests, notices to the host) run
    // from the tick: one wake-up for all the editor's periodic work.
    auto& timers = tessmar::gui::TimerService::instance();
    timers.add_driver();
    timers.adopt(p.message_timer());
    _last_tick_ms = tessmar::gui::GuiClock::now_ms();
    _busy_until = _last_tick_ms + kBusyHoldMs;
    _ticks.start(kTimerMs, kIdleTickMs, static_cast<int>(kDriveMs));
    p.set_editor_open(true);
}

tessmar::editor::WindowSize KALPAudioProcessorEditor::current_display_area()
{
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.add(display.userArea);
    return tessmar::editor::display_area(areas);
}

void KALPAudioProcessorEditor::size_window()
{
    using namespace tessmar::editor;
    const WindowSize display = current_display_area();

    // JUCE's default constrainer first, as a host sees it; the own constrainer replaces it below.
    const WindowSize host_max = host_maximum_size(display);
    setResizeLimits(400, 247, host_max.width, host_max.height);

    own_constrainer = std::make_unique<tessmar::editor::EditorConstrainer>();
    own_constrainer->setMinimumOnscreenAmounts(1, 1, 1, 1);
    own_constrainer->setMinimumWidth(400);
    own_constrainer->setMinimumHeight(400);
    setConstrainer(own_constrainer.get());
    setResizable(true, true);
    // The corner follows the pointer itself: the panel below does not repaint it on its ticks.
    if (resizableCorner != nullptr)
        resizableCorner->setRepaintsOnMouseActivity(true);

    const double aspect = window_aspect(layout_ratio);
    const WindowSize minimum = minimum_window_size(aspect);
    own_constrainer->setFixedAspectRatio(aspect);
    own_constrainer->setMinimumWidth(minimum.width);
    own_constrainer->setMinimumHeight(minimum.height);

    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    const int remembered = read_remembered_height(juce::File(prefs + "last_resized_H.txt"));
    const WindowSize size = initial_window_size(display, aspect, remembered);
    setSize(size.width, size.height);
}

KALPAudioProcessorEditor::~KALPAudioProcessorEditor()
{
    using tessmar::editor::delete_posts;
    // The host has unregistered the editor (or is about to): the engine stops queueing for it.
    kalp_processor.set_active_editor(false);
    _ticks.stop();
    stopTimer();
    auto& timers = tessmar::gui::TimerService::instance();
    // The processor outlives the editor and runs its timer on its own again.
    timers.release(kalp_processor.message_timer());
    removeMouseListener(&_input);
    COMMAND_RING_Main_POST_Routine_GUI();
    // Taken by the engine at the end of a block (no block waits for the editor to go), and freed
    // here: left only when the host had not unregistered the editor, never sent.
    kalp_processor.with_engine([this] { kalp_processor.COMMAND_get_ENGINE_POST_To_GUI(ring.outgoing, true); });
    delete_posts(*ring.outgoing);
    COMMAND_send_and_get_All_POST();
    delete_posts(*ring.incoming);
    delete_posts(*ring.outgoing);
    delete_posts(*ring.overflow);
    kalp_processor.empty_post_bin();

    setConstrainer(nullptr);
    own_constrainer.reset();

    main_frame.reset();
    // Only now: while the frame's timers were registered, the service would have started its own.
    timers.remove_driver();
    gui_curve_table.reset();
    // No editor holds the keys any more.
    kalp_processor.set_page_keys(false, false);
    kalp_processor.set_editor_open(false);
}

void KALPAudioProcessorEditor::POST_RECORD_delete(POST_RECORD** post)
{
    if (post == nullptr || *post == nullptr)
        return;
    ::POST_RECORD_delete(*post);
    *post = nullptr;
}

void KALPAudioProcessorEditor::resized()
{
    if (main_frame != nullptr)
        main_frame->setBounds(0, 0, getWidth(), getHeight());
}

void KALPAudioProcessorEditor::timerCallback()
{
    // A box or chooser callback run from inside the tick must not start a second one.
    if (_in_tick)
        return;
    _in_tick = true;
    const uint64_t sent_before = kalp_processor.editor_to_engine_ring().write_count();
    // While the host is silent the drive comes first: its ring routine serves the engine's ring for
    // this tick, so the exchange right after it reads what the engine posted without a second routine.
    const bool drove = !tessmar::editor::host_alive(_link, tessmar::gui::GuiClock::now_ms()) && drive_engine();
    engine_alive = COMMAND_RING_Main_POST_Routine_GUI(drove);
    // The commands the engine has done with, freed here rather than on the audio thread.
    kalp_processor.empty_post_bin();
    // Knobs turned here may have sent a node to the delay, which took a spare buffer: make it again.
    sg_delay_spares::refill();
    // Before the alive state: a meter's fall in this tick must not leave a peak below 0 without audio.
    tessmar::gui::TimerService::instance().run(tessmar::gui::GuiClock::now_ms());
    bool busy = false;
    if (main_frame != nullptr)
    {
        hand_over_host_parameters();
        show_alive_state();
        busy = report_height();
        report_autosave();
    }
    tell_capped_rate();
    read_keys();
    busy = busy || _keys_held || _input.seen || kalp_processor.editor_to_engine_ring().write_count() != sent_before;
    _input.seen = false;
    choose_cadence(busy);
    _in_tick = false;
}

void KALPAudioProcessorEditor::choose_cadence(bool busy)
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    if (busy)
        _busy_until = now + kBusyHoldMs;
    using Cadence = tessmar::editor::TickSource::Cadence;
    if (static_cast<int32_t>(now - _busy_until) < 0)
        _ticks.set_cadence(Cadence::busy);
    else if (engine_alive)
        _ticks.set_cadence(Cadence::idle);
    else
        // The editor drives the engine: the tick comes when the next silent block is due.
        _ticks.set_cadence(Cadence::timed, last_drive_time + kDriveMs);
}

bool KALPAudioProcessorEditor::COMMAND_RING_Main_POST_Routine_GUI(bool routine_ran)
{
    // At the idle cadence one tick stands for the milliseconds since the last one.
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    const bool busy = _ticks.cadence() == tessmar::editor::TickSource::Cadence::busy;
    const uint32_t ticks = busy ? 1 : std::max<uint32_t>(1, now - _last_tick_ms);
    _last_tick_ms = now;
    return tessmar::editor::pump_rings(
        _link, ring, now, ticks, [this] { COMMAND_send_and_get_All_POST(); },
        [this](int64_t ticks_run, bool ran)
        {
            if (_watchdog_observer != nullptr)
                _watchdog_observer(_watchdog_context, Watchdog::ring_routine, ticks_run, ran);
        },
        routine_ran);
}

bool KALPAudioProcessorEditor::drive_engine()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    if (now - last_drive_time < kDriveMs)
        return false;
    // A busy engine (the host's callback came back, or a state call) skips this tick; the next
    // tick tries again.
    const bool ran = kalp_processor.editor_drive_silent_block();
    if (ran)
        last_drive_time = now;
    if (_watchdog_observer != nullptr)
        _watchdog_observer(_watchdog_context, Watchdog::drive, now, ran);
    return ran;
}

void KALPAudioProcessorEditor::hand_over_host_parameters()
{
    auto* panel = main_frame->panel.get();
    if (panel == nullptr || panel->host_parameters_attached() || !_host_params.attached())
        return;
    panel->attach_host_parameters(_host_params);
}

void KALPAudioProcessorEditor::show_alive_state()
{
    if (tessmar::editor::PresetBarReceiver* bar = main_frame->preset_bar.get())
    {
        // Without audio the meters' falling peaks stop at 0.
        if (!engine_alive)
            for (const bool output : { false, true })
                if (auto* meter = bar->meter(output))
                    meter->hold_peaks_at_zero();
        bar->set_engine_alive(engine_alive);
    }
    if (tessmar::editor::PanelReceiver* panel = main_frame->panel.get())
        panel->set_engine_alive(engine_alive);
}

bool KALPAudioProcessorEditor::report_height()
{
    const int h = getHeight();
    if (h == remembered_height)
        return false;
    remembered_height = h;
    main_frame->send(posts::set_editor_height { .value = h });
    if (tessmar::editor::is_valid_remembered_height(h))
    {
        juce::String prefs;
        _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
        tessmar::editor::write_remembered_height(juce::File(prefs + "last_resized_H.txt"), h);
    }
    return true;
}

void KALPAudioProcessorEditor::report_autosave()
{
    if (main_frame->preset_bar == nullptr)
        return;
    auto target = main_frame->preset_bar->autosave_target();
    if (_autosave_reported == target)
        return;
    main_frame->send(
        posts::autosave_target { .session = target.on,
                                 .in_pack = target.in_pack,
                                 .path = target.path.isEmpty() ? nullptr : tessmar::commands::new_text(target.path) });
    _autosave_reported = std::move(target);
}

void KALPAudioProcessorEditor::tell_capped_rate()
{
    const double rate = kalp_processor.capped_host_rate();
    if (rate == _capped_rate_told)
        return;
    _capped_rate_told = rate;
    if (rate > 0.0)
        tessmar::gui::AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon,
                                               juce::translate("Sample Rate Too High"),
                                               KALPAudioProcessor::capped_rate_message(rate));
}

void KALPAudioProcessorEditor::read_keys()
{
    // Live Control reads the keys on the engine thread, where asking the window system is unsafe.
    // JUCE sees keys only while one of our components has the keyboard focus; asking the window
    // system takes its lock, so it is asked only then.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool shown = focused != nullptr && (focused == this || isParentOf(focused));
    const bool up = tessmar::gui::GuiClock::key_down(juce::KeyPress::pageUpKey, shown);
    const bool down = tessmar::gui::GuiClock::key_down(juce::KeyPress::pageDownKey, shown);
    _keys_held = up || down;
    kalp_processor.set_page_keys(up, down);
}

void KALPAudioProcessorEditor::COMMAND_send_and_get_All_POST()
{
    auto* outgoing = ring.outgoing;
    auto* incoming = ring.incoming;
    if (outgoing == nullptr || incoming == nullptr)
        return;
    fill_all_posts(outgoing);
    if (main_frame == nullptr)
        return;
    main_frame->COMMAND_execute_GUI_POST(incoming);
    run_shape_previews();
    main_frame->fill_all_posts(outgoing);
    if (main_frame->shape_editor != nullptr)
    {
        main_frame->shape_editor->fill_all_posts(outgoing);
        if (auto* tools = main_frame->shape_editor->tool_panel.get())
            tools->fill_all_posts(outgoing);
        if (auto* browser = main_frame->shape_editor->browser.get())
            browser->fill_all_posts(outgoing);
    }
    if (main_frame->panel != nullptr)
        main_frame->panel->fill_all_posts(outgoing);
    if (main_frame->preset_bar != nullptr)
    {
        main_frame->preset_bar->fill_all_posts(outgoing);
        main_frame->preset_bar->settings()->fill_all_posts(outgoing);
    }
}

namespace
{

// Where the tick puts the shape previews: the browser while it is shown, else the tool panel.
struct PreviewTarget
{
    std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10>& previews;
    tessmar::gui::KALP_ARRAY& strip;
    SG* sg;
    fast_Bezier* curves;
    const bool* show_speeds; // the tool panel's; null for the browser
};

void show_shape_preview(PreviewTarget& t, POST_RECORD& p)
{
    const auto post = posts::read<posts::shape_preview>(p);
    const int index = post.shape_index;
    KALP_SHAPE_Store* store = post.shape;
    // The tables hold the ten shapes one generator can have.
    if (index >= 0 && index < 10)
    {
        auto& slot = t.previews[static_cast<size_t>(index)];
        if (slot == nullptr)
        {
            const PostTarget of = posts::target_of(p);
            slot = std::make_unique<KALP_SHAPE_PREVIEW_CONTAINER>(t.sg, of.rk, of.lv, of.fx, of.sg, index, t.curves);
            t.strip.COMP_ADD(slot.get(), index);
            t.strip.refresh_comp_sizes();
        }
        t.strip.recompute_totals();
        // Before the strip is laid out its tiles have no height and the preview waits.
        if (index < static_cast<int>(t.strip.to_total))
        {
            auto& preview = *slot;
            preview.Update_Shape_from_engine(store);
            if (t.show_speeds != nullptr)
                preview.follow_speed_display(*t.show_speeds);
            preview.resized();
            preview.repaint();
        }
    }
    delete store;
    p.payload = nullptr;
}

} // namespace

void KALPAudioProcessorEditor::run_shape_previews()
{
    auto* incoming = ring.incoming;
    if (main_frame == nullptr || incoming == nullptr || incoming->empty())
        return;
    auto* window = main_frame->shape_editor.get();
    if (window == nullptr)
        return;
    std::optional<PreviewTarget> target;
    if (window->browser_shown)
    {
        if (auto* b = window->browser.get())
            target.emplace(
                PreviewTarget { b->strip_previews(), b->strip(), b->generator(), b->curve_tables(), nullptr });
    }
    else if (auto* tools = window->tool_panel.get())
    {
        target.emplace(PreviewTarget { tools->strip_previews(), tools->strip(), tools->generator(),
                                       tools->curve_tables(), tools->speeds_shown() });
    }
    if (!target)
        return;
    auto& t = *target;
    for (auto* p : *incoming)
    {
        if (p == nullptr || p->active == 0 || !is_shape_preview_post(p->code))
            continue;
        switch (p->code)
        {
            case PostCode::shape_preview_pulse:
                if (const auto pulse = posts::read<posts::shape_preview_pulse>(*p);
                    pulse.shape >= 0 && pulse.shape < 10)
                    if (auto* preview = t.previews[static_cast<size_t>(pulse.shape)].get())
                        preview->flash_from(t.show_speeds != nullptr && pulse.speeds ? 1.16f : 0.8f,
                                            juce::Time::getApproximateMillisecondCounter());
                break;
            case PostCode::shape_previews_clear:
                t.strip.clear_tiles();
                for (auto& preview : t.previews)
                    preview.reset();
                break;
            default:
                show_shape_preview(t, *p);
                break;
        }
        p->active = 0;
    }
}

void KALPAudioProcessorEditor::apply_host_identity(int wrapper_kind, const juce::String& host_description)
{
    if (main_frame == nullptr)
        return;
    main_frame->wrapper_kind = wrapper_kind;
    if (auto* bar = main_frame->preset_bar.get())
        bar->set_host(wrapper_kind, host_description);
    if (auto* panel = main_frame->panel.get())
    {
        panel->set_host(wrapper_kind, host_description);
    }
}

void KALPAudioProcessorEditor::apply_preferences(const std::array<bool, tessmar::kNumPreferences>& values)
{
    if (main_frame == nullptr)
        return;
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        tessmar::editor::session::hand_preference(*main_frame, main_frame->panel.get(), i,
                                                  values[static_cast<size_t>(i)], false);
    // The settings toggles start from the stored preferences; afterwards they follow the engine's
    // answers to the user's clicks.
    if (auto* bar = main_frame->preset_bar.get())
        for (size_t i = 0; i < values.size(); ++i)
            bar->set_preference_toggle(static_cast<int>(i), values[i]);
}

int KALPAudioProcessorEditor::is_TORV_Update(const juce::StringArray& files)
{
    return tessmar::editor::drops::update_code(files);
}

juce::String KALPAudioProcessorEditor::is_TORV_Preset_Pack(const juce::StringArray& files)
{
    return tessmar::editor::drops::pack_name(files);
}

juce::String KALPAudioProcessorEditor::is_TORV_Preset(const juce::StringArray& files)
{
    return tessmar::editor::drops::preset_name(files, device_name, tessmar::gui::GuiClock::modifiers().isShiftDown());
}

juce::String KALPAudioProcessorEditor::is_MIDI_Groove(const juce::StringArray& files)
{
    return tessmar::editor::drops::midi_groove(files);
}

tessmar::editor::drops::Classified KALPAudioProcessorEditor::classify_drag(const juce::StringArray& files)
{
    return tessmar::editor::drops::classify(files, device_name, tessmar::gui::GuiClock::modifiers().isShiftDown());
}

bool KALPAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return classify_drag(files).any();
}

void KALPAudioProcessorEditor::fileDragEnter(const juce::StringArray& files, int, int)
{
    if (main_frame != nullptr && main_frame->panel != nullptr)
        tessmar::editor::drops::show_hint(main_frame->panel->drop_hints(), classify_drag(files));
}

void KALPAudioProcessorEditor::fileDragExit(const juce::StringArray&)
{
    if (main_frame != nullptr && main_frame->panel != nullptr)
        tessmar::editor::drops::clear_hints(main_frame->panel->drop_hints());
}

void KALPAudioProcessorEditor::filesDropped(const juce::StringArray& files, int, int)
{
    using namespace tessmar::editor;
    if (main_frame != nullptr && main_frame->panel != nullptr)
        drops::clear_hints(main_frame->panel->drop_hints());
    const auto kind = classify_drag(files);
    if (!kind.any())
        return;
    drops::DropTarget target;
    if (main_frame != nullptr && main_frame->preset_bar != nullptr)
    {
        target.bar = main_frame->preset_bar.get();
        target.outbox = main_frame->preset_bar.get();
    }
    juce::String folder;
    juce::String unused;
    if (kind.is_update())
    {
        _get_path_TORV_CURRENT_PLUGIN_Updates(folder, unused);
        target.updates_folder = juce::File(folder);
    }
    else if (kind.is_preset() && !kind.is_pack())
    {
        _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
        target.presets_folder = juce::File(folder);
    }
    drops::drop(files, kind, target);
}
