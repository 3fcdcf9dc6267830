// Posts built by name: each struct puts its fields where the receivers have always read them, reads
// back what it wrote, and gives no two fields one place of the record.
#include "command_post.h"
#include "post_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace
{

// Every field of two records, side by side.
void expect_same_record(const POST_RECORD& got, const POST_RECORD& want)
{
    // EXPECT_EQ demands exact equality, floats included. Both records come from the same literals
    // or the same filled struct, so no rounding tolerance is needed.
    EXPECT_EQ(got.flag, want.flag);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.active, want.active);
    // Grouping the four places of the target in one tuple makes a swap show up as a single failure
    // that prints all four numbers side by side.
    EXPECT_EQ(std::make_tuple(got.a, got.b, got.c, got.d), std::make_tuple(want.a, want.b, want.c, want.d));
    EXPECT_EQ(std::make_tuple(got.val1, got.val2, got.val3, got.val4),
              std::make_tuple(want.val1, want.val2, want.val3, want.val4));
    EXPECT_EQ(std::make_tuple(got.e, got.f, got.g, got.h), std::make_tuple(want.e, want.f, want.g, want.h));
    // Payloads are compared by address and not by content, which is why made-up pointers are good
    // enough for these tests.
    EXPECT_EQ(got.payload, want.payload);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.payload2, want.payload2);
}

// The record one send appends, taken out of the outbox (its payloads stay the caller's).
template <class Send>
POST_RECORD sent(Send send)
{
    // A fresh sender for this call, so the outbox can hold nothing but what the callback posts.
    POST_SENDER out;
    send(out);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need a
    // function that returns void.
    EXPECT_EQ(out.outbox->size(), 1u);
    // Copied by value before the delete below. The outbox holds plain pointers, and the record is
    // gone once it is deleted.
    POST_RECORD copy = *out.outbox->front();
    delete out.outbox->front();
    // Empties the list so that the sender is not left with a pointer to the freed record when it
    // is destroyed on return.
    out.outbox->clear();
    return copy;
}

} // namespace

