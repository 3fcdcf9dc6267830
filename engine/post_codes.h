// Every post code between engine and editor, in one table: X(name, number, direction, payload kind).
//
// The enum PostCode, post_payload(), the code ranges and the dispatchers' case labels all come from
// here; a code is never written as a bare number elsewhere (tools/check-post-codes.sh).
#pragma once

#include <cstdint>

// Which dispatcher executes a code: the editor's (replies of the engine) or the engine's (commands).
enum class PostDirection
{
    to_editor,
    to_engine
};

// What a post's `payload` holds, fixed by its code: the post deleter frees it by this kind.
enum class PostPayload
{
    none,             // left alone: a receiver frees or adopts it
    shape_store,      // KALP_SHAPE_Store*
    shape_generator,  // SG*
    element_list,     // std::vector<FFX_Element*>*, with its elements
    midi_map,         // std::vector<MIDIMAP_Structure*>*, with its mappings
    knob_state,       // SG_EDITOR_SGC_FOR_GUI_UPDATE*
    visualiser,       // VISUALIZER_for_WTS_Structure*, with its points
    visualiser_state, // VISUALIZER_STATE_RECORD*
    status_value,     // float[1]
    text,             // char[]
    order,            // int32_t[]
    preset_list       // PresetListHolder*
};

// clang-format off

// Engine to editor. The shape-preview codes (the first three) are executed by the editor window,
// the rest by the main frame. Codes with nothing to do are kept so that every number is named.
#define TESSMAR_POSTS_TO_EDITOR(X) \
    X(shape_preview_pulse,    502, to_editor, none)             /* strip preview e pulses */ \
    X(shape_previews_clear,   503, to_editor, none)             /* every strip preview deleted */ \
    X(shape_preview,          504, to_editor, shape_store)      /* strip preview e shows the copy */ \
    X(panel_proportion,       505, to_editor, none)             /* width/height lock of the structure */ \
    X(preset_list_rebuild,    506, to_editor, none) \
    X(preset_shown,           507, to_editor, none)             /* text: the preset name to show */ \
    X(preset_saved,           508, to_editor, none)             /* text: the file to add to the cache */ \
    X(input_meter,            509, to_editor, none) \
    X(output_meter,           510, to_editor, none) \
    X(preset_from_midi,       511, to_editor, none) \
    X(engine_value,           512, to_editor, status_value) \
    X(element_list,           513, to_editor, element_list) \
    X(unused_514,             514, to_editor, none) \
    X(element_update,         515, to_editor, shape_store)      /* payload2: KNOB_DISPLAY_RECORD */ \
    X(element_sg_flag,        516, to_editor, none) \
    X(element_shape,          517, to_editor, shape_store)      /* freed here only when never adopted */ \
    X(panel_visualiser,       518, to_editor, visualiser) \
    X(curve_visualiser,       519, to_editor, visualiser) \
    X(visualiser_states,      520, to_editor, visualiser_state) \
    X(shape_editor_layout,    521, to_editor, none) \
    X(unused_522,             522, to_editor, none) \
    X(tool_reset,             523, to_editor, none) \
    X(curve_flash,            524, to_editor, none) \
    X(curve_flash_reselect,   525, to_editor, none) \
    X(value_text,             526, to_editor, none) \
    X(parameter_value,        527, to_editor, none)             /* also the knob-undo state */ \
    X(show_hide_changed,      528, to_editor, none) \
    X(element_highlight,      529, to_editor, none) \
    X(load_failed,            530, to_editor, none)             /* 530..540: preset load errors 1..11 */ \
    X(load_no_end_marker,     531, to_editor, none) \
    X(load_bad_base64,        532, to_editor, none) \
    X(load_no_entry,          533, to_editor, none) \
    X(load_entry_unreadable,  534, to_editor, none) \
    X(load_no_entry_stream,   535, to_editor, none) \
    X(load_empty_entry,       536, to_editor, none) \
    X(load_bad_xml,           537, to_editor, none) \
    X(load_not_preset,        538, to_editor, none) \
    X(load_no_file,           539, to_editor, none) \
    X(load_too_short,         540, to_editor, none) \
    X(save_failed,            541, to_editor, none)             /* text: why; e = 1: the preset name went back */ \
    X(unused_542,             542, to_editor, none) \
    X(preset_state,           543, to_editor, none) \
    X(panel_layer_redraw,     544, to_editor, none) \
    X(editor_open,            545, to_editor, shape_generator)  /* open the shape editor on this copy */ \
    X(shape_history_clear,    546, to_editor, none) \
    X(editor_refresh,         547, to_editor, shape_generator) \
    X(editor_refresh_hidden,  548, to_editor, shape_generator)  /* shown again only when hidden */ \
    X(device_name,            549, to_editor, none) \
    X(frame_layout,           550, to_editor, none) \
    X(editor_shape,           551, to_editor, shape_store)      /* one stored shape of the copy */ \
    X(morph_drag_start,       552, to_editor, none) \
    X(engine_shape,           553, to_editor, shape_store)      /* the engine's version of the edited shape */ \
    X(morph_drag_end,         554, to_editor, none) \
    X(morph_position,         555, to_editor, none) \
    X(morph_position_follow,  556, to_editor, none)             /* with the slot's output and follow values */ \
    X(multi_undo_available,   557, to_editor, none) \
    X(midi_map,               558, to_editor, midi_map) \
    X(midi_activity,          559, to_editor, none) \
    X(select_block_tool,      560, to_editor, none) \
    X(zoom_window,            561, to_editor, none) \
    X(unused_562,             562, to_editor, none) \
    X(unused_563,             563, to_editor, none) \
    X(unused_564,             564, to_editor, none) \
    X(editor_mode,            565, to_editor, none) \
    X(shape_speed,            566, to_editor, none) \
    X(shape_replace,          567, to_editor, shape_store) \
    X(segment_highlight,      568, to_editor, none) \
    X(knob_state,             569, to_editor, knob_state) \
    X(unused_570,             570, to_editor, none) \
    X(tool_message,           571, to_editor, none) \
    X(editor_close,           572, to_editor, none) \
    X(preference_changed,     573, to_editor, none)             /* g = 1, text: the write failed, why */

