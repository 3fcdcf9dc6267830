// Parameter changes from the panel against a real processor's host parameters: the host sees one
// begin, the values and one end per gesture, and the engine gets its undo and value posts through
// the editor's ring, in order, with main modules switched on before their controls change.
#include "panel/element_kinds.h"
#include "element_fixtures.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/x11_host.h"
#include "open_editor.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"
#include "panel_access.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace layout = tessmar::panel::layout;

namespace
{

// gtest runs this before the first test, so the X error handler is in place before a fixture opens
// an editor.
struct HostX : testing::Environment
{
    void SetUp() override { tessmar::gui::install_host_x_error_handler(); }
};
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

using tessmar_test::ElementDef;
using tessmar_test::SentPost;
using Gesture = tessmar::editor::ParamGesture;
constexpr Gesture all_gestures[] = { Gesture::inside_drag, Gesture::drag_begin, Gesture::drag_end, Gesture::one_shot,
                                     Gesture::one_shot_quiet };

// What the host hears from its parameters, named by the record they belong to.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // Values become text so that they share one ordered list with the gestures. %g keeps six
    // significant digits, so 0.6f is logged as "float 0.6" and 1.0f as "float 1".
    void parameterValueChanged(int index, float value) override
    {
        char text[48];
        std::snprintf(text, sizeof text, "%s %g", name(index).c_str(), static_cast<double>(value));
        calls.push_back(text);
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        calls.push_back(name(index) + (starting ? " begin" : " end"));
    }
    // Runs during the callback, so names must be filled before the listener is attached. An
    // unlisted index gives "other".
    std::string name(int index) const
    {
        for (const auto& [n, i] : names)
            if (i == index)
                return n;
        return "other";
    }
    std::vector<std::pair<std::string, int>> names;
    std::vector<std::string> calls;
};

// Every post the editor's tick puts into the engine's ring.
struct RingLog
{
    // The ring keeps this object's address, so the log must not move until its destructor unhooks
    // it.
    explicit RingLog(tessmar::CommandRing& r)
        : ring(r)
    {
        ring.set_observer(&RingLog::add, this);
    }
    ~RingLog() { ring.set_observer(nullptr, nullptr); }
    static void add(void* self, const POST_RECORD& p) { static_cast<RingLog*>(self)->posts.push_back(sent(p)); }
    static SentPost sent(const POST_RECORD& p) { return tessmar_test::sent(p); }
    // The panel's posts only: undo and value posts, refreshes and visualiser resets.
    std::vector<SentPost> panel_posts() const
    {
        // The range check takes both end codes and those numbered between them; the order of the
        // ring is kept.
        std::vector<SentPost> out;
        for (const auto& p : posts)
            if (p.code == PostCode::reset_visualisers ||
                (p.code >= PostCode::resend_value_text && p.code <= PostCode::overwrite_knob_value) ||
                p.code == PostCode::resend_all_texts || p.code == PostCode::wake_knob_refresh)
                out.push_back(p);
        return out;
    }
    tessmar::CommandRing& ring;
    std::vector<SentPost> posts;
};

// code, e, x1
using Expected = std::vector<std::tuple<int, int, float>>;

// Tests tie a small element list to two real host parameters, call the panel through set(), and
// compare two records: host.calls, filled by the listener during the call, and sent(), filled when
// exchange() moves the panel's outbox into the ring.
class PanelParameters : public testing::Test
{
protected:
    void SetUp() override
    {
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
        ASSERT_NE(open->editor, nullptr);
        panel = open->editor->main_frame->panel.get();
        auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
        records = root->HOST_PARAM_vector;
        ASSERT_NE(records, nullptr);
        panel->attach_host_parameters(records);
        for (size_t k = 0; k < records->size(); ++k)
        {
            KALP_HOST_PARAM* r = (*records)[k];
            if (r == nullptr)
                continue;
            // Takes the first match. Fewer than two choices would not do, since the tests move
            // this parameter between 0 and 1.
            if (r->is_choice && r->choice != nullptr && r->choice_count >= 2 && choice_at < 0)
                choice_at = static_cast<int>(k);
            else if (!r->is_choice && r->param != nullptr && float_at < 0)
                float_at = static_cast<int>(k);
        }
        ASSERT_GE(choice_at, 0) << "the structure has a stepped host parameter";
        ASSERT_GE(float_at, 0) << "the structure has a continuous host parameter";
        host.names = { { "float", float_param().getParameterIndex() },
                       { "choice", choice_param().getParameterIndex() } };
        float_param().addListener(&host);
        choice_param().addListener(&host);
        // Both parameters start from 0. The listeners hear these changes too, so the logs are
        // cleared afterwards, with exchange() first to fetch posts still waiting in the outbox.
        float_param().setValueNotifyingHost(0.0f);
        choice_param().setValueNotifyingHost(0.0f);
        exchange();
        host.calls.clear();
        ring.posts.clear();
    }
    void TearDown() override
    {
        // host is destroyed before processor, so it has to be taken off the parameters here.
        float_param().removeListener(&host);
        choice_param().removeListener(&host);
        open.reset();
    }

