/*
 * Stacks tiles in a full-width column and lets the user drag them into a new order. mouseDown
 * notes the press; a long enough drag, or a long hold seen by the timer, starts the move and
 * builds a table for each slot the tile could land in. Pointer moves then only choose a slot and
 * set targets, while the timer moves the tiles. mouseUp reorders the tile array, which until then
 * keeps the old order, and the timer tells the parent once everything rests. Shapes dragged in
 * from other components take a separate path through the item handlers.
 */
#include "widgets/reorder_strip.h"

#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>

namespace tessmar::gui
{

namespace
{

int round_even(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

KALP_ARRAY_SHADOW::~KALP_ARRAY_SHADOW() = default;

void KALP_ARRAY_SHADOW::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    // The fade ends at this height, rounded: a shadow 100 high ends at 101, just below its edge,
    // and one 10 high ends at 10.
    const auto h2 = static_cast<float>(round_even(1.0096f * static_cast<float>(h)));
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xf0000000), 0.0f, 0.0f, juce::Colour(0x00000000), 0.0f, h2, false));
    g.fillAll();
}

KALP_ARRAY::KALP_ARRAY()
{
    unit_order.fill(-1);
    // Gives the first tick a start time, so that its step is not counted from some earlier moment.
    last_tick = GuiClock::now_ms();
    _shadow.setVisible(false);
    addChildComponent(_shadow);
    // The timer stops itself at the first tick that finds no tiles or no visible, enabled parent;
    // paint starts it again.
    startTimer(15);
}

KALP_ARRAY::KALP_ARRAY(int, int, int, int)
    : KALP_ARRAY()
{
}

KALP_ARRAY::~KALP_ARRAY()
{
    stopTimer();
}

juce::Component* KALP_ARRAY::tile_component(int place) const noexcept
{
    return place >= 0 && place < _count ? _tiles[static_cast<size_t>(place)].component : nullptr;
}

int KALP_ARRAY::tile_id(int place) const noexcept
{
    return place >= 0 && place < _count ? _tiles[static_cast<size_t>(place)].id : -1;
}

float KALP_ARRAY::tile_lift(int place) const noexcept
{
    return place >= 0 && place < _count ? _tiles[static_cast<size_t>(place)].lift : 0.0f;
}

