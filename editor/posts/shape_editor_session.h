// The shape-editor session of the engine's posts: the frame's copy of the edited generator, the one
// window (created by the first generator or knob state the engine sends, then only shown and
// hidden), what its parts are handed, and the preferences it takes. Each handler has the
// dispatcher's signature; the dispatcher's table says which codes it serves (post_dispatcher.cpp).
#pragma once

#include "posts/post_receivers.h"

#include <array>

namespace tessmar::editor::session
{

bool open_shape_editor(PostReceivers& r, POST_RECORD& p);
bool refresh_edited_sg(PostReceivers& r, POST_RECORD& p);
bool clear_shape_history(PostReceivers& r, POST_RECORD& p);
bool edited_shape(PostReceivers& r, POST_RECORD& p);
bool end_multi_shape_edit(PostReceivers& r, POST_RECORD& p);
bool engine_shape(PostReceivers& r, POST_RECORD& p);
bool morph_position(PostReceivers& r, POST_RECORD& p);
bool undo_all_available(PostReceivers& r, POST_RECORD& p);
bool select_block_tool(PostReceivers& r, POST_RECORD& p);
bool zoom_window(PostReceivers& r, POST_RECORD& p);
bool editor_mode(PostReceivers& r, POST_RECORD& p);
bool shape_speed(PostReceivers& r, POST_RECORD& p);
bool replace_shape(PostReceivers& r, POST_RECORD& p);
bool segment_highlight(PostReceivers& r, POST_RECORD& p);
bool knob_state(PostReceivers& r, POST_RECORD& p);
bool tool_message(PostReceivers& r, POST_RECORD& p);
bool close_shape_editor(PostReceivers& r, POST_RECORD& p);
bool preference_changed(PostReceivers& r, POST_RECORD& p);
bool curve_visualiser(PostReceivers& r, POST_RECORD& p);
bool visualiser_states(PostReceivers& r, POST_RECORD& p);
bool shape_editor_layout(PostReceivers& r, POST_RECORD& p);
bool tool_reset(PostReceivers& r, POST_RECORD& p);
bool curve_flash(PostReceivers& r, POST_RECORD& p);

// Where one of the 24 preferences goes: with no window the frame keeps it for the next one; a
// window takes indices up to 22 for its parts; the panel gets every one.
void hand_preference(FrameReceiver& frame, PanelReceiver* panel, int index, bool on, bool from_engine);

// The engine's zoom window (left, right) moved into 0..1 and widened to 0.01 at least.
std::array<float, 2> zoom_in_range(float left, float right) noexcept;

} // namespace tessmar::editor::session
