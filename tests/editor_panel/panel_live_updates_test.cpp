// The engine's live updates of the panel: element values, curves, value texts and visualiser traces,
// and what each marks for redrawing. Owned inputs are freed on every path (the sanitiser builds see
// a leak or a double free).
#include "element_fixtures.h"
#include "panel/visualiser_trace.h"

#include "KALP_SHAPE_Short.h"
#include "slot/VISUALIZER_Structure.h"
#include "panel_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace
{

using tessmar_test::ElementDef;
using tessmar_test::make_list;
using tessmar_test::ShownPanel;

// Which elements and layers are marked, as one comparable record.
struct Marks
{
    // Filled in ascending index order, so expected lists must be written in that order to compare
    // equal.
    std::vector<int> elements;
    std::array<bool, tessmar::panel::redraw_request::count> layers {};
    bool operator==(const Marks&) const = default;
};

// Takes a copy of the panel's marks, so later calls on the panel do not change the record.
Marks marks(const ShownPanel& p)
{
    Marks m;
    for (int i = 0; i < static_cast<int>(p.element_count()); ++i)
        if (PanelAccess::marks(p).FFX_Dirty[static_cast<size_t>(i)])
            m.elements.push_back(i);
    m.layers = PanelAccess::marks(p).Layer_Dirty;
    return m;
}

// A rebuild leaves marks of its own. Tests call this after it, so that the marks they read come
// from the update alone.
void settle(ShownPanel& p)
{
    PanelAccess::unmark_elements(p);
    PanelAccess::unmark_layers(p);
}

// Turns a record into text for the failure message, for example "elements 2 5, layers 1 2".
std::string describe(const Marks& m)
{
    std::ostringstream s;
    s << "elements";
    for (const int i : m.elements)
        s << ' ' << i;
    s << ", layers";
    for (size_t l = 0; l < m.layers.size(); ++l)
        if (m.layers[l])
            s << ' ' << l;
    return s.str();
}

// Allocates a trail that the update carrying it hands over to the panel, so it must not be posted
// twice or deleted here.
KNOB_DISPLAY_RECORD* make_trail(int stamp)
{
    auto* t = new KNOB_DISPLAY_RECORD();
    // Six distinct values, 0.1 to 0.6, so that a check on one slot, such as trail[5] = 0.6, also
    // shows that the order was kept.
    for (int i = 0; i < 6; ++i)
        t->values[i] = 0.1f * static_cast<float>(i + 1);
    t->write_index = 4;
    t->double_buffered = 1;
    t->playing = 1;
    // The stamp travels in this field and comes back as Trail_Stamp, which tells a test whether
    // the trail was taken over.
    t->unused = stamp;
    return t;
}

// Like a trail, the result belongs to whoever receives it; each update needs a new one.
KALP_SHAPE_Store* make_shape(float sp)
{
    auto* s = tessmar_test::make_store({ { 0.0f, 0.0f, 1.0f, 1.0f } });
    s->SP = sp;
    return s;
}

// An update that changes everything an update can, with a curve and a trail to free.
posts::element_update full_update(int32_t index)
{
    // Every call allocates a new curve and a new trail, so the result is good for one post only,
    // even when the index is refused.
    return { .in = 1,
             .out = 1,
             .follow = 1,
             .has_child = true,
             .panel_index = index,
             .grid_x = 4,
             .grid_y = 4,
             .shape_count = 1,
             .shape = make_shape(2),
             .display = make_trail(9) };
}

// What a full redraw marks in a list of eight elements: all of them, and every layer but layer 4.
const Marks all8 { { 0, 1, 2, 3, 4, 5, 6, 7 }, { true, true, true, true, false, true } };

// Runs each update on a fresh panel of eight elements whose marks were cleared, then compares the
// complete set of marks. An extra mark fails a case just as a missing one does.
TEST(PanelLiveUpdates, PostsMarkOnlyWhatChanged)
{
    struct Case
    {
        const char* what;
        // Overrides by index; the remaining places of the list of eight are filled by make_list.
        std::vector<std::pair<int, ElementDef>> elements;
        std::function<void(ShownPanel&)> post;
        // An empty record means that nothing may be marked.
        Marks expected;
        // May be null when the marks alone decide the case.
        std::function<void(ShownPanel&)> check;
    };
    // Element 2 is a range knob of display 5 in every list; the rest are plain knobs.
    const std::pair<int, ElementDef> range { 2, { 17, "R:VISUALRNG1", 0, 0.3f } };
    const std::pair<int, ElementDef> display { 5, { 9, "D:VISUALDST1" } };
    const Case cases[] = {
        { "index 300 changes nothing",
          { range, display },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL(full_update(300)); },
          {},
          [](ShownPanel& p) { EXPECT_EQ(PanelAccess::live_values(p).Trail_Stamp, 0); } },
        { "an index beyond the list changes nothing",
          { range, display },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL(full_update(8)); },
          {},
          [](ShownPanel& p) { EXPECT_EQ(PanelAccess::live_values(p).Trail_Stamp, 0); } },
        { "a knob update marks the knob and its display",
          { range, display },
          [](ShownPanel& p)
          {
              // Members left out of the initialiser keep their defaults. has_child is among them,
              // which is why the knob is expected not to be live afterwards.
              p.set_FFX_UPDATE_PANEL(
                  { .out = 0.7f, .follow = 0.6f, .panel_index = 2, .shape_count = 3, .display = make_trail(42) });
          },
          { { 2, 5 }, { false, true, true, false, false, false } },
          [](ShownPanel& p)
          {
              const FFX_Element& e = *p.element(2);
              EXPECT_FLOAT_EQ(e.output, 0.7f);
              EXPECT_FLOAT_EQ(e.follow, 0.6f);
              EXPECT_EQ(e.shape_count, 3);
              EXPECT_FLOAT_EQ(e.trail[5], 0.6f);
              EXPECT_EQ(e.trail_index, 4);
              EXPECT_EQ(e.trail_flags[1], 1);
              // The stamp given to make_trail has arrived, whereas the two refused updates above
              // leave it at 0.
              EXPECT_EQ(PanelAccess::live_values(p).Trail_Stamp, 42);
              // The output is stored for the knob and for its display 5 alike, which is why both
              // are marked.
              EXPECT_FLOAT_EQ(PanelAccess::links(p).Visual_Link_Values[2][1], 0.7f);
              EXPECT_FLOAT_EQ(PanelAccess::links(p).Visual_Link_Values[5][1], 0.7f);
              EXPECT_EQ(PanelAccess::live_values(p).Live_Knob[2], 0);
          } },
        { "a live knob update makes the knob live",
          { range, display },
          [](ShownPanel& p)
          { p.set_FFX_UPDATE_PANEL({ .out = 0.7f, .follow = 0.6f, .has_child = true, .panel_index = 3 }); },
          { { 3 }, {} },
          [](ShownPanel& p) { EXPECT_EQ(PanelAccess::live_values(p).Live_Knob[3], 1); } },
        { "a curve display marks itself only when a curve came",
          { range, display },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL({ .out = 0.7f, .follow = 0.6f, .panel_index = 5 }); },
          {},
          nullptr },
        { "a curve display with a curve",
          { range, display },
          [](ShownPanel& p)
          { p.set_FFX_UPDATE_PANEL({ .out = 0.7f, .follow = 0.6f, .panel_index = 5, .shape = make_shape(1) }); },
          { { 5 }, {} },
          nullptr },
        { "a new grid redraws the grid layer",
          { range, display },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL({ .panel_index = 5, .grid_x = 8, .grid_y = 4 }); },
          { {}, { false, true, false, false, false, false } },
          [](ShownPanel& p) { EXPECT_EQ(p.element(5)->grid_x, 8); } },
        { "a type-23 change marks everything",
          { { 1, { 23, "SW" } } },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL({ .in = 1.0f, .out = 1.0f, .follow = 1.0f, .panel_index = 1 }); },
          all8,
          nullptr },
        { "a type-23 update equal to its stored value 2 marks itself",
          { { 1, { 23, "SW" } } },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL({ .panel_index = 1 }); },
          { { 1 }, {} },
          nullptr },
        { "a switch hides its group",
          { { 1, { 23, "SW:H(4)", 0.0f } }, { 4, { 17, "K", 0, 0, 4 } } },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL({ .in = 1.0f, .panel_index = 1 }); },
          { { 1, 4 }, {} },
          [](ShownPanel& p)
          {
              // The element carries group 4, the number in the switch's H(4). Switching on hides
              // it and also makes it inactive, and both elements are marked.
              EXPECT_EQ(PanelAccess::hide_show(p).FFX_Hidden[4], 1);
              EXPECT_FALSE(PanelAccess::masters(p).FFX_Active[4]);
          } },
        { "a switch shows its group",
          { { 1, { 23, "SW:S(4)", 0.0f } }, { 4, { 17, "K", 0, 0, 4 } } },
          [](ShownPanel& p) { p.set_FFX_UPDATE_PANEL({ .in = 1.0f, .panel_index = 1 }); },
          { { 1, 4 }, {} },
          [](ShownPanel& p)
          {
              // The S(4) form works the other way round: the same value 1 shows the group and
              // leaves it active.
              EXPECT_EQ(PanelAccess::hide_show(p).FFX_Show_State[4], 1);
              EXPECT_TRUE(PanelAccess::masters(p).FFX_Active[4]);
          } },
        { "an identical value text marks nothing",
          { { 3, { 17, "+GAIN" } } },
          [](ShownPanel& p)
          {
              p.set_FFX_Label_Value(3, "1 dB", false);
              // The first call marks layers 3 and 4, because the text is new. Clearing them here
              // leaves only what the second, identical call does.
              settle(p);
              p.set_FFX_Label_Value(3, "1 dB", false);
          },
          {},
          [](ShownPanel& p) { EXPECT_STREQ(p.element(3)->value_text2, "1 dB"); } },
        { "a new value text of a '+' label redraws layers 3 and 4",
          { { 3, { 17, "+GAIN" } } },
          [](ShownPanel& p) { p.set_FFX_Label_Value(3, "2 dB", false); },
          { {}, { false, false, false, true, true, false } },
          [](ShownPanel& p) { EXPECT_STREQ(p.element(3)->value_text, "2 dB"); } },
        { "a new value text of a plain label only keeps the text",
          { { 3, { 17, "GAIN" } } },
          [](ShownPanel& p) { p.set_FFX_Label_Value(3, "2 dB", false); },
          {},
          [](ShownPanel& p) { EXPECT_STREQ(p.element(3)->value_text, "2 dB"); } },
        { "refresh of a '+' switch starts a three-second countdown",
          { { 3, { 23, "+MODE" } } },
          [](ShownPanel& p) { p.set_FFX_Label_Value(3, "Hall", true); },
          { {}, { false, false, false, true, true, false } },
          [](ShownPanel& p)
          {
              EXPECT_FLOAT_EQ(PanelAccess::live_values(p).FFX_Value_Text_Flash[3], 3.0f);
              // With a refresh the new text goes to value_text2 only, while value_text stays
              // empty.
              EXPECT_STREQ(p.element(3)->value_text, "");
              EXPECT_STREQ(p.element(3)->value_text2, "Hall");
          } },
        { "refresh of a '+' knob starts a one-second countdown",
          { { 3, { 17, "+GAIN" } } },
          [](ShownPanel& p) { p.set_FFX_Label_Value(3, nullptr, true); },
          { {}, { false, false, false, true, true, false } },
          [](ShownPanel& p) { EXPECT_FLOAT_EQ(PanelAccess::live_values(p).FFX_Value_Text_Flash[3], 1.0f); } },
        { "refresh of another label changes nothing",
          { { 3, { 17, "GAIN" } } },
          [](ShownPanel& p) { p.set_FFX_Label_Value(3, nullptr, true); },
          {},
          [](ShownPanel& p) { EXPECT_FLOAT_EQ(PanelAccess::live_values(p).FFX_Value_Text_Flash[3], 0.0f); } },
        { "a value text for no element changes nothing",
          {},
          [](ShownPanel& p)
          {
              // -1 and 8 are the nearest indices outside a list of eight, one on each side.
              p.set_FFX_Label_Value(-1, "x", true);
              p.set_FFX_Label_Value(8, "x", true);
          },
          {},
          nullptr },
    };
    for (const auto& c : cases)
    {
        ShownPanel panel;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(8, c.elements)));
        // Has to come between the rebuild and the post, or the marks of the rebuild would count as
        // the update's.
        settle(panel);
        c.post(panel);
        // Taken before the check runs, so nothing the check does can change the comparison.
        const Marks got = marks(panel);
        EXPECT_EQ(got, c.expected) << c.what << ": " << describe(got);
        if (c.check)
        {
            SCOPED_TRACE(c.what);
            c.check(panel);
        }
    }
}

