/*
 * Shows the shapes a generator can take and sends the chosen ones to the engine. The top row holds
 * either the factory shapes or the parts of the selected morph, the grid below holds the morphs
 * found in the folder of the generator's kind, and the strip at the right holds the generator's
 * own shapes. Tiles post command ids that carry their index, and the route table leads these to
 * the handlers. update_SG_Current stores the identity and kind that Load_All_Shapes builds its
 * tiles from, and rebuilds the strip. Layout runs through resized, except for page turns, which
 * use show_page.
 */
#include "KALP_SG_EDITOR_BROWSER.h"

#include "KALP_SG_EDITOR_BUTTON.h"
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "factory_shapes.h"
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/solid_fills.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "shape_files.h"
#include "shape_positions.h"
#include "trash.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace
{

int ri(float v)
{
    return juce::roundToInt(v);
}

const char* const load_hint = "Double click to load, or drag here";
const char* const trash_hint = "Click to move to trash";

const char* const sort_names[] = { "NEWEST", "OLDEST", "FAVORITE", "LESS SHAPES", "MORE SHAPES" };

// The factor that brings a text `natural` pixels wide to a little short of `room` (the text layout
// drops the glyph that would end past it); 1 where it fits.
float fit_scale(float natural, float room)
{
    // A text of 200 in a room of 100 gives 99 / 200 = 0.495. A negative room counts as 0, so the
    // factor never turns negative.
    return natural > 0.99f * room && natural > 0.0f ? 0.99f * std::max(room, 0.0f) / natural : 1.0f;
}

} // namespace

