// Posts by name: one small struct per post code (or per family of codes that carry the same fields),
// whose `wire` says once which field of the record (POST_RECORD) carries which value. The same
// `wire` builds a post (POST_SENDER::send) and reads one (posts::read), so a sender and its receiver
// cannot disagree on a field's place, and the record's layout is unchanged.
//
// Checked against the code table (post_codes.h) when compiled: a payload must have the pointer type
// of its code's payload kind, a code without payload carries none, the second payload exists for the
// two codes that have one, and a struct's code lies in the table.
//
// Building a post touches only the stack: the one allocation is the record the outbox appends, as for
// every post.
#pragma once

#include "command_post.h"
#include "post_codes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

class KALP_SHAPE_Store;
class SG;
struct SG_EDITOR_SGC_FOR_GUI_UPDATE;
struct VISUALIZER_for_WTS_Structure;
struct VISUALIZER_STATE_RECORD;
struct PresetListHolder;
struct KNOB_DISPLAY_RECORD;
namespace juce
{
class XmlElement;
}

// The generator a post is about (the record's a..d): rank, level, effect and generator number.
struct PostTarget
{
    int32_t rk = 0, lv = 0, fx = 0, sg = 0;

    // About no generator in particular.
    static constexpr PostTarget none() noexcept { return { -1, -1, -1, -1 }; }
    // A panel element's generator: its level and number.
    static constexpr PostTarget element(int32_t level, int32_t number) noexcept { return { 0, level, 0, number }; }
    static constexpr PostTarget element(const FFX_Element& e) noexcept { return element(e.level, e.number); }
    // A generator's identity from its data block (any type with ID_RK, ID_LV, ID_FX and ID_SG).
    template <class Data>
    static constexpr PostTarget of(const Data& d) noexcept
    {
        return { d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG };
    }

    bool operator==(const PostTarget&) const = default;
};