    juce::AudioParameterFloat& float_param() { return *(*records)[static_cast<size_t>(float_at)]->param; }
    juce::AudioParameterChoice& choice_param() { return *(*records)[static_cast<size_t>(choice_at)]->choice; }
    // The normalised value the host reads.
    float host_value() { return static_cast<juce::AudioProcessorParameter&>(float_param()).getValue(); }
    KALP_HOST_PARAM& float_record() { return *(*records)[static_cast<size_t>(float_at)]; }

    // The editor's exchange: the panel's outbox goes into the engine's ring.
    void exchange() { open->editor->COMMAND_RING_Main_POST_Routine_GUI(); }

    // A fixture list whose elements drive the float or the choice host parameter.
    void adopt(int n, std::vector<std::pair<int, ElementDef>> elements, const std::vector<int>& choices = {},
               const std::vector<int>& floats = {})
    {
        // Indices in choices and floats must be below n. The host positions are written before the
        // panel takes the list and rebuilds from it.
        auto* list = tessmar_test::make_list(n, elements);
        for (const int i : choices)
            (*list)[static_cast<size_t>(i)]->host_param_position = choice_at;
        for (const int i : floats)
            (*list)[static_cast<size_t>(i)]->host_param_position = float_at;
        ASSERT_TRUE(panel->set_FFX_List_And_Rebuild_PANEL(list));
        // Drops whatever the rebuild told the host or the ring, so the logs hold just what the
        // test does next.
        exchange();
        host.calls.clear();
        ring.posts.clear();
    }
    // Reads the panel's current list at each call; a reference must not be kept across another
    // adopt().
    FFX_Element& el(int i) { return *(*PanelAccess::model(*panel).FFX_List)[static_cast<size_t>(i)]; }
    bool set(int index, Gesture mode, float value, tessmar::editor::ParamChangeFlags flags = {})
    {
        // The result is no sign of delivery: a label starting with * or + gives true even when its
        // host record is null, the other labels here give false, and NaN gives false for either.
        return panel->Set_Parameter_from_GUI(flags, index, mode, value);
    }
    Expected sent()
    {
        // Reports the posts since the last clearing, then empties the ring log; host.calls is left
        // as it is.
        exchange();
        Expected out;
        for (const auto& p : ring.panel_posts())
        {
            EXPECT_EQ(p.flag, 1);
            // The two refresh posts carry -1 in a to d, the other panel posts 0.
            const bool refresh = p.code == PostCode::resend_all_texts || p.code == PostCode::wake_knob_refresh;
            EXPECT_EQ((std::array<int, 4> { p.a, p.b, p.c, p.d }),
                      (std::array<int, 4> { refresh ? -1 : 0, refresh ? -1 : 0, refresh ? -1 : 0, refresh ? -1 : 0 }))
                << p.code;
            out.emplace_back(p.code, p.e, p.v1);
        }
        ring.posts.clear();
        return out;
    }

    // Declared first and so destroyed last: RingLog's destructor still needs the ring that belongs
    // to it.
    KALPAudioProcessor processor;
    std::unique_ptr<tessmar_test::OpenEditor> open;
    KALP_FINAL_FX_PANEL* panel = nullptr;
    std::vector<KALP_HOST_PARAM*>* records = nullptr;
    int choice_at = -1;
    int float_at = -1;
    HostLog host;
    RingLog ring { processor.editor_to_engine_ring() };
};

using Calls = std::vector<std::string>;