KALP_SG_EDITOR_BROWSER::KALP_SG_EDITOR_BROWSER(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
{
    sort_selector =
        std::make_unique<tessmar::gui::KALP_SG_SELECTOR>(id_sort, tessmar::gui::KALP_SG_SELECTOR::kind_list);
    for (const auto* name : sort_names)
        sort_selector->add_selection(name, "");
    const auto file = sort_file();
    // Without a file the mode is 0, the NEWEST entry of sort_names. The order of that table
    // therefore has to match the numbers stored in the file.
    sort_mode = file.existsAsFile() ? tessmar::editor::read_decimal_file(file) : 0;
    sort_selector->set_current_selection(std::clamp(sort_mode, 0, 4));
    addAndMakeVisible(sort_selector.get());
    page_previous = std::make_unique<tessmar::gui::KALP_SG_SELECTOR_ARROW>(false, 0);
    page_next = std::make_unique<tessmar::gui::KALP_SG_SELECTOR_ARROW>(true, 0);
    // Both arrows start hidden; the layout shows them once the grid has more than one page.
    addChildComponent(page_previous.get());
    addChildComponent(page_next.get());
    close_button = std::make_unique<KALP_SG_EDITOR_CLOSE>();
    addAndMakeVisible(close_button.get());
    addAndMakeVisible(preview_strip);
    startTimer(timer_ms);
    // The folder depends on the generator's kind, so nothing is preloaded until there is data to
    // read it from.
    if (sg != nullptr && sg->data != nullptr)
        preload = std::make_unique<tessmar::editor::ShapeFolderPreload>(folder_of_kind(sg->data->SG_MODE));
}

KALP_SG_EDITOR_BROWSER::~KALP_SG_EDITOR_BROWSER()
{
    // Stopped first, because the callback walks the morph grid that is freed below.
    stopTimer();
    preload.reset();
    sort_selector.reset();
    page_previous.reset();
    page_next.reset();
    close_button.reset();
    Delete_All_Shapes();
    // The strip holds plain pointers to the preview tiles, so it lets go of them before they are
    // deleted.
    preview_strip.clear_tiles();
    for (auto& preview : previews)
        preview.reset();
}

juce::File KALP_SG_EDITOR_BROWSER::folder_of_kind(int kind)
{
    if (kind < 0 || kind > 6)
        return {};
    juce::String path;
    _get_path_TORV_SHAPES_of_mode(path, kind);
    // juce::File expects an absolute path. An empty File stands for "no folder" here, as it does
    // for a kind outside 0..6.
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

juce::File KALP_SG_EDITOR_BROWSER::sort_file()
{
    juce::String path;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(path);
    return juce::File::isAbsolutePath(path) ? juce::File(path).getChildFile("SORT.txt") : juce::File();
}

// ---- listing ------------------------------------------------------------------------------------------

std::unique_ptr<KALP_SHAPE_PREVIEW_CONTAINER> KALP_SG_EDITOR_BROWSER::make_tile(int index, int click_base,
                                                                                fast_Bezier* evaluator)
{
    auto tile = std::make_unique<Tile>(sg, identity[0], identity[1], identity[2], identity[3], index, evaluator, false);
    // Click, drop and load ids lie 10000 apart: tile 7 posts base + 7, base + 10007 and base +
    // 20007. The handlers get the index back with id % 10000, so each base must be a multiple of
    // 10000 and a list must stay below 10000 tiles.
    tile->use_in_browser({ click_base + index, click_base + 10000 + index, click_base + 20000 + index });
    tile->setInterceptsMouseClicks(true, true);
    return tile;
}

void KALP_SG_EDITOR_BROWSER::show_tile(TileList& list, std::unique_ptr<Tile> tile)
{
    // Moving the pointer into the list afterwards does not move the component, so the parent's
    // child pointer stays good.
    addAndMakeVisible(tile.get());
    list.push_back(std::move(tile));
}

void KALP_SG_EDITOR_BROWSER::Delete_All_Shapes()
{
    // A JUCE component leaves its parent when it is deleted, so freeing the lists also takes the
    // tiles off the browser. Tile pointers obtained earlier are dead after this.
    for (auto* list : { &factory_row, &member_row, &morph_grid })
        list->reset();
    file_list.reset();
}

void KALP_SG_EDITOR_BROWSER::Load_All_Shapes()
{
    Delete_All_Shapes();
    factory_row = std::make_unique<TileList>();
    member_row = std::make_unique<TileList>();
    file_list = std::make_unique<FileList>();
    morph_grid = std::make_unique<TileList>();

    for (int i = 0; i < factory_count_max; ++i)
    {
        auto tile = make_tile(i, id_click_row, curves);
        // The store lives for one pass of the loop, so the tile has to take what it needs from it
        // during the call.
        KALP_SHAPE_Store store;
        _fill_factory_shape(&store, i, false, false);
        tile->Update_Shape_from_engine(&store);
        show_tile(*factory_row, std::move(tile));
    }
    factory_count = factory_count_max;

    // Only regular files of a capped size are read; anything else is skipped and the listing goes on.
    // Files unchanged since an earlier listing are not read again.
    *file_list = tessmar::editor::ShapeFolderModel::instance().list(folder_of_kind(sg_kind));
    file_count = static_cast<int32_t>(file_list->size());

    // Parts of a morph: stem + one digit, taken in digit order; the "_0" file opens the morph.
    const auto& files = *file_list;
    // Maps a name to the indices of its files, so that looking up nine possible parts for each
    // morph does not scan the whole listing. The value is a vector because a name may occur more
    // than once.
    std::unordered_map<std::string, std::vector<size_t>> by_name;
    for (size_t j = 0; j < files.size(); ++j)
        by_name[files[j].name.toStdString()].push_back(j);
    // Marks files that already belong to a morph, so that no part is added twice.
    std::vector<bool> used(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& first = files[i];
        if (!first.name.endsWith("_0"))
            continue;
        auto morph = make_tile(static_cast<int>(morph_grid->size()), id_click_morph, curves);
        // The path stays with the tile: sorting reads the file's birth time through it, and trash
        // mode finds the file by it.
        morph->set_preview_Path(first.path, first.side_file);
        morph->set_display_name(first.name);
        morph->add_Container_LFO_SHAPE(new KALP_SHAPE_Store(first.shape.get()));
        used[i] = true;
        // "Wave_0" gives the stem "Wave_". Just one zero can go, since the character before it is
        // the underscore.
        const auto stem = first.name.trimCharactersAtEnd("0");
        for (int k = 1; k <= 9; ++k)
        {
            const auto it = by_name.find((stem + juce::String(k)).toStdString());
            // A gap in the digits does not end the morph: "Wave_0", "Wave_1" and "Wave_3" give one
            // morph of three shapes.
            if (it == by_name.end())
                continue;
            for (const auto j : it->second)
                if (!used[j])
                {
                    morph->add_Container_LFO_SHAPE(new KALP_SHAPE_Store(files[j].shape.get()));
                    used[j] = true;
                }
        }
        // Done once, after the last part has been added.
        morph->Update_Shape_to_pixel();
        show_tile(*morph_grid, std::move(morph));
    }
    morph_count = static_cast<int32_t>(morph_grid->size());

    // Sorting lays the browser out.
    SORT_MORPH_SHAPES();
}

// ---- sorting ------------------------------------------------------------------------------------------

void KALP_SG_EDITOR_BROWSER::SORT_MORPH_SHAPES()
{
    if (morph_grid != nullptr)
    {
        auto& grid = *morph_grid;
        // A mode outside this range leaves the tiles in their present order, but the numbering
        // below still runs.
        if (sort_mode >= sort_newest && sort_mode <= sort_more_shapes)
        {
            // Each key is read once, so a file vanishing meanwhile cannot make the order inconsistent.
            std::vector<std::pair<int64_t, size_t>> keys(grid.size());
            for (size_t i = 0; i < grid.size(); ++i)
            {
                const auto& tile = *grid[i];
                int64_t key = 0;
                switch (sort_mode)
                {
                    case sort_newest:
                    case sort_oldest:
                        key = tessmar::editor::file_birth_time_ms(juce::File(tile.path()));
                        break;
                    case sort_favorite:
                        key = tile.stars();
                        break;
                    default:
                        // A tile without a shape list counts as a single shape.
                        key = tile.morph_set() != nullptr && tile.morph_set()->SG_LFO_SHAPE != nullptr
                                  ? tile.morph_set()->shape_count()
                                  : 1;
                        break;
                }
                keys[i] = { key, i };
            }
            // Oldest first and fewest shapes first put the small key in front; the other three
            // modes put the large key in front.
            const bool ascending = sort_mode == sort_oldest || sort_mode == sort_less_shapes;
            // Stable, so tiles with equal keys keep their earlier order. With stars 3, 5, 3 the
            // result is tile 1, then 0, then 2.
            std::stable_sort(keys.begin(), keys.end(),
                             [ascending](const auto& a, const auto& b)
                             { return ascending ? a.first < b.first : a.first > b.first; });
            // Only the owning pointers change places. The tiles stay children of the browser
            // throughout, so nothing has to be added again.
            TileList sorted;
            sorted.reserve(grid.size());
            for (const auto& k : keys)
                sorted.push_back(std::move(grid[k.second]));
            grid = std::move(sorted);
        }
        // A tile's ids carry its position in the grid, and the handlers use that number to look
        // the tile up. Without this renumbering, a tile moved from place 4 to place 0 would still
        // act for whichever tile is now at 4.
        for (size_t i = 0; i < grid.size(); ++i)
        {
            const auto k = static_cast<int32_t>(i);
            grid[i]->place_at(k, { id_click_morph + k, id_drop_morph + k, id_load_morph + k });
        }
    }
    // Runs without a grid too, since the rows above and the strip also need their places.
    resized();
}

void KALP_SG_EDITOR_BROWSER::sort_mode_chosen()
{
    const int chosen = sort_selector->selected_index;
    // Choosing the current entry again neither rewrites the file nor sorts.
    if (chosen == sort_mode)
        return;
    sort_mode = chosen;
    const auto file = sort_file();
    // sort_file gives an empty File when there is no absolute path; the choice then holds for this
    // browser only.
    if (file != juce::File() && !file.isDirectory())
        _write_text_file_replacing(file, juce::String(sort_mode));
    SORT_MORPH_SHAPES();
}

// ---- selection ----------------------------------------------------------------------------------------

void KALP_SG_EDITOR_BROWSER::clear_selection(TileList* list)
{
    if (list == nullptr)
        return;
    for (auto& tile : *list)
        if (tile != nullptr)
            tile->set_selected(false);
}

KALP_SHAPE_PREVIEW_CONTAINER* KALP_SG_EDITOR_BROWSER::tile_at(TileList* list, int index)
{
    // The index usually comes out of a command id and may be anything up to 9999, so callers rely
    // on the null result for numbers past the end.
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()))
        return nullptr;
    return (*list)[static_cast<size_t>(index)].get();
}