// Posts one update to a knob that is being dragged. The host parameter's kind decides whether
// value 0 gives way to the update, and without a parameter the update writes none of the three
// values.
TEST(PanelLiveUpdates, ADragKeepsAContinuousValueButNotASteppedOne)
{
    struct Case
    {
        const char* what;
        bool record;
        bool choice;
        std::array<float, 3> values; // value 0, 1, 2 after the update
    };
    const Case cases[] = {
        { "continuous parameter: value 0 kept", true, false, { 0.25f, 0.8f, 0.9f } },
        { "stepped parameter: every value written", true, true, { 0.7f, 0.8f, 0.9f } },
        { "no host parameter: nothing written", false, false, { 0.25f, 0.25f, 0.25f } },
    };
    for (const auto& c : cases)
    {
        ShownPanel panel;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(4)));
        FFX_Element& e = *panel.element(1);
        // All three values start equal and the update brings three different ones, so each result
        // shows whether it was kept or written, and from which member.
        e.knob = e.output = e.follow = 0.25f;
        // Position 1 selects b, the second parameter. Only b gets the choice flag, so reading a
        // instead would make the stepped case fail.
        e.host_param_position = 1;
        KALP_HOST_PARAM a, b;
        b.is_choice = c.choice;
        std::vector<KALP_HOST_PARAM*> params { &a, &b };
        if (c.record)
            panel.attach_host_parameters(&params);
        // The drag must be under way before the update is posted, since it is what protects value
        // 0.
        PanelAccess::drag_knob(panel, 1, false);
        panel.set_FFX_UPDATE_PANEL({ .in = 0.7f, .out = 0.8f, .follow = 0.9f, .panel_index = 1 });
        EXPECT_EQ((std::array<float, 3> { e.knob, e.output, e.follow }), c.values) << c.what;
        // The panel holds a pointer to params, which is declared later and therefore destroyed
        // first. Detaching it keeps the panel from outliving what it points to.
        panel.attach_host_parameters({});
    }
}