namespace posts
{

// The pointer type a payload kind stands for.
template <PostPayload kind>
struct payload_type
{
    using type = void;
};
#define TESSMAR_PAYLOAD_TYPE(kind, pointer) \
    template <>                             \
    struct payload_type<PostPayload::kind>  \
    {                                       \
        using type = pointer;               \
    };
TESSMAR_PAYLOAD_TYPE(shape_store, KALP_SHAPE_Store*)
TESSMAR_PAYLOAD_TYPE(shape_generator, SG*)
TESSMAR_PAYLOAD_TYPE(element_list, std::vector<FFX_Element*>*)
TESSMAR_PAYLOAD_TYPE(midi_map, std::vector<MIDIMAP_Structure*>*)
TESSMAR_PAYLOAD_TYPE(knob_state, SG_EDITOR_SGC_FOR_GUI_UPDATE*)
TESSMAR_PAYLOAD_TYPE(visualiser, VISUALIZER_for_WTS_Structure*)
TESSMAR_PAYLOAD_TYPE(visualiser_state, VISUALIZER_STATE_RECORD*)
TESSMAR_PAYLOAD_TYPE(status_value, float*)
TESSMAR_PAYLOAD_TYPE(text, char*)
TESSMAR_PAYLOAD_TYPE(order, int32_t*)
TESSMAR_PAYLOAD_TYPE(preset_list, PresetListHolder*)
#undef TESSMAR_PAYLOAD_TYPE

constexpr bool has_payload(int32_t code) noexcept
{
    return post_payload(code) != PostPayload::none;
}

// A struct's payload field for a code of a family: the kind's pointer, or nothing to set.
template <int32_t code>
using payload_field_t =
    std::conditional_t<has_payload(code), typename payload_type<post_payload(code)>::type, std::nullptr_t>;

// The second payload's type: only two codes carry one.
template <int32_t code>
struct payload2_type
{
    using type = void;
};
template <>
struct payload2_type<PostCode::element_update>
{
    using type = KNOB_DISPLAY_RECORD*;
};
template <>
struct payload2_type<PostCode::load_preset>
{
    using type = juce::XmlElement*;
};

constexpr bool in_table(int32_t code) noexcept
{
    for (const auto& r : kPostRows)
        if (r.code == code)
            return true;
    return false;
}

// The sender's mark a code's posts carry unless their struct says otherwise: 1 on commands.
constexpr bool commands_mark(int32_t code) noexcept
{
    for (const auto& r : kPostRows)
        if (r.code == code)
            return r.direction == PostDirection::to_engine;
    return false;
}

// Opens every post struct: its code and the sender's mark (1 on commands to the engine, 0 on replies,
// unless the struct gives it).
#define TESSMAR_POST_OF(C) TESSMAR_POST_FIELDS(C, ::posts::commands_mark(C), false)
// The same for a code whose post is about one generator: it is sent with POST_SENDER::send_to.
#define TESSMAR_POST_TO(C) TESSMAR_POST_FIELDS(C, ::posts::commands_mark(C), true)
#define TESSMAR_POST_FIELDS(C, Flag, Addressed)                                                       \
    static_assert(::posts::in_table(C), "a post struct's code must be in the table of post_codes.h"); \
    static constexpr int32_t code = C;                                                                \
    static constexpr bool flag = Flag;                                                                \
    static constexpr bool addressed = Addressed

namespace detail
{
template <class T>
constexpr int32_t to_int(const T& v) noexcept
{
    if constexpr (std::is_same_v<T, bool>)
        return v ? 1 : 0;
    else
        return static_cast<int32_t>(v);
}
template <class T>
constexpr float to_float(const T& v) noexcept
{
    if constexpr (std::is_same_v<T, bool>)
        return v ? 1.0f : 0.0f;
    else
        return static_cast<float>(v);
}
template <class T>
constexpr T from_int(int32_t v) noexcept
{
    // Senders write 1 for true; the receivers have always taken nothing else for it.
    if constexpr (std::is_same_v<T, bool>)
        return v == 1;
    else
        return static_cast<T>(v);
}
template <class T>
constexpr T from_float(float v) noexcept
{
    if constexpr (std::is_same_v<T, bool>)
        return v > 0.5f;
    else if constexpr (std::is_integral_v<T>)
        // Not a number or out of range reads as 0 rather than as undefined behaviour.
        return v > -2147483520.0f && v < 2147483520.0f ? static_cast<T>(v) : T {};
    else
        return static_cast<T>(v);
}

// Checks a payload field's type against the code's row of the table.
template <int32_t code, class T>
constexpr void check_payload() noexcept
{
    using expected = typename payload_type<post_payload(code)>::type;
    static_assert(!std::is_void_v<expected>, "this code carries no payload (post_codes.h)");
    static_assert(std::is_same_v<T, expected>, "the payload's type differs from its code's payload kind");
}
template <int32_t code, class T>
constexpr void check_payload2() noexcept
{
    using expected = typename payload2_type<code>::type;
    static_assert(!std::is_void_v<expected>, "this code carries no second payload");
    static_assert(std::is_same_v<T, expected>, "the second payload's type differs from its code's");
}

// Writes a struct's fields into a record.
template <int32_t code>
struct Writer
{
    POST_RECORD& p;
    void target(const PostTarget& t) const noexcept
    {
        p.a = t.rk;
        p.b = t.lv;
        p.c = t.fx;
        p.d = t.sg;
    }
    // clang-format off
    template <class T> void val1(const T& v) const noexcept { p.val1 = to_float(v); }
    template <class T> void val2(const T& v) const noexcept { p.val2 = to_float(v); }
    template <class T> void val3(const T& v) const noexcept { p.val3 = to_float(v); }
    template <class T> void val4(const T& v) const noexcept { p.val4 = to_float(v); }
    template <class T> void e(const T& v) const noexcept { p.e = to_int(v); }
    template <class T> void f(const T& v) const noexcept { p.f = to_int(v); }
    template <class T> void g(const T& v) const noexcept { p.g = to_int(v); }
    template <class T> void h(const T& v) const noexcept { p.h = to_int(v); }
    // clang-format on
    template <class T>
    void payload(T* const& v) const noexcept
    {
        check_payload<code, T*>();
        p.payload = v;
    }
    template <class T>
    void payload2(T* const& v) const noexcept
    {
        check_payload2<code, T*>();
        p.payload2 = v;
    }
    void text(char* const& v) const noexcept { p.text = v; }
};

// Reads a record's fields into a struct (payloads and text are copied, not taken).
template <int32_t code>
struct Reader
{
    const POST_RECORD& p;
    void target(const PostTarget&) const noexcept {} // fixed by the code
    // clang-format off
    template <class T> void val1(T& v) const noexcept { v = from_float<T>(p.val1); }
    template <class T> void val2(T& v) const noexcept { v = from_float<T>(p.val2); }
    template <class T> void val3(T& v) const noexcept { v = from_float<T>(p.val3); }
    template <class T> void val4(T& v) const noexcept { v = from_float<T>(p.val4); }
    template <class T> void e(T& v) const noexcept { v = from_int<T>(p.e); }
    template <class T> void f(T& v) const noexcept { v = from_int<T>(p.f); }
    template <class T> void g(T& v) const noexcept { v = from_int<T>(p.g); }
    template <class T> void h(T& v) const noexcept { v = from_int<T>(p.h); }
    // clang-format on
    template <class T>
    void payload(T*& v) const noexcept
    {
        check_payload<code, T*>();
        v = static_cast<T*>(p.payload);
    }
    template <class T>
    void payload2(T*& v) const noexcept
    {
        check_payload2<code, T*>();
        v = static_cast<T*>(p.payload2);
    }
    void text(char*& v) const noexcept { v = p.text; }
};
} // namespace detail

// The record a struct stands for, with the code and mark of its struct and the target (a..d) of an
// addressed code; fields the struct does not name keep the record's defaults.
template <class P>
POST_RECORD to_record(P post, const PostTarget& target = {}) noexcept
{
    POST_RECORD record;
    record.flag = P::flag ? 1 : 0;
    if constexpr (requires { post.error; })
        record.code = post.error;
    else
        record.code = P::code;
    record.a = target.rk;
    record.b = target.lv;
    record.c = target.fx;
    record.d = target.sg;
    post.wire(detail::Writer<P::code> { record });
    return record;
}

// The struct a received record stands for; the record should carry the struct's code.
template <class P>
P read(const POST_RECORD& record) noexcept
{
    P post {};
    post.wire(detail::Reader<P::code> { record });
    return post;
}

// The generator a received record is about (its a..d).
constexpr PostTarget target_of(const POST_RECORD& record) noexcept
{
    return { record.a, record.b, record.c, record.d };
}

// ---- codes that carry nothing but themselves ---------------------------------------------------------

// A bare signal about no generator (a..d = -1).
template <int32_t C>
struct signal
{
    TESSMAR_POST_OF(C);
    template <class Io>
    void wire(const Io& io)
    {
        io.target(PostTarget::none());
    }
};

// A preset load that failed: one of the load error codes, chosen when it happens.
struct load_failure
{
    TESSMAR_POST_OF(PostCode::load_failed);
    int32_t error = PostCode::load_failed; // the post's code: load_failed .. load_too_short
    template <class Io>
    void wire(const Io& io)
    {
        io.target(PostTarget::none());
    }
};

// ---- engine to editor --------------------------------------------------------------------------------

struct shape_preview_pulse
{
    TESSMAR_POST_TO(PostCode::shape_preview_pulse);
    int32_t shape = 0;   // the strip preview that pulses
    bool speeds = false; // pulse as a speed change
    template <class Io>
    void wire(const Io& io)
    {
        io.e(shape);
        io.f(speeds);
    }
};

// One strip preview shows a copy of a shape, or the editor holds one stored shape of its copy.
template <int32_t C>
struct shape_at
{
    TESSMAR_POST_TO(C);
    int32_t shape_index = 0;
    KALP_SHAPE_Store* shape = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.e(shape_index);
        io.payload(shape);
    }
};
using shape_preview = shape_at<PostCode::shape_preview>;
using editor_shape = shape_at<PostCode::editor_shape>;
using shape_replace = shape_at<PostCode::shape_replace>;
using element_shape = shape_at<PostCode::element_shape>;

