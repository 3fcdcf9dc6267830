// The GUI layer: queued asynchronous boxes, the shell-free launcher, the injectable clock.
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "gui_test_support.h"
#include "launcher.h"
#include "gui/x11_host.h"

#include <gtest/gtest.h>

namespace
{

// As a host does before the plug-in opens windows.
struct HostX : testing::Environment
{
    // gtest runs this once before the first test, so the handler is in place before a box opens
    // its window.
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
// Registration happens while globals are initialised, before the tests start. gtest takes
// ownership of the environment, so nothing here deletes it.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar::gui::AsyncBoxes;
using tessmar_test::pump_until;

// The queue is checked as well as the screen, so a moment with no box showing while others still
// wait does not count as finished.
bool no_box()
{
    return AsyncBoxes::showing() == nullptr && AsyncBoxes::queued() == 0;
}

TEST(AsyncBoxes, ShowOneAtATimeInOrder)
{
    std::vector<int> closed;
    AsyncBoxes::show_message(juce::MessageBoxIconType::WarningIcon, "First", "one", {}, [&] { closed.push_back(1); });
    AsyncBoxes::show_message(juce::MessageBoxIconType::WarningIcon, "Second", "two", {}, [&] { closed.push_back(2); });
    AsyncBoxes::show_message(juce::MessageBoxIconType::InfoIcon, "Third", "three", {}, [&] { closed.push_back(3); });

    // The calls returned at once; only the first box is on screen.
    ASSERT_NE(AsyncBoxes::showing(), nullptr);
    EXPECT_EQ(AsyncBoxes::showing()->getName(), "First");
    EXPECT_TRUE(AsyncBoxes::showing()->isCurrentlyModal());
    EXPECT_EQ(AsyncBoxes::queued(), 2);

    // Each answer closes the box on screen, and the message loop has to run before the next one
    // appears. The queue counts the waiting boxes without the one shown, so it goes from 2 to 1 to
    // 0.
    for (const char* next : { "Second", "Third" })
    {
        ASSERT_TRUE(AsyncBoxes::answer(0));
        ASSERT_TRUE(
            pump_until([&] { return AsyncBoxes::showing() != nullptr && AsyncBoxes::showing()->getName() == next; }))
            << next;
        // The juce::String makes this a comparison of text, not of two pointers.
        EXPECT_EQ(AsyncBoxes::queued(), next == juce::String("Second") ? 1 : 0);
    }
    ASSERT_TRUE(AsyncBoxes::answer(0));
    ASSERT_TRUE(pump_until(no_box));
    EXPECT_EQ(closed, (std::vector<int> { 1, 2, 3 }));
    // With no box left, answering reports false.
    EXPECT_FALSE(AsyncBoxes::answer(0));
}

TEST(AsyncBoxes, OkCancelRunsItsActionOnlyForALiveTarget)
{
    struct Case
    {
        int answer;
        bool target_alive;
        int expected; // -1: the action did not run
    };
    // Button 1 is OK and 0 is Cancel. Both reach the action while the target lives; once it is
    // gone, got keeps its -1 for either button.
    const Case cases[] = { { 1, true, 1 }, { 0, true, 0 }, { 1, false, -1 }, { 0, false, -1 } };
    for (const auto& c : cases)
    {
        auto target = std::make_unique<juce::Component>();
        juce::Component::SafePointer<juce::Component> weak(target.get());
        int got = -1;
        AsyncBoxes::show_ok_cancel(
            juce::MessageBoxIconType::QuestionIcon, "Delete", "Delete it?", [weak] { return weak != nullptr; },
            [&, weak](bool ok)
            {
                // Never reached with a dangling target.
                ASSERT_NE(weak.getComponent(), nullptr);
                got = ok ? 1 : 0;
            });
        ASSERT_NE(AsyncBoxes::showing(), nullptr);
        // The target goes while the box is open, which clears the weak pointer, so the liveness
        // check has to be made when the answer arrives.
        if (!c.target_alive)
            target.reset();
        ASSERT_TRUE(AsyncBoxes::answer(c.answer));
        ASSERT_TRUE(pump_until(no_box));
        // The extra 20 ms give a late callback the chance to run, so -1 means the action was
        // dropped and not merely delayed.
        tessmar_test::pump_messages(20);
        EXPECT_EQ(got, c.expected) << "answer " << c.answer << (c.target_alive ? " alive" : " gone");
    }
}

TEST(Launcher, PassesTheTargetAsOneArgumentWithoutAShell)
{
    const auto dir = juce::File::createTempFile("launcher");
    ASSERT_TRUE(dir.createDirectory());
    const auto out = dir.getChildFile("argument.txt");
    const auto script = dir.getChildFile("opener.sh");
    // The script writes its argument count and first argument, such as 1|target. Writing to a .tmp
    // file and renaming it means that out holds the full text as soon as it exists. The "\n" line
    // ending matters, as a carriage return would become part of the interpreter's name.
    ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out.getFullPathName() +
                                           ".tmp' && mv '" + out.getFullPathName() + ".tmp' '" + out.getFullPathName() +
                                           "'\n",
                                       false, false, "\n"));
    ASSERT_TRUE(script.setExecutePermission(true));
    tessmar::gui::Launcher::set_program(script.getFullPathName());