void KALP_ARRAY::post_to_parent(int id)
{
    // Posted, not called: the parent handles the message later from the message loop, after the
    // current method has finished changing the state. Without a parent the message is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_ARRAY::recompute_totals()
{
    from_total = 0.0f;
    to_total = 0.0f;
    for (int i = 0; i < _count; ++i)
    {
        from_total += static_cast<float>(_tiles[static_cast<size_t>(i)].from.getHeight());
        to_total += static_cast<float>(_tiles[static_cast<size_t>(i)].to.getHeight());
    }
}

// Appends a tile below the others at two thirds of the strip's width: 150 wide gives 100 high. The
// strip does not own the component, which must stay alive until clear_tiles, since layout and
// timer use it unchecked. refresh_comp_sizes later sets the proportion that suits the number of
// tiles.
bool KALP_ARRAY::COMP_ADD(juce::Component* component, int id)
{
    // The slot tables hold 31 tiles; a null tile could never be laid out.
    if (component == nullptr || _count >= max_tiles)
        return false;
    float y = 0.0f;
    for (int i = 0; i < _count; ++i)
        y += static_cast<float>(_tiles[static_cast<size_t>(i)].from.getHeight());

    const int w = getWidth();
    component->setVisible(true);
    addAndMakeVisible(component);
    component->setBounds(0, static_cast<int>(y), w, static_cast<int>(static_cast<float>(w) / 1.5f));
    auto& t = _tiles[static_cast<size_t>(_count)];
    t = Tile {};
    t.component = component;
    t.id = id;
    t.from = t.to = t.current = component->getBounds();
    t.aspect = 1.5f;
    ++_count;
    recompute_totals();
    return true;
}

// The float has no effect, because the layout sets one proportion for all tiles.
bool KALP_ARRAY::COMP_ADD(juce::Component* component, float, int id)
{
    return COMP_ADD(component, id);
}

// Detaches the components without deleting them. The drag and press indices are reset too, because
// they point into the array being emptied.
void KALP_ARRAY::clear_tiles()
{
    for (int i = 0; i < _count; ++i)
    {
        auto& t = _tiles[static_cast<size_t>(i)];
        if (t.component != nullptr)
            removeChildComponent(t.component);
        t = Tile {};
    }
    _count = 0;
    drag_index = -1;
    pressed_index = -1;
    recompute_totals();
}

void KALP_ARRAY::refresh_comp_sizes()
{
    // From 11 tiles on they get flatter, so that the column keeps about the height of ten. At
    // width 150, ten tiles are 100 high, and 20 tiles have aspect 3.0 and are 50 high: 1000 in
    // both cases.
    const float aspect = _count < 11 ? 1.5f : 0.15f * static_cast<float>(_count);
    const int w = getWidth();
    int y = 0;
    for (int i = 0; i < _count; ++i)
    {
        auto& t = _tiles[static_cast<size_t>(i)];
        t.aspect = aspect;
        const int h = static_cast<int>(static_cast<float>(w) / aspect);
        t.component->setBounds(0, y, w, h);
        t.from = t.to = t.current = t.component->getBounds();
        y += h;
        t.component->setVisible(!hide_tiles);
    }
}

void KALP_ARRAY::resized()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    // Owners lay their panel out again whenever the engine answers a press (a selected shape does),
    // which comes while the pressed tile is lifted and dragged: a layout then would put every tile
    // back at its place and leave the lifted one there until the pointer crossed into another slot.
    if (drag_index >= 0 || any_moving_or_lifted())
        resize_keeping_moves();
    else
        refresh_comp_sizes();
}

void KALP_ARRAY::resize_keeping_moves()
{
    const float aspect = _count < 11 ? 1.5f : 0.15f * static_cast<float>(_count);
    const int w = getWidth();
    const int h = static_cast<int>(static_cast<float>(w) / aspect);
    for (int i = 0; i < _count; ++i)
    {
        auto& t = _tiles[static_cast<size_t>(i)];
        t.component->setVisible(!hide_tiles);
        // Taken before from is overwritten below, because all three rectangles must be scaled by
        // the same old height.
        const int old_h = t.from.getHeight();
        // A layout that changes no size leaves a running move untouched.
        if (t.from.getWidth() == w && old_h == h)
            continue;
        // Every tile has the same height, so each place and target scales with it.
        const auto scaled = [&](const juce::Rectangle<int>& r)
        {
            // When heights go from 100 to 50, a tile at y 200 goes to 100. The product is made in
            // 64 bits so that it cannot overflow, and an old height of 0 keeps y instead of
            // dividing by it.
            const int y = old_h > 0 ? static_cast<int>(static_cast<int64_t>(r.getY()) * h / old_h) : r.getY();
            return juce::Rectangle<int>(0, y, w, h);
        };
        t.aspect = aspect;
        t.from = scaled(t.from);
        t.to = scaled(t.to);
        t.current = scaled(t.current);
        t.component->setBounds(t.current);
    }
    // The tables hold pixel positions made from the old heights. They are rebuilt after the loop
    // because they read the new from rectangles; candidate_slot stays valid, as the number of
    // slots is the same.
    if (drag_index >= 0)
        build_slot_tables(drag_index);
    recompute_totals();
}

// Tests the resting rectangle, not the component's bounds, which grow while a tile is lifted.
// Right and bottom edges are excluded, so with tiles 100 high y = 100 belongs to the second one.
// Where moving tiles overlap, the lower index wins.
int KALP_ARRAY::hit_test(int x, int y) const noexcept
{
    for (int i = 0; i < _count; ++i)
    {
        const auto& r = _tiles[static_cast<size_t>(i)].current;
        if (x >= r.getX() && y >= r.getY() && x < r.getX() + r.getWidth() && y < r.getY() + r.getHeight())
            return i;
    }
    return -1;
}

