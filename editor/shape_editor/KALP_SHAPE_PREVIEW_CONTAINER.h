// A shape preview tile: the thumbnail of one curve, or of a morph set of curves, in the tool panel's
// shape strip, the shape browser's row and the browser's lists. It keeps its own copy of the curve,
// samples it into pixel columns once per change and paints from those. In the strip it marks the
// generator's current morph shape and shows the shape's speed; in the browser (browser mode) it reacts
// to hover, carries a file path with a star rating kept in a side file, sweeps a morph set while
// hovered, and posts its owner's ids on clicks. It never writes to the generator: every user action
// leaves as a command message to its parent or grandparent. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "KALP_SG_EDITOR_BUTTON.h"
#include "KALP_SHAPE_PREVIEW_CONTAINER_RATE.h"
#include "gui/tick_timer.h"
#include "widgets/plus_tile.h"
#include "widgets/reorder_strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class SG;
class fast_Bezier;
class KALP_SHAPE_Store;

class KALP_SHAPE_PREVIEW_CONTAINER : public juce::Component,
                                     public tessmar::gui::TickTimer,
                                     public juce::DragAndDropTarget,
                                     public tessmar::gui::KALP_ARRAY_DRAG_SOURCE
{
public:
    static constexpr int max_columns = 1024;
    static constexpr int timer_ms = 10;
    static constexpr float flash_start = 0.8f;
    // Ids posted.
    static constexpr int id_released = GuiCommand::preview_released;
    static constexpr int id_delete_morph_shape = GuiCommand::delete_morph_shape;
    static constexpr int id_shape_files_deleted = GuiCommand::shape_files_changed;
    static constexpr int id_speed_changed = KALP_SHAPE_PREVIEW_CONTAINER_RATE::id_speed_changed;
    static constexpr juce::uint32 current_frame_argb = 0xff52a8f1;
    static constexpr juce::uint32 star_argb = 0xffffd200; // yellow mixed halfway toward orange

    // Index -1 is the tile that adds a new shape: a "+" tile instead of a shape. A tile that never
    // shows the speed editor (the browser's: thousands of them) is made without its rate child until
    // it is asked to show it; its speed text goes where the child would sit.
    KALP_SHAPE_PREVIEW_CONTAINER(SG* sg, int rk, int lv, int fx, int sg_id, int index, fast_Bezier* evaluator,
                                 bool with_rate = true);
    ~KALP_SHAPE_PREVIEW_CONTAINER() override;

    // Rebinds to a (new copy of the) generator; with reload also takes a copy of shape `index` (an index
    // outside the generator's shapes leaves the curve as it is).
    void update_SG_Current(SG* sg, bool reload);
    // Shows a deep copy of the store (the caller keeps its own); a null store is ignored.
    void Update_Shape_from_engine(KALP_SHAPE_Store* store);
    // Appends a part to the tile's morph set; the tile takes ownership.
    void add_Container_LFO_SHAPE(KALP_SHAPE_Store* store);
    // The shape file this tile stands for; reads its rating from the side file. Without
    // `side_file_listed` the caller knows there is no side file, and the rating is 0 unread.
    void set_preview_Path(const juce::String& path, bool side_file_listed = true);
    // Samples the curve (mixed from the morph set first, if any) into the columns and repaints.
    void Update_Shape_to_pixel();

    // Shows or hides the rate child as its owner's speed display says; a speed label with an open
    // text editor stays, so the user's typing is not lost.
    void follow_speed_display(bool show);

    // Whether this strip tile is the generator's current morph shape; a browser tile is current
    // while hovered.
    bool is_current() const;
    // The square that star k (1..5) answers to, from the tile's size.
    juce::Rectangle<float> star_hit_square(int k) const;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;

    bool isInterestedInDragSource(const SourceDetails&) override { return false; }
    void itemDropped(const SourceDetails&) override {}

    // What the shape strip reads of a dragged tile.
    bool holds_shape_set() const override { return morph_sg != nullptr; }
    int drop_on_tile_id() const override { return drop_id; }
    int drop_on_space_id() const override { return double_click_id; }

    // ---- what the owners set and read ----
    // The ids a browser tile posts: a click, a drop on it and a double click.
    struct Commands
    {
        int32_t click = -1, drop = -1, double_click = -1;
    };
    // Makes this a browser tile posting `ids`.
    void use_in_browser(Commands ids);
    // The tile's place in its list and the ids it posts from there.
    void place_at(int32_t index, Commands ids);
    Commands commands() const noexcept { return { click_id, drop_id, double_click_id }; }
    int32_t position() const noexcept { return index; }
    const SG* generator() const noexcept { return sg; }
    const KALP_SHAPE_Store& curve() const noexcept { return *shape; }
    // The parts of a morph file (browser tiles only; null otherwise).
    const SG* morph_set() const noexcept { return morph_sg.get(); }
    // New copies for a post (the receiver owns them); the morph set's is null without one.
    KALP_SHAPE_Store* copy_curve() const;
    SG* copy_morph_set() const;
    // The samples the painting uses: one per column, `column_total()` of them.
    const std::array<float, max_columns>& column_values() const noexcept { return columns; }
    int32_t column_total() const noexcept { return column_count; }
    // Hover's sweep through the morph set, and where it is (0..2).
    bool sweeping() const noexcept { return animating; }
    float morph_position() const noexcept { return morph_phase; }

    void set_display_name(const juce::String& name);
    const juce::String& name() const noexcept { return display_name; }
    const juce::String& path() const noexcept { return file_path; }
    // The star rating (-1 before a path is set).
    int32_t stars() const noexcept { return rating; }
    // Selected and trash-marked tiles are drawn so; each repaints on a change.
    void set_selected(bool on);
    bool is_selected() const noexcept { return selected; }
    void set_delete_mark(bool on);
    bool delete_marked() const noexcept { return delete_mark; }
    // The curve view's block editor is on (the rate child leaves room for it). False when unchanged.
    bool set_block_editing(bool on);
    bool block_editing() const noexcept { return block_flag; }

    // The flash fades from `level` starting at `now_ms`; keep_flash carries a level over to a new tile.
    void flash_from(float level, uint32_t now_ms);
    void keep_flash(float level) noexcept { flash = level; }
    float flash_level() const noexcept { return flash; }
    uint32_t flash_tick_ms() const noexcept { return last_tick; }

    // The close button, shown while the pointer is over the tile in the strip.
    void show_close(bool shown);
    bool close_shown() const;
    KALP_SG_EDITOR_CLOSE& close_control() const noexcept { return *close_button; }
    // The speed editor (null in a tile made without it) and the speed it last set.
    KALP_SHAPE_PREVIEW_CONTAINER_RATE* rate_control() const noexcept { return rate.get(); }
    float shape_speed() const noexcept { return speed; }
    bool speed_shown() const noexcept { return show_speed; }

    // The close button asked to delete this shape, or the speed editor changed the speed: each
    // read once by the tool panel or the browser (true: it was pending, and no longer is).
    bool take_delete_request() noexcept;
    bool take_speed_change() noexcept;
    bool delete_pending() const noexcept { return delete_requested; }
    bool speed_change_pending() const noexcept { return speed_changed; }

private:
    friend struct PreviewAccess; // tests and benchmarks set a tile's middle states

    std::array<int32_t, 4> identity {}; // RK, LV, FX, SG
    SG* sg = nullptr;                   // not owned
    fast_Bezier* evaluator = nullptr;   // not owned
    std::array<float, max_columns> columns {};
    // The lowest and highest value of the segments narrower than one column that lie in a column
    // (NaN where none does): the line reaches them where they leave the column's own stretch, so a
    // curve of thousands of segments keeps its peaks at a few points per column.
    std::array<float, max_columns> column_low {};
    std::array<float, max_columns> column_high {};
    int32_t column_count = 0;
    std::unique_ptr<KALP_SHAPE_Store> shape; // never null
    juce::Path star;
    std::unique_ptr<SG> morph_sg; // the parts of a morph file (browser tiles only)
    float morph_phase = 0.0f;     // 0..2: there and back through the morph set
    bool animating = false;
    int32_t index = 0;
    bool delete_requested = false; // read and cleared by the owner
    bool browser_mode = false;
    bool hovered = false;
    bool selected = false;
    juce::String file_path;
    juce::String display_name;
    int32_t click_id = -1;
    int32_t drop_id = -1;
    int32_t double_click_id = -1;
    uint32_t last_tick = 0;
    float flash = 0.0f;
    int32_t rating = -1; // -1 until a path is set; a stored value is used as read
    bool delete_mark = false;
    int32_t sg_mode_seen = 0;
    float speed = 1.0f;
    bool show_speed = false;    // the rate child is shown
    bool speed_changed = false; // read and cleared by the tool panel
    bool block_flag = false;    // the curve view's block editor is on
    std::unique_ptr<KALP_SG_EDITOR_CLOSE> close_button;
    std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER_RATE> rate; // null in a tile made without it
    std::unique_ptr<tessmar::gui::KALP_FX_LOAD> add_tile;

    // The curve's fill and line, kept until the columns, the phase offset or the height change.
    juce::RectangleList<float> fill_columns;
    juce::Path line_segments;
    bool curve_stale = true;
    int curve_start = -1;
    int curve_height = -1;
    // The outlines drawn at one size and pixel scale: the curve area, the browser frame, the five
    // rating stars, filled and outlined, and the part-count badge. Tiles of the same size share one set.
    struct Outlines
    {
        int width = 0;
        int height = 0;
        float scale = 0.0f;
        juce::Path area;
        juce::Path frame;
        std::array<juce::Path, 5> star_fills;
        std::array<juce::Path, 5> star_outlines;
        juce::Rectangle<int> stars_band;
        // Stars that share no pixel column are filled together, the filled ones in one path and
        // the outlined ones in another, for each rating 0..5.
        bool stars_apart = false;
        std::array<juce::Path, 6> rated_fills;
        std::array<juce::Path, 6> rated_outlines;
        juce::Path badge;      // the part-count disc
        juce::Path badge_ring; // its outline, as drawEllipse strokes a circle
    };
    std::shared_ptr<const Outlines> outlines;
    void refresh_columns();

    // What the painters share: the tile's size, its curve area and whether its rows may be filled
    // as whole-pixel runs.
    struct TileGeometry
    {
        int w = 0, h = 0;
        std::optional<juce::Rectangle<int>> clip; // plain, unscaled clip bounds, if any
        float fw = 1.0f, fh = 1.0f;
        juce::Rectangle<float> area;
        bool by_rows = false;
        int rows_end = 0;
    };
    struct TileColours
    {
        juce::Colour background, fill, line, frame;
    };
    TileGeometry tile_geometry(juce::Graphics& g) const;
    // The colours for the tile's state: current, selected, hovered and the flash.
    TileColours tile_colours() const;
    void fill_area(juce::Graphics& g, const TileGeometry& t, juce::Colour c) const;
    void paint_tile(juce::Graphics& g);
    void paint_ground(juce::Graphics& g, const TileGeometry& t, const TileColours& c) const;
    void paint_curve(juce::Graphics& g, const TileGeometry& t, const TileColours& c);
    void paint_frame(juce::Graphics& g, const TileGeometry& t, const TileColours& c) const;
    void paint_close_outline(juce::Graphics& g, const TileGeometry& t) const;
    // Browser tiles of morph files: the part count, the rating stars and the delete mark.
    void paint_part_badge(juce::Graphics& g, const TileGeometry& t) const;
    void paint_stars(juce::Graphics& g, const TileGeometry& t) const;
    void paint_delete_mark(juce::Graphics& g, const TileGeometry& t) const;
    void paint_speed_text(juce::Graphics& g) const;

    void make_rate();
    juce::Rectangle<int> rate_area() const;
    void post_to_grandparent(int id);
    void start_flash();
    void mix_morph_set();
    void sample_columns();
    void build_curve(int start, float fh);
    std::shared_ptr<const Outlines> outlines_for(float scale) const;
    int columns_for_width() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SHAPE_PREVIEW_CONTAINER)
};

// The strip preview among the first `count` that asked to be deleted (the last one when several
// did), or -1; their requests are cleared. The tool panel and the browser share the strip's tiles.
int take_delete_request(std::array<std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER>, 10>& previews, int count);