void KALP_SG_EDITOR_BROWSER::mark_selected(Tile& tile)
{
    tile.set_selected(true);
}

KALP_SG_EDITOR_BROWSER::TileList* KALP_SG_EDITOR_BROWSER::current_row() const
{
    // Factory and member tiles post the same ids. This choice decides which of the two rows such
    // an id refers to.
    return show_factory ? factory_row.get() : member_row.get();
}

void KALP_SG_EDITOR_BROWSER::Select_PREVIEW_CONTAINER(TileList* list, int index)
{
    auto* tile = tile_at(list, index);
    if (tile == nullptr)
        return;
    // The previous selection is not cleared here; on_morph_tile does that before it calls.
    mark_selected(*tile);
    // Replacing the list deletes the tiles of the morph shown before.
    member_row = std::make_unique<TileList>();
    Load_SELECTED_Shape(*member_row, curves, *tile);
    // Set before the layout, because resized picks the visible row by this flag.
    show_factory = false;
    resized();
}

void KALP_SG_EDITOR_BROWSER::Load_SELECTED_Shape(TileList& destination, fast_Bezier* evaluator, Tile& morph)
{
    // A morph without shapes leaves the destination as it is, which gives an empty row when the
    // list is new.
    if (morph.morph_set() == nullptr || morph.morph_set()->SG_LFO_SHAPE == nullptr)
        return;
    const auto& parts = *morph.morph_set()->SG_LFO_SHAPE;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        auto tile = make_tile(static_cast<int>(i), id_click_row, evaluator);
        tile->Update_Shape_from_engine(parts[i]);
        show_tile(destination, std::move(tile));
    }
}

int KALP_SG_EDITOR_BROWSER::drop_target_index() const
{
    // The engine's reply to the slot's selection may not be in yet: the entered slot is the target.
    if (entered_slot >= 0)
        return entered_slot;
    if (sg == nullptr || sg->data == nullptr)
        return 0;
    // With no slot entered, the generator's SGC_MORPH input decides which of its shapes is the
    // target.
    return tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
}

// ---- commands -----------------------------------------------------------------------------------------

PostTarget KALP_SG_EDITOR_BROWSER::edited_target() const
{
    // Dereferences the data without a check, so callers must have passed has_sg first.
    return PostTarget::of(*sg->data);
}

void KALP_SG_EDITOR_BROWSER::start_drag(Tile& tile)
{
    // Without a pressed mouse there is nothing to drag (a command from a test or a script).
    if (juce::Desktop::getInstance().getNumDraggingMouseSources() == 0)
        return;
    // An empty ScaledImage lets JUCE drag a snapshot of the tile, and the final false keeps the
    // drag inside this window.
    startDragging("TORV CURVE", &tile, juce::ScaledImage(), false);
}

void KALP_SG_EDITOR_BROWSER::move_morph_to_trash(int index)
{
    auto* tile = tile_at(morph_grid.get(), index);
    if (tile == nullptr)
        return;
    mark_selected(*tile);
    const auto& path = tile->path();
    const int dot = path.toLowerCase().lastIndexOf(".xml");
    // Only the file that opens a morph qualifies: "Wave_0.xml" passes and "Wave_1.xml" does not.
    // The extension is searched in a lower-case copy, so ".XML" is accepted, while the "_0" is
    // checked in the path itself.
    if (dot < 0 || !path.substring(0, dot).endsWith("_0") || !juce::File::isAbsolutePath(path))
        return;
    const juce::File shape_file(path);
    const bool moved = shape_file.existsAsFile() && tessmar::move_to_trash(shape_file);
    const auto rating_file = tessmar::editor::rating_file_for(path);
    if (rating_file.existsAsFile())
        tessmar::move_to_trash(rating_file);
    // This has to stay last: the reload deletes the tile, and `path` refers into it.
    if (moved)
        Load_All_Shapes();
}

