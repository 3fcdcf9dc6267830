// The panel's lock, morph and knob menus on a private screen: requests set as a gesture would set
// them, the menus opened by the panel's timer in the shared look, items picked with keys, and what
// each choice writes, posts and sets. With TESSMAR_PANEL_MENU_SHOTS naming a folder, the open lock
// and morph menus are saved there as PNG files.
#include "panel/element_kinds.h"
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "panel/panel_menus.h"
#include "panel_fixtures.h"
#include "platform_paths.h"
#include "widgets/popup_menu.h"
#include "panel_access.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace redraw_request = tessmar::panel::redraw_request;
namespace layout = tessmar::panel::layout;

namespace
{

// Test environments are set up before the first test runs, so the handler is in place before any
// window is created.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// The variable exists to make the registration run during static initialisation. GoogleTest takes
// ownership of the object and deletes it.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::AsyncBoxes;
using tessmar_test::pump_until;

// The newest menu window on screen (a submenu once one is open), or null.
juce::Component* top_menu_window()
{
    auto& desktop = juce::Desktop::getInstance();
    // The desktop lists its components from back to front, so walking from the end meets the
    // newest menu first. JUCE names its menu windows "menu"; the fixture's focus window has no
    // name and is passed over.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

// The items of a menu as "id text" ("id text (off)" when disabled, "> text" for a submenu, "-" for
// a separator).
std::vector<std::string> items_of(const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    // The iterator does not descend by default, so a submenu appears as one line and its own items
    // need a second call.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.push_back("-");
        else if (item.subMenu != nullptr)
            out.push_back("> " + item.text.toStdString());
        else
            out.push_back(std::to_string(item.itemID) + " " + item.text.toStdString() +
                          (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : ""));
    }
    return out;
}

// Does nothing unless the environment variable names a folder, so ordinary runs write no pictures.
void save_shot(juce::Component& window, const char* name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable("TESSMAR_PANEL_MENU_SHOTS", {});
    if (folder.isEmpty())
        return;
    const auto shot = window.createComponentSnapshot(window.getLocalBounds());
    juce::FileOutputStream stream { juce::File(folder).getChildFile(name) };
    // JUCE opens an existing file for appending. Without the rewind and truncation a second run
    // would put its PNG after the old one.
    stream.setPosition(0);
    stream.truncate();
    juce::PNGImageFormat().writeImageToStream(shot, stream);
}

// Most of an open menu is the shared look's background, though the code that built the menu has
// returned: JUCE's own look would draw it in other colours.
bool drawn_in_the_shared_look(juce::Component& window)
{
    const auto shot = window.createComponentSnapshot(window.getLocalBounds());
    const juce::Colour background(tessmar::gui::PopupMenuLookAndFeel::background_argb);
    int same = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            same += shot.getPixelAt(x, y) == background ? 1 : 0;
    // Text, separators and the highlight take other colours, so more than half of the pixels is
    // the bar rather than all of them.
    return same > shot.getWidth() * shot.getHeight() / 2;
}

// The lock menu's choices write this file. The fixture removes it before and after each test,
// recursively because one test puts a folder in its place.
juce::File user_lock_file()
{
    juce::String folder;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(folder);
    return juce::File(folder).getChildFile("userlock.txt");
}

// Stands where the panel's frame would be and keeps the command ids that reach it: 5118 after a
// lock change, 5114 after Exit Lock Mode.
struct Parent : juce::Component
{
    void handleCommandMessage(int id) override { ids.push_back(id); }
    std::vector<int> ids;
};

// Each test sets a request through PanelAccess, opens the menu with one tick, picks an item, then
// reads the results from the outbox, the recorded parameter sets and the parent's ids. The panel's
// own timer is stopped, so menus open just when a test calls the timer callback.
class PanelMenus : public testing::Test
{
protected:
    PanelMenus()
    {
        // A window of the process holds the focus, as the editor's does: JUCE closes a menu while none
        // has it. The panel itself stays off screen, so no paint clears its marks.
        focus.setBounds(0, 0, 100, 100);
        focus.setWantsKeyboardFocus(true);
        focus.addToDesktop(0);
        focus.setVisible(true);
        focus.grabKeyboardFocus();
        parent.setSize(600, 300);
        parent.addAndMakeVisible(panel);
        panel.setBounds(parent.getLocalBounds());
        // Six elements make 0 to 5 the valid targets; tests use -1, 6 and 200 as ones that name
        // nothing.
        EXPECT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(tessmar_test::make_elements(6)));
        user_lock_file().deleteRecursively();
    }
    // Menus go first, then any question box is answered with 0 until none is left, then the wait
    // lets the menu's completion run. All of it happens while the panel is still alive, since
    // members are destroyed after this body.
    ~PanelMenus() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        while (AsyncBoxes::answer(0))
            tessmar_test::pump_messages(20);
        pump_until([this] { return !PanelAccess::menus(panel).Panel_Menu_Open; });
        user_lock_file().deleteRecursively();
    }

    // One visual tick; true when a menu window came up within `wait_ms`.
    bool tick_opens_menu(int wait_ms = 1500)
    {
        // The clock moves before the callback so that the tick sees time pass. The menu window may
        // come up later, hence the pumping; a test that expects no menu passes a short wait.
        clock.advance(6);
        panel.timerCallback();
        return pump_until([] { return top_menu_window() != nullptr; }, wait_ms);
    }

    // Keys to the newest menu window, one at a time.
    void press(std::initializer_list<int> keys)
    {
        for (const int key : keys)
        {
            // The window is looked up again for each key, so the key after one that opens a
            // submenu goes to that submenu. A failed assertion leaves this helper only; the
            // calling test goes on.
            auto* window = top_menu_window();
            ASSERT_NE(window, nullptr);
            window->keyPressed(juce::KeyPress(key));
            tessmar_test::pump_messages(5);
        }
    }

    // Moves down `n` enabled items and picks the highlighted one; waits for the menu to finish.
    void pick(int n)
    {
        // The first down lands on the first enabled item, and separators and greyed items are
        // skipped. The same count can therefore mean different items: four downs in the lock menu
        // reach Exit in lock mode, but Same as Lock 1 outside it.
        for (int i = 0; i < n; ++i)
            press({ juce::KeyPress::downKey });
        press({ juce::KeyPress::returnKey });
        ASSERT_TRUE(pump_until([] { return top_menu_window() == nullptr; }));
        tessmar_test::pump_messages(30);
    }

    // Picks the item of that text in the newest menu window as a screen reader does (the pointer may
    // rest over a submenu and move its highlight); waits for the menu to finish.
    void pick_text(const juce::String& text)
    {
        auto* window = top_menu_window();
        ASSERT_NE(window, nullptr);
        juce::Component* item = nullptr;
        // A std::function is used because the search calls itself: the menu items sit at some
        // depth below the window.
        std::function<void(juce::Component&)> find = [&](juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* h = child->getAccessibilityHandler();
                    h != nullptr && h->getRole() == juce::AccessibilityRole::menuItem && h->getTitle() == text)
                    item = child;
                find(*child);
            }
        };
        find(*window);
        ASSERT_NE(item, nullptr) << text;
        ASSERT_TRUE(item->getAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press));
        ASSERT_TRUE(pump_until([] { return top_menu_window() == nullptr; }));
        tessmar_test::pump_messages(30);
    }

    // Display 2's morph menu among `count` shapes, asked by knob 4 at `position`.
    void request_morph(int count, float position, int32_t target = 2)
    {
        // Each request gets a new shape, because the panel drops its pointer to it once the menu
        // has finished.
        PanelAccess::request_morph_menu(panel, target, tessmar_test::make_shape(), count, 4, position);
    }

