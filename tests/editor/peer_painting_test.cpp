// Marks reach the windows promptly and nothing is painted without one. In a build that reaches JUCE's
// internals, while an editor is open its tick paints the windows: JUCE's window peers keep only a
// slow timer of their own, and a mark painted by the tick is on screen at once.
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
#include <cstdlib>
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

// Whoever paints, a window's mark is painted within a few display frames, and a window left without
// marks is not painted over and over (the X server may expose it once).
TEST(PeerPainting, AMarkIsPaintedOnceWithinAFewFramesAndNothingElse)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    PeerPainting::Scope scope;
    CountingWindow window;
    window.setBounds(20, 20, 120, 80);
    window.addToDesktop(0);
    window.setVisible(true);
    pump_for(300);
    for (int round = 0; round < 5; ++round)
    {
        const int before = window.paints;
        window.repaint();
        // The editor's tick asks for what is marked; JUCE's peers paint it on their own otherwise.
        const uint32_t asked = juce::Time::getMillisecondCounter();
        while (window.paints == before && juce::Time::getMillisecondCounter() - asked < 200)
        {
            PeerPainting::paint_pending();
            pump_for(2);
        }
        EXPECT_GT(window.paints, before) << "round " << round;
        EXPECT_LT(juce::Time::getMillisecondCounter() - asked, 100u) << "round " << round;
        pump_for(60);
    }
    const int settled = window.paints;
    for (int i = 0; i < 30; ++i)
    {
        PeerPainting::paint_pending();
        pump_for(10);
    }
    EXPECT_LE(window.paints - settled, 1) << "painted again and again without a mark";
    window.removeFromDesktop();
}

TEST(PeerPainting, TheTickPaintsWhileThePeersKeepASlowBackstop)
{
    if (!PeerPainting::available())
        GTEST_SKIP() << "this build leaves the painting to JUCE's peers";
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

// Equal but for the area's outermost pixels, which may differ by one step per channel: where the
// window paints an area itself, its parents' anti-aliased edges cut by the area's edge depend on
// how far the peer's painted region reached, and JUCE merges a mark with any other pending one.
bool equal_but_cut_edges(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, juce::Rectangle<int> area)
{
    if (a.size() != b.size() || a.size() != static_cast<size_t>(area.getWidth() * area.getHeight()))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] == b[i])
            continue;
        const int x = static_cast<int>(i % static_cast<size_t>(area.getWidth()));
        const int y = static_cast<int>(i / static_cast<size_t>(area.getWidth()));
        if (x != 0 && y != 0 && x != area.getWidth() - 1 && y != area.getHeight() - 1)
            return false;
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xffu) - static_cast<int>((b[i] >> shift) & 0xffu)) > 1)
                return false;
    }
    return true;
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
    if (!PeerPainting::available())
        GTEST_SKIP() << "this build leaves the painting to JUCE's peers";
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
    if (!PeerPainting::available())
        GTEST_SKIP() << "this build leaves the painting to JUCE's peers";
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


// The preset bar's arrangement in small, around a real meter: a frame with a fading cover over its
// children, a bar that dims its children, the In and Out meters, and a help box above them that can
// slide over them. A tool's paint watchers can sit on every part.
struct MeterWindow : juce::Component
{
    struct Frame : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
        void paintOverChildren(juce::Graphics& g) override
        {
            if (cover > 0.0f)
                g.fillAll(juce::Colours::black.withAlpha(cover));
        }
        float cover = 0.0f;
    };
    struct Bar : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            g.fillAll(juce::Colour(0xff0a0c0eu));
            g.setColour(juce::Colours::grey);
            g.drawEllipse(getLocalBounds().toFloat().reduced(2.5f), 1.3f);
        }
        void paintOverChildren(juce::Graphics& g) override
        {
            if (dim > 0.0f)
                g.fillAll(juce::Colours::black.withAlpha(dim));
        }
        float dim = 0.0f;
    };
    struct HelpBox : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xc0305070u)); }
    };
    // Paints its component as the component would itself, as the editor host's watchers do.
    struct Watcher : PeerPainting::PaintThrough
    {
        explicit Watcher(juce::Component& c)
            : owner(c)
        {
        }
        void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, true); }
        bool invalidateAll() override { return true; }
        bool invalidate(const juce::Rectangle<int>&) override { return true; }
        void releaseResources() override {}
        juce::Component& owner;
    };

    MeterWindow(int w, int h)
    {
        setOpaque(true);
        addAndMakeVisible(frame);
        frame.addAndMakeVisible(bar);
        bar.addAndMakeVisible(meter);
        bar.addAndMakeVisible(other);
        bar.addChildComponent(help);
        frame.setBounds(0, 0, 400, 120);
        bar.setBounds(7, 11, 380, 90);
        meter.setBounds(93, 5, w, h);
        other.setBounds(93, 5 + h, w, h);
        other.level[0] = 0.6f;
        other.level[1] = 0.3f;
    }
    void watch()
    {
        juce::Component* const parts[] = { &frame, &bar, &meter, &other, &help };
        for (auto* c : parts)
            c->setCachedComponentImage(new Watcher(*c));
    }
    Frame frame;
    Bar bar;
    KALP_VUMETER meter { KALP_VUMETER::kind_in };
    KALP_VUMETER other { KALP_VUMETER::kind_out };
    HelpBox help;
};

