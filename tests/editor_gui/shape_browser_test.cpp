// The shape browser over fixture folders in the test's private home: the listing of morphs, the
// posts its commands leave in the outbox (read back with their payloads) and the requests that reach
// a recording parent, the sort orders and their setting file, the trash, and the page layout with
// painted pixels.
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "command_post.h"
#include "factory_shapes.h"
#include "fast_Bezier.h"
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/tick_timer.h"
#include "gui/x11_host.h"
#include "plain_context.h"
#include "post_codes.h"
#include "recording_parent.h"
#include "repaint_counter.h"
#include "shape_editor/KALP_SG_EDITOR_BROWSER.h"
#include "shape_editor/shape_files.h"
#include "shape_editor/shape_folder_model.h"
#include "shape_positions.h"
#include "preview_access.h"
#include "browser_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using tessmar::gui::ManualGuiClock;
using tessmar_test::RecordingParent;
using Browser = KALP_SG_EDITOR_BROWSER;

// Registers the X error handler in SetUp, which googletest runs once before the first test, so it
// is in place before a test here builds a component.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// Runs during static initialization, before main starts the tests. Googletest takes ownership of
// the environment and deletes it itself, so the pointer kept here must not be deleted.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

// Built on the first call and shared by every browser and preview in these tests. As a
// function-local static it outlives the fixtures, so the raw pointers handed out stay valid
// through their destructors.
fast_Bezier& evaluator()
{
    static fast_Bezier curves;
    return curves;
}

// One segment from (0, y) to (1, y) with both curve values at 0.5. The result is a bare new
// object; generator hands it to the list of the SG it builds.
KALP_SHAPE_Store* flat(float y)
{
    auto* s = new KALP_SHAPE_Store();
    s->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, y, 0.5f, 0.5f, 1.0f, y));
    return s;
}

// A generator of `n` flat shapes and morph position p, of kind `mode`.
std::unique_ptr<SG> generator(int n, float p = 0.0f, int mode = 1)
{
    std::unique_ptr<SG> sg(SG::create_new());
    // Whatever create_new put in the list goes first, so that the shape count is exactly n.
    sg->clear_SG_LFO_SHAPE();
    // Each shape gets its own height, 0.05 for the first, 0.10 for the second and so on.
    for (int i = 0; i < n; ++i)
        sg->SG_LFO_SHAPE->push_back(flat(0.05f * static_cast<float>(i + 1)));
    // The morph is updated after the list has changed, before the SG is handed to a browser.
    sg->Update_Morph();
    sg->data->SG_MODE = mode;
    // These four ids are the ones a post carries in a, b, c and d;
    // FactoryRowLoadsAndAppendsOnlyBelowTenShapes expects 1, 2, 3, 4 there. fill_strip passes the
    // same four numbers to its previews.
    sg->data->ID_RK = 1;
    sg->data->ID_LV = 2;
    sg->data->ID_FX = 3;
    sg->data->ID_SG = 4;
    // The GUI's current morph position decides which strip slot counts as current, as the drop in
    // StripCommandsAndADropOnTheEnteredSlot relies on.
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = p;
    return sg;
}

// The shape folder of LFO kinds, emptied.
juce::File lfo_folder()
{
    // Kinds 0, 1, 4, 5 and 6 share this folder. Removing it with its contents matters because all
    // tests use the same home, and files left by an earlier test would change the counts.
    auto folder = Browser::folder_of_kind(1);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// A shape file holding one flat curve at height y.
void write_shape(const juce::File& folder, const juce::String& name, float y)
{
    // The generator comes with one shape at height 0.05. Both ends of its segment are then moved
    // to y, so the curve stays flat and height_of can identify the file later.
    auto sg = generator(1);
    (*sg->SG_LFO_SHAPE)[0]->segments->at(0)->y0 = y;
    (*sg->SG_LFO_SHAPE)[0]->segments->at(0)->y1 = y;
    auto path = folder.getChildFile(name + ".xml").getFullPathName();
    // A failed ASSERT in a helper returns from the helper alone. The calling test runs on with the
    // failure recorded and the file missing.
    ASSERT_TRUE(sg->Save_Shape_to_Path(path, 0));
}

// Every post in the outbox, oldest first; the records are freed with their payloads afterwards.
struct Posts
{
    // Filling takes the posts out of the outbox, so each Posts sees what was posted since the one
    // before. Tests therefore put each in its own block, and a pointer into a payload must not be
    // used after that block ends.
    std::vector<POST_RECORD*> raw;
    explicit Posts(POST_SENDER& outbox) { outbox.fill_all_posts(&raw); }
    ~Posts()
    {
        for (auto* p : raw)
            POST_RECORD_delete(p);
    }
    // Returns a copy, so a temporary such as Posts(*browser).codes() gives a result that survives
    // the freeing of the records.
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto* p : raw)
            out.push_back(p->code);
        return out;
    }
    // Uses the checked vector access, so an index past the last post throws and fails the test
    // instead of reading beyond the list.
    const POST_RECORD& at(size_t i) const { return *raw.at(i); }
};

// The start height of the first segment stands for the whole shape, which holds for the flat
// curves written here. The store must have at least one segment.
float height_of(const KALP_SHAPE_Store* s)
{
    return (*s->segments)[0]->y0;
}

// Names in grid order over all pages, since the grid also holds the tiles of pages that are not
// shown.
std::vector<juce::String> grid_names(const Browser& b)
{
    std::vector<juce::String> out;
    for (const auto& t : *BrowserAccess::morph_grid(b))
        out.push_back(t->name());
    return out;
}

// Members are destroyed in reverse order: the browser goes before the parent it sits in and before
// the generator it points to. A test that replaces sg while a browser is open must rebind it with
// update_SG_Current before the next command.
struct BrowserFixture : testing::Test
{
    std::unique_ptr<SG> sg = generator(3);
    RecordingParent parent;
    std::unique_ptr<Browser> browser;

    void SetUp() override
    {
        // The sort choice lives in a file that outlasts a browser. Without this, an order picked
        // in one test would decide the grid order of the next.
        Browser::sort_file().deleteFile();
        parent.setSize(1300, 800);
    }

    void open(int w = 1300, int h = 800)
    {
        // Opening again builds the new browser before the old one is destroyed. Tests that need
        // the old one gone first reset it themselves.
        browser = std::make_unique<Browser>(sg.get(), &evaluator());
        // The parent does not own the child; the fixture's unique_ptr does. Requests from the
        // browser reach the recording parent through this link.
        parent.addAndMakeVisible(browser.get());
        browser->setBounds(0, 0, w, h);
        // The browser is bound to its generator before listing, because the generator's kind
        // decides which folder is listed.
        browser->update_SG_Current(sg.get());
        browser->Load_All_Shapes();
    }
};

// Covers the kinds 0 to 6 and one value beyond each end. An unknown kind gives an empty File, not
// a fallback folder.
TEST(ShapeBrowserFolders, KindsChooseTheirFolder)
{
    const struct
    {
        int kind;
        const char* folder;
    } cases[] = { { 0, "LFO" }, { 1, "LFO" }, { 2, "SEQ" }, { 3, "ENV" }, { 4, "LFO" }, { 5, "LFO" }, { 6, "LFO" } };
    for (const auto& c : cases)
        EXPECT_EQ(Browser::folder_of_kind(c.kind).getFileName(), c.folder) << c.kind;
    EXPECT_EQ(Browser::folder_of_kind(7), juce::File());
    EXPECT_EQ(Browser::folder_of_kind(-1), juce::File());
}