struct panel_proportion
{
    TESSMAR_POST_OF(PostCode::panel_proportion);
    float proportion = 0.0f; // width/height of the structure
    int32_t panel_mode = 0;  // 0 while the panel is hidden
    bool locked = false;     // the proportion is locked
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(proportion);
        io.e(panel_mode);
        io.f(locked);
    }
};

// A text for the editor: the preset to show, the file saved, the preset chosen by MIDI.
template <int32_t C>
struct text_post
{
    TESSMAR_POST_OF(C);
    char* text = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.text(text);
    }
};
using preset_shown = text_post<PostCode::preset_shown>;
using preset_saved = text_post<PostCode::preset_saved>;
using preset_from_midi = text_post<PostCode::preset_from_midi>;

struct input_meter
{
    TESSMAR_POST_OF(PostCode::input_meter);
    float left = 0.0f, right = 0.0f; // peaks of the block
    bool host_stopped = false;
    bool host_transport = false; // the host has a transport at all
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(left);
        io.val2(right);
        io.e(host_stopped);
        io.f(host_transport);
    }
};

struct output_meter
{
    TESSMAR_POST_OF(PostCode::output_meter);
    float left = 0.0f, right = 0.0f; // peaks of the block
    bool is_output = true;           // the mark of the output's meter
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(left);
        io.val2(right);
        io.e(is_output);
    }
};

