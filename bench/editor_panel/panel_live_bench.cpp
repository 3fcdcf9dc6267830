// A panel paint at 1200 x 800 with every moving family at work (goal under 8 ms): 40 knobs that
// the engine moves, 2 visualiser traces (each drawn nine times), 4 playheads over curve displays,
// the trail of one with its glow (a sprite of the panel's height) and the MIDI-learn overlay. Each family alone is measured too, so its
// share is its time less the steady paint's (the "families" argument is a bit set: 1 knobs,
// 2 traces, 4 playheads, 8 trail glow, 16 MIDI learn; the glow needs the playheads' displays, so
// its share is 12 less 4). Runs without an X display.
#include "panel/KALP_FINAL_FX_PANEL.h"
#include "panel/element_props.h"
#include "panel_family_fixtures.h"

#include "KALP_SHAPE_Store.h"
#include "panel_access.h"
#include "preferences.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using tessmar_test::placed;

constexpr int kKnobs = 1, kTraces = 2, kPlayheads = 4, kGlow = 8, kMidiLearn = 16, kAll = 31;

// 40 knobs in five rows over the upper part and four displays of 16 curve segments below them.
struct LivePanel
{
    explicit LivePanel(int families)
        : on(families)
    {
        panel.stopTimer();
        panel.setSize(1200, 800);
        panel.setVisible(true);
        auto* list = new std::vector<FFX_Element*>();
        for (int k = 0; k < 40; ++k)
        {
            // Placed on a 1000 x 400 grid: the fractions hold for any panel size.
            FFX_Element* e = placed(17, "K", 20.0f + 120.0f * static_cast<float>(k % 8),
                                    10.0f + 48.0f * static_cast<float>(k / 8), 48, 48);
            tessmar_test::set_colour(*e, 4, juce::Colours::white);
            tessmar_test::set_colour(*e, 6, juce::Colours::skyblue);
            e->params[12] = 0.35f;
            e->params[13] = 0.95f;
            e->params[14] = 0.5f;
            e->host_param_position = k;
            list->push_back(e);
        }
        for (int d = 0; d < 4; ++d)
        {
            std::vector<std::array<float, 4>> segments;
            for (int s = 0; s < 16; ++s)
                segments.push_back({ s / 16.0f, 0.5f + 0.4f * std::sin(s * 0.7f), (s + 1) / 16.0f,
                                     0.5f + 0.4f * std::sin((s + 1) * 0.7f) });
            FFX_Element* e = placed(9, "D", 20.0f + 245.0f * static_cast<float>(d), 260.0f, 230, 130);
            e->shape = tessmar_test::make_store(segments);
            e->grid_x = 8;
            e->grid_y = 4;
            for (const int c : { 3, 4, 5, 6 })
                tessmar_test::set_colour(*e, c, juce::Colours::orange);
            // The modulated position's trail, on the first display.
            const float trail[6] = { 0.3f, 0.6f, 0.5f, 0.4f, d == 0 ? 1.0f : 0.0f, d == 0 ? 0.5f : 0.0f };
            std::copy(std::begin(trail), std::end(trail), std::begin(e->trail));
            list->push_back(e);
        }
        panel.set_FFX_List_And_Rebuild_PANEL(list);
        panel.set_engine_alive(true);
        panel.set_host_transport(true, false);
        if (on & kTraces)
            for (size_t k = 0; k < 2; ++k)
            {
                const auto r = panel.element_pixels(*panel.element(40 + static_cast<int>(k)));
                juce::Image trace(juce::Image::ARGB, juce::roundToInt(r.getWidth()), juce::roundToInt(r.getHeight()),
                                  true);
                juce::Graphics g(trace);
                g.setColour(juce::Colours::lightgreen);
                for (int x = 0; x < trace.getWidth(); ++x)
                    g.fillRect(x, trace.getHeight() / 2 + static_cast<int>(30.0f * std::sin(x * 0.1f)), 1, 2);
                PanelAccess::show_trace(panel, k, trace, 40 + static_cast<int>(k),
                                        { static_cast<float>(trace.getWidth() / 3) });
            }
        // Without playheads the displays are ones without a curve: no playhead, no trail.
        if (!(on & (kPlayheads | kGlow)))
            for (int d = 0; d < 4; ++d)
                panel.element(40 + d)->props[tessmar::panel::prop::no_curve_draw] = 1;
        panel.set_Preference(tessmar::kPrefHideGlow, (on & kGlow) != 0, false);
        if (on & kMidiLearn)
        {
            panel.set_midi_learn_mode(true);
            // The heading's flash is over.
            PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Flash, 0.0f);
            PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Fade, 1.0f);
            auto* map = new std::vector<MIDIMAP_Structure*>();
            for (int k = 0; k < 40; k += 2)
                map->push_back(new MIDIMAP_Structure { 1, 20 + k, k });
            panel.take_MIDI_Map(map);
            PanelAccess::arm_midi_learn(panel, 3);
            PanelAccess::set_fade(panel, &tessmar::panel::PanelFades::MIDI_Learn_Blink, 1.0f);
            PanelAccess::hover_element(panel, 5);
        }
        paint();
    }
    void paint()
    {
        juce::Graphics g(screen);
        panel.FFX_OR_paint(g);
    }
    // What one engine feed changes before the paint.
    void step()
    {
        v = v > 0.98f ? 0.0f : v + 0.013f;
        if (on & kKnobs)
            for (int k = 0; k < 40; ++k)
                panel.set_FFX_UPDATE_PANEL({ .out = v,
                                             .follow = std::fmod(v + 0.025f * k, 1.0f),
                                             .has_child = true,
                                             .panel_index = k,
                                             .shape_count = 1 });
        for (int d = 0; d < 4; ++d)
            panel.element(40 + d)->knob = std::fmod(v + 0.2f * d, 1.0f);
    }

    int on;
    KALP_FINAL_FX_PANEL panel;
    juce::Image screen { juce::Image::ARGB, 1200, 800, true };
    float v = 0.0f;
};

void BM_PanelLivePaint(benchmark::State& state)
{
    LivePanel p(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        p.step();
        p.paint();
    }
    state.counters["live_knobs"] = (p.on & kKnobs) != 0 ? 40 : 0;
}
BENCHMARK(BM_PanelLivePaint)
    ->ArgName("families")
    ->Arg(0)
    ->Arg(kKnobs)
    ->Arg(kTraces)
    ->Arg(kPlayheads)
    ->Arg(kPlayheads | kGlow)
    ->Arg(kMidiLearn)
    ->Arg(kAll)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace
