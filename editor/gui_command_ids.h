// Every command id that the editor's components post to each other (juce::Component::postCommandMessage
// and the handlers that pass ids on), in one table: X(name, number). The engine never sees these; its
// post codes are in engine/post_codes.h.
//
// The enum GuiCommand and the ranges below come from here; an id is never written as a bare number
// elsewhere in the editor (tools/check-gui-ids.sh). Ids with no sender are kept when a handler names
// them, so that every handled number has a name.
#pragma once

// clang-format off

#define TESSMAR_GUI_COMMANDS(X) \
    /* Shape-editor window: the curve view, the tool panel and the browser post these to it. */ \
    X(close_editor,              5000) /* hides the browser, else the main frame closes the editor */ \
    X(toggle_block_tool,         5001) /* point editor <-> block editor (right-button release) */ \
    X(toggle_block_tool_all,     5002) /* likewise, the block taking the whole curve */ \
    X(visualiser_view_changed,   5003) /* the curve view's images were rebuilt: send the view range */ \
    X(no_visualiser_states,      5004) /* ask the engine for the visualiser states */ \
    X(drag_step,                 5005) /* send the edited shape to the engine during a drag */ \
    X(shape_drawn,               5006) /* likewise, after an edit ended */ \
    X(tool_point_editor,         5007) /* tool buttons 0..5, in button order */ \
    X(tool_line_pencil,          5008) \
    X(tool_step_pencil,          5009) \
    X(tool_decay_pencil,         5010) \
    X(tool_attack_pencil,        5011) \
    X(tool_block_editor,         5012) \
    X(tool_block_editor_all,     5013) /* block editor; an empty selection takes the whole curve */ \
    X(snap_on,                   5014) \
    X(snap_off,                  5015) \
    X(grid_x_down,               5016) /* SNAP GRID X left click */ \
    X(grid_x_up,                 5017) /* SNAP GRID X right click */ \
    X(grid_y_down,               5018) \
    X(grid_y_up,                 5019) \
    X(grid_link_on,              5020) \
    X(grid_link_off,             5021) \
    X(request_grid_x_up,         5022) /* the window asks the tool panel for grid_x_up */ \
    X(request_grid_x_down,       5023) \
    X(grid_changed,              5024) /* the tool panel changed a grid setting (no effect) */ \
    X(operation_button_enter,    5025) /* pointer enters an operation button */ \
    X(clipboard_button_enter,    5026) /* pointer enters COPY or PASTE */ \
    X(tool_button_leave,         5027) \
    X(tool_button_hover_changed, 5028) \
    X(knob_legend_enter,         5029) \
    X(add_shape_enter,           5030) \
    X(shape_strip_enter,         5031) \
    X(close_button_enter,        5032) \
    X(op_smooth,                 5033) /* shape operations, the buttons' names */ \
    X(op_double,                 5034) \
    X(op_double_right,           5035) \
    X(op_normalize,              5036) \
    X(op_mirror,                 5037) \
    X(op_flip_horizontal,        5038) \
    X(op_flip_vertical,          5039) \
    X(copy_shape,                5040) \
    X(paste_shape,               5041) \
    X(op_simplify_on_grid,       5042) /* SIMPLIFY with Shift: chop on grid X */ \
    X(op_simplify,               5043) \
    X(load_morph,                5044) /* shows the browser */ \
    X(save_shape,                5045) \
    X(undo,                      5046) \
    X(undo_snapshot_taken,       5047) /* the engine drops its multi-shape undo */ \
    X(flash_reselect,            5048) /* the engine changed the selection (no effect) */ \
    X(redo,                      5049) \
    X(op_random_reorder,         5050) \
    X(op_random_curve,           5051) \
    X(op_random_sequence,        5052) \
    X(op_randomize,              5053) \
    X(op_roll_left,              5054) \
    X(op_roll_right,             5055) \
    X(hovered_operation_changed, 5056) \
    X(shape_files_changed,       5057) /* the browser reloads its list */ \
    X(save_morph,                5058) \
    X(optimise_morphs,           5059) \
    X(simplify_all,              5060) /* SIMPLIFY with Alt */ \
    X(morph_mode_off,            5061) \
    X(morph_mode_smooth,         5062) \
    X(morph_mode_linear,         5063) \
    X(pencil_peak_on_grid,       5066) \
    X(pencil_peak_free,          5067) \
    /* Main frame: the visual panel and the preset bar post these to it. */ \
    X(panel_value_changed,       5078) /* the current preset counts as edited */ \
    X(panel_pressed,             5079) /* restarts the cover fade */ \
    X(panel_help_changed,        5080) \
    X(open_maker_page,           5081) \
    X(import_packs,              5082) \
    X(toggle_about,              5087) \
    X(midi_learn_off,            5089) \
    X(midi_learn_on,             5090) \
    X(midi_learn_flash,          5091) \
    X(help_off,                  5092) /* help toggle and settings button */ \
    X(help_on,                   5093) \
    X(settings_close,            5094) \
    X(settings_open,             5095) \
    /* Shape-editor window again: the curve view and the tool panel. */ \
    X(block_tool_chosen,         5098) \
    X(restore_remembered_tool,   5099) \
    X(drag_step_begins,          5100) /* no effect */ \
    X(curve_pointer_released,    5101) /* no effect */ \
    X(show_drag_distance,        5102) \
    X(hide_drag_distance,        5103) \
    X(hover_code_changed,        5104) /* the curve view's help line */ \
    X(drawing_fade,              5105) \
    X(pencil_changed,            5106) \
    /* Browser and selectors: their children post these. */ \
    X(browser_sort,              5107) \
    X(select_previous,           5108) /* selector previous, browser page back */ \
    X(select_next,               5109) /* selector next, browser page on */ \
    X(selector_name_typed,       5110) \
    X(random_forward,            5112) \
    X(random_backward,           5113) \
    /* Lock mode; the engine's lock mode is id - lock_on (-1 none .. 3). */ \
    X(lock_off,                  5114) \
    X(lock_on,                   5115) \
    X(lock_mode_1,               5116) /* no sender */ \
    X(lock_mode_2,               5117) /* no sender */ \
    X(lock_user,                 5118) /* user lock, also after the user locks were changed */ \
    /* Preset bar. */ \
    X(export_favourites,         5120) \
    X(autosave_toggle,           5121) \
    X(preset_chosen,             5126) /* the preset selector's own id */ \
    X(empty_list_click,          5127) /* the preset selector asks for its list */ \
    X(midi_auto_marker,          5128) \
    X(empty_list_previous,       5129) \
    X(empty_list_next,           5130) \
    X(empty_list_random,         5131) \
    /* Hover help of the preset bar's items: entering item k posts hover_first + k. */ \
    X(hover_leave,               5134) \
    X(hover_first,               5135) \
    X(hover_logo,                5159) \
    X(hover_links,               5160) \
    X(hover_star,                5161) \
    X(hover_pack,                5162) \
    X(hover_plus,                5166) \
    X(hover_meter_in,            5167) \
    X(hover_meter_out,           5168) \
    X(hover_lock,                5169) \
    X(hover_help,                5170) \
    X(hover_settings,            5171) \
    X(hover_midi_learn,          5172) \
    X(hover_undo,                5173) \
    X(hover_redo,                5174) \
    X(hover_last,                5198) \
    /* Knob legends of the tool panel: one id per input slot 0..18 in each block. */ \
    X(knob_value_first,          5200) /* the knob turned */ \
    X(knob_value_last,           5218) \
    X(legend_click_first,        5219) /* the legend pressed */ \
    X(legend_click_last,         5237) \
    X(knob_release_first,        5238) /* the knob released */ \
    X(knob_release_last,         5256) \
    /* Tiles, strips, name entry and meters. */ \
    X(plus_press,                5257) /* "+" tile: add a shape, or name a preset to save */ \
    X(plus_right_press,          5258) \
    X(name_accepted,             5259) \
    X(name_alt,                  5260) /* naming started with Alt: export */ \
    X(name_shift,                5261) /* naming started with Shift: delete */ \
    X(repaint_panel,             5262) \
    X(delete_morph_shape,        5263) \
    X(preview_released,          5264) \
    X(meter_in_press,            5267) \
    X(meter_out_press,           5268) \
    X(strip_order_changed,       5269) \
    X(strip_select,              5270) \
    X(strip_select_right,        5271) \
    X(strip_double_click,        5272) \
    X(kind_selector,             5273) /* the tool panel's generator-kind selector */ \
    X(speed_changed,             5278) \
    X(strip_tile_hover,          5281) \
    X(strip_tile_unhover,        5282) \
    X(leave_browser,             5287)

