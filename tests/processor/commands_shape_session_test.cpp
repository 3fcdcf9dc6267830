// Opening and closing the shape editor on a generator, its knobs and its single-field settings.
#include "editor_posts.h"
#include "shape_positions.h"

#include "SG_Process_Context.h"
#include "SG_Processor.h"
#include "catalogue/UnitText.h"

using namespace tessmar_test;

namespace
{

// The main LFO (level 36, number 0) takes its morph position from the menu source (level 36, 1).
constexpr int kLv = 36, kSg = 0;

// Each test starts with the base setup, the host parameters and one exchange done. The helpers
// then work on the generator keyed by kLv and kSg, through posts or directly on the processor's
// data.
struct ShapeSession : EditorPosts
{
    // The base setup comes first because the two later steps work on what it builds. The host
    // parameters are made before the exchange, and record_of later searches the records for them.
    void SetUp() override
    {
        EditorPosts::SetUp();
        make_host_parameters();
        exchange();
    }

    // The lookup is repeated on each call, so the fixture itself holds no generator pointer from
    // one post to the next.
    SG* edited() { return sg(kLv, kSg); }

    // The defaults ask for the whole curve, 0 to 1, and opening then sends no zoom_window. A
    // narrower pair such as 0.25 and 0.75 is sent back in one.
    Replies open(int code = PostCode::open_shape_editor, float from = 0.0f, float to = 1.0f)
    {
        auto* post = make_sg_post(code, 0, kLv, 0, kSg);
        post->val1 = from;
        post->val2 = to;
        post->val3 = 1.0f;
        return run(post);
    }

    // Returns the index of the first master whose final label contains the menu source's tag, or
    // -1 when none does. The index is also the key for record_of.
    int source_master()
    {
        for (int i = 0; i < master_count(); ++i)
            if (juce::String(master(i)->data->SG_FINAL_LABEL).contains("MORPHMENUSRC1"))
                return i;
        return -1;
    }

    // The call goes through the JUCE base class, where getValue is public; JUCE's own ranged
    // parameter classes override it as private. The result is the normalised value, 0 to 1.
    static float normalised(const KALP_HOST_PARAM* rec)
    {
        return static_cast<const juce::AudioProcessorParameter*>(rec->param)->getValue();
    }

    // The processing node of a structure generator.
    SG_Processor* node_of(const SG* g)
    {
        // Nodes are matched by the address of their generator, so a copy of an SG, such as the one
        // sent to the editor, finds nothing. Null entries in the list are skipped.
        for (SG_Processor* n : *root().SG_PROC_CHAIN_LIST)
            if (n != nullptr && n->sg == g)
                return n;
        return nullptr;
    }

    // Maps a master index to its host record; the result is null when no record carries that
    // index, so callers assert on it before using param.
    KALP_HOST_PARAM* record_of(int m)
    {
        for (auto* rec : *root().HOST_PARAM_vector)
            if (rec != nullptr && rec->master_index == m)
                return rec;
        return nullptr;
    }
};

} // namespace

