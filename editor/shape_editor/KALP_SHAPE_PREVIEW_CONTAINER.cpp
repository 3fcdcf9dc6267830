/*
 * Draws a small tile with the preview of a curve, either for one shape of a generator or, in
 * browser mode, for a shape file with its rating stars. A curve is copied into the tile's own
 * store, or mixed there from a morph set; sample_columns() reduces it to values per pixel column,
 * and build_curve() turns those into rectangles and a line path that are kept between paints. New
 * samples set curve_stale, which makes the next paint rebuild the drawing. Mouse and command
 * handlers leave requests as flags or post ids upwards, and a timer drives the flash and the morph
 * animation. The frame, star and badge paths depend on size and scale alone, so tiles of the same
 * size share them.
 */
#include "KALP_SHAPE_PREVIEW_CONTAINER.h"

#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "fast_Bezier.h"
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/solid_fills.h"
#include "level_colours.h"
#include "shape_files.h"
#include "shape_positions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{

const juce::Colour black(0xff000000);
const juce::Colour white(0xffffffff);
const juce::Colour lightgrey(0xffd3d3d3);
const juce::Colour yellow(0xffffff00);
const juce::Colour orange(0xffffa500);
const juce::Colour lightgreen(0xff90ee90);
const juce::Colour red(0xffff0000);

juce::Colour with_alpha(juce::Colour c, float a)
{
    // The level is held to 0..255 before the cast to a byte, which would wrap otherwise: 1.2 would
    // become 306 and then 50, a nearly transparent colour in place of an opaque one.
    return c.withAlpha(static_cast<juce::uint8>(a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt(a * 255.0f)));
}

// A slot colour of the generator, or the fallback when the slot is unset (0).
juce::Colour slot_colour(const SG* sg, int slot, juce::Colour fallback)
{
    if (sg == nullptr || sg->data == nullptr || sg->data->SG_COLOR_[slot] == 0)
        return fallback;
    return juce::Colour(sg->data->SG_COLOR_[slot]);
}

juce::Font tahoma(float size)
{
    // The lower limit keeps the font size above zero on a tile so small that the computed height
    // comes out as 0.
    return tessmar::gui::font("Tahoma", std::clamp(size, 0.1f, 10000.0f));
}

// floor(v) as a column 0..last; NaN counts as 0.
int column_of(float v, int last)
{
    // Written as a negated comparison so that NaN takes this branch along with zero and the
    // negatives. The upper end is tested before the cast as well, because casting a float too
    // large for an int is undefined.
    if (!(v > 0.0f))
        return 0;
    return v >= static_cast<float>(last) ? last : static_cast<int>(v);
}

// juce::Path::addLineSegment, the same points by the same arithmetic, with the segment's length
// worked out once instead of for each of its four corners.
void add_line_segment(juce::Path& path, juce::Point<float> a, juce::Point<float> b, float thickness)
{
    const float half = thickness * 0.5f;
    const auto ab = b - a;
    const auto ba = a - b;
    const double length = juce::juce_hypot(static_cast<double>(ab.x), static_cast<double>(ab.y));
    // Gives the point `side` away from `start`, at right angles to `delta`. From (0, 0) to (10, 0)
    // with thickness 2 the four corners come out as (0, 1), (0, -1), (10, -1) and (10, 1). The
    // second pair uses the reversed direction `ba`, which flips the side, so the outline runs
    // round the rectangle without crossing itself.
    const auto beside = [length](juce::Point<float> start, juce::Point<float> delta, float side)
    {
        // Two equal points have no direction to turn; the corners collapse onto the point instead
        // of dividing by zero.
        if (length <= 0)
            return start;
        return juce::Point<float>(start.x + static_cast<float>((delta.x * 0.0f - delta.y * side) / length),
                                  start.y + static_cast<float>((delta.y * 0.0f + delta.x * side) / length));
    };
    path.startNewSubPath(beside(a, ab, half));
    path.lineTo(beside(a, ab, -half));
    path.lineTo(beside(b, ba, half));
    path.lineTo(beside(b, ba, -half));
    path.closeSubPath();
}

// Fills an outline whose rows [row0, row1) are the whole-pixel runs `runs` at full coverage, as
// filling the path would: the runs straight into the pixels, and only the rows above and below,
// where the corners are, through the path.
void fill_by_rows(juce::Graphics& g, juce::Colour colour, const juce::Path& path, int row0, int row1,
                  std::initializer_list<juce::Rectangle<int>> runs)
{
    g.setColour(colour);
    for (const auto& r : runs)
        tessmar::gui::fill_rect(g, r.toFloat());
    // One band each: the renderer works through every row between the clip's top and bottom.
    const auto bounds = path.getBounds().getSmallestIntegerContainer();
    for (const auto band : { juce::Rectangle<int>(0, 0, bounds.getRight() + 1, row0),
                             juce::Rectangle<int>(0, row1, bounds.getRight() + 1, bounds.getBottom() + 1 - row1) })
    {
        // The saved state is restored at the end of each pass. Without that the lower band would
        // be cut from the upper band's clip and come out empty.
        const juce::Graphics::ScopedSaveState saved(g);
        if (g.reduceClipRegion(band))
            g.fillPath(path);
    }
}

} // namespace

KALP_SHAPE_PREVIEW_CONTAINER::KALP_SHAPE_PREVIEW_CONTAINER(SG* sg_, int rk, int lv, int fx, int sg_id, int index_,
                                                           fast_Bezier* evaluator_, bool with_rate)
    : identity { rk, lv, fx, sg_id }
    , sg(sg_)
    , evaluator(evaluator_)
    , shape(std::make_unique<KALP_SHAPE_Store>())
    , index(index_)
{
    // Added without being made visible: the button appears through show_close() or the hover
    // message.
    close_button = std::make_unique<KALP_SG_EDITOR_CLOSE>();
    close_button->setOpaque(false);
    addChildComponent(close_button.get());
    if (with_rate)
        make_rate();
    // Five outer points on radius 10, one straight up, between inner points on radius 4.23.
    star.startNewSubPath(0.0f, 4.23f);
    star.lineTo(5.8778524f, 8.09017f);
    star.lineTo(4.0229692f, 1.3071418f);
    star.lineTo(9.510565f, -3.0901704f);
    star.lineTo(2.4863312f, -3.4221423f);
    star.lineTo(0.0f, -10.0f);
    star.lineTo(-2.4863322f, -3.4221418f);
    star.lineTo(-9.510565f, -3.0901709f);
    star.lineTo(-4.022969f, 1.3071424f);
    star.lineTo(-5.8778496f, 8.090173f);
    star.closeSubPath();
    // The tile itself lets clicks pass to what lies behind it, while its children, such as the
    // close button, still take theirs.
    setInterceptsMouseClicks(false, true);
    // The mode is noted now so that the first update_SG_Current() with the same mode asks for no
    // repaint.
    if (sg != nullptr && sg->data != nullptr)
        sg_mode_seen = sg->data->SG_MODE;
    // An index of -1 marks the tile that adds a shape. It is covered by a clickable child, and
    // update_SG_Current() loads no curve into it.
    if (index == -1)
    {
        add_tile = std::make_unique<tessmar::gui::KALP_FX_LOAD>();
        add_tile->clickable = 1;
        addAndMakeVisible(add_tile.get());
    }
    startTimer(timer_ms);
}