bool KALP_ARRAY::any_moving_or_lifted() const
{
    for (int i = 0; i < _count; ++i)
        if (_tiles[static_cast<size_t>(i)].moving || _tiles[static_cast<size_t>(i)].lift != 0.0f)
            return true;
    return false;
}

void KALP_ARRAY::hover_tiles(int x, int y, bool unhover_only)
{
    const int hit = hit_test(x, y);
    for (int i = 0; i < _count; ++i)
    {
        // On exit the tile at the given point gets no message; the others are told to drop their
        // hover state.
        if (unhover_only && i == hit)
            continue;
        _tiles[static_cast<size_t>(i)].component->postCommandMessage(i == hit ? id_tile_hover : id_tile_unhover);
    }
}

void KALP_ARRAY::mouseMove(const juce::MouseEvent& event)
{
    hover_tiles(event.x, event.y, false);
}

void KALP_ARRAY::mouseEnter(const juce::MouseEvent& event)
{
    hover_tiles(event.x, event.y, false);
    post_to_parent(id_enter);
}

void KALP_ARRAY::mouseExit(const juce::MouseEvent& event)
{
    hover_tiles(event.x, event.y, true);
}

void KALP_ARRAY::mouseDown(const juce::MouseEvent& event)
{
    const int hit = hit_test(event.x, event.y);
    // A second button pressed on the tile already held is ignored, so the hold time is not
    // restarted. With nothing pressed, a click on empty space also ends here, since both values
    // are -1.
    if (hit == pressed_index)
        return;
    // pressed_index is left alone, so a right click starts neither a hold nor a drag.
    if (event.mods.isRightButtonDown())
    {
        selected_index = hit;
        post_to_parent(id_select_right);
        return;
    }
    pressed_index = hit;
    press_x = event.x;
    press_y = event.y;
    hold_time = 0.0f;
    _hold_ms = 0;
    // Set before the message is posted, so the parent finds the new selection when it arrives.
    selected_index = hit;
    if (event.mods.isLeftButtonDown())
        post_to_parent(id_select);
}

void KALP_ARRAY::mouseDrag(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
        return;
    auto* pressed = tile_component(pressed_index);
    // A fifth of the tile's height: at 100 high the pointer must be more than 20 pixels away after
    // rounding, so 20.4 does nothing and 20.6 starts the drag.
    const int threshold = pressed != nullptr ? pressed->getHeight() / 5 : 5;
    const auto down = event.mouseDownPosition;
    const float distance = down.getDistanceFrom(event.position);
    // The threshold only guards the start: once lifted, the tile follows the pointer back to its
    // press point too.
    if (drag_index < 0 && round_even(distance) <= threshold)
        return;
    // Looks at the press point, not the present one, so the tile that was grabbed is dragged even
    // if the pointer has already left it.
    const int start = hit_test(round_even(down.x), round_even(down.y));
    if (start >= 0)
        Start_Drag_Comp(start);
    if (drag_index >= 0)
        refresh_Current_Unit_Order(event.x, event.y);
}

void KALP_ARRAY::Start_Drag_Comp(int d)
{
    // The tables are made once per drag; later drag events only read them.
    if (d < 0 || d >= _count || drag_index >= 0 || any_moving_or_lifted())
        return;
    drag_index = d;
    candidate_slot = d;
    for (int i = 0; i < _count; ++i)
    {
        auto& t = _tiles[static_cast<size_t>(i)];
        // Sending the other tiles to the back leaves the dragged one in front of them.
        t.dragged = i == d;
        if (i == d)
            t.component->setAlwaysOnTop(false);
        else
            t.component->toBack();
        t.current = t.component->getBounds();
    }
    build_slot_tables(d);
}