struct engine_value
{
    TESSMAR_POST_OF(PostCode::engine_value);
    float* value = nullptr; // float[1], owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.payload(value);
    }
};

struct element_list
{
    TESSMAR_POST_OF(PostCode::element_list);
    float proportion = 0.0f;
    int32_t edited = 0;                            // the structure is being edited
    bool complete = false;                         // a whole list, which the panel may adopt
    std::vector<FFX_Element*>* elements = nullptr; // owned by the post, with its elements
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(proportion);
        io.e(edited);
        io.g(complete);
        io.payload(elements);
    }
};

struct element_update
{
    TESSMAR_POST_TO(PostCode::element_update);
    float in = 0.0f, out = 0.0f, follow = 0.0f;
    bool has_child = false; // a followed child gives the follow value
    int32_t panel_index = 0;
    int32_t grid_x = 0, grid_y = 0;
    int32_t shape_count = 0;
    KALP_SHAPE_Store* shape = nullptr;      // owned by the post, or null
    KNOB_DISPLAY_RECORD* display = nullptr; // owned by the post, or null
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(in);
        io.val2(out);
        io.val3(follow);
        io.val4(has_child);
        io.e(panel_index);
        io.f(grid_x);
        io.g(grid_y);
        io.h(shape_count);
        io.payload(shape);
        io.payload2(display);
    }
};

struct element_highlight
{
    TESSMAR_POST_TO(PostCode::element_highlight);
    int32_t panel_index = 0;
    bool on = false;
    template <class Io>
    void wire(const Io& io)
    {
        io.e(panel_index);
        io.f(on);
    }
};

struct element_sg_flag
{
    TESSMAR_POST_TO(PostCode::element_sg_flag);
    int32_t panel_index = 0;
    int32_t master_visible = 0; // the master's visible byte
    template <class Io>
    void wire(const Io& io)
    {
        io.e(panel_index);
        io.f(master_visible);
    }
};

template <int32_t C>
struct visualiser_post
{
    TESSMAR_POST_OF(C);
    VISUALIZER_for_WTS_Structure* snapshot = nullptr; // owned by the post, with its points
    template <class Io>
    void wire(const Io& io)
    {
        io.payload(snapshot);
    }
};
using panel_visualiser = visualiser_post<PostCode::panel_visualiser>;

