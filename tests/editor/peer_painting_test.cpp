// While an editor is open its tick paints the windows: JUCE's window peers keep only a slow timer of
// their own, and a mark painted by the tick is on screen at once.
// Before the X headers, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

// The pixels are read back through JUCE's X window-system class, behind the module's opt-in switch.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui/gui_clock.h"
#include "gui/repaint_batch.h"
#include "gui/tick_timer.h"
#include "message_dispatch.h"
#include "presets/KALP_VUMETER.h"
#include "window/peer_painting.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace
{

using tessmar::editor::PeerPainting;

using tessmar_test::pump_for;

struct CountingWindow : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::darkred);
    }
    int paints = 0;
};

// Pumps messages until the window has painted once more; false after `limit_ms` without.
bool painted_within(CountingWindow& window, uint32_t limit_ms)
{
    const int before = window.paints;
    const uint32_t end = juce::Time::getMillisecondCounter() + limit_ms;
    while (window.paints == before && static_cast<int32_t>(juce::Time::getMillisecondCounter() - end) < 0)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return window.paints != before;
}

std::vector<std::optional<double>> display_rates()
{
    std::vector<std::optional<double>> rates;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        rates.push_back(display.verticalFrequencyHz);
    return rates;
}

TEST(PeerPainting, TheTickPaintsWhileThePeersKeepASlowBackstop)
{
    if (!PeerPainting::active() && juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    const auto before = display_rates();
    {
        PeerPainting::Scope scope;
        ASSERT_TRUE(PeerPainting::active());
        for (const auto& rate : display_rates())
            EXPECT_EQ(rate, PeerPainting::kBackstopHz);
        {
            PeerPainting::Scope nested; // a second editor
        }
        EXPECT_TRUE(PeerPainting::active());

        CountingWindow window;
        window.setBounds(20, 20, 120, 80);
        window.addToDesktop(0);
        window.setVisible(true);
        pump_for(300);

        // The peer's own timer still paints, once a second: a mark left alone shows within it.
        window.repaint();
        ASSERT_TRUE(painted_within(window, 2500)) << "the backstop must paint what nobody else does";
        // Just after the backstop's paint, a new mark waits (JUCE's own timer would paint it within
        // 10 ms) until the tick paints it, at once.
        window.repaint();
        const int waiting = window.paints;
        pump_for(300);
        EXPECT_EQ(window.paints, waiting) << "the peer painted on its own at its old rate";
        // The tick paints at once, unless the screen has not yet taken its last picture (a busy
        // machine): then at one of its next ticks, still long before the backstop.
        const uint32_t asked = juce::Time::getMillisecondCounter();
        PeerPainting::paint_pending();
        while (window.paints == waiting && juce::Time::getMillisecondCounter() - asked < 300)
        {
            pump_for(5);
            PeerPainting::paint_pending();
        }
        EXPECT_EQ(window.paints, waiting + 1) << "the tick's paint must reach the window";
        // Nothing marked: nothing painted.
        pump_for(50);
        PeerPainting::paint_pending();
        EXPECT_EQ(window.paints, waiting + 1);
        window.removeFromDesktop();
    }
    EXPECT_FALSE(PeerPainting::active());
    EXPECT_EQ(display_rates(), before) << "the displays' own rates come back with the last editor";
}

// The window's pixels as the X server holds them, 0xRRGGBB, row by row.
std::vector<uint32_t> screen_pixels(juce::Component& top, juce::Rectangle<int> area)
{
    std::vector<uint32_t> out;
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = top.getPeer();
    if (windowing == nullptr || peer == nullptr)
        return out;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    auto* display = windowing->getDisplay();
    x->xSync(display, False);
    auto* image = x->xGetImage(display, reinterpret_cast<::Window>(peer->getNativeHandle()), area.getX(), area.getY(),
                               static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                               AllPlanes, ZPixmap);
    if (image == nullptr)
        return out;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int i = 0; i < area.getWidth(); ++i)
        {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
            out.push_back(row[i] & 0xffffffu);
        }
    x->xDestroyImage(image);
    return out;
}

// JUCE's own way: a mark the peer paints into its shared-memory picture, once the server has taken
// the last one.
void paint_through_peer(juce::Component& top, juce::Rectangle<int> area)
{
    top.repaint(area);
    for (int tries = 0; tries < 500; ++tries)
    {
        if (PeerPainting::paint_pending())
            break;
        pump_for(2);
    }
    // Its notice too, so that the next case starts with nothing in flight.
    for (int tries = 0; tries < 500 && !PeerPainting::paint_pending(); ++tries)
        pump_for(2);
}