    const auto marker = dir.getChildFile("pwned");
    // A shell would split the second target at its spaces and run both touch commands, creating
    // the marker file.
    const juce::String targets[] = {
        "https://torv-audio.example/",
        dir.getFullPathName() + "/folder $(touch " + marker.getFullPathName() + ") `touch " + marker.getFullPathName() +
            "` \"quoted\" ; rm -rf x",
    };
    for (const auto& target : targets)
    {
        // Without this, the second wait would end at once on the first target's output.
        out.deleteFile();
        ASSERT_TRUE(tessmar::gui::Launcher::open(target));
        ASSERT_TRUE(pump_until([&] { return out.existsAsFile(); }, 5000));
        EXPECT_EQ(out.loadFileAsString(), "1|" + target);
    }
    EXPECT_FALSE(marker.exists());
    // The launched scripts must have ended before their folder is deleted below.
    EXPECT_TRUE(pump_until([] { return tessmar::gui::Launcher::running() == 0; }, 5000));

    EXPECT_FALSE(tessmar::gui::Launcher::open({}));
    // The program is a shared setting, so it is put back before the script it names disappears.
    tessmar::gui::Launcher::set_program({});
    EXPECT_EQ(tessmar::gui::Launcher::program(), "xdg-open");
    dir.deleteRecursively();
}

TEST(GuiClock, ManualClockDrivesTimeAndModifiersUntilItGoes)
{
    {
        // While this object lives, GuiClock reads from it: 5000 plus 34 gives 5034. The inner
        // scope ends it, and the checks after the scope see the system clock again.
        tessmar::gui::ManualGuiClock clock(5000);
        EXPECT_EQ(tessmar::gui::GuiClock::now_ms(), 5000u);
        clock.advance(34);
        EXPECT_EQ(tessmar::gui::GuiClock::now_ms(), 5034u);
        clock.set_modifiers(juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier));
        EXPECT_TRUE(tessmar::gui::GuiClock::modifiers().isShiftDown());
        // On Linux JUCE's command modifier is the Ctrl key, so the ctrl flag set above satisfies
        // this.
        EXPECT_TRUE(tessmar::gui::GuiClock::modifiers().isCommandDown());
    }
    // The clock first: read after it, the system counter is never behind it.
    const auto clock_ms = tessmar::gui::GuiClock::now_ms();
    // The subtraction is unsigned: a counter just 1 ms behind would wrap to 4294967295 and fail
    // the check.
    EXPECT_LE(juce::Time::getMillisecondCounter() - clock_ms, 1000u);
    EXPECT_FALSE(tessmar::gui::GuiClock::modifiers().isShiftDown());
}

} // namespace
