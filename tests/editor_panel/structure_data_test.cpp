// Data checks on the shipped effect structure, for rules of the panel that rely on its data: on
// the default structure and on every factory preset loaded into it.
#include "panel/element_kinds.h"
#include "element_fixtures.h"
#include "factory_render.h"
#include "open_editor.h"
#include "panel/layout_steps.h"
#include "panel/panel_titles.h"

#include "PluginProcessor.h"
#include "gui/x11_host.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "catalogue/UnitText.h"

#include "shipped_list.h"
#include "panel_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace paint_layer = tessmar::panel::paint_layer;
namespace layout = tessmar::panel::layout;
using tessmar::panel::ElementType;

namespace
{

struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

Engine_FX_Chain* root_of(KALPAudioProcessor& processor)
{
    return static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
}

// Calls check(name, list) for the default structure's list and for each factory preset's; the
// list is the caller's to keep or free.
template <typename Check>
void for_each_shipped_list(Check&& check)
{
    for (int i = -1; i < PRESET_BUNDLE_COUNT; ++i)
    {
        KALPAudioProcessor processor;
        juce::String name = "default structure";
        if (i >= 0)
        {
            name = tessmar_test::factory_preset_name(i);
            juce::String folder, unused;
            _get_path_TORV_CURRENT_PLUGIN_Presets(folder, unused);
            ASSERT_TRUE(processor.load_preset_now(folder + name + ".txt")) << name;
        }
        auto* list = tessmar_test::shipped_list(processor);
        ASSERT_NE(list, nullptr) << name;
        check(name.toStdString(), list);
    }
}

void free_list(std::vector<FFX_Element*>* list)
{
    free_post_payload(PostPayload::element_list, list);
}

std::string title(const FFX_Element& e)
{
    return juce::String::fromUTF8(e.label).upToFirstOccurrenceOf(":", false, false).toStdString();
}

bool single_button(const FFX_Element& e)
{
    const auto grid = tessmar::panel::button_grid(e.params);
    return e.type == ElementType::button && !(grid.valid && grid.columns * grid.rows + grid.extra >= 2);
}

// The unit of the visualiser's display modes, whose control is a grid of one cell per mode.
constexpr int kVisualModesUnit = 96;

// On/off switches (two-choice parameters) are buttons that stay where a click puts them; only the
// chaos resets act once and spring back on release. A switch drawn as a knob or a curve display
// would not be one, so every two-choice control is checked, not only the buttons.
TEST(StructureData, EverySwitchIsAToggleButtonAndOnlyTheChaosResetsAreMomentary)
{
    for_each_shipped_list(
        [](const std::string& name, std::vector<FFX_Element*>* list)
        {
            std::vector<std::string> switches;
            for (const FFX_Element* e : *list)
            {
                const bool resets = title(*e).find("RESET") != std::string::npos;
                if (e->type == ElementType::button && e->unit != kVisualModesUnit)
                {
                    EXPECT_TRUE(single_button(*e)) << name << ": " << e->label;
                    // Above 0.5: a press flips the switch and the release leaves it so.
                    EXPECT_EQ(e->params[layout::button_latching] > 0.5f, !resets) << name << ": " << e->label;
                    switches.push_back(title(*e));
                }
                else if (e->unit == 11 && e->type != ElementType::curve_follow &&
                         e->type != ElementType::curve_morph_mix && e->type != ElementType::title_only)
                    ADD_FAILURE() << name << ": the switch " << e->label << " is drawn as type " << e->type;
            }
            for (const char* s : { "TESS;LEVEL", "TESS;PAN", "TESS;MIDI", "TESS;IN", "TESS;OUT", "TEST;GAUGE",
                                   "CHAOS;BYPASS", "x 2", "MANUAL", "CHAOS;RESET" })
                EXPECT_NE(std::find(switches.begin(), switches.end(), s), switches.end()) << name << ": " << s;
            free_list(list);
        });
}

// What moves while a module runs has a place to show: the LEVEL, PAN, MIDI and CHAOS displays draw
// a meter bar inside themselves (LEVEL with its readout beside the bar), the traces go to the
// VISUALIZER's dB grid, not to the main LFO's display that carries the same slot tags, and DISPLAY
// is a grid of one cell per visualiser mode, each cell naming its mode and selecting it.
TEST(StructureData, ModuleDisplaysShowMetersTracesAndEveryVisualiserMode)
{
    for_each_shipped_list(
        [](const std::string& name, std::vector<FFX_Element*>* list)
        {
            tessmar_test::ShownPanel panel;
            ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list)) << name; // the panel owns it now
            std::map<std::string, int> at;
            for (int i = 0; i < static_cast<int>(panel.element_count()); ++i)
                if (const FFX_Element* e = panel.element(i))
                    at[title(*e)] = i;
            for (const char* display : { "LEVEL", "PAN", "MIDI", "CHAOS" })
            {
                SCOPED_TRACE(name + ": " + display);
                ASSERT_EQ(at.count(display), 1u);
                const FFX_Element& e = *panel.element(at[display]);
                EXPECT_TRUE(e.type == ElementType::curve_follow || e.type == ElementType::curve_morph_mix);
                const float* m = e.params + tessmar::panel::layout::meter_alpha;
                EXPECT_GT(m[0], 0.5f) << "the meter bar's alpha";
                // The bar's column in fractions of the display, and the readout's box right of it.
                const float left = m[3] * 1.4f - 0.2f;
                const float width = m[2] + 0.0001f;
                EXPECT_GE(left, 0.0f);
                EXPECT_GT(width, 0.05f);
                const float right = juce::String(e.label).contains(":ISTHISONE1:")
                                        ? left + width + 0.43f * width + 3.7f * width
                                        : left + width;
                EXPECT_LE(right, 1.0f);
            }

            ASSERT_EQ(at.count("VISUALIZER"), 1u) << name;
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Output_Element[static_cast<size_t>(k)],
                          at["VISUALIZER"])
                    << name << " " << k;