void KALP_SG_EDITOR_BROWSER::handleCommandMessage(int id)
{
    tessmar::gui::run_route<KALP_SG_EDITOR_BROWSER>(*this, command_routes(), id);
}

std::span<const tessmar::gui::CommandRoute<KALP_SG_EDITOR_BROWSER>> KALP_SG_EDITOR_BROWSER::command_routes() noexcept
{
    using B = KALP_SG_EDITOR_BROWSER;
    using tessmar::gui::route;
    using tessmar::gui::route_range;
    // The tiles' ids carry their index below 10000.
    static constexpr tessmar::gui::CommandRoute<B> routes[] = {
        route(KALP_SG_EDITOR_CLOSE::id_close, &B::on_close),
        route(id_sort, &B::on_sort),
        route(id_page_previous, &B::on_page_previous),
        route(id_page_next, &B::on_page_next),
        route(Tile::id_delete_morph_shape, &B::on_delete_flagged_shape),
        route(tessmar::gui::KALP_ARRAY::id_order_changed, &B::on_strip_order_changed),
        route(tessmar::gui::KALP_ARRAY::id_select, &B::on_strip_select),
        route_range(id_click_row, id_drop_row + 9999, &B::on_row_tile),
        route_range(id_load_row, id_load_row + 9999, &B::on_load_row_tile),
        route_range(id_click_morph, id_load_morph + 9999, &B::on_morph_tile),
    };
    // Overlapping ids stop the build, so a new row or a changed base cannot silently take commands
    // from another handler.
    static_assert(tessmar::gui::routes_are_distinct(routes), "one row per command id");
    // The table is static, so the returned span remains valid after the call.
    return routes;
}

bool KALP_SG_EDITOR_BROWSER::has_sg() const
{
    return sg != nullptr && sg->data != nullptr;
}

void KALP_SG_EDITOR_BROWSER::on_close(int)
{
    // The browser does not hide itself; leaving it is up to the parent.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id_leave_browser);
}

void KALP_SG_EDITOR_BROWSER::on_sort(int)
{
    sort_mode_chosen();
}

void KALP_SG_EDITOR_BROWSER::on_page_previous(int)
{
    // Pages count from 0 and last_page is the highest index, so a value of 0 means a single page
    // and nothing to turn.
    if (last_page >= 1 && page >= 1)
    {
        --page;
        show_page();
    }
}

void KALP_SG_EDITOR_BROWSER::on_page_next(int)
{
    if (last_page >= 1 && page < last_page)
    {
        ++page;
        show_page();
    }
}

void KALP_SG_EDITOR_BROWSER::on_delete_flagged_shape(int)
{
    const int slots = preview_strip.tile_count();
    // With fewer than two shapes nothing is deleted, so the generator keeps at least one.
    if (slots < 2)
        return;
    // The command id carries no index, so the strip's tiles are asked which of them was marked. A
    // negative answer means none was.
    const int marked = take_delete_request(previews, std::min(slots, strip_slots));
    if (marked >= 0 && has_sg())
        send_to(edited_target(), posts::delete_shape { .index = marked });
}

void KALP_SG_EDITOR_BROWSER::on_strip_order_changed(int)
{
    // The count is held within the size of unit_order, as the copy below reads that many entries
    // from it.
    const int n =
        std::clamp(static_cast<int>(preview_strip.unit_count), 0, static_cast<int>(preview_strip.unit_order.size()));
    if (n < 2 || !has_sg())
        return;
    // This method does not free the array. It goes out with the post as its payload, and `index`
    // carries its length.
    auto* order = new int32_t[static_cast<size_t>(n)];
    std::copy_n(preview_strip.unit_order.begin(), n, order);
    send_to(edited_target(), posts::reorder_shapes { .index = n, .payload = order });
}

void KALP_SG_EDITOR_BROWSER::on_strip_select(int)
{
    const int slot = preview_strip.selected_index;
    if (slot < 0 || slot >= preview_strip.tile_count())
        return;
    // Stored before the post, so that a drop arriving ahead of the engine's reply already finds
    // this slot in drop_target_index.
    entered_slot = slot;
    if (has_sg())
        send_to(edited_target(), posts::select_shape { .index = slot });
}

// A click on a tile of the factory or member row starts a drag; a drop replaces the shape the strip
// points at.
void KALP_SG_EDITOR_BROWSER::on_row_tile(int id)
{
    // Both rows are cleared although one of them is hidden, so no old mark shows up when they
    // swap.
    clear_selection(factory_row.get());
    clear_selection(member_row.get());
    auto* tile = tile_at(current_row(), id % 10000);
    if (tile == nullptr)
        return;
    mark_selected(*tile);
    // This route spans the click and the drop ids; those below id_drop_row are clicks.
    if (id < id_drop_row)
    {
        // Forgets the slot of an earlier drag. Unless on_strip_select sets a new one, the drop
        // goes to the shape that the morph input points at.
        entered_slot = -1;
        start_drag(*tile);
    }
    else if (has_sg())
    {
        // The post gets a copy of the curve, and the tile in the row keeps its own.
        send_to(edited_target(), posts::replace_shape { .index = drop_target_index(), .payload = tile->copy_curve() });
    }
}