public:
    // Declared before the panel, so the clock exists when the panel is built and is destroyed
    // after it.
    tessmar::gui::ManualGuiClock clock { 5000 };
    juce::Component focus;
    Parent parent;
    tessmar_test::ParameterRecordingPanel panel;
};

using Items = std::vector<std::string>;

TEST(PanelMenuItems, LockMenuGreysExitOutsideLockMode)
{
    // Exit is greyed rather than left out, so the menu has the same rows in both modes.
    for (const bool lock_mode : { false, true })
    {
        juce::PopupMenu menu;
        tessmar::panel::build_lock_menu(menu, lock_mode);
        EXPECT_EQ(items_of(menu),
                  (Items { "11 Lock All", "12 Lock None", "4 Lock Invert", "-",
                           lock_mode ? "13 Exit Lock Mode" : "13 Exit Lock Mode (off)", "-", "14 Same as Lock 1" }));
    }
}

TEST(PanelMenuItems, MorphMenuOffersTemplatesAndRangedItems)
{
    struct Case
    {
        bool retime, ranged, insert, remove;
        Items items;
        Items templates;
    };
    const Items morphs { "20 Unipolar 0 to 1",
                         "21 Unipolar 0 to Sine",
                         "22 Unipolar 0 to Triangle",
                         "23 Unipolar 0 to Square",
                         "-",
                         "24 Bipolar Center to Sine",
                         "25 Bipolar Center to Triangle",
                         "26 Bipolar Center to Square" };
    const Items retimes { "13 Basic Groove",  "-", "14 Inverted Groove",      "-",
                          "15 Basic Reverse", "-", "16 Basic Forward/Reverse" };
    // The two cases give each flag opposite values. The ranged items are left out altogether when
    // they do not apply, while Insert, Remove and Reverse stay in place and are greyed.
    const Case cases[] = {
        { false,
          false,
          true,
          false,
          { "> Create Basic Morphs", "-", "1 Insert This Morph", "2 Remove This Morph (off)", "-",
            "3 Start With This Morph", "-", "5 Reverse Shape Order (off)" },
          morphs },
        { true,
          true,
          false,
          true,
          { "> Create Basic Retime", "-", "1 Insert This Morph (off)", "2 Remove This Morph", "-",
            "3 Start With This Morph", "4 Start With This Morph (Ranged)", "-", "5 Reverse Shape Order", "-",
            "6 Apply Range To All Shapes" },
          retimes },
    };
    for (const auto& c : cases)
    {
        juce::PopupMenu menu;
        tessmar::panel::build_morph_menu(menu, c.retime, c.ranged, c.insert, c.remove);
        EXPECT_EQ(items_of(menu), c.items);
        // The templates are the menu's first item, so one step of the iterator reaches the
        // submenu.
        juce::PopupMenu::MenuItemIterator it(menu);
        ASSERT_TRUE(it.next());
        ASSERT_NE(it.getItem().subMenu, nullptr);
        EXPECT_EQ(items_of(*it.getItem().subMenu), c.templates);
    }
}