struct visualiser_states
{
    TESSMAR_POST_OF(PostCode::visualiser_states);
    VISUALIZER_STATE_RECORD* record = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.payload(record);
    }
};

struct value_text
{
    TESSMAR_POST_TO(PostCode::value_text);
    int32_t panel_index = 0;
    bool flash = false;   // an empty text flashes the value
    char* text = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.e(panel_index);
        io.f(flash);
        io.text(text);
    }
};

struct parameter_value
{
    TESSMAR_POST_OF(PostCode::parameter_value);
    float value = 0.0f;
    int32_t knob = -1; // the panel index of the knob, -1: only the undo state
    int32_t undo_count = 0, redo_count = 0;
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(value);
        io.e(knob);
        io.f(undo_count);
        io.g(redo_count);
    }
};

// The engine's show/hide switches changed (its own switch pass sends it to target zeros, a refresh to none).
struct show_hide_changed
{
    TESSMAR_POST_TO(PostCode::show_hide_changed);
    template <class Io>
    void wire(const Io&)
    {
    }
};

struct save_failed
{
    TESSMAR_POST_OF(PostCode::save_failed);
    bool name_restored = false; // the preset name went back
    char* text = nullptr;       // why, owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.target(PostTarget::none());
        io.e(name_restored);
        io.text(text);
    }
};

struct preset_state
{
    TESSMAR_POST_OF(PostCode::preset_state);
    int32_t number = 0;
    int32_t lock_mode = 0; // the lock mode + 1
    bool midi_learn = false;
    bool first_flag = false, second_flag = false, third_flag = false, fourth_flag = false;
    char* name = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(number);
        io.val2(lock_mode);
        io.val3(midi_learn);
        io.e(first_flag);
        io.f(third_flag);
        io.g(fourth_flag);
        io.h(second_flag);
        io.text(name);
    }
};

// The shape editor opens on, or refreshes from, a copy of the generator.
template <int32_t C>
struct shape_editor_copy
{
    TESSMAR_POST_TO(C);
    float screen_div = 0.0f, screen_div_follow = 0.0f;
    SG* copy = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(screen_div);
        io.val2(screen_div_follow);
        io.payload(copy);
    }
};
using editor_open = shape_editor_copy<PostCode::editor_open>;
using editor_refresh_hidden = shape_editor_copy<PostCode::editor_refresh_hidden>;

struct engine_shape
{
    TESSMAR_POST_TO(PostCode::engine_shape);
    bool on_shape = false;             // the morph rests on a stored shape
    KALP_SHAPE_Store* shape = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(on_shape);
        io.payload(shape);
    }
};

// The edited generator's morph position; the follow code moves its followed values with it.
template <int32_t C>
struct morph_position_post
{
    TESSMAR_POST_TO(C);
    float position = 0.0f;
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(position);
    }
};
using morph_position = morph_position_post<PostCode::morph_position>;
using morph_position_follow = morph_position_post<PostCode::morph_position_follow>;

struct editor_mode
{
    TESSMAR_POST_TO(PostCode::editor_mode);
    int32_t mode = 0; // the edited generator's SG_MODE
    template <class Io>
    void wire(const Io& io)
    {
        io.e(mode);
    }
};

struct multi_undo_available
{
    TESSMAR_POST_OF(PostCode::multi_undo_available);
    bool available = false;
    template <class Io>
    void wire(const Io& io)
    {
        io.target(PostTarget::none());
        io.e(available);
    }
};

struct midi_map
{
    TESSMAR_POST_OF(PostCode::midi_map);
    bool learning = false;
    bool keep_learned = false;
    int32_t option = 0;
    std::vector<MIDIMAP_Structure*>* map = nullptr; // owned by the post, with its mappings
    template <class Io>
    void wire(const Io& io)
    {
        io.e(learning);
        io.f(keep_learned);
        io.g(option);
        io.payload(map);
    }
};