TEST_F(BrowserFixture, ListsMorphsByStemAndDigitAndSkipsWhatItCannotRead)
{
    // The three A files form one morph of three shapes; the gap at digit 2 does not cut it short.
    // B_0 is a morph of one. C_1 has no first file, so it counts as a file but yields no morph:
    // five files, two morphs.
    const auto folder = lfo_folder();
    write_shape(folder, "A_0", 0.1f);
    write_shape(folder, "A_1", 0.2f);
    write_shape(folder, "A_3", 0.4f);
    write_shape(folder, "B_0", 0.5f);
    write_shape(folder, "C_1", 0.6f);
    folder.getChildFile("Broken_0.xml").replaceWithText("not a shape");
    // Opening a named pipe for reading waits until a writer appears, so a listing that opened this
    // entry would hang the test.
    ASSERT_EQ(mkfifo(folder.getChildFile("Pipe_0.xml").getFullPathName().toRawUTF8(), 0600), 0);
    // A folder whose name looks like a shape file has to be passed over as well.
    folder.getChildFile("Dir_0.xml").createDirectory();
    // A file of another kind is not listed.
    auto seq = Browser::folder_of_kind(2);
    seq.createDirectory();
    write_shape(seq, "S_0", 0.3f);

    open();
    EXPECT_EQ(BrowserAccess::factory_count(*browser), 12);
    EXPECT_EQ(BrowserAccess::file_count(*browser), 5);
    ASSERT_EQ(BrowserAccess::morph_count(*browser), 2);
    for (const auto& t : *BrowserAccess::morph_grid(*browser))
    {
        ASSERT_NE(t->morph_set(), nullptr);
        // Heights are compared as rounded tenths, so small differences from saving and reading do
        // not matter: 0.4 becomes 4, and A gives 1, 2, 4.
        std::vector<int> heights;
        for (const auto* s : *t->morph_set()->SG_LFO_SHAPE)
            heights.push_back(juce::roundToInt(10.0f * height_of(s)));
        if (t->name() == "A_0")
            EXPECT_EQ(heights, (std::vector<int> { 1, 2, 4 }));
        else
            EXPECT_EQ(heights, (std::vector<int> { 5 })) << t->name();
    }
    // The file list holds the readable files only.
    std::vector<juce::String> files;
    for (const auto& f : *BrowserAccess::file_list(*browser))
        files.push_back(f.name);
    // Sorted because the order of the file list is not part of what is checked here.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<juce::String> { "A_0", "A_1", "A_3", "B_0", "C_1" }));

    // The sequencer kind lists its own folder.
    sg->data->SG_MODE = 2;
    // Changing the mode in the data is followed by a new binding and a new listing; the grid then
    // holds S_0 and none of the LFO morphs.
    browser->update_SG_Current(sg.get());
    browser->Load_All_Shapes();
    EXPECT_EQ(grid_names(*browser), std::vector<juce::String> { "S_0" });
}

// The member heights of one morph in tenths, in member order: files at 0.1 and 0.2 give 1, 2.
std::vector<int> morph_heights(const KALP_SHAPE_PREVIEW_CONTAINER& t)
{
    std::vector<int> heights;
    for (const auto* s : *t.morph_set()->SG_LFO_SHAPE)
        heights.push_back(juce::roundToInt(10.0f * height_of(s)));
    return heights;
}

