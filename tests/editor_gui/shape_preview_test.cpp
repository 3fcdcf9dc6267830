// The shape preview tiles and their rate child: rating files in a private folder, the close button's
// deletions, the sampling of curves into columns checked against the curve evaluator, the morph
// sweep on a hand clock, pictures painted into images and read pixel by pixel, and the speed label.
#include "KALP_SHAPE_Store.h"
#include "SG.h"
#include "fast_Bezier.h"
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "gui/tick_timer.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "plain_context.h"
#include "recording_parent.h"
#include "shape_editor/KALP_SG_EDITOR_TOOLS.h"
#include "shape_editor/KALP_SHAPE_PREVIEW_CONTAINER.h"
#include "shape_editor/shape_files.h"
#include "gui_command_ids.h"
#include "preview_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using tessmar::gui::ManualGuiClock;
using tessmar_test::deliver_posts;
using tessmar_test::mouse_at;
using tessmar_test::PlainContext;
using tessmar_test::RecordingParent;
using Ids = std::vector<int>;
using Tile = KALP_SHAPE_PREVIEW_CONTAINER;

// The tiles' timers are run by hand on the test's clock.
struct HostX : testing::Environment
{
    // Runs once before the first test, and TearDown takes back the driver added here, so the two
    // calls must stay paired.
    void SetUp() override
    {
        tessmar::gui::install_host_x_error_handler();
        tessmar::gui::TimerService::instance().add_driver();
    }
    void TearDown() override { tessmar::gui::TimerService::instance().remove_driver(); }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. The initialiser of
// this constant registers it before main starts the tests.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

// One evaluator, built on first use and shared by the tiles. The expected columns are computed
// with a separate one.
fast_Bezier& evaluator()
{
    static fast_Bezier curves;
    return curves;
}

// A curve from segments {x0, y0, c1, c2, x1, y1}.
KALP_SHAPE_Store* curve(std::initializer_list<std::array<float, 6>> segments, float st = 0.0f, float sp = 1.0f)
{
    // The caller owns the returned shape. Most tests put it in a unique_ptr, while the generator
    // and the morph tiles are handed the raw pointer.
    auto* s = new KALP_SHAPE_Store();
    for (const auto& g : segments)
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(g[0], g[1], g[2], g[3], g[4], g[5]));
    s->ST = st;
    s->SP = sp;
    return s;
}

// Both ends have the same height, so a test can read any column and tell from its value which
// shape is shown.
KALP_SHAPE_Store* flat(float y, float sp = 1.0f)
{
    return curve({ { 0.0f, y, 0.5f, 0.5f, 1.0f, y } }, 0.0f, sp);
}

// A generator of `n` flat shapes at heights 0.1, 0.2, ... and morph position p.
std::unique_ptr<SG> generator(int n, float p)
{
    std::unique_ptr<SG> sg(SG::create_new());
    // Drops whatever the new generator holds, so that indices 0 to n - 1 are exactly the flat
    // shapes added below.
    sg->clear_SG_LFO_SHAPE();
    // The height names the shape: index 0 is at 0.1, index 1 at 0.2, index 2 at 0.3.
    for (int i = 0; i < n; ++i)
        sg->SG_LFO_SHAPE->push_back(flat(0.1f * static_cast<float>(i + 1)));
    sg->Update_Morph();
    sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH] = p;
    return sg;
}

// A tile under a strip under a recording grandparent, as the panel and the browser hold theirs.
struct Rig
{
    // Declared from the outside in, because members are destroyed in reverse: the tile goes before
    // the components that hold it.
    RecordingParent grandparent;
    RecordingParent parent;
    Tile tile;

    // All three components get the same bounds at the origin, so a point in the tile is the same
    // point in its parents. Without a generator the tile shows only what a test gives it.
    explicit Rig(SG* sg = nullptr, int index = 0, int w = 200, int h = 120)
        : tile(sg, 0, 36, 0, 0, index, &evaluator())
    {
        grandparent.setBounds(0, 0, w, h);
        parent.setBounds(0, 0, w, h);
        grandparent.addAndMakeVisible(parent);
        parent.addAndMakeVisible(tile);
        tile.setBounds(0, 0, w, h);
    }

    void browser(const juce::String& path = {})
    {
        // ShapeClicks relies on these numbers: a press posts the first to the parent and a double
        // click posts the third.
        tile.use_in_browser({ 10003, 20003, 60003 });
        tile.setInterceptsMouseClicks(true, true);
        // An empty path is not passed on, so the tile stays one without a file, whose star count
        // reads -1.
        if (path.isNotEmpty())
            tile.set_preview_Path(path);
    }

    // Posts arrive later through the message queue, so they are delivered first. The other
    // recorder is emptied as well, which keeps its posts from turning up in a later check. A test
    // that cares about both receivers therefore has to take them itself, since this call discards
    // one side.
    Ids parent_posts()
    {
        deliver_posts();
        grandparent.take();
        return parent.take();
    }
    Ids grandparent_posts()
    {
        deliver_posts();
        parent.take();
        return grandparent.take();
    }
};

// The press position and time equal the current ones, so the event is a still click and not a
// drag. The click count is 2 for the second half of a double click.
juce::MouseEvent at(juce::Component& c, juce::Point<float> p, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now,
                            clicks, false);
}

juce::Image painted(juce::Component& c, bool children = false)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    // The black ground makes each result opaque, so a translucent colour can be checked as one
    // blended value: white at 0.8 becomes 0xffcccccc. Without the children, the rate label and the
    // close button are missing from the picture.
    g.fillAll(juce::Colours::black);
    if (children)
        c.paintEntireComponent(g, false);
    else
        c.paint(g);
    return image;
}

// A private shape folder, removed after the test.
struct Folder
{
    // Used only for a unique name; the constructor makes a folder at that path. The destructor
    // also runs when an ASSERT leaves a test early, so nothing is left behind.
    juce::TemporaryFile temp { juce::String(), juce::TemporaryFile::useHiddenFile };
    juce::File dir = temp.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File at(const juce::String& name) const { return dir.getChildFile(name); }
    juce::File write(const juce::String& name, const juce::String& text) const
    {
        auto f = at(name);
        f.replaceWithText(text);
        return f;
    }
    juce::StringArray names() const
    {
        juce::StringArray out;
        // Lists folders too but does not go into them, so a stray temporary file next to the
        // shapes would show up in a comparison.
        for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false))
            out.add(f.getFileName());
        // The file system gives no fixed order. The sort respects case and goes by character code,
        // so "Bell.xml" comes before "Bell_0.txt"; expected lists must be written in that order.
        out.sort(false);
        return out;
    }
};

juce::String content(const juce::File& f)
{
    // The marker tells a missing file, or a folder, from a file that exists but is empty.
    return f.existsAsFile() ? f.loadFileAsString() : juce::String("<none>");
}

// ---------------------------------------------------------------- rating files