TEST(PanelLiveUpdates, AMasterUpdateSwitchesItsSlaves)
{
    ShownPanel panel;
    // Element 27 is the switch of master slot 0; 10 is one of its slaves.
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(
        make_list(40, { { 27, { 17, "M0:MASTER1", 0.0f, 1.0f } }, { 10, { 17, "K:SLAVE1" } } })));
    // Checked first, so that the inactive state found after the update is known to be a change.
    ASSERT_TRUE(PanelAccess::masters(panel).FFX_Active[10]);
    // Only the master's own index is posted. The slave's new state and its mark have to follow
    // from the level of slot 0.
    panel.set_FFX_UPDATE_PANEL({ .out = 0.2f, .panel_index = 27 });
    EXPECT_FLOAT_EQ(PanelAccess::masters(panel).Master_Level[0], 0.2f);
    EXPECT_FALSE(PanelAccess::masters(panel).FFX_Active[10]);
    EXPECT_TRUE(PanelAccess::marks(panel).FFX_Dirty[10]);
}

TEST(PanelLiveUpdates, ValueTextsAreCutAtACharacterBoundary)
{
    ShownPanel panel;
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(make_list(2)));
    // Two-byte characters only: the 127th byte starts a character that does not fit.
    std::string text;
    // 100 characters of two bytes make 200 bytes. 63 of them fill 126 bytes, and a 64th would need
    // 128.
    for (int i = 0; i < 100; ++i)
        text.append("\xc3\xa9");
    panel.set_FFX_Label_Value(0, text.c_str(), false);
    const std::string got = panel.element(0)->value_text;
    EXPECT_EQ(got.size(), 126u);
    EXPECT_EQ(got, text.substr(0, 126));
    EXPECT_EQ(std::string(panel.element(0)->value_text2), got);
    // Not valid UTF-8: kept as bytes, within the field.
    panel.set_FFX_Label_Value(0, "\xff\xfe\x80 bad", false);
    // The space after \x80 ends the hex escape. Without it the letters of "bad", all hex digits,
    // would become part of the number.
    EXPECT_STREQ(panel.element(0)->value_text, "\xff\xfe\x80 bad");
}

