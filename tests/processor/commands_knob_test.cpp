// Knob undo and value-text commands through the rings.
#include "editor_posts.h"

#include "catalogue/UnitText.h"

using namespace tessmar_test;

namespace
{

// In a parameter_value reply, e is the knob to set, or -1 when there is none, val1 its new value,
// f the steps left to undo and g the steps left to redo.
struct KnobCommands : EditorPosts
{
    // (e, val1, f, g) of a parameter_value reply.
    static std::tuple<int, float, int, int> state(const POST_RECORD* p) { return { p->e, p->val1, p->f, p->g }; }
};

} // namespace

// Sends 170 stores before a single exchange and expects one reply for each, in order, with the
// count as it stood after that store.
TEST_F(KnobCommands, StoresReportTheCountsUpToTheCap)
{
    for (int i = 0; i < 170; ++i)
        send(make_post(PostCode::store_knob_value, i % 5, 0, 0, 0.001f * static_cast<float>(i)));
    const Replies r = exchange();
    ASSERT_EQ(r.count(PostCode::parameter_value), 170);
    int k = 0;
    for (const auto* post : r.posts)
        if (post->code == PostCode::parameter_value)
        {
            ++k;
            EXPECT_EQ(post->e, -1);
            // k runs from 1 to 170, so the last two replies both report 169: the list is full and
            // the count stays there.
            EXPECT_EQ(post->f, std::min(k, 169));
            EXPECT_EQ(post->g, 0);
        }
    EXPECT_EQ(p.snapshot().knob_undo_count, 169u);
}

// Plays the panel's part: an undo or redo only replies with a value, so the test writes it into
// the master itself. The next step depends on that, because it saves the knob's current position
// for the opposite list.
TEST_F(KnobCommands, UndoAndRedoSetTheKnobAndCountTheSteps)
{
    const int knob = 3;
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.25f;
    run(make_post(PostCode::store_master_value, knob)); // stores 0.25 from the master
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.5f;
    // Unlike the store above, this one brings its value along. The undo list now holds 0.25 and
    // 0.5 while the knob moves on to 0.75.
    run(make_post(PostCode::store_knob_value, knob, 0, 0, 0.5f));
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.75f;

    Replies r = run(make_post(PostCode::knob_undo));
    ASSERT_EQ(r.count(PostCode::parameter_value), 1);
    // Undo returns the newest value, 0.5, and puts the 0.75 it replaced on the redo list, which
    // leaves one step each way.
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(knob, 0.5f, 1, 1));
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.5f; // the panel set it

    r = run(make_post(PostCode::knob_undo));
    // The second undo empties the list; 0.5 and 0.75 now wait for redo.
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(knob, 0.25f, 0, 2));
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.25f;

    // Nothing left to undo: only the counts.
    r = run(make_post(PostCode::knob_undo));
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(-1, 0.0f, 0, 2));

    // Redo brings back what each undo replaced: 0.5, then 0.75.
    r = run(make_post(PostCode::knob_redo));
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(knob, 0.5f, 1, 1));
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.5f;
    r = run(make_post(PostCode::knob_redo));
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(knob, 0.75f, 2, 0));
    r = run(make_post(PostCode::knob_redo));
    // An empty redo list behaves like an empty undo list: knob -1, value 0 and unchanged counts.
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(-1, 0.0f, 2, 0));

    // A new store ends the redo list.
    run(make_post(PostCode::knob_undo));
    r = run(make_post(PostCode::store_knob_value, knob, 0, 0, 0.1f));
    // The undo before left one step each way. The store raises the undo count to 2 and drops the
    // redo step.
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(-1, 0.0f, 2, 0));
}