TEST(ShapeRating, DecimalFileReadsAsAtoiSaturatingAtTheIntRange)
{
    // Each text replaces the one before in the same r.txt. Digits are read up to the first other
    // character, so "12abc" gives 12, and no digits at all give 0. Too large a number is held at
    // the int limit, where the C function leaves the result undefined.
    Folder folder;
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        { "3", 3 },
        { " 3", 3 },
        { "-2", -2 },
        { "9", 9 },
        { "abc", 0 },
        { "", 0 },
        { "4\r\n", 4 },
        { "12abc", 12 },
        { "99999999999", INT_MAX },
        { "-99999999999", INT_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessmar::editor::read_decimal_file(folder.write("r.txt", c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(tessmar::editor::read_decimal_file(folder.at("missing.txt")), 0);
    // A folder carrying the name of a rating file has to read like a missing file.
    folder.at("dir.txt").createDirectory();
    EXPECT_EQ(tessmar::editor::read_decimal_file(folder.at("dir.txt")), 0);
    // Past the 1 KiB limit the file counts as missing.
    EXPECT_EQ(
        tessmar::editor::read_decimal_file(folder.write("long.txt", "5" + juce::String::repeatedString(" ", 1100))), 0);
}

TEST(ShapeRating, FilesThatAreNotSmallRegularFilesReadZeroAtOnce)
{
    Folder folder;
    const auto fifo = folder.at("fifo.txt");
    // Opening a pipe for reading normally waits for a writer. There is none here, so a reader that
    // simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = folder.at("device.txt");
    // The device behind this link never reaches an end, so reading it to the end would not return.
    ASSERT_EQ(::symlink("/dev/zero", device.getFullPathName().toRawUTF8()), 0);
    const auto sparse = folder.at("sparse.txt");
    {
        juce::FileOutputStream out(sparse);
        ASSERT_TRUE(out.openedOk());
        out.write("5", 1);
    }
    // Grows the file to 1 GiB without filling the disk. Its first byte is still "5", so a reader
    // that took only the start would return 5 instead of 0.
    ASSERT_EQ(::truncate(sparse.getFullPathName().toRawUTF8(), 1LL << 30), 0);
    const auto dir = folder.at("dir.txt");
    dir.createDirectory();
    const auto unreadable = folder.write("unreadable.txt", "4");
    ::chmod(unreadable.getFullPathName().toRawUTF8(), 0);
    // Permission bits do not stop root, so the check makes sense only for other users.
    if (::geteuid() != 0) // root reads it anyway
    {
        EXPECT_EQ(tessmar::editor::read_decimal_file(unreadable), 0);
    }
    for (const auto& f : { fifo, device, sparse, dir })
    {
        // Best of three, so a busy machine does not decide it.
        double best = 1.0e9;
        for (int i = 0; i < 3; ++i)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            EXPECT_EQ(tessmar::editor::read_decimal_file(f), 0) << f.getFileName();
            // The fastest run counts: one slow pass caused by other work on the machine does not
            // fail the limit of 10 ms, but a reader that is slow each time does.
            best = std::min(best, juce::Time::getMillisecondCounterHiRes() - t0);
        }
        EXPECT_LT(best, 10.0) << f.getFileName();
    }
    // A tile on such a path reads 0 as well.
    Rig rig;
    // The tile swaps .xml for .txt to find the rating, so these four names lead to the pipe, the
    // link, the large file and the folder made above.
    for (const auto& name : { "fifo.xml", "device.xml", "sparse.xml", "dir.xml" })
    {
        rig.tile.set_preview_Path(folder.at(name).getFullPathName());
        EXPECT_EQ(rig.tile.stars(), 0) << name;
    }
    EXPECT_TRUE(dir.isDirectory());
}

TEST(ShapeRating, RatingFileIsTheShapePathUpToItsLastXmlWithTxt)
{
    // Only the last extension is swapped, in whatever case it is written: "a.xml.xml" keeps its
    // first one. A name without it gets .txt added, and dots, colons, blanks and brackets
    // elsewhere in the name stay as they are.
    const struct
    {
        const char* shape;
        const char* rating;
    } cases[] = {
        { "/s/Bell_0.xml", "/s/Bell_0.txt" }, { "/s/Pad.XML", "/s/Pad.txt" },
        { "/s/a.xml.xml", "/s/a.xml.txt" },   { "/s/x.XmL", "/s/x.txt" },
        { "/s/Bare", "/s/Bare.txt" },         { "/s/a..b_0.xml", "/s/a..b_0.txt" },
        { "/s/Pad:x.xml", "/s/Pad:x.txt" },   { "/s/Pad (1).xml", "/s/Pad (1).txt" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tessmar::editor::rating_file_for(c.shape).getFullPathName(), juce::String(c.rating)) << c.shape;
}

// The centre of star k of a tile.
juce::Point<float> star(const Tile& tile, int k)
{
    // Stars are counted from 1 to 5. Clicking the centre of the hit square keeps the tests free of
    // the layout's pixel positions.
    return tile.star_hit_square(k).getCentre();
}

// Follows one rating through its life: no file, set, cleared by the same star, set again,
// replaced, and read back by a second tile. The steps build on each other, so their order matters.
TEST(ShapeRating, StarClicksWriteReplaceAndRemoveTheRatingFile)
{
    Folder folder;
    const auto shape = folder.write("Bell_0.xml", "<shape/>");
    const auto rating = folder.at("Bell_0.txt");
    Rig rig;
    rig.browser(shape.getFullPathName());
    auto& tile = rig.tile;
    EXPECT_EQ(tile.stars(), 0);

    tile.mouseDown(at(tile, star(tile, 3)));
    EXPECT_EQ(tile.stars(), 3);
    ASSERT_TRUE(rating.existsAsFile());
    // Just the digit, with no line end after it.
    EXPECT_EQ(rating.getSize(), 1);
    EXPECT_EQ(content(rating), "3");
    EXPECT_EQ(rig.parent_posts(), Ids {}) << "a star click selects nothing";
    EXPECT_EQ(tile.flash_level(), 0.0f);

    // Clicking the star that equals the present rating clears it, and the file is removed instead
    // of being left with a "0" in it.
    tile.mouseDown(at(tile, star(tile, 3)));
    EXPECT_EQ(tile.stars(), 0);
    EXPECT_FALSE(rating.exists());

    // The new rating replaces the file as a whole: a second name for the old file keeps the old text.
    tile.mouseDown(at(tile, star(tile, 4)));
    // A hard link is the same file under another name, so writing in place would change both
    // texts. Only a new file moved over the old name leaves "4" here while the rating reads "5".
    const auto old_name = folder.at("old.txt");
    ASSERT_EQ(::link(rating.getFullPathName().toRawUTF8(), old_name.getFullPathName().toRawUTF8()), 0);
    tile.mouseDown(at(tile, star(tile, 5)));
    EXPECT_EQ(content(rating), "5");
    EXPECT_EQ(content(old_name), "4");
    EXPECT_EQ(folder.names(), juce::StringArray({ "Bell_0.txt", "Bell_0.xml", "old.txt" })) << "no temporary left";

    // A stored 9 shows as five stars; star 2 then stores 2. A file tile reads the rating back.
    rating.replaceWithText("9");
    tile.set_preview_Path(shape.getFullPathName());
    // The stored number is kept as read; only the drawing stops at five stars.
    EXPECT_EQ(tile.stars(), 9);
    // 2 differs from the present 9, so this click sets a rating and does not clear one.
    tile.mouseDown(at(tile, star(tile, 2)));
    EXPECT_EQ(content(rating), "2");
    // A fresh tile has no memory of the clicks, so its 2 can only come from the file.
    Rig again;
    again.browser(shape.getFullPathName());
    EXPECT_EQ(again.tile.stars(), 2);

    // Upper-case extension and awkward names.
    for (const auto& name : { "Pad.XML", "a..b_0.xml", "Pad:x.xml", "Pad (1).xml" })
    {
        const auto f = folder.write(name, "<shape/>");
        Rig r;
        r.browser(f.getFullPathName());
        r.tile.mouseDown(at(r.tile, star(r.tile, 1)));
        EXPECT_EQ(content(tessmar::editor::rating_file_for(f.getFullPathName())), "1") << name;
    }
    EXPECT_TRUE(folder.at("Pad.txt").existsAsFile());
}

TEST(ShapeRating, AFolderAtTheRatingPathIsNeverReadWrittenOrDeleted)
{
    Folder folder;
    const auto shape = folder.write("Bell_0.xml", "<shape/>");
    const auto dir = folder.at("Bell_0.txt");
    dir.createDirectory();
    // The file inside makes the folder non-empty and would be lost if the tile removed the folder
    // with its contents.
    dir.getChildFile("inside").replaceWithText("3");
    Rig rig;
    rig.browser(shape.getFullPathName());
    EXPECT_EQ(rig.tile.stars(), 0);
    // Starting from 0 stars, these clicks set 3, clear it and set 5, so both writing and removing
    // are tried against the folder.
    for (int k : { 3, 3, 5 })
        rig.tile.mouseDown(at(rig.tile, star(rig.tile, k)));
    EXPECT_TRUE(dir.isDirectory());
    EXPECT_TRUE(dir.getChildFile("inside").existsAsFile());
    EXPECT_EQ(folder.names(), juce::StringArray({ "Bell_0.txt", "Bell_0.xml" }));
}

TEST(ShapeRating, AFolderThatTakesNoFilesGetsNothingAndReportsNothing)
{
    Folder folder;
    // A "folder" that is a file takes no files, even for root.
    const auto not_a_folder = folder.write("plain", "x");
    Rig rig;
    // The path lies below a regular file, so nothing can be created there, whoever runs the test.
    rig.browser(not_a_folder.getChildFile("Bell_0.xml").getFullPathName());
    rig.tile.mouseDown(at(rig.tile, star(rig.tile, 3)));
    // The tile keeps the clicked rating in memory although it could not be stored.
    EXPECT_EQ(rig.tile.stars(), 3);
    EXPECT_EQ(folder.names(), juce::StringArray({ "plain" }));
    EXPECT_EQ(rig.parent_posts(), Ids {});
    if (::geteuid() == 0)
        return; // root writes into read-only folders
    const auto shape = folder.write("Bell_0.xml", "<shape/>");
    // Allows reading and entering but not creating files. The mode is put back below, before the
    // checks, because the folder's destructor has to delete the contents.
    ASSERT_EQ(::chmod(folder.dir.getFullPathName().toRawUTF8(), 0555), 0);
    Rig read_only;
    read_only.browser(shape.getFullPathName());
    read_only.tile.mouseDown(at(read_only.tile, star(read_only.tile, 3)));
    ::chmod(folder.dir.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(folder.names(), juce::StringArray({ "Bell_0.xml", "plain" }));
    EXPECT_EQ(read_only.parent_posts(), Ids {});
}

TEST(ShapeClicks, BesideTheStarsAClickSelectsAndFlashesAndADoubleClickOnAStarDoesNot)
{
    Folder folder;
    const auto shape = folder.write("Bell_0.xml", "<shape/>");
    folder.write("Bell_0.txt", "2");
    // The clock stands still during this test, so the time noted with the flash must be exactly
    // 5000.
    ManualGuiClock clock(5000);
    Rig rig;
    rig.browser(shape.getFullPathName());
    auto& tile = rig.tile;
    ASSERT_EQ(tile.stars(), 2);

    // JUCE's sequence for a double click: down, up, down (2 clicks), double click, up.
    auto double_click = [&](juce::Point<float> p)
    {
        // The events are sent straight to the tile, so the order here is what the expected posts
        // rest on. The first press counts one click, the second press two.
        tile.mouseDown(at(tile, p));
        tile.mouseUp(at(tile, p));
        tile.mouseDown(at(tile, p, 2));
        tile.mouseDoubleClick(at(tile, p, 2));
        tile.mouseUp(at(tile, p, 2));
    };
    // From the stored 2, the first press on star 4 sets 4. The second press finds 4 already set
    // and clears it, which removes the file. The double click itself adds nothing, so only the two
    // releases are posted.
    double_click(star(tile, 4));
    EXPECT_EQ(tile.stars(), 0) << "the first press sets 4, the second clears it";
    EXPECT_FALSE(folder.at("Bell_0.txt").exists());
    EXPECT_EQ(rig.parent_posts(), (Ids { Tile::id_released, Tile::id_released }));
    EXPECT_EQ(tile.flash_level(), 0.0f);

    double_click({ 100.0f, 100.0f });
    // Each press selects and each release is reported; the double click falls between the second
    // press and the second release.
    EXPECT_EQ(rig.parent_posts(), (Ids { 10003, Tile::id_released, 10003, 60003, Tile::id_released }));
    EXPECT_FLOAT_EQ(tile.flash_level(), 0.8f);
    EXPECT_EQ(tile.flash_tick_ms(), 5000u);

    // Without a file path the stars take no clicks.
    Rig factory;
    // No path, so no rating: a press where a star would be is an ordinary selecting click, and the
    // count stays at -1.
    factory.browser();
    factory.tile.mouseDown(at(factory.tile, star(factory.tile, 3)));
    EXPECT_EQ(factory.parent_posts(), Ids { 10003 });
    EXPECT_EQ(factory.tile.stars(), -1);

    // A strip tile takes no clicks of its own.
    Rig strip;
    strip.tile.mouseDown(at(strip.tile, { 100.0f, 100.0f }));
    EXPECT_EQ(strip.parent_posts(), Ids {});
    // Both start at the opposite of what is expected, so a call that left them untouched would
    // fail the checks.
    bool self = true;
    bool children = false;
    strip.tile.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);
}

// ---------------------------------------------------------------- close

TEST(ShapeClose, AStripTileAsksItsGrandparentToDeleteItsShape)
{
    Rig rig;
    // The strip tells its tiles about hovering by command message, and the close button is shown
    // only after this one.
    rig.tile.handleCommandMessage(tessmar::gui::KALP_ARRAY::id_tile_hover);
    ASSERT_TRUE(rig.tile.close_control().isVisible());
    rig.tile.close_control().mouseDown(mouse_at(rig.tile.close_control()));
    // The tile deletes nothing itself. It marks itself as pending and posts past the strip to the
    // grandparent, which can then look for the marked tile.
    EXPECT_EQ(rig.grandparent_posts(), Ids { Tile::id_delete_morph_shape });
    EXPECT_TRUE(rig.tile.delete_pending());
    rig.tile.handleCommandMessage(tessmar::gui::KALP_ARRAY::id_tile_unhover);
    EXPECT_FALSE(rig.tile.close_control().isVisible());
    // The close button sends its hover notices by the same way as its click, so the tile has to
    // tell the two ids apart.
    rig.tile.handleCommandMessage(KALP_SG_EDITOR_CLOSE::id_enter);
    EXPECT_EQ(rig.grandparent_posts(), Ids {}) << "the close button's hover notice is ignored";
}

TEST(ShapeClose, ABrowserTileDeletesOnlyItsMorphSetsParts)
{
    Folder folder;
    // The parts of the set are "Bell_" plus one digit: 0, 1, 3 and 9, and the missing 2 must not
    // end the search. The other names come close without matching: two digits, no number, a
    // shorter stem and another stem.
    for (const auto& name : { "Bell_0.xml", "Bell_1.xml", "Bell_3.xml", "Bell_9.xml", "Bell_10.xml", "Bell.xml",
                              "Be0.xml", "Other_1.xml" })
        folder.write(name, "<shape/>");
    folder.write("Bell_0.txt", "4");
    // Has the name of a part but is a folder, so it must survive, as must the rating file above.
    folder.at("Bell_5.xml").createDirectory();

    Rig rig;
    rig.browser(folder.at("Bell_0.xml").getFullPathName());
    rig.tile.handleCommandMessage(KALP_SG_EDITOR_CLOSE::id_close);
    // Unlike a strip tile, a browser tile removes the files itself and then reports it, so no
    // deletion stays pending.
    EXPECT_EQ(rig.grandparent_posts(), Ids { Tile::id_shape_files_deleted });
    EXPECT_FALSE(rig.tile.delete_pending());
    EXPECT_EQ(folder.names(),
              juce::StringArray({ "Be0.xml", "Bell.xml", "Bell_0.txt", "Bell_10.xml", "Bell_5.xml", "Other_1.xml" }));

    // A single file deletes itself only, not "Be0.xml".
    Rig single;
    // Taking two characters off "Bell", as is right for "Bell_0", would leave "Be" and make
    // "Be0.xml" look like a part. A name without the underscore and digit must therefore be
    // treated as a single file.
    single.browser(folder.at("Bell.xml").getFullPathName());
    single.tile.handleCommandMessage(KALP_SG_EDITOR_CLOSE::id_close);
    EXPECT_EQ(single.grandparent_posts(), Ids { Tile::id_shape_files_deleted });
    EXPECT_EQ(folder.names(),
              juce::StringArray({ "Be0.xml", "Bell_0.txt", "Bell_10.xml", "Bell_5.xml", "Other_1.xml" }));
}

TEST(ShapeClose, AnEmptyPathDeletesNothingInTheWorkingFolder)
{
    Folder folder;
    // These are the names that come from adding a digit and the extension to an empty stem. With
    // no folder in the path they would be looked up in the working folder, which is why the test
    // moves there.
    folder.write("0.xml", "<shape/>");
    folder.write("5.xml", "<shape/>");
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before the private folder is deleted.
    const auto before = juce::File::getCurrentWorkingDirectory();
    folder.dir.setAsCurrentWorkingDirectory();
    Rig rig;
    rig.browser();
    rig.tile.handleCommandMessage(KALP_SG_EDITOR_CLOSE::id_close);
    before.setAsCurrentWorkingDirectory();
    EXPECT_EQ(folder.names(), juce::StringArray({ "0.xml", "5.xml" }));
}

// ---------------------------------------------------------------- sampling

// What the columns should hold, from the evaluator called here.
std::vector<float> expected_columns(KALP_SHAPE_Store& s, int w)
{
    // Curve heights lie from 0 to 1, so -1 can mark a column that has no value yet.
    std::vector<float> out(static_cast<size_t>(w), -1.0f);
    const auto& segs = *s.segments;
    for (const auto* g : segs)
    {
        // The start of each segment is pinned to the column it falls in, so corners are not lost
        // between samples. If that column is already taken, the value goes one column to the
        // right: with 100 columns, starts at x = 0.503 with heights 0.2 and 0.9 fill columns 50
        // and 51.
        const int i = std::clamp(static_cast<int>(std::floor(g->x0 * static_cast<float>(w))), 0, w - 1);
        (out[static_cast<size_t>(i)] == -1.0f ? out[static_cast<size_t>(i)]
                                              : out[static_cast<size_t>(std::min(i + 1, w - 1))]) = g->y0;
    }
    // Set last, so the end of the curve wins over a start pinned to the same column. With a single
    // column, the end value is the only one left.
    out[static_cast<size_t>(w - 1)] = segs.back()->y1;
    fast_Bezier curves;
    for (int c = 0; c < w; ++c)
    {
        if (out[static_cast<size_t>(c)] != -1.0f)
            continue;
        // The left edge of the column: column 25 of 100 is sampled at 0.25.
        const float x = static_cast<float>(c) * (1.0f / static_cast<float>(w));
        // The first segment that ends to the right of x is used. A segment of no width ends where
        // the one before it ends, so it is not reached and its zero width is never divided by.
        for (const auto* g : segs)
            if (x < g->x1)
            {
                out[static_cast<size_t>(c)] =
                    curves.get_Y_01_from_X_01_DATA(std::clamp(x, g->x0, g->x1), g->x0, g->x1, g->y0, g->y1, g->c1,
                                                   g->c2, g->x1 - g->x0, g->y1 - g->y0);
                break;
            }
    }
    // Only columns left at -1 went through the evaluator; pinned ones keep the exact heights of
    // their points.
    return out;
}

TEST(ShapeSampling, ColumnsFollowTheCurveEvaluator)
{
    // Three segments that join without jumps, with uneven curvature, so a mistake in either curve
    // value changes the columns.
    const std::unique_ptr<KALP_SHAPE_Store> wave(curve({ { 0.0f, 0.2f, 0.3f, 0.9f, 0.4f, 0.8f },
                                                         { 0.4f, 0.8f, 0.7f, 0.1f, 0.75f, 0.1f },
                                                         { 0.75f, 0.1f, 0.5f, 0.5f, 1.0f, 0.6f } }));
    const struct
    {
        int width;
        int columns;
    } cases[] = { { 1, 1 }, { 9, 1 }, { 10, 2 }, { 200, 192 }, { 1032, 1024 }, { 2000, 1024 } };
    // The columns are the width less 8, but at least 1 and at most 1024: 200 gives 192, 9 and 1
    // both give 1, and 2000 gives 1024.
    for (const auto& c : cases)
    {
        Rig rig(nullptr, 0, c.width, 60);
        rig.tile.Update_Shape_from_engine(wave.get());
        ASSERT_EQ(rig.tile.column_total(), c.columns) << c.width;
        const auto want = expected_columns(*wave, c.columns);
        for (int i = 0; i < c.columns; ++i)
            ASSERT_FLOAT_EQ(rig.tile.column_values()[static_cast<size_t>(i)], want[static_cast<size_t>(i)])
                << "width " << c.width << " column " << i;
    }
}

TEST(ShapeSampling, AJumpInsideOneColumnShowsInTheNextAndAnEmptyShapeIsFlat)
{
    Rig rig(nullptr, 0, 108, 60); // 100 columns
    // The middle segment has no width and goes from 0.2 to 0.9 at x = 0.503. Both heights belong
    // in column 50, so the second one moves to column 51.
    const std::unique_ptr<KALP_SHAPE_Store> jump(curve({ { 0.0f, 0.1f, 0.5f, 0.5f, 0.503f, 0.2f },
                                                         { 0.503f, 0.2f, 0.5f, 0.5f, 0.503f, 0.9f },
                                                         { 0.503f, 0.9f, 0.5f, 0.5f, 1.0f, 1.0f } }));
    rig.tile.Update_Shape_from_engine(jump.get());
    ASSERT_EQ(rig.tile.column_total(), 100);
    EXPECT_FLOAT_EQ(rig.tile.column_values()[50], 0.2f) << "the lower value";
    EXPECT_FLOAT_EQ(rig.tile.column_values()[51], 0.9f) << "the upper value, one column on";
    EXPECT_FLOAT_EQ(rig.tile.column_values()[99], 1.0f);

    // Follows the jump in the same tile, so zeros also prove that the old columns were cleared.
    const std::unique_ptr<KALP_SHAPE_Store> empty(new KALP_SHAPE_Store());
    rig.tile.Update_Shape_from_engine(empty.get());
    for (float v : rig.tile.column_values())
        ASSERT_EQ(v, 0.0f);
}

TEST(ShapeSampling, ShapeIndexOutsideTheGeneratorLeavesTheCurve)
{
    auto sg = generator(3, 0.0f);
    // Three shapes make 0 to 2 the valid indices. Only 1 lies inside; 3 is just past the end, 12
    // far past it and -4 before the start.
    for (int index : { 1, 3, 12, -4 })
    {
        Rig rig(sg.get(), index);
        // Loaded first, with a height and speed that no shape of the generator has, so a kept
        // curve can be told from a replaced one.
        const std::unique_ptr<KALP_SHAPE_Store> mine(flat(0.77f, 6.0f));
        rig.tile.Update_Shape_from_engine(mine.get());
        rig.tile.update_SG_Current(sg.get(), true);
        const float want = index == 1 ? 0.2f : 0.77f;
        EXPECT_FLOAT_EQ(rig.tile.column_values()[10], want) << index;
        EXPECT_FLOAT_EQ(rig.tile.shape_speed(), index == 1 ? 1.0f : 6.0f) << index;
    }
}

TEST(ShapeSampling, APhaseOffsetShiftsTheDrawingAndWrapsAround)
{
    // Low for the first quarter, then a jump up: 100 columns, 25 of them low.
    Rig rig(nullptr, 0, 108, 120);
    auto paint_with = [&](float st)
    {
        const std::unique_ptr<KALP_SHAPE_Store> step(curve({ { 0.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.0f },
                                                             { 0.25f, 0.0f, 0.5f, 0.5f, 0.25f, 0.9f },
                                                             { 0.25f, 0.9f, 0.5f, 0.5f, 1.0f, 0.9f } },
                                                           st));
        rig.tile.Update_Shape_from_engine(step.get());
        return painted(rig.tile);
    };
    // Column 0 is drawn at pixel 4. Row 60 is halfway down, so it lies in the fill under the high
    // part at 0.9 and stays black over the low part at 0.
    auto filled = [](const juce::Image& image, int column)
    { return image.getPixelAt(column + 4, 60) != juce::Colours::black; };
    const auto plain = paint_with(0.0f);
    const auto shifted = paint_with(0.25f);
    // An offset of -0.75 wraps round to 0.25, so this picture must show the same pattern as the
    // one before.
    const auto back = paint_with(-0.75f);
    // With the offset the drawing begins a quarter in, where the curve is already high. The 25 low
    // columns move from 0 to 24 over to 75 to 99, and the columns between are high in each
    // picture.
    for (int c : { 2, 10, 20, 23 })
    {
        EXPECT_FALSE(filled(plain, c)) << c;
        EXPECT_TRUE(filled(shifted, c)) << c;
        EXPECT_TRUE(filled(back, c)) << c;
    }
    for (int c : { 30, 60, 70 })
    {
        EXPECT_TRUE(filled(plain, c)) << c;
        EXPECT_TRUE(filled(shifted, c)) << c;
    }
    for (int c : { 77, 85, 97 })
    {
        EXPECT_TRUE(filled(plain, c)) << c;
        EXPECT_FALSE(filled(shifted, c)) << "the first quarter appended at the right: " << c;
        EXPECT_FALSE(filled(back, c)) << c;
    }
}

// ---------------------------------------------------------------- morph sweep

struct MorphRig : Rig
{
    // The base class, with the tile in it, is built before this clock. Tests that measure time
    // therefore set the tile's last tick to now() themselves.
    ManualGuiClock clock { 1000 };

    explicit MorphRig(int parts, float sp = 1.0f)
    {
        browser();
        // Parts 0, 1 and 2 lie at 0.1, 0.5 and 0.9, so the value of one column tells how far the
        // morph has come.
        for (int i = 0; i < parts; ++i)
            tile.add_Container_LFO_SHAPE(flat(0.1f + 0.4f * static_cast<float>(i), sp));
        tile.Update_Shape_to_pixel();
    }

    // Runs the tile's 10 ms timer for `ms` milliseconds.
    void run(int ms)
    {
        // The clock moves before each tick, so the tile sees 10 ms pass every time: run(500) makes
        // 50 ticks.
        for (int t = 0; t < ms; t += 10)
        {
            clock.advance(10);
            tile.timerCallback();
        }
    }
};

TEST(ShapeMorph, AHoveredMorphTileSweepsToTheLastPartAndBack)
{
    MorphRig rig(3);
    auto& tile = rig.tile;
    EXPECT_FLOAT_EQ(tile.column_values()[20], 0.1f) << "part 0 while not hovered";
    // Makes the first tick count 10 ms from the hand clock's present time and not from whatever
    // the tile noted when it was built.
    PreviewAccess::set_tick(tile, rig.clock.now());
    tile.mouseEnter(at(tile, { 50.0f, 50.0f }));
    EXPECT_TRUE(tile.sweeping());
    rig.run(500);
    // The sweep covers the whole set in one second, so half a second reaches the middle of three
    // parts. The tolerance takes up the rounding of 50 small steps.
    EXPECT_NEAR(tile.column_values()[20], 0.5f, 1e-3f) << "the middle part after 0.5 s";
    rig.run(500);
    EXPECT_NEAR(tile.column_values()[20], 0.9f, 1e-3f) << "the last part after 1 s";
    rig.run(1000);
    EXPECT_NEAR(tile.column_values()[20], 0.1f, 1e-3f) << "back at part 0 after 2 s";
    rig.run(250);
    // A quarter of a second into the next sweep the curve has left part 0, so the exit below has
    // something to put back.
    EXPECT_GT(tile.column_values()[20], 0.15f);
    tile.mouseExit(at(tile, { 50.0f, 50.0f }));
    EXPECT_FALSE(tile.sweeping());
    EXPECT_FLOAT_EQ(tile.column_values()[20], 0.1f) << "part 0 again on exit";
}

TEST(ShapeMorph, TheTimerDoesNothingWhileTheTileIsHiddenOrDisabled)
{
    MorphRig rig(3);
    auto& tile = rig.tile;
    tile.mouseEnter(at(tile, { 50.0f, 50.0f }));
    tile.keep_flash(0.8f);
    PreviewAccess::set_tick(tile, rig.clock.now());
    // Hides the tile, then disables the tile, then disables its parent, one at a time, since each
    // pass also undoes the one before.
    for (int variant = 0; variant < 3; ++variant)
    {
        tile.setVisible(variant != 0);
        tile.setEnabled(variant != 1);
        rig.parent.setEnabled(variant != 2);
        rig.run(300);
        EXPECT_EQ(tile.morph_position(), 0.0f) << variant;
        EXPECT_FLOAT_EQ(tile.flash_level(), 0.8f) << variant;
        // The tick follows the clock although nothing moves, so the idle time is thrown away and
        // not saved up.
        EXPECT_EQ(tile.flash_tick_ms(), rig.clock.now()) << variant;
    }
    tile.setVisible(true);
    tile.setEnabled(true);
    rig.parent.setEnabled(true);
    rig.run(100);
    // After three idle runs of 300 ms, saved-up time would make this 1000 ms. Only the last 100 ms
    // may count, giving position 0.1.
    EXPECT_NEAR(tile.morph_position(), 0.1f, 1e-4f) << "only the time since the last tick counts";
    // The flash fades by 0.148 in these ten ticks, from 0.8 to 0.652.
    EXPECT_NEAR(tile.flash_level(), 0.8f - 0.148f, 1e-4f);
}

// ---------------------------------------------------------------- pictures

juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}

std::string hex(juce::Colour c)
{
    return c.toDisplayString(true).toStdString();
}

// Alpha is not compared. The small default tolerance covers the rounding of blended colours.
bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// A triangle of 8000 segments, far narrower than a column, draws where the same triangle of two
// segments does, and one-segment spikes up (x = 0.3) and down (x = 0.7) between column starts keep
// their height: in a strip tile and in a browser-sized one.
TEST(ShapeSampling, AShapeOfThousandsOfSegmentsDrawsLikeASimpleOneAndKeepsNarrowSpikes)
{
    // Runs from 0.1 up to 0.9 in the middle and back to 0.1.
    const auto triangle = [](float x) { return 0.1f + 0.8f * (x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x); };
    const std::unique_ptr<KALP_SHAPE_Store> simple(
        curve({ { 0.0f, 0.1f, 0.5f, 0.5f, 0.5f, 0.9f }, { 0.5f, 0.9f, 0.5f, 0.5f, 1.0f, 0.1f } }));
    const std::unique_ptr<KALP_SHAPE_Store> dense(new KALP_SHAPE_Store());
    std::vector<float> heights;
    for (int i = 0; i <= 8000; ++i)
        heights.push_back(triangle(static_cast<float>(i) / 8000.0f));
    // Only one point moves, so each spike is one segment up and one down around x = 2401/8000 =
    // 0.300125 and 5601/8000 = 0.700125. At 192 columns about 42 segments share a column, and
    // neither point falls on a column start, so sampling the starts alone would miss both.
    heights[2401] = 1.0f;
    heights[5601] = 0.0f;
    for (int i = 0; i < 8000; ++i)
        dense->push_segment(
            new KALP_SHAPE_SEGMENT_Store(static_cast<float>(i) / 8000.0f, heights[static_cast<size_t>(i)], 0.5f, 0.5f,
                                         static_cast<float>(i + 1) / 8000.0f, heights[static_cast<size_t>(i + 1)]));
    for (const auto& [w, h] : { std::pair { 200, 120 }, std::pair { 80, 53 } })
    {
        Rig rig(nullptr, 0, w, h);
        rig.tile.Update_Shape_from_engine(simple.get());
        const auto a = painted(rig.tile);
        rig.tile.Update_Shape_from_engine(dense.get());
        const auto b = painted(rig.tile);
        const int cols = rig.tile.column_total();
        // The first row from the top (inside the curve area) that the curve's line or fill lights.
        const auto top = [h](const juce::Image& image, int x)
        {
            // Keeps out of the frame rows at the top and bottom. A column with nothing lit returns
            // h, which lies below any real row.
            for (int y = 4; y < h - 3; ++y)
                if (image.getPixelAt(x, y).getBrightness() > 0.15f)
                    return y;
            return h;
        };
        // The pixel row of a height: in a tile 120 high, 1 is at 2.5 and 0 at 117.5.
        const auto curve_y = [h](float v) { return static_cast<float>(h - 5) * (1.0f - v) + 2.5f; };
        const int up = 4 + static_cast<int>(0.3f * static_cast<float>(cols));
        const int down = 4 + static_cast<int>(0.7f * static_cast<float>(cols));
        const int peak = 4 + cols / 2;
        for (int x = 6; x < cols + 2; ++x)
        {
            // Near the spikes and the tip of the triangle the two pictures may differ, so these
            // columns are left to the checks below.
            if (std::abs(x - up) <= 2 || std::abs(x - down) <= 2 || std::abs(x - peak) <= 2)
                continue;
            // One row of play for the line's edge. The next check looks four rows further down,
            // where the fill is, so a matching outline with a different fill still fails.
            EXPECT_NEAR(top(a, x), top(b, x), 1) << w << " x " << x;
            EXPECT_TRUE(near(a.getPixelAt(x, top(a, x) + 4), b.getPixelAt(x, top(a, x) + 4), 24)) << w << " x " << x;
        }
        // The spike up reaches the top of the area; the line is drawn down to the dip, over the fill.
        int spike_top = h;
        // The spike may land one pixel to either side, so three columns are searched for the
        // highest lit row.
        for (int x = up - 1; x <= up + 1; ++x)
            spike_top = std::min(spike_top, top(b, x));
        // The plain triangle stands at only 0.58 here, so a row above 0.95 can come from nothing
        // but the spike.
        EXPECT_LE(static_cast<float>(spike_top), curve_y(0.95f)) << w;
        // The dip runs down inside the fill, where the first lit row cannot show it. It is found
        // as a pixel near the bottom that is clearly brighter than the same pixel of the plain
        // triangle.
        bool dip = false;
        for (int x = down - 1; x <= down + 1; ++x)
            for (int y = static_cast<int>(curve_y(0.05f)); y < h - 3; ++y)
                dip = dip || b.getPixelAt(x, y).getBrightness() > a.getPixelAt(x, y).getBrightness() + 0.1f;
        EXPECT_TRUE(dip) << w;
    }
}

TEST(ShapePaint, TheCurrentStripTileFollowsTheMorphPositionAndIsFramedInBlue)
{
    for (float p : { 0.0f, 1.0f, 0.4f })
    {
        auto sg = generator(3, p);
        // With three shapes the position times 2, rounded, is the current one: 0.4 gives 0.8 and
        // so tile 1, where cutting off the fraction would give 0.
        const int current = p == 0.0f ? 0 : p == 1.0f ? 2 : 1;
        for (int i = 0; i < 3; ++i)
        {
            Rig rig(sg.get(), i);
            rig.tile.update_SG_Current(sg.get(), true);
            EXPECT_EQ(rig.tile.is_current(), i == current) << p << " tile " << i;
            const auto image = painted(rig.tile);
            // The frame's left edge, and the background high above the low flat curve.
            const auto frame = pixel(image, 6, 60);
            const auto background = pixel(image, 100, 20);
            if (i == current)
            {
                EXPECT_EQ(frame, juce::Colour(Tile::current_frame_argb)) << hex(frame);
                // The current tile has a lighter ground: 0x0d moved 7 percent towards white is
                // about 0x1e.
                EXPECT_TRUE(near(background, juce::Colour(0xff0d0d0d).interpolatedWith(juce::Colours::white, 0.07f)))
                    << hex(background);
            }
            else
            {
                EXPECT_EQ(background, juce::Colour(0xff000000)) << hex(background);
                const auto edge = pixel(image, 4, 60);
                EXPECT_TRUE(edge.getRed() == edge.getGreen() && edge.getGreen() == edge.getBlue() &&
                            edge.getRed() > 80 && edge.getRed() < 0xd3)
                    << "light grey, thin and translucent: " << hex(edge);
                // Six pixels in, the blue frame of a current tile still shows, as checked above,
                // but the thin grey one has ended.
                EXPECT_EQ(pixel(image, 6, 60), juce::Colour(0xff000000)) << "the thin frame only";
            }
        }
    }
}

TEST(ShapePaint, FlashSelectionDeleteCrossAndStars)
{
    Folder folder;
    const auto shape = folder.write("Bell_0.xml", "<shape/>");
    folder.write("Bell_0.txt", "3");
    // A lone part at height 0.1 keeps the curve near the bottom, so the probe at (100, 50) sees
    // only the ground and what is laid over it.
    MorphRig rig(1);
    rig.tile.set_preview_Path(shape.getFullPathName());
    auto& tile = rig.tile;
    const auto plain = painted(tile);
    EXPECT_EQ(pixel(plain, 100, 50), juce::Colour(0xff000000));

    tile.keep_flash(0.8f);
    EXPECT_TRUE(near(pixel(painted(tile), 100, 50), juce::Colour(0xffcccccc), 1)) << "white at 0.8 over black";
    // Taken back so that the next picture shows the selection colour alone.
    tile.keep_flash(0.0f);

    tile.set_selected(true);
    const auto selected = painted(tile);
    // 30 percent of the light green over black, which is about (43, 71, 43).
    EXPECT_TRUE(
        near(pixel(selected, 100, 50), juce::Colour(0xff000000).interpolatedWith(juce::Colour(0xff90ee90), 0.3f)))
        << hex(pixel(selected, 100, 50));
    tile.set_selected(false);

    // Stars: the first three filled in the star colour, the others only outlined.
    for (int k = 1; k <= 5; ++k)
    {
        const auto c = star(tile, k).toInt();
        const auto colour = pixel(plain, c.x, c.y);
        if (k <= 3)
            EXPECT_EQ(colour, juce::Colour(Tile::star_argb)) << k << " " << hex(colour);
        else
            EXPECT_EQ(colour, juce::Colour(0xff000000)) << k << " " << hex(colour);
    }

    tile.set_delete_mark(true);
    EXPECT_EQ(pixel(painted(tile), 100, 60), juce::Colour(0xff000000)) << "the cross needs the pointer";
    tile.mouseEnter(at(tile, { 100.0f, 60.0f }));
    const auto crossed = painted(tile);
    EXPECT_TRUE(near(pixel(crossed, 100, 60), juce::Colour(0xffff0000).interpolatedWith(juce::Colours::white, 0.55f)))
        << hex(pixel(crossed, 100, 60));
    // The cross fills a square around (100, 60) with half side 7 * 120 / 20 = 42, so its corner is
    // at (58, 18). The probe lies three pixels inside it, on the arm.
    const int x0 = 100 - (7 * 120) / 20;
    EXPECT_TRUE(near(pixel(crossed, x0 + 3, 60 - (7 * 120) / 20 + 3),
                     juce::Colour(0xffff0000).interpolatedWith(juce::Colours::white, 0.55f)))
        << "from the top-left corner of the square";
}

// The picture of `tile` with its speed text hidden, then `text` drawn over the text band as the
// tile draws it.
juce::Image with_text(Tile& tile, juce::Colour band, juce::Colour ink, const juce::String& text,
                      const std::function<void()>& hide, const std::function<void()>& show)
{
    // The picture is taken without the text, then the state is restored, so the caller's tile is
    // as before. Hiding the text through the tile keeps everything else in the two pictures the
    // same.
    hide();
    auto image = painted(tile);
    show();
    const auto rb = tile.rate_control()->getBounds();
    // The text band leaves out 70 percent of the child's height at each side. This integer sum has
    // to match the tile's, as the result is compared pixel for pixel.
    const int inset = (rb.getHeight() * 70) / 100;
    const juce::Rectangle<int> area(rb.getX() + inset, rb.getY(), rb.getWidth() - 2 * inset, rb.getHeight());
    juce::Graphics g(image);
    g.setColour(band);
    // The band goes on before the text, and both may be translucent, so the order decides the
    // blended colours.
    g.fillRect(area);
    g.setColour(ink);
    g.setFont(tessmar::gui::font("Tahoma", 0.93f * static_cast<float>(area.getHeight())));
    g.drawText(text, area, juce::Justification::centred, true);
    return image;
}

// Counts exact differences, alpha included. Both images need the same size, as b is read at the
// coordinates of a.
int differing(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}

TEST(ShapePaint, SpeedTextOnTheStripAndOnAHoveredMorphTile)
{
    // Strip tile, speed 3, rate child hidden: a faint yellow band with "x 3".
    Rig rig;
    // The very low curve leaves black behind the text band, which the blended colours below depend
    // on.
    const std::unique_ptr<KALP_SHAPE_Store> fast(flat(0.05f, 3.0f));
    rig.tile.Update_Shape_from_engine(fast.get());
    ASSERT_FALSE(rig.tile.rate_control()->isVisible());
    const auto strip = painted(rig.tile);
    const auto rb = rig.tile.rate_control()->getBounds();
    const int inset = (rb.getHeight() * 70) / 100;
    // A corner of the band, away from the centred text: yellow at alpha 0x40 over black gives 0x40
    // in red and green.
    EXPECT_EQ(pixel(strip, rb.getX() + inset + 1, rb.getY() + 1), juce::Colour(0xff404000))
        << "yellow at 0x40 on black";
    auto& tile = rig.tile;
    // Speed 1 draws no speed text, so switching to it and back gives the same tile with and
    // without.
    const auto want = with_text(
        tile, juce::Colour(0x40ffff00), juce::Colour(0x80000000), "x 3", [&] { PreviewAccess::set_speed(tile, 1.0f); },
        [&] { PreviewAccess::set_speed(tile, 3.0f); });
    EXPECT_EQ(differing(strip, want), 0);
    // Not while the rate child shows the speed, and never at speed 1.
    PreviewAccess::set_speed_shown(tile, true);
    // The flag takes effect on the rate child at the next layout, so resized() has to follow each
    // change.
    tile.resized();
    EXPECT_EQ(pixel(painted(tile), rb.getX() + inset + 1, rb.getY() + 1), juce::Colour(0xff000000));
    PreviewAccess::set_speed_shown(tile, false);
    tile.resized();
    const std::unique_ptr<KALP_SHAPE_Store> slow(flat(0.05f, 1.0f));
    tile.Update_Shape_from_engine(slow.get());
    EXPECT_EQ(pixel(painted(tile), rb.getX() + inset + 1, rb.getY() + 1), juce::Colour(0xff000000));

    // A hovered morph tile at speed 2: "x2.0" on a stronger band, only while it sweeps.
    MorphRig morph(3, 2.0f);
    auto& m = morph.tile;
    EXPECT_EQ(pixel(painted(m), rb.getX() + inset + 1, rb.getY() + 1), juce::Colour(0xff000000)) << "not hovered";
    m.mouseEnter(at(m, { 50.0f, 50.0f }));
    const auto hovered = painted(m);
    // Only the sweeping flag is switched. No tick runs in between, so the curve stays where it is
    // and the text is the one difference.
    const auto want_hovered = with_text(
        m, juce::Colour(0xa3ffff00), juce::Colour(0xff000000), "x2.0", [&] { PreviewAccess::set_sweeping(m, false); },
        [&] { PreviewAccess::set_sweeping(m, true); });
    EXPECT_EQ(differing(hovered, want_hovered), 0);
    EXPECT_GT(differing(hovered, with_text(
                                     m, juce::Colour(0xa3ffff00), juce::Colour(0xff000000), "x2",
                                     [&] { PreviewAccess::set_sweeping(m, false); },
                                     [&] { PreviewAccess::set_sweeping(m, true); })),
              0)
        << "the comparison sees the text";
}

TEST(ShapePaint, TheMorphBadgeCountsTheParts)
{
    MorphRig three(3);
    MorphRig one(1);
    const auto h = 120;
    // At a height of 120 the disc is 42 wide and its square begins at (12, 66).
    const int d = juce::roundToInt(0.35f * h);
    const juce::Rectangle<int> disc(juce::roundToInt(0.1f * h), juce::roundToInt(0.55f * h), d, d);
    const auto with_badge = painted(three.tile);
    // Four pixels in from the left rim is past the ring and still short of the digit.
    EXPECT_EQ(pixel(with_badge, disc.getX() + 4, disc.getCentreY()), juce::Colour(0xff000000)) << "black disc";
    EXPECT_GT(pixel(with_badge, disc.getX(), disc.getCentreY()).getRed(), 150) << "white ring";
    // The digit is white ink inside the disc; a lone part has no badge.
    int ink = 0;
    for (int y = disc.getY() + 6; y < disc.getBottom() - 6; ++y)
        for (int x = disc.getX() + 6; x < disc.getRight() - 6; ++x)
            ink += with_badge.getPixelAt(x, y).getRed() > 200 ? 1 : 0;
    EXPECT_GT(ink, 10);
    const auto lone = painted(one.tile);
    EXPECT_LT(pixel(lone, disc.getX(), disc.getCentreY()).getRed(), 150);

    // Both show part 0, so the lone tile's picture with a badge drawn on it must match, digit included.
    auto badge_on_lone = [&](const juce::String& digit)
    {
        // Works on a copy, as the lone picture is the base for both digits.
        auto image = lone.createCopy();
        juce::Graphics g(image);
        const auto area = disc.toFloat();
        g.setColour(juce::Colours::black);
        g.fillEllipse(area);
        g.setColour(juce::Colours::white);
        // About 2.6 pixels wide and centred on the rim, so the ring also covers the left edge of
        // the square that is probed above.
        g.drawEllipse(area, 0.061f * static_cast<float>(d));
        g.setFont(tessmar::gui::font("Tahoma", 0.7f * static_cast<float>(d)));
        g.drawText(digit, area, juce::Justification::centred, true);
        return image;
    };
    EXPECT_EQ(differing(with_badge, badge_on_lone("3")), 0);
    // A wrong digit must show up, or the exact match above would prove little.
    EXPECT_GT(differing(with_badge, badge_on_lone("2")), 0);
}

// ---------------------------------------------------------------- rate label

// A curve of `n` segments with heights from a seeded generator, every third one starting with a jump.
KALP_SHAPE_Store* rough(int n, int seed, float st = 0.0f)
{
    // The same seed gives the same curve in each run. The stored picture depends on it, so adding,
    // dropping or moving a random call here changes what has to be matched.
    juce::Random random(seed);
    auto* s = new KALP_SHAPE_Store();
    float y = random.nextFloat();
    for (int i = 0; i < n; ++i)
    {
        const float x0 = static_cast<float>(i) / static_cast<float>(n);
        const float x1 = static_cast<float>(i + 1) / static_cast<float>(n);
        // Segments 0, 3, 6 and so on start at a new height, while the others begin where the last
        // one ended. The jump sits between two neighbours that share an x, with no segment of zero
        // width.
        const float y0 = i % 3 == 0 ? random.nextFloat() : y;
        y = random.nextFloat();
        s->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, y0, random.nextFloat(), random.nextFloat(), x1, y));
    }
    s->ST = st;
    return s;
}

