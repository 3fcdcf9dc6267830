// The visual panel's element model: adopting a 255-element list with everything the panel derives
// from it (goal under 1 ms), and one drag step of a knob against a real host parameter (goal under
// 0.1 ms, so a gesture reaches the screen within one 5 ms frame tick). Runs without an X display.
#include "element_fixtures.h"

#include "root_engine.h"
#include "settled_editor.h"

#include "Engine_FX_Chain.h"
#include "panel_access.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

using tessmar_test::ElementDef;

// A full list that exercises every derived table: switches that hide and show groups, curve
// displays with 64-segment curves and range, offset and shape controls linked to them, visualiser
// buttons and outputs, and knobs in the groups.
std::vector<FFX_Element*>* full_list()
{
    std::vector<std::pair<int, ElementDef>> at;
    for (int i = 0; i < 255; ++i)
    {
        const int group = (i / 8) % 12;
        const std::string link = std::to_string(1 + (i / 8) % 4);
        switch (i % 8)
        {
            case 0:
                at.push_back({ i, { 23, (i % 16 == 0 ? "SW:H(" : "SW:S(") + std::to_string(group) + ")", 1.0f } });
                break;
            case 1:
                at.push_back({ i, { 10, "D:VISUALDST" + link, 0.0f, 0.5f, group } });
                break;
            case 2:
                at.push_back({ i, { 17, "R:VISUALRNG" + link, 0.0f, 0.3f, group } });
                break;
            case 3:
                at.push_back({ i, { 17, "O:VISUALOFS" + link, 0.0f, 0.6f, group } });
                break;
            case 4:
                at.push_back({ i, { 17, "S:VISUALSHP" + link, 0.0f, 0.1f, group } });
                break;
            default:
                at.push_back({ i, { 9, "K", 0.0f, 0.5f, group } });
                break;
        }
    }
    at[8 * 3].second.label = "IN:INVISU1";
    at[8 * 4].second.label = "OUT:INVISU2";
    at[8 * 5 + 5].second.label = "V:OUTVISU1:OUTVISU2";
    auto* list = tessmar_test::make_list(255, at);
    std::vector<std::array<float, 4>> segments;
    for (int s = 0; s < 64; ++s)
        segments.push_back({ s / 64.0f, (s % 2) * 1.0f, (s + 1) / 64.0f, ((s + 1) % 2) * 1.0f });
    for (auto* e : *list)
        if (e->type == 10)
            e->shape = tessmar_test::make_store(segments);
    return list;
}

// The editor's own panel, its timer stopped so only the benchmark drives it.
struct OpenPanel : SettledEditor
{
    OpenPanel() { panel->stopTimer(); }
    KALP_FINAL_FX_PANEL* panel = editor->main_frame->panel.get();
};

void BM_PanelAdopt255Elements(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    OpenPanel open;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* list = full_list();
        state.ResumeTiming();
        // Includes freeing the list adopted before.
        benchmark::DoNotOptimize(open.panel->set_FFX_List_And_Rebuild_PANEL(list));
    }
    // What the last adoption derived, so the list is seen to exercise the tables.
    int links = 0, disabled = 0, copies = 0;
    for (size_t i = 0; i < 255; ++i)
    {
        links += PanelAccess::links(*open.panel).Visual_Link_Target[i] >= 0;
        disabled += !PanelAccess::masters(*open.panel).FFX_Active[i];
        copies += PanelAccess::model(*open.panel).FFX_Short_Shape[i] != nullptr;
    }
    state.counters["links"] = links;
    state.counters["disabled"] = disabled;
    state.counters["curve_copies"] = copies;
    open.editor->timerCallback();
}
BENCHMARK(BM_PanelAdopt255Elements)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_PanelDragStep(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    OpenPanel open;
    auto* records = static_cast<tessmar::RootEngine*>(open.processor.get_engine())->root()->HOST_PARAM_vector;
    int float_at = -1;
    for (size_t k = 0; k < records->size() && float_at < 0; ++k)
        if (const auto* r = (*records)[k]; r != nullptr && !r->is_choice && r->param != nullptr)
            float_at = static_cast<int>(k);
    if (float_at < 0)
    {
        state.SkipWithError("no continuous host parameter");
        return;
    }
    open.panel->attach_host_parameters(records);
    auto* list = full_list();
    const int knob = 5;
    (*list)[knob]->host_param_position = float_at;
    open.panel->set_FFX_List_And_Rebuild_PANEL(list);
    open.editor->timerCallback();
    open.panel->Set_Parameter_from_GUI({}, knob, tessmar::editor::ParamGesture::drag_begin, 0.0f);
    float value = 0.0f;
    for (auto _ : state)
    {
        value = value < 0.99f ? value + 0.001f : 0.0f;
        benchmark::DoNotOptimize(
            open.panel->Set_Parameter_from_GUI({}, knob, tessmar::editor::ParamGesture::inside_drag, value));
    }
    open.panel->Set_Parameter_from_GUI({}, knob, tessmar::editor::ParamGesture::drag_end, value);
    open.editor->timerCallback();
}
BENCHMARK(BM_PanelDragStep)->Unit(benchmark::kNanosecond)->MinTime(1.0);

} // namespace

// One pointer move over a full list where no element is hit, so the walk tests every element (goal
// under 50 us).
void BM_PanelMouseMove255Elements(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    OpenPanel open;
    open.panel->set_FFX_List_And_Rebuild_PANEL(full_list());
    const int w = open.panel->getWidth(), h = open.panel->getHeight();
    const juce::Point<float> at(static_cast<float>(w - 2), static_cast<float>(h - 2));
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, open.panel,
                                 open.panel, now, at, now, 0, false);
    for (auto _ : state)
        open.panel->mouseMove(event);
    state.counters["panel_px"] = static_cast<double>(w) * 10000.0 + h;
}
BENCHMARK(BM_PanelMouseMove255Elements)->Unit(benchmark::kNanosecond)->MinTime(1.0);