TEST(PanelMenuItems, KnobMenuTicksTheCurrentName)
{
    juce::PopupMenu menu;
    const juce::StringArray names { "A", "B", "C", "D", "E" };
    // 0.6 of the four steps between five names is 2.4, so index 2 is current. Menu ids count from
    // 1, which puts the tick on id 3.
    tessmar::panel::build_knob_menu(menu, names, tessmar::panel::choice_index(0.6f, 5));
    EXPECT_EQ(items_of(menu), (Items { "1 A", "2 B", "3 C (ticked)", "4 D", "5 E" }));
}

TEST(PanelMenuItems, ChoiceArithmetic)
{
    struct Insert
    {
        int n;
        float p;
        int index;
        float position;
        int remove;
    };
    // The insert index stops at n - 2 and the new position is (index + 1) / n: four shapes at 1.0
    // give index 2 and 0.75, while removal picks the last, 3. With one shape or none the index is
    // 0 and the position 1.0. Positions below 0 act as 0.
    const Insert cases[] = {
        { 3, 0.5f, 1, 2.0f / 3.0f, 1 }, { 1, 0.5f, 0, 1.0f, 0 },          { 0, 0.7f, 0, 1.0f, 0 },
        { 2, 0.9f, 0, 0.5f, 1 },        { 4, 0.0f, 0, 0.25f, 0 },         { 4, 1.0f, 2, 0.75f, 3 },
        { 4, -3.0f, 0, 0.25f, 0 },      { 11, 0.5f, 5, 6.0f / 11.0f, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " p " << c.p);
        const int index = tessmar::panel::morph_insert_index(c.n, c.p);
        EXPECT_EQ(index, c.index);
        EXPECT_FLOAT_EQ(tessmar::panel::morph_insert_position(c.n, index), c.position);
        EXPECT_EQ(tessmar::panel::morph_remove_index(c.n, c.p), c.remove);
    }

    // Values above 1 select the last name, and an empty list gives index 0 instead of a negative
    // one.
    const std::tuple<float, int, int> indices[] = { { 0.6f, 5, 2 }, { 0.0f, 5, 0 }, { 1.0f, 5, 4 },
                                                    { 7.0f, 5, 4 }, { 0.6f, 0, 0 }, { 0.6f, 1, 0 } };
    for (const auto& [value, names, index] : indices)
        EXPECT_EQ(tessmar::panel::choice_index(value, names), index) << value << " of " << names;
    // The value is (id - 1) / (names - 1), so id 3 of 5 is 0.5. An id past the end is held at 1.0,
    // and a single name gives 1.0, where the formula would divide by zero.
    const std::tuple<int, int, float> values[] = { { 1, 5, 0.0f }, { 3, 5, 0.5f }, { 5, 5, 1.0f },
                                                   { 9, 5, 1.0f }, { 1, 1, 1.0f }, { 2, 3, 0.5f } };
    for (const auto& [id, names, value] : values)
        EXPECT_FLOAT_EQ(tessmar::panel::choice_value(id, names), value) << id << " of " << names;

    // A band of range 0.5 at offset 0 is centred on 0.25.
    std::unique_ptr<KALP_SHAPE_Store> shape(tessmar_test::make_shape());
    // The shape is changed in place: y 0 stays 0 and y 1 becomes 0.5, while the segments keep
    // meeting at the same height.
    tessmar::panel::apply_band(*shape, 0.5f, 0.0f);
    EXPECT_EQ((*shape->segments)[0]->y0, 0.0f);
    EXPECT_EQ((*shape->segments)[0]->y1, 0.5f);
    EXPECT_EQ((*shape->segments)[1]->y1, 0.0f);
}