void KALP_SG_EDITOR_BROWSER::on_load_row_tile(int id)
{
    // The strip has room for strip_slots shapes, so a full generator takes no more.
    if (!has_sg() || sg->shape_count() >= strip_slots)
        return;
    auto* tile = tile_at(current_row(), id % 10000);
    if (tile == nullptr)
        return;
    send_to(edited_target(), posts::append_shape { .payload = tile->copy_curve() });
    // Only while a morph's parts are shown; with the factory row in view there is nothing to
    // rebuild.
    if (selected_morph >= 0 && !show_factory)
    {
        // Deletes the row that `tile` points into, so `tile` must not be used from here on.
        member_row = std::make_unique<TileList>();
        auto* morph = tile_at(morph_grid.get(), selected_morph);
        if (morph == nullptr)
        {
            show_factory = true;
            return;
        }
        mark_selected(*morph);
        Load_SELECTED_Shape(*member_row, curves, *morph);
        repaint();
        resized();
        show_factory = false;
    }
}

// A morph tile: a click starts a drag (or, in trash mode, moves the morph to the trash), a drop or a
// load replaces the generator's shapes with the morph's.
void KALP_SG_EDITOR_BROWSER::on_morph_tile(int id)
{
    // For id_click_morph + 10012 the index is 12 and the base is id_click_morph + 10000, the drop
    // id's base.
    const int base = id - id % 10000;
    const int i = id % 10000;
    // Returns before the selection changes, so a click in trash mode opens no member row and
    // starts no drag.
    if (base == id_click_morph && trash_mode)
    {
        move_morph_to_trash(i);
        return;
    }
    clear_selection(morph_grid.get());
    clear_selection(factory_row.get());
    clear_selection(member_row.get());
    // Clicks, drops and loads alike bring the morph's parts into the top row.
    Select_PREVIEW_CONTAINER(morph_grid.get(), i);
    selected_morph = i;
    auto* tile = tile_at(morph_grid.get(), i);
    if (tile == nullptr)
        return;
    if (base == id_click_morph)
    {
        start_drag(*tile);
        return;
    }
    // The payload is a copy, so the morph in the grid stays whole whatever becomes of the post.
    if (tile->morph_set() != nullptr && has_sg())
        send_to(edited_target(), posts::load_morph_set { .payload = tile->copy_morph_set() });
    // A load also closes the browser, while a drop leaves it open for further changes.
    if (base == id_load_morph)
        if (auto* parent = getParentComponent())
            parent->postCommandMessage(id_leave_browser);
}

void KALP_SG_EDITOR_BROWSER::mouseDown(const juce::MouseEvent&)
{
    // A press on the bare background undoes the selection and brings the factory row back.
    clear_selection(morph_grid.get());
    clear_selection(factory_row.get());
    clear_selection(member_row.get());
    selected_morph = -1;
    show_factory = true;
    resized();
}

void KALP_SG_EDITOR_BROWSER::timerCallback()
{
    // A hidden or disabled browser keeps its present mode until it can be used again.
    if (!isVisible() || !isEnabled())
        return;
    const auto mods = tessmar::gui::GuiClock::modifiers();
    const bool held = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    // Acts on a change only, so the timer does not repaint the browser at each tick while a key is
    // held.
    if (held == trash_mode)
        return;
    trash_mode = held;
    if (morph_grid != nullptr)
        for (auto& tile : *morph_grid)
        {
            tile->set_delete_mark(held);
        }
    repaint();
}

// ---- the engine's posts -------------------------------------------------------------------------------

void KALP_SG_EDITOR_BROWSER::update_SG_Current(SG* sg_)
{
    sg = sg_;
    // Without data the earlier identity and kind stay in place.
    if (sg != nullptr && sg->data != nullptr)
    {
        const auto& d = *sg->data;
        identity = { d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG };
        sg_kind = d.SG_MODE;
    }
    // The row is built anew: one tile per morph shape, room for ten.
    preview_strip.clear_tiles();
    // Must follow the clearing of the strip, which holds plain pointers to these tiles.
    for (auto& preview : previews)
        preview.reset();
    const auto hide_close = [](Tile& tile) { tile.show_close(false); };
    // Shapes beyond strip_slots get no tile, and without a generator the strip stays empty.
    const int n = sg != nullptr ? std::min(sg->shape_count(), strip_slots) : 0;
    for (int k = 0; k < n; ++k)
    {
        auto& p = previews[static_cast<size_t>(k)];
        p = std::make_unique<Tile>(sg, identity[0], identity[1], identity[2], identity[3], k, curves);
        // The strip only shows the tile; ownership stays with `previews`.
        preview_strip.COMP_ADD(p.get(), k);
        p->update_SG_Current(sg, true);
        hide_close(*p);
    }
    preview_strip.refresh_comp_sizes();
    preview_strip.setVisible(true);
    close_button->setVisible(true);
    // The factory and member rows keep their loaded curves; the morph tiles reload theirs.
    const std::array<std::pair<TileList*, bool>, 3> lists {
        { { factory_row.get(), false }, { member_row.get(), false }, { morph_grid.get(), true } }
    };
    for (const auto& [list, reload] : lists)
        if (list != nullptr)
            for (auto& tile : *list)
                if (tile != nullptr)
                {
                    tile->update_SG_Current(sg, reload);
                    hide_close(*tile);
                }
    resized();
}