// Files are read once and kept between listings and browsers; a file is read again when it changed
// (also when it was rewritten in place at the same size), a removed one is let go and a new one
// listed. A browser reads its folder off the message thread from its construction
// on, so that its first listing reads nothing.
TEST_F(BrowserFixture, FilesReadOnceAreKeptUntilTheyChange)
{
    using tessmar::editor::ShapeFolderModel;
    // One model serves the whole process, and earlier tests have already made it read files. Its
    // counter is therefore compared with a value taken just before, not with zero.
    auto& model = ShapeFolderModel::instance();
    const auto folder = lfo_folder();
    write_shape(folder, "A_0", 0.1f);
    write_shape(folder, "A_1", 0.2f);
    write_shape(folder, "B_0", 0.5f);
    // A text file beside the first shape file carries the morph's rating, here three stars.
    folder.getChildFile("A_0.txt").replaceWithText("3");
    // Makes the files older than the model's settle time before they are first read. Files changed
    // more recently than that are not what the read counts below are about.
    std::this_thread::sleep_for(std::chrono::nanoseconds(ShapeFolderModel::settle_ns) + std::chrono::milliseconds(100));

    const auto reads = model.files_read();
    // Built by hand instead of through open(), because the check has to come between the
    // construction, which starts the reading, and the first listing.
    browser = std::make_unique<Browser>(sg.get(), &evaluator());
    ASSERT_NE(BrowserAccess::preload(*browser), nullptr);
    // The preload works on another thread, so the counter is compared only after it has finished.
    while (!BrowserAccess::preload(*browser)->finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Three shape files, three reads; the rating file A_0.txt is not counted.
    EXPECT_EQ(model.files_read(), reads + 3);
    parent.addAndMakeVisible(browser.get());
    browser->setBounds(0, 0, 1300, 800);
    browser->update_SG_Current(sg.get());
    browser->Load_All_Shapes();
    // The listing has taken everything from what the preload read, so the counter has not moved.
    EXPECT_EQ(model.files_read(), reads + 3);
    // Keyed by name, so the comparison does not depend on the sort order. Looking up a name that
    // is not listed gives an empty vector, which then fails the comparison.
    const auto grid = [&]
    {
        std::map<juce::String, std::vector<int>> out;
        for (const auto& t : *BrowserAccess::morph_grid(*browser))
            out[t->name()] = morph_heights(*t);
        return out;
    };
    using Grid = std::map<juce::String, std::vector<int>>;
    EXPECT_EQ(grid(), (Grid { { "A_0", { 1, 2 } }, { "B_0", { 5 } } }));
    for (const auto& f : *BrowserAccess::file_list(*browser))
        EXPECT_EQ(f.side_file, f.name == "A_0") << f.name;
    // The sum over both tiles avoids asking which comes first: three stars from A_0 and none from
    // B_0.
    EXPECT_EQ((*BrowserAccess::morph_grid(*browser))[0]->stars() + (*BrowserAccess::morph_grid(*browser))[1]->stars(),
              3);

    // The same file, the same size, the same moment: only the bytes differ.
    for (const float y : { 0.7f, 0.8f })
    {
        // New.xml serves only to produce the bytes for the new height. It is deleted before the
        // listing so that it does not show up as a file.
        write_shape(folder, "New", y);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(folder.getChildFile("New.xml").loadFileAsData(bytes));
        ASSERT_TRUE(folder.getChildFile("New.xml").deleteFile());
        // JUCE opens an existing file without emptying it and places the position at its end,
        // hence the step back to 0. The file is overwritten in place instead of being replaced by
        // a new one.
        juce::FileOutputStream out(folder.getChildFile("B_0.xml"));
        ASSERT_TRUE(out.openedOk());
        out.setPosition(0);
        out.write(bytes.getData(), bytes.getSize());
        // The stream is still open when the browser lists, so the bytes must have left its buffer
        // by then.
        out.flush();
        browser->Load_All_Shapes();
        // The two passes follow each other without a pause, so the second rewrite comes right
        // after a reading. The grid must show 7 and then 8, not a kept value.
        EXPECT_EQ(grid()["B_0"], std::vector<int> { juce::roundToInt(10.0f * y) });
    }

    const auto before = model.files_read();
    write_shape(folder, "A_1", 0.3f);
    ASSERT_TRUE(folder.getChildFile("B_0.xml").deleteFile());
    write_shape(folder, "C_0", 0.4f);
    browser->Load_All_Shapes();
    // One read for the changed A_1 and one for the new C_0. The unchanged A_0 and the deleted B_0
    // cost none.
    EXPECT_EQ(model.files_read(), before + 2);
    EXPECT_EQ(grid(), (Grid { { "A_0", { 1, 3 } }, { "C_0", { 4 } } }));
    // A_0, A_1 and C_0 are left; A_1 is now at 0.3, which is the 3 in the morph above.
    EXPECT_EQ(BrowserAccess::file_count(*browser), 3);
}

TEST_F(BrowserFixture, FactoryRowLoadsAndAppendsOnlyBelowTenShapes)
{
    lfo_folder();
    open();
    ASSERT_EQ(BrowserAccess::factory_row(*browser)->size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE((*BrowserAccess::factory_row(*browser))[static_cast<size_t>(i)]->isVisible()) << i;

    // The same command id serves the factory row and the member row. No morph has been selected,
    // so index 2 means factory shape 2 here.
    browser->handleCommandMessage(Browser::id_load_row + 2);
    {
        Posts posts(*browser);
        ASSERT_EQ(posts.codes(), std::vector<int> { 1049 });
        const auto& p = posts.at(0);
        // The first four numbers are the generator's ids, and e is 0.
        EXPECT_EQ(std::vector<int>({ p.a, p.b, p.c, p.d, p.e }), std::vector<int>({ 1, 2, 3, 4, 0 }));
        KALP_SHAPE_Store sine;
        // The expected curve comes from the factory function itself, so this checks which shape
        // was sent and not what it looks like. FixedListsSampledPointsAndFlattening checks the
        // curves.
        _fill_factory_shape(&sine, 2, false, false);
        const auto* sent = static_cast<KALP_SHAPE_Store*>(p.payload);
        ASSERT_EQ(sent->size(), sine.size());
        EXPECT_FLOAT_EQ((*sent->segments)[0]->y1, (*sine.segments)[0]->y1);
    }
    // Out of range, or a full generator: nothing.
    browser->handleCommandMessage(Browser::id_load_row + 12);
    // Ten shapes are the limit, so an append is refused. The old generator is destroyed by this
    // assignment, and the browser is rebound on the next line before it gets another command.
    sg = generator(10);
    browser->update_SG_Current(sg.get());
    browser->handleCommandMessage(Browser::id_load_row + 2);
    // Covers both commands above at once: index 12, one past the last factory tile, and the valid
    // index 2 with a full generator.
    Posts none(*browser);
    EXPECT_TRUE(none.codes().empty());
}

TEST_F(BrowserFixture, MorphLoadsLeaveOrStayAndTheBackgroundReturnsToTheFactoryRow)
{
    const auto folder = lfo_folder();
    write_shape(folder, "A_0", 0.1f);
    write_shape(folder, "A_1", 0.2f);
    open();
    // Selecting a morph swaps the rows: its two members are shown in place of the factory shapes,
    // while nothing is loaded yet.
    browser->handleCommandMessage(Browser::id_click_morph + 0);
    EXPECT_FALSE(BrowserAccess::show_factory(*browser));
    EXPECT_EQ(BrowserAccess::selected_morph(*browser), 0);
    ASSERT_EQ(BrowserAccess::member_row(*browser)->size(), 2u);
    EXPECT_TRUE((*BrowserAccess::member_row(*browser))[1]->isVisible());
    EXPECT_FALSE((*BrowserAccess::factory_row(*browser))[0]->isVisible());
    EXPECT_TRUE((*BrowserAccess::morph_grid(*browser))[0]->is_selected());

    // Dropped on the strip: the morph is loaded and the browser stays.
    browser->handleCommandMessage(Browser::id_drop_morph + 0);
    // Requests to the parent travel as posted messages. Delivering them first makes the later
    // check that the parent got none meaningful.
    tessmar_test::deliver_posts();
    {
        Posts posts(*browser);
        ASSERT_EQ(posts.codes(), std::vector<int> { 1045 });
        // The payload is a whole generator with both members, not a single shape as for 1049.
        EXPECT_EQ(static_cast<SG*>(posts.at(0).payload)->shape_count(), 2);
    }
    EXPECT_TRUE(parent.take().empty());
    // A double-click loads it and asks the window to leave the browser.
    browser->handleCommandMessage(Browser::id_load_morph + 0);
    tessmar_test::deliver_posts();
    EXPECT_EQ(Posts(*browser).codes(), std::vector<int> { 1045 });
    EXPECT_EQ(parent.take(), std::vector<int> { Browser::id_leave_browser });
    // A member double-clicked is appended and the member row rebuilt.
    browser->handleCommandMessage(Browser::id_load_row + 1);
    {
        Posts posts(*browser);
        ASSERT_EQ(posts.codes(), std::vector<int> { 1049 });
        // The height has been through a saved file, so it is compared with a small tolerance.
        EXPECT_NEAR(height_of(static_cast<KALP_SHAPE_Store*>(posts.at(0).payload)), 0.2f, 1e-4f);
    }
    EXPECT_EQ(BrowserAccess::member_row(*browser)->size(), 2u);
    EXPECT_FALSE(BrowserAccess::show_factory(*browser));

    // A point near the lower left corner. The single morph tile lies far above it, so the press
    // lands on the browser itself.
    browser->mouseDown(tessmar_test::mouse_at(*browser, 5.0f, 790.0f));
    EXPECT_TRUE(BrowserAccess::show_factory(*browser));
    EXPECT_EQ(BrowserAccess::selected_morph(*browser), -1);
    EXPECT_TRUE((*BrowserAccess::factory_row(*browser))[0]->isVisible());
    EXPECT_FALSE((*BrowserAccess::member_row(*browser))[0]->isVisible());
    // Going back to the factory row must clear the mark in all three lists, including the hidden
    // member row.
    for (auto* list : { BrowserAccess::morph_grid(*browser), BrowserAccess::factory_row(*browser),
                        BrowserAccess::member_row(*browser) })
        for (const auto& t : *list)
            EXPECT_FALSE(t->is_selected());
    // Unknown ids and indices outside the lists post nothing.
    for (int id : { 5032, 5134, 5264, 5031, 5271, 5272, Browser::id_click_morph + 7, Browser::id_drop_morph + 9 })
        browser->handleCommandMessage(id);
    EXPECT_TRUE(Posts(*browser).codes().empty());
}

// The strip's tiles as the editor fills them from the engine's replies.
void fill_strip(Browser& b, SG& sg)
{
    // Replaces the row the browser built at its binding.
    b.strip().clear_tiles();
    for (int i = 0; i < sg.shape_count(); ++i)
    {
        auto& slot = b.strip_previews()[static_cast<size_t>(i)];
        slot = std::make_unique<KALP_SHAPE_PREVIEW_CONTAINER>(&sg, 1, 2, 3, 4, i, &evaluator());
        b.strip().COMP_ADD(slot.get(), i);
    }
    // Sizes are worked out after all tiles are in, since their number decides how the strip is
    // divided.
    b.strip().refresh_comp_sizes();
}

TEST_F(BrowserFixture, StripCommandsAndADropOnTheEnteredSlot)
{
    lfo_folder();
    // Five shapes with the morph position at 0, so slot 0 is the current one until the position
    // changes further down.
    sg = generator(5, 0.0f);
    open();
    fill_strip(*browser, *sg);

    // Press a factory tile, enter slot 3, drop before the engine answers: the entered slot is replaced.
    browser->handleCommandMessage(Browser::id_click_row + 4);
    // Stands in for a mouse: the strip's index is set by hand and the message it would send is
    // passed to the browser.
    browser->strip().selected_index = 3;
    browser->handleCommandMessage(tessmar::gui::KALP_ARRAY::id_select);
    browser->handleCommandMessage(Browser::id_drop_row + 4);
    {
        Posts posts(*browser);
        // The click on the factory tile posts nothing by itself. Entering the slot gives 1054 and
        // the drop 1042, both for slot 3, although the generator's position still says slot 0.
        ASSERT_EQ(posts.codes(), (std::vector<int> { 1054, 1042 }));
        EXPECT_EQ(posts.at(0).e, 3);
        EXPECT_EQ(posts.at(1).e, 3);
    }
    // After the reply the generator's own current shape is slot 3: the same target.
    sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = tessmar::morph_position_of_index(3, 5);
    browser->update_SG_Current(sg.get());
    browser->handleCommandMessage(Browser::id_drop_row + 4);
    {
        Posts posts(*browser);
        ASSERT_EQ(posts.codes(), std::vector<int> { 1042 });
        EXPECT_EQ(posts.at(0).e, 3);
    }

    // A slot outside the strip selects nothing; a reorder sends the strip's order.
    browser->strip().selected_index = 5;
    browser->handleCommandMessage(tessmar::gui::KALP_ARRAY::id_select);
    browser->strip().unit_count = 5;
    browser->strip().unit_order = { 4, 0, 1, 2, 3 };
    browser->handleCommandMessage(tessmar::gui::KALP_ARRAY::id_order_changed);
    {
        Posts posts(*browser);
        ASSERT_EQ(posts.codes(), std::vector<int> { 1053 });
        EXPECT_EQ(posts.at(0).e, 5);
        // The payload is an array of 32-bit integers, and e says how many there are. It belongs to
        // the post, so it is copied into a vector while posts is still alive.
        const auto* order = static_cast<const int32_t*>(posts.at(0).payload);
        EXPECT_EQ(std::vector<int32_t>(order, order + 5), (std::vector<int32_t> { 4, 0, 1, 2, 3 }));
    }
    // A removal sends the marked slot and clears the mark.
    PreviewAccess::request_delete(*browser->strip_previews()[2]);
    browser->handleCommandMessage(KALP_SHAPE_PREVIEW_CONTAINER::id_delete_morph_shape);
    {
        Posts posts(*browser);
        ASSERT_EQ(posts.codes(), std::vector<int> { 1050 });
        EXPECT_EQ(posts.at(0).e, 2);
        EXPECT_EQ(posts.at(0).f, 0) << "no undo copy";
    }
    // A mark left standing would make the next removal command send slot 2 again.
    EXPECT_FALSE(browser->strip_previews()[2]->delete_pending());
}

// The last shape of a generator cannot be removed, and one slot cannot change its order, so
// neither command posts anything.
TEST_F(BrowserFixture, OneSlotStripRemovesNothing)
{
    lfo_folder();
    sg = generator(1);
    open();
    fill_strip(*browser, *sg);
    PreviewAccess::request_delete(*browser->strip_previews()[0]);
    browser->handleCommandMessage(KALP_SHAPE_PREVIEW_CONTAINER::id_delete_morph_shape);
    browser->strip().unit_count = 1;
    browser->handleCommandMessage(tessmar::gui::KALP_ARRAY::id_order_changed);
    EXPECT_TRUE(Posts(*browser).codes().empty());
}

// Morphs with 1..7 parts, made 50 ms apart in the order M4, M1, M7, M2, M6, M3, M5.
void write_counted_morphs(const juce::File& folder)
{
    // The part count differs for each morph, so a list of counts identifies the grid order. The
    // pause after each group sets the file times apart for the sorts by time.
    for (int n : { 4, 1, 7, 2, 6, 3, 5 })
    {
        for (int k = 0; k < n; ++k)
            write_shape(folder, "M" + juce::String(n) + "_" + juce::String(k), 0.1f);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The number of shapes of each morph in grid order; after write_counted_morphs the value 4 stands
// for M4.
std::vector<int> part_counts(const Browser& b)
{
    std::vector<int> out;
    for (const auto& t : *BrowserAccess::morph_grid(b))
        out.push_back(t->morph_set()->shape_count());
    return out;
}

TEST_F(BrowserFixture, SortSettingFileOpensTheBrowserInItsOrder)
{
    const auto folder = lfo_folder();
    write_counted_morphs(folder);
    // The folder's own listing order of the first files.
    std::vector<juce::String> listing_order;
    // Taken with the same JUCE call and pattern from the test itself. The order a folder is listed
    // in is not fixed, so it cannot be written down as a constant.
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*.xml"))
        if (f.getFileNameWithoutExtension().endsWith("_0"))
            listing_order.push_back(f.getFileNameWithoutExtension());

    // The selector shows the setting limited to 0 to 4, while the mode keeps the number as read: 7
    // shows entry 4 but stays mode 7 and sorts nothing. A number too large for an int ends at
    // INT_MAX, and text without digits reads as 0.
    const struct
    {
        const char* text;
        int shown;
        int mode;
        bool sorted_by_count;
    } cases[] = {
        { "3", 3, 3, true }, { "7", 4, 7, false },   { "-5", 0, -5, false }, { "99999999999", 4, INT_MAX, false },
        { "", 0, 0, false }, { "abc", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        // Written before the browser is opened, because the setting is picked up on opening.
        ASSERT_TRUE(Browser::sort_file().replaceWithText(c.text));
        open();
        EXPECT_EQ(BrowserAccess::sort_selector(*browser)->selected_index, c.shown) << c.text;
        EXPECT_EQ(BrowserAccess::sort_mode(*browser), c.mode) << c.text;
        if (c.sorted_by_count)
        {
            EXPECT_EQ(part_counts(*browser), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7 }));
        }
        else if (c.mode != 0)
        {
            // Modes outside the known range leave the folder's order as it is. Mode 0 is left out
            // here, since it sorts by time; PickingOrdersSortsRenumbersAndKeepsTheChoice covers
            // it.
            EXPECT_EQ(grid_names(*browser), listing_order) << c.text;
        }
        browser.reset();
    }
}

TEST_F(BrowserFixture, PickingOrdersSortsRenumbersAndKeepsTheChoice)
{
    const auto folder = lfo_folder();
    write_counted_morphs(folder);
    // M3 rated 5, M6 rated 2, M2 rated -2; the rest unrated.
    folder.getChildFile("M3_0.txt").replaceWithText("5");
    folder.getChildFile("M6_0.txt").replaceWithText("2");
    folder.getChildFile("M2_0.txt").replaceWithText("-2");
    // Reads as mode 3 but differs from the "3" the browser would write, so a write that should not
    // happen would show in the text.
    ASSERT_TRUE(Browser::sort_file().replaceWithText("03"));
    open();
    ASSERT_EQ(BrowserAccess::sort_mode(*browser), 3);

    // The current order again: neither written nor sorted.
    const auto before = grid_names(*browser);
    // The selector already stands at 3. The file still holding "03" afterwards shows that the
    // command stopped before writing.
    BrowserAccess::sort_selector(*browser)->selected_index = 3;
    browser->handleCommandMessage(Browser::id_sort);
    EXPECT_EQ(Browser::sort_file().loadFileAsString(), "03");

    // The morphs were made in the order 4, 1, 7, 2, 6, 3, 5. Mode 1 gives just that and mode 0 its
    // reverse. Mode 2 goes by rating, mode 4 by falling and mode 3 by rising part count. Each mode
    // differs from the one before it, so no case is skipped as the current order.
    const struct
    {
        int mode;
        std::vector<int> counts;
    } cases[] = {
        { 0, { 5, 3, 6, 2, 7, 1, 4 } }, // newest first
        { 1, { 4, 1, 7, 2, 6, 3, 5 } },
        { 2, { 3, 6, 4, 1, 7, 5, 2 } }, // 5 stars, 2 stars, unrated in listing order, then -2
        { 4, { 7, 6, 5, 4, 3, 2, 1 } },
        { 3, { 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const auto& c : cases)
    {
        if (c.mode == 2)
        {
            // Unrated morphs keep the order they had: sort them into listing order first.
            BrowserAccess::sort_selector(*browser)->selected_index = 1;
            browser->handleCommandMessage(Browser::id_sort);
        }
        BrowserAccess::sort_selector(*browser)->selected_index = c.mode;
        browser->handleCommandMessage(Browser::id_sort);
        EXPECT_EQ(part_counts(*browser), c.counts) << c.mode;
        EXPECT_EQ(Browser::sort_file().loadFileAsString(), juce::String(c.mode));
        // Index 5 is the sixth tile. Its command ids end in its place in the grid, as in 40005, so
        // they must be renumbered after each sort; otherwise a click would act on whatever tile
        // had that number before.
        const auto& fifth = *(*BrowserAccess::morph_grid(*browser))[5];
        EXPECT_EQ(fifth.position(), 5);
        EXPECT_EQ(fifth.commands().click, 40005);
        EXPECT_EQ(fifth.commands().drop, 50005);
        EXPECT_EQ(fifth.commands().double_click, 60005);
    }
    // No temporary file is left beside the setting.
    EXPECT_EQ(Browser::sort_file().getParentDirectory().getNumberOfChildFiles(juce::File::findFiles, "SORT*"), 1);

    // Files gone before a time sort: the morphs still come out, each once.
    for (const auto* name : { "M1_0.xml", "M4_0.xml", "M7_0.xml" })
        folder.getChildFile(name).deleteFile();
    // The tiles are already listed, so a sort has to manage without the times of M1, M4 and M7. No
    // order is expected, only that no morph is lost or doubled, hence the sorted counts.
    BrowserAccess::sort_selector(*browser)->selected_index = 0;
    browser->handleCommandMessage(Browser::id_sort);
    auto counts = part_counts(*browser);
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ(counts.size(), before.size());
}

TEST_F(BrowserFixture, HeldModifierTurnsOnTheTrashAndAClickMovesTheFirstFileAndItsRating)
{
    // Replaces the real keyboard state for as long as it lives, so the test decides which
    // modifiers the browser sees.
    ManualGuiClock clock;
    const auto folder = lfo_folder();
    for (int k = 0; k < 3; ++k)
        write_shape(folder, "T_" + juce::String(k), 0.2f);
    write_shape(folder, "U_0", 0.3f);
    folder.getChildFile("T_0.txt").replaceWithText("4");
    // The name contains .xml without ending in it, and it is a folder; the move to the trash must
    // leave it alone.
    folder.getChildFile("x_0.xml.d").createDirectory();
    // The trash folder in the home directory is emptied first, so that what is found there later
    // comes from this test.
    const auto trash = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash");
    trash.deleteRecursively();
    open();
    ASSERT_EQ(BrowserAccess::morph_count(*browser), 2);

    browser->timerCallback();
    EXPECT_FALSE(BrowserAccess::trash_mode(*browser));
    // Setting the modifier alone changes nothing in the browser; the mode follows on its next
    // timer tick.
    clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
    browser->timerCallback();
    EXPECT_TRUE(BrowserAccess::trash_mode(*browser));
    for (const auto& t : *BrowserAccess::morph_grid(*browser))
        EXPECT_TRUE(t->delete_marked());
    // Both morphs were written in quick succession, so their order by time is not relied on and
    // the tile is looked up by name.
    int t_index = (*BrowserAccess::morph_grid(*browser))[0]->name() == "T_0" ? 0 : 1;

    // The same click that selects a morph in normal mode moves its first file to the trash here.
    browser->handleCommandMessage(Browser::id_click_morph + t_index);
    EXPECT_FALSE(folder.getChildFile("T_0.xml").exists());
    EXPECT_FALSE(folder.getChildFile("T_0.txt").exists());
    EXPECT_TRUE(folder.getChildFile("T_1.xml").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("T_2.xml").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("x_0.xml.d").isDirectory());
    EXPECT_TRUE(trash.getChildFile("files/T_0.xml").existsAsFile());
    EXPECT_EQ(trash.getChildFile("files/T_0.txt").loadFileAsString(), "4");
    // T_1 and T_2 are still in the folder, but without their first file they no longer form a
    // morph.
    EXPECT_EQ(grid_names(*browser), std::vector<juce::String> { "U_0" });
    // Trashing works on files alone and leaves the engine's generator untouched.
    EXPECT_TRUE(Posts(*browser).codes().empty());

    clock.set_modifiers({});
    browser->timerCallback();
    EXPECT_FALSE(BrowserAccess::trash_mode(*browser));
    EXPECT_FALSE((*BrowserAccess::morph_grid(*browser))[0]->delete_marked());
}

TEST_F(BrowserFixture, PagesAndTheirArrows)
{
    const auto folder = lfo_folder();
    write_shape(folder, "Only_5", 0.5f);
    open();
    // W = 1300: one factory row of 69 px.
    EXPECT_FLOAT_EQ(BrowserAccess::morph_top(*browser), 69.0f / 800.0f + 0.095f);
    // The lone file Only_5 has no first part and gives no tile, so there is a single page and
    // neither arrow is needed.
    EXPECT_FALSE(BrowserAccess::page_previous(*browser)->isVisible());
    EXPECT_FALSE(BrowserAccess::page_next(*browser)->isVisible());

    // 130 tiles to a page at this size.
    for (int i = 0; i < 280; ++i)
        write_shape(folder, "P" + juce::String(i) + "_0", 0.1f);
    browser->Load_All_Shapes();
    // Pages count from 0: 280 morphs fill two pages of 130 and leave 20 for page 2.
    ASSERT_EQ(BrowserAccess::last_page(*browser), 2);
    EXPECT_FALSE(BrowserAccess::page_previous(*browser)->isVisible());
    EXPECT_TRUE(BrowserAccess::page_next(*browser)->isVisible());
    const int last = BrowserAccess::last_page(*browser);
    // Two steps more than there are pages to turn, so the page has to stop at the last one.
    for (int k = 0; k < last + 2; ++k)
        browser->handleCommandMessage(Browser::id_page_next);
    EXPECT_EQ(BrowserAccess::page(*browser), last);
    EXPECT_TRUE(BrowserAccess::page_previous(*browser)->isVisible());
    EXPECT_FALSE(BrowserAccess::page_next(*browser)->isVisible());
    // Shown tiles lie in the thirteen columns above the bottom edge.
    int shown = 0;
    for (const auto& t : *BrowserAccess::morph_grid(*browser))
        if (t->isVisible())
        {
            ++shown;
            EXPECT_LT(t->getBottom(), 800);
            // The tiles end short of the shape strip by 0.046 of the width.
            EXPECT_LE(t->getRight(), static_cast<int>((BrowserAccess::strip_split(*browser) - 0.046f) * 1300.0f));
        }
    // Without this the checks in the loop would also pass if no tile were visible.
    EXPECT_GT(shown, 0);

    // A relisting to fewer pages than the page shown starts over at page 0.
    for (int i = 140; i < 280; ++i)
        folder.getChildFile("P" + juce::String(i) + "_0.xml").deleteFile();
    browser->Load_All_Shapes();
    // 140 morphs remain, 130 and 10, so the last page is 1. The page shown was 2, which no longer
    // exists.
    EXPECT_EQ(BrowserAccess::last_page(*browser), 1);
    EXPECT_EQ(BrowserAccess::page(*browser), 0);
}

juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}

// A page turn asks to repaint the morph grid and its counter only, not the factory row above nor
// the shape strip beside it, and serving just that over the old picture gives the picture of the
// new page.
TEST_F(BrowserFixture, APageTurnRepaintsFromTheGridDownAndThatIsEnough)
{
    const auto folder = lfo_folder();
    // Each tile gets its own height, from 0 to 0.558, so the pages look different and a tile left
    // over from the old page would show.
    for (int i = 0; i < 280; ++i)
        write_shape(folder, "P" + juce::String(i) + "_0", 0.002f * static_cast<float>(i));
    open();
    ASSERT_EQ(BrowserAccess::last_page(*browser), 2);
    // Paints the browser with its children from scratch; this is the picture a complete repaint
    // would give.
    const auto picture = [&]
    {
        juce::Image image(juce::Image::ARGB, browser->getWidth(), browser->getHeight(), true);
        juce::Graphics g(image);
        browser->paintEntireComponent(g, true);
        return image;
    };
    auto shown = picture();
    auto* asked = new tessmar_test::RepaintCounter(*browser); // owned by the browser
    // The component takes ownership of the counter, which collects the areas the browser asks to
    // repaint.
    browser->setCachedComponentImage(asked);
    for (const int id : { Browser::id_page_next, Browser::id_page_next, Browser::id_page_previous })
    {
        // Emptied before each turn, so that the bounds and the clip belong to this turn alone.
        asked->areas.clear();
        browser->handleCommandMessage(id);
        ASSERT_FALSE(asked->areas.isEmpty());
        EXPECT_GE(asked->areas.getBounds().getY(),
                  static_cast<int>(
                      std::floor(BrowserAccess::morph_top(*browser) * static_cast<float>(browser->getHeight()))) -
                      1);
        // The requested area has to end to the left of the shape strip.
        EXPECT_LT(asked->areas.getBounds().getRight(), browser->strip().getX());
        {
            // Paints the new page over the old picture, but only within the areas asked for.
            // Anything that changed outside them keeps its old pixels and is counted in the
            // comparison with the full picture.
            juce::Graphics g(shown);
            g.reduceClipRegion(asked->areas);
            browser->paintEntireComponent(g, true);
        }
        const auto turned = picture();
        int differ = 0;
        for (int y = 0; y < turned.getHeight(); ++y)
            for (int x = 0; x < turned.getWidth(); ++x)
                differ += shown.getPixelAt(x, y) != turned.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << "page " << BrowserAccess::page(*browser);
    }
    // Removing the counter destroys it while the browser is still alive; the pointer asked must
    // not be used after this.
    browser->setCachedComponentImage(nullptr);
}


// Page turns back and forth, with the browser's idle ticks between them, show the pixels that
// painting every tile with JUCE's plain calls gives.
TEST_F(BrowserFixture, PageTurnsShowWhatPaintingGives)
{
    const auto folder = lfo_folder();
    for (int i = 0; i < 420; ++i)
        write_shape(folder, "P" + juce::String(i) + "_0", 0.002f * static_cast<float>(i));
    open();
    // 420 morphs at 130 to a page give pages 0 to 3, enough for three turns forward.
    ASSERT_EQ(BrowserAccess::last_page(*browser), 3);
    // The same image is kept through all turns, as a screen would be, so an error on one page can
    // also be seen on the next.
    juce::Image screen(juce::Image::ARGB, browser->getWidth(), browser->getHeight(), true);
    const auto paint = [&](juce::Rectangle<int> area)
    {
        juce::Graphics g(screen);
        g.reduceClipRegion(area);
        browser->paintEntireComponent(g, true);
    };
    // The reference picture, painted through PlainContext on a fresh image without anything left
    // from earlier pages.
    const auto plain = [&]
    {
        juce::Image image(juce::Image::ARGB, browser->getWidth(), browser->getHeight(), true);
        tessmar_test::PlainContext context(image);
        juce::Graphics g(context);
        browser->paintEntireComponent(g, true);
        return image;
    };
    // Gives the browser time for what it does between inputs, so that the turns are also checked
    // after that work.
    const auto idle = [&]
    {
        for (int i = 0; i < 20; ++i)
            browser->timerCallback();
    };
    paint(browser->getLocalBounds());
    idle();
    // Goes through pages 1, 2, 3 and back through 2 and 1, so two pages are shown a second time.
    for (const int id : { Browser::id_page_next, Browser::id_page_next, Browser::id_page_next,
                          Browser::id_page_previous, Browser::id_page_previous })
    {
        browser->handleCommandMessage(id);
        // Repaints just the area the browser names as its page; the rest of the screen stays from
        // the first full painting and still has to match.
        paint(browser->page_area());
        const auto want = plain();
        int differ = 0;
        for (int y = 0; y < screen.getHeight(); ++y)
            for (int x = 0; x < screen.getWidth(); ++x)
                differ += screen.getPixelAt(x, y) != want.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0) << "page " << BrowserAccess::page(*browser);
        idle();
    }
}

TEST_F(BrowserFixture, PaintsLabelsCounterAndTrashHint)
{
    const auto folder = lfo_folder();
    write_shape(folder, "Lonely_4", 0.5f); // one file, no morph
    open();
    ASSERT_EQ(BrowserAccess::morph_count(*browser), 0);
    ManualGuiClock clock;
    auto image = browser->createComponentSnapshot(browser->getLocalBounds(), true, 1.0f);
    // At 1300 x 800 the morph area starts at 0.18125 of the height, so the label row begins at
    // pixel 149. The sample is taken two pixels further down, inside the box but close to its
    // corner, clear of the text.
    const int label_y = juce::roundToInt((BrowserAccess::morph_top(*browser) + 0.005f) * 800.0f) + 2;
    EXPECT_EQ(pixel(image, juce::roundToInt(0.005f * 1300.0f) + 3, label_y), juce::Colour(Browser::label_box_argb));
    EXPECT_EQ(pixel(image, 3, 790), juce::Colour(Browser::background_argb));
    // The page counter and "Sort by" put light pixels right of the box.
    auto light_in = [&](juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += pixel(image, x, y).getBrightness() > 0.5f ? 1 : 0;
        return n;
    };
    const int l = juce::roundToInt(0.03f * 800.0f);
    EXPECT_GT(light_in({ juce::roundToInt(0.1314f * 1300.0f), label_y - 2, 40, l }), 0);
    // The region where the trash hint is drawn: x from 572 and y from 103, 120 wide and 160 high.
    const juce::Rectangle<int> hint(juce::roundToInt(0.44f * 1300.0f), juce::roundToInt(0.129f * 800.0f), 120,
                                    juce::roundToInt(0.2f * 800.0f));
    auto reddish = [&](const juce::Image& im)
    {
        int n = 0;
        for (int y = hint.getY(); y < hint.getBottom(); ++y)
            for (int x = hint.getX(); x < hint.getRight(); ++x)
            {
                const auto p = im.getPixelAt(x, y);
                n += p.getRed() > 200 && p.getGreen() < 200 ? 1 : 0;
            }
        return n;
    };
    // Counted without the hint first, so that reddish pixels drawn for other reasons do not pass
    // for it.
    const int before = reddish(image);
    // Alt instead of the shift used in the other tests, as either one turns the trash mode on.
    clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::altModifier));
    browser->timerCallback();
    EXPECT_GT(reddish(browser->createComponentSnapshot(browser->getLocalBounds(), true, 1.0f)), before + 50);
}

// At the editor's own proportion (1989 x 797) and in a window taller than it (1200 x 800), on a
// middle page with the trash hint on, the browser's own drawing (its children left out) keeps every
// text clear of its neighbours: the labels end before the page arrows and the sort selector, the
// trash hint ends before the load hint, and neither reaches the first row of tiles. The two arrows
// do not overlap. At its own proportion the Part's sizes stay.
TEST_F(BrowserFixture, TextsAndArrowsKeepClearOfTheirNeighbours)
{
    const auto folder = lfo_folder();
    // Enough morphs for at least three pages at both sizes, so that page 1 has neighbours on both
    // sides and both arrows are visible.
    for (int i = 0; i < 300; ++i)
        write_shape(folder, "P" + juce::String(i) + "_0", 0.002f * static_cast<float>(i));
    ManualGuiClock clock;
    for (const auto& [W, H] : { std::pair { 1989, 797 }, std::pair { 1200, 800 } })
    {
        SCOPED_TRACE(juce::String(W) + " x " + juce::String(H));
        open(W, H);
        ASSERT_GE(BrowserAccess::last_page(*browser), 2);
        browser->handleCommandMessage(Browser::id_page_next);
        // The tick with shift held turns the trash mode on. Clearing the modifier without another
        // tick leaves it on for this browser, and the next pass starts with no key held.
        clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::shiftModifier));
        browser->timerCallback();
        clock.set_modifiers({});
        ASSERT_TRUE(BrowserAccess::trash_mode(*browser));
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        const auto ri = [](float v) { return juce::roundToInt(v); };

        const auto& previous = *BrowserAccess::page_previous(*browser);
        const auto& next = *BrowserAccess::page_next(*browser);
        ASSERT_TRUE(previous.isVisible() && next.isVisible());
        // The arrows start at fixed parts of the width. At 1200 that is x 119 and 137, which
        // leaves 18 pixels for the first, less than the 24 that 0.03 of the height would take. The
        // arrow has to shrink there so as not to reach the next.
        EXPECT_EQ(previous.getPosition(),
                  juce::Point<int>(ri(0.0995f * w), ri((BrowserAccess::morph_top(*browser) + 0.005f) * h)));
        EXPECT_EQ(next.getPosition(), juce::Point<int>(ri(0.11415f * w), previous.getY()));
        EXPECT_LE(previous.getRight(), next.getX());
        EXPECT_GT(previous.getWidth(), 0);

        juce::Image image(juce::Image::ARGB, W, H, true);
        {
            // Calls paint alone, so arrows, selector and tiles are missing from the image. Text
            // that would lie hidden beneath them becomes visible to the checks.
            juce::Graphics g(image);
            browser->paint(g);
        }
        const int l = ri(0.03f * h);
        const int row_y = ri((BrowserAccess::morph_top(*browser) + 0.005f) * h);
        const auto count = [&](juce::Rectangle<int> r, auto&& test)
        {
            int n = 0;
            // Cutting the area to the image allows callers to pass a width that runs past the
            // edge, as the check right of the factory label does with W.
            r = r.getIntersection(image.getBounds());
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    n += test(image.getPixelAt(x, y)) ? 1 : 0;
            return n;
        };
        // Black text: darker than the background too.
        const auto dark = [](juce::Colour c) { return c.getBrightness() < 0.1f; };
        const auto light = [](juce::Colour c) { return c.getBrightness() > 0.35f; };
        // "Morphings " in black on its box, none of it under the arrows; the counter and "Sort by"
        // drawn, and nothing under the sort selector.
        EXPECT_GT(count({ ri(0.01f * w), row_y, previous.getX() - ri(0.01f * w), l }, dark), 20);
        EXPECT_EQ(count({ previous.getX(), row_y, ri(0.126f * w) - previous.getX() - 1, l }, dark), 0);
        EXPECT_GT(count({ ri(0.1314f * w), row_y, ri(0.165f * w) - ri(0.1314f * w), l }, light), 10);
        EXPECT_GT(
            count({ ri(0.165f * w), row_y, BrowserAccess::sort_selector(*browser)->getX() - ri(0.165f * w), l }, light),
            10);
        EXPECT_EQ(count(BrowserAccess::sort_selector(*browser)->getBounds(), light), 0);
        // "Factory / Individual Shapes" within its box.
        const int factory_y = ri((BrowserAccess::factory_top(*browser) + 0.005f) * h);
        // Left edge and width are rounded separately and then added, which can differ by a pixel
        // from rounding the sum. At 1200 this is 6 + 145 = 151.
        const int box_end = ri(0.005f * w) + ri(0.121f * w);
        EXPECT_GT(count({ ri(0.01f * w), factory_y, box_end - ri(0.01f * w), l }, dark), 20);
        // The margin right of the text has to equal the one on its left, so at 1200 nothing dark
        // may appear from x 145 on.
        EXPECT_EQ(count({ box_end - (ri(0.01f * w) - ri(0.005f * w)), factory_y, W, l }, dark), 0);

        // The hints: red left of grey, both above the first row of tiles.
        const auto red = [](juce::Colour c) { return c.getRed() - c.getGreen() > 60; };
        const auto grey = [](juce::Colour c)
        { return std::abs(c.getRed() - c.getGreen()) < 8 && c.getRed() > 0x40 && c.getRed() < 0xa0; };
        // The grid holds the tiles of all pages, so the first one shown is at page times page
        // size.
        const int first_row = (*BrowserAccess::morph_grid(
            *browser))[static_cast<size_t>(BrowserAccess::page(*browser) * BrowserAccess::page_size(*browser))]
                                  ->getY();
        // Runs from the left edge of the trash hint at 0.44 of the width to the right edge of the
        // load hint, 0.55 + 0.28 = 0.83.
        const juce::Rectangle<int> band(ri(0.44f * w), 0, ri(0.83f * w) - ri(0.44f * w) + 1, H);
        // The starting values lie outside the band, so a hint that was not drawn fails the checks
        // below instead of passing unnoticed.
        int red_right = -1, grey_left = W;
        for (int y = 0; y < H; ++y)
            for (int x = band.getX(); x < band.getRight(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                if (red(c))
                    red_right = std::max(red_right, x);
                else if (grey(c) && y > factory_y + l)
                    grey_left = std::min(grey_left, x);
            }
        EXPECT_GT(red_right, band.getX());
        EXPECT_LT(grey_left, band.getRight());
        EXPECT_LT(red_right, grey_left);
        // From the top of the first tile row down, neither hint may have left a pixel.
        EXPECT_EQ(count(band.withTop(first_row), [&](juce::Colour c) { return red(c) || grey(c); }), 0);

        // At this size the arrows are 29 pixels apart and 24 wide, so nothing needs to shrink. The
        // hint box is 159 pixels high, and its font is a quarter of that, 39.75.
        if (W == 1989)
        {
            EXPECT_EQ(previous.getWidth(), ri(0.03f * h));
            const auto hints = browser->hint_layout();
            EXPECT_FLOAT_EQ(hints.font_height, 0.25f * static_cast<float>(ri(0.2f * h)));
            EXPECT_EQ(hints.load, juce::Rectangle<int>(ri(0.55f * w), ri(0.129f * h), ri(0.28f * w), ri(0.2f * h)));
        }
    }
}