// Finite values are held between 0 and 1000, so 2000 becomes 1000 and -3 becomes 0. NaN and both
// infinities are replaced by 1 and not moved to the nearer limit.
TEST(PanelLiveUpdates, ANewCurveLimitsTheElementsSpeed)
{
    struct Case
    {
        float sp;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : { Case { 2.5f, 2.5f }, Case { 2000.0f, 1000.0f }, Case { -3.0f, 0.0f },
                          Case { std::nanf(""), 1.0f }, Case { inf, 1.0f }, Case { -inf, 1.0f } })
    {
        ShownPanel panel;
        auto* list = make_list(4);
        // The list holds plain pointers, so the element made by make_list is deleted before its
        // place is reused.
        delete (*list)[2];
        (*list)[2] = tessmar_test::make_element({ 9, "CURVE" });
        (*list)[2]->shape = make_shape(1.0f);
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
        // The element must have a curve from the rebuild, because only such an element accepts a
        // new one. Without this the checks below would test a refused update.
        ASSERT_NE(PanelAccess::model(panel).FFX_Short_Shape[2], nullptr);
        settle(panel);
        panel.set_FFX_UPDATE_WTS_PANEL(2, make_shape(c.sp));
        EXPECT_FLOAT_EQ(panel.element(2)->shape->SP, c.expected) << c.sp;
        EXPECT_EQ(marks(panel), Marks {}) << "a new curve waits for the next redraw";
        // Elements without a curve of their own and missing shapes free what they get.
        panel.set_FFX_UPDATE_WTS_PANEL(1, make_shape(3.0f));
        // Index 9 lies beyond the list of four, so this curve has no element to go to and still
        // has to be freed.
        panel.set_FFX_UPDATE_WTS_PANEL(9, make_shape(3.0f));
        panel.set_FFX_UPDATE_WTS_PANEL(2, nullptr);
        // The refused curve must not have been stored for element 1, which came without one.
        EXPECT_EQ(PanelAccess::model(panel).FFX_Short_Shape[1], nullptr);
    }
}

// ---- visualiser traces ----

// A block for a display of w x h pixels at the origin.
struct Block
{
    // Every pair is the same (a, b), so the height of the drawing does not depend on the column.
    // VIEW_X and VIEW_Y are left alone here; a test that needs another position sets them
    // afterwards.
    explicit Block(int w, int h, int start, int count, int divisor, float a = 0.5f, float b = 0.5f)
    {
        data.SLOT_ID = 0;
        data.VIEW_W = w;
        data.VIEW_H = h;
        // STOP_INDEX carries the column at which the block starts.
        data.STOP_INDEX = start;
        data.POINT_COUNT = count;
        data.ROWS = divisor;
        data.DISPLAY_A = 1.0f;
        // Points into this same object, so a Block must stay where it was built: a copy would
        // still refer to the points of the first one.
        data.POINTS = &points;
        // A negative count is raised to 0, since as a size_t it would turn into a huge length.
        points.assign(static_cast<size_t>(std::max(count, 0)), { a, b });
    }
    std::vector<std::pair<float, float>> points;
    VISUALIZER_for_WTS_Structure data;
};

// Columns of the image that hold any non-transparent pixel.
std::vector<int> painted_columns(const juce::Image& image)
{
    std::vector<int> out;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                out.push_back(x);
                break;
            }
    return out;
}

// Full alpha, so that the alpha found in the image is the drawing's own share.
const juce::Colour opaque_white(0xffffffff);