void KALP_SG_EDITOR_BROWSER::reselect()
{
    for (auto* preview : preview_strip.getChildren())
        preview->repaint();
    preview_strip.repaint();
    preview_strip.resized();
}

void KALP_SG_EDITOR_BROWSER::mode_changed()
{
    resized();
    repaint();
}

// ---- layout and drawing -------------------------------------------------------------------------------

void KALP_SG_EDITOR_BROWSER::resize_shapes(TileList* list, float top, bool paged)
{
    if (list == nullptr || list->empty())
        return;
    const int count = static_cast<int>(list->size());
    const int W = getWidth();
    const int H = getHeight();
    // The columns share the width left of the strip, less 4.6 percent of the window. page_area
    // repeats this formula, and the two must stay equal.
    const int c = static_cast<int>((strip_split - 0.046f) * static_cast<float>(W)) / columns;
    // The row pitch is slightly more than the tile height, which leaves a gap: c = 150 gives r =
    // 103 and t = 100.
    const int r = c * 207 / 300;
    const int t = 2 * c / 3;
    // Leaves 5 percent of the height between `top` and the first tiles for the label. hint_layout
    // repeats this sum for the grid.
    const int y = static_cast<int>((top + 0.03f + 0.02f) * static_cast<float>(H));
    int start = 0;
    if (paged)
    {
        // Never below 1, even when no row fits, because it divides below.
        int per_page = 1;
        // Searches from the end for the last tile whose row still ends above the bottom edge; that
        // index plus one is the page's size. With y = 300, r = 103, t = 100 and H = 520, the rows
        // end at 400, 503 and 606, so two rows fit.
        for (int i = count - 1; i >= 0; --i)
            if ((*list)[static_cast<size_t>(i)] != nullptr && t + y + (i / columns) * r < H)
            {
                per_page = i + 1;
                break;
            }
        if (per_page < count)
        {
            // 25 tiles at 12 a page give 24 / 12 = 2, hence pages 0 to 2; 24 tiles give 23 / 12 =
            // 1.
            last_page = (count - 1) / per_page;
            // A larger window or a shorter list can leave the current page past the end; the grid
            // then goes back to the first.
            if (page > last_page)
                page = 0;
        }
        else
        {
            last_page = 0;
            page = 0;
        }
        start = page * per_page;
        page_size = per_page;
    }
    // Hides the tiles ahead of `start` too, which the loop below does not visit.
    for (auto& tile : *list)
        if (tile != nullptr)
            tile->setVisible(false);
    for (int k = 0; start + k < count; ++k)
    {
        auto* tile = (*list)[static_cast<size_t>(start + k)].get();
        if (tile == nullptr)
            continue;
        const int row_top = y + (k / columns) * r;
        // The same test as in the page count, so tiles that belong to later pages end up here and
        // stay hidden.
        if (row_top + t >= H)
        {
            tile->setBounds(0, 0, c, t);
            tile->setVisible(false);
        }
        else
        {
            tile->setBounds((k % columns) * c, row_top, c, t);
            tile->setVisible(true);
        }
    }
}

void KALP_SG_EDITOR_BROWSER::show_page()
{
    // Only the morph grid, its counter and the arrows change: laying out the rows above again would
    // hide and show their tiles, and so repaint them.
    resize_shapes(morph_grid.get(), morph_top, true);
    page_previous->setVisible(last_page > 0 && page > 0);
    page_next->setVisible(last_page > 0 && page < last_page);
    // Limits the repaint to the area whose content has changed.
    repaint(page_area());
}

juce::Rectangle<int> KALP_SG_EDITOR_BROWSER::page_area() const
{
    const int W = getWidth();
    // One pixel is added above, so rounding cannot leave a line of the old picture.
    const int top = std::max(0, static_cast<int>(std::floor(morph_top * static_cast<float>(getHeight()))) - 1);
    // The grid with its label, counter, sort selector and page arrows, and the arrows pointing at
    // the shape strip, which reach into the grid's columns: the renderer covers a shape cut by the
    // clip's right edge differently in the last column, so the area ends after them. The strip and
    // its frame stay as they are, unless the frame begins before that.
    const auto w = static_cast<float>(W);
    const int c = static_cast<int>((strip_split - 0.046f) * w) / columns;
    // The longest reach of the texts: at a width of 1000 it is 165 for the sort text's start plus
    // 121, so 286.
    const int texts = std::max(ri(0.1314f * w), ri(0.165f * w)) + ri(0.121f * w);
    const auto strip = preview_strip.getBounds().toFloat();
    // 1.3 is where paint ends its arrows; the 2 extra pixels cover their smoothed edge.
    const int arrows_end = static_cast<int>(std::ceil(w - 1.3f * strip.getWidth())) + 2;
    // paint sets the frame 0.12 strip widths outside the strip and draws it 0.06 wide. Half of
    // that stroke lies further out, which makes 0.15.
    const int frame_start = static_cast<int>(std::floor(strip.getX() - 0.15f * strip.getWidth())) - 1;
    int right = std::max({ columns * c, texts, sort_selector->getRight(), page_previous->getRight(),
                           page_next->getRight(), arrows_end });
    // An area that would cut through the frame takes the full width instead.
    if (right >= frame_start)
        right = W;
    return { 0, top, std::clamp(right, 0, W), std::max(0, getHeight() - top) };
}

