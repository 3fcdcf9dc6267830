// tessmar-idle-floor: JUCE's message loop woken by the editor's own tick source every PERIOD_MS,
// with nothing to do on the tick, for SECONDS. It measures what the wake-ups alone cost on this
// machine (the kernel's wake and switch, the loop's polls), which the idle editor pays before any
// work of its own: with audio paused the editor must wake every 11 ms to drive the engine.
// With --drive each tick also runs the paused editor's engine drive (one silent 256-sample block
// of a processor that believes an editor is open; its posts for the editor are dropped), and the
// processor's own timer runs from the tick as under an editor: the least a paused editor must do on
// those wake-ups. With --window an empty window of the editor's default size is on screen too: JUCE's
// Linux peer then paints from a timer of its own at the display's refresh rate (100 Hz where the
// server reports none), which the public API cannot slow, so this is the least an editor window costs.
//   tessmar-idle-floor [--drive] [--window] [PERIOD_MS] [SECONDS]
// With DISPLAY set it connects to the X server first, so the loop watches the same descriptors as
// an editor's.
#include "PluginProcessor.h"
#include "gui/gui_clock.h"
#include "gui/tick_timer.h"
#include "gui/x11_host.h"
#include "window/tick_source.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    const bool drive = argc > 1 && std::strcmp(argv[1], "--drive") == 0;
    if (drive)
    {
        --argc;
        ++argv;
    }
    const bool with_window = argc > 1 && std::strcmp(argv[1], "--window") == 0;
    if (with_window)
    {
        --argc;
        ++argv;
    }
    const int period_ms = argc > 1 ? std::atoi(argv[1]) : 11;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 16;
    if (period_ms < 1 || period_ms > 1000 || seconds < 1 || seconds > 3600)
    {
        std::fprintf(stderr, "usage: tessmar-idle-floor [--drive] [--window] [PERIOD_MS 1..1000] [SECONDS 1..3600]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce_init;
    if (std::getenv("DISPLAY") != nullptr)
        juce::Desktop::getInstance().getDisplays();

    std::unique_ptr<KALPAudioProcessor> processor;
    if (drive)
    {
        // A second of host blocks first, as in a session the host has since paused.
        processor = std::make_unique<KALPAudioProcessor>();
        processor->set_editor_open(true);
        processor->prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 48000 / 256; ++i)
        {
            block.clear();
            midi.clear();
            processor->processBlock(block, midi);
        }
        tessmar::gui::TimerService::instance().add_driver();
        tessmar::gui::TimerService::instance().adopt(processor->message_timer());
    }

    std::unique_ptr<juce::Component> window;
    if (with_window && std::getenv("DISPLAY") != nullptr)
    {
        tessmar::gui::install_host_x_error_handler();
        window = std::make_unique<juce::Component>();
        window->setOpaque(true);
        window->setBounds(0, 0, 1408, 264);
        window->addToDesktop(0);
        window->setVisible(true);
    }
    int64_t ticks = 0;
    int64_t drives = 0;
    tessmar::editor::TickSource source(
        [&]
        {
            ++ticks;
            if (processor == nullptr)
                return;
            if (processor->editor_drive_silent_block())
                ++drives;
            tessmar::gui::TimerService::instance().run(tessmar::gui::GuiClock::now_ms());
        });
    source.start(period_ms);
    juce::Timer::callAfterDelay(seconds * 1000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    source.stop();
    window.reset();
    if (processor != nullptr)
    {
        tessmar::gui::TimerService::instance().release(processor->message_timer());
        tessmar::gui::TimerService::instance().remove_driver();
    }
    std::printf("%lld ticks (%lld drives) in %d s\n", static_cast<long long>(ticks), static_cast<long long>(drives),
                seconds);
    return ticks > 0 ? 0 : 1;
}
