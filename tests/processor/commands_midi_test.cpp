// MIDI learn and MIDI map commands through the rings, and a learn completed by a controller that
// arrives through the audio callback.
#include "editor_posts.h"
#include "preferences.h"

using namespace tessmar_test;

namespace
{

struct MidiCommands : EditorPosts
{
    void SetUp() override
    {
        EditorPosts::SetUp();
        make_host_parameters();
        root().MIDIMAP_CURRENT_VECTOR_RESET();
        exchange();
    }

    std::vector<KALP_HOST_PARAM*>& records() { return *root().HOST_PARAM_vector; }

    // The structure generator behind host parameter i.
    SG* sg_of(int i)
    {
        const SG* m = master(records()[static_cast<size_t>(i)]->master_index);
        return root().get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
    }

    POST_RECORD* learn_post(int i, int f, int g)
    {
        const SG* s = sg_of(i);
        auto* post = make_post(PostCode::learn_parameter, i, f, g);
        post->b = s->data->ID_LV;
        post->d = s->data->ID_SG;
        return post;
    }

    void feed(const juce::MidiMessage& m)
    {
        juce::AudioBuffer<float> b(2, 256);
        b.clear();
        juce::MidiBuffer midi;
        midi.addEvent(m, 10);
        p.processBlock(b, midi);
    }

    static std::vector<std::tuple<int, int, int>> map_of(const POST_RECORD* reply)
    {
        std::vector<std::tuple<int, int, int>> out;
        for (const auto* m : *static_cast<std::vector<MIDIMAP_Structure*>*>(reply->payload))
            out.emplace_back(m->channel, m->controller, m->position);
        return out;
    }
};

} // namespace

TEST_F(MidiCommands, LearnEndToEndThroughTheAudioCallback)
{
    ASSERT_GE(records().size(), 3u);
    run(make_post(PostCode::midi_learn_mode, 1, 0));
    EXPECT_TRUE(p.snapshot().midi_learn);
    run(learn_post(2, 0, 1));
    EXPECT_EQ(root().LEARN_POSITION, 2);

    // A note is no control: the target waits. Controller 21 on channel 3 binds it.
    feed(juce::MidiMessage::noteOn(3, 60, 0.5f));
    EXPECT_EQ(records()[2]->midi_cc, 0);
    feed(juce::MidiMessage::controllerEvent(3, 21, 64));
    EXPECT_EQ(root().LEARN_POSITION, -1);
    EXPECT_EQ(records()[2]->midi_channel, 3);
    EXPECT_EQ(records()[2]->midi_cc, 21);
    EXPECT_EQ(sg_of(2)->data->SG_MIDIMAP_CC, 21);

    // The editor learns the map with midi_map.
    const Replies r = run(make_post(PostCode::midi_learn_mode, 0, 1));
    ASSERT_GE(r.count(PostCode::midi_map), 1);
    EXPECT_EQ(r.last(PostCode::midi_map)->e, 0);
    EXPECT_EQ(map_of(r.last(PostCode::midi_map)), (std::vector<std::tuple<int, int, int>> { { 3, 21, 2 } }));

    // The mapped controller now moves the host parameter.
    feed(juce::MidiMessage::controllerEvent(3, 21, 0));
    EXPECT_LT(host_value(records()[2]), 0.1f);
    feed(juce::MidiMessage::controllerEvent(3, 21, 127));
    EXPECT_GT(host_value(records()[2]), 0.9f);
}

TEST_F(MidiCommands, ForgetOneForgetAllAndCancel)
{
    for (int i = 0; i < 2; ++i)
    {
        run(learn_post(i, 0, 1));
        feed(juce::MidiMessage::controllerEvent(1, 30 + i, 10));
    }
    ASSERT_EQ(records()[1]->midi_cc, 31);

    // Forget wins over learn; the map loses the entry.
    run(learn_post(1, 1, 1));
    EXPECT_EQ(records()[1]->midi_cc, 0);
    EXPECT_EQ(sg_of(1)->data->SG_MIDIMAP_CC, 0);
    EXPECT_EQ(records()[0]->midi_cc, 30);
    EXPECT_EQ(root().LEARN_POSITION, -1);

    // Neither flag: learning is cancelled, whatever the index.
    run(learn_post(0, 0, 1));
    auto* cancel = make_post(PostCode::learn_parameter, 99999, 0, 0);
    run(cancel);
    EXPECT_EQ(root().LEARN_POSITION, -1);

    run(make_post(PostCode::forget_all_learned));
    for (const auto* rec : records())
        EXPECT_EQ(rec->midi_cc, 0);
    for (const SG* s : *root().SG_CHAIN)
        EXPECT_LE(s->data->SG_MIDIMAP_CC, 0);
    const Replies r = run(make_post(PostCode::midi_learn_mode, 0, 1));
    EXPECT_TRUE(map_of(r.last(PostCode::midi_map)).empty());
}