// ---- the lock menu ----

TEST_F(PanelMenus, LockChoicesWriteTheUserLockFileAndTellTheFrame)
{
    // Lock groups -1 .. 7 on elements 0 .. 8, and a missing element 9.
    auto* list = tessmar_test::make_elements(9);
    // Element i gets group i - 1. The ones in the Same as Lock 1 row stand at elements 1, 4, 5 and
    // 7, that is groups 0, 3, 4 and 6. The null element 9 must be passed over and gets 0.
    for (int i = 0; i < 9; ++i)
        (*list)[static_cast<size_t>(i)]->lock_group = i - 1;
    list->push_back(nullptr);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));

    struct Case
    {
        const char* what;
        int downs;
        std::string first_ten;
        char rest;
    };
    // The order of the rows matters because the locks carry over: Lock Invert yields all ones
    // because Lock None ran just before it.
    const Case cases[] = {
        { "Lock All", 1, "1111111111", '1' },
        { "Lock None", 2, "0000000000", '0' },
        { "Lock Invert", 3, "1111111111", '1' },
        { "Same as Lock 1 (Exit is greyed)", 4, "0100110100", '0' },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        parent.ids.clear();
        // The mark is cleared first so that finding it set later proves this choice set it.
        PanelAccess::unmark_layer(panel, redraw_request::marks);
        // The old file stays whole under a second name: the new text arrives by rename, not in place.
        const auto old_copy = user_lock_file().getSiblingFile("userlock.old");
        old_copy.deleteFile();
        const bool had_file = user_lock_file().existsAsFile();
        const auto old_text = had_file ? user_lock_file().loadFileAsString() : juce::String();
        if (had_file)
        {
            // A hard link is a second name for the same file data. Writing in place would change
            // the text seen through both names; a rename leaves the old data under this one. The
            // first row has no file yet, so it skips this.
            ASSERT_EQ(::link(user_lock_file().getFullPathName().toRawUTF8(), old_copy.getFullPathName().toRawUTF8()),
                      0);
        }

        PanelAccess::request_lock_menu(panel);
        ASSERT_TRUE(tick_opens_menu());
        // The flag is up while the menu is open and is taken down again once an item has been
        // chosen.
        EXPECT_TRUE(PanelAccess::press(panel).Ignore_Next_Press);
        if (c.downs == 1)
        {
            EXPECT_TRUE(drawn_in_the_shared_look(*top_menu_window()));
            save_shot(*top_menu_window(), "lock_menu.png");
        }
        pick(c.downs);

        EXPECT_FALSE(PanelAccess::menus(panel).Lock_Menu_Request);
        EXPECT_FALSE(PanelAccess::press(panel).Ignore_Next_Press);
        EXPECT_TRUE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::marks]);
        EXPECT_EQ(parent.ids, std::vector<int> { 5118 });
        const auto text = user_lock_file().loadFileAsString().toStdString();
        // The file holds one digit for each of 256 places without a line end, so places beyond the
        // ten elements are written too.
        ASSERT_EQ(text.size(), 256u);
        EXPECT_EQ(text.substr(0, 10), c.first_ten);
        EXPECT_EQ(text.substr(10), std::string(246, c.rest));
        if (had_file)
        {
            EXPECT_EQ(old_copy.loadFileAsString(), old_text);
        }
        old_copy.deleteFile();
    }
    // Lock choices reach the frame by command id and the disk by file; they change no host
    // parameter and post nothing to the editor.
    EXPECT_TRUE(panel.parameter_sets.empty());
    EXPECT_TRUE(tessmar_test::take_posts(panel).empty());
}

TEST_F(PanelMenus, ExitPostsOnlyInLockModeAndADismissedMenuSwallowsTheNextPress)
{
    panel.set_lock_mode(false, true);
    PanelAccess::request_lock_menu(panel);
    ASSERT_TRUE(tick_opens_menu());
    // In lock mode Exit is enabled, so the fourth down stops on it instead of skipping to Same as
    // Lock 1.
    pick(4);
    EXPECT_EQ(parent.ids, std::vector<int> { 5114 });
    EXPECT_FALSE(user_lock_file().exists());
    EXPECT_FALSE(PanelAccess::press(panel).Ignore_Next_Press);

    parent.ids.clear();
    PanelAccess::request_lock_menu(panel);
    ASSERT_TRUE(tick_opens_menu());
    press({ juce::KeyPress::escapeKey });
    // Waits for the panel's own flag, not for the window to vanish, because the checks below
    // depend on the panel having handled the end of the menu.
    ASSERT_TRUE(pump_until([this] { return !PanelAccess::menus(panel).Panel_Menu_Open; }));
    // Unlike after a choice, the flag stays up after Escape, so the next press is still to be
    // ignored.
    EXPECT_TRUE(PanelAccess::press(panel).Ignore_Next_Press);
    EXPECT_TRUE(parent.ids.empty());
    EXPECT_FALSE(user_lock_file().exists());
}