// The peer's pictures the server has not yet said it has taken.
int shm_paints_in_flight(juce::Component& top)
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowing == nullptr
               ? 0
               : windowing->getNumPaintsPendingForWindow(reinterpret_cast<::Window>(top.getPeer()->getNativeHandle()));
}

// A window of the editor's kind: an opaque back, an opaque child drawing what a meter draws
// (fractional edges, blended colours, text) and a dimming over the children, as the preset bar's.
struct LayeredWindow : juce::Component
{
    struct Child : juce::Component
    {
        Child() { setOpaque(true); }
        void paint(juce::Graphics& g) override
        {
            ++paints;
            g.fillAll(juce::Colours::black);
            g.setColour(juce::Colour(0x73e0e0e0u).interpolatedWith(juce::Colour(0xccff0000u), shade));
            g.fillRect(juce::Rectangle<float>(0.7f, 0.7f, level * (static_cast<float>(getWidth()) - 1.4f), 9.6f));
            g.setColour(juce::Colours::white.withAlpha(0.6f));
            g.setFont(juce::Font(9.0f, juce::Font::italic));
            g.drawFittedText(juce::String(level * 100.0f, 1) + " dB", getLocalBounds().reduced(2),
                             juce::Justification::bottomRight, 1, 0.5f);
        }
        float level = 0.5f;
        float shade = 0.0f;
        int paints = 0;
    };

    LayeredWindow()
    {
        setOpaque(true);
        addAndMakeVisible(child);
        child.setBounds(37, 11, 97, 23);
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff203040u));
        g.setColour(juce::Colours::orange);
        g.drawEllipse(getLocalBounds().toFloat().reduced(3.3f), 1.7f);
    }
    void paintOverChildren(juce::Graphics& g) override
    {
        if (dim > 0.0f)
            g.fillAll(juce::Colours::black.withAlpha(dim));
    }
    Child child;
    float dim = 0.0f;
};

TEST(PeerPainting, AnAreaPutAtOnceHoldsThePixelsThePeerWouldPaint)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty() ||
        juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        GTEST_SKIP() << "no X display";
    using Area = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        Area area;                                 // in the window
        std::function<void(LayeredWindow&)> state; // what the put shows
        bool put;                                  // paint_now takes it
    };
    const std::vector<Case> cases = {
        { "the child whole", { 37, 11, 97, 23 }, [](LayeredWindow& w) { w.child.level = 0.83f; }, true },
        { "columns round a bar's end", { 70, 11, 9, 12 }, [](LayeredWindow& w) { w.child.level = 0.371f; }, true },
        { "across the child's edge", { 30, 5, 40, 40 }, [](LayeredWindow& w) { w.child.shade = 0.4f; }, true },
        { "under a dimming parent",
          { 37, 11, 97, 23 },
          [](LayeredWindow& w)
          {
              w.dim = 0.35f;
              w.child.level = 0.9f;
          },
          true },
        { "the window whole, too large for a plain put",
          { 0, 0, 400, 200 },
          [](LayeredWindow& w) { w.child.level = 0.2f; },
          false },
    };
    PeerPainting::Scope scope;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LayeredWindow window;
        window.setBounds(20, 20, 400, 200);
        ASSERT_GT(400 * 200, PeerPainting::kMaxPutPixels) << "the whole window must be too large for a put";
        window.addToDesktop(0);
        window.setVisible(true);
        pump_for(200);
        paint_through_peer(window, window.getLocalBounds());

        // What the peer paints for the case's state.
        c.state(window);
        paint_through_peer(window, window.getLocalBounds());
        const auto wanted = screen_pixels(window, c.area);
        ASSERT_EQ(wanted.size(), static_cast<size_t>(c.area.getWidth() * c.area.getHeight()));
        const auto outside = screen_pixels(window, { 0, 0, 8, 8 });

        // The screen shows something else; then the case's state comes through a batch, as the
        // meters' repaints do.
        const float level = window.child.level;
        const float shade = window.child.shade;
        window.child.level = 0.05f;
        window.child.shade = 1.0f - shade;
        paint_through_peer(window, window.getLocalBounds());
        ASSERT_NE(screen_pixels(window, c.area), wanted) << "the case must change what the screen shows";
        window.child.level = level;
        window.child.shade = shade;

        const int64_t puts = PeerPainting::puts();
        const int paints = window.child.paints;
        const int in_flight = shm_paints_in_flight(window);
        tessmar::gui::repaint_batch::open();
        tessmar::gui::repaint_batch::repaint(window, c.area);
        tessmar::gui::repaint_batch::close();
        if (c.put)
        {
            EXPECT_EQ(PeerPainting::puts(), puts + 1);
            EXPECT_EQ(window.child.paints, paints + (c.area.intersects(window.child.getBounds()) ? 1 : 0));
            EXPECT_EQ(shm_paints_in_flight(window), in_flight) << "a plain put leaves no notice to wait for";
            // Already on the screen: no server notice and no further paint are needed.
            EXPECT_EQ(screen_pixels(window, c.area), wanted);
            PeerPainting::paint_pending();
            EXPECT_EQ(window.child.paints, paints + (c.area.intersects(window.child.getBounds()) ? 1 : 0))
                << "the area was painted twice";
        }
        else
        {
            EXPECT_EQ(PeerPainting::puts(), puts);
            paint_through_peer(window, {});
            EXPECT_EQ(screen_pixels(window, c.area), wanted);
        }
        EXPECT_EQ(screen_pixels(window, { 0, 0, 8, 8 }), outside);
        window.removeFromDesktop();
    }
}