// Editor to engine.
#define TESSMAR_POSTS_TO_ENGINE(X) \
    X(open_shape_editor,      1002, to_engine, none) \
    X(open_shape_editor_pencil, 1003, to_engine, none)          /* opens in pencil mode 5 */ \
    X(browser_closed,         1004, to_engine, none) \
    X(set_preference,         1005, to_engine, none) \
    X(browser_opened,         1006, to_engine, none) \
    X(close_shape_editor,     1007, to_engine, none) \
    X(push_host_values,       1009, to_engine, none) \
    X(load_preset,            1010, to_engine, text)            /* payload2: juce::XmlElement */ \
    X(save_preset,            1011, to_engine, text) \
    X(insert_morph,           1012, to_engine, shape_store) \
    X(remove_morph,           1013, to_engine, shape_store) \
    X(start_with_morph,       1014, to_engine, shape_store) \
    X(reverse_morphs,         1015, to_engine, none) \
    X(apply_range_to_shapes,  1016, to_engine, none) \
    X(basic_morphs,           1017, to_engine, none) \
    X(basic_retime,           1018, to_engine, none) \
    X(set_preset_list,        1019, to_engine, preset_list) \
    X(midi_learn_mode,        1020, to_engine, none) \
    X(learn_parameter,        1021, to_engine, none) \
    X(forget_all_learned,     1022, to_engine, none) \
    X(keep_midi_learn,        1023, to_engine, none) \
    X(midi_option_flag,       1024, to_engine, none) \
    X(midi_option_value,      1025, to_engine, none) \
    X(store_default_midi_map, 1026, to_engine, none) \
    X(reset_visualisers,      1027, to_engine, none) \
    X(report_visualisers,     1028, to_engine, none) \
    X(editor_display_option,  1029, to_engine, none) \
    X(set_preset_name,        1030, to_engine, none) \
    X(preset_third_flag,      1031, to_engine, none) \
    X(preset_fourth_flag,     1032, to_engine, none) \
    X(set_preset_number,      1033, to_engine, none) \
    X(preset_modified,        1034, to_engine, none) \
    X(preset_favourite,       1035, to_engine, none) \
    X(refresh_elements,       1036, to_engine, none) \
    X(set_lock_mode,          1037, to_engine, none) \
    X(set_editor_height,      1038, to_engine, none) \
    X(set_master_value,       1039, to_engine, none) \
    X(commit_shape,           1040, to_engine, shape_store) \
    X(refresh_morph,          1041, to_engine, none) \
    X(replace_shape,          1042, to_engine, shape_store) \
    X(optimise_morphs,        1043, to_engine, none) \
    X(simplify_shapes,        1044, to_engine, none) \
    X(load_morph_set,         1045, to_engine, shape_generator) \
    X(resend_shapes,          1046, to_engine, none) \
    X(add_shape,              1047, to_engine, none) \
    X(push_shape,             1048, to_engine, shape_store)     /* old content goes after shape e */ \
    X(append_shape,           1049, to_engine, shape_store) \
    X(delete_shape,           1050, to_engine, none) \
    X(undo_all_shapes,        1051, to_engine, none) \
    X(clear_multi_undo,       1052, to_engine, none) \
    X(reorder_shapes,         1053, to_engine, order) \
    X(select_shape,           1054, to_engine, none) \
    X(request_flash,          1055, to_engine, none) \
    X(request_flash_reselect, 1056, to_engine, none) \
    X(flush_knob,             1057, to_engine, none) \
    X(resend_value_text,      1058, to_engine, none) \
    X(store_master_value,     1059, to_engine, none) \
    X(store_knob_value,       1060, to_engine, none) \
    X(overwrite_knob_value,   1061, to_engine, none) \
    X(knob_undo,              1062, to_engine, none) \
    X(knob_redo,              1063, to_engine, none) \
    X(set_unit_code,          1064, to_engine, none) \
    X(set_morph_mode,         1065, to_engine, none) \
    X(set_pencil_mode,        1066, to_engine, none) \
    X(set_grid_x,             1067, to_engine, none) \
    X(set_grid_y,             1068, to_engine, none) \
    X(set_grid_link,          1069, to_engine, none) \
    X(set_grid_snap,          1070, to_engine, none) \
    X(write_factory_presets,  1071, to_engine, none) \
    X(resend_elements,        1072, to_engine, none) \
    X(set_input_knob,         1073, to_engine, none)            /* while the knob turns */ \
    X(connect_modulator,      1074, to_engine, none) \
    X(release_input_knob,     1075, to_engine, none)            /* when the knob is released */ \
    X(set_shape_speed,        1076, to_engine, none) \
    X(resend_all_texts,       1077, to_engine, none) \
    X(wake_knob_refresh,      1078, to_engine, none) \
    X(autosave_target,        1079, to_engine, none)            /* text: the preset an auto-save would go to */