TEST_F(PanelMenus, UnwritableUserLockFileIsNotReported)
{
    // A folder at the file's path makes the write fail.
    ASSERT_TRUE(user_lock_file().createDirectory());
    PanelAccess::request_lock_menu(panel);
    ASSERT_TRUE(tick_opens_menu());
    pick(1);
    // The failed write stops nothing else: the frame is still told, and the lock is set in memory
    // as the last check shows.
    EXPECT_EQ(parent.ids, std::vector<int> { 5118 });
    EXPECT_TRUE(user_lock_file().isDirectory());
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    EXPECT_TRUE(PanelAccess::locks(panel).User_Lock[0]);
}

// ---- the morph menu ----

TEST_F(PanelMenus, InsertAndRemoveAmongThreeShapesAtTheMiddle)
{
    request_morph(3, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    // The first down highlights the templates submenu, the second Insert This Morph.
    pick(2);
    auto posts = tessmar_test::take_posts(panel);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, PostCode::insert_morph);
    EXPECT_EQ(posts[0].a, 0);
    // The post names display 2 by its generator level, 10 + 2, and its number, 100 + 2. Field e is
    // the insert index: three shapes at 0.5 give 1.
    EXPECT_EQ(posts[0].b, 12);
    EXPECT_EQ(posts[0].c, 0);
    EXPECT_EQ(posts[0].d, 102);
    EXPECT_EQ(posts[0].e, 1);
    EXPECT_EQ(posts[0].shape_ys, (std::vector<float> { 0.0f, 1.0f, 1.0f, 0.0f }));
    // The recorded fields are keep_zero, to_host, index, gesture and value. Knob 4 moves to 2/3,
    // the place of the new shape computed from index 1 of three.
    EXPECT_EQ(panel.parameter_sets, (tessmar_test::Calls { "set 0 1 4 0 0.666667" }));
    // Once the menu is done the shape and target are dropped, so a later menu cannot act on old
    // ones.
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Shape, nullptr);
    EXPECT_EQ(PanelAccess::menus(panel).Morph_Menu_Target_Index, -1);
    EXPECT_FALSE(PanelAccess::press(panel).Ignore_Next_Press);

    panel.parameter_sets.clear();
    request_morph(3, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    pick(3);
    posts = tessmar_test::take_posts(panel);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, PostCode::remove_morph);
    EXPECT_EQ(posts[0].e, 1);
    EXPECT_FALSE(posts[0].payload);
    // Removing a shape leaves the morph knob where it is; inserting one moves it.
    EXPECT_TRUE(panel.parameter_sets.empty());
}

TEST_F(PanelMenus, OneShapeInsertsAtTheEndAndStartsWithoutAQuestion)
{
    request_morph(1, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    pick(2);
    auto posts = tessmar_test::take_posts(panel);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, PostCode::insert_morph);
    EXPECT_EQ(posts[0].e, 0);
    // With one shape the new one goes after index 0, and the knob moves to the very end, 1.0.
    EXPECT_EQ(panel.parameter_sets, (tessmar_test::Calls { "set 0 1 4 0 1" }));

    // Start With: no band linked (full range, centred) and no knob dragged: the copy goes as it is.
    panel.parameter_sets.clear();
    request_morph(1, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    // Remove is greyed for a single shape, so the third down is Start With This Morph; with three
    // shapes the same item takes four.
    pick(3);
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    posts = tessmar_test::take_posts(panel);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, PostCode::start_with_morph);
    EXPECT_EQ(posts[0].e, 0);
    EXPECT_EQ(posts[0].shape_ys, (std::vector<float> { 0.0f, 1.0f, 1.0f, 0.0f }));
    EXPECT_TRUE(panel.parameter_sets.empty());
}