// The struct and the full positional form of the same post give the same record, field for field,
// for codes that use every kind of place: the target, the four values, the four ints, both payloads,
// the text, the commands' mark and the codes that carry their own.
TEST(PostFields, StructsGiveTheRecordsOfThePositionalForm)
{
    // These four addresses point at nothing and must not be dereferenced. They differ from one
    // another, so a payload that lands in the wrong pointer place is noticed.
    auto* shape = reinterpret_cast<KALP_SHAPE_Store*>(0x10);
    auto* display = reinterpret_cast<KNOB_DISPLAY_RECORD*>(0x20);
    auto* element = reinterpret_cast<juce::XmlElement*>(0x30);
    auto* state = reinterpret_cast<SG_EDITOR_SGC_FOR_GUI_UPDATE*>(0x40);
    // A writable array, because the posts' text place is a char* and a string literal would not
    // convert to it.
    char text[] = "x";
    // Four different numbers, so that a target whose parts are swapped cannot pass for the right
    // one.
    const PostTarget target { 1, 2, 3, 4 };

    struct Row
    {
        const char* name;
        std::function<void(POST_SENDER&)> by_name, positional;
    };
    // Posts sent without a target show which one their struct supplies: the positional twins spell
    // out 0, 0, 0, 0 for save_preset, load_preset, preset_state and reset_visualisers, but -1 four
    // times for signal and load_failure. The lambdas capture the locals above by reference, so the
    // rows must not outlive this test body.
    const Row rows[] = {
        { "element_update",
          [&](POST_SENDER& o)
          {
              // Fills all four values, all four ints and both payloads. The flag has_child travels
              // as a float, so true must arrive as 1.0f in the fourth value, after 0.25, 0.5 and
              // 0.75.
              o.send_to(target, posts::element_update { .in = 0.25f,
                                                        .out = 0.5f,
                                                        .follow = 0.75f,
                                                        .has_child = true,
                                                        .panel_index = 7,
                                                        .grid_x = 16,
                                                        .grid_y = 8,
                                                        .shape_count = 3,
                                                        .shape = shape,
                                                        .display = display });
          },
          [&](POST_SENDER& o)
          {
              // The argument order is mark, code, a bool that is false throughout this table, four
              // target numbers, four values, four ints, payload, text, second payload.
              o.send_post_4value(false, PostCode::element_update, false, 1, 2, 3, 4, 0.25f, 0.5f, 0.75f, 1.0f, 7, 16, 8,
                                 3, shape, nullptr, display);
          } },
        { "value_text",
          [&](POST_SENDER& o)
          { o.send_to(target, posts::value_text { .panel_index = 5, .flash = true, .text = text }); },
          [&](POST_SENDER& o)
          { o.send_post(false, PostCode::value_text, false, 1, 2, 3, 4, 0, 0, 0, 5, 1, 0, nullptr, text); } },
        { "save_preset",
          [&](POST_SENDER& o)
          { o.send(posts::save_preset { .in_pack = true, .favourite = true, .silent = false, .path = text }); },
          [&](POST_SENDER& o)
          { o.send_post(true, PostCode::save_preset, false, 0, 0, 0, 0, 1.0f, 0, 0, 1, 1, 0, nullptr, text); } },
        { "load_preset",
          [&](POST_SENDER& o) { o.send(posts::load_preset { .origin = 3, .path = text, .element = element }); },
          [&](POST_SENDER& o)
          {
              // The origin 3 is the first of the four ints, while the XML element takes the last
              // pointer place, behind the text.
              o.send_post_4value(true, PostCode::load_preset, false, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, nullptr, text,
                                 element);
          } },
        { "preset_state",
          [&](POST_SENDER& o)
          {
              // The whole numbers and the switch become floats: 12, 2 and true arrive as 12.0f,
              // 2.0f and 1.0f. The flags true, false, true, false end up as the ints 1, 1, 0, 0,
              // so the record does not keep them in declaration order.
              o.send(posts::preset_state { .number = 12,
                                           .lock_mode = 2,
                                           .midi_learn = true,
                                           .first_flag = true,
                                           .second_flag = false,
                                           .third_flag = true,
                                           .fourth_flag = false,
                                           .name = text });
          },
          [&](POST_SENDER& o)
          {
              o.send_post_4value(false, PostCode::preset_state, false, 0, 0, 0, 0, 12.0f, 2.0f, 1.0f, 0, 1, 1, 0, 0,
                                 nullptr, text, nullptr);
          } },
        { "reset_visualisers",
          [&](POST_SENDER& o)
          {
              // The first four fields go to the values and the rectangle to the ints as 10, 20,
              // 30, 40. Neither form carries a pointer.
              o.send(posts::reset_visualisers { .display = -1.0f,
                                                .output = -1.0f,
                                                .range_start = 0.1f,
                                                .range_end = 0.9f,
                                                .x = 10,
                                                .y = 20,
                                                .w = 30,
                                                .h = 40 });
          },
          [&](POST_SENDER& o)
          {
              o.send_post_4value(true, PostCode::reset_visualisers, false, 0, 0, 0, 0, -1.0f, -1.0f, 0.1f, 0.9f, 10, 20,
                                 30, 40, nullptr, nullptr, nullptr);
          } },
        { "knob_state (sent by the engine with the commands' mark)",
          [&](POST_SENDER& o) { o.send_to(target, posts::knob_state { .state = state }); },
          [&](POST_SENDER& o)
          { o.send_post(true, PostCode::knob_state, false, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, state, nullptr); } },
        { "set_shape_speed (sent without the commands' mark)",
          [&](POST_SENDER& o) { o.send_to(target, posts::set_shape_speed { .index = 2, .value = 1.5f }); },
          [&](POST_SENDER& o) {
              // The false in front is the point of this row: the positional form would take true
              // for a command's mark, and the struct has to know by itself that this code goes
              // without it.
              o.send_post(false, PostCode::set_shape_speed, false, 1, 2, 3, 4, 1.5f, 0, 0, 2, 0, 0, nullptr, nullptr);
          } },
        { "signal", [&](POST_SENDER& o) { o.send(posts::signal<PostCode::curve_flash> {}); },
          [&](POST_SENDER& o)
          { o.send_post(false, PostCode::curve_flash, false, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, nullptr, nullptr); } },
        { "load_failure", [&](POST_SENDER& o) { o.send(posts::load_failure { .error = PostCode::load_bad_xml }); },
          [&](POST_SENDER& o)
          { o.send_post(false, PostCode::load_bad_xml, false, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, nullptr, nullptr); } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The two forms run in separate senders, so neither post can merge with or follow the
        // other.
        expect_same_record(sent(row.by_name), sent(row.positional));
    }
}

// A coalesced post by name updates the older post with the same code and target in place, as the
// positional form does.
TEST(PostFields, CoalescedPostUpdatesTheOlderOne)
{
    POST_SENDER out;
    // The targets differ only in their last number, the smallest difference that must still keep
    // two posts apart.
    const PostTarget first { 0, 1, 0, 2 }, second { 0, 1, 0, 3 };
    out.send_coalesced(first, posts::morph_position_follow { .position = 0.25f });
    out.send_coalesced(second, posts::morph_position_follow { .position = 0.5f });
    // Matches the first post by code and target, so 0.75 replaces 0.25 where it stands and the
    // outbox stays at two entries.
    out.send_coalesced(first, posts::morph_position_follow { .position = 0.75f });
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(out.outbox->size(), 2u);
    // The updated post keeps its place ahead of the second one. Had it been removed and appended
    // again, d would be 3 here.
    EXPECT_EQ((*out.outbox)[0]->d, 2);
    EXPECT_EQ((*out.outbox)[0]->val1, 0.75f);
    EXPECT_EQ((*out.outbox)[1]->d, 3);
    EXPECT_EQ((*out.outbox)[1]->val1, 0.5f);
}

namespace
{

// Gives each field a value of its own, by the order of the wire's calls.
struct Filler
{
    // Mutable because the wire receives the visitor as a temporary and calls its const methods,
    // yet the counter has to advance with each field.
    mutable int next = 1;
    template <class T>
    void set(T& v) const
    {
        // The number is taken before the type is looked at, so a bool uses one up too. A pointer
        // set third gets 3 * 16 = 48 as its address, a float set third gets 3.0f.
        const int n = next++;
        // The branches must be chosen at compile time: casting an int to nullptr_t would not
        // compile, so a place typed as nullptr_t needs its own branch.
        if constexpr (std::is_same_v<T, bool>)
            v = true;
        else if constexpr (std::is_pointer_v<T>)
            v = reinterpret_cast<T>(static_cast<uintptr_t>(n * 16));
        else if constexpr (std::is_same_v<T, std::nullptr_t>)
            v = nullptr;
        else
            v = static_cast<T>(n);
    }
    // The target arrives as const and is left as it is. Only the fields behind the other calls get
    // numbers.
    void target(const PostTarget&) const {}
    // clang-format off
    template <class T> void val1(T& v) const { set(v); }
    // Templates, because the same place holds different types in different posts, for instance a
    // float in one and a bool in another.
    template <class T> void val2(T& v) const { set(v); }
    template <class T> void val3(T& v) const { set(v); }
    template <class T> void val4(T& v) const { set(v); }
    template <class T> void e(T& v) const { set(v); }
    template <class T> void f(T& v) const { set(v); }
    template <class T> void g(T& v) const { set(v); }
    template <class T> void h(T& v) const { set(v); }
    template <class T> void payload(T& v) const { set(v); }
    template <class T> void payload2(T& v) const { set(v); }
    // Not a template: a non-const reference to char* binds to that exact type only, so a text
    // field of another type fails to compile.
    void text(char*& v) const { set(v); }
    // clang-format on
};

// Counts how often the wire names each place of the record.
struct Places
{
    // A reference, so that the const methods can still count and the totals remain with the test
    // after the temporary visitor is gone.
    std::map<std::string, int>& uses;
    void target(const PostTarget&) const { ++uses["target"]; }
    // clang-format off
    template <class T> void val1(const T&) const { ++uses["val1"]; }
    template <class T> void val2(const T&) const { ++uses["val2"]; }
    template <class T> void val3(const T&) const { ++uses["val3"]; }
    template <class T> void val4(const T&) const { ++uses["val4"]; }
    template <class T> void e(const T&) const { ++uses["e"]; }
    template <class T> void f(const T&) const { ++uses["f"]; }
    template <class T> void g(const T&) const { ++uses["g"]; }
    template <class T> void h(const T&) const { ++uses["h"]; }
    template <class T> void payload(const T&) const { ++uses["payload"]; }
    template <class T> void payload2(const T&) const { ++uses["payload2"]; }
    void text(char* const&) const { ++uses["text"]; }
    // clang-format on
};

} // namespace

// The processor's shape-edit handler reads one index for all of these codes.
TEST(PostFields, ShapeCommandsAndMorphEditsNameTheirShapeInOnePlace)
{
    // The index is 7 in all of them and the other fields hold 1, 3, 1.5 or 2.0, so a read from the
    // wrong place cannot give 7 by chance. Some structs call the field choice and others index;
    // the place in the record has to be the same.
    const POST_RECORD records[] = {
        posts::to_record(posts::insert_morph { .choice = 7 }),
        posts::to_record(posts::remove_morph { .choice = 7 }),
        posts::to_record(posts::basic_morphs { .choice = 7 }),
        posts::to_record(posts::basic_retime { .choice = 7 }),
        posts::to_record(posts::commit_shape { .index = 7, .extra = 1 }),
        posts::to_record(posts::refresh_morph { .index = 7 }),
        posts::to_record(posts::replace_shape { .index = 7, .extra = 3 }),
        posts::to_record(posts::add_shape { .index = 7, .value = 1.5f }),
        posts::to_record(posts::push_shape { .index = 7 }),
        posts::to_record(posts::delete_shape { .index = 7, .extra = 1 }),
        posts::to_record(posts::reorder_shapes { .index = 7 }),
        posts::to_record(posts::set_morph_mode { .index = 7 }),
        posts::to_record(posts::set_shape_speed { .index = 7, .value = 2.0f }),
    };
    for (const POST_RECORD& r : records)
        EXPECT_EQ(posts::shape_index_of(r), 7) << r.code;
}

// An empty fixture that exists only because typed tests need a class template; the post type
// reaches the tests as TypeParam.
template <class P>
class EveryPost : public ::testing::Test
{
};

using AllPosts = ::testing::Types<
    posts::signal<PostCode::curve_flash>, posts::load_failure, posts::shape_preview_pulse, posts::shape_preview,
    posts::editor_shape, posts::shape_replace, posts::element_shape, posts::element_highlight, posts::morph_position,
    posts::editor_mode, posts::panel_proportion, posts::preset_shown, posts::preset_saved, posts::preset_from_midi,
    posts::input_meter, posts::output_meter, posts::engine_value, posts::element_list, posts::element_update,
    posts::element_sg_flag, posts::panel_visualiser, posts::visualiser_states, posts::value_text,
    posts::parameter_value, posts::show_hide_changed, posts::save_failed, posts::preset_state, posts::editor_open,
    posts::editor_refresh_hidden, posts::engine_shape, posts::morph_position_follow, posts::multi_undo_available,
    posts::midi_map, posts::zoom_window, posts::shape_speed, posts::knob_state, posts::tool_message,
    posts::preference_changed, posts::resend_all_texts, posts::set_lock_mode, posts::midi_learn_mode,
    posts::set_preference, posts::store_knob_value, posts::learn_parameter, posts::open_shape_editor,
    posts::insert_morph, posts::apply_range_to_shapes, posts::reset_visualisers, posts::set_preset_list,
    posts::set_preset_name, posts::save_preset, posts::load_preset, posts::commit_shape, posts::reorder_shapes,
    posts::load_morph_set, posts::delete_shape, posts::set_shape_speed, posts::push_shape>;
// Runs both typed tests below for each type in the list. A post struct that is not added to
// AllPosts gets neither check.
TYPED_TEST_SUITE(EveryPost, AllPosts);

// Filled with a distinct value per field, a struct survives the trip through its record: the reader
// takes each field from where the writer put it, with no loss on the way.
TYPED_TEST(EveryPost, ReadsBackWhatItWrote)
{
    // The braces zero the members first, so a field that the wire does not name has a known value
    // and not a random one.
    TypeParam post {};
    post.wire(Filler {});
    const POST_RECORD record = posts::to_record(post);
    // Goes from record to struct and back to a record, so records can be compared and the post
    // structs need no equality operator. A field read from another place than it was written to
    // would move its number in the second record.
    const POST_RECORD again = posts::to_record(posts::read<TypeParam>(record));
    expect_same_record(again, record);
}

// No place of the record carries two fields.
TYPED_TEST(EveryPost, GivesEachPlaceOneField)
{
    std::map<std::string, int> uses;
    TypeParam post {};
    post.wire(Places { uses });
    // Places that the post leaves free have no entry in the map, since an entry is created by the
    // first count. Unused places are therefore allowed.
    for (const auto& [place, count] : uses)
    {
        SCOPED_TRACE(place);
        // A count of 2 would mean that two fields share a place and the later write replaces the
        // earlier one.
        EXPECT_EQ(count, 1);
    }
}
