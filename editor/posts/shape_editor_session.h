// The shape-editor session of the engine's posts: the frame's copy of the edited generator, the one
// window (created by the first generator or knob state the engine sends, then only shown and
// hidden), what its parts are handed, and the preferences it takes. Each handler has the
// dispatcher's signature; the dispatcher's table says which codes it serves (post_dispatcher.cpp).
#pragma once

#include "posts/post_receivers.h"

#include <array>

namespace tessmar::editor::session
{

bool open_shape_editor(PostReceivers& r, COMMAND_POST& p);
bool refresh_edited_sg(PostReceivers& r, COMMAND_POST& p);
bool clear_shape_history(PostReceivers& r, COMMAND_POST& p);
bool edited_shape(PostReceivers& r, COMMAND_POST& p);
bool end_multi_shape_edit(PostReceivers& r, COMMAND_POST& p);
bool engine_shape(PostReceivers& r, COMMAND_POST& p);
bool morph_position(PostReceivers& r, COMMAND_POST& p);
bool undo_all_available(PostReceivers& r, COMMAND_POST& p);
bool select_block_tool(PostReceivers& r, COMMAND_POST& p);
bool zoom_window(PostReceivers& r, COMMAND_POST& p);
bool editor_mode(PostReceivers& r, COMMAND_POST& p);
bool shape_speed(PostReceivers& r, COMMAND_POST& p);
bool replace_shape(PostReceivers& r, COMMAND_POST& p);
bool segment_highlight(PostReceivers& r, COMMAND_POST& p);
bool knob_state(PostReceivers& r, COMMAND_POST& p);
bool tool_message(PostReceivers& r, COMMAND_POST& p);
bool close_shape_editor(PostReceivers& r, COMMAND_POST& p);
bool preference_changed(PostReceivers& r, COMMAND_POST& p);
bool curve_visualiser(PostReceivers& r, COMMAND_POST& p);
bool visualiser_states(PostReceivers& r, COMMAND_POST& p);
bool shape_editor_layout(PostReceivers& r, COMMAND_POST& p);
bool tool_reset(PostReceivers& r, COMMAND_POST& p);
bool curve_flash(PostReceivers& r, COMMAND_POST& p);

// Where one of the 24 preferences goes: with no window the frame keeps it for the next one; a
// window takes indices up to 22 for its parts; the panel gets every one.
void hand_preference(FrameReceiver& frame, PanelReceiver* panel, int index, bool on, bool from_engine);

// The engine's zoom window (left, right) moved into 0..1 and widened to 0.01 at least.
std::array<float, 2> zoom_in_range(float left, float right) noexcept;

} // namespace tessmar::editor::session