struct zoom_window
{
    TESSMAR_POST_OF(PostCode::zoom_window);
    float start = 0.0f, end = 1.0f, extra = 0.0f;
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(start);
        io.val2(end);
        io.val3(extra);
    }
};

struct shape_speed
{
    TESSMAR_POST_TO(PostCode::shape_speed);
    float speed = 0.0f;
    int32_t shape_index = 0;
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(speed);
        io.e(shape_index);
    }
};

// Sent by the engine with the command mark.
struct knob_state
{
    TESSMAR_POST_FIELDS(PostCode::knob_state, true, true);
    SG_EDITOR_SGC_FOR_GUI_UPDATE* state = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.payload(state);
    }
};

struct tool_message
{
    TESSMAR_POST_TO(PostCode::tool_message);
    char* text = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.text(text);
    }
};

struct preference_changed
{
    TESSMAR_POST_OF(PostCode::preference_changed);
    int32_t index = 0;
    bool now = false;     // the preference's new state
    bool failed = false;  // the write failed
    char* text = nullptr; // why it failed, owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.e(index);
        io.f(now);
        io.g(failed);
        io.text(text);
    }
};

// ---- editor to engine --------------------------------------------------------------------------------

// A command about no generator with one value (a..d = -1).
template <int32_t C>
struct refresh
{
    TESSMAR_POST_OF(C);
    int32_t index = 0; // the panel index, or 0
    template <class Io>
    void wire(const Io& io)
    {
        io.target(PostTarget::none());
        io.e(index);
    }
};
using resend_all_texts = refresh<PostCode::resend_all_texts>;
using wake_knob_refresh = refresh<PostCode::wake_knob_refresh>;

// A command with one setting (a..d = 0): the preset's flags and number, the lock mode, the editor's
// height and display option.
template <int32_t C>
struct setting
{
    TESSMAR_POST_OF(C);
    int32_t value = 0;
    template <class Io>
    void wire(const Io& io)
    {
        io.e(value);
    }
};
using set_lock_mode = setting<PostCode::set_lock_mode>;
using set_editor_height = setting<PostCode::set_editor_height>;
using preset_modified = setting<PostCode::preset_modified>;
using preset_favourite = setting<PostCode::preset_favourite>;
using preset_third_flag = setting<PostCode::preset_third_flag>;
using preset_fourth_flag = setting<PostCode::preset_fourth_flag>;
using set_preset_number = setting<PostCode::set_preset_number>;
using keep_midi_learn = setting<PostCode::keep_midi_learn>;
using editor_display_option = setting<PostCode::editor_display_option>;
using midi_option_flag = setting<PostCode::midi_option_flag>;
using midi_option_value = setting<PostCode::midi_option_value>;

struct midi_learn_mode
{
    TESSMAR_POST_OF(PostCode::midi_learn_mode);
    bool on = false;
    bool send_map = false; // answer with the MIDI map
    template <class Io>
    void wire(const Io& io)
    {
        io.e(on);
        io.f(send_map);
    }
};

struct set_preference
{
    TESSMAR_POST_OF(PostCode::set_preference);
    int32_t index = 0;
    bool on = false;
    char* folder = nullptr; // the folder the preference names, or null; owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.e(index);
        io.f(on);
        io.text(folder);
    }
};

// A knob value for the engine's knob history (a..d = 0).
template <int32_t C>
struct knob_value
{
    TESSMAR_POST_OF(C);
    int32_t index = 0; // the panel index
    float value = 0.0f;
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(value);
        io.e(index);
    }
};
using store_master_value = knob_value<PostCode::store_master_value>;
using store_knob_value = knob_value<PostCode::store_knob_value>;
using overwrite_knob_value = knob_value<PostCode::overwrite_knob_value>;
using resend_value_text = knob_value<PostCode::resend_value_text>;

