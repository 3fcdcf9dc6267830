// The plug-in's editor window: the JUCE editor that the host shows while the editor is open.
//
// It owns every GUI object through its one child, the main frame. It sizes itself from the
// displays, the structure's lock proportion and the remembered height, keeps a fixed aspect while
// the user or the host resizes it, and exchanges posts with the engine through the processor's two
// rings on its 1 ms tick, on which it also keeps the engine running while the host sends no audio,
// reports its height and hands the Page Up and Page Down keys to the processor. Message thread only.
#pragma once

#include "KALP_GUI_MAIN.h"
#include "PluginProcessor.h"
#include "gui/fonts.h"
#include "window/file_drops.h"
#include "window/ring_pump.h"
#include "window/tick_source.h"
#include "window/window_size.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class fast_Bezier;

class KALPAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::Timer,
                                 public juce::FileDragAndDropTarget,
                                 public POST_SENDER
{
public:
    static constexpr int kTimerMs = 1;
    // While nobody works in the editor the tick comes this often: the level meters' rate.
    static constexpr int kIdleTickMs = 30;
    // The tick stays at 1 ms this long after the last pointer event, key or post of the GUI.
    static constexpr uint32_t kBusyHoldMs = 1000;
    // The engine drive's silent blocks come at most this often.
    static constexpr uint32_t kDriveMs = 11;

    // [message thread], as every member below: the drive reaches the engine only through the
    // processor's rings and its calls that take the engine.
    explicit KALPAudioProcessorEditor(KALPAudioProcessor& p);
    ~KALPAudioProcessorEditor() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    // The tick: rings, watchdogs, host-parameter hand-over, alive state, height, keys.
    void timerCallback() override;

    // Files dragged onto the window: update archives, preset packs, preset texts and MIDI files.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    // What the dragged files are: the update code or -1; the pack name, preset name or MIDI file's
    // path, or empty.
    int is_TORV_Update(const juce::StringArray& files);
    juce::String is_TORV_Preset_Pack(const juce::StringArray& files);
    juce::String is_TORV_Preset(const juce::StringArray& files);
    juce::String is_MIDI_Groove(const juce::StringArray& files);

    // One exchange with the engine; returns whether the host's audio callback is alive. With
    // `routine_ran` the tick's drive has just run the engine's ring routine.
    bool COMMAND_RING_Main_POST_Routine_GUI(bool routine_ran = false);
    // Collects the GUI's outgoing posts and executes the incoming ones.
    void COMMAND_send_and_get_All_POST();
    // Deletes a post with what its code carries and clears the pointer.
    static void POST_RECORD_delete(POST_RECORD** post);

    // The 24 preferences as the editor's parts take them when the editor opens: the frame's list, or
    // with a shape editor open its tool panel and curve view; the visual panel; the settings toggles.
    void apply_preferences(const std::array<bool, tessmar::kNumPreferences>& values);
    // The wrapper kind and host description for the frame, the preset bar and the panel.
    void apply_host_identity(int wrapper_kind, const juce::String& host_description);

    // The window's tick comes from the message loop (see TickSource); true while it runs.
    bool is_ticking() const noexcept { return _ticks.is_running(); }
    // How the ticks come now: every 1 ms while the user works; otherwise every kIdleTickMs while the
    // host's audio runs, else when the engine drive's next silent block is due.
    tessmar::editor::TickSource::Cadence tick_cadence() const noexcept { return _ticks.cadence(); }

    // Watches the two watchdogs, for the editor host's log: each run of the engine's ring routine
    // (`value` = ticks since the last new audio block) and each engine drive (`value` = the
    // millisecond counter); `ran` is false when the engine was busy and the tick skipped it.
    enum class Watchdog
    {
        ring_routine,
        drive
    };
    using WatchdogObserver = void (*)(void* context, Watchdog what, int64_t value, bool ran);
    void set_watchdog_observer(WatchdogObserver observer, void* context) noexcept
    {
        _watchdog_observer = observer;
        _watchdog_context = context;
    }

    // The window size rules applied to the current displays.
    static tessmar::editor::WindowSize current_display_area();

    KALPAudioProcessor& kalp_processor;
    std::unique_ptr<KALP_GUI_MAIN> main_frame;
    // The incoming, outgoing and overflow lists with the stale-block watchdog's counters.
    tessmar::editor::RingPumpState ring;
    float layout_ratio = 1.0f;
    std::unique_ptr<fast_Bezier> gui_curve_table;
    std::unique_ptr<juce::ComponentBoundsConstrainer> own_constrainer;
    int32_t remembered_height = 0;
    std::optional<KALP_GUI_PRESET::AutoSaveTarget> _autosave_reported;
    double _capped_rate_told = 0.0;
    bool engine_alive = false;
    uint32_t last_drive_time = 0;
    char device_name[128] = {};

private:
    class ProcessorLink : public tessmar::editor::RingPumpLink
    {
    public:
        explicit ProcessorLink(KALPAudioProcessor& p)
            : _p(p)
        {
        }
        bool closing() const override { return _p.is_destroying(); }
        bool suspended() const override { return _p.isSuspended(); }
        uint64_t block_counter() const override { return _p.get_block_counter(); }
        uint32_t last_callback_ms() const override { return _p.get_last_callback_ms(); }
        tessmar::CommandRing& to_editor() override { return _p.engine_to_editor_ring(); }
        tessmar::CommandRing& to_engine() override { return _p.editor_to_engine_ring(); }
        bool try_engine_ring_routine() override { return _p.editor_run_ring_routine(); }

    private:
        KALPAudioProcessor& _p;
    };

    void size_window();
    // True when a silent block ran.
    bool drive_engine();
    void hand_over_host_parameters();
    void show_alive_state();
    // True when the height changed.
    bool report_height();
    // Tells the engine of the preset bar's auto-save session when it changed (first of all at the
    // first tick): a channel-2 switch saves the preset being left as a load from the bar does.
    void report_autosave();
    // Says once, in a box, that the host's rate is above the highest the engine runs at.
    void tell_capped_rate();
    void read_keys();
    void run_shape_previews();
    void choose_cadence(bool busy);
    tessmar::editor::drops::Classified classify_drag(const juce::StringArray& files);

    // Notes pointer events anywhere in the window.
    struct InputWatch : public juce::MouseListener
    {
        void mouseMove(const juce::MouseEvent&) override { seen = true; }
        void mouseEnter(const juce::MouseEvent&) override { seen = true; }
        void mouseExit(const juce::MouseEvent&) override { seen = true; }
        void mouseDown(const juce::MouseEvent&) override { seen = true; }
        void mouseDrag(const juce::MouseEvent&) override { seen = true; }
        void mouseUp(const juce::MouseEvent&) override { seen = true; }
        void mouseDoubleClick(const juce::MouseEvent&) override { seen = true; }
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { seen = true; }
        void mouseMagnify(const juce::MouseEvent&, float) override { seen = true; }
        bool seen = false;
    };

    // Text drawn by JUCE's own widgets (boxes, labels) finds the embedded typefaces.
    juce::SharedResourcePointer<tessmar::gui::FontLookAndFeel> _fonts;
    // A tick is running (a box or chooser callback inside it must not start another).
    bool _in_tick = false;
    // The host-parameter records the processor handed over at opening; the panel takes them once it
    // exists.
    tessmar::HostParamView _host_params;
    ProcessorLink _link { kalp_processor };
    tessmar::editor::TickSource _ticks { [this] { timerCallback(); } };
    InputWatch _input;
    // The lists `ring` points at.
    std::vector<POST_RECORD*> _incoming, _outgoing, _overflow;
    uint32_t _busy_until = 0;
    uint32_t _last_tick_ms = 0;
    bool _keys_held = false;
    WatchdogObserver _watchdog_observer = nullptr;
    void* _watchdog_context = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALPAudioProcessorEditor)
};
