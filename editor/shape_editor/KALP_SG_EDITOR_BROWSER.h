// The shape browser: the page of the shape editor window where the user picks shapes to load. It
// shows the twelve factory shapes (or the parts of the selected morph), every saved morph of the
// edited generator's kind page by page in the chosen order, and the generator's own shapes in the
// strip at the right edge. It never changes a generator itself: loads, removals, reorders and
// selections leave as posts in its outbox, and the window's requests go to its parent as command
// messages. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "command_post.h"
#include "gui/command_routes.h"
#include "gui/tick_timer.h"
#include "shape_folder_model.h"
#include "posts/post_receivers.h"
#include "widgets/reorder_strip.h"
#include "widgets/selector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class SG;
class fast_Bezier;
class KALP_SG_EDITOR_CLOSE;

class KALP_SG_EDITOR_BROWSER : public juce::Component,
                               public POST_SENDER,
                               public tessmar::gui::TickTimer,
                               public juce::DragAndDropContainer,
                               public tessmar::editor::BrowserReceiver
{
public:
    using Tile = KALP_SHAPE_PREVIEW_CONTAINER;
    using TileList = std::vector<std::unique_ptr<Tile>>;
    // The readable shape files of the listed folder, in listing order; never shown, so they are
    // no tiles: the morph tiles are built from them.
    using FileList = std::vector<tessmar::editor::ShapeFileEntry>;

    static constexpr int timer_ms = 10;
    static constexpr int factory_count_max = 12;
    static constexpr int strip_slots = 10;
    static constexpr int columns = 13;
    // Ids the browser handles.
    static constexpr int id_sort = GuiCommand::browser_sort;
    static constexpr int id_page_previous = GuiCommand::select_previous;
    static constexpr int id_page_next = GuiCommand::select_next;
    static constexpr int id_click_row = 10000;
    static constexpr int id_drop_row = 20000;
    static constexpr int id_load_row = 30000;
    static constexpr int id_click_morph = 40000;
    static constexpr int id_drop_morph = 50000;
    static constexpr int id_load_morph = 60000;
    // Posted to the parent window: leave the browser.
    static constexpr int id_leave_browser = GuiCommand::leave_browser;
    static constexpr juce::uint32 background_argb = 0xff282828;
    static constexpr juce::uint32 label_box_argb = 0xffb5b5b5;

    enum SortMode : int32_t
    {
        sort_newest = 0,
        sort_oldest = 1,
        sort_favorite = 2,
        sort_less_shapes = 3,
        sort_more_shapes = 4
    };

    KALP_SG_EDITOR_BROWSER(SG* sg, fast_Bezier* curves);
    ~KALP_SG_EDITOR_BROWSER() override;

    // Rebuilds the factory row, the file list and the morph grid from the folder of the generator's
    // kind, sorts the morphs and lays the page out. Selection, row choice and page are kept.
    void Load_All_Shapes();
    void Delete_All_Shapes();
    void SORT_MORPH_SHAPES();
    void Select_PREVIEW_CONTAINER(TileList* list, int index);
    void Load_SELECTED_Shape(TileList& destination, fast_Bezier* evaluator, Tile& morph);
    void resize_shapes(TileList* list, float top, bool paged);
    // After a page turn: lays out and repaints what it changes, the morph grid with its counter and
    // arrows, from the grid's label down and left of the shape strip (page_area).
    void show_page();
    juce::Rectangle<int> page_area() const;

    // The two hints over the grid: the load hint right-aligned in its box, the trash hint left-aligned
    // from its own left edge up to the load hint's text. Both take one size, the box's unless the
    // two texts side by side are wider than the room; and when the box would put them on the first
    // row of morph tiles (windows taller than the editor's own proportion), they rise to end just
    // above it.
    struct HintLayout
    {
        float font_height = 0.0f;
        juce::Rectangle<int> load, trash;
    };
    HintLayout hint_layout() const;
    // `font`, made smaller when `text` is wider than `room`, to 40 % of its height at most; what is
    // still too wide then ends in an ellipsis when drawn.
    static juce::Font fitted(juce::Font font, const juce::String& text, float room);

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void timerCallback() override;

    // ---- what the engine's posts do to the browser ----
    void update_SG_Current(SG* sg) override;
    void reselect() override;
    void mode_changed() override;

    // The folder listed for a generator kind; empty for kinds without one.
    static juce::File folder_of_kind(int kind);
    static juce::File sort_file();
    // The shape index a dropped single shape replaces: the slot entered since the drag began, else the
    // generator's current shape.
    int drop_target_index() const;

    // The strip's tiles, what they show, for the engine's preview posts.
    std::array<std::unique_ptr<Tile>, strip_slots>& strip_previews() noexcept { return previews; }
    tessmar::gui::KALP_ARRAY& strip() noexcept { return preview_strip; }
    SG* generator() const noexcept { return sg; }
    fast_Bezier* curve_tables() const noexcept { return curves; }

private:
    friend struct BrowserAccess; // tests, benchmarks and the editor host look inside

    std::array<int32_t, 4> identity {}; // RK, LV, FX, SG
    SG* sg = nullptr;                   // not owned
    fast_Bezier* curves = nullptr;      // not owned
    float factory_top = 0.2f;           // fractions of the height
    float morph_top = 0.4f;
    bool show_factory = true;
    int32_t selected_morph = -1;
    int32_t factory_count = 0;
    int32_t file_count = 0;
    int32_t morph_count = 0;
    int32_t page = 0;
    int32_t last_page = 0;
    int32_t sg_kind = 0;
    float strip_split = 0.85f;
    bool trash_mode = false;
    int32_t sort_mode = 0;
    // The slot of the last strip selection (strip_select) since a drag of a row tile began; -1 for none.
    int32_t entered_slot = -1;
    std::unique_ptr<TileList> factory_row;
    std::unique_ptr<TileList> member_row;
    std::unique_ptr<FileList> file_list;
    std::unique_ptr<TileList> morph_grid;

    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR> sort_selector;
    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR_ARROW> page_previous;
    std::unique_ptr<tessmar::gui::KALP_SG_SELECTOR_ARROW> page_next;
    std::unique_ptr<KALP_SG_EDITOR_CLOSE> close_button;
    tessmar::gui::KALP_ARRAY preview_strip;
    int32_t page_size = 1; // morph tiles on a page
    // Slot = shape index; each preview is also a tile of the strip.
    std::array<std::unique_ptr<Tile>, strip_slots> previews;
    // Reads the folder of the generator's kind on a thread of its own from construction on, so that
    // the first listing finds the files read.
    std::unique_ptr<tessmar::editor::ShapeFolderPreload> preload;

    // A clickable browser tile with the ids of its list (click base + index, + 10000, + 20000).
    std::unique_ptr<Tile> make_tile(int index, int click_base, fast_Bezier* evaluator);
    static Tile* tile_at(TileList* list, int index);
    static void mark_selected(Tile& tile);
    void show_tile(TileList& list, std::unique_ptr<Tile> tile);
    static void clear_selection(TileList* list);
    TileList* current_row() const;
    // The generator the browser works for, for posts about it.
    PostTarget edited_target() const;
    void start_drag(Tile& tile);
    void move_morph_to_trash(int index);
    void sort_mode_chosen();
    bool has_sg() const;

    // The command ids the browser carries out, one member each.
    static std::span<const tessmar::gui::CommandRoute<KALP_SG_EDITOR_BROWSER>> command_routes() noexcept;
    void on_close(int id);
    void on_sort(int id);
    void on_page_previous(int id);
    void on_page_next(int id);
    void on_delete_flagged_shape(int id);
    void on_strip_order_changed(int id);
    void on_strip_select(int id);
    void on_row_tile(int id);
    void on_load_row_tile(int id);
    void on_morph_tile(int id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_EDITOR_BROWSER)
};