TEST_F(PanelMenus, StartWithAsksAmongSeveralShapesAndAppliesTheBand)
{
    PanelAccess::set_link_value(panel, 2, 1, 0.5f);
    PanelAccess::set_link_value(panel, 2, 2, 0.0f);
    // The knob named here, 5, is the one set to 0 after a Start With, although the request itself
    // comes from knob 4.
    PanelAccess::morph_menu_from_knob(panel, 5);
    std::strcpy(panel.element(2)->label, "SHAPE:VISUAL:");
    panel.element(2)->props[34] = -2; // resolved from the label on first use

    struct Case
    {
        int downs;
        int answer;
        int e;
        bool new_list = false; // an element list arrives while the question is open
    };
    // Four downs choose Start With, posted with e 0, and five choose its ranged form, posted with
    // e 1. An e of -1 in the table means nothing may be posted: the question was refused, or the
    // element list was replaced before it was accepted.
    for (const Case c : { Case { 4, 0, -1 }, Case { 4, 1, 0 }, Case { 5, 1, 1 }, Case { 4, 1, -1, true } })
    {
        SCOPED_TRACE(testing::Message() << "downs " << c.downs << " answer " << c.answer);
        panel.parameter_sets.clear();
        request_morph(3, 0.5f);
        ASSERT_TRUE(tick_opens_menu());
        if (c.answer == 0)
        {
            EXPECT_TRUE(drawn_in_the_shared_look(*top_menu_window()));
            save_shot(*top_menu_window(), "morph_menu.png");
        }
        pick(c.downs);
        ASSERT_NE(AsyncBoxes::showing(), nullptr);
        EXPECT_EQ(AsyncBoxes::showing_options().getTitle(), "Delete All Current Shapes?");
        EXPECT_EQ(AsyncBoxes::showing_options().getMessage(),
                  "Delete All Current Shapes and start with this morph shape?");
        // The menu window has gone, but the panel counts as open until the question is answered,
        // and nothing is posted before that.
        EXPECT_TRUE(PanelAccess::menus(panel).Panel_Menu_Open);
        EXPECT_TRUE(tessmar_test::take_posts(panel).empty());
        if (c.new_list)
        {
            // The new list has the same size and the same label at element 2, so the replacement
            // alone must be what cancels the accepted choice.
            auto* list = tessmar_test::make_elements(6);
            std::strcpy((*list)[2]->label, "SHAPE:VISUAL:");
            ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
        }
        AsyncBoxes::answer(c.answer);
        ASSERT_TRUE(pump_until([this] { return !PanelAccess::menus(panel).Panel_Menu_Open; }));
        const auto posts = tessmar_test::take_posts(panel);
        if (c.e < 0)
        {
            EXPECT_TRUE(posts.empty());
            EXPECT_TRUE(panel.parameter_sets.empty());
            continue;
        }
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].code, PostCode::start_with_morph);
        EXPECT_EQ(posts[0].e, c.e);
        // The band of range 0.5 halves the heights in the plain Start With as well as in the
        // ranged one.
        EXPECT_EQ(posts[0].shape_ys, (std::vector<float> { 0.0f, 0.5f, 0.5f, 0.0f }));
        EXPECT_EQ(panel.parameter_sets, (tessmar_test::Calls { "set 0 1 5 0 0" }));
    }
}

TEST_F(PanelMenus, TemplatesPostTheirNumber)
{
    request_morph(2, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    // Down highlights the templates item and right opens it, after which the submenu is the newest
    // menu window.
    press({ juce::KeyPress::downKey, juce::KeyPress::rightKey }); // the submenu
    pick_text("Unipolar 0 to Triangle");
    auto posts = tessmar_test::take_posts(panel);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, PostCode::basic_morphs);
    // The posted number counts from the first template of its group: item 22 less 20 is 2, and in
    // the retime group below 16 less 13 is 3.
    EXPECT_EQ(posts[0].e, 2);
    EXPECT_FALSE(posts[0].payload);
    EXPECT_EQ(panel.parameter_sets, (tessmar_test::Calls { "set 0 1 4 0 0" }));

    // This label makes element 2 offer the retime templates in place of the morph ones.
    std::strcpy(panel.element(2)->label, "*TIME:NOTRAIL:");
    request_morph(2, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    press({ juce::KeyPress::downKey, juce::KeyPress::rightKey });
    pick_text("Basic Forward/Reverse");
    posts = tessmar_test::take_posts(panel);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].code, PostCode::basic_retime);
    EXPECT_EQ(posts[0].e, 3);
}