TEST_F(ShapeSession, OpenSendsTheCopyAndLinksTheGenerator)
{
    const Replies r = open(PostCode::open_shape_editor, 0.25f, 0.75f);
    EXPECT_TRUE(p.snapshot().shape_editor_open);
    EXPECT_TRUE(root().SGC_LINK_ON);
    // The link is held as a three-part key and not as a pointer; all three parts must name the
    // generator that was opened.
    EXPECT_EQ(std::make_tuple(root().SGC_RK, root().SGC_LV, root().SGC_SG), std::make_tuple(0, kLv, kSg));
    EXPECT_EQ(edited()->data->SG_PENCIL_MODE, 0);

    // The editor's own copy, the selected shape and the range of the curve view.
    const POST_RECORD* copy = r.first(PostCode::editor_open);
    ASSERT_NE(copy, nullptr);
    const auto* sent = static_cast<const SG*>(copy->payload);
    ASSERT_NE(sent, nullptr);
    // A different address with the same shape count shows that the editor received a copy and not
    // the live generator.
    EXPECT_NE(sent, edited());
    EXPECT_EQ(sent->shape_count(), edited()->shape_count());
    EXPECT_EQ(std::make_tuple(copy->b, copy->d), std::make_tuple(kLv, kSg));
    ASSERT_NE(r.last(PostCode::morph_position_follow), nullptr);
    const int n = edited()->shape_count();
    // The expected position is not the raw morph value: the value is first turned into the nearest
    // shape's index, then back into that shape's own position.
    const int k = tessmar::nearest_shape_index(edited()->data->SGC_GUI_CURRENT_IN[SGC_MORPH], n);
    EXPECT_FLOAT_EQ(r.last(PostCode::morph_position_follow)->val1, tessmar::morph_position_of_index(k, n));
    ASSERT_EQ(r.count(PostCode::zoom_window), 1);
    EXPECT_EQ(std::make_tuple(r.last(PostCode::zoom_window)->val1, r.last(PostCode::zoom_window)->val2),
              std::make_tuple(0.25f, 0.75f));
    EXPECT_EQ(r.count(PostCode::select_block_tool), 0);

    // The morph menu's source is found and its host value remembered.
    const int src = source_master();
    // This must hold before the comparison below, because -1 is also what the snapshot reports
    // when no source is set; a missing source could otherwise match it.
    ASSERT_GE(src, 0);
    EXPECT_EQ(p.snapshot().morph_source, src);
    EXPECT_GE(p.snapshot().morph_source_value, 0.0f);

    // Pencil-mode opening, and the full range sends no zoom_window.
    const Replies pencil = open(PostCode::open_shape_editor_pencil);
    // The second opening is posted without a close in between, and the mode still moves from 0 to
    // 5.
    EXPECT_EQ(edited()->data->SG_PENCIL_MODE, 5);
    EXPECT_EQ(pencil.count(PostCode::select_block_tool), 1);
    EXPECT_EQ(pencil.count(PostCode::zoom_window), 0);
}

TEST_F(ShapeSession, CloseWritesTheKnobsBackAndPutsTheHostParameterInStep)
{
    const int src = source_master();
    KALP_HOST_PARAM* rec = record_of(src);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->param, nullptr);
    open();

    // Each slot gets its own value, 0.01 for slot 0, 0.02 for slot 1 and so on, so a value written
    // back to the wrong slot shows up.
    for (int i = 0; i < SGC_COUNT; ++i)
        root().SGC_FEED->slot_values[i] = 0.01f * static_cast<float>(i + 1);
    rec->param->setValueNotifyingHost(0.123f);
    // Taken before the close, which overwrites this field. The selected shape is worked out from
    // this older value further down.
    const float morph_before = edited()->data->SGC_GUI_CURRENT_IN[SGC_MORPH];
    const Replies r = run(make_post(PostCode::close_shape_editor));
    EXPECT_EQ(r.count(PostCode::editor_close), 1);
    ASSERT_EQ(r.count(PostCode::multi_undo_available), 1);
    EXPECT_EQ(r.last(PostCode::multi_undo_available)->e, 0);
    EXPECT_FALSE(p.snapshot().shape_editor_open);
    EXPECT_FALSE(root().SGC_LINK_ON);
    EXPECT_EQ(p.snapshot().morph_source, -1);

    const SG_Data& d = *edited()->data;
    for (int i = 0; i < SGC_COUNT; ++i)
    {
        // Morph is the exception on the input side only: its current input comes from the host
        // parameter, while its two output fields still take the slot value like the others.
        if (i != SGC_MORPH)
        {
            EXPECT_FLOAT_EQ(d.SGC_GUI_CURRENT_IN[i], 0.01f * static_cast<float>(i + 1));
        }
        EXPECT_FLOAT_EQ(d.SGC_GUI_CURRENT_OUT[i], 0.01f * static_cast<float>(i + 1));
        EXPECT_FLOAT_EQ(d.SGC_GUI_FOLLOW_OUT[i], 0.01f * static_cast<float>(i + 1));
    }
    // The host parameter takes the selected shape's position; the menu source gives the morph.
    const int n = edited()->shape_count();
    // The index comes from the morph before closing, so neither the 0.123 set on the parameter nor
    // the morph slot's own value decides the result.
    const int k = tessmar::nearest_shape_index(morph_before, n);
    EXPECT_FLOAT_EQ(normalised(rec), tessmar::morph_position_of_index(k, n));
    EXPECT_FLOAT_EQ(d.SGC_GUI_CURRENT_IN[SGC_MORPH], normalised(rec));

    // Closed: a second close does nothing.
    EXPECT_EQ(run(make_post(PostCode::close_shape_editor)).posts.size(), 0u);
}