void KALP_SG_EDITOR_BROWSER::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    if (W < 1 || H < 1)
        return;
    const auto w = static_cast<float>(W);
    const auto h = static_cast<float>(H);
    factory_top = 0.015f;
    if (factory_row == nullptr || factory_row->empty())
        morph_top = 0.045f;
    else
    {
        // Measured on the factory row even while the member row is shown, so the grid below does
        // not jump when the two swap.
        const int n = static_cast<int>(factory_row->size());
        // The row count rounds up: one tile more than two full rows gives 3.
        const int R = ((W / columns) * 207 / 300) * ((n - 1) / columns + 1);
        // 0.045 is the offset used without a factory row, and 0.05 matches the space resize_shapes
        // leaves above the tiles.
        morph_top = static_cast<float>(R) / h + 0.045f + 0.05f;
    }
    close_button->setBounds(W - ri(0.045f * h), ri(0.01f * h), ri(0.0405f * h), ri(0.0405f * h));
    // The strip's width follows from the height: h = 800 gives 656 / 10 * 1.5 = 98.4. At w = 1200
    // strip_split is then 1101.6 / 1200 = 0.918.
    const float q = static_cast<float>(ri(0.82f * h)) / 10.0f * 1.5f;
    // Needed before resize_shapes runs, which takes the column width from it.
    strip_split = (w - q) / w;
    // The height is ten times q / 1.48, one share for each of ten tiles: 664 for q = 98.4.
    preview_strip.setBounds(ri(strip_split * w), ri(0.09f * h), ri((1.0f - strip_split) * w),
                            static_cast<int>(q * 10.0f / 1.48f));
    sort_selector->setBounds(ri(0.197f * w), ri(morph_top * h), ri(0.136f * w), ri(0.0435f * h));
    const int arrow_y = ri((morph_top + 0.005f) * h);
    const int previous_x = ri(0.0995f * w);
    const int next_x = ri(0.11415f * w);
    // Side by side: in windows less than about twice as wide as tall, squares of 0.03 H would overlap.
    const int arrow_side = std::max(0, std::min(ri(0.03f * h), next_x - previous_x));
    page_previous->setBounds(previous_x, arrow_y, arrow_side, arrow_side);
    page_next->setBounds(next_x, arrow_y, arrow_side, arrow_side);

    resize_shapes(factory_row.get(), factory_top, false);
    resize_shapes(member_row.get(), factory_top, false);
    // Comes before the arrows are shown or hidden below, since it sets page and last_page.
    resize_shapes(morph_grid.get(), morph_top, true);

    // resize_shapes shows the tiles it places in both rows, which lie in the same spot. This has
    // to come after it, so that only the current row stays visible.
    if (factory_row != nullptr)
        for (auto& tile : *factory_row)
            tile->setVisible(show_factory);
    if (member_row != nullptr)
        for (auto& tile : *member_row)
            tile->setVisible(!show_factory);

    page_previous->setVisible(last_page > 0 && page > 0);
    page_next->setVisible(last_page > 0 && page < last_page);
}

juce::Font KALP_SG_EDITOR_BROWSER::fitted(juce::Font font, const juce::String& text, float room)
{
    // Shrinking stops at 0.4 of the height: a scale of 0.2 is raised to 0.4, and the drawing then
    // shortens the text with an ellipsis.
    if (const float scale = fit_scale(font.getStringWidthFloat(text), room); scale < 1.0f)
        font = font.withHeight(font.getHeight() * std::max(0.4f, scale));
    return font;
}

KALP_SG_EDITOR_BROWSER::HintLayout KALP_SG_EDITOR_BROWSER::hint_layout() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const int box_y = ri(0.129f * h);
    const int box_w = ri(0.28f * w);
    const int box_h = ri(0.2f * h);
    const int load_x = ri(0.55f * w);
    const int trash_x = ri(0.44f * w);
    // A quarter of the box height: h = 800 gives a box of 160 and a font of 40 before any
    // shrinking.
    const float size = 0.25f * static_cast<float>(box_h);
    const auto font = tessmar::gui::font("Arial Narrow", size);
    const float load = font.getStringWidthFloat(juce::translate(load_hint));
    const float trash = font.getStringWidthFloat(juce::translate(trash_hint));
    const float gap = 0.5f * size;
    // The load hint ends at its box's right edge and the trash hint begins at trash_x, so both
    // share the space between. At w = 1000 with a gap of 20 that is 550 + 280 - 440 - 20 = 370.
    const float side_by_side = static_cast<float>(load_x + box_w - trash_x) - gap;
    float scale = 1.0f;
    // One scale serves both hints, and it is worked out whether or not the trash hint is showing,
    // so the load hint keeps its size when trash mode changes.
    for (const auto& [natural, room] :
         { std::pair { load, static_cast<float>(box_w) }, std::pair { trash, static_cast<float>(box_w) },
           std::pair { load + trash, side_by_side } })
        scale = std::min(scale, fit_scale(natural, room));
    scale = std::max(scale, 0.4f);
    HintLayout out;
    out.font_height = std::max(0.1f, size * scale);
    // The first row of the morph grid, placed as the grid's layout places it.
    const float first_row = static_cast<float>(static_cast<int>((morph_top + 0.03f + 0.02f) * h));
    // The text is centred in its box, so its lower edge lies half a font height below the box's
    // middle. With box_y = 103, a box of 160 and a font of 40 that is 203.
    const float text_bottom = static_cast<float>(box_y) + 0.5f * static_cast<float>(box_h) + 0.5f * out.font_height;
    const float lowest = first_row - 0.25f * out.font_height;
    // Moves the boxes up by as much as the text would reach into the grid. If the first row starts
    // at 200, `lowest` is 190 and y becomes 103 - 13 = 90.
    const int y = text_bottom > lowest ? box_y - static_cast<int>(std::ceil(text_bottom - lowest)) : box_y;
    out.load = { load_x, y, box_w, box_h };
    // The left end of the right-aligned load text, not of its box.
    const int load_left =
        load_x + box_w - static_cast<int>(std::ceil(std::min(load * scale, static_cast<float>(box_w))));
    // The trash box ends one gap before the load text. With that text starting at 630, trash_x at
    // 440 and a gap of 20, its width is 170.
    out.trash = { trash_x, y, std::clamp(load_left - static_cast<int>(std::ceil(gap * scale)) - trash_x, 0, box_w),
                  box_h };
    return out;
}