TEST_F(MidiCommands, LearnAndForgetRefuseAMissingHostParameter)
{
    run(learn_post(0, 0, 1));
    feed(juce::MidiMessage::controllerEvent(2, 40, 1));
    for (const int bad : { -1, static_cast<int>(records().size()), 1 << 30 })
    {
        auto* post = make_post(PostCode::learn_parameter, bad, 1, 0);
        run(post);
        post = make_post(PostCode::learn_parameter, bad, 0, 1);
        run(post);
        EXPECT_EQ(root().LEARN_POSITION, -1) << bad;
    }
    EXPECT_EQ(records()[0]->midi_cc, 40);
}

namespace
{
uint32_t midi_clock_ms = 0;
uint32_t midi_clock()
{
    return midi_clock_ms;
}
} // namespace

TEST_F(MidiCommands, ActivityIsShownOncePerKnobFeedWhileLearningWaits)
{
    p.set_editor_open(true);
    p.set_active_editor(true);
    p.set_TORV_Preference(tessmar::kPrefFastAnimation, false, nullptr); // the knob feed runs at most every 66 ms
    ASSERT_TRUE(p.finish_file_writes());
    midi_clock_ms = 100000;
    p.set_ms_clock(&midi_clock);
    exchange();
    // Sixty callbacks 11 ms apart, each with `message`: the knob feed runs on every sixth. Then
    // three without MIDI, 70 ms apart, that deliver what is still on its way. Returns the activity
    // notices the editor received.
    const auto play = [&](const juce::MidiMessage& message)
    {
        int notices = 0;
        for (int i = 0; i < 63; ++i)
        {
            if (i < 60)
                feed(message);
            else
            {
                juce::AudioBuffer<float> b(2, 256);
                b.clear();
                juce::MidiBuffer none;
                p.processBlock(b, none);
            }
            midi_clock_ms += i < 60 ? 11 : 70;
            std::vector<POST_RECORD*> got;
            got.reserve(tessmar::CommandRing::kSlots);
            p.engine_to_editor_ring().drain(got);
            for (auto* post : got)
            {
                notices += post->code == PostCode::midi_activity ? 1 : 0;
                POST_RECORD_delete(post);
            }
        }
        return notices;
    };
    const auto note = juce::MidiMessage::noteOn(1, 60, 0.5f);
    EXPECT_EQ(play(note), 0) << "no learning, no notice";

    run(make_post(PostCode::midi_learn_mode, 1, 0));
    run(learn_post(2, 0, 1));
    EXPECT_EQ(play(note), 10) << "one per knob feed while the target waits";
    EXPECT_EQ(play(juce::MidiMessage::controllerEvent(1, 22, 5)), 1) << "the control that binds it, once";
    EXPECT_EQ(records()[2]->midi_cc, 22);
    EXPECT_EQ(play(note), 0) << "learning is over";

    // A learn request naming a generator that is not there (or no longer is): armed, then the control
    // ends it without binding anything.
    const auto before = records()[3]->midi_cc;
    for (const auto& [lv, number] : { std::pair { 400, 3 }, std::pair { 36, 15 }, std::pair { -1, -1 } })
    {
        auto* post = make_post(PostCode::learn_parameter, 3, 0, 1);
        post->b = lv;
        post->d = number;
        run(post);
        EXPECT_EQ(root().LEARN_POSITION, 3);
        EXPECT_EQ(play(juce::MidiMessage::controllerEvent(1, 23, 5)), 1);
        EXPECT_EQ(root().LEARN_POSITION, -1);
        EXPECT_EQ(records()[3]->midi_cc, before);
    }
    p.set_TORV_Preference(tessmar::kPrefFastAnimation, true, nullptr);
}

