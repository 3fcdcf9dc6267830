// The plug-in's editor window: the JUCE editor that the host shows while the editor is open.
//
// It owns every GUI object through its one child, the main frame. It sizes itself from the
// displays, the structure's lock proportion and the remembered height, keeps a fixed aspect while
// the user or the host resizes it, and exchanges posts with the engine through the processor's two
// rings on its 1 ms timer. Message thread only.
#pragma once

#include "KALP_GUI_MAIN.h"
#include "PluginProcessor.h"
#include "gui/fonts.h"
#include "window/window_size.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class fast_Bezier;

class KALPAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::Timer,
                                 public juce::FileDragAndDropTarget,
                                 public POST_COMMAND
{
public:
    static constexpr int kTimerMs = 1;

    explicit KALPAudioProcessorEditor(KALPAudioProcessor& p);
    ~KALPAudioProcessorEditor() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;

    // One exchange with the engine; returns whether the host's audio callback is alive.
    bool COMMAND_RING_Main_POST_Routine_GUI();
    // Collects the GUI's outgoing posts and executes the incoming ones.
    void COMMAND_send_and_get_All_POST();

    // The window size rules applied to the current displays.
    static tessmar::editor::WindowSize current_display_area();

    KALPAudioProcessor& kalp_processor;
    std::unique_ptr<KALP_GUI_MAIN> main_frame;
    std::vector<COMMAND_POST*>* outgoing_posts = nullptr;
    std::vector<COMMAND_POST*>* incoming_posts = nullptr;
    std::vector<COMMAND_POST*>* overflow_posts = nullptr;
    float layout_ratio = 1.0f;
    fast_Bezier* gui_curve_table = nullptr;                      // owned
    juce::ComponentBoundsConstrainer* own_constrainer = nullptr; // owned
    int32_t remembered_height = 0;
    bool engine_alive = false;
    uint32_t last_drive_time = 0;
    int64_t last_block_count = -1;
    int64_t stale_ticks = -1;
    char device_name[128] = {};

private:
    void size_window();
    static void delete_posts(std::vector<COMMAND_POST*>& posts);

    // Text drawn by JUCE's own widgets (boxes, labels) finds the embedded typefaces.
    juce::SharedResourcePointer<tessmar::gui::FontLookAndFeel> _fonts;
    bool _in_tick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALPAudioProcessorEditor)
};