TEST_F(ShapeSession, AClosedLinkHandsTheSlotsBackAndKeepsNothingOfThem)
{
    // A click on the morph knob takes the main LFO's morph modulator away: the rebuild puts the
    // LFO's own constant nodes into the root's list while the editor shows it, and a released knob
    // goes into its node.
    open();
    run(make_sg_post(PostCode::connect_modulator, 0, kLv, 0, kSg, SGC_MORPH, 0));
    SG_Processor* lfo = node_of(edited());
    ASSERT_NE(lfo, nullptr);
    // The root's list and the LFO must share the very same node here. Without that sharing, the
    // later checks could not show whether closing gives the slot up.
    ASSERT_EQ((*root().SG_PROC_FAKE)[SGC_MORPH], lfo->constants[SGC_MORPH]);
    run(make_sg_post(PostCode::release_input_knob, 0, kLv, 0, kSg, SGC_RANGE, 0, 0.37f));
    run(make_post(PostCode::close_shape_editor));
    const SG_Data& d = *edited()->data;
    EXPECT_FLOAT_EQ(d.SGC_GUI_CURRENT_IN[SGC_RANGE], 0.37f);
    EXPECT_FLOAT_EQ(lfo->slot_nodes[SGC_RANGE]->in, 0.37f);
    // Copied as a number because d refers to the live data; the last checks need the value as it
    // stood after the first close.
    const float morph = d.SGC_GUI_CURRENT_IN[SGC_MORPH];
    EXPECT_FLOAT_EQ(lfo->slot_nodes[SGC_MORPH]->in, morph);

    // The editor on another generator, with no rebuild: its morph knob moves nothing of the LFO.
    const SG* other = nullptr;
    // Takes the first other generator that has a non-negative ID_LV and a processing node of its
    // own.
    for (const SG* g : *root().SG_CHAIN)
        if (g != nullptr && g != edited() && g->data->ID_LV >= 0 && node_of(g) != nullptr)
        {
            other = g;
            break;
        }
    ASSERT_NE(other, nullptr);
    const SG_Data& o = *other->data;
    run(make_sg_post(PostCode::open_shape_editor, o.ID_RK, o.ID_LV, 0, o.ID_SG));
    // If the second opening failed, the knob posts below would not pass through a linked editor
    // and the final checks would prove nothing.
    ASSERT_TRUE(root().SGC_LINK_ON);
    run(make_sg_post(PostCode::set_input_knob, o.ID_RK, o.ID_LV, 0, o.ID_SG, SGC_MORPH, 0, 0.62f));
    run(make_sg_post(PostCode::release_input_knob, o.ID_RK, o.ID_LV, 0, o.ID_SG, SGC_MORPH, 0, 0.62f));
    run(make_post(PostCode::close_shape_editor));
    // A root list still holding the LFO's morph node would let the 0.62 through to it. The node
    // and the stored input must both keep the value from the first close.
    EXPECT_FLOAT_EQ(lfo->slot_nodes[SGC_MORPH]->in, morph);
    EXPECT_FLOAT_EQ(d.SGC_GUI_CURRENT_IN[SGC_MORPH], morph);
    EXPECT_FLOAT_EQ(lfo->slot_nodes[SGC_RANGE]->in, 0.37f);
}

TEST_F(ShapeSession, CloseLeavesTheHostParameterToAnActiveMenuOrChaos)
{
    const int src = source_master();
    KALP_HOST_PARAM* rec = record_of(src);
    ASSERT_NE(rec, nullptr);

    // The menu holds the destination: the parameter keeps its value.
    rec->param->setValueNotifyingHost(0.4f);
    open();
    // Set after opening, so the mark is in force at the close. The parameter then moves from 0.4
    // to 0.3, which makes a restore of the opening value visible.
    root().SGC_MARKS[0] = 1;
    rec->param->setValueNotifyingHost(0.3f);
    run(make_post(PostCode::close_shape_editor));
    EXPECT_NEAR(normalised(rec), 0.3f, 1e-6f);
    EXPECT_EQ(p.snapshot().morph_source, -1);

    // With the chaos button on, the parameter gets back the value it had at opening.
    SG* chaos = master(plain_master());
    // The label gives an ordinary master the chaos button's tag, and the output position of 1 on
    // the next line switches it on.
    SG_set_text(chaos->data->SG_FINAL_LABEL, "X:isChaosButton:Chaos");
    chaos->data->SG_GUI_POS_CURRENT_OUT = 1.0f;
    rec->param->setValueNotifyingHost(0.4f);
    open();
    // Read from the snapshot, so the check compares with what opening remembered. The later move
    // to 0.9 must be undone by the close.
    const float at_open = p.snapshot().morph_source_value;
    rec->param->setValueNotifyingHost(0.9f);
    run(make_post(PostCode::close_shape_editor));
    EXPECT_NEAR(normalised(rec), at_open, 1e-6f);
}

