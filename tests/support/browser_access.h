// Test access to the shape browser: how tests, benchmarks and the editor host read its lists, its
// page and its children, and set up a state without the events that lead there. The editor uses the
// browser's public interface.
#pragma once

#include "shape_editor/KALP_SG_EDITOR_BROWSER.h"

struct BrowserAccess
{
    using Browser = KALP_SG_EDITOR_BROWSER;

    // ---- what the browser keeps and its children ----
    static float factory_top(const Browser& b) noexcept { return b.factory_top; }
    static float morph_top(const Browser& b) noexcept { return b.morph_top; }
    static bool show_factory(const Browser& b) noexcept { return b.show_factory; }
    static int32_t selected_morph(const Browser& b) noexcept { return b.selected_morph; }
    static int32_t factory_count(const Browser& b) noexcept { return b.factory_count; }
    static int32_t file_count(const Browser& b) noexcept { return b.file_count; }
    static int32_t morph_count(const Browser& b) noexcept { return b.morph_count; }
    static int32_t page(const Browser& b) noexcept { return b.page; }
    static int32_t last_page(const Browser& b) noexcept { return b.last_page; }
    static float strip_split(const Browser& b) noexcept { return b.strip_split; }
    static bool trash_mode(const Browser& b) noexcept { return b.trash_mode; }
    static int32_t sort_mode(const Browser& b) noexcept { return b.sort_mode; }
    static Browser::TileList* factory_row(const Browser& b) noexcept { return b.factory_row.get(); }
    static Browser::TileList* member_row(const Browser& b) noexcept { return b.member_row.get(); }
    static Browser::FileList* file_list(const Browser& b) noexcept { return b.file_list.get(); }
    static Browser::TileList* morph_grid(const Browser& b) noexcept { return b.morph_grid.get(); }
    static tessmar::gui::KALP_SG_SELECTOR* sort_selector(const Browser& b) noexcept { return b.sort_selector.get(); }
    static tessmar::gui::KALP_SG_SELECTOR_ARROW* page_previous(const Browser& b) noexcept
    {
        return b.page_previous.get();
    }
    static tessmar::gui::KALP_SG_SELECTOR_ARROW* page_next(const Browser& b) noexcept { return b.page_next.get(); }
    static int32_t page_size(const Browser& b) noexcept { return b.page_size; }
    static tessmar::editor::ShapeFolderPreload* preload(const Browser& b) noexcept { return b.preload.get(); }

    // ---- set-ups ----
    // The sort the morph grid is put in by the next sort (a Browser::SortMode), as the sort file
    // would give it.
    static void set_sort_mode(Browser& b, int32_t mode) noexcept { b.sort_mode = mode; }
};