// For each slot k, works out the order the tiles would have if tile d were dropped there, and the
// top y of each tile in that order. With four tiles 100 high, d = 1 and k = 3, the order is 0, 2,
// 3, 1 and tiles 0 to 3 get y 0, 300, 100 and 200.
void KALP_ARRAY::build_slot_tables(int d)
{
    const int n = _count;
    for (int k = 0; k < n; ++k)
    {
        auto& order = _orders[static_cast<size_t>(k)];
        int s = 0;
        for (int i = 0; i < n; ++i)
            if (i != d)
                order[static_cast<size_t>(s++)] = i;
        // Put d back at place k.
        for (int j = n - 1; j > k; --j)
            order[static_cast<size_t>(j)] = order[static_cast<size_t>(j - 1)];
        order[static_cast<size_t>(k)] = d;

        auto& pos = _positions[static_cast<size_t>(k)];
        int y = 0;
        for (int p = 0; p < n; ++p)
        {
            const int t = order[static_cast<size_t>(p)];
            // Indexed by tile, not by place, so a move can look up its target directly.
            pos[static_cast<size_t>(t)] = y;
            y += _tiles[static_cast<size_t>(t)].from.getHeight();
        }
        // The total height closes the row and serves as the lower edge of the last slot.
        pos[static_cast<size_t>(n)] = y;
    }
}

// Only the pointer's y counts. The row for the dragged tile's own slot is the unchanged order, so
// its entries are the tops of the places in rising order: with tiles 100 high, p = 250 falls in
// slot 2. Above the strip gives the first slot, at or below the total height the last.
void KALP_ARRAY::refresh_Current_Unit_Order(int, int p)
{
    if (drag_index < 0 || drag_index >= _count)
        return;
    const int n = _count;
    const auto& start = _positions[static_cast<size_t>(drag_index)];
    int k = drag_index;
    if (p >= start[static_cast<size_t>(n)])
        k = n - 1;
    else if (p < 0)
        k = 0;
    else
        for (int s = 0; s < n; ++s)
            if (start[static_cast<size_t>(s)] <= p && p < start[static_cast<size_t>(s + 1)])
            {
                k = s;
                break;
            }
    // Without this, each pointer event within a slot would start the moves again from zero
    // progress.
    if (k == candidate_slot)
        return;
    candidate_slot = k;
    const auto& row = _positions[static_cast<size_t>(k)];
    for (int i = 0; i < n; ++i)
    {
        auto& t = _tiles[static_cast<size_t>(i)];
        if (t.current.getY() != row[static_cast<size_t>(i)])
        {
            // Starting from where the tile is now lets a move be redirected halfway without a
            // jump. The dragged tile goes through this too, so it glides from slot to slot.
            t.from = t.current;
            t.to.setY(row[static_cast<size_t>(i)]);
            t.moving = true;
            t.progress = 0.0f;
        }
    }
}

void KALP_ARRAY::mouseUp(const juce::MouseEvent&)
{
    pressed_index = -1;
    if (drag_index < 0)
        return;
    const int n = _count;
    if (n == 0 || candidate_slot < 0 || candidate_slot >= n)
    {
        drag_index = -1;
        candidate_slot = -1;
        return;
    }
    // Entry i is the old index of the tile that belongs at place i. If each entry equals its
    // place, nothing was reordered and nobody is told.
    const auto& order = _orders[static_cast<size_t>(candidate_slot)];
    bool same = true;
    for (int i = 0; i < n; ++i)
        same = same && order[static_cast<size_t>(i)] == i;
    if (!same)
    {
        // The copy is needed because places are overwritten while others are still to be read.
        // Whole tiles are carried over, so moves and lift go on from where they are.
        std::array<Tile, max_tiles> before = _tiles;
        for (int i = 0; i < n; ++i)
        {
            _tiles[static_cast<size_t>(i)] = before[static_cast<size_t>(order[static_cast<size_t>(i)])];
            unit_order[static_cast<size_t>(i)] = order[static_cast<size_t>(i)];
        }
        unit_count = n;
        // Only noted here: timerCallback tells the parent after the tiles have come to rest.
        order_changed = true;
    }
    // With no drag the timer starts lowering the tile; its dragged flag stays set until the lift
    // reaches 0.
    drag_index = -1;
    candidate_slot = -1;
}