// Tiles in the states that change their drawing, each painted with its children over black into a
// cell of one picture. The picture was made by the tile's first, plain drawing code (a call per
// column and per star) and is kept as tests/data/shape_preview_tiles.png: any faster drawing must
// give its pixels, but for shades at the edges of text and curves. Written out when TESSMAR_SHAPE_EDITOR_SHOTS names a folder.
TEST(ShapePaint, EveryTileStateDrawsThePixelsOfThePlainDrawing)
{
    // Position 0.5 among three shapes makes tile 1 the current one, so strip cases at index 1 show
    // the frame and those at 0 or 2 do not.
    auto sg = generator(3, 0.5f);
    sg->data->SG_COLOR_[1] = 0xff203040;
    sg->data->SG_COLOR_[3] = 0xffc08020;
    sg->data->SG_COLOR_[4] = 0xff40e0ff;
    struct Case
    {
        int w, h;
        std::function<void(Rig&)> set;
        float scale = 1.0f;
    };
    const auto strip = [&](KALP_SHAPE_Store* shape, int index)
    {
        // Holds the shape by pointer and the generator by reference, so each setup may run only
        // once and only while the generator lives.
        return [&sg, shape, index](Rig& r)
        {
            r.tile.place_at(index, r.tile.commands());
            // Must come before the shape is loaded, because it may put the generator's own curve
            // into the tile; the later call decides what is drawn.
            r.tile.update_SG_Current(sg.get(), false);
            r.tile.Update_Shape_from_engine(shape);
            // The tile is painted after this, so it must not go on using the shape it was given.
            delete shape;
        };
    };
    const auto morph = [](int parts, int rating, bool hovered, bool selected)
    {
        return [=](Rig& r)
        {
            r.browser();
            // The parts have 6, 7, 8 and more segments with their own seeds, so each looks
            // different. They are handed over and not deleted here.
            for (int i = 0; i < parts; ++i)
                r.tile.add_Container_LFO_SHAPE(rough(6 + i, 40 + i));
            r.tile.Update_Shape_to_pixel();
            // Sets the rating directly, so these tiles need no path and no rating file.
            PreviewAccess::set_stars(r.tile, rating);
            r.tile.set_selected(selected);
            if (hovered)
                r.tile.mouseEnter(at(r.tile, { 5.0f, 5.0f }));
        };
    };
    const std::vector<Case> cases {
        { 80, 53, strip(rough(5, 1), 1) },
        { 80, 53, strip(rough(9, 2, 0.25f), 0) },
        { 80, 53,
          [&](Rig& r)
          {
              strip(rough(4, 3), 2)(r);
              r.tile.keep_flash(0.5f);
              r.tile.show_close(true);
              r.tile.rate_control()->set_CURRENT_SHAPE_SPEED(3.0f, false);
              // After the strip setup, as loading the shape there would set the speed again.
              PreviewAccess::set_speed(r.tile, 3.0f);
          } },
        { 120, 60,
          [&](Rig& r)
          {
              strip(rough(7, 4), 1)(r);
              PreviewAccess::set_speed(r.tile, 7.0f);
              r.tile.rate_control()->set_CURRENT_SHAPE_SPEED(7.0f, false);
              r.tile.follow_speed_display(true);
          } },
        { 80, 53, morph(3, 2, false, true) },
        { 80, 53, morph(2, 5, true, false) },
        { 96, 64,
          [&](Rig& r)
          {
              morph(4, 9, true, true)(r);
              r.tile.set_delete_mark(true);
              r.tile.keep_flash(0.3f);
              PreviewAccess::set_speed(r.tile, 2.0f);
          } },
        { 80, 53,
          [&](Rig& r)
          {
              r.browser();
              r.tile.Update_Shape_from_engine(std::unique_ptr<KALP_SHAPE_Store>(rough(12, 5)).get());
              r.tile.mouseEnter(at(r.tile, { 5.0f, 5.0f }));
              r.tile.keep_flash(0.8f);
          } },
        { 1100, 60, strip(rough(300, 6, 0.6f), 1) },
        { 9, 7, strip(rough(3, 7), 1) },
        { 40, 120, strip(new KALP_SHAPE_Store(), 0) },
        { 50, 140, strip(rough(40, 8), 1) },
        { 80, 53, morph(3, 1, true, false), 1.5f },
        { 50, 140, morph(2, 3, false, false) },
        { 80, 53, strip(rough(9, 9, 0.1f), 1), 1.25f },
    };
    // A cell holds the largest scaled tile: 80 by 53 at 1.5 is 120 by 80.
    constexpr int cell_w = 130, cell_h = 150, columns = 5;
    // Rounds up: 15 cases in five columns take three rows.
    const int rows = (static_cast<int>(cases.size()) + columns - 1) / columns;
    juce::Image sheet(juce::Image::ARGB, 1100 + columns * cell_w, rows * cell_h, true);
    {
        juce::Graphics all(sheet);
        all.fillAll(juce::Colours::black);
        int i = 0;
        for (const auto& c : cases)
        {
            Rig rig(nullptr, 0, c.w, c.h);
            c.set(rig);
            // The wide tile starts to the right of the grid at x = 650 and uses up no cell, so the
            // index moves on only for the others.
            const bool wide = c.w > cell_w;
            const int x = wide ? columns * cell_w : (i % columns) * cell_w;
            const int y = wide ? 0 : (i / columns) * cell_h;
            if (!wide)
                ++i;
            // Restores clip and transform at the end of each pass; otherwise they would add up
            // from tile to tile.
            juce::Graphics::ScopedSaveState saved(all);
            // Set before the transform, while coordinates are still those of the sheet. A tile
            // cannot draw into its neighbour's cell.
            all.reduceClipRegion(x, y, cell_w, cell_h);
            all.addTransform(
                juce::AffineTransform::scale(c.scale).translated(static_cast<float>(x), static_cast<float>(y)));
            rig.tile.paintEntireComponent(all, false);
        }
    }
    // Comes before the reference is loaded, so the picture is written even if the reference is
    // missing or has another size.
    if (const auto dir = juce::SystemStats::getEnvironmentVariable("TESSMAR_SHAPE_EDITOR_SHOTS", {}); dir.isNotEmpty())
    {
        juce::FileOutputStream out(juce::File(dir).getChildFile("shape_preview_tiles.png"));
        // A JUCE file stream opens at the end of an existing file, so it is moved to the start and
        // cut there to replace an older picture.
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(sheet, out);
    }
    const auto reference =
        juce::ImageFileFormat::loadFrom(juce::File(TESSMAR_TEST_DATA_DIR).getChildFile("shape_preview_tiles.png"));
    ASSERT_TRUE(reference.isValid());
    // The loops below use one set of coordinates for both images, so the sizes must agree first.
    ASSERT_EQ(reference.getBounds(), sheet.getBounds());
    const juce::Image::BitmapData want(reference, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData got(sheet, juce::Image::BitmapData::readOnly);
    // Within a tolerance: a font or rasteriser update moves the edges of text and curves by a shade,
    // while a drawing fault changes whole strokes, stars or fills.
    const auto far_apart = [](juce::Colour a, juce::Colour b)
    {
        // One channel more than 40 apart is enough; smaller shifts in all four are let pass.
        return std::abs(a.getRed() - b.getRed()) > 40 || std::abs(a.getGreen() - b.getGreen()) > 40 ||
               std::abs(a.getBlue() - b.getBlue()) > 40 || std::abs(a.getAlpha() - b.getAlpha()) > 40;
    };
    int differ = 0;
    for (int y = 0; y < sheet.getHeight(); ++y)
        for (int x = 0; x < sheet.getWidth(); ++x)
            differ += far_apart(want.getPixelColour(x, y), got.getPixelColour(x, y)) ? 1 : 0;
    // One pixel in 4000 may be far off: for a sheet of 1750 by 450 that is 196.
    EXPECT_LE(differ, sheet.getWidth() * sheet.getHeight() / 4000) << "pixels far from the plain drawing's";
}

// Browser tiles of many sizes, with every rating, hovered or not, painted at an offset onto ARGB
// and RGB images: the editor's own pixel paths (stars filled together where they lie apart among
// them) give the pixels of JUCE's plain calls.
TEST(ShapePaint, BrowserTilesOfEverySizeDrawThePixelsOfJucesPlainCalls)
{
    int differ = 0, cases = 0;
    // Two formats, seven widths, five heights, six ratings and two hover states make 840 tiles.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const int w : { 60, 72, 80, 87, 96, 110, 131 })
            for (const int h : { 40, 53, 58, 64, 81 })
                for (const int rating : { -2, 0, 1, 3, 5, 9 })
                    for (const bool hovered : { false, true })
                    {
                        Rig rig(nullptr, 0, w, h);
                        rig.browser();
                        for (int i = 0; i < 3; ++i)
                            rig.tile.add_Container_LFO_SHAPE(rough(6 + i, 40 + i));
                        rig.tile.Update_Shape_to_pixel();
                        // Ratings of -2 and 9 lie outside the five stars, so the drawing has to
                        // cope with both ends.
                        PreviewAccess::set_stars(rig.tile, rating);
                        if (hovered)
                            rig.tile.mouseEnter(at(rig.tile, { 5.0f, 5.0f }));
                        const auto paint = [&](juce::Graphics& g)
                        {
                            // The images are 6 wider and 4 higher than the tile, so this origin
                            // leaves a margin of 3 and 2 on each side. Pixel code that forgot the
                            // offset would write to other places than the plain calls do.
                            g.setOrigin({ 3, 2 });
                            rig.tile.paintEntireComponent(g, false);
                        };
                        juce::Image fast(format, w + 6, h + 4, true);
                        juce::Image plain(format, w + 6, h + 4, true);
                        {
                            // The inner scopes end each Graphics, and with it any drawing still
                            // held back, before the pixels are read.
                            juce::Graphics g(fast);
                            paint(g);
                        }
                        {
                            PlainContext context(plain);
                            juce::Graphics g(context);
                            paint(g);
                        }
                        const juce::Image::BitmapData a(fast, juce::Image::BitmapData::readOnly);
                        const juce::Image::BitmapData b(plain, juce::Image::BitmapData::readOnly);
                        // Compares only the bytes of real pixels, since a row may have padding
                        // after them. The count is one per differing row, not per pixel.
                        for (int y = 0; y < a.height; ++y)
                            differ += std::memcmp(a.getLinePointer(y), b.getLinePointer(y),
                                                  static_cast<size_t>(a.width * a.pixelStride)) != 0;
                        ++cases;
                    }
    EXPECT_EQ(differ, 0) << "rows differing in " << cases << " tiles";
}

struct RateRig
{
    // Declared before the label so that it is destroyed after it. The label's posts go straight to
    // this recorder.
    RecordingParent parent;
    KALP_SHAPE_PREVIEW_CONTAINER_RATE rate;

    RateRig()
    {
        parent.setBounds(0, 0, 160, 30);
        parent.addAndMakeVisible(rate);
        rate.setBounds(0, 0, 160, 30);
    }
    Ids posts()
    {
        deliver_posts();
        return parent.take();
    }
};

TEST(RateLabel, TypedTextIsClampedAndEveryEntryIsPosted)
{
    // Values are held between 1 and 1000, and text that is no finite number becomes 1. The label
    // then shows the value taken, not what was typed.
    const struct
    {
        const char* text;
        float speed;
        const char* shown;
    } cases[] = {
        { "250", 250.0f, "250" }, { "2000", 1000.0f, "1000" }, { "0", 1.0f, "1" },    { "abc", 1.0f, "1" },
        { "nan", 1.0f, "1" },     { "inf", 1.0f, "1" },        { "-inf", 1.0f, "1" }, { "2.5", 2.5f, "2.5" },
        { "7", 7.0f, "7" },       { "12", 12.0f, "12" },       { " 3", 3.0f, "3" },
    };
    RateRig rig;
    for (const auto& c : cases)
    {
        // The synchronous notification runs the label's listener inside this call, so speed and
        // text can be checked at once.
        rig.rate.label->setText(c.text, juce::sendNotificationSync);
        EXPECT_EQ(rig.rate.speed, c.speed) << c.text;
        EXPECT_EQ(rig.rate.label->getText(), juce::String(c.shown)) << c.text;
        // Several rows in succession leave the speed at 1 and still have to post, so a post means
        // an entry was made, not that the value changed.
        EXPECT_EQ(rig.posts(), Ids { Tile::id_speed_changed }) << c.text;
        const auto background = rig.rate.label->findColour(juce::Label::backgroundColourId);
        EXPECT_EQ(background, juce::Colour(c.speed > 1.0f ? 0xbfffff00 : 0x00000000)) << c.text;
    }
}

TEST(RateLabel, ArrowsStepAndPostEvenAtTheEnds)
{
    RateRig rig;
    rig.rate.resized();
    auto press = [&](tessmar::gui::KALP_SG_SELECTOR_ARROW& arrow)
    {
        arrow.mouseDown(mouse_at(arrow));
        arrow.mouseUp(mouse_at(arrow));
        return rig.posts();
    };
    // The speed starts at its lowest value: the press changes nothing and is posted all the same.
    EXPECT_EQ(press(*rig.rate.left_arrow), Ids { Tile::id_speed_changed });
    EXPECT_EQ(rig.rate.speed, 1.0f);
    EXPECT_EQ(press(*rig.rate.right_arrow), Ids { Tile::id_speed_changed });
    EXPECT_EQ(rig.rate.speed, 2.0f);
    // With false the speed is set silently, which is how a tile passes on a shape's speed without
    // seeming to be the user.
    rig.rate.set_CURRENT_SHAPE_SPEED(1000.0f, false);
    EXPECT_EQ(rig.posts(), Ids {});
    EXPECT_EQ(press(*rig.rate.right_arrow), Ids { Tile::id_speed_changed });
    EXPECT_EQ(rig.rate.speed, 1000.0f);
    rig.rate.handleCommandMessage(GuiCommand::hover_leave);
    EXPECT_EQ(rig.posts(), Ids {}) << "the arrows' exit notice is ignored";
}

TEST(RateLabel, ATileTakesTheShapesSpeedWithoutPostingAndPassesTheUsersOn)
{
    Rig rig;
    PreviewAccess::set_speed_shown(rig.tile, true);
    rig.tile.resized();
    const std::unique_ptr<KALP_SHAPE_Store> four(flat(0.5f, 4.0f));
    rig.tile.Update_Shape_from_engine(four.get());
    EXPECT_EQ(rig.tile.rate_control()->speed, 4.0f);
    EXPECT_EQ(rig.tile.rate_control()->label->getText(), "4");
    // A speed that is not a number becomes 1 both in the label and in the tile, so neither keeps a
    // value that compares false with everything.
    const std::unique_ptr<KALP_SHAPE_Store> broken(flat(0.5f, std::nanf("")));
    rig.tile.Update_Shape_from_engine(broken.get());
    EXPECT_EQ(rig.tile.rate_control()->speed, 1.0f);
    EXPECT_EQ(rig.tile.shape_speed(), 1.0f);
    deliver_posts();
    EXPECT_EQ(rig.grandparent.take(), Ids {});

    // A typed value travels from the label to the tile, which stores it, marks the change as
    // pending and posts to the grandparent.
    rig.tile.rate_control()->label->setText("9", juce::sendNotificationSync);
    EXPECT_EQ(rig.grandparent_posts(), Ids { Tile::id_speed_changed });
    EXPECT_EQ(rig.tile.shape_speed(), 9.0f);
    EXPECT_TRUE(rig.tile.speed_change_pending());
}

// The "x" left of a small whole number, drawn over the label: nothing, or the letter at its offset.
juce::Image over_children(KALP_SHAPE_PREVIEW_CONTAINER_RATE& rate)
{
    // Starts fully transparent, so any covered pixel was drawn by the call below.
    juce::Image image(juce::Image::ARGB, rate.getWidth(), rate.getHeight(), true);
    juce::Graphics g(image);
    rate.paintOverChildren(g);
    return image;
}

TEST(RateLabel, RateWordAtSpeedOneAndTheXBeforeSmallWholeNumbers)
{
    RateRig rig;
    rig.rate.resized();
    auto& rate = rig.rate;
    const auto b = rate.label->getBounds();
    auto grey_pixels = [&]
    {
        juce::Image image(juce::Image::ARGB, rate.getWidth(), rate.getHeight(), true);
        juce::Graphics g(image);
        // Paints the component alone, without the label, so the grey can only come from the word.
        // Blended edge pixels do not have the exact colour and are not counted.
        rate.paint(g);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt(x, y) == juce::Colour(0xffd3d3d3) ? 1 : 0;
        return n;
    };
    EXPECT_GT(grey_pixels(), 20) << "RATE";
    // The offset is a percentage of the label's height, smaller for two digits because the centred
    // number is wider. A fraction, a number of three digits and speed 1 get no letter, marked by
    // -1.
    for (const auto& [speed, offset] : { std::pair { 7.0f, 33 }, std::pair { 12.0f, 26 }, std::pair { 2.5f, -1 },
                                         std::pair { 250.0f, -1 }, std::pair { 1.0f, -1 } })
    {
        rate.set_CURRENT_SHAPE_SPEED(speed, false);
        // At speed 1 the word is shown again, so no absence is checked there.
        if (speed > 1.0f)
        {
            EXPECT_EQ(grey_pixels(), 0) << speed;
        }
        const auto got = over_children(rate);
        juce::Image want(juce::Image::ARGB, rate.getWidth(), rate.getHeight(), true);
        if (offset >= 0)
        {
            juce::Graphics g(want);
            g.setColour(juce::Colours::black);
            g.setFont(tessmar::gui::font("Tahoma", 0.9f * static_cast<float>(b.getHeight())));
            g.drawText("x", b.getX() + (b.getHeight() * offset) / 100, b.getY(), b.getWidth(), b.getHeight(),
                       juce::Justification::centredLeft, false);
        }
        EXPECT_EQ(differing(got, want), 0) << speed;
        // Two empty pictures would also match, so this makes sure a letter was really drawn when
        // one is expected.
        EXPECT_EQ(tessmar_test::covered_pixels(got) > 0, offset >= 0) << speed;
    }
}

TEST(RateLabel, EditingLookWithinOneTickAndTheTimerStopsWhileHidden)
{
    RateRig rig;
    auto& rate = rig.rate;
    rate.resized();
    // A speed that normally has the x before it, so its absence while editing means something.
    rate.set_CURRENT_SHAPE_SPEED(5.0f, false);
    ASSERT_EQ(rate.getTimerInterval(), KALP_SHAPE_PREVIEW_CONTAINER_RATE::timer_ms);
    rate.label->showEditor();
    ASSERT_TRUE(rate.label->isBeingEdited());
    // The look is changed by the timer and not by opening the editor, so one tick has to run
    // before the checks.
    rate.timerCallback();
    EXPECT_TRUE(rate.editing_look);
    EXPECT_EQ(rate.label->findColour(juce::Label::backgroundColourId), juce::Colour(0xff000000));
    EXPECT_EQ(rate.label->findColour(juce::TextEditor::textColourId), juce::Colour(0xffffffff));
    EXPECT_EQ(tessmar_test::covered_pixels(over_children(rate)), 0) << "no x while editing";
    // True drops the text in the editor, so the speed is not touched.
    rate.label->hideEditor(true);
    rate.timerCallback();
    EXPECT_FALSE(rate.editing_look);

    rate.setVisible(false);
    // The timer stops itself on the first tick that finds the label hidden, so hiding alone is not
    // enough for the check.
    rate.timerCallback();
    EXPECT_FALSE(rate.isTimerRunning());
    rate.setVisible(true);
    juce::Image image(juce::Image::ARGB, 160, 30, true);
    juce::Graphics g(image);
    // Painting is what starts the timer again, so a label that becomes visible has to be drawn
    // once before it follows the editor.
    rate.paint(g);
    EXPECT_TRUE(rate.isTimerRunning());
}

// ---------------------------------------------------------------- in the tool panel

TEST(ShapeStrip, TheToolPanelsTilesShowTheGeneratorsShapes)
{
    // Position 1 makes the last of the three shapes current, which the loop checks as index 2.
    auto sg = generator(3, 1.0f);
    KALP_SG_EDITOR_TOOLS panel(sg.get(), &evaluator());
    panel.setBounds(0, 0, 298, 768);
    ASSERT_EQ(panel.strip().tile_count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* tile = panel.strip_previews()[static_cast<size_t>(i)].get();
        ASSERT_NE(tile, nullptr);
        EXPECT_GT(tile->column_total(), 0) << i;
        // Heights 0.1, 0.2 and 0.3 in order show that each tile took the shape of its own index.
        EXPECT_FLOAT_EQ(tile->column_values()[0], 0.1f * static_cast<float>(i + 1)) << i;
        EXPECT_EQ(tile->is_current(), i == 2) << i;
    }
}

} // namespace