// A text wider than its room gets a smaller font that fits, down to 40 % of the size; one that
// fits keeps its font.
TEST(ShapeBrowserText, FittedFonts)
{
    const auto font = tessmar::gui::font("Tahoma", 21.6f);
    const juce::String text = "Factory / Individual Shapes";
    // The measured width at full size is the base for all cases, so the test does not depend on
    // which font the system supplies.
    const float natural = font.getStringWidthFloat(text);
    EXPECT_FLOAT_EQ(Browser::fitted(font, text, natural + 10.0f).getHeight(), 21.6f);
    const auto half = Browser::fitted(font, text, 0.5f * natural);
    // The upper limit says that the text fits, the lower one that the font was not made much
    // smaller than needed.
    EXPECT_LE(half.getStringWidthFloat(text), 0.5f * natural);
    EXPECT_GT(half.getStringWidthFloat(text), 0.45f * natural);
    // Fitting a tenth of the width would need a tenth of the size, so the limit applies: 0.4 x
    // 21.6 = 8.64. A negative width ends at the same limit.
    EXPECT_FLOAT_EQ(Browser::fitted(font, text, 0.1f * natural).getHeight(), 0.4f * 21.6f);
    EXPECT_FLOAT_EQ(Browser::fitted(font, text, -5.0f).getHeight(), 0.4f * 21.6f);
}