#define TESSMAR_POSTS(X) TESSMAR_POSTS_TO_EDITOR(X) TESSMAR_POSTS_TO_ENGINE(X)

// clang-format on

// The codes by name; plain ints so that they fit the post's `code` field and case labels.
struct PostCode
{
#define TESSMAR_POST_ENUM(name, number, direction, payload) name = number,
    enum Value : int32_t
    {
        TESSMAR_POSTS(TESSMAR_POST_ENUM)
    };
#undef TESSMAR_POST_ENUM
};

struct PostRow
{
    int32_t code;
    const char* name;
    PostDirection direction;
    PostPayload payload;
};

#define TESSMAR_POST_ROW(name, number, direction, payload) \
    PostRow { number, #name, PostDirection::direction, PostPayload::payload },
inline constexpr PostRow kPostRows[] = { TESSMAR_POSTS(TESSMAR_POST_ROW) };
#undef TESSMAR_POST_ROW

namespace post_codes_detail
{
constexpr int32_t first_of(PostDirection d) noexcept
{
    for (const auto& r : kPostRows)
        if (r.direction == d)
            return r.code;
    return 0;
}
constexpr int32_t last_of(PostDirection d) noexcept
{
    int32_t last = 0;
    for (const auto& r : kPostRows)
        if (r.direction == d)
            last = r.code;
    return last;
}
constexpr bool ascending() noexcept
{
    int32_t previous = 0;
    for (const auto& r : kPostRows)
    {
        if (r.code <= previous)
            return false;
        previous = r.code;
    }
    return true;
}
} // namespace post_codes_detail

static_assert(post_codes_detail::ascending(), "post codes must be unique and in ascending order");

inline constexpr int32_t kFirstEditorPost = post_codes_detail::first_of(PostDirection::to_editor);
inline constexpr int32_t kLastEditorPost = post_codes_detail::last_of(PostDirection::to_editor);
inline constexpr int32_t kFirstEngineCommand = post_codes_detail::first_of(PostDirection::to_engine);
inline constexpr int32_t kLastEngineCommand = post_codes_detail::last_of(PostDirection::to_engine);
static_assert(kLastEditorPost < kFirstEngineCommand, "replies and commands must not interleave");

// A code a post may carry: from the first reply to the last command, gaps included. A post with any
// other code owns nothing and is dropped by every collector.
constexpr bool is_post_code(int code) noexcept
{
    return code >= kFirstEditorPost && code <= kLastEngineCommand;
}

// A code of the engine's command dispatcher.
constexpr bool is_engine_command(int code) noexcept
{
    return code >= kFirstEngineCommand && code <= kLastEngineCommand;
}

// A code of the editor's side: the window's shape previews and the main frame's replies.
constexpr bool is_editor_post(int code) noexcept
{
    return code >= kFirstEditorPost && code <= kLastEditorPost;
}

// The three shape-preview codes the editor window executes itself, after the main frame's dispatcher.
constexpr bool is_shape_preview_post(int code) noexcept
{
    return code >= PostCode::shape_preview_pulse && code <= PostCode::shape_preview;
}

// The payload kind of a code; `none` for codes outside the table.
constexpr PostPayload post_payload(int code) noexcept
{
    switch (code)
    {
#define TESSMAR_POST_PAYLOAD(name, number, direction, payload) \
    case number:                                               \
        return PostPayload::payload;
        TESSMAR_POSTS(TESSMAR_POST_PAYLOAD)
#undef TESSMAR_POST_PAYLOAD
        default:
            return PostPayload::none;
    }
}