// The level meter with audio running: one paint and one put per tick that moves a bar, nothing on a
// tick that moves nothing, and the screen holds the meter as the peer paints it whole.
TEST(PeerPainting, AMeterTickIsOnePaintAndOnePut)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty() ||
        juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        GTEST_SKIP() << "no X display";
    struct CountingMeter : KALP_VUMETER
    {
        CountingMeter()
            : KALP_VUMETER(KALP_VUMETER::kind_in)
        {
        }
        void paint(juce::Graphics& g) override
        {
            ++paints;
            KALP_VUMETER::paint(g);
        }
        int paints = 0;
    };
    PeerPainting::Scope scope;
    tessmar::gui::ManualGuiClock clock;
    auto& service = tessmar::gui::TimerService::instance();
    service.add_driver();
    {
        juce::Component window;
        window.setOpaque(true);
        window.setBounds(30, 30, 300, 60);
        CountingMeter meter;
        window.addAndMakeVisible(meter);
        meter.setBounds(41, 7, 163, 28);
        window.addToDesktop(0);
        window.setVisible(true);
        pump_for(200);
        // The meter's first tick asks for all of it.
        clock.advance(KALP_VUMETER::kTimerMs);
        service.run(clock.now());
        paint_through_peer(window, window.getLocalBounds());

        const float peaks[] = { 0.7f, 0.7f, 0.0f, 1.0f, 0.3f };
        for (const float peak : peaks)
        {
            SCOPED_TRACE(peak);
            meter.report(peak, peak * 0.5f);
            const int64_t puts = PeerPainting::puts();
            const int paints = meter.paints;
            const int in_flight = shm_paints_in_flight(window);
            clock.advance(KALP_VUMETER::kTimerMs);
            service.run(clock.now());
            EXPECT_EQ(meter.paints, paints + 1);
            EXPECT_EQ(PeerPainting::puts(), puts + 1);
            EXPECT_EQ(shm_paints_in_flight(window), in_flight);
            PeerPainting::paint_pending();
            EXPECT_EQ(meter.paints, paints + 1) << "the peer painted the meter again";

            const auto shown = screen_pixels(window, meter.getBounds());
            paint_through_peer(window, meter.getBounds());
            EXPECT_EQ(shown, screen_pixels(window, meter.getBounds()));
        }
        // With the bars at rest nothing is painted or put.
        for (int i = 0; i < 200; ++i)
        {
            clock.advance(KALP_VUMETER::kTimerMs);
            service.run(clock.now());
        }
        const int64_t puts = PeerPainting::puts();
        const int paints = meter.paints;
        clock.advance(KALP_VUMETER::kTimerMs);
        service.run(clock.now());
        EXPECT_EQ(PeerPainting::puts(), puts);
        EXPECT_EQ(meter.paints, paints);
        window.removeFromDesktop();
    }
    service.remove_driver();
}

} // namespace
