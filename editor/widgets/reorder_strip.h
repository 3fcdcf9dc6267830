// The vertical strip of tiles that the user reorders by long press or drag.
//
// Tiles stack from the top; a lifted tile follows the pointer's slot while the others slide out of
// its way, and on release the new order is kept and, once everything has come to rest, announced to
// the parent (strip_order_changed) with the permutation in `unit_order`. The strip is also the drop target for shape
// previews dragged in from outside, which it knows through `KALP_ARRAY_DRAG_SOURCE`. The strip owns
// its tile records, never the tile components. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "command_post.h"
#include "gui/tick_timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace tessmar::gui
{

// What the strip reads of a component dragged onto it.
class KALP_ARRAY_DRAG_SOURCE
{
public:
    virtual ~KALP_ARRAY_DRAG_SOURCE() = default;
    // The source stands for a whole set of shapes.
    virtual bool holds_shape_set() const = 0;
    virtual int drop_on_tile_id() const = 0;
    virtual int drop_on_space_id() const = 0;
};

// Drawn under the lifted tile.
class KALP_ARRAY_SHADOW : public juce::Component
{
public:
    ~KALP_ARRAY_SHADOW() override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
};

class KALP_ARRAY : public juce::Component, public POST_SENDER, public TickTimer, public juce::DragAndDropTarget
{
public:
    static constexpr int max_tiles = 31;
    static constexpr float lift_growth = 0.05f;

    // Ids posted to the parent, and to the tiles.
    static constexpr int id_enter = GuiCommand::shape_strip_enter;
    static constexpr int id_order_changed = GuiCommand::strip_order_changed;
    static constexpr int id_select = GuiCommand::strip_select;
    static constexpr int id_select_right = GuiCommand::strip_select_right;
    static constexpr int id_double_click = GuiCommand::strip_double_click;
    static constexpr int id_animating = 2069;
    static constexpr int id_tile_hover = GuiCommand::strip_tile_hover;
    static constexpr int id_tile_unhover = GuiCommand::strip_tile_unhover;

    KALP_ARRAY();
    // The geometry is not used: layout follows the strip's own size.
    KALP_ARRAY(int x, int y, int w, int h);
    ~KALP_ARRAY() override;

    // Appends a tile; a null component, or one past the 31 the tables hold, is refused (false).
    bool COMP_ADD(juce::Component* component, int id);
    bool COMP_ADD(juce::Component* component, float unused, int id);
    void refresh_comp_sizes();
    // Forgets every tile and takes them off the strip; the components stay their owners'.
    void clear_tiles();
    // Sums the tiles' start and target heights into from_total and to_total.
    void recompute_totals();
    void Start_Drag_Comp(int index);
    void refresh_Current_Unit_Order(int x, int y);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;

    int tile_count() const noexcept { return _count; }
    juce::Component* tile_component(int place) const noexcept;
    int tile_id(int place) const noexcept;
    // The place of the tile holding the point, -1 when none.
    int hit_test(int x, int y) const noexcept;
    float tile_lift(int place) const noexcept;
    const KALP_ARRAY_SHADOW& shadow() const noexcept { return _shadow; }

    // Read by the parent on strip_order_changed, strip_select and strip_select_right.
    std::array<int32_t, 32> unit_order;
    int32_t unit_count = 0;
    int32_t selected_index = -1;

    bool order_changed = false;
    int32_t drag_index = -1;
    int32_t pressed_index = -1;
    int32_t press_x = 0;
    int32_t press_y = 0;
    int32_t candidate_slot = -1;
    uint32_t last_tick = 0;
    float hold_time = 0.0f;
    float plus_level = 0.0f;
    bool plus_wanted = false;
    bool hide_tiles = false;
    float from_total = 0.0f;
    float to_total = 0.0f;

private:
    struct Tile
    {
        juce::Component* component = nullptr;
        int32_t id = 0;
        juce::Rectangle<int> from, to, current;
        bool moving = false;
        float progress = 0.0f;
        float lift = 0.0f;
        bool dragged = false;
        float aspect = 1.0f;
    };

    void post_to_parent(int id);
    void hover_tiles(int x, int y, bool unhover_only);
    bool any_moving_or_lifted() const;
    // The strip's new size for every tile, each keeping its move and place in the drag.
    void resize_keeping_moves();
    // The position and order rows of every slot for a drag of the tile at place d.
    void build_slot_tables(int d);
    void handle_drag_over(const SourceDetails& details);

    uint32_t _hold_ms = 0;
    std::array<Tile, max_tiles> _tiles {};
    int _count = 0;
    // Row k: the top of each tile (by place at drag start) with the dragged tile in slot k, then the
    // total length; and the places at drag start in their order for that slot.
    std::array<std::array<int32_t, 32>, 32> _positions {};
    std::array<std::array<int32_t, 32>, 32> _orders {};
    KALP_ARRAY_SHADOW _shadow;
};

} // namespace tessmar::gui