// clang-format on

// The ids by name; plain ints so that they serve as case labels and command messages.
struct GuiCommand
{
#define TESSMAR_GUI_COMMAND_ENUM(name, number) name = number,
    enum Value : int
    {
        TESSMAR_GUI_COMMANDS(TESSMAR_GUI_COMMAND_ENUM)
    };
#undef TESSMAR_GUI_COMMAND_ENUM
};

namespace gui_command_detail
{
#define TESSMAR_GUI_COMMAND_NUMBER(name, number) number,
inline constexpr int kNumbers[] = { TESSMAR_GUI_COMMANDS(TESSMAR_GUI_COMMAND_NUMBER) };
#undef TESSMAR_GUI_COMMAND_NUMBER
constexpr bool ascending() noexcept
{
    int previous = 0;
    for (int n : kNumbers)
    {
        if (n <= previous)
            return false;
        previous = n;
    }
    return true;
}
} // namespace gui_command_detail

static_assert(gui_command_detail::ascending(), "GUI command ids must be unique and in ascending order");

// Named ranges.
inline constexpr int kKnobSlots = GuiCommand::knob_value_last - GuiCommand::knob_value_first + 1;
static_assert(GuiCommand::legend_click_first == GuiCommand::knob_value_first + kKnobSlots &&
                  GuiCommand::knob_release_first == GuiCommand::legend_click_first + kKnobSlots &&
                  GuiCommand::knob_release_last == GuiCommand::knob_release_first + kKnobSlots - 1,
              "one knob id per slot in each block");