TEST(FactoryShapesMore, FixedListsSampledPointsAndFlattening)
{
    using Seg = std::array<float, 6>;
    // Copies the segments into plain arrays of x0, y0, c1, c2, x1, y1, so they can be compared as
    // a whole after the store is gone.
    auto segs = [](int id, bool flatten = false, bool half = false)
    {
        KALP_SHAPE_Store s;
        _fill_factory_shape(&s, id, flatten, half);
        std::vector<Seg> out;
        for (const auto* g : *s.segments)
            out.push_back({ g->x0, g->y0, g->c1, g->c2, g->x1, g->y1 });
        return out;
    };
    // Both curve values at 0.5 make a straight line. Equal x0 and x1 make a jump, as in shape 1
    // from 0 to 1 at x = 0.25. The coordinates are exact in binary, so these lists are compared
    // without a tolerance.
    auto line = [](float x0, float y0, float x1, float y1) { return Seg { x0, y0, 0.5f, 0.5f, x1, y1 }; };
    EXPECT_EQ(segs(1), (std::vector<Seg> { line(0, 0, 0.25f, 0), line(0.25f, 0, 0.25f, 1), line(0.25f, 1, 0.75f, 1),
                                           line(0.75f, 1, 0.75f, 0), line(0.75f, 0, 1, 0) }));
    EXPECT_EQ(segs(4), (std::vector<Seg> { line(0, 0, 1, 1), line(1, 1, 1, 0) }));
    EXPECT_EQ(segs(5), (std::vector<Seg> { line(0, 0.5f, 0.5f, 1), line(0.5f, 1, 0.5f, 0), line(0.5f, 0, 1, 0.5f) }));
    EXPECT_EQ(segs(10), (std::vector<Seg> { line(0, 0, 0.5f, 1), line(0.5f, 1, 1, 0) }));
    EXPECT_EQ(segs(11), (std::vector<Seg> { line(0, 1, 0.5f, 0), line(0.5f, 0, 1, 1) }));

    // Sampled shapes at x = k/8 against the circle formulas, written out independently.
    auto circle = [](double u) { return std::sqrt(std::max(0.0, 1.0 - (2 * u - 1) * (2 * u - 1))); };
    // The first half of the period rises from 0.5 to 1 and returns, the second dips to 0 and
    // returns.
    auto circular_sine = [&](double u)
    { return u < 0.5 ? 0.5 + 0.5 * circle(std::min(2 * u, 1.0)) : 0.5 - 0.5 * circle(std::min(2 * (u - 0.5), 1.0)); };
    // Shape 7 is shape 6 moved by half a period, and 9 is the circular sine moved by a quarter.
    // For 9, x = 0 reads u = 0.75, which is the lowest point, and x = 0.5 reads u = 0.25, the
    // highest.
    const struct
    {
        int id;
        std::function<double(double)> y;
    } sampled[] = {
        { 6, [&](double x) { return circle(x); } },
        { 7, [&](double x) { return circle(x < 0.5 ? x + 0.5 : x - 0.5); } },
        { 9, [&](double x) { return circular_sine(x <= 0.25 ? x + 0.75 : x - 0.25); } },
    };
    for (const auto& c : sampled)
    {
        const auto s = segs(c.id);
        ASSERT_EQ(s.size(), 8u) << c.id;
        // Segment k runs from k/8 to (k + 1)/8. Testing its end against the formula as well shows
        // that neighbouring segments meet.
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_NEAR(s[static_cast<size_t>(k)][0], k / 8.0, 1e-7);
            EXPECT_NEAR(s[static_cast<size_t>(k)][1], c.y(k / 8.0), 2e-4) << c.id << " k " << k;
            EXPECT_NEAR(s[static_cast<size_t>(k)][5], c.y((k + 1) / 8.0), 2e-4) << c.id << " k " << k;
            EXPECT_EQ(s[static_cast<size_t>(k)][2], 0.5f);
        }
    }
    // The Part's named points: 6 peaks at 0.5, 7 dips there, 9 passes 0.5, 1, 0.5.
    EXPECT_NEAR(segs(6)[4][1], 1.0, 1e-6);
    // Segment 4 starts at x = 4/8, so its start height is the value in the middle of the shape.
    EXPECT_NEAR(segs(7)[4][1], 0.0, 1e-3);
    EXPECT_NEAR(segs(9)[0][1], 0.0, 1e-3);
    EXPECT_NEAR(segs(9)[2][1], 0.5, 1e-6);
    EXPECT_NEAR(segs(9)[4][1], 1.0, 1e-6);
    EXPECT_NEAR(segs(9)[6][1], 0.5, 1e-6);

    // Flattening replaces the heights of the shape with one level, 0.5 when half is set and 0
    // otherwise.
    for (const bool half : { false, true })
        for (const auto& g : segs(0, true, half))
        {
            EXPECT_EQ(g[1], half ? 0.5f : 0.0f);
            EXPECT_EQ(g[5], half ? 0.5f : 0.0f);
        }
    // The function appends to what the store holds: two fills of the two-segment shape 10 leave
    // four segments. A caller who wants just the one shape has to pass an empty store.
    KALP_SHAPE_Store twice;
    _fill_factory_shape(&twice, 10, false, false);
    _fill_factory_shape(&twice, 10, false, false);
    EXPECT_EQ(twice.size(), 4);
}