            ASSERT_EQ(at.count("DISPLAY"), 1u) << name;
            const int display = at["DISPLAY"];
            FFX_Element& e = *panel.element(display);
            ASSERT_EQ(e.type, 23) << name;
            EXPECT_EQ(e.unit, kVisualModesUnit) << name;
            EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Display_Mode_Element, display) << name;
            const auto grid = tessmar::panel::button_grid(e.params);
            ASSERT_TRUE(grid.valid) << name;
            const int cells = grid.cells();
            ASSERT_EQ(cells, 4) << name;
            std::vector<std::string> texts;
            for (int s = 0; s < cells; ++s)
            {
                // A click on cell s sets the value the grid lights s for; the panel reads mode s.
                const float v = s == cells - 1 ? 1.0f : static_cast<float>(s) / static_cast<float>(cells - 1);
                e.knob = v;
                panel.VISUALIZER_Update_States(-1);
                EXPECT_EQ(PanelAccess::visualiser(panel).Visual_Mode, s) << name << " cell " << s;
                juce::String text;
                UNIT_get_LABEL(true, text, e.unit, v);
                texts.push_back(text.toStdString());
            }
            EXPECT_EQ(texts, (std::vector<std::string> { "M", "ME", "S", "SE" })) << name;
        });
}

// Each main module's switch (tagged MASTERn) and the controls and displays that work only while it
// is on (SLAVEn): the panel takes the relation from the tags, wherever the list puts the elements.
// The MIDI module has five of them: its display, both MIDI out settings, the centre and the amount.
TEST(StructureData, EachModuleSwitchEnablesExactlyItsOwnControls)
{
    const char* const switches[4] = { "TESS;LEVEL:MASTER1:", "TESS;PAN:MASTER2:", "TESS;MIDI:MASTER3:",
                                      "TEST;GAUGE:MASTER4:" };
    // Label beginnings of the dependent elements, and the slot they depend on.
    const std::map<std::string, int> slaves = {
        { "x 2:", 0 },
        { "LEVEL:", 0 },
        { "*AMPLITUDE:NAME_Level Amplitude:", 0 },
        { "PAN LAW:", 1 },
        { "PAN:", 1 },
        { "*AMPLITUDE:NAME_Pan Amplitude:", 1 },
        { "*OUT CH:", 2 },
        { "*OUT CC:", 2 },
        { "MIDI:", 2 },
        { "*CENTER:", 2 },
        { "*AMPLITUDE:NAME_MIDI Amplitude:", 2 },
        { "*VALUE:NAME_MANUAL Gauge Value:", 3 },
        { "MANUAL:", 3 },
        { "*RATE:NAME_GAUGE RATE:", 3 },
    };
    for_each_shipped_list(
        [&](const std::string& name, std::vector<FFX_Element*>* list)
        {
            tessmar_test::ShownPanel panel;
            ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list)) << name; // the panel owns it now
            for (int j = 0; j < 4; ++j)
            {
                const FFX_Element* m =
                    panel.element(PanelAccess::masters(panel).Master_Element[static_cast<size_t>(j)]);
                ASSERT_NE(m, nullptr) << name << ": slot " << j;
                EXPECT_TRUE(juce::String(m->label).startsWith(switches[j]))
                    << name << ": slot " << j << " " << m->label;
                EXPECT_EQ(m->type, 23) << name << ": slot " << j;
            }
            int dependent = 0;
            for (int i = 0; i < static_cast<int>(panel.element_count()); ++i)
            {
                const FFX_Element* e = panel.element(i);
                if (e == nullptr)
                    continue;
                uint64_t expected = 0;
                for (const auto& [start, slot] : slaves)
                    if (juce::String(e->label).startsWith(start))
                        expected |= uint64_t(1) << slot;
                dependent += expected != 0;
                // The MIDI out settings, the main LFO display and every other element depend on no
                // other module than their own.
                EXPECT_EQ(PanelAccess::masters(panel).Master_Mask[static_cast<size_t>(i)], expected)
                    << name << ": " << e->label;
            }
            EXPECT_EQ(dependent, static_cast<int>(slaves.size())) << name;
        });
}