TEST(PanelVisualiserTrace, ModesPlaceCentreAndAmplitude)
{
    // 200 x 100 display, lines one pixel wide; a joined block of constant pairs (a, b) over columns
    // 20 to 60. Lines are placed on pixel centres, so a covered pixel holds the colour's alpha: 10 %
    // of the slot's for lines, 28 % for bars. Bars stand on every column, each pixel half covered
    // by two of them.
    const float line = 0.1f * 255.0f;
    // Each of the two half-covered passes adds 0.28 x 0.5 = 0.14, and one laid over the other
    // gives 1 - 0.86 x 0.86 = 0.26, about 66 of 255. A line gives 25.5.
    const float bar = (1.0f - (1.0f - 0.14f) * (1.0f - 0.14f)) * 255.0f;
    struct Case
    {
        int mode;
        float a, b;
        // Rows next to the drawing are listed with alpha 0, which pins its edges as well as its
        // place.
        std::vector<std::pair<int, float>> rows; // alpha expected in column 40
    };
    const Case cases[] = {
        // mean of the pair about the middle: 50 + 50 x 0.41 = 70.5
        { 0, 0.31f, 0.51f, { { 70, line }, { 68, 0 }, { 72, 0 }, { 29, 0 } } },
        // bar from the bottom up to 100 + 100 x 0.6, mirrored: 40
        { 1, 0.2f, 0.6f, { { 99, bar }, { 60, bar }, { 41, bar }, { 38, 0 }, { 10, 0 } } },
        // two lines: 75 + 25 x 0.42 = 85.5 (second value) and 25 - 25 x 0.38 = 15.5 (first value)
        { 2, -0.38f, 0.42f, { { 85, line }, { 15, line }, { 50, 0 }, { 83, 0 }, { 17, 0 } } },
        // a bar up to 100 + 50 x 0.6 mirrored (70), and one from the top down to |-0.4 x 50| = 20
        { 3, -0.4f, 0.6f, { { 99, bar }, { 71, bar }, { 68, 0 }, { 45, 0 }, { 22, 0 }, { 18, bar }, { 0, bar } } },
    };
    for (const auto& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 200, 100, true);
        tessmar::panel::VisualTrace trace;
        // A short first block sets the previous point; the second joins up with it.
        Block first(200, 100, 19, 1, 1, c.a, c.b);
        // With this factor the expected rows use the pair's values unscaled: in mode 0 their mean
        // is 0.41, and 50 + 50 x 0.41 = 70.5 falls in row 70.
        first.data.DISPLAY_A = 1.0f / 0.85f;
        tessmar::panel::draw_visualiser_block(image, trace, opaque_white, c.mode, 200.0f, first.data);
        Block second(200, 100, 20, 40, 1, c.a, c.b);
        second.data.DISPLAY_A = 1.0f / 0.85f;
        tessmar::panel::draw_visualiser_block(image, trace, opaque_white, c.mode, 200.0f, second.data);
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const auto columns = painted_columns(image);
        // Stops here when nothing was painted, because front() and back() of an empty vector are
        // undefined.
        ASSERT_FALSE(columns.empty());
        // The lower limit lies a little before column 20 to leave room for the join with the first
        // block.
        EXPECT_GE(columns.front(), 18);
        EXPECT_LE(columns.back(), 60);
        for (const auto& [row, alpha] : c.rows)
            EXPECT_NEAR(image.getPixelAt(40, row).getAlpha(), alpha, 2.5f) << "row " << row;
    }
}

// The image starts out red and the blocks carry no points, so the transparent columns are exactly
// those that were cleared.
TEST(PanelVisualiserTrace, ClearsAheadOfTheTraceAndWrapsAtTheRightEdge)
{
    struct Case
    {
        const char* what;
        int start, count;
        std::vector<int> cleared; // columns turned transparent
    };
    // The end is exclusive: start 10 with 5 columns clears from 11 up to, not including, 17. Start
    // 16 gives 17 to 22 in a 20-pixel image, so 20, 21 and 22 wrap round to 0, 1 and 2.
    const Case cases[] = {
        { "inside the image: s + 1 to s + n + 2", 10, 5, { 11, 12, 13, 14, 15, 16 } },
        { "an empty block clears one more column", 10, 0, { 11, 12 } },
        { "past the right edge: the tail and the head", 16, 5, { 17, 18, 19, 0, 1, 2 } },
        { "a negative start clears from the left edge", -5, 4, { 0 } },
    };
    for (const auto& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 20, 10, true);
        image.clear(image.getBounds(), juce::Colours::red);
        tessmar::panel::VisualTrace trace;
        Block block(20, 10, c.start, c.count, 1);
        block.points.clear(); // clearing only
        tessmar::panel::draw_visualiser_block(image, trace, opaque_white, 0, 20.0f, block.data);
        std::vector<int> cleared;
        for (int x = 0; x < 20; ++x)
            if (image.getPixelAt(x, 5).getAlpha() == 0)
                cleared.push_back(x);
        auto expected = c.cleared;
        // The scan finds columns in ascending order, whereas the wrapping case lists the tail
        // before the head.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cleared, expected) << c.what;
    }
}