void KALP_ARRAY::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (hit_test(event.x, event.y) >= 0)
        post_to_parent(id_double_click);
}

void KALP_ARRAY::timerCallback()
{
    const uint32_t now = GuiClock::now_ms();
    auto* parent = getParentComponent();
    if (_count == 0 || !isVisible() || parent == nullptr || !parent->isVisible() || !parent->isEnabled())
    {
        last_tick = now;
        stopTimer();
        return;
    }
    // Kept for the hold count, since last_tick is overwritten below.
    const uint32_t last_tick_before = last_tick;
    const float dt = static_cast<float>(now - last_tick) / 1000.0f;
    last_tick = now;

    // The plus sign fades fully in or out in 0.2 s, and repaints are asked for only while its
    // level changes.
    if (plus_wanted ? plus_level < 1.0f : plus_level > 0.0f)
    {
        plus_level = clamp01(plus_level + (plus_wanted ? 5.0f : -5.0f) * dt);
        repaint();
    }

    // Long press: a button held on a pressed tile.
    if (drag_index < 0 && pressed_index >= 0 && GuiClock::modifiers().isAnyMouseButtonDown())
    {
        // Whole milliseconds, so that 0.35 s of ticks never rounds past the limit.
        _hold_ms += now - last_tick_before;
        hold_time = static_cast<float>(_hold_ms) / 1000.0f;
        if (_hold_ms > 350)
        {
            // The drag starts without any pointer movement, so the press point stands in for the
            // pointer position.
            Start_Drag_Comp(pressed_index);
            if (drag_index >= 0)
                refresh_Current_Unit_Order(press_x, press_y);
            return;
        }
    }

    // Everything rests and no tile is pressed. Only here is a new order announced, once, because
    // the flag is cleared first.
    if (pressed_index < 0 && !any_moving_or_lifted())
    {
        _shadow.setVisible(false);
        if (order_changed)
        {
            order_changed = false;
            post_to_parent(id_order_changed);
        }
        return;
    }

    post_to_parent(id_animating);
    const int w = getWidth();
    for (int i = 0; i < _count; ++i)
    {
        auto& t = _tiles[static_cast<size_t>(i)];
        if (t.moving)
        {
            // A move takes a quarter of a second, however far the tile has to go.
            t.progress += 4.0f * dt;
            if (t.progress >= 1.0f)
            {
                t.progress = 1.0f;
                t.moving = false;
            }
            // The fourth root makes the dragged tile rush ahead: at progress 0.25 on the way from
            // y 100 to 200 it is at 170, while another tile is at 125.
            const float p = t.dragged ? std::sqrt(std::sqrt(t.progress)) : t.progress;
            t.current.setY(
                static_cast<int>(p * static_cast<float>(t.to.getY()) + (1.0f - p) * static_cast<float>(t.from.getY())));
        }
        if (t.dragged)
        {
            if (drag_index >= 0)
                t.lift = std::min(t.lift + 18.0f * dt, 1.0f);
            else if (t.lift > 0.0f)
            {
                t.lift -= 18.0f * dt;
                if (t.lift <= 0.0f)
                {
                    t.lift = 0.0f;
                    t.dragged = false;
                    // Once dragged is cleared, the position follows progress directly. Storing the
                    // root, for example 0.84 for 0.5, keeps a tile still on its way from jumping
                    // back.
                    t.progress = std::min(std::sqrt(std::sqrt(t.progress)), 1.0f);
                }
            }
        }
        // Grows the component by g of its size on each side, keeping its centre: at g = 0.05 a
        // tile 100 wide starts 5 further left and is 110 wide. current itself is not changed, so
        // targets and hit tests ignore the lift.
        const float g = lift_growth * t.lift;
        const auto cw = static_cast<float>(t.current.getWidth());
        const auto ch = static_cast<float>(t.current.getHeight());
        t.component->setBounds(round_even(static_cast<float>(t.current.getX()) - cw * g),
                               round_even(static_cast<float>(t.current.getY()) - ch * g),
                               round_even(std::max(cw + 2.0f * cw * g, 0.0f)),
                               round_even(std::max(ch + 2.0f * ch * g, 0.0f)));
    }
    for (int i = 0; i < _count; ++i)
    {
        const auto& t = _tiles[static_cast<size_t>(i)];
        if (!t.dragged)
            continue;
        if (t.lift <= 0.0f)
            _shadow.setVisible(false);
        else
        {
            // During the drag the chosen slot tells whether the tile is last; after release
            // candidate_slot is -1 and the array is in its new order, so the index tells it. At
            // width 150 and full lift the shadow is 17 high, or 9 in the last place.
            const bool last = candidate_slot >= 0 ? candidate_slot == _count - 1 : i == _count - 1;
            const float f = last ? 0.05f : 0.1f;
            _shadow.setBounds(0, t.component->getBottom(), w,
                              static_cast<int>(f * static_cast<float>(w) * t.lift + 2.0f));
            _shadow.setVisible(true);
        }
    }
}

