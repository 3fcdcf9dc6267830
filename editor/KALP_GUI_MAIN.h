// The editor window's single child and the parent of everything the user sees: the preset bar on
// top, the visual panel below, and the shape-editor window, which covers both while it is visible.
// It lays them out from one ratio, paints a black cover that fades out, and turns the command ids
// that its children post upwards into posts to the engine and calls on its children.
#pragma once

#include "command_post.h"
#include "gui/maker_texts.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"
#include "preferences.h"
#include "panel/KALP_FINAL_FX_PANEL.h"
#include "presets/KALP_GUI_PRESET.h"
#include "shape_editor/KALP_SG_EDITOR_WINDOW.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class SG;
class fast_Bezier;

class KALP_GUI_MAIN : public juce::Component,
                      public POST_SENDER,
                      public tessmar::gui::TickTimer,
                      public juce::Button::Listener,
                      public juce::Label::Listener,
                      public tessmar::editor::FrameReceiver
{
public:
    static constexpr int kTimerMs = 5;
    static constexpr float kCoverMax = 10.0f;
    static constexpr float kCoverPerSecond = 3.0f;

    explicit KALP_GUI_MAIN(juce::MidiKeyboardState& keyboard_state);
    ~KALP_GUI_MAIN() override;

    void mouseDown(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseDoubleClick(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;
    void buttonClicked(juce::Button*) override {}
    void labelTextChanged(juce::Label*) override {}

    // Executes the engine's posts for the editor (the dispatcher of engine messages) on the panel,
    // the preset bar, the shape-editor window and the frame itself.
    void COMMAND_execute_GUI_POST(std::vector<POST_RECORD*>* posts);
    // Rebuilds `pack_list`; true when it holds at least one pack folder.
    bool REFRESH_PRESET_PACK() override;
    // Shows the engine's preset state on the bar and the panel's lock and MIDI-learn modes.
    void set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn,
                    bool b5) override;

    // ---- what the engine's posts do to the frame ----
    void set_panel_proportion(float ratio) override;
    void lay_out() override { resized(); }
    void repaint_frame() override { repaint(); }
    const juce::StringArray& packs() const override { return pack_list; }
    SG* edited_sg() override { return edited_SG; }
    void adopt_edited_sg(SG* sg) override;
    tessmar::editor::ShapeEditorReceiver* shape_editor_window() override { return shape_editor.get(); }
    tessmar::editor::ShapeEditorReceiver& create_shape_editor_window() override;
    bool& kept_preference(int index) override { return preferences[static_cast<size_t>(index)]; }

    // Hands the chosen pack archives to the preset bar.
    void import_chosen_packs(const juce::Array<juce::File>& files);
    // The paths of the pack archives among chosen files: files only, named like a pack.
    static juce::StringArray chosen_pack_archives(const juce::Array<juce::File>& files);

    // The layout of a W x H frame at a panel ratio: the panel at the bottom, the bar on top.
    struct Layout
    {
        juce::Rectangle<int> panel;
        juce::Rectangle<int> bar;
        float layout_ratio = 0.0f;
    };
    static Layout compute_layout(int width, int height, float panel_ratio);

    // The alpha byte of the cover painted over the children.
    static juce::uint8 cover_alpha(float cover);

    // The maker's web page.
    static constexpr const char* kWebAddress = tessmar::gui::kMakerWebAddress;

    SG* edited_SG = nullptr;            // owned
    fast_Bezier* fast_bezier = nullptr; // the editor's curve tables, not owned
    float panel_ratio = 6.5f;
    float layout_ratio = 6.5f;
    uint32_t last_tick_ms = 0;
    float cover = kCoverMax;
    int tick_count = 3;
    juce::StringArray pack_list;
    bool preferences[tessmar::kNumPreferences] = {};
    // The loaded structure's device name and the plug-in wrapper's kind (0 on Linux), from the
    // editor's opening.
    char device_name[128] = {};
    int32_t wrapper_kind = 0;
    std::unique_ptr<KALP_FINAL_FX_PANEL> panel;
    std::unique_ptr<KALP_SG_EDITOR_WINDOW> shape_editor;
    std::unique_ptr<KALP_GUI_PRESET> preset_bar;
    juce::MidiKeyboardComponent keyboard;

    // Help-line indices of the bar's own items: past every panel element's index.
    static constexpr int kBarItemHelpIndex = 256;

private:
    // Offers the help text of the bar's item (hover_item(id); -1 when the pointer left it) to the help line.
    void show_bar_item_help(int item);
    // The frame's cover fade, drawn over the shape editor's curve view and tool panel.
    void pass_cover_to_shape_editor();
    void set_lock_flags(int mode);
    void open_pack_chooser();

    std::unique_ptr<juce::FileChooser> _pack_chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_GUI_MAIN)
};