// The default structure in a processor with its editor open, on the rig's clock.
struct ShippedEditor
{
    ShippedEditor()
    {
        processor.set_ms_clock([] { return tessmar_test::rig_clock_ms(); });
        processor.prepareToPlay(44100.0, 256);
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
    }
    KALP_FINAL_FX_PANEL& panel() { return *open->editor->main_frame->panel; }
    // A block and the editor's exchange: the engine hears the editor's posts and the host values,
    // the editor takes the engine's replies (the element list among them).
    void play()
    {
        open->editor->COMMAND_RING_Main_POST_Routine_GUI();
        buffer.clear();
        processor.processBlock(buffer, midi);
        open->editor->COMMAND_RING_Main_POST_Routine_GUI();
    }
    // Ten blocks 20 ms apart: long enough for the engine's value feed to answer a change.
    void play_a_while()
    {
        for (int k = 0; k < 10; ++k)
        {
            tessmar_test::rig_clock_ms() += 20;
            play();
        }
    }
    // The panel's element with this title, or -1.
    int find(const juce::String& wanted)
    {
        int at = -1;
        for (int i = 0; i < static_cast<int>(panel().element_count()); ++i)
            if (const FFX_Element* e = panel().element(i); e != nullptr && title(*e) == wanted)
                at = i;
        return at;
    }

    KALPAudioProcessor processor;
    std::unique_ptr<tessmar_test::OpenEditor> open;
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;
};

// From INIT, one click on the level module's switch leaves it on, in the host and in the engine;
// a second click switches it off.
TEST(StructureData, OneClickSwitchesTheLevelModuleOnAndTheNextOff)
{
    ShippedEditor shipped;
    ASSERT_NE(shipped.open->editor, nullptr);
    KALP_FINAL_FX_PANEL& panel = shipped.panel();
    Engine_FX_Chain* root = root_of(shipped.processor);
    shipped.play();
    ASSERT_GT(panel.element_count(), 0u) << "the editor has the engine's element list";
    const int at = shipped.find("TESS;LEVEL");
    ASSERT_GE(at, 0);
    const FFX_Element e(panel.element(at)); // its place, level and number
    KALP_HOST_PARAM* record = (*root->HOST_PARAM_vector)[static_cast<size_t>(e.host_param_position)];
    ASSERT_NE(record->choice, nullptr);
    const SG* generator = root->get_SG(0, e.level, 0, e.number);
    ASSERT_NE(generator, nullptr);

    const juce::Point<float> centre((e.x + 0.5f * e.w) * static_cast<float>(panel.getWidth()),
                                    (e.y + 0.5f * e.h) * static_cast<float>(panel.getHeight()));
    auto event = [&]
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre,
                                juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                                0.0f, 0.0f, 0.0f, &panel, &panel, now, centre, now, 1, false);
    };
    auto click_and_play = [&]
    {
        panel.mouseMove(event());
        panel.mouseDown(event());
        panel.mouseUp(event());
        shipped.play_a_while();
    };
    const auto host_value = [&] { return static_cast<juce::AudioProcessorParameter*>(record->choice)->getValue(); };
    ASSERT_LT(e.knob, 0.5f) << "INIT starts with the module off";
    for (const float expected : { 1.0f, 0.0f })
    {
        click_and_play();
        EXPECT_FLOAT_EQ(panel.element(at)->knob, expected);
        EXPECT_FLOAT_EQ(host_value(), expected);
        EXPECT_FLOAT_EQ(generator->data->SG_GUI_POS_CURRENT_IN, expected);
    }
}