struct learn_parameter
{
    TESSMAR_POST_TO(PostCode::learn_parameter);
    int32_t host_index = 0; // the host parameter
    bool forget = false;    // forget this one's mapping
    bool learn = false;     // arm learning for it
    template <class Io>
    void wire(const Io& io)
    {
        io.e(host_index);
        io.f(forget);
        io.g(learn);
    }
};

struct open_shape_editor
{
    TESSMAR_POST_TO(PostCode::open_shape_editor);
    float start = 0.0f, end = 1.0f, extra = 0.0f; // the zoom window the editor opens on
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(start);
        io.val2(end);
        io.val3(extra);
    }
};

// A master knob's manual value (a..d = 0).
struct set_master_value
{
    TESSMAR_POST_OF(PostCode::set_master_value);
    int32_t master = 0; // the master's index
    int32_t manual = 0;
    template <class Io>
    void wire(const Io& io)
    {
        io.e(master);
        io.f(manual);
    }
};

struct set_unit_code
{
    TESSMAR_POST_TO(PostCode::set_unit_code);
    int32_t unit = 0;
    template <class Io>
    void wire(const Io& io)
    {
        io.f(unit);
    }
};

// An edit of a curve display's morph shapes, from the panel's menus (a..d: the display's element).
template <int32_t C>
struct morph_edit
{
    TESSMAR_POST_TO(C);
    float range = 0.0f, offset = 0.0f;
    int32_t choice = 0;                 // the menu's index or option
    payload_field_t<C> shape = nullptr; // owned by the post, or null; only for codes with a shape
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(range);
        io.val2(offset);
        io.e(choice);
        if constexpr (has_payload(C))
            io.payload(shape);
    }
};
using insert_morph = morph_edit<PostCode::insert_morph>;
using remove_morph = morph_edit<PostCode::remove_morph>;
using start_with_morph = morph_edit<PostCode::start_with_morph>;
using reverse_morphs = morph_edit<PostCode::reverse_morphs>;
using apply_range_to_shapes = morph_edit<PostCode::apply_range_to_shapes>;
using basic_morphs = morph_edit<PostCode::basic_morphs>;
using basic_retime = morph_edit<PostCode::basic_retime>;

struct reset_visualisers
{
    TESSMAR_POST_OF(PostCode::reset_visualisers);
    float display = 0.0f, output = 0.0f; // which display (-1: the curve view's) and which output
    float range_start = 0.0f, range_end = 1.0f;
    int32_t x = 0, y = 0, w = 0, h = 0; // the display's rectangle
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(display);
        io.val2(output);
        io.val3(range_start);
        io.val4(range_end);
        io.e(x);
        io.f(y);
        io.g(w);
        io.h(h);
    }
};

struct set_preset_list
{
    TESSMAR_POST_OF(PostCode::set_preset_list);
    PresetListHolder* list = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.payload(list);
    }
};

// A command with a text (a..d = 0).
template <int32_t C>
struct text_command
{
    TESSMAR_POST_OF(C);
    char* text = nullptr; // owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.text(text);
    }
};
using set_preset_name = text_command<PostCode::set_preset_name>;

struct save_preset
{
    TESSMAR_POST_OF(PostCode::save_preset);
    bool in_pack = false;
    bool user = true; // a save the user asked for
    bool favourite = false;
    bool silent = false;    // no reply
    char* path = nullptr;   // owned by the post
    char* prefix = nullptr; // the file name's prefix outside a pack, or null; owned by the post
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(in_pack);
        io.e(user);
        io.f(favourite);
        io.g(silent);
        io.text(path);
        io.payload(prefix);
    }
};

// The file an auto-save session would save the playing preset into when the next preset loads:
// the preset bar's, while its session is on; no text while none is.
struct autosave_target
{
    TESSMAR_POST_OF(PostCode::autosave_target);
    bool session = false; // an auto-save session is on
    bool in_pack = false;
    char* path = nullptr; // owned by the post; null while the session knows no file
    template <class Io>
    void wire(const Io& io)
    {
        io.e(session);
        io.val1(in_pack);
        io.text(path);
    }
};