TEST_F(MidiCommands, MasterRebuildKeepsEachMappingOnItsGenerator)
{
    ASSERT_GE(records().size(), 4u);
    run(learn_post(3, 0, 1));
    feed(juce::MidiMessage::controllerEvent(2, 40, 5));
    SG* g = sg_of(3);
    ASSERT_EQ(g->data->SG_MIDIMAP_CC, 40);
    // Another generator with a host parameter whose master comes before g's.
    SG* a = sg_of(0);
    ASSERT_NE(a, g);

    // The map's one entry, checked against the generator it must drive.
    const auto expect_mapping_on = [&](const SG* target, const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_EQ(root().MIDIMAP.size(), 1u);
        const MIDIMAP_Structure& m = root().MIDIMAP[0];
        EXPECT_EQ(std::make_pair(m.channel, m.controller), std::make_pair(2, 40));
        ASSERT_GE(m.position, 0);
        ASSERT_LT(m.position, static_cast<int>(records().size()));
        const KALP_HOST_PARAM* rec = records()[static_cast<size_t>(m.position)];
        EXPECT_EQ(std::make_pair(rec->midi_channel, rec->midi_cc), std::make_pair(2, 40));
        const SG_Data& md = *master(rec->master_index)->data;
        EXPECT_EQ(std::make_tuple(md.ID_LV, md.ID_SG), std::make_tuple(target->data->ID_LV, target->data->ID_SG));
        int bound = 0;
        for (const auto* r : records())
            bound += r->midi_cc != 0 ? 1 : 0;
        EXPECT_EQ(bound, 1);
        EXPECT_TRUE(root().MIDIMAP_CHANGED);
    };
    const auto rebuild = [&]
    {
        root().MIDIMAP_CHANGED = false;
        engine().rebuild_structure(false);
    };

    // A master before g's leaves the list and comes back: g's master moves, its mapping with it.
    a->data->SG_IS_CONNECTED_TO_MASTER = 0;
    rebuild();
    expect_mapping_on(g, "an earlier master removed");
    a->data->SG_IS_CONNECTED_TO_MASTER = 1;
    rebuild();
    expect_mapping_on(g, "and added again");

    // g itself leaves: no record and no map entry keep its binding; back, it is mapped again.
    g->data->SG_IS_CONNECTED_TO_MASTER = 0;
    rebuild();
    EXPECT_TRUE(root().MIDIMAP.empty());
    for (const auto* r : records())
        EXPECT_EQ(r->midi_cc, 0);
    g->data->SG_IS_CONNECTED_TO_MASTER = 1;
    rebuild();
    expect_mapping_on(g, "g back");
}

TEST_F(MidiCommands, MapOptionsReachTheReply)
{
    struct Row
    {
        int keep, flag, value;
        int f, g;
    };
    const Row rows[] = { { 1, 1, 1, 1, 1 }, { 0, 1, 0, 0, 0 }, { 1, 0, 5, 1, 0 }, { 0, 1, 7, 0, 1 } };
    for (const auto& row : rows)
    {
        run(make_post(PostCode::keep_midi_learn, row.keep));
        run(make_post(PostCode::midi_option_flag, row.flag));
        run(make_post(PostCode::midi_option_value, row.value));
        const Replies r = run(make_post(PostCode::midi_learn_mode, 1, 1));
        ASSERT_EQ(r.count(PostCode::midi_map), 1);
        EXPECT_EQ(std::make_tuple(r.last(PostCode::midi_map)->e, r.last(PostCode::midi_map)->f,
                                  r.last(PostCode::midi_map)->g),
                  std::make_tuple(1, row.f, row.g));
    }
    // Learning on without f answers nothing and keeps the target.
    run(learn_post(1, 0, 1));
    EXPECT_EQ(run(make_post(PostCode::midi_learn_mode, 1, 0)).count(PostCode::midi_map), 0);
    EXPECT_EQ(root().LEARN_POSITION, 1);
}