// A meter's tick area painted by the meter alone holds the pixels JUCE paints for the whole window:
// over levels, colours (clip red, hover grey), sizes, hover (held values, scale) and the bypass text.
// Whatever draws over the meter (the bar's dimming, the frame's cover, the help box) makes the whole
// window paint the area instead, as does an area reaching past the meter.
TEST(PeerPainting, AMeterPaintedAloneHoldsThePixelsOfTheWholeWindow)
{
    if (!PeerPainting::available())
        GTEST_SKIP() << "this build leaves the painting to JUCE's peers";
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty() ||
        juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        GTEST_SKIP() << "no X display";
    enum class Area
    {
        whole,
        bar_end,   // the columns round the left bar's end, as a tick asks
        both_ends, // those columns of both meters, as one tick of both asks
        past_edge
    };
    struct Case
    {
        const char* name;
        int w, h;
        float level[2];
        float clip[2];
        float hover;
        float held[2];
        bool stopped;
        Area area;
        std::function<void(MeterWindow&)> over; // what else the window shows
        int alone;                              // meters painting their parts alone
    };
    const auto nothing = [](MeterWindow&) {};
    const std::vector<Case> cases = {
        { "bars at rest colour", 163, 28, { 0.37f, 0.52f }, {}, 0.0f, {}, false, Area::whole, nothing, 1 },
        { "a bar's end", 163, 28, { 0.371f, 0.2f }, {}, 0.0f, {}, false, Area::bar_end, nothing, 1 },
        { "full and fading red", 163, 28, { 1.0f, 0.99f }, { 1.0f, 0.45f }, 0.0f, {}, false, Area::whole, nothing, 1 },
        { "both meters' ends", 163, 28, { 0.45f, 0.3f }, { 0.0f, 0.2f }, 0.0f, {}, false, Area::both_ends, nothing, 2 },
        { "red bar's end", 163, 28, { 0.93f, 0.1f }, { 0.3f, 0.0f }, 0.0f, {}, false, Area::bar_end, nothing, 1 },
        { "half hover: held values and scale",
          163,
          28,
          { 0.5f, 0.61f },
          {},
          0.5f,
          { -3.2f, -12.7f },
          false,
          Area::whole,
          nothing,
          1 },
        { "full hover, no room for the scale",
          60,
          30,
          { 0.2f, 0.8f },
          { 0.0f, 0.6f },
          1.0f,
          { -61.0f, -0.4f },
          false,
          Area::whole,
          nothing,
          1 },
        { "half height, hover bar's end",
          97,
          14,
          { 0.66f, 0.66f },
          {},
          0.8f,
          { -7.5f, -7.5f },
          false,
          Area::bar_end,
          nothing,
          1 },
        { "wide and low", 240, 17, { 0.05f, 0.9f }, {}, 0.2f, { -25.0f, -1.0f }, false, Area::whole, nothing, 1 },
        { "bypass text", 163, 28, { 0.3f, 0.3f }, {}, 0.0f, {}, true, Area::whole, nothing, 1 },
        { "watched by a tool",
          163,
          28,
          { 0.44f, 0.1f },
          { 0.2f, 0.0f },
          0.3f,
          { -6.0f, -20.0f },
          false,
          Area::whole,
          [](MeterWindow& w) { w.watch(); },
          1 },
        { "the help box elsewhere",
          163,
          28,
          { 0.7f, 0.2f },
          {},
          0.0f,
          {},
          false,
          Area::whole,
          [](MeterWindow& w)
          {
              w.help.setBounds(300, 5, 60, 60);
              w.help.setVisible(true);
          },
          1 },
        { "the bar dimmed",
          163,
          28,
          { 0.37f, 0.52f },
          {},
          0.4f,
          { -3.0f, -9.0f },
          false,
          Area::whole,
          [](MeterWindow& w) { w.bar.dim = 0.35f; },
          0 },
        { "the frame's cover",
          163,
          28,
          { 0.8f, 0.1f },
          { 0.5f, 0.0f },
          0.0f,
          {},
          false,
          Area::bar_end,
          [](MeterWindow& w) { w.frame.cover = 0.7f; },
          0 },
        { "the help box over the meter",
          163,
          28,
          { 0.7f, 0.2f },
          {},
          0.0f,
          {},
          false,
          Area::whole,
          [](MeterWindow& w)
          {
              w.help.setBounds(200, 0, 100, 60);
              w.help.setVisible(true);
          },
          0 },
        { "an area past the meter", 163, 28, { 0.6f, 0.4f }, {}, 0.0f, {}, false, Area::past_edge, nothing, 0 },
    };
    PeerPainting::Scope scope;
    tessmar::gui::ManualGuiClock clock; // the meters' timers do not run
    auto& service = tessmar::gui::TimerService::instance();
    service.add_driver();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeterWindow window(c.w, c.h);
        window.setBounds(40, 40, 400, 120);
        c.over(window);
        window.addToDesktop(0);
        window.setVisible(true);
        pump_for(200);
        auto& m = window.meter;
        const auto show = [&](bool scrambled)
        {
            for (int i = 0; i < 2; ++i)
            {
                m.level[i] = scrambled ? 1.0f - c.level[i] : c.level[i];
                m.clip[i] = scrambled ? 0.9f - c.clip[i] : c.clip[i];
                m.held_db[i] = scrambled ? c.held[i] - 11.0f : c.held[i];
            }
            m.hover = scrambled ? 1.0f - c.hover : c.hover;
            m.host_stopped = scrambled != c.stopped;
        };
        const float end = 0.7f + c.level[0] * (static_cast<float>(c.w) - 1.4f);
        const auto in_meter = c.area == Area::bar_end || c.area == Area::both_ends
                                  ? juce::Rectangle<int>(static_cast<int>(end) - 2, 0, 5, c.h / 2 + 1)
                                  : m.getLocalBounds();
        auto asked = in_meter + m.getPosition();
        if (c.area == Area::past_edge)
            asked = m.getBounds().expanded(3);
        if (c.area == Area::both_ends)
            asked = asked.withBottom(window.other.getBottom());
        const auto area = window.getLocalArea(&window.bar, asked).getIntersection(window.getLocalBounds());

        // What JUCE paints: for the whole window, and for the area alone as the peer paints a mark.
        // Anti-aliased edges of the parents' drawing cut by the area's edge may differ from the
        // whole by a step; the meter alone draws exactly what both give.
        show(false);
        paint_through_peer(window, window.getLocalBounds());
        const auto whole = screen_pixels(window, area);
        ASSERT_EQ(whole.size(), static_cast<size_t>(area.getWidth() * area.getHeight()));
        const auto scramble = [&]
        {
            show(true);
            paint_through_peer(window, window.getLocalBounds());
            show(false);
        };
        scramble();
        ASSERT_NE(screen_pixels(window, area), whole) << "the case must change what the screen shows";
        paint_through_peer(window, area);
        const auto wanted = screen_pixels(window, area);
        if (c.alone > 0)
        {
            EXPECT_EQ(wanted, whole);
        }
        scramble();

        const int64_t puts = PeerPainting::puts();
        const int64_t alone = PeerPainting::sole_paints();
        tessmar::gui::repaint_batch::open();
        if (c.area == Area::bar_end || c.area == Area::whole)
            tessmar::gui::repaint_batch::repaint(m, in_meter);
        else
            tessmar::gui::repaint_batch::repaint(window.bar, asked);
        tessmar::gui::repaint_batch::close();
        EXPECT_EQ(PeerPainting::puts(), puts + 1);
        EXPECT_EQ(PeerPainting::sole_paints(), alone + c.alone);
        if (c.alone > 0)
        {
            EXPECT_EQ(screen_pixels(window, area), wanted);
        }
        else
        {
            EXPECT_TRUE(equal_but_cut_edges(screen_pixels(window, area), wanted, area));
        }
        window.removeFromDesktop();
    }
    service.remove_driver();
}

} // namespace