TEST_F(ShapeSession, KnobsOfTheEditedGeneratorAndTheirTexts)
{
    open();
    SG_Data& d = *edited()->data;
    // Starting from 0 makes the change to 5 visible.
    d.SG_SYNC = 0;

    Replies r = run(make_sg_post(PostCode::set_input_knob, 0, kLv, 0, kSg, SGC_SYNC, 0, 0.5f));
    EXPECT_EQ(d.SG_SYNC, 5);
    EXPECT_TRUE(root().SYNC_CHANGED);
    // The slot holds the snapped position and not the raw knob: 0.5 selects sync 5, and 5 *
    // 0.11111111 gives about 0.5556. The text below is still built from the raw 0.5.
    EXPECT_FLOAT_EQ(root().SGC_FEED->slot_values[SGC_SYNC], 5 * 0.11111111f);
    juce::String unit;
    UNIT_get_LABEL(false, unit, 5, 0.5f);
    ASSERT_EQ(r.count(PostCode::tool_message), 1);
    EXPECT_EQ(juce::String::fromUTF8(r.last(PostCode::tool_message)->text), "Sync : " + unit);

    run(make_sg_post(PostCode::set_input_knob, 0, kLv, 0, kSg, SGC_IN, 0, 0.3f));
    EXPECT_FLOAT_EQ(d.SGC_GUI_CURRENT_IN[SGC_IN], 0.3f);
    // The IN knob is stored twice, in its slot and in the generator's own input position, and the
    // two must agree.
    EXPECT_FLOAT_EQ(d.SG_GUI_POS_CURRENT_IN, 0.3f);

    // The first move of the MORPH knob announces the drag once.
    root().SGC_MORPH_SNAP = false;
    r = run(make_sg_post(PostCode::set_input_knob, 0, kLv, 0, kSg, SGC_MORPH, 0, 0.4f));
    EXPECT_EQ(r.count(PostCode::morph_drag_start), 1);
    // The flag was cleared before the first move only, so this second move of the same drag must
    // announce nothing.
    EXPECT_EQ(run(make_sg_post(PostCode::set_input_knob, 0, kLv, 0, kSg, SGC_MORPH, 0, 0.5f))
                  .count(PostCode::morph_drag_start),
              0);

    // Another generator: only the text; slot 5's unit follows its sync mode.
    SG* other = sg(kLv, 1);
    ASSERT_NE(other, nullptr);
    // A stored sync mode of 2 is passed to the unit text as 1, as the expected rate below shows.
    other->data->SG_SYNC = 2;
    const float before = other->data->SGC_GUI_CURRENT_IN[5];
    r = run(make_sg_post(PostCode::set_input_knob, 0, kLv, 0, 1, 5, 0, 0.7f));
    EXPECT_EQ(r.codes(), std::vector<int> { PostCode::tool_message });
    juce::String rate;
    UNIT_get_LABEL(false, rate, 1, 0.7f);
    EXPECT_EQ(juce::String::fromUTF8(r.last(PostCode::tool_message)->text), "Rate : " + rate);
    // Compared exactly, because the value must be untouched and not merely close to the old one.
    EXPECT_EQ(other->data->SGC_GUI_CURRENT_IN[5], before);
}