TEST_F(PanelMenus, ANewElementListWhileOpenDropsTheChoiceAndTheTickWaits)
{
    request_morph(3, 0.5f);
    // A hovered knob gives the tick a fade to move, so a paused tick can be told from a running
    // one.
    PanelAccess::hover_knob(panel);
    ASSERT_TRUE(tick_opens_menu());
    const float hover_at_open = PanelAccess::knob_fades(panel).Knob_Hover_Fade;
    const uint32_t last_call = PanelAccess::clock(panel).Last_Tick;

    // While it is open the drain goes on and nothing else moves.
    auto* m = new FINAL_FX_PANEL_RING_MESSAGE();
    m->kind = FINAL_FX_PANEL_RING_MESSAGE::element_list;
    m->list = tessmar_test::make_elements(6);
    ASSERT_TRUE(PanelAccess::push_ring_message(panel, m));
    clock.advance(500);
    // With the menu open this tick still reads the ring message, which replaces the element list,
    // but must leave the last tick time and the fade alone.
    panel.timerCallback();
    EXPECT_EQ(PanelAccess::ring_messages_read(panel), 1u);
    EXPECT_EQ(PanelAccess::clock(panel).Last_Tick, last_call);
    EXPECT_EQ(PanelAccess::knob_fades(panel).Knob_Hover_Fade, hover_at_open);

    pick(2);
    // Item 2 is Insert, which would normally post. The choice was made for elements that have
    // since been replaced, so it is discarded.
    EXPECT_TRUE(tessmar_test::take_posts(panel).empty());
    EXPECT_TRUE(panel.parameter_sets.empty());
    EXPECT_FALSE(PanelAccess::menus(panel).Panel_Menu_Open);

    // The first tick after it covers the whole wait.
    clock.advance(6);
    panel.timerCallback();
    // The last tick time stood still while the menu was open, so this step covers 500 + 6 ms, and
    // the fade grows by 0.777 a second over 0.506 s.
    EXPECT_NEAR(PanelAccess::knob_fades(panel).Knob_Hover_Fade, hover_at_open + 0.777f * 0.506f, 1e-4f);
}

// A menu still open when the editor closes goes with the panel, and nothing reaches the gone panel.
TEST_F(PanelMenus, OpenMenusCloseWithThePanel)
{
    using Panel = tessmar_test::ParameterRecordingPanel;
    const std::pair<const char*, std::function<void(Panel&)>> requests[] = {
        { "lock", [](Panel& p) { PanelAccess::request_lock_menu(p); } },
        { "morph", [](Panel& p) { PanelAccess::request_morph_menu(p, 2, tessmar_test::make_shape(), 3, 4, 0.5f); } },
    };
    for (const auto& [what, request] : requests)
    {
        SCOPED_TRACE(what);
        // A second panel is used because it has to be destroyed while its menu is up; the
        // fixture's own panel lives until the test ends.
        auto closing = std::make_unique<Panel>();
        parent.addAndMakeVisible(*closing);
        closing->setBounds(parent.getLocalBounds());
        ASSERT_TRUE(closing->set_FFX_List_And_Rebuild_PANEL(tessmar_test::make_elements(6)));
        request(*closing);
        clock.advance(6);
        closing->timerCallback();
        ASSERT_TRUE(pump_until([] { return top_menu_window() != nullptr; }, 1500));
        // Nothing dismisses the menu by hand, so its window can disappear only as a result of the
        // panel's destruction.
        closing.reset();
        EXPECT_TRUE(pump_until([] { return top_menu_window() == nullptr; }, 1500));
    }
}

TEST_F(PanelMenus, MorphRequestsThatNameNoTargetDoNothing)
{
    for (const int target : { -1, 6, 200 })
    {
        SCOPED_TRACE(target);
        request_morph(3, 0.5f, target);
        // The menu opens even for a target outside the list. It is the choice that must find no
        // element and do nothing.
        ASSERT_TRUE(tick_opens_menu());
        pick(2);
        EXPECT_TRUE(tessmar_test::take_posts(panel).empty());
        EXPECT_TRUE(panel.parameter_sets.empty());
        EXPECT_FALSE(PanelAccess::press(panel).Ignore_Next_Press);
    }
    // Here the target is valid but there is no shape, so Insert has nothing to post.
    PanelAccess::request_morph_menu(panel, 2, nullptr, 3, 4, 0.5f);
    ASSERT_TRUE(tick_opens_menu());
    pick(2);
    EXPECT_TRUE(tessmar_test::take_posts(panel).empty());
}

// ---- the knob menu ----

class KnobMenu : public PanelMenus
{
protected:
    // Sets up element 1 as a knob that may show a menu: bound to host parameter 0, a step setting
    // between 0 and 1, and a choice parameter with names. The last test calls this again to undo
    // the damage of the previous row.
    void SetUp() override
    {
        choose({ "Sine", "Triangle", "Saw", "Square", "Noise" });
        auto* e = (*PanelAccess::model(panel).FFX_List)[1];
        e->host_param_position = 0;
        e->params[layout::step_setting] = 0.05f;
        e->knob = 0.6f;
        panel.attach_host_parameters(&records);
    }

public:
    void choose(const juce::StringArray& names)
    {
        // Assigning frees the old parameter, so the record's pointer must be renewed right after
        // it. The panel was given the address of the records list, so new names take effect
        // without attaching again.
        parameter = std::make_unique<juce::AudioParameterChoice>(juce::ParameterID("wave", 1), "Wave", names, 0);
        record.is_choice = true;
        record.choice = parameter.get();
        records = { &record };
    }

public:
    std::unique_ptr<juce::AudioParameterChoice> parameter;
    KALP_HOST_PARAM record;
    std::vector<KALP_HOST_PARAM*> records;
};

