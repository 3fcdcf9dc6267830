// One of the preset bar's two small stereo level meters, In or Out.
//
// The engine's peak reports raise `input_peak`; every 30 ms the meter's timer turns it into a bar that
// lights at once and falls back slowly, a red that fades after a peak above 0.99, and a held value in
// dB per channel. While the pointer is over the meter, or the bar marks it selected, the held values
// and a dB scale fade in. Mouse actions go to the parent, the preset bar, as command ids. Message
// thread only.
#pragma once

#include "gui_command_ids.h"
#include "command_post.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

class KALP_VUMETER : public juce::Component,
                     public POST_SENDER,
                     public tessmar::gui::TickTimer,
                     public tessmar::editor::MeterReceiver
{
public:
    static constexpr int kTimerMs = 30;
    static constexpr int kind_in = 0;
    static constexpr int kind_out = 1;

    // Command ids posted to the parent.
    static constexpr int id_enter_in = GuiCommand::hover_meter_in;
    static constexpr int id_enter_out = GuiCommand::hover_meter_out;
    static constexpr int id_leave = GuiCommand::hover_leave;
    static constexpr int id_press_in = GuiCommand::meter_in_press;
    static constexpr int id_press_out = GuiCommand::meter_out_press;

    // Per second.
    static constexpr float kHoverRate = 1.8f;
    static constexpr float kClipFall = 0.5f;
    static constexpr float kPeakFall = 0.2f;
    static constexpr float kLevelFall = 0.66f;
    static constexpr float kHoldFall = 0.8f; // taken once per channel

    static constexpr const char* bypass_text = "BYPASS (Host Stopped)";

    explicit KALP_VUMETER(int kind);
    ~KALP_VUMETER() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    // A report from the engine: each peak limited to 0..1 (NaN counts as 0) raises `input_peak`.
    void report(float left, float right) override;
    void set_host_stopped(bool stopped) override;
    // Without audio the falling input peaks stop at 0.
    void hold_peaks_at_zero() override;

    // The held value as drawn: "-inf." at or below -60 dB, else one decimal and " dB".
    static juce::String held_text(float db);
    // The scale's tick columns of a meter `width` pixels wide, left to right; the last is `width`.
    static std::vector<int> scale_ticks(int width);
    // The scale's labels ("-24dB" ... "-3dB"), each just right of the tick before the one it names.
    struct ScaleLabel
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    static std::vector<ScaleLabel> scale_labels(int width, int height);
    // The frame: the stroke of a rectangle one pixel out at the left and top, so only its right
    // column and bottom row show.
    static void draw_frame(juce::Graphics& g, int width, int height);
    // Whether timers drop repaints that would draw the pixels already on screen (on by default); the
    // editor host turns it off to show that pictures stay the same.
    static void set_unchanged_frame_skipping(bool on) noexcept;

    int meter_kind;
    bool host_stopped = false;
    float input_peak[2] = { 0.0f, 0.0f };
    float level[2] = { 0.0f, 0.0f };
    float clip[2] = { 0.0f, 0.0f };
    float held_db[2] = { -180.0f, -180.0f };
    float hold_time = 0.0f;
    bool mouse_over = false;
    bool is_selected = false;
    float hover = 0.0f;
    uint32_t last_tick_ms = 0;

private:
    // Everything a paint reads: two equal looks draw the same pixels.
    struct Look
    {
        int width = -1;
        int height = -1;
        float bar[2] = {};
        juce::uint32 bar_argb[2] = {};
        float hover = 0.0f;
        juce::String held[2];
        bool host_stopped = false;

        bool operator==(const Look& o) const;
    };
    Look look() const;
    // The held value of an empty bar.
    static constexpr float kRestDb = -200.0f;
    // No bar, no red, no held value, the hover fade settled: ticks change nothing while this lasts.
    bool at_rest() const noexcept;
    // The pixels that differ between two looks: nothing, the columns around the moved end of a
    // bar, a whole bar whose colour changed, or the whole meter.
    juce::Rectangle<int> changed_area(const Look& from, const Look& to);
    // Where the bypass text may draw: a repaint whose edge crossed its glyphs could blend them a step
    // differently from a whole paint, so areas touching it grow to the whole meter.
    juce::Rectangle<int> bypass_text_area();
    // Repaints what differs from the look last asked for.
    void repaint_if_changed();
    void post_to_parent(int id);

    // What the screen shows once the repaints asked for so far are served: every change of what a
    // paint reads asks for its pixels at once.
    Look _shown;
    // The state `_shown` was made from was at rest.
    bool _shown_at_rest = false;
    juce::Rectangle<int> _text_area;
    int _text_width = -1;
    int _text_height = -1;
    // The scale at the size it was last drawn at: it depends on the size alone.
    int _scale_width = -1;
    int _scale_height = -1;
    std::vector<int> _scale_ticks;
    std::vector<ScaleLabel> _scale_labels;
};