// What the shipped controls show as value text while the user drags them: the label's first
// character decides. SLIDE UP ("+") shows its value while dragged; MAIN, PAN LAW and x 2 carry plain
// labels, which show a value text only during a countdown that no drag starts, so they show none.
TEST(StructureData, DraggedControlsShowValueTextsByTheirLabelPrefix)
{
    ShippedEditor shipped;
    ASSERT_NE(shipped.open->editor, nullptr);
    KALP_FINAL_FX_PANEL& panel = shipped.panel();
    shipped.play_a_while();
    ASSERT_GT(panel.element_count(), 0u);
    const float W = static_cast<float>(panel.getWidth());
    const float H = static_cast<float>(panel.getHeight());
    const auto event = [&](juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel, now,
                                down, now, 1, at != down);
    };
    const struct
    {
        const char* title;
        bool value_text;
    } controls[] = { { "+SLIDE UP", true }, { "MAIN", false }, { "PAN LAW", false }, { "x 2", false } };
    for (const auto& control : controls)
    {
        SCOPED_TRACE(control.title);
        const int at = shipped.find(control.title);
        ASSERT_GE(at, 0);
        const FFX_Element& e = *panel.element(at);
        const juce::Point<float> centre((e.x + 0.5f * e.w) * W, (e.y + 0.5f * e.h) * H);
        const auto left = juce::ModifierKeys::leftButtonModifier;
        panel.mouseMove(event(centre, centre, {}));
        panel.mouseDown(event(centre, centre, left));
        panel.mouseDrag(event(centre - juce::Point<float>(0.0f, 30.0f), centre, left));
        shipped.play_a_while();
        juce::Image screen(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        {
            juce::Graphics g(screen);
            panel.FFX_OR_paint(g);
        }
        // The value text's box (layer 5), from the element's value-text place and size.
        const auto t = tessmar::panel::title_of(e.label);
        const auto box = tessmar::panel::text_box(e.x + e.w / 2.0f + 2.0f * (e.label_place[4] - 0.5f),
                                                  e.y + e.h / 2.0f + 2.0f * (e.label_place[5] - 0.5f), t.characters,
                                                  e.label_place[6], true, W, H);
        const auto area =
            box.area.getIntersection(PanelAccess::stage(panel).Layer_Image[paint_layer::value_texts].getBounds());
        // Layer 5 also holds a lit button's title again, in translucent black: that is no value text.
        int inked = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = PanelAccess::stage(panel).Layer_Image[paint_layer::value_texts].getPixelAt(x, y);
                inked += c.getAlpha() > 0x40 && c.getBrightness() > 0.3f ? 1 : 0;
            }
        EXPECT_EQ(inked > 0, control.value_text) << inked << " value-text pixels";
        panel.mouseUp(event(centre - juce::Point<float>(0.0f, 30.0f), centre, {}));
        shipped.play_a_while();
    }
}

TEST(StructureData, HideGroupsStepCountsAndGridSizesAreWhatThePanelReads)
{
    KALPAudioProcessor processor;
    auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
    ASSERT_NE(root->SG_CHAIN, nullptr);
    ASSERT_FALSE(root->SG_CHAIN->empty());
    int grids = 0;
    for (const SG* s : *root->SG_CHAIN)
    {
        const auto label = juce::String::fromUTF8(s->data->SG_FINAL_LABEL);
        // The element keeps one hide id for all its ":H(" groups: more than one would list the last
        // group's elements for each.
        int groups = 0;
        for (int at = label.indexOfIgnoreCase(":H("); at >= 0; at = label.indexOfIgnoreCase(at + 3, ":H("))
            ++groups;
        EXPECT_LE(groups, 1) << label;
        // Step counts are stored as hundredths; each must read back as the integer meant.
        const float v = s->data->FFX_PARAM[48];
        if (v > 0.0f && v < 1.0f)
        {
            EXPECT_EQ(tessmar::panel::layout_step_count(v), std::lround(v * 100.0)) << label << " " << v;
        }
        // Button grids store their cell counts as ninths (tenths of ninths with the range switch).
        if (s->data->SG_GUI_SHOWS_AS == 2 || s->data->SG_GUI_SHOWS_AS == 3)
        {
            const float* p = s->data->FFX_PARAM;
            const double f = p[20] > 0.5f ? 90.0 : 9.0;
            const auto grid = tessmar::panel::button_grid(p);
            ASSERT_TRUE(grid.valid) << label;
            EXPECT_EQ(grid.columns, std::lround(p[16] * f) + 1) << label;
            EXPECT_EQ(grid.rows, std::lround(p[17] * f) + 1) << label;
            EXPECT_EQ(grid.extra, std::lround(p[15] * f)) << label;
            ++grids;
        }
    }
    EXPECT_GT(grids, 0) << "the structure has buttons";
}

} // namespace