// Checks which value an undo saves for redo when the current pair was overwritten with another
// knob and value beforehand.
TEST_F(KnobCommands, OverwrittenCurrentPairIsRefreshedFromTheKnob)
{
    const int knob = 2;
    run(make_post(PostCode::store_knob_value, knob, 0, 0, 0.2f));
    run(make_post(PostCode::overwrite_knob_value, 7, 0, 0, 0.9f)); // the pair the panel last saw
    // Moves knob 2, not the knob 7 of the overwritten pair. The undo reads this position, so the
    // redo has to bring back knob 2 with 0.6 and not knob 7 with 0.9.
    master(knob)->data->SG_GUI_POS_CURRENT_IN = 0.6f;
    run(make_post(PostCode::knob_undo));
    const Replies r = run(make_post(PostCode::knob_redo));
    // The redo list kept the knob's real value, not the overwritten pair.
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(knob, 0.6f, 1, 0));
}

// An index outside the masters is not refused here: it is stored with the value 0 and counts as a
// step, so the counts shown to the user stay in line with the stores.
TEST_F(KnobCommands, InvalidKnobIndexStoresZeroAndStepsStillRun)
{
    for (const int bad : { -1, 100000 })
    {
        SCOPED_TRACE(bad);
        Replies r = run(make_post(PostCode::store_master_value, bad));
        ASSERT_EQ(r.count(PostCode::parameter_value), 1);
        r = run(make_post(PostCode::knob_undo));
        // The undo hands the bad index back unchanged, with value 0, and the step moves over to
        // redo.
        EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(bad, 0.0f, 0, 1));
        run(make_post(PostCode::store_knob_value, 0, 0, 0, 0.0f)); // clears the redo entry for the next row
        // Takes the extra entry off the undo list, so the next row starts from 0 again. The redo
        // entry this leaves is dropped by that row's first store.
        run(make_post(PostCode::knob_undo));
    }
}

TEST_F(KnobCommands, PresetLoadRequestEmptiesTheHistory)
{
    run(make_post(PostCode::store_knob_value, 1, 0, 0, 0.3f));
    run(make_post(PostCode::store_knob_value, 1, 0, 0, 0.4f));
    // Leaves one step each way, so the check below covers both lists and not just the undo side.
    run(make_post(PostCode::knob_undo));
    auto* load = make_post(PostCode::load_preset);
    // The history is emptied by the request itself; the test does not wait for a load to finish.
    load->text = text_copy("/nowhere/Preset.txt");
    const Replies r = run(load);
    EXPECT_EQ(state(r.last(PostCode::parameter_value)), std::make_tuple(-1, 0.0f, 0, 0));
    EXPECT_EQ(p.snapshot().knob_undo_count, 0u);
    EXPECT_EQ(p.snapshot().knob_redo_count, 0u);
}

TEST_F(KnobCommands, ValueTextResendOnlyForAPresentMaster)
{
    const int knob = plain_master();
    Replies r = run(make_post(PostCode::resend_value_text, knob));
    ASSERT_EQ(r.count(PostCode::value_text), 1);
    const POST_RECORD* text = r.last(PostCode::value_text);
    const SG_Data& m = *master(knob)->data;
    // The reply carries the master's own four-part identity, read from the same master the index
    // named.
    EXPECT_EQ(std::make_tuple(text->a, text->b, text->c, text->d), std::make_tuple(m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG));
    // ASSERT because strlen on a null pointer is undefined.
    ASSERT_NE(text->text, nullptr);
    EXPECT_GT(std::strlen(text->text), 0u);

    // master_count() is the first index past the end, the one an off-by-one check would let
    // through.
    for (const int bad : { -1, master_count(), 1 << 30 })
        EXPECT_EQ(run(make_post(PostCode::resend_value_text, bad)).posts.size(), 0u) << bad;
}