TEST_F(PanelParameters, AFloatGestureIsOneBeginTheValuesAndOneEnd)
{
    adopt(4, { { 2, { 17, "*LEVEL", 0.0f, 0.0f } } }, {}, { 2 });
    // This becomes the value of the undo post, although neither the element nor the host held
    // 0.125.
    PanelAccess::start_gesture_at(*panel, 0.125f);
    EXPECT_TRUE(set(2, Gesture::drag_begin, 0.25f));
    EXPECT_TRUE(float_record().gesture);
    EXPECT_TRUE(set(2, Gesture::inside_drag, 0.5f));
    EXPECT_TRUE(set(2, Gesture::inside_drag, 0.75f));
    // The end's own value goes to the engine in the last post; the host hears just "float end".
    EXPECT_TRUE(set(2, Gesture::drag_end, 0.875f));
    EXPECT_FALSE(float_record().gesture);
    EXPECT_EQ(host.calls, (Calls { "float begin", "float 0.25", "float 0.5", "float 0.75", "float end" }));
    // Nothing was exchanged during the drag, so these two posts stand for the whole gesture: none
    // for the steps.
    EXPECT_EQ(sent(), (Expected { { PostCode::store_master_value, 2, 0.125f },
                                  { PostCode::overwrite_knob_value, 2, 0.875f } }));
    // The host holds the last value set; the end of the gesture writes no element value.
    EXPECT_FLOAT_EQ(host_value(), 0.75f);
    EXPECT_FLOAT_EQ(el(2).knob, 0.75f);
    EXPECT_FLOAT_EQ(el(2).output, 0.75f);
    EXPECT_EQ(PanelAccess::live_values(*panel).Last_Edited_Element, 2);
}

TEST_F(PanelParameters, SingleChangesAndDragStepsByKindAndMode)
{
    struct Case
    {
        const char* what;
        bool choice;
        Gesture mode;
        const char* label;
        bool keeps_value1; // the record's keep-value-1 byte
        Calls host;
        Expected posts;
        float knob, output; // element values 0 and 1 afterwards (they start at 0.1 and 0.2)
    };
    // 1 is the top of both ranges; for the stepped parameter it is the last choice whatever their
    // number, hence size() - 1 below.
    const float v = 1.0f;
    // A one-shot change of a choice posts the old value 1 (0.2) as undo, then the new value, and
    // changes element value 0 alone; its drag step changes neither. A float writes both values
    // unless follow is set, and with the label "K" posts nothing.
    const Case cases[] = {
        { "choice, with undo",
          true,
          Gesture::one_shot,
          "SW",
          false,
          { "choice begin", "choice 1", "choice end" },
          { { PostCode::store_knob_value, 1, 0.2f }, { PostCode::overwrite_knob_value, 1, v } },
          v,
          0.2f },
        { "choice, without engine posts",
          true,
          Gesture::one_shot_quiet,
          "SW",
          false,
          { "choice begin", "choice 1", "choice end" },
          {},
          v,
          0.2f },
        { "choice, drag step", true, Gesture::inside_drag, "SW", false, { "choice 1" }, {}, 0.1f, 0.2f },
        { "float, with undo",
          false,
          Gesture::one_shot,
          "K",
          false,
          { "float begin", "float 1", "float end" },
          {},
          v,
          v },
        { "float, without engine posts",
          false,
          Gesture::one_shot_quiet,
          "K",
          false,
          { "float begin", "float 1", "float end" },
          {},
          v,
          v },
        { "float, drag step", false, Gesture::inside_drag, "K", false, { "float 1" }, {}, v, v },
        { "float following its curve keeps value 1",
          false,
          Gesture::inside_drag,
          "K",
          true,
          { "float 1" },
          {},
          v,
          0.2f },
        { "an element that updates every generator",
          false,
          Gesture::one_shot_quiet,
          "K:UPDATEALLPROC",
          false,
          { "float begin", "float 1", "float end" },
          { { PostCode::wake_knob_refresh, 1, 0.0f } },
          v,
          v },
    };
    for (const auto& c : cases)
    {
        adopt(3, { { 1, { 23, c.label, 0.1f, 0.2f } } }, c.choice ? std::vector<int> { 1 } : std::vector<int> {},
              c.choice ? std::vector<int> {} : std::vector<int> { 1 });
        // follow belongs to the processor's record, not to the new list, so it is set for one call
        // and cleared by hand.
        float_record().follow = c.keeps_value1;
        EXPECT_FALSE(set(1, c.mode, v)) << c.what;
        float_record().follow = false;
        EXPECT_EQ(host.calls, c.host) << c.what;
        EXPECT_EQ(sent(), c.posts) << c.what;
        EXPECT_FLOAT_EQ(el(1).knob, c.knob) << c.what;
        EXPECT_FLOAT_EQ(el(1).output, c.output) << c.what;
        EXPECT_FALSE(float_record().gesture) << c.what;
        // Read back from the host's side.
        if (c.choice)
            EXPECT_EQ(choice_param().getIndex(), choice_param().choices.size() - 1) << c.what;
        else
            EXPECT_FLOAT_EQ(host_value(), 1.0f) << c.what;
        float_param().setValueNotifyingHost(0.0f);
        choice_param().setValueNotifyingHost(0.0f);
    }
}