void KALP_SG_EDITOR_BROWSER::paint(juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    if (W < 1 || H < 1)
        return;
    const auto w = static_cast<float>(W);
    const auto h = static_cast<float>(H);
    const juce::Colour background(background_argb);
    tessmar::gui::fill_all(g, { &background, 1 });

    const auto frame_colour = juce::Colours::grey.withAlpha(static_cast<juce::uint8>(0xbf));
    g.setColour(frame_colour);
    const auto strip = preview_strip.getBounds().toFloat();
    // page_area derives the frame's left edge from this 0.12 and the stroke of half of m, so
    // change them together.
    const float m = 0.12f * strip.getWidth();
    g.drawRoundedRectangle(strip.getX() - m, strip.getY() - m, std::max(0.0f, strip.getWidth() + 2.0f * m),
                           std::max(0.0f, strip.getHeight() + 2.0f * m), m, 0.5f * m);
    // Eleven arrows stand at 1.5 to 11.5 bands: h = 1300 puts them at 150, 250 and so on to 1150.
    const float band = h / 13.0f;
    for (int k = 1; k <= 11; ++k)
    {
        const float y = (static_cast<float>(k) + 0.5f) * band;
        juce::Path arrow;
        arrow.addArrow({ w - 1.78f * strip.getWidth(), y, w - 1.3f * strip.getWidth(), y }, 0.2f * band, 0.5f * band,
                       0.24f * strip.getWidth());
        g.fillPath(arrow);
    }
    const auto hints = hint_layout();
    g.setFont(tessmar::gui::font("Arial Narrow", hints.font_height));
    g.drawText(juce::translate(load_hint), hints.load, juce::Justification::centredRight, true);
    // The trash hint is drawn only while a modifier key is held.
    if (trash_mode)
    {
        g.setColour(juce::Colours::red.interpolatedWith(juce::Colours::white, 0.55f));
        g.drawText(juce::translate(trash_hint), hints.trash, juce::Justification::centredLeft, true);
    }

    const int l = ri(0.03f * h);
    const float corner = 0.125f * static_cast<float>(l);
    const auto label_font = tessmar::gui::font("Tahoma", 0.9f * static_cast<float>(l));
    const int label_w = ri(0.121f * w);
    const int box_x = ri(0.005f * w);
    const int text_x = ri(0.01f * w);
    const int gap = std::max(1, ri(0.2f * static_cast<float>(l)));
    // Each text keeps its place and, where the window is narrow for it, shrinks to end before
    // what comes next: the box's end (inset as on its left), a page arrow, the next text, the
    // sort selector.
    auto text = [&](const juce::String& t, int x, int y, int room)
    {
        // A narrow window can make the space before the next item negative; the text then gets no
        // width.
        room = std::max(0, room);
        g.setFont(fitted(label_font, t, static_cast<float>(room)));
        g.drawText(t, x, y, room, l, juce::Justification::centredLeft, true);
    };
    // At w = 1000 the box runs from 5 to 126 and the text starts at 10, so the room is 5 + 121 - 5
    // - 10 = 111 and the text ends 5 short of the box.
    const int box_room = box_x + label_w - (text_x - box_x) - text_x;
    auto label = [&](float top, const char* name, int room)
    {
        const int y = ri((top + 0.005f) * h);
        g.setColour(juce::Colour(label_box_argb));
        g.fillRoundedRectangle(static_cast<float>(box_x), static_cast<float>(y), static_cast<float>(label_w),
                               static_cast<float>(l), corner);
        g.setColour(juce::Colours::black);
        text(juce::translate(name), text_x, y, room);
        // Handed back so that the counter and the sort text stand on the same line as the label.
        return y;
    };
    if (factory_count > 0)
        label(factory_top, "Factory / Individual Shapes", box_room);
    if (file_count > 0)
    {
        // The previous-page arrow may begin before the box ends, so the nearer of the two limits
        // the label.
        const int y = label(morph_top, "Morphings ", std::min(box_room, page_previous->getX() - gap - text_x));
        const int counter_x = ri(0.1314f * w);
        const int sort_x = ri(0.165f * w);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xe0)));
        // Pages count from 0 inside and from 1 on screen: page 0 with last_page 2 reads "1/3".
        text(juce::String(page + 1) + juce::translate("/") + juce::String(last_page + 1), counter_x, y,
             sort_x - gap - counter_x);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xb2)));
        text(juce::translate("Sort by"), sort_x, y, sort_selector->getX() - gap - sort_x);
    }
}