KALP_SHAPE_PREVIEW_CONTAINER::~KALP_SHAPE_PREVIEW_CONTAINER()
{
    stopTimer();
}

void KALP_SHAPE_PREVIEW_CONTAINER::update_SG_Current(SG* sg_, bool reload)
{
    // The pointer is replaced even when the new generator is null or has no data, so the tile does
    // not go on using the old one. The identity then keeps its last values.
    sg = sg_;
    if (sg == nullptr || sg->data == nullptr)
        return;
    const auto& d = *sg->data;
    identity = { d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG };
    if (d.SG_MODE != sg_mode_seen)
    {
        sg_mode_seen = d.SG_MODE;
        repaint();
    }
    if (reload && index >= 0 && index < sg->shape_count())
        if (auto* source = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(index)])
        {
            // Taken straight from the generator's curve: the tile makes its own copy.
            Update_Shape_from_engine(source);
            repaint();
        }
}

void KALP_SHAPE_PREVIEW_CONTAINER::Update_Shape_from_engine(KALP_SHAPE_Store* store)
{
    if (store == nullptr)
        return;
    // The copy is made over the curve held (a fresh store in all but its segment objects, which are
    // reused), so a tile that follows an edit of a long curve allocates nothing per step.
    std::fill(std::begin(shape->extra_values), std::end(shape->extra_values), 0.0f);
    shape->last_segment_index = 0;
    shape->copy_from_store(store);
    speed = std::isfinite(shape->SP) ? shape->SP : 1.0f;
    if (rate != nullptr)
        rate->set_CURRENT_SHAPE_SPEED(speed, false);
    // resized() samples the curve when the column count differs, and not otherwise, so the
    // explicit call after it is what brings a new curve into a tile of unchanged size.
    resized();
    Update_Shape_to_pixel();
}

void KALP_SHAPE_PREVIEW_CONTAINER::add_Container_LFO_SHAPE(KALP_SHAPE_Store* store)
{
    if (store == nullptr)
        return;
    // The morph set is made with the first curve, and its shape list is emptied so that it holds
    // just the curves added here. The pointer itself goes into the list, without a copy. Nothing
    // is sampled yet: the tile shows the set after Update_Shape_to_pixel().
    if (morph_sg == nullptr)
    {
        morph_sg.reset(SG::create_new());
        morph_sg->clear_SG_LFO_SHAPE();
    }
    morph_sg->SG_LFO_SHAPE->push_back(store);
    morph_sg->Update_Morph();
}

void KALP_SHAPE_PREVIEW_CONTAINER::set_preview_Path(const juce::String& path, bool side_file_listed)
{
    file_path = path;
    // The rating file is read only when the caller knows that it exists; otherwise the tile counts
    // as unrated and the disk is left alone.
    rating = path.isEmpty() || !side_file_listed
                 ? 0
                 : tessmar::editor::read_decimal_file(tessmar::editor::rating_file_for(path));
    repaint();
}

int KALP_SHAPE_PREVIEW_CONTAINER::columns_for_width() const
{
    // The drawing keeps 4 pixels free on the left and on the right. A width of 100 gives 92
    // columns, and widths of 9 or less give 1, so the count is at least 1 and at most max_columns,
    // the size of the arrays in build_curve().
    return std::clamp(getWidth(), 9, max_columns + 8) - 8;
}

void KALP_SHAPE_PREVIEW_CONTAINER::mix_morph_set()
{
    // Replaces the tile's curve by the morph set at the current phase. The caller must have
    // checked that there is a set; an empty one leaves the curve as it is.
    const int n = morph_sg->shape_count();
    if (n < 1)
        return;
    const auto& parts = *morph_sg->SG_LFO_SHAPE;
    // The phase runs from 0 to 2 and is folded into a position that goes up to 1 and back: 1.4
    // gives 0.6.
    const float p = std::clamp(morph_phase <= 1.0f ? morph_phase : 2.0f - morph_phase, 0.0f, 1.0f);
    const int k = tessmar::nearest_shape_index(p, n);
    const float a = tessmar::morph_position_of_index(k, n);
    if (n == 1 || p == a)
    {
        if (parts[static_cast<size_t>(k)] != nullptr)
            shape->copy_from_store(parts[static_cast<size_t>(k)]);
        return;
    }
    // Finds the left neighbour of the position and the share of the way to the next shape. With
    // three shapes at 0, 0.5 and 1, a position of 0.6 is nearest to shape 1 and lies past it, so
    // k0 is 1 and m is 0.1 * 2 = 0.2. A position of 0.3 is also nearest to shape 1 but lies before
    // it, so k0 is 0 and m is 0.6.
    const int k0 = p > a ? k : k - 1;
    const float m = (p - tessmar::morph_position_of_index(k0, n)) * static_cast<float>(n - 1);
    // The mix is a new store that belongs to this function; it is deleted on return, once its
    // content has been copied.
    const std::unique_ptr<KALP_SHAPE_Store> mix(
        morph_sg->get_Morph_Mix(k0, k0 + 1, m, morph_sg->data->SG_SHAPE_MORPH_MODE));
    shape->copy_from_store(mix.get());
}