struct load_preset
{
    TESSMAR_POST_OF(PostCode::load_preset);
    int32_t origin = 0;                  // 3 from the preset bar, 0 from a dropped file
    char* path = nullptr;                // owned by the post
    char* shown_name = nullptr;          // the name to show, eight-bit; owned by the post, or null
    juce::XmlElement* element = nullptr; // the preset, read already; owned by the post, or null
    template <class Io>
    void wire(const Io& io)
    {
        io.e(origin);
        io.text(path);
        io.payload(shown_name);
        io.payload2(element);
    }
};

// A command about the edited generator (a..d) with up to two values and a payload of its code's kind.
template <int32_t C, bool Flag = commands_mark(C)>
struct shape_command
{
    TESSMAR_POST_FIELDS(C, Flag, true);
    int32_t index = 0; // the shape, count or option
    int32_t extra = 0; // a second value where the code has one
    float value = 0.0f;
    payload_field_t<C> payload = nullptr; // owned by the post; only for codes with a payload
    template <class Io>
    void wire(const Io& io)
    {
        io.val1(value);
        io.e(index);
        io.f(extra);
        if constexpr (has_payload(C))
            io.payload(payload);
    }
};
using close_shape_editor = shape_command<PostCode::close_shape_editor>;
using commit_shape = shape_command<PostCode::commit_shape>;
using refresh_morph = shape_command<PostCode::refresh_morph>;
using replace_shape = shape_command<PostCode::replace_shape>;
using optimise_morphs = shape_command<PostCode::optimise_morphs>;
using simplify_shapes = shape_command<PostCode::simplify_shapes>;
using load_morph_set = shape_command<PostCode::load_morph_set>;
using add_shape = shape_command<PostCode::add_shape>;
using append_shape = shape_command<PostCode::append_shape>;
using delete_shape = shape_command<PostCode::delete_shape>;
using undo_all_shapes = shape_command<PostCode::undo_all_shapes>;
using clear_multi_undo = shape_command<PostCode::clear_multi_undo>;
using reorder_shapes = shape_command<PostCode::reorder_shapes>;
using select_shape = shape_command<PostCode::select_shape>;
using browser_opened = shape_command<PostCode::browser_opened>;
using set_morph_mode = shape_command<PostCode::set_morph_mode>;
using set_pencil_mode = shape_command<PostCode::set_pencil_mode>;
using set_grid_x = shape_command<PostCode::set_grid_x>;
using set_grid_y = shape_command<PostCode::set_grid_y>;
using set_grid_link = shape_command<PostCode::set_grid_link>;
using set_grid_snap = shape_command<PostCode::set_grid_snap>;
using set_input_knob = shape_command<PostCode::set_input_knob>;
using connect_modulator = shape_command<PostCode::connect_modulator>;
using release_input_knob = shape_command<PostCode::release_input_knob>;
using set_shape_speed = shape_command<PostCode::set_shape_speed, false>; // sent unmarked
using push_shape = shape_command<PostCode::push_shape>;

// The shape, count or option that a shape command (index) or a morph edit (choice) names: both
// families keep it in one place, so a handler of many of their codes reads it once.
inline int32_t shape_index_of(const POST_RECORD& record) noexcept
{
    return read<shape_command<PostCode::select_shape>>(record).index;
}

} // namespace posts

template <class P>
void POST_SENDER::send(P post)
{
    static_assert(!P::addressed, "this code's post is about a generator: send_to(target, post)");
    append(posts::to_record(post), false);
}

template <class P>
void POST_SENDER::send_to(const PostTarget& target, P post)
{
    static_assert(P::addressed, "this code's post is about no generator: send(post)");
    append(posts::to_record(post, target), false);
}

template <class P>
void POST_SENDER::send_coalesced(const PostTarget& target, P post)
{
    static_assert(P::addressed, "only a post about a generator is coalesced, by its target");
    append(posts::to_record(post, target), true);
}