TEST_F(ShapeSession, SettingsOfAGenerator)
{
    SG_Data& d = *edited()->data;
    // With the link off, setting X to 8 leaves Y at 16. Once the link is on, setting Y to 32 takes
    // X along.
    d.SG_GRID_XY_LINK = 0;
    run(make_sg_post(PostCode::set_grid_x, 0, kLv, 0, kSg, 8));
    EXPECT_EQ(std::make_pair(d.SG_GRID_X, d.SG_GRID_Y), std::make_pair(8, 16));
    run(make_sg_post(PostCode::set_grid_link, 0, kLv, 0, kSg, 1));
    run(make_sg_post(PostCode::set_grid_y, 0, kLv, 0, kSg, 32));
    EXPECT_EQ(std::make_pair(d.SG_GRID_X, d.SG_GRID_Y), std::make_pair(32, 32));
    run(make_sg_post(PostCode::set_pencil_mode, 0, kLv, 0, kSg, 3));
    run(make_sg_post(PostCode::set_grid_snap, 0, kLv, 0, kSg, 1));
    EXPECT_EQ(std::make_pair(d.SG_PENCIL_MODE, d.SG_GRID_SNAP), std::make_pair(3, 1));

    auto* unit = make_post(PostCode::set_unit_code, 0, 42);
    // The level and number are filled in by hand here; they use the same b and d fields as the
    // copy sent on opening.
    unit->b = kLv;
    unit->d = kSg;
    run(unit);
    EXPECT_EQ(d.SG_UNIT, 42);

    // This post addresses a master by its index, 2, and carries no generator key.
    run(make_post(PostCode::set_master_value, 2, 17));
    EXPECT_EQ(master(2)->data->SG_VPG[KALP_VPG_MANUAL], 17);

    // Heights of every shape: a range of 1 keeps them, 0 with offset 0.25 flattens them.
    const auto heights = [this]
    {
        std::vector<float> out;
        // Walks shapes and segments in a fixed order and adds two heights for each segment, so the
        // results of two calls can be compared index by index.
        for (const auto* s : *edited()->SG_LFO_SHAPE)
            for (const auto* seg : *s->segments)
            {
                out.push_back(seg->y0);
                out.push_back(seg->y1);
            }
        return out;
    };
    const auto original = heights();
    auto* range = make_sg_post(PostCode::apply_range_to_shapes, 0, kLv, 0, kSg);
    range->val1 = 1.0f;
    // At a range of 1 the offset must have no effect, so a value far from neutral is used to show
    // it.
    range->val2 = 0.9f;
    run(range);
    // Kept up to the rounding of y - 0.5 + 0.5 in single precision.
    const auto kept = heights();
    ASSERT_EQ(kept.size(), original.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_NEAR(kept[i], original[i], 1e-7f) << i;
    range = make_sg_post(PostCode::apply_range_to_shapes, 0, kLv, 0, kSg);
    range->val1 = 0.0f;
    range->val2 = 0.25f;
    run(range);
    for (const float h : heights())
        EXPECT_FLOAT_EQ(h, 0.25f);
}

TEST_F(ShapeSession, ShapeSelectionAndResend)
{
    open();
    const int n = edited()->shape_count();
    // At least one shape is needed for n - 1 to be a valid index.
    ASSERT_GE(n, 1);
    Replies r = run(make_sg_post(PostCode::select_shape, 0, kLv, 0, kSg, n - 1));
    ASSERT_GE(r.count(PostCode::morph_position_follow), 1);
    // The last shape lies at the top of the morph range, 1.0. The first such post is read because
    // more than one may be sent.
    EXPECT_FLOAT_EQ(r.first(PostCode::morph_position_follow)->val1, 1.0f);
    // Valid indices run from 0 to n - 1; the values just outside either end are refused without a
    // single reply.
    for (const int bad : { -1, n })
        EXPECT_EQ(run(make_sg_post(PostCode::select_shape, 0, kLv, 0, kSg, bad)).posts.size(), 0u);

    r = run(make_sg_post(PostCode::resend_shapes, 0, kLv, 0, kSg));
    EXPECT_EQ(r.count(PostCode::shape_previews_clear), 1);
    EXPECT_EQ(r.count(PostCode::shape_preview), n);
    EXPECT_EQ(r.count(PostCode::editor_shape), n);
    // The clear has to lead, so that it cannot wipe previews sent by the same resend.
    EXPECT_EQ(r.codes().front(), PostCode::shape_previews_clear);

    // Comparing the whole list of codes also rules out extra replies: each request gives exactly
    // one flash post of its own kind.
    EXPECT_EQ(run(make_post(PostCode::request_flash)).codes(), std::vector<int> { PostCode::curve_flash });
    EXPECT_EQ(run(make_post(PostCode::request_flash_reselect)).codes(),
              std::vector<int> { PostCode::curve_flash_reselect });
}
