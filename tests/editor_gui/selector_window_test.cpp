// The selector alone in a real window on a private X screen: pointer and key events go to the
// window's peer as the window system delivers them, and pictures are taken of the window with
// every window above it (menus, boxes). Set TESSMAR_SELECTOR_SHOTS to a folder to keep them.
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "gui/tick_timer.h"
#include "gui/x11_host.h"
#include "gui_test_support.h"
#include "recording_parent.h"
#include "widgets/popup_menu.h"
#include "widgets/selector.h"
#include "gui_command_ids.h"

#include <gtest/gtest.h>

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::AsyncBoxes;
using tessmar::gui::KALP_SG_SELECTOR;
using Ids = std::vector<int>;

constexpr int kCommand = GuiCommand::preset_chosen;

// The preset menu of the bar is not here yet: this one counts its openings.
class SelectorWithMenuStandIn : public KALP_SG_SELECTOR
{
public:
    using KALP_SG_SELECTOR::KALP_SG_SELECTOR;
    void show_preset_menu() override { ++menus; }
    int menus = 0;
};

class TestWindow : public tessmar_test::RecordingParent
{
public:
    // The selector at (20, 40), 400 x 40, in a 440 x 120 window at (100, 100).
    explicit TestWindow(int kind)
        : selector(kCommand, kind)
    {
        setOpaque(true);
        setBounds(100, 100, 440, 120);
        addAndMakeVisible(selector);
        selector.setBounds(20, 40, 400, 40);
        addToDesktop(0);
        setVisible(true);
        toFront(true);
        tessmar_test::pump_messages(50);
        // The pointer starts over the window's own background, whatever an earlier window left.
        move({ 5.0f, 5.0f });
        posts();
    }
    ~TestWindow() override { removeFromDesktop(); }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff303030)); }

    // Window coordinates of a point of the selector.
    juce::Point<float> at(float x, float y) const { return { 20.0f + x, 40.0f + y }; }

    void mouse(juce::Point<float> where, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        _time += 20;
        getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    _time);
    }
    void move(juce::Point<float> where) { mouse(where, {}); }
    void click(juce::Point<float> where, int button = juce::ModifierKeys::leftButtonModifier)
    {
        move(where);
        mouse(where, juce::ModifierKeys(button));
        mouse(where, {});
    }
    void key(const juce::KeyPress& k) { getPeer()->handleKeyPress(k); }
    void type(const juce::String& text)
    {
        for (const auto c : text)
            key(juce::KeyPress(static_cast<int>(c), 0, c));
    }

    // Lets posts arrive and returns them.
    Ids posts()
    {
        tessmar_test::pump_messages(30);
        return take();
    }

    SelectorWithMenuStandIn selector;

private:
    juce::int64 _time = juce::Time::currentTimeMillis();
};

struct Shot
{
    juce::Image image;
    juce::Point<int> window_at; // the test window's top left in the picture
};

// The test window and every window on screen above it, in one picture covering them all.
Shot screen_shot(juce::Component& window, const char* name)
{
    auto& desktop = juce::Desktop::getInstance();
    juce::Rectangle<int> area = window.getScreenBounds();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->isShowing())
            area = area.getUnion(c->getScreenBounds());
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g(image);
        g.drawImageAt(window.createComponentSnapshot(window.getLocalBounds()), window.getX() - area.getX(),
                      window.getY() - area.getY());
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent(i);
            if (c == nullptr || c == &window || !c->isShowing())
                continue;
            const auto at = c->getScreenPosition() - area.getPosition();
            g.drawImageAt(c->createComponentSnapshot(c->getLocalBounds()), at.x, at.y);
        }
    }
    if (const auto dir = juce::SystemStats::getEnvironmentVariable("TESSMAR_SELECTOR_SHOTS", {}); dir.isNotEmpty())
    {
        const auto file = juce::File(dir).getChildFile(name);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    return { image, window.getScreenPosition() - area.getPosition() };
}

// Grey pixels of the hint ("ENTER PRESET NAME", white at 0x66 over black) in a column range of the
// selector, on its rows inside the name editor.
int hint_pixels(const Shot& shot, int x0, int x1)
{
    int n = 0;
    const auto origin = shot.window_at + juce::Point<int>(20, 40);
    for (int y = origin.y + 4; y < origin.y + 36; ++y)
        for (int x = origin.x + x0; x < origin.x + x1; ++x)
        {
            const auto c = shot.image.getPixelAt(x, y);
            n += c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() > 0x40 ? 1 : 0;
        }
    return n;
}