// Tool buttons 0..5 and the block editor taking the whole curve.
constexpr bool is_tool_command(int id) noexcept
{
    return id >= GuiCommand::tool_point_editor && id <= GuiCommand::tool_block_editor_all;
}

// The operations that change the edited shape in place.
constexpr bool is_shape_operation(int id) noexcept
{
    return (id >= GuiCommand::op_smooth && id <= GuiCommand::op_flip_vertical) ||
           id == GuiCommand::op_simplify_on_grid || id == GuiCommand::op_simplify ||
           (id >= GuiCommand::op_random_reorder && id <= GuiCommand::op_roll_right);
}

// What the window runs through its tool-and-operation step: tools, snap and the shape operations.
constexpr bool is_tool_or_operation(int id) noexcept
{
    return (id >= GuiCommand::tool_point_editor && id <= GuiCommand::snap_off) || is_shape_operation(id);
}

// The tool panel's operation, clipboard, morph-file, undo and redo buttons, passed on to the window.
constexpr bool is_forwarded_operation(int id) noexcept
{
    return (id >= GuiCommand::op_smooth && id <= GuiCommand::undo) ||
           (id >= GuiCommand::redo && id <= GuiCommand::op_roll_right) ||
           (id >= GuiCommand::save_morph && id <= GuiCommand::simplify_all);
}

// The help toggle and the settings button, which also end MIDI learn and lock mode.
constexpr bool is_help_or_settings(int id) noexcept
{
    return id >= GuiCommand::help_off && id <= GuiCommand::settings_open;
}

// Lock mode, lock_off .. lock_user; the first four are passed on unchanged up to the main frame.
constexpr bool is_lock_command(int id) noexcept
{
    return id >= GuiCommand::lock_off && id <= GuiCommand::lock_user;
}
constexpr bool is_passed_on_lock(int id) noexcept
{
    return id >= GuiCommand::lock_off && id <= GuiCommand::lock_mode_2;
}

// Hover help: hover_leave, or entering item hover_item(id) >= 0.
constexpr bool is_hover_help(int id) noexcept
{
    return id >= GuiCommand::hover_leave && id <= GuiCommand::hover_last;
}
constexpr int hover_item(int id) noexcept
{
    return id - GuiCommand::hover_first;
}

// The ids the children of the preset bar and its selector pass on to the main frame.
constexpr bool is_passed_to_frame(int id) noexcept
{
    return is_passed_on_lock(id) || is_hover_help(id);
}