TEST_F(PanelParameters, AVisualiserButtonsChangeResetsItsSlot)
{
    adopt(4, { { 1, { 23, "IN:INVISU1", 0.0f } }, { 2, { 9, "V:OUTVISU1" } } }, { 1 });
    ASSERT_TRUE(panel->isVisible());
    set(1, Gesture::one_shot_quiet, 1.0f);
    // Quiet mode sends no value posts, so the reset must stand alone; the size is asserted before
    // posts[0] is read.
    const auto posts = sent();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(std::get<0>(posts[0]), PostCode::reset_visualisers);
    // Labels count from 1, slots from 0: INVISU1 has slot 0.
    EXPECT_TRUE(PanelAccess::visualiser(*panel).Visual_Slot_Image[0].isValid());
}

TEST_F(PanelParameters, ASlaveOfASwitchedOffModuleSwitchesItOnFirst)
{
    // Element 27 switches master slot 0 (a stepped parameter); element 10 is one of its slaves.
    const std::pair<int, ElementDef> slave { 10, { 17, "*AMOUNT:SLAVE1", 0.3f, 0.3f } };
    // SLAVE1 and MASTER1 tie the two elements together. They drive different host parameters, so
    // the log shows which changed first.
    adopt(30, { { 27, { 17, "TESS;MAIN:MASTER1", 0.0f, 0.0f } }, slave }, { 27 }, { 10 });
    el(27).params[layout::overlay] = 1.0f;
    // A recognisable 0.5, which has to arrive in the panel's Element_Overlay when the module goes
    // on.
    el(27).params[layout::overlay_outer + 1] = 0.5f;
    PanelAccess::set_fade(*panel, &tessmar::panel::PanelFades::Overlay_Alpha, 0.0f);
    EXPECT_TRUE(set(10, Gesture::one_shot, 0.6f));
    EXPECT_EQ(host.calls,
              (Calls { "choice begin", "choice 1", "choice end", "float begin", "float 0.6", "float end" }));
    // The undo and value posts belong to the master, element 27; the slave's one-shot float change
    // adds neither.
    EXPECT_EQ(sent(), (Expected { { PostCode::store_knob_value, 27, 0.0f },
                                  { PostCode::overwrite_knob_value, 27, 1.0f },
                                  { PostCode::resend_all_texts, 0, 0.0f },
                                  { PostCode::wake_knob_refresh, 10, 0.0f } }));
    EXPECT_FLOAT_EQ(el(27).knob, 1.0f);
    EXPECT_FLOAT_EQ(PanelAccess::fades(*panel).Overlay_Alpha, 1.0f);
    EXPECT_FLOAT_EQ(PanelAccess::overlay(*panel).Element_Overlay.outer[1], 0.5f);

    // A drag step switches nothing on; a gesture start does.
    adopt(30, { { 27, { 17, "TESS;MAIN:MASTER1", 0.0f, 0.0f } }, slave }, { 27 }, { 10 });
    set(10, Gesture::inside_drag, 0.4f);
    EXPECT_EQ(host.calls, (Calls { "float 0.4" }));
    EXPECT_TRUE(sent().empty());
    set(10, Gesture::drag_begin, 0.4f);
    // The list still begins with the drag step, because sent() empties just the ring log.
    // drag_begin then completes the master's gesture and leaves the slave's open until drag_end.
    EXPECT_EQ(host.calls,
              (Calls { "float 0.4", "choice begin", "choice 1", "choice end", "float begin", "float 0.4" }));
    set(10, Gesture::drag_end, 0.4f);

    // A master whose main value is on already is left alone.
    adopt(30, { { 27, { 17, "TESS;MAIN:MASTER1", 0.0f, 0.51f } }, slave }, { 27 }, { 10 });
    set(10, Gesture::one_shot, 0.2f);
    // Value 0 of this master is 0 and value 1 is 0.51, so the second one decides whether the
    // module is on.
    EXPECT_EQ(host.calls, (Calls { "float begin", "float 0.2", "float end" }));
    EXPECT_TRUE(sent().empty());
}