TEST_F(BrowserFixture, OnlySmallRegularShapeFilesAreReadAndAnUnwritableSettingStillSorts)
{
    const auto folder = lfo_folder();
    write_shape(folder, "Good_0", 0.5f);
    write_shape(folder, "Good_1", 0.6f);
    // The device has no end, so reading the link's target to its end would not finish. The second
    // link points to itself and cannot be resolved.
    ASSERT_EQ(symlink("/dev/zero", folder.getChildFile("Zero_0.xml").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(symlink("Loop_0.xml", folder.getChildFile("Loop_0.xml").getFullPathName().toRawUTF8()), 0);
    folder.getChildFile("Big_0.xml").create();
    // Gives the file a length of 1 GiB without writing that much to the disk.
    ASSERT_EQ(truncate(folder.getChildFile("Big_0.xml").getFullPathName().toRawUTF8(), 1LL << 30), 0);
    // Many small files with unreadable content; the two good ones must still be found among them.
    for (int i = 0; i < 5000; ++i)
        folder.getChildFile("Junk" + juce::String(i) + "_0.xml").replaceWithText("x");
    open();
    EXPECT_EQ(BrowserAccess::file_count(*browser), 2);
    EXPECT_EQ(grid_names(*browser), std::vector<juce::String> { "Good_0" });

    // A preferences folder that cannot be written: the choice still applies.
    const auto prefs = Browser::sort_file().getParentDirectory();
    // The owner can list and enter the folder but cannot create a file in it. The setting was
    // deleted in SetUp, so saving the choice would need a new file.
    ASSERT_EQ(chmod(prefs.getFullPathName().toRawUTF8(), 0500), 0);
    BrowserAccess::sort_selector(*browser)->selected_index = 4;
    browser->handleCommandMessage(Browser::id_sort);
    EXPECT_EQ(BrowserAccess::sort_mode(*browser), 4);
    // Root is not held back by the permission bits and may have written the file, so its absence
    // is checked for other users alone.
    if (geteuid() != 0)
    {
        EXPECT_FALSE(Browser::sort_file().exists());
    }
    // The permission is given back so that the folder can be removed here and written to by later
    // tests.
    chmod(prefs.getFullPathName().toRawUTF8(), 0700);
    // A missing one reads as the first order.
    prefs.deleteRecursively();
    // The old browser is closed first, so that the new one opens with neither the file nor its
    // folder present.
    browser.reset();
    open();
    EXPECT_EQ(BrowserAccess::sort_mode(*browser), 0);
}

} // namespace
