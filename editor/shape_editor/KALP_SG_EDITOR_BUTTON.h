// The shape editor's tool buttons and its small close button.
//
// A tool button knows its kind (Kind: drawing tools, grid and snap settings, shape operations,
// clipboard, morph files, undo and redo), draws itself from its kind and state, and posts command
// ids to its parent: the kind's id on a press, hover ids on entering and leaving. The close button
// draws an X and posts close_editor on a press. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class KALP_SG_EDITOR_BUTTON : public juce::Component
{
public:
    // The kinds in the panel's order; the panel, the window and the help line know them by number.
    enum Kind : int
    {
        kind_point_editor = 0,
        kind_line_pencil = 1,
        kind_step_pencil = 2,
        kind_decay_pencil = 3,
        kind_attack_pencil = 4,
        kind_block_editor = 5,
        kind_snap = 6,
        kind_grid_x = 7,
        kind_grid_link = 8,
        kind_grid_y = 9,
        kind_morph_mode = 10,
        kind_random_reorder = 11, // the four dice
        kind_random_curve = 12,
        kind_random_sequence = 13,
        kind_randomize = 14,
        kind_smooth = 15,
        kind_normalize = 16,
        kind_double = 17,
        kind_mirror = 18,
        kind_simplify = 19,
        kind_optimise_morphs = 20,
        kind_roll_left = 21,
        kind_roll_right = 22,
        kind_flip_vertical = 23,
        kind_flip_horizontal = 24,
        kind_copy = 25,
        kind_paste = 26,
        kind_load_morph = 27,
        kind_save_morph = 28,
        kind_undo = 29,
        kind_redo = 30,
        kinds
    };
    static constexpr int kind_first_die = kind_random_reorder;
    static constexpr int kind_last_die = kind_randomize;

    static constexpr int id_operation_enter = GuiCommand::operation_button_enter;
    static constexpr int id_clipboard_enter = GuiCommand::clipboard_button_enter;
    static constexpr int id_leave = GuiCommand::tool_button_leave;
    static constexpr int id_hover_changed = GuiCommand::tool_button_hover_changed;

    // Colours of the faces.
    static constexpr juce::uint32 off_face = 0xff16191b;
    static constexpr juce::uint32 on_face = 0xffc1c0cc;

    explicit KALP_SG_EDITOR_BUTTON(int kind);

    // The text the panel's help line shows for a kind; empty outside 0..30.
    static const char* help_title(int kind) noexcept;
    // The sprite sheet column of a kind's icon, -1 for the kinds drawn without one.
    static int icon_cell_of(int kind) noexcept;
    // The round buttons: the shape operations and the clipboard.
    static bool is_circle(int kind) noexcept { return kind >= kind_random_reorder && kind <= kind_paste; }
    // The shape operations (dice to FLIP HORIZONTAL): hovering one shows its caption over the curve.
    static bool is_operation(int kind) noexcept { return kind >= kind_random_reorder && kind <= kind_flip_horizontal; }
    static bool is_clipboard(int kind) noexcept { return kind == kind_copy || kind == kind_paste; }
    static bool is_die(int kind) noexcept { return kind >= kind_first_die && kind <= kind_last_die; }
    static bool is_pencil_template(int kind) noexcept
    {
        return kind == kind_decay_pencil || kind == kind_attack_pencil;
    }
    static bool is_history(int kind) noexcept { return kind == kind_undo || kind == kind_redo; }
    // Buttons that spring back on release: the grid counts and everything from the dice on; tools
    // and toggles keep their state.
    static bool is_momentary(int kind) noexcept
    {
        return kind == kind_grid_x || kind == kind_grid_y || kind >= kind_random_reorder;
    }
    // The id a press posts from `state` with the given button and keys (0 for kinds outside 0..30).
    static int press_id(int kind, int state, bool right, bool shift, bool alt) noexcept;
    // The label drawn on the face ("" for kinds without one; kinds 7 and 9 show `value`).
    juce::String label() const;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    const int32_t kind;
    int32_t state = 0; // 0 off, 1 on, 2 the morph-mode button's third state
    int32_t value = 16;
    uint8_t hover = 0;
    uint8_t step = 0; // the dice draw in the step pencils' colour
    const int32_t icon_cell;
    juce::Colour accent { 0x00000000 }; // the level colour
    juce::Colour base { 0xff008000 };
    juce::Colour background { 0xff373642 };

private:
    void post(int id);
    void paint_glyph(juce::Graphics& g, juce::Colour face) const;

    // The icon sheet, held from the first paint: a lookup per paint cost a cache search, and once
    // JUCE's image cache had dropped the unused sheet, a decode of the picture.
    juce::Image _sheet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_BUTTON)
};

class KALP_SG_EDITOR_CLOSE : public juce::Component
{
public:
    static constexpr int id_enter = GuiCommand::close_button_enter;
    static constexpr int id_close = GuiCommand::close_editor;

    KALP_SG_EDITOR_CLOSE() = default;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}

    uint8_t hover = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_CLOSE)
};

namespace tessmar::gui
{
// The tool buttons' icons: 22 cells of 64 x 64, the "on" icons in the top row, the "off" ones below.
juce::Image tool_sheet();
} // namespace tessmar::gui
