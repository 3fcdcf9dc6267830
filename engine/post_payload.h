// What a post's `payload` holds, fixed by its code: the post deleter frees it by this kind.
#pragma once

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

// The payload kind of a code; `none` for codes outside 502..1078.
PostPayload post_payload(int code) noexcept;