TEST(PanelVisualiserTrace, RepeatedStartsAndLongFirstBlocksDrawNothing)
{
    juce::Image image(juce::Image::ARGB, 200, 100, true);
    tessmar::panel::VisualTrace trace;
    // The first block after a reset covering more than a tenth of the width: no drawing, but its
    // points become the trace's previous point.
    Block wide(200, 100, 0, 30, 1);
    tessmar::panel::draw_visualiser_block(image, trace, opaque_white, 0, 200.0f, wide.data);
    EXPECT_TRUE(painted_columns(image).empty());
    // The start is remembered although nothing was drawn; the next block's start is compared with
    // it.
    EXPECT_FLOAT_EQ(trace.last_start, 0.0f);

    Block next(200, 100, 30, 20, 1);
    tessmar::panel::draw_visualiser_block(image, trace, opaque_white, 0, 200.0f, next.data);
    // Something must be there first, or the check after the repeated block would hold for an empty
    // image.
    ASSERT_FALSE(painted_columns(image).empty());

    // The same start again (within 0.001): its columns are cleared, nothing is drawn.
    Block again(200, 100, 30, 20, 1);
    tessmar::panel::draw_visualiser_block(image, trace, opaque_white, 0, 200.0f, again.data);
    // 31 to 51 is the range cleared for start 30 and 20 columns, from 30 + 1 up to, not including,
    // 30 + 20 + 2 = 52.
    for (const int x : painted_columns(image))
        EXPECT_FALSE(x >= 31 && x < 52) << x;
}

TEST(PanelVisualiserTrace, HostileBlocksStayInsideTheImage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int start, count, divisor;
        float factor;
    };
    const int big = std::numeric_limits<int>::max();
    // The starts and counts reach the limits of int, so sums such as start + count would overflow
    // if they were formed as int. A divisor of 0 and factors that are NaN, huge or negative are
    // mixed in.
    const Case cases[] = {
        { 0, 1500, 1, 1.0f },      { 1400, 1500, 1, 1.0f }, { -big, 1500, 1, nan }, { big, 1500, 1, 1e30f },
        { big - 3, big, 1, 1.0f }, { 5, 10, 0, 1.0f },      { -7, 1500, 3, -1.0f }, { 0, -big, 1, 1.0f },
    };
    // The 40 x 20 image is a window of a larger one whose frame holds a guard colour: a write past
    // the image's edges, through its pixels' stride, lands in the frame.
    const juce::Colour guard(0xff123456);
    const juce::Rectangle<int> window(8, 8, 40, 20);
    for (const auto& c : cases)
        for (int mode = 0; mode < 4; ++mode)
        {
            // 56 x 36 is the 40 x 20 window with a frame of 8 pixels on every side.
            juce::Image canvas(juce::Image::ARGB, 56, 36, false);
            canvas.clear(canvas.getBounds(), guard);
            // A clipped JUCE image shares the pixels of its source, so a stray write through it
            // becomes visible in canvas.
            juce::Image image = canvas.getClippedImage(window);
            image.clear(image.getBounds());
            tessmar::panel::VisualTrace trace;
            trace.previous_x = 0.0f;
            trace.previous_y = 0.0f;
            // At most 1500 pairs are allocated. Their values, 2 and -5, lie outside -1 to 1 and so
            // aim above and below the image.
            Block block(40, 20, c.start, std::min(c.count, 1500), c.divisor, 2.0f, -5.0f);
            // The raw count is put back after construction, so the block can announce far more
            // points than it holds, or a negative number of them.
            block.data.POINT_COUNT = c.count;
            block.data.DISPLAY_A = c.factor;
            tessmar::panel::draw_visualiser_block(image, trace, opaque_white, mode, 40.0f, block.data);
            // Counts frame pixels that lost the guard colour; the window itself may change freely.
            int touched = 0;
            for (int y = 0; y < canvas.getHeight(); ++y)
                for (int x = 0; x < canvas.getWidth(); ++x)
                    touched += !window.contains(x, y) && canvas.getPixelAt(x, y) != guard ? 1 : 0;
            EXPECT_EQ(touched, 0) << c.start << ' ' << c.count << " mode " << mode;
        }
}