TEST_F(KnobCommands, LabelMemoryAndRefreshCountdown)
{
    // Fills the memory with values that differ from the reset ones, so an entry that was skipped
    // would show.
    for (SG* s : *root().SG_CHAIN)
    {
        s->data->SG_LABEL_SENT_KIND = 4;
        s->data->SG_LABEL_SENT_VALUE = 0.5f;
        s->data->SG_LABEL_SENT_COUNT = 7;
    }
    run(make_post(PostCode::resend_all_texts));
    for (const SG* s : *root().SG_CHAIN)
    {
        EXPECT_EQ(s->data->SG_LABEL_SENT_KIND, -1);
        EXPECT_EQ(s->data->SG_LABEL_SENT_VALUE, -1.0f);
        EXPECT_EQ(s->data->SG_LABEL_SENT_COUNT, 0);
    }

    // The wait is only ever shortened in these rows: 1.0 comes down to 0.017, while 0.005 is
    // already shorter and stays.
    const std::pair<double, double> rows[] = { { 0.005, 0.005 }, { 1.0, 0.017 } };
    for (const auto& [before, after] : rows)
    {
        root().REINIT_COUNT = -1;
        root().REINIT_TIMER = before;
        run(make_post(PostCode::wake_knob_refresh));
        EXPECT_EQ(root().REINIT_COUNT, 3);
        EXPECT_DOUBLE_EQ(root().REINIT_TIMER, after);
    }
}

TEST_F(KnobCommands, KnobFeedSendsTheValueTextOfStarredMasters)
{
    // Two masters of plain knobs: the first shows its value as text ("*" label), the second not.
    std::vector<int> masters;
    // plain_master(k) gives the k-th candidate and a negative number when there are no more, so
    // the loop ends with two masters or with the end of the list.
    for (int k = 0; masters.size() < 2 && plain_master(k) >= 0; ++k)
    {
        const SG_Data& md = *master(plain_master(k))->data;
        // A master leads to its generator through level and number. The generator's own data
        // decides whether it is taken.
        const SG* s = sg(md.ID_LV, md.ID_SG);
        if (s != nullptr && s->data->SG_GUI_SHOWS_AS != 5 && s->data->SG_SYNC == 0)
            masters.push_back(plain_master(k));
    }
    ASSERT_EQ(masters.size(), 2u);
    SG_set_text(master(masters[0])->data->SG_FINAL_LABEL, "*Level");
    SG_set_text(master(masters[1])->data->SG_FINAL_LABEL, "Level");
    p.set_editor_open(true);
    // Discards whatever opening the editor sent, so the replies read later come from the feed.
    exchange();

    const float values[] = { 0.3f, 0.7f };
    for (int i = 0; i < 2; ++i)
    {
        // The change is made on the generators, not the masters, and both are marked as changed.
        // The label is then what decides which of the two texts is sent.
        SG_Data& d = *sg(master(masters[static_cast<size_t>(i)])->data->ID_LV,
                         master(masters[static_cast<size_t>(i)])->data->ID_SG)
                          ->data;
        d.SG_GUI_POS_CURRENT_IN = values[i];
        d.SG_CHANGED = 1;
    }
    const KALPAudioProcessor::Position pos;
    // Called directly instead of through a post; exchange() then collects what it queued.
    engine().feed_knobs(&pos, true, true);
    const Replies r = exchange();

    // Other starred masters of the structure may send theirs too; these two are the subject.
    std::vector<const POST_RECORD*> texts;
    // In a value_text reply from the feed, e is the index of the master, which is how the two are
    // told apart from the rest.
    for (const auto* post : r.posts)
        if (post->code == PostCode::value_text && (post->e == masters[0] || post->e == masters[1]))
            texts.push_back(post);
    ASSERT_EQ(texts.size(), 1u);
    const SG_Data& md = *master(masters[0])->data;
    EXPECT_EQ(std::make_tuple(texts[0]->b, texts[0]->d, texts[0]->e, texts[0]->f),
              std::make_tuple(md.ID_LV, md.ID_SG, masters[0], 1));
    juce::String expected;
    // Builds the expected text with the engine's own unit function from the master's unit and the
    // 0.3 set above.
    UNIT_get_LABEL(false, expected, md.SG_UNIT, 0.3f);
    ASSERT_NE(texts[0]->text, nullptr);
    EXPECT_EQ(juce::String::fromUTF8(texts[0]->text), expected);
    // Without this, two empty texts would count as a match.
    EXPECT_TRUE(expected.isNotEmpty());
    p.set_editor_open(false);
}