TEST_F(PanelParameters, AButtonClickedOffWhileItsModuleIsOffTurnsOn)
{
    for (const bool keep_zero : { false, true })
    {
        adopt(30, { { 27, { 17, "TESS;MAIN:MASTER1" } }, { 17, { 23, "SLAVE BUTTON:SLAVE1", 1.0f, 1.0f } } }, {},
              { 17 });
        PanelAccess::default_on_release(*panel, 17);
        set(17, Gesture::one_shot, 0.0f, { .keep_zero = keep_zero });
        // While the module is off, a click to 0 is turned into 1; keep_zero lets the 0 through.
        const float expected = keep_zero ? 0.0f : 1.0f;
        EXPECT_FLOAT_EQ(host_value(), expected) << keep_zero;
        EXPECT_FLOAT_EQ(el(17).knob, expected) << keep_zero;
        // Turning the value to 1 also cancels the default that was pending for element 17; with
        // keep_zero it stays pending.
        EXPECT_EQ(PanelAccess::press(*panel).Mouse_Up_Default_Pending, keep_zero) << keep_zero;
        EXPECT_EQ(PanelAccess::press(*panel).Mouse_Up_Default_Element, keep_zero ? 17 : -1) << keep_zero;
    }
}

TEST_F(PanelParameters, SteppedElementsSnapToTheirSteps)
{
    struct Case
    {
        float layout, value, expected;
    };
    // A setting of 0.05 gives quarter steps and 0.03 half steps, and the nearest step wins: 0.62
    // is below 0.625, the middle of 0.5 and 0.75, and goes to 0.5, while 0.63 goes to 0.75. With
    // 0.02, 1, 0 or -0.05 the value passes unchanged.
    const Case cases[] = { { 0.05f, 0.6f, 0.5f },  { 0.05f, 0.62f, 0.5f }, { 0.05f, 0.63f, 0.75f },
                           { 0.05f, 0.1f, 0.0f },  { 0.05f, 1.0f, 1.0f },  { 0.05f, 0.0f, 0.0f },
                           { 0.03f, 0.74f, 0.5f }, { 0.03f, 0.76f, 1.0f }, { 0.02f, 0.63f, 0.63f },
                           { 1.0f, 0.63f, 0.63f }, { 0.0f, 0.63f, 0.63f }, { -0.05f, 0.63f, 0.63f },
                           { 0.53f, 0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        adopt(2, { { 0, { 17, "K" } } }, {}, { 0 });
        el(0).params[layout::step_setting] = c.layout;
        set(0, Gesture::one_shot_quiet, c.value);
        EXPECT_NEAR(host_value(), c.expected, 1e-6f) << c.layout << " " << c.value;
        EXPECT_NEAR(el(0).knob, c.expected, 1e-6f) << c.layout << " " << c.value;
    }
}

TEST_F(PanelParameters, NaNReachesNobodyAndInfinitiesAreLimited)
{
    adopt(30, { { 0, { 17, "*K:UPDATEALLPROC" } }, { 27, { 17, "TESS;MAIN" } } }, { 27 }, { 0, 10 });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Gesture mode : all_gestures)
    {
        // The * would give true for an ordinary value, so false shows that NaN ends the call
        // earlier.
        EXPECT_FALSE(set(0, mode, nan)) << static_cast<int>(mode);
        EXPECT_FALSE(set(10, mode, nan)) << static_cast<int>(mode);
        EXPECT_FALSE(set(0, mode, nan, { .to_host = false })) << static_cast<int>(mode);
    }
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(sent().empty());
    // drag_begin was among the modes: a refused value must leave no gesture open.
    EXPECT_FALSE(float_record().gesture);

    set(0, Gesture::inside_drag, std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(host_value(), 1.0f);
    set(0, Gesture::inside_drag, -std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(host_value(), 0.0f);
    // The host hears the limited values; inside_drag brings no begin or end.
    EXPECT_EQ(host.calls, (Calls { "float 1", "float 0" }));
}

TEST_F(PanelParameters, BadIndicesAndRecordsEndTheCallQuietly)
{
    adopt(5, { { 0, { 17, "*A" } }, { 1, { 17, "+B" } }, { 2, { 17, "C" } }, { 3, { 17, "D" } } });
    delete (*PanelAccess::model(*panel).FFX_List)[4];
    (*PanelAccess::model(*panel).FFX_List)[4] = nullptr;
    // A list of records with holes: null, a real one, and records without their JUCE parameter.
    KALP_HOST_PARAM no_choice;
    no_choice.is_choice = true;
    KALP_HOST_PARAM no_float;
    // Positions 2 and 3 have a record but no parameter, and 4 is the first one past the end.
    std::vector<KALP_HOST_PARAM*> own { nullptr, &float_record(), &no_choice, &no_float };
    // The panel keeps working on this local vector, so it is detached before the test ends.
    panel->attach_host_parameters(&own);
    struct Case
    {
        int element, record;
        bool result;
    };
    // Elements 0 and 1 return true for their * and +, though one record is null and the other past
    // the end.
    for (const Case c : { Case { 0, 0, true }, Case { 1, 4, true }, Case { 2, -1, false }, Case { 3, 2, false },
                          Case { 3, 3, false }, Case { 3, 1000000, false } })
    {
        el(c.element).host_param_position = c.record;
        for (const Gesture mode : all_gestures)
            EXPECT_EQ(set(c.element, mode, 0.5f), c.result) << c.element << " record " << c.record;
    }
    // Elements that are not there.
    for (const int index : { -1, 4, 5, 255, 256, 100000 })
        EXPECT_FALSE(set(index, Gesture::one_shot, 0.5f)) << index;
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(sent().empty());

    // Without the host: the engine resends the value text, and the result comes from the label.
    EXPECT_TRUE(set(0, Gesture::one_shot, 0.5f, { .to_host = false }));
    EXPECT_FALSE(set(2, Gesture::one_shot, 0.5f, { .to_host = false }));
    EXPECT_EQ(sent(),
              (Expected { { PostCode::resend_value_text, 0, 0.0f }, { PostCode::resend_value_text, 2, 0.0f } }));

    // Until the editor hands the panel its host parameters, nothing at all.
    panel->attach_host_parameters({});
    // The same call returned true above; without a record vector the label no longer counts.
    EXPECT_FALSE(set(0, Gesture::one_shot, 0.5f, { .to_host = false }));
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(host.calls.empty());
}

} // namespace

namespace
{

TEST(PanelZoomIcon, TheProcessorsIconReachesThePanelOfEachEditor)
{
    KALPAudioProcessor processor;
    const juce::Path& icon = processor.icon_path();
    ASSERT_FALSE(icon.isEmpty());
    // An arrow pointing up in the top half of its bounds; turned by 180 degrees it points down.
    const auto b = icon.getBounds();
    // The tip is filled at the centre 10 % down, the left edge is empty at that height, and so is
    // the centre 80 % down; the icon turned over would fail the first check.
    EXPECT_TRUE(icon.contains(b.getCentreX(), b.getY() + 0.1f * b.getHeight()));
    EXPECT_FALSE(icon.contains(b.getX() + 0.05f * b.getWidth(), b.getY() + 0.1f * b.getHeight()));
    EXPECT_FALSE(icon.contains(b.getCentreX(), b.getY() + 0.8f * b.getHeight()));
    // open closes at the end of each round, so the second editor is new on the same processor.
    for (int k = 0; k < 2; ++k)
    {
        tessmar_test::OpenEditor open(processor);
        ASSERT_NE(open.editor, nullptr);
        EXPECT_EQ(PanelAccess::stage(*open.editor->main_frame->panel).Zoom_Icon.toString(), icon.toString())
            << "editor " << k;
    }
}

} // namespace