TEST(PanelVisualiserTrace, ThePanelDropsBlocksThatDoNotFitItsDisplay)
{
    ShownPanel panel;
    auto* list = make_list(4, { { 1, { 23, "IN:INVISU1", 1.0f } }, { 2, { 9, "V:OUTVISU1" } } });
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    // Element 2 covers (0.1, 0.2, 0.25, 0.5) of the 1000 x 400 panel.
    ASSERT_EQ(PanelAccess::visualiser(panel).Visual_Slot_Image[0].getBounds(), juce::Rectangle<int>(0, 0, 250, 200));
    PanelAccess::set_trace_colour(panel, 0, 0xffffffff);

    struct Case
    {
        const char* what;
        std::function<void(VISUALIZER_for_WTS_Structure&)> change;
        // Only the unchanged block draws; every other case changes a single member of it.
        bool draws;
    };
    const Case cases[] = {
        { "a block of the display's geometry draws", [](VISUALIZER_for_WTS_Structure&) {}, true },
        { "another left edge", [](VISUALIZER_for_WTS_Structure& d) { d.VIEW_X = 101; }, false },
        { "another height", [](VISUALIZER_for_WTS_Structure& d) { d.VIEW_H = 199; }, false },
        { "slot 7", [](VISUALIZER_for_WTS_Structure& d) { d.SLOT_ID = 7; }, false },
        { "1501 columns", [](VISUALIZER_for_WTS_Structure& d) { d.POINT_COUNT = 1501; }, false },
        { "divisor 0", [](VISUALIZER_for_WTS_Structure& d) { d.ROWS = 0; }, false },
    };
    for (const auto& c : cases)
    {
        // Copying a juce::Image copies a handle to the same pixels, so clearing this one clears
        // the panel's own image.
        juce::Image slot = PanelAccess::visualiser(panel).Visual_Slot_Image[0];
        slot.clear(slot.getBounds());
        // Set anew for every case. All blocks start at column 10, and a repeated start draws
        // nothing, so without this the later cases would stay empty for the wrong reason.
        PanelAccess::set_trace_end(panel, 0, { 9.0f, 100.0f, -1.0f, -1.0f, -1.0f });
        Block block(250, 200, 10, 20, 1);
        block.data.VIEW_X = 100;
        block.data.VIEW_Y = 80;
        // Applied last, so that the change is not overwritten by the matching position set above.
        c.change(block.data);
        panel.set_FFX_UPDATE_VISUALIZER_PANEL(&block.data);
        EXPECT_EQ(!painted_columns(PanelAccess::visualiser(panel).Visual_Slot_Image[0]).empty(), c.draws) << c.what;
    }
    // A null block must simply be ignored; getting past this call is the whole check.
    panel.set_FFX_UPDATE_VISUALIZER_PANEL(nullptr);
}

TEST(PanelVisualiserTrace, DisplaysWithHostileRectanglesGetNoImage)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 3.0 is an ordinary number but asks for a display three times as wide as the panel: 3 x 1000
    // = 3000 pixels.
    for (const float v : { std::nanf(""), inf, -inf, 1e30f, 3.0f })
    {
        ShownPanel panel;
        auto* list = make_list(4, { { 1, { 23, "IN:INVISU1", 1.0f } }, { 2, { 9, "V:OUTVISU1" } } });
        (*list)[2]->w = v;
        ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
        EXPECT_FALSE(PanelAccess::visualiser(panel).Visual_Slot_Image[0].isValid()) << v;
        // The slot has no image now, and a block sent to it must be dropped without drawing.
        Block block(250, 200, 10, 20, 1);
        panel.set_FFX_UPDATE_VISUALIZER_PANEL(&block.data);
    }
}

} // namespace