void KALP_ARRAY::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    if (!isTimerRunning())
    {
        // Time spent stopped is not counted.
        last_tick = GuiClock::now_ms();
        startTimer(15);
    }
    if (plus_level > 0.0f)
    {
        const auto alpha = static_cast<juce::uint8>(std::clamp(round_even(plus_level * 255.0f), 0, 255));
        g.setColour(juce::Colours::grey.withAlpha(alpha));
        g.setFont(gui::font("Tahoma", static_cast<float>(w)));
        // The sign fills a square as wide as the strip at its bottom end.
        g.drawText(juce::translate("+"), 0, h - w, w, w, juce::Justification::centred, true);
    }
}

bool KALP_ARRAY::isInterestedInDragSource(const SourceDetails&)
{
    // Every source is accepted here; the handlers test its type and ignore those that are not
    // shape previews.
    return true;
}

void KALP_ARRAY::handle_drag_over(const SourceDetails& details)
{
    const int hit = hit_test(details.localPosition.x, details.localPosition.y);
    const auto* source = dynamic_cast<const KALP_ARRAY_DRAG_SOURCE*>(details.sourceComponent.get());
    // A source that is gone, or that is no shape preview, is not a shape to place.
    if (source == nullptr)
        return;
    // A whole set is not aimed at one tile, so no tile is selected and the plus sign shows
    // wherever the pointer is.
    if (source->holds_shape_set())
    {
        plus_wanted = true;
        resized();
        hide_tiles = true;
        return;
    }
    resized();
    hide_tiles = false;
    if (hit < 0)
        plus_wanted = true;
    else
    {
        plus_wanted = false;
        selected_index = hit;
        post_to_parent(id_select);
    }
}

void KALP_ARRAY::itemDragEnter(const SourceDetails& details)
{
    handle_drag_over(details);
}

void KALP_ARRAY::itemDragMove(const SourceDetails& details)
{
    handle_drag_over(details);
}

void KALP_ARRAY::itemDragExit(const SourceDetails&)
{
    plus_wanted = false;
    if (hide_tiles)
    {
        // Cleared before resized, because the layout reads this flag to decide whether the tiles
        // are visible.
        hide_tiles = false;
        resized();
    }
}

void KALP_ARRAY::itemDropped(const SourceDetails& details)
{
    const int hit = hit_test(details.localPosition.x, details.localPosition.y);
    const auto* source = dynamic_cast<const KALP_ARRAY_DRAG_SOURCE*>(details.sourceComponent.get());
    if (source == nullptr)
        return;
    if (source->holds_shape_set())
    {
        // For a set the place of the drop does not matter. The source supplies the command, so the
        // strip need not know what is being dropped.
        post_to_parent(source->drop_on_tile_id());
        return;
    }
    plus_wanted = false;
    post_to_parent(hit >= 0 ? source->drop_on_tile_id() : source->drop_on_space_id());
}

} // namespace tessmar::gui
