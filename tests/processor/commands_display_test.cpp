// Visualiser histories, visualiser states, the shape editor's display option and the panel list.
#include "editor_posts.h"

#include "slot/Engine_FX.h"
#include "slot/VISUALIZER_Structure.h"

using namespace tessmar_test;

namespace
{

// Helpers for posts that concern the display. reset_post() and tagged() give the tests their
// input, and render() runs the engine once where a post depends on that.
struct Display : EditorPosts
{
    // The slot goes in val1, where -1 means both visualisers, and the width in g. Element 3, range
    // 0.1 to 0.9 and height 50 are fixed, and the first test checks for these same numbers.
    POST_RECORD* reset_post(float slot, int w)
    {
        auto* post = make_post(PostCode::reset_visualisers, 0, 0, w);
        post->val1 = slot;
        post->val2 = 3.0f; // the element
        post->val3 = 0.1f;
        post->val4 = 0.9f;
        post->h = 50;
        return post;
    }

    // Plays one silent block and throws the output away; what counts is that the engine has run.
    void render()
    {
        juce::AudioBuffer<float> b(2, 256);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock(b, midi);
    }

    // The master whose label carries `tag`.
    SG* tagged(const char* tag)
    {
        // The tag may stand anywhere in the label. The first match in master order wins, and null
        // means that no label has it.
        for (int i = 0; i < master_count(); ++i)
            if (std::strstr(master(i)->data->SG_FINAL_LABEL, tag) != nullptr)
                return master(i);
        return nullptr;
    }
};

} // namespace

TEST_F(Display, ResetFindsTheVisualisersAndThenResetsThem)
{
    render(); // the visualisers' slot parameters have run once
    // One post for both slots; the loop below then expects equal settings in two separate
    // histories.
    run(reset_post(-1.0f, 400));
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        VISUALIZER_Holder* holder = engine().visualiser_ref[k];
        ASSERT_NE(holder, nullptr);
        ASSERT_NE(holder->structure, nullptr);
        const VISUALIZER_Structure& s = *holder->structure;
        EXPECT_EQ(s.SLOT_ID, k);
        EXPECT_EQ(std::make_tuple(s.ELEMENT, s.VIEW_W, s.VIEW_H, s.CHANNEL_MODE), std::make_tuple(3, 400, 50, 2));
        EXPECT_FLOAT_EQ(s.RANGE_LO, 0.1f);
        EXPECT_FLOAT_EQ(s.RANGE_HI, 0.9f);
    }
    EXPECT_NE(engine().visualiser_ref[0], engine().visualiser_ref[1]);

    // Found once: the same history is re-dimensioned, none is made anew.
    VISUALIZER_Structure* first = engine().visualiser_ref[1]->structure;
    run(reset_post(1.0f, 200));
    // Comparing the pointer proves the history was kept, while the width of 200 proves the post
    // still took effect.
    EXPECT_EQ(engine().visualiser_ref[1]->structure, first);
    EXPECT_EQ(first->VIEW_W, 200);
    // Slot 0 keeps its 400, so a post for one slot leaves the other alone.
    EXPECT_EQ(engine().visualiser_ref[0]->structure->VIEW_W, 400);

    // Only slots 0 and 1 exist; odd values touch nothing.
    for (const float odd : { 3.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f })
    {
        // Converting NaN or 1e30 to int is undefined in C++, so these values must be sorted out
        // while still floats. The width of 100 occurs nowhere else and would show up below if a
        // slot had taken it.
        auto* post = reset_post(odd, 100);
        post->val2 = odd;
        run(post);
    }
    EXPECT_EQ(first->VIEW_W, 200);
    EXPECT_EQ(engine().visualiser_ref[0]->structure->VIEW_W, 400);
}

TEST_F(Display, StatesNeedBothSources)
{
    SG* in = tagged(":INVISU1");
    SG* out = tagged(":INVISU2");
    SG* display = tagged(":ISDISPLAY");
    ASSERT_TRUE(in != nullptr && out != nullptr && display != nullptr);
    // Colours and positions are written straight into the masters. Position 1 is expected to
    // report the source as on, 0 as off.
    in->data->SG_COLOR_[1] = 0xFF112233u;
    in->data->SG_GUI_POS_CURRENT_OUT = 1.0f;
    out->data->SG_COLOR_[1] = 0xFF445566u;
    out->data->SG_GUI_POS_CURRENT_OUT = 0.0f;
    display->data->SG_GUI_POS_CURRENT_OUT = 0.5f;

    const Replies r = run(make_post(PostCode::report_visualisers));
    ASSERT_EQ(r.count(PostCode::visualiser_states), 1);
    // s refers into the reply's payload, so r is a named variable that lives as long as s is read.
    const auto& s = *static_cast<const VISUALIZER_STATE_RECORD*>(r.last(PostCode::visualiser_states)->payload);
    // The record keeps colours as signed 32-bit numbers, and 0xFF112233 does not fit a positive
    // one, hence the cast on the expected side.
    EXPECT_EQ(s.source1_colour, static_cast<int32_t>(0xFF112233u));
    EXPECT_EQ(s.source2_colour, static_cast<int32_t>(0xFF445566u));
    EXPECT_EQ(std::make_tuple(s.source1_on, s.source2_on, s.source1_found, s.source2_found),
              std::make_tuple(uint8_t(1), uint8_t(0), uint8_t(1), uint8_t(1)));
    EXPECT_EQ(s.display_mode, 2); // floor((0.5 + 1/6) x 3)
    EXPECT_EQ(engine().display_mode, 2);

    // With one source untagged nothing is sent.
    SG_set_text(out->data->SG_FINAL_LABEL, "TESS;OUT:INVISUX::Display");
    EXPECT_EQ(run(make_post(PostCode::report_visualisers)).count(PostCode::visualiser_states), 0);
}

TEST_F(Display, EditorOptionAndPanelList)
{
    Replies r = run(make_post(PostCode::editor_display_option, 1));
    EXPECT_EQ(root().SGC_VISUAL_OPTION, 1);
    // Compares the whole list of codes, so an additional reply would fail as well.
    EXPECT_EQ(r.codes(), std::vector<int> { PostCode::shape_editor_layout });

    r = run(make_post(PostCode::resend_elements));
    ASSERT_EQ(r.count(PostCode::element_list), 1);
    // The payload's type follows from the post's code, so this cast holds for element_list only.
    const auto* list = static_cast<const std::vector<FFX_Element*>*>(r.last(PostCode::element_list)->payload);
    EXPECT_EQ(static_cast<int>(list->size()), master_count());
}