TEST_F(KnobMenu, ChoosingTheFifthOfFiveNamesSetsOne)
{
    PanelAccess::request_knob_menu(panel, 1);
    ASSERT_TRUE(tick_opens_menu());
    // The knob menu leaves this flag down while open, where the lock menu raises it.
    EXPECT_FALSE(PanelAccess::press(panel).Ignore_Next_Press);
    pick(5);
    // The index is element 1, not its host parameter position 0. The fifth of five names gives 4 /
    // 4 = 1.
    EXPECT_EQ(panel.parameter_sets, (tessmar_test::Calls { "set 0 1 1 0 1" }));
    EXPECT_TRUE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::value_texts]);
    EXPECT_TRUE(PanelAccess::marks(panel).Layer_Dirty[redraw_request::value_texts_later]);
    EXPECT_TRUE(tessmar_test::take_posts(panel).empty());

    // One name: it stands for 1.0.
    choose({ "Only" });
    panel.parameter_sets.clear();
    PanelAccess::request_knob_menu(panel, 1);
    ASSERT_TRUE(tick_opens_menu());
    pick(1);
    EXPECT_EQ(panel.parameter_sets, (tessmar_test::Calls { "set 0 1 1 0 1" }));
}

TEST_F(KnobMenu, ClosesWithThePanel)
{
    // This panel is a local that dies before the fixture's records, so the list it was attached to
    // outlives it.
    auto closing = std::make_unique<tessmar_test::ParameterRecordingPanel>();
    parent.addAndMakeVisible(*closing);
    closing->setBounds(parent.getLocalBounds());
    ASSERT_TRUE(closing->set_FFX_List_And_Rebuild_PANEL(tessmar_test::make_elements(6)));
    auto* e = (*PanelAccess::model(*closing).FFX_List)[1];
    e->host_param_position = 0;
    e->params[layout::step_setting] = 0.05f;
    e->knob = 0.6f;
    closing->attach_host_parameters(&records);
    PanelAccess::request_knob_menu(*closing, 1);
    clock.advance(6);
    closing->timerCallback();
    ASSERT_TRUE(pump_until([] { return top_menu_window() != nullptr; }, 1500));
    closing.reset();
    EXPECT_TRUE(pump_until([] { return top_menu_window() == nullptr; }, 1500));
}

TEST_F(KnobMenu, ShowsNothingWithoutAStepChoiceParameter)
{
    struct Case
    {
        const char* what;
        std::function<void(KnobMenu&)> spoil;
        int32_t element = 1; // the knob the request names
    };
    // Each row breaks one condition of an otherwise working knob. The step setting is refused at
    // both ends, 0.0 and 1.0, and the element index both below and past the list of six.
    const Case cases[] = {
        { "no element", [](KnobMenu&) {}, -1 },
        { "a stale element", [](KnobMenu&) {}, 6 },
        { "no host parameter", [](KnobMenu& t) { t.panel.element(1)->host_param_position = -1; } },
        { "a parameter beyond the list", [](KnobMenu& t) { t.panel.element(1)->host_param_position = 1; } },
        { "a continuous parameter", [](KnobMenu& t) { t.panel.element(1)->params[layout::step_setting] = 0.0f; } },
        { "a step marker of 1", [](KnobMenu& t) { t.panel.element(1)->params[layout::step_setting] = 1.0f; } },
        { "a float parameter", [](KnobMenu& t) { t.record.is_choice = false; } },
        { "no JUCE parameter", [](KnobMenu& t) { t.record.choice = nullptr; } },
        { "no host parameters yet", [](KnobMenu& t) { t.panel.attach_host_parameters({}); } },
        { "a null record", [](KnobMenu& t) { t.records[0] = nullptr; } },
        { "no names", [](KnobMenu& t) { t.choose({}); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        c.spoil(*this);
        PanelAccess::request_knob_menu(panel, c.element);
        // No window is expected, so this wait always runs to its end and is kept short.
        EXPECT_FALSE(tick_opens_menu(100));
        // The request is used up even though no menu came; left standing, it would be tried again
        // on later ticks.
        EXPECT_FALSE(PanelAccess::menus(panel).Knob_Menu_Request);
        // The open flag must come down as well, because ticks do little more than drain messages
        // while it is up.
        EXPECT_TRUE(pump_until([this] { return !PanelAccess::menus(panel).Panel_Menu_Open; }));
        EXPECT_TRUE(panel.parameter_sets.empty());
    }
}

} // namespace
