// Test access to the shape editor's tool panel: how tests, benchmarks and the editor host reach its
// children and read what it keeps between events, and set up a state without the events that lead
// there. The editor uses the panel's public interface.
#pragma once

#include "shape_editor/KALP_SG_EDITOR_TOOLS.h"

struct ToolPanelAccess
{
    using Panel = KALP_SG_EDITOR_TOOLS;

    // ---- the panel's children ----
    static const auto& knobs(const Panel& p) noexcept { return p.knobs; }
    static const auto& buttons(const Panel& p) noexcept { return p.buttons; }
    static const auto& pencil_models(const Panel& p) noexcept { return p.pencil_models; }
    static const auto& pencil_knobs(const Panel& p) noexcept { return p.pencil_knobs; }
    static KALP_SG_EDITOR_TOOLS_LABEL* message_label(const Panel& p) noexcept { return p.message_label.get(); }
    static tessmar::gui::KALP_FX_LOAD* add_button(const Panel& p) noexcept { return p.add_button.get(); }
    static KALP_SG_EDITOR_CLOSE* close_button(const Panel& p) noexcept { return p.close_button.get(); }
    static tessmar::gui::KALP_SG_SELECTOR* kind_selector(const Panel& p) noexcept { return p.kind_selector.get(); }
    static SHAPE_DRAW_Data* pencil(const Panel& p) noexcept { return p.pencil.get(); }

    // ---- what the panel keeps between events ----
    static juce::Rectangle<float> echo_area(const Panel& p) noexcept { return p.echo_area; }
    static int32_t echo_state(const Panel& p) noexcept { return p.echo_state; }
    static bool echo_available(const Panel& p) noexcept { return p.echo_available; }
    static bool echo_hover(const Panel& p) noexcept { return p.echo_hover; }
    static float wheel_accumulator(const Panel& p) noexcept { return p.wheel_accumulator; }
    static float cover(const Panel& p) noexcept { return p.cover; }
    static bool show_speeds(const Panel& p) noexcept { return p.show_speeds; }
    static bool title_value_shown(const Panel& p) noexcept { return p.title_value_shown; }
    static float title_value(const Panel& p) noexcept { return p.title_value; }
    static bool block_flag(const Panel& p) noexcept { return p.block_flag; }

    // ---- set-ups ----
    // The strip's tiles show their speeds (from the next rebind on), as the speed display asks.
    static void show_speeds(Panel& p, bool on) noexcept { p.show_speeds = on; }
    // The wheel turns the grid counts the other way round, as its preference says.
    static void reverse_wheel(Panel& p, bool on) noexcept { p.wheel_direction_preference = on; }
    // The wheel's turns so far are forgotten: the next step starts from nothing.
    static void settle_wheel(Panel& p) noexcept { p.wheel_accumulator = 0.0f; }
};