void KALP_SHAPE_PREVIEW_CONTAINER::sample_columns()
{
    // Marks the kept rectangles and line as out of date. NaN in the low and high arrays means that
    // no narrow segment touched the column.
    curve_stale = true;
    column_low.fill(std::numeric_limits<float>::quiet_NaN());
    column_high.fill(std::numeric_limits<float>::quiet_NaN());
    const int w = column_count;
    if (w < 1)
        return;
    const auto* segments = shape->segments;
    const int n = shape->size();
    if (n == 0)
    {
        columns.fill(0.0f);
        return;
    }
    // -1 stands for a column without a value. The first pass writes the segments' start points,
    // and the second pass evaluates the curve where -1 is left.
    columns.fill(-1.0f);
    const int last = w - 1;
    const KALP_SHAPE_SEGMENT_Store* final_segment = nullptr;
    // Start points are written directly because sampling at column edges could step over them.
    // With 100 columns, a vertical segment at x = 0.5 followed by one that starts there puts the
    // first start value into column 50 and the second into column 51, so both ends of the jump are
    // drawn.
    for (const auto* s : *segments)
    {
        if (s == nullptr)
            continue;
        const int i = column_of(s->x0 * static_cast<float>(w), last);
        // A vertical jump inside one column shows in the next one.
        auto& slot = columns[static_cast<size_t>(i)] == -1.0f ? columns[static_cast<size_t>(i)]
                                                              : columns[static_cast<size_t>(std::min(i + 1, last))];
        slot = s->y0;
        final_segment = s;
    }
    if (final_segment != nullptr)
        columns[static_cast<size_t>(last)] = final_segment->y1;
    const float step = 1.0f / static_cast<float>(w);
    int seg_at = 0;
    for (int c = 0; c < w; ++c)
    {
        const float x = static_cast<float>(c) * step;
        // seg_at moves forward and does not go back, so the walk covers the list once for the
        // whole width. This relies on the segments being in rising x order.
        while (seg_at < n && ((*segments)[static_cast<size_t>(seg_at)] == nullptr ||
                              x >= (*segments)[static_cast<size_t>(seg_at)]->x1))
            ++seg_at;
        auto& value = columns[static_cast<size_t>(c)];
        if (value != -1.0f)
            continue;
        // Past the last segment, or without an evaluator, the column is drawn at half height.
        if (seg_at >= n || evaluator == nullptr)
        {
            value = 0.5f;
            continue;
        }
        const auto& s = *(*segments)[static_cast<size_t>(seg_at)];
        // x can lie before the segment when there is a gap in front of it, so it is held to the
        // segment's range. The inner max keeps the upper limit from falling below the lower one,
        // which std::clamp does not allow.
        value = evaluator->get_Y_01_from_X_01_DATA(std::clamp(x, s.x0, std::max(s.x0, s.x1)), s.x0, s.x1, s.y0, s.y1,
                                                   s.c1, s.c2, s.x1 - s.x0, s.y1 - s.y0);
    }

    // Segments narrower than a column leave the lowest and the highest value of each column they lie
    // in: their ends, and, where the handle lies outside the segment's box (a curve that may overshoot
    // its ends), three points between.
    const auto fw = static_cast<float>(w);
    const auto reach = [&](float x, float y)
    {
        if (!std::isfinite(y))
            return;
        const auto c = static_cast<size_t>(column_of(x * fw, last));
        auto& low = column_low[c];
        // The negated comparisons also hold while the stored bound is NaN, so the first value to
        // reach a column sets both bounds.
        auto& high = column_high[c];
        if (!(y >= low))
            low = y;
        if (!(y <= high))
            high = y;
    };
    for (const auto* s : *segments)
    {
        // With 92 columns a segment 0.005 wide covers 0.46 of a column and is taken here. A
        // vertical one, with a dx of 0, gives just its two ends. A NaN width fails the comparison
        // and is passed over.
        const float dx = s != nullptr ? s->x1 - s->x0 : 0.0f;
        if (s == nullptr || !(dx * fw < 1.0f) || dx < 0.0f)
            continue;
        reach(s->x0, s->y0);
        const bool inside = s->c1 >= 0.0f && s->c1 <= 1.0f && s->c2 >= 0.0f && s->c2 <= 1.0f;
        if (!inside && dx > 0.0f && evaluator != nullptr)
            for (const float t : { 0.25f, 0.5f, 0.75f })
            {
                const float x = s->x0 + t * dx;
                reach(x, evaluator->get_Y_01_from_X_01_DATA(x, s->x0, s->x1, s->y0, s->y1, s->c1, s->c2, dx,
                                                            s->y1 - s->y0));
            }
        reach(s->x1, s->y1);
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::Update_Shape_to_pixel()
{
    // The mix overwrites the curve, so it has to come before the sampling, and before the speed is
    // read from that curve.
    if (morph_sg != nullptr)
        mix_morph_set();
    sample_columns();
    if (browser_mode)
        speed = std::isfinite(shape->SP) ? shape->SP : 1.0f;
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::use_in_browser(Commands ids)
{
    browser_mode = true;
    click_id = ids.click;
    drop_id = ids.drop;
    double_click_id = ids.double_click;
}

void KALP_SHAPE_PREVIEW_CONTAINER::place_at(int32_t position, Commands ids)
{
    index = position;
    click_id = ids.click;
    drop_id = ids.drop;
    double_click_id = ids.double_click;
}

KALP_SHAPE_Store* KALP_SHAPE_PREVIEW_CONTAINER::copy_curve() const
{
    // The caller owns the copy and has to delete it; the same goes for the set from
    // copy_morph_set(), which is null when the tile has no set.
    return new KALP_SHAPE_Store(shape.get());
}

SG* KALP_SHAPE_PREVIEW_CONTAINER::copy_morph_set() const
{
    return morph_sg != nullptr ? new SG(morph_sg.get()) : nullptr;
}

void KALP_SHAPE_PREVIEW_CONTAINER::set_display_name(const juce::String& name)
{
    display_name = name;
}

void KALP_SHAPE_PREVIEW_CONTAINER::set_selected(bool on)
{
    if (selected == on)
        return;
    selected = on;
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::set_delete_mark(bool on)
{
    delete_mark = on;
    repaint();
}

bool KALP_SHAPE_PREVIEW_CONTAINER::set_block_editing(bool on)
{
    // The result tells the caller whether the flag changed; an unchanged flag costs neither a
    // layout nor a repaint.
    if (block_flag == on)
        return false;
    block_flag = on;
    resized();
    repaint();
    return true;
}

void KALP_SHAPE_PREVIEW_CONTAINER::flash_from(float level, uint32_t now_ms)
{
    // The time is set together with the level, so that the next tick takes off just what has
    // passed since now_ms. Tiles given the same pair fade in step.
    flash = level;
    last_tick = now_ms;
}

void KALP_SHAPE_PREVIEW_CONTAINER::show_close(bool shown)
{
    close_button->setVisible(shown);
    close_button->hover = shown ? 1 : 0;
    close_button->repaint();
}

bool KALP_SHAPE_PREVIEW_CONTAINER::close_shown() const
{
    return close_button->isVisible();
}

bool KALP_SHAPE_PREVIEW_CONTAINER::take_delete_request() noexcept
{
    // Reading the flag clears it, so one click on the close button is acted on once.
    return std::exchange(delete_requested, false);
}

bool KALP_SHAPE_PREVIEW_CONTAINER::take_speed_change() noexcept
{
    return std::exchange(speed_changed, false);
}

bool KALP_SHAPE_PREVIEW_CONTAINER::is_current() const
{
    // In the browser the hovered tile counts as current. Elsewhere it is the tile whose index is
    // nearest to the generator's morph position, so the highlight moves as the morph moves.
    if (browser_mode)
        return hovered;
    if (sg == nullptr || sg->data == nullptr || sg->shape_count() < 1)
        return false;
    return index == tessmar::nearest_shape_index(sg->morph_position(), sg->shape_count());
}

juce::Rectangle<float> KALP_SHAPE_PREVIEW_CONTAINER::star_hit_square(int k) const
{
    // Uses the same step and centre height as the stars in outlines_for(), with a side of 0.7 d
    // instead of 0.5 d to make them easier to hit. On a 120 x 100 tile star 1 takes x from 7.75 to
    // 32.25 and star 2 from 27.75, so neighbours overlap and mouseDown() gives the press to the
    // lower star.
    const auto step = static_cast<float>(juce::roundToInt(static_cast<float>(getWidth()) / 6.0f));
    const auto d = static_cast<float>(juce::roundToInt(static_cast<float>(getHeight()) * 0.35f));
    const float s = 0.7f * d;
    return { static_cast<float>(k) * step - s / 2.0f, 0.88f * step - s / 2.0f, s, s };
}

void KALP_SHAPE_PREVIEW_CONTAINER::start_flash()
{
    flash = flash_start;
    last_tick = tessmar::gui::GuiClock::now_ms();
}

void KALP_SHAPE_PREVIEW_CONTAINER::mouseEnter(const juce::MouseEvent&)
{
    if (!browser_mode)
        return;
    hovered = true;
    if (morph_sg != nullptr)
    {
        morph_phase = 0.0f;
        animating = true;
    }
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::mouseExit(const juce::MouseEvent&)
{
    if (!browser_mode)
        return;
    hovered = false;
    if (morph_sg != nullptr)
    {
        morph_phase = 0.0f;
        animating = false;
        // The animation has stopped, so the timer will not sample again; this call brings the tile
        // back to the set's first shape.
        Update_Shape_to_pixel();
    }
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::mouseDown(const juce::MouseEvent& e)
{
    if (!browser_mode)
        return;
    if (file_path.length() >= 3)
        for (int k = 1; k <= 5; ++k)
            if (star_hit_square(k).contains(e.position))
            {
                // Pressing the star that equals the present rating clears it. The return below
                // keeps a press on a star from also counting as a click on the tile.
                rating = rating == k ? 0 : k;
                tessmar::editor::store_rating(tessmar::editor::rating_file_for(file_path), rating);
                repaint();
                return;
            }
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(click_id);
    start_flash();
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::mouseUp(const juce::MouseEvent&)
{
    if (!browser_mode)
        return;
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id_released);
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!browser_mode)
        return;
    // The five squares share one height, so the first gives the band for the whole row. Two quick
    // presses on the stars change the rating twice and must not count as a double click on the
    // tile.
    const auto band = star_hit_square(1);
    if (e.position.y >= band.getY() && e.position.y < band.getBottom())
        for (int k = 1; k <= 5; ++k)
        {
            const auto square = star_hit_square(k);
            if (e.position.x >= square.getX() && e.position.x < square.getRight())
                return;
        }
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(double_click_id);
    start_flash();
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::post_to_grandparent(int id)
{
    // Does nothing while the tile has no parent or grandparent, so messages from a detached tile
    // are lost.
    if (auto* parent = getParentComponent())
        if (auto* grandparent = parent->getParentComponent())
            grandparent->postCommandMessage(id);
}

void KALP_SHAPE_PREVIEW_CONTAINER::handleCommandMessage(int id)
{
    switch (id)
    {
        case KALP_SG_EDITOR_CLOSE::id_close:
            // In the browser the files are deleted here, and the message reports it afterwards.
            // Otherwise the tile just raises a flag, and the receiver finds the tile by asking for
            // it with take_delete_request().
            if (browser_mode)
            {
                tessmar::editor::delete_shape_files(file_path);
                post_to_grandparent(id_shape_files_deleted);
            }
            else
            {
                delete_requested = true;
                post_to_grandparent(id_delete_morph_shape);
            }
            break;
        case id_speed_changed:
            if (rate == nullptr)
                break;
            speed = rate->speed;
            // The message is queued, so the flag raised on the next line is already up when the
            // grandparent handles it.
            post_to_grandparent(id_speed_changed);
            speed_changed = true;
            break;
        case tessmar::gui::KALP_ARRAY::id_tile_hover:
        case tessmar::gui::KALP_ARRAY::id_tile_unhover:
            close_button->setVisible(id == tessmar::gui::KALP_ARRAY::id_tile_hover);
            repaint();
            break;
        default:
            break;
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    // A hidden or disabled tile keeps its clock current, so that no long gap is taken off the
    // flash or added to the phase when it comes back.
    if (!isEnabled() || !isVisible())
    {
        last_tick = now;
        return;
    }
    // One second counts as 4 units: the flash loses 0.37 * 4 = 1.48 per second and the phase gains
    // 0.25 * 4 = 1, so a pass through the morph set and back takes two seconds.
    const float dt = static_cast<float>(now - last_tick) * 0.004f;
    last_tick = now;
    if (flash > 0.0f)
    {
        flash = std::max(flash - 0.37f * dt, 0.0f);
        repaint();
    }
    if (animating)
    {
        morph_phase += 0.25f * dt;
        if (morph_phase > 2.0f)
            morph_phase -= 2.0f;
        // One subtraction is enough for normal ticks. After a stall of eight seconds the phase can
        // still be 6, and the animation then starts again from the first shape.
        if (morph_phase > 5.0f)
            morph_phase = 0.0f;
        Update_Shape_to_pixel();
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto fw = static_cast<float>(w);
    const auto fh = static_cast<float>(h);
    close_button->setBounds(juce::roundToInt(0.73f * fw), juce::roundToInt(0.12f * fh), juce::roundToInt(0.16f * fw),
                            juce::roundToInt(0.16f * fw));
    if (columns_for_width() != column_count)
    {
        column_count = columns_for_width();
        Update_Shape_to_pixel();
    }
    // The rate control is made when it is first to be shown; after that it is just hidden and
    // shown again, which keeps its state.
    if (rate == nullptr && show_speed)
        make_rate();
    if (rate != nullptr)
    {
        rate->setBounds(rate_area());
        rate->setVisible(show_speed);
    }
    if (add_tile != nullptr)
        add_tile->setBounds(getLocalBounds());
}

void KALP_SHAPE_PREVIEW_CONTAINER::make_rate()
{
    rate = std::make_unique<KALP_SHAPE_PREVIEW_CONTAINER_RATE>();
    addAndMakeVisible(rate.get());
    if (rate->speed != speed)
        rate->set_CURRENT_SHAPE_SPEED(speed, false);
    // The constructor calls this before the tile has a size. The bounds are then left for
    // resized().
    if (getWidth() >= 1 && getHeight() >= 1)
        rate->setBounds(rate_area());
}

juce::Rectangle<int> KALP_SHAPE_PREVIEW_CONTAINER::rate_area() const
{
    // On a 100 x 100 tile this gives x 10, y 40 and a size of 80 x 25. The height is capped at
    // about half the tile for wide, low tiles. paint_speed_text() uses the same area when there is
    // no control.
    const auto fw = static_cast<float>(getWidth());
    const auto fh = static_cast<float>(getHeight());
    return { juce::roundToInt(0.1f * fw), juce::roundToInt(0.4f * fh), juce::roundToInt(0.8f * fw),
             std::min(juce::roundToInt(0.25f * fw), juce::roundToInt(0.49999997f * fh)) };
}

void KALP_SHAPE_PREVIEW_CONTAINER::follow_speed_display(bool show)
{
    // A control that is being edited is not hidden under the user's hand. show_speed stays as it
    // was, so a later call with the same argument hides it once the edit is over.
    if (show_speed == show || (!show && rate != nullptr && rate->is_being_edited()))
        return;
    show_speed = show;
    resized();
    repaint();
}

void KALP_SHAPE_PREVIEW_CONTAINER::build_curve(int start, float fh)
{
    // Needs at least one column. `start` must not be negative, because the columns are read modulo
    // the column count; a phase offset moves the reading point and leaves the samples alone.
    const int cols = column_count;
    const float bottom = fh + 2.5f;
    const auto y_of = [fh](float v) { return fh * (1.0f - (std::isfinite(v) ? v : 0.0f)) + 2.5f; };
    std::array<float, max_columns> y; // only the first cols are set and read
    for (int c = 0; c < cols; ++c)
        y[static_cast<size_t>(c)] = y_of(columns[static_cast<size_t>((start + c) % cols)]);
    // Where narrow segments in a column rise above or fall below the line's stretch across it (from
    // its point to the next column's) by more than a pixel, the line reaches up or down to them there,
    // and the fill up: a spike narrower than a column keeps its height.
    std::array<float, max_columns> peak, dip; // only the first cols are set and read
    for (int c = 0; c < cols; ++c)
    {
        const auto at = static_cast<size_t>((start + c) % cols);
        const float here = y[static_cast<size_t>(c)];
        const float next = c + 1 < cols ? y[static_cast<size_t>(c + 1)] : here;
        // y grows downwards, so a high value gives a small y, and "above" is tested with less
        // than. An unset bound is NaN and leaves the column at its own point.
        const float high = y_of(column_high[at]), low = y_of(column_low[at]);
        peak[static_cast<size_t>(c)] =
            std::isfinite(column_high[at]) && high < std::min(here, next) - 1.0f ? high : here;
        dip[static_cast<size_t>(c)] = std::isfinite(column_low[at]) && low > std::max(here, next) + 1.0f ? low : here;
    }

    // The fill is a 1-pixel column under each curve point. The renderer gives the top row of a column
    // its share of coverage and every row below it full coverage, so each column is split at the first
    // whole row: the top pieces stay one per column, and the whole rows below, the same for every
    // column they touch, are merged across columns into slabs. Same coverage of every pixel, but the
    // renderer sorts a few edges per row instead of two per column.
    fill_columns.clear();
    constexpr int none = std::numeric_limits<int>::max(); // no whole rows: the slabs' floor
    struct Slab
    {
        int x;
        int top;
    };
    std::array<Slab, max_columns + 1> stack; // written before it is read
    int n = 0;
    const auto slab = [&](int x0, int x1, int top, int floor)
    {
        const float low = floor == none ? bottom : static_cast<float>(floor);
        fill_columns.addWithoutMerging({ static_cast<float>(x0 + 4), static_cast<float>(top),
                                         static_cast<float>(x1 - x0), low - static_cast<float>(top) });
    };
    // Columns whose whole rows start at 5, 3 and 7 open slabs at 5 and 3. The third column closes
    // the one at 3 as column 1, rows 3 to 5, then the one at 5 as columns 0 and 1, rows 5 to 7,
    // and opens a slab at 7 from column 0. The extra pass at c == cols has no rows and closes what
    // is still open, here columns 0 to 2 from 7 to the bottom.
    for (int c = 0; c <= cols; ++c)
    {
        int top = none;
        if (c < cols)
        {
            const float yc = std::min(y[static_cast<size_t>(c)], peak[static_cast<size_t>(c)]);
            // For a y of 4.3 the first whole row is 5, and the piece above it is 0.7 high. Where
            // no whole row starts above the bottom edge, a single piece runs down to that edge.
            const float first_whole = std::floor(yc) + 1.0f;
            if (yc < bottom && first_whole < bottom)
            {
                fill_columns.addWithoutMerging({ static_cast<float>(c + 4), yc, 1.0f, first_whole - yc });
                top = static_cast<int>(first_whole);
            }
            else if (yc < bottom)
                fill_columns.addWithoutMerging({ static_cast<float>(c + 4), yc, 1.0f, bottom - yc });
        }
        // The stack holds the open slabs, tops rising; a lower column closes those above it.
        int from = c;
        while (n > 0 && stack[static_cast<size_t>(n - 1)].top < top)
        {
            const auto open = stack[static_cast<size_t>(--n)];
            // A closing slab ends where the next open slab below it begins, or at the new column's
            // top if that comes first. No pixel is covered twice, which would show in a
            // translucent fill.
            const int below = n > 0 ? std::min(stack[static_cast<size_t>(n - 1)].top, top) : top;
            slab(open.x, c, open.top, below);
            from = open.x;
        }
        // A column with the same top as the open slab is not pushed: that slab simply runs on
        // through it.
        if (top != none && (n == 0 || stack[static_cast<size_t>(n - 1)].top > top))
            stack[static_cast<size_t>(n++)] = { from, top };
    }

    line_segments.clear();
    line_segments.preallocateSpace(13 * cols); // a move, three lines and a close per segment
    for (int c = 0; c < cols; ++c)
    {
        const auto x = static_cast<float>(c + 4);
        const float here = y[static_cast<size_t>(c)];
        if (c > 0)
            add_line_segment(line_segments, { x - 1.0f, y[static_cast<size_t>(c - 1)] }, { x, here }, 1.5f);
        // An unchanged peak or dip equals `here` exactly, because it was copied from it, so
        // ordinary columns get no extra stroke.
        for (const float reached : { peak[static_cast<size_t>(c)], dip[static_cast<size_t>(c)] })
            if (reached != here)
                add_line_segment(line_segments, { x, here }, { x, reached }, 1.5f);
    }
}

std::shared_ptr<const KALP_SHAPE_PREVIEW_CONTAINER::Outlines>
KALP_SHAPE_PREVIEW_CONTAINER::outlines_for(float scale) const
{
    const int w = getWidth();
    const int h = getHeight();
    // The sets in use; a set goes with the last tile holding it. Message thread only.
    static std::vector<std::weak_ptr<const Outlines>> sets;
    // The list holds weak references, so it keeps no set alive by itself; entries whose tiles are
    // gone are dropped before the search.
    std::erase_if(sets, [](const auto& set) { return set.expired(); });
    for (const auto& set : sets)
        if (auto shared = set.lock(); shared->width == w && shared->height == h && shared->scale == scale)
            return shared;

    auto made = std::make_shared<Outlines>();
    made->width = w;
    made->height = h;
    made->scale = scale;
    const juce::Rectangle<float> area(4.0f, 2.5f, static_cast<float>(std::max(w - 8, 1)),
                                      static_cast<float>(std::max(h - 5, 1)));
    made->area.addRoundedRectangle(area, 2.0f);
    // Stroked as the renderer strokes, at the accuracy of the context's pixel scale.
    juce::PathStrokeType(2.0f).createStrokedPath(made->frame, made->area, {}, scale);

    const int d = juce::roundToInt(0.35f * static_cast<float>(h));
    const int step = juce::roundToInt(static_cast<float>(w) / 6.0f);
    const auto fd = static_cast<float>(d);
    const float s = 0.5f * fd;
    juce::Rectangle<float> band;
    for (int k = 1; k <= 5; ++k)
    {
        const juce::Rectangle<float> square(static_cast<float>(k * step) - s / 2.0f,
                                            0.88f * static_cast<float>(step) - s / 2.0f, s, s);
        auto& fill = made->star_fills[static_cast<size_t>(k - 1)];
        fill = star;
        fill.applyTransform(star.getTransformToScaleToFit(square, true, juce::Justification::centred));
        auto& outline = made->star_outlines[static_cast<size_t>(k - 1)];
        juce::PathStrokeType(0.061f * fd, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath(outline, fill, {}, scale);
        band = band.getUnion(fill.getBounds()).getUnion(outline.getBounds());
    }
    made->stars_band = band.expanded(2.0f).getSmallestIntegerContainer();
    // Stars that share no pixel column: the edge table covers each pixel from one star's edges
    // only, so a fill of several gives every pixel the blend the fill of its own star gives.
    made->stars_apart = true;
    // Bounds are rounded outwards to whole pixel columns before neighbours are compared, since two
    // stars can share a column without touching.
    for (size_t k = 0; k + 1 < 5; ++k)
    {
        const auto here = made->star_fills[k].getBounds().getUnion(made->star_outlines[k].getBounds());
        const auto next = made->star_fills[k + 1].getBounds().getUnion(made->star_outlines[k + 1].getBounds());
        made->stars_apart = made->stars_apart && std::ceil(here.getRight()) <= std::floor(next.getX());
    }
    // Entry r holds the first r stars filled and the others outlined: for a rating of 3, stars 1
    // to 3 are fills and 4 and 5 outlines. If the stars are not apart these paths stay empty, and
    // paint_stars() draws them one by one.
    if (made->stars_apart)
        for (int r = 0; r <= 5; ++r)
            for (int k = 1; k <= 5; ++k)
            {
                if (k <= r)
                    made->rated_fills[static_cast<size_t>(r)].addPath(made->star_fills[static_cast<size_t>(k - 1)]);
                else
                    made->rated_outlines[static_cast<size_t>(r)].addPath(
                        made->star_outlines[static_cast<size_t>(k - 1)]);
            }

    const juce::Rectangle<float> disc(static_cast<float>(juce::roundToInt(0.1f * static_cast<float>(h))),
                                      static_cast<float>(juce::roundToInt(0.55f * static_cast<float>(h))), fd, fd);
    made->badge.addEllipse(disc);
    made->badge_ring.addEllipse(disc.expanded(0.061f * fd * 0.5f));
    made->badge_ring.addEllipse(disc.reduced(0.061f * fd * 0.5f));
    // With the even-odd rule the smaller ellipse cuts a hole in the larger one and leaves a ring;
    // non-zero winding would fill the whole disc.
    made->badge_ring.setUsingNonZeroWinding(false);
    sets.push_back(made);
    return made;
}

void KALP_SHAPE_PREVIEW_CONTAINER::refresh_columns()
{
    // Does the sampling that resized() does on a new column count, but without a repaint request,
    // because it runs inside paint().
    if (columns_for_width() != column_count)
    {
        column_count = columns_for_width();
        if (morph_sg != nullptr)
            mix_morph_set();
        sample_columns();
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    refresh_columns();
    paint_tile(g);
}

// ---- painting ---------------------------------------------------------------------------------------
// One painter per part of the tile, in the order they are drawn: the ground (and the flash), the
// curve, the frame, the close button's outline, the browser's part badge, stars and delete mark, and
// the speed text.

KALP_SHAPE_PREVIEW_CONTAINER::TileGeometry KALP_SHAPE_PREVIEW_CONTAINER::tile_geometry(juce::Graphics& g) const
{
    TileGeometry t;
    t.w = getWidth();
    t.h = getHeight();
    t.clip = tessmar::gui::plain_clip_bounds(g);
    t.fw = static_cast<float>(std::max(t.w - 8, 1));
    t.fh = static_cast<float>(std::max(t.h - 5, 1));
    t.area = { 4.0f, 2.5f, t.fw, t.fh };
    // Between the rounded corners the curve area's rows are whole-pixel runs: the area from row 5
    // to fh, its browser frame 2 pixels wide on either side from row 6 to fh - 1. Filling those as
    // rectangles gives the path's pixels when the renderer neither scales nor clips the path at
    // its right edge (it gives the last pixel column before such a clip 254 of 255).
    t.by_rows = t.clip.has_value() && t.fw >= 4.0f && t.fh > 7.0f && t.clip->getRight() > t.w - 3;
    t.rows_end = static_cast<int>(t.fh);
    return t;
}

KALP_SHAPE_PREVIEW_CONTAINER::TileColours KALP_SHAPE_PREVIEW_CONTAINER::tile_colours() const
{
    const bool current = is_current();
    const auto level =
        tessmar::editor::_get_Level_Color(sg != nullptr && sg->data != nullptr ? sg->data->SG_COLOR_DEFAULT : 0);
    TileColours c { black, lightgrey, lightgrey.withAlpha(static_cast<juce::uint8>(0xc6)),
                    lightgrey.withAlpha(static_cast<juce::uint8>(0xba)) };
    if (current)
    {
        c.background = slot_colour(sg, 1, juce::Colour(0xff0d0d0d));
        if (!browser_mode)
            c.background = c.background.interpolatedWith(white, 0.07f);
        c.fill = slot_colour(sg, 3, level);
        c.line = slot_colour(sg, 4, level);
        c.frame = browser_mode ? white : juce::Colour(current_frame_argb);
    }
    // Selection tints the ground green. While the tile is hovered its frame stays white, so both
    // states can be told apart.
    if (browser_mode && selected)
    {
        c.background = c.background.interpolatedWith(lightgreen, 0.3f);
        if (!hovered)
            c.frame = white.interpolatedWith(lightgreen, 0.3f).withAlpha(static_cast<juce::uint8>(0xba));
    }
    // A flash darkens the curve over the whitened ground.
    if (const float f = flash; f > 0.0f)
    {
        // A flash of 1 scales the fill by 1 / 1.5, so a channel of 200 becomes 133; as the flash
        // fades the factor returns to 1.
        const float darker = 1.0f / (1.0f + 0.5f * f);
        c.fill =
            juce::Colour(static_cast<juce::uint8>(static_cast<float>(c.fill.getRed()) * darker),
                         static_cast<juce::uint8>(static_cast<float>(c.fill.getGreen()) * darker),
                         static_cast<juce::uint8>(static_cast<float>(c.fill.getBlue()) * darker), c.fill.getAlpha());
        c.line = c.line.interpolatedWith(juce::Colour(0x80000000), f);
    }
    return c;
}

void KALP_SHAPE_PREVIEW_CONTAINER::fill_area(juce::Graphics& g, const TileGeometry& t, juce::Colour c) const
{
    // The single run starts at x 4 and is w - 8 wide, the straight part of the rounded area; the
    // rows with the corners go through the path.
    if (t.by_rows)
        fill_by_rows(g, c, outlines->area, 5, t.rows_end, { { 4, 5, t.w - 8, t.rows_end - 5 } });
    else
    {
        g.setColour(c);
        g.fillPath(outlines->area);
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_ground(juce::Graphics& g, const TileGeometry& t, const TileColours& c) const
{
    fill_area(g, t, c.background);
    if (flash > 0.0f)
        fill_area(g, t, with_alpha(white, flash));
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_curve(juce::Graphics& g, const TileGeometry& t, const TileColours& c)
{
    const float f = flash;
    // At rest the fill goes from 0.46 at the top to 0.7 at the bottom; at a full flash both reach
    // 1 and the gradient disappears.
    float a_bottom = 0.7f + 0.3f * f;
    float a_top = 0.46f + 0.54f * f;
    if (!is_current())
    {
        a_bottom *= 0.88f;
        a_top *= 0.88f;
    }
    const juce::ColourGradient gradient(with_alpha(c.fill, a_top), 0.0f, 0.0f, with_alpha(c.fill, a_bottom), 0.0f,
                                        static_cast<float>(t.h), false);

    // The curve advanced by its phase offset, wrapping around.
    const int cols = column_count;
    const float st = shape->ST;
    const long long shift =
        std::isfinite(st) && std::abs(st) < 1.0e6f ? static_cast<long long>(st * static_cast<float>(cols)) : 0;
    // The remainder can be negative, so two full turns are added. With 100 columns an offset of
    // -0.25 gives a shift of -25 and a start of 175, and the first column drawn is 75. The size
    // test before this keeps the cast from overflowing.
    const int start = static_cast<int>(shift % cols + 2LL * cols);
    const int curve_h = static_cast<int>(t.fh);
    // A change of phase or height rebuilds the drawing without sampling the curve again; a change
    // of width comes through sample_columns(), which sets curve_stale.
    if (curve_stale || start != curve_start || curve_h != curve_height)
    {
        curve_stale = false;
        curve_start = start;
        curve_height = curve_h;
        build_curve(start, t.fh);
    }
    tessmar::gui::fill_rect_list(g, fill_columns, gradient);
    g.setColour(c.line);
    g.fillPath(line_segments);
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_frame(juce::Graphics& g, const TileGeometry& t, const TileColours& c) const
{
    g.setColour(c.frame);
    if (!browser_mode)
    {
        // The current tile's frame grows with its height: 7 pixels at a curve height of 100,
        // against 0.7 for the others.
        g.drawRect(t.area, is_current() ? 0.07f * t.fh : 0.7f);
        return;
    }
    // A hovered browser tile's frame is filled twice, for a stronger line.
    for (int k = hovered ? 2 : 1; k > 0; --k)
    {
        if (t.by_rows)
            fill_by_rows(g, c.frame, outlines->frame, 6, t.rows_end - 1,
                         { { 3, 6, 2, t.rows_end - 7 }, { t.w - 5, 6, 2, t.rows_end - 7 } });
        else
            g.fillPath(outlines->frame);
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_close_outline(juce::Graphics& g, const TileGeometry& t) const
{
    g.setColour(lightgrey.withAlpha(static_cast<juce::uint8>(0x57)));
    g.drawRoundedRectangle(t.area, 2.0f, 1.27f);
    g.setColour(lightgrey.withAlpha(static_cast<juce::uint8>(0x14)));
    g.fillPath(outlines->area);
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_part_badge(juce::Graphics& g, const TileGeometry& t) const
{
    // Needs a morph set, which paint_tile() checks first. A set of one shape gets no badge.
    const int parts = morph_sg->shape_count();
    if (parts < 2)
        return;
    const auto h = static_cast<float>(t.h);
    const auto fd = static_cast<float>(juce::roundToInt(0.35f * h));
    // The same disc as in outlines_for(). It is worked out again for the clip and the text, so the
    // two have to change together.
    const juce::Rectangle<float> disc(static_cast<float>(juce::roundToInt(0.1f * h)),
                                      static_cast<float>(juce::roundToInt(0.55f * h)), fd, fd);
    {
        // The renderer works through every row of the clip for each shape: the badge's own rows are
        // enough.
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(disc.expanded(0.061f * fd + 2.0f).getSmallestIntegerContainer());
        // The paths of fillEllipse and of drawEllipse on a circle.
        g.setColour(black);
        g.fillPath(outlines->badge);
        g.setColour(white);
        g.fillPath(outlines->badge_ring);
    }
    g.setColour(white);
    g.setFont(tahoma(0.7f * fd));
    g.drawText(juce::String(parts), disc, juce::Justification::centred, true);
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_stars(juce::Graphics& g, const TileGeometry& t) const
{
    const juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(outlines->stars_band);
    const auto filled = static_cast<size_t>(std::clamp(rating, 0, 5));
    const auto outline_colour = lightgrey.withAlpha(static_cast<juce::uint8>(0x33));
    // Whole-pixel offsets keep the stars' columns apart on the target too.
    if (outlines->stars_apart && t.clip.has_value())
    {
        if (!outlines->rated_fills[filled].isEmpty())
        {
            g.setColour(juce::Colour(star_argb));
            g.fillPath(outlines->rated_fills[filled]);
        }
        if (!outlines->rated_outlines[filled].isEmpty())
        {
            g.setColour(outline_colour);
            g.fillPath(outlines->rated_outlines[filled]);
        }
        return;
    }
    for (int k = 1; k <= 5; ++k)
    {
        const auto star_index = static_cast<size_t>(k - 1);
        g.setColour(k <= rating ? juce::Colour(star_argb) : outline_colour);
        g.fillPath(k <= rating ? outlines->star_fills[star_index] : outlines->star_outlines[star_index]);
    }
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_delete_mark(juce::Graphics& g, const TileGeometry& t) const
{
    // On a 120 x 100 tile the cross is 70 pixels on a side and starts at (25, 15), which centres
    // it; its lines are 9.6 thick.
    const int side = (7 * t.h) / 10;
    const int x0 = t.w / 2 - (7 * t.h) / 20;
    const int y0 = t.h / 2 - (7 * t.h) / 20;
    g.setColour(red.interpolatedWith(white, 0.55f));
    const float thickness = 0.08f * static_cast<float>(t.w);
    g.drawLine(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + side),
               static_cast<float>(y0 + side), thickness);
    g.drawLine(static_cast<float>(x0 + side), static_cast<float>(y0), static_cast<float>(x0),
               static_cast<float>(y0 + side), thickness);
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_speed_text(juce::Graphics& g) const
{
    // The browser shows the speed while a hovered morph set is animating; elsewhere the text
    // stands in for a rate control that is absent or hidden. A speed of 1 or less is not written
    // out.
    const bool browser_text = browser_mode && speed > 1.0f && animating;
    const bool strip_text = !browser_mode && (rate == nullptr || !rate->isVisible()) && speed > 1.0f;
    if (!browser_text && !strip_text)
        return;
    const auto rb = rate != nullptr ? rate->getBounds() : rate_area();
    // The text area is narrowed by 70 percent of its height on both sides: a rate area of 80 x 25
    // gives an inset of 17 and a width of 46. The max keeps a very flat tile from getting a
    // negative width.
    const int inset = (rb.getHeight() * 70) / 100;
    const juce::Rectangle<int> text_area(rb.getX() + inset, rb.getY(), std::max(rb.getWidth() - 2 * inset, 0),
                                         std::max(rb.getHeight(), 0));
    g.setColour(yellow.withAlpha(static_cast<juce::uint8>(browser_text ? 0xa3 : 0x40)));
    g.fillRect(text_area);
    g.setColour(browser_text ? black : black.withAlpha(static_cast<juce::uint8>(0x80)));
    g.setFont(tahoma(0.93f * static_cast<float>(text_area.getHeight())));
    const auto text = browser_text ? juce::translate("x") + juce::String(static_cast<double>(speed), 1)
                                   : juce::translate("x ") + juce::String(static_cast<double>(speed));
    g.drawText(text, text_area, juce::Justification::centred, true);
}

void KALP_SHAPE_PREVIEW_CONTAINER::paint_tile(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The painters below use the outlines without a null check, so the set is fetched before them,
    // on the first paint and after a change of size or pixel scale. The old set goes when its last
    // tile lets go of it.
    if (outlines == nullptr || outlines->width != getWidth() || outlines->height != getHeight() ||
        outlines->scale != scale)
        outlines = outlines_for(scale);
    const auto t = tile_geometry(g);
    const auto colours = tile_colours();
    paint_ground(g, t, colours);
    paint_curve(g, t, colours);
    paint_frame(g, t, colours);
    if (close_button->isVisible())
        paint_close_outline(g, t);
    if (browser_mode && morph_sg != nullptr)
    {
        paint_part_badge(g, t);
        paint_stars(g, t);
        if (delete_mark && hovered)
            paint_delete_mark(g, t);
    }
    paint_speed_text(g);
}

int take_delete_request(std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10>& previews, int count)
{
    // The loop does not stop at the first hit, so the flags of all the tiles it covers are
    // cleared. If several were raised the highest index is returned, and -1 if there was none.
    int flagged = -1;
    for (int k = 0; k < std::min(count, static_cast<int>(previews.size())); ++k)
        if (auto& p = previews[static_cast<size_t>(k)]; p != nullptr && p->take_delete_request())
            flagged = k;
    return flagged;
}