juce::Component* open_menu_window()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

TEST(SelectorWindow, NamingInPlace)
{
    tessmar::gui::ManualGuiClock clock;
    auto& timers = tessmar::gui::TimerService::instance();
    timers.add_driver(); // the test runs the timers on its clock
    {
        TestWindow window(KALP_SG_SELECTOR::kind_preset);
        auto& s = window.selector;
        auto& label = *s.name_label;
        s.items = { "INIT(A00)", "Pack1/Warm Pad(B01)" };
        s.set_current_selection(1);

        // Return with a name: its slash goes, 5259 reports it, the editor goes away.
        s.Set_Edit_Name_For_Save();
        window.posts();
        ASSERT_TRUE(label.isVisible());
        ASSERT_NE(label.getCurrentTextEditor(), nullptr);
        EXPECT_TRUE(label.getCurrentTextEditor()->hasKeyboardFocus(false));
        EXPECT_EQ(label.getCurrentTextEditor()->getText(), "Warm Pad");
        EXPECT_GT(hint_pixels(screen_shot(window, "selector_naming_hint.png"), 300, 396), 150); // right-aligned
        window.type("Bass/Lead");
        window.key(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_EQ(window.posts(), Ids { KALP_SG_SELECTOR::id_name_accepted });
        EXPECT_EQ(s.entered_name, "BassLead");
        EXPECT_FALSE(label.isVisible());
        EXPECT_TRUE(s.name_entered);

        // A name accepted: no hint while naming again, until the selection changes.
        s.Set_Edit_Name_For_Save();
        window.posts();
        ASSERT_NE(label.getCurrentTextEditor(), nullptr);
        EXPECT_EQ(hint_pixels(screen_shot(window, "selector_naming_no_hint.png"), 300, 396), 0);

        // Only forbidden characters, or a name that stands for a folder: the box, and nothing posted.
        for (const char* typed : { "*?", ".", "..", "/.." })
        {
            SCOPED_TRACE(typed);
            if (juce::String(typed) != "*?")
            {
                s.Set_Edit_Name_For_Save();
                window.posts();
            }
            ASSERT_NE(label.getCurrentTextEditor(), nullptr);
            // The closed box took the keyboard focus with it.
            label.getCurrentTextEditor()->grabKeyboardFocus();
            label.getCurrentTextEditor()->selectAll();
            window.type(typed);
            window.key(juce::KeyPress(juce::KeyPress::returnKey));
            EXPECT_EQ(window.posts(), Ids {});
            EXPECT_FALSE(label.isVisible());
            ASSERT_NE(AsyncBoxes::showing(), nullptr);
            const auto options = AsyncBoxes::showing_options();
            EXPECT_EQ(options.getTitle(), "Preset Name too Short");
            EXPECT_EQ(options.getMessage(), "Preset Name is too short. Please enter at least 1 character.");
            EXPECT_EQ(options.getIconType(), juce::MessageBoxIconType::NoIcon);
            EXPECT_TRUE(s.entered_name.isEmpty());
            if (juce::String(typed) == "*?")
            {
                const auto shot = screen_shot(window, "selector_name_too_short.png");
                EXPECT_GT(shot.image.getHeight(), window.getHeight()); // the box is in the picture
            }
            EXPECT_TRUE(AsyncBoxes::answer(1));
            EXPECT_EQ(window.posts(), Ids {});
            EXPECT_EQ(AsyncBoxes::showing(), nullptr);
        }

        // Escape drops the text; the next tick of the 40 ms timer hides the label.
        s.set_current_selection(1);
        s.Set_Edit_Name_For_Save();
        window.posts();
        ASSERT_NE(label.getCurrentTextEditor(), nullptr);
        EXPECT_GT(hint_pixels(screen_shot(window, "selector_naming_hint_again.png"), 300, 396), 150);
        window.type("Other");
        window.key(juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_EQ(window.posts(), Ids {});
        EXPECT_EQ(label.getCurrentTextEditor(), nullptr);
        EXPECT_TRUE(label.isVisible());
        clock.advance(KALP_SG_SELECTOR::timer_ms);
        timers.run(clock.now());
        EXPECT_FALSE(label.isVisible());
        EXPECT_TRUE(s.entered_name.isEmpty());
        EXPECT_EQ(window.posts(), Ids {});

        // Shift or alt only report: the bar asks for a pack name or saves at once.
        using M = juce::ModifierKeys;
        for (const auto& [mods, id] :
             { std::pair<int, int> { M::shiftModifier, KALP_SG_SELECTOR::id_name_shift },
               std::pair<int, int> { M::shiftModifier | M::altModifier, KALP_SG_SELECTOR::id_name_alt } })
        {
            clock.set_modifiers(M(mods));
            s.Set_Edit_Name_For_Save();
            EXPECT_EQ(window.posts(), Ids { id });
            EXPECT_FALSE(label.isVisible());
        }
    }
    timers.remove_driver();
}

// The hint drawn over the open name editor, alone (the selector's paintOverChildren on a clear image):
// the count of its pixels left of and right of the column where the edited name's text ends.
std::pair<int, int> hint_ink_around_name(KALP_SG_SELECTOR& s)
{
    juce::Image image(juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    {
        juce::Graphics g(image);
        s.paintOverChildren(g);
    }
    const auto* editor = s.name_label->getCurrentTextEditor();
    const int name_end = s.name_label->getX() + editor->getLeftIndent() +
                         juce::roundToInt(editor->getFont().getStringWidthFloat(editor->getText())) + 4;
    std::pair<int, int> ink { 0, 0 };
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                ++(x < name_end ? ink.first : ink.second);
    return ink;
}

TEST(SelectorWindow, NamingHintKeepsOffTheSelectedName)
{
    tessmar::gui::ManualGuiClock clock;
    auto& timers = tessmar::gui::TimerService::instance();
    timers.add_driver();
    {
        TestWindow window(KALP_SG_SELECTOR::kind_preset);
        auto& s = window.selector;
        s.items = { "INIT(A00)", "Warm Pad(B01)",
                    "Slow Evolving Warm Pad With A Long Shimmering Tail That Never Quite Ends Over The Hills(B02)" };
        // A short name leaves the hint room at the right; a name across the box leaves none, and the
        // hint stays away rather than lying over the selected text.
        for (const auto& [index, hint_shown] : { std::pair { 1, true }, { 2, false } })
        {
            SCOPED_TRACE(index);
            s.set_current_selection(index);
            s.Set_Edit_Name_For_Save();
            window.posts();
            ASSERT_NE(s.name_label->getCurrentTextEditor(), nullptr);
            const auto [over_name, beside_name] = hint_ink_around_name(s);
            EXPECT_EQ(over_name, 0);
            EXPECT_EQ(beside_name > 100, hint_shown) << beside_name;
            window.key(juce::KeyPress(juce::KeyPress::escapeKey));
            window.posts();
        }
    }
    timers.remove_driver();
}

TEST(SelectorWindow, ListMenuAtTheMouseInTheSharedLook)
{
    TestWindow window(KALP_SG_SELECTOR::kind_list);
    auto& s = window.selector;
    for (const char* text : { "FLW", "LFO", "SEQ", "ENV", "WAV", "OUT", "MET" })
        s.add_selection(text, "");
    s.set_current_selection(2);

    const auto click_at = window.at(200, 20);
    const auto open = [&]
    {
        window.click(click_at);
        EXPECT_TRUE(tessmar_test::pump_until([] { return open_menu_window() != nullptr; }));
        return open_menu_window();
    };
    // A click on entry `index` through the menu window's own peer; the menu takes a release only
    // once it has been open a quarter of a second.
    const auto choose = [&](juce::Component& menu, int index)
    {
        ASSERT_EQ(menu.getNumChildComponents(), 7);
        const auto where = menu.getChildComponent(index)->getBounds().getCentre().toFloat();
        tessmar_test::pump_messages(300);
        auto* peer = menu.getPeer();
        const auto send = [&](juce::ModifierKeys mods)
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   juce::Time::currentTimeMillis());
        };
        send({});
        send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        send({});
    };

    // The menu opens at the click, in the shared look, with the selected entry ticked.
    auto* menu = open();
    ASSERT_NE(menu, nullptr);
    const auto click_on_screen = window.getScreenPosition() + click_at.roundToInt();
    EXPECT_NEAR(menu->getScreenX(), click_on_screen.x, 4);
    EXPECT_NEAR(menu->getScreenY(), click_on_screen.y, 4);
    const auto shot = screen_shot(window, "selector_list_menu.png");
    const auto menu_at = menu->getScreenPosition() - window.getScreenPosition() + shot.window_at;
    const auto bg = shot.image.getPixelAt(menu_at.x + menu->getWidth() / 2, menu_at.y + menu->getHeight() - 3);
    EXPECT_EQ(bg.getARGB(), tessmar::gui::PopupMenuLookAndFeel::background_argb);
    // The ticked row's gradient, in the third entry's rows only.
    const auto ticked = menu->getChildComponent(2)->getBounds();
    for (int i = 0; i < 7; ++i)
    {
        const auto row = menu->getChildComponent(i)->getBounds();
        const auto c = shot.image.getPixelAt(menu_at.x + row.getRight() - 12, menu_at.y + row.getCentreY());
        EXPECT_EQ(c.getGreen() > c.getRed() + 5 && c.getGreen() > 120, row == ticked) << i;
    }

    // Choosing the ticked entry still reports it.
    choose(*menu, 2);
    EXPECT_EQ(window.posts(), Ids { kCommand });
    EXPECT_EQ(s.selected_index, 2);
    EXPECT_EQ(open_menu_window(), nullptr);

    // Dismissed: nothing changes.
    menu = open();
    ASSERT_NE(menu, nullptr);
    menu->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(window.posts(), Ids {});
    EXPECT_EQ(open_menu_window(), nullptr);
    EXPECT_EQ(s.selected_index, 2);

    menu = open();
    ASSERT_NE(menu, nullptr);
    choose(*menu, 5);
    EXPECT_EQ(window.posts(), Ids { kCommand });
    EXPECT_EQ(s.selected_index, 5);

    // The arrows step without wrapping.
    const auto next = s.arrow_next->getBounds().getCentre().toFloat();
    window.click(window.at(next.x, next.y));
    EXPECT_EQ(window.posts(), Ids { kCommand });
    window.click(window.at(next.x, next.y));
    EXPECT_EQ(window.posts(), Ids {});
    EXPECT_EQ(s.selected_index, 6);
}

TEST(SelectorWindow, PresetSelectorHoverAndClicks)
{
    TestWindow window(KALP_SG_SELECTOR::kind_preset);
    auto& s = window.selector;
    s.help_index = 30;

    // Hover: the selector's help, then the pack button's, and each leave.
    window.move(window.at(300, 20));
    EXPECT_EQ(window.posts(), Ids { KALP_SG_SELECTOR::id_help_base + 30 });
    const auto pack = s.pack_button->getBounds().getCentre().toFloat();
    window.move(window.at(pack.x, pack.y));
    EXPECT_EQ(window.posts(), Ids({ KALP_SG_SELECTOR::id_leave, KALP_SG_SELECTOR::id_pack_hover }));
    window.move({ 5.0f, 5.0f });
    EXPECT_EQ(window.posts(), Ids { KALP_SG_SELECTOR::id_leave });

    // An empty list: a click on the name asks the bar to build it.
    window.click(window.at(300, 20));
    EXPECT_EQ(window.posts(), Ids({ 5165, KALP_SG_SELECTOR::id_empty_click }));
    window.move({ 5.0f, 5.0f });
    window.posts();

    // Without a help index nothing is posted on entering or leaving; the quarter left of the
    // name (the pack button and arrows) opens no menu.
    s.help_index = -1;
    s.items = { "INIT(A00)", "Bass(A00)", "Lead(A00)" };
    s.set_current_selection(1);
    window.click(window.at(100, 20));
    window.move({ 5.0f, 5.0f });
    EXPECT_EQ(window.posts(), Ids {});
    EXPECT_EQ(s.menus, 0);
    window.click(window.at(101, 20));
    EXPECT_EQ(window.posts(), Ids {});
    EXPECT_EQ(s.menus, 1);

    // The arrows and the pack button.
    const auto next = s.arrow_next->getBounds().getCentre().toFloat();
    window.click(window.at(next.x, next.y));
    EXPECT_EQ(window.posts(), Ids { kCommand });
    EXPECT_EQ(s.selected_index, 2);
    EXPECT_EQ(s.position_code, 2);
    window.click(window.at(pack.x, pack.y)); // leaving the arrow for the pack button, then a random pick
    EXPECT_EQ(window.posts(), Ids({ KALP_SG_SELECTOR::id_leave, KALP_SG_SELECTOR::id_pack_hover,
                                    KALP_SG_SELECTOR::id_preset_selector }));
    EXPECT_EQ(s.random_cursor, 1);
    window.click(window.at(pack.x, pack.y), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(window.posts(), Ids { KALP_SG_SELECTOR::id_preset_selector });
    EXPECT_EQ(s.random_cursor, 0);
    screen_shot(window, "selector_preset.png");
}

} // namespace
