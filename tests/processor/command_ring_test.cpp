// The two command rings: capacity, the flood rule, and the engine's exchange through the processor.
#include "Engine_FX_Chain.h"
#include "engine_access.h"
#include "PluginProcessor.h"
#include "command_ring.h"
#include "fake_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using tessmar::CommandRing;

POST_RECORD* make_post(int code, int e)
{
    auto* p = new POST_RECORD();
    p->flag = 1;
    p->code = code;
    p->e = e;
    return p;
}

std::vector<int> drain_es(CommandRing& ring)
{
    std::vector<POST_RECORD*> got;
    got.reserve(CommandRing::kSlots);
    ring.drain(got);
    std::vector<int> es;
    for (auto* p : got)
    {
        es.push_back(p->e);
        POST_RECORD_delete(p);
    }
    return es;
}

} // namespace

TEST(CommandRing, FullRingDeletesTheNewPostAndKeepsTheOldOnes)
{
    CommandRing ring;
    for (int i = 0; i < 8192; ++i)
        ASSERT_TRUE(ring.push(make_post(PostCode::set_editor_height, i)));
    EXPECT_FALSE(ring.push(make_post(PostCode::set_editor_height, 9999)));
    EXPECT_EQ(ring.write_count(), 8192u);

    const auto es = drain_es(ring);
    ASSERT_EQ(es.size(), 8192u);
    EXPECT_EQ(es.front(), 0);
    EXPECT_EQ(es.back(), 8191);
    // The counters keep growing past the slot count.
    ASSERT_TRUE(ring.push(make_post(PostCode::set_editor_height, 1)));
    EXPECT_EQ(drain_es(ring), std::vector<int>({ 1 }));
    EXPECT_EQ(ring.read_count(), 8193u);
}

TEST(CommandRing, PublishStoresWhatFitsAndDeletesTheRest)
{
    CommandRing ring;
    for (int i = 0; i < 8190; ++i)
        ring.push(make_post(PostCode::value_text, i));
    std::vector<POST_RECORD*> replies = { make_post(PostCode::value_text, 100), nullptr,
                                          make_post(PostCode::value_text, 101), make_post(PostCode::value_text, 102) };
    replies[2]->active = 0; // inactive: deleted, not sent
    ring.publish(replies);
    EXPECT_TRUE(replies.empty());
    const auto es = drain_es(ring);
    ASSERT_EQ(es.size(), 8191u);
    EXPECT_EQ(es.back(), 100); // only the first two entries fitted; one was null
}

TEST(CommandRing, FloodRuleKeepsTheTailInOrder)
{
    struct Row
    {
        int posts;
        int kept;
    };
    for (const Row row : { Row { 1, 1 }, Row { 4096, 4096 }, Row { 4097, 2 }, Row { 8192, 4097 } })
    {
        SCOPED_TRACE(row.posts);
        std::vector<POST_RECORD*> inbox, overflow;
        inbox.reserve(8192);
        overflow.reserve(8192);
        for (int i = 0; i < row.posts; ++i)
            inbox.push_back(make_post(PostCode::set_editor_height, i));
        tessmar::apply_flood_rule(inbox, overflow);
        ASSERT_EQ(static_cast<int>(inbox.size()), row.kept);
        EXPECT_TRUE(overflow.empty());
        for (int i = 0; i < row.kept; ++i)
            EXPECT_EQ(inbox[static_cast<size_t>(i)]->e, row.posts - row.kept + i);
        for (auto* p : inbox)
            POST_RECORD_delete(p);
    }
}

// Two threads, two million posts: every post arrives once and in order, except the ones the full
// ring refused and the ones the flood rule dropped. Run under ThreadSanitizer as well.
TEST(CommandRing, TwoThreadStress)
{
    constexpr int kPosts = 2'000'000;
    CommandRing ring;
    std::atomic<int> refused { 0 };
    std::atomic<bool> done { false };

    std::thread writer(
        [&]
        {
            for (int i = 0; i < kPosts; ++i)
            {
                if (!ring.push(make_post(PostCode::set_editor_height, i)))
                    refused.fetch_add(1, std::memory_order_relaxed);
                if ((i & 0x3FFF) == 0)
                    std::this_thread::yield();
            }
            done.store(true, std::memory_order_release);
        });

    std::vector<POST_RECORD*> inbox, overflow;
    inbox.reserve(CommandRing::kSlots);
    overflow.reserve(CommandRing::kSlots);
    int received = 0, dropped = 0, last = -1, floods = 0, drains = 0;
    bool ordered = true;
    for (;;)
    {
        const bool writer_done = done.load(std::memory_order_acquire);
        inbox.clear();
        ring.drain(inbox);
        const size_t before = inbox.size();
        tessmar::apply_flood_rule(inbox, overflow);
        if (inbox.size() != before)
        {
            ++floods;
            dropped += static_cast<int>(before - inbox.size());
        }
        for (auto* p : inbox)
        {
            ordered = ordered && p->e > last;
            last = p->e;
            ++received;
            POST_RECORD_delete(p);
        }
        if (writer_done && before == 0)
            break;
        // Every so often the reader falls behind long enough for a flood.
        if (++drains % 64 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();

    EXPECT_TRUE(ordered);
    EXPECT_EQ(dropped, floods * static_cast<int>(tessmar::kFloodDiscard));
    EXPECT_EQ(received + dropped + refused.load(), kPosts);
}

// ---- the engine's half of the exchange, through the processor -----------------------------------

namespace
{

struct Exchange : ::testing::Test
{
    KALPAudioProcessor p;
    tessmar_test::FakeEngine* engine = nullptr;

    void SetUp() override
    {
        auto e = std::make_unique<tessmar_test::FakeEngine>();
        engine = e.get();
        p.set_engine(std::move(e));
    }

    void send(int code, int e, uint8_t active = 1)
    {
        auto* post = make_post(code, e);
        post->active = active;
        ASSERT_TRUE(p.editor_to_engine_ring().push(post));
    }
};

} // namespace

TEST_F(Exchange, DrainExecutesInOrderWithTheFloodRule)
{
    struct Row
    {
        int posts;
        int first_kept;
    };
    for (const Row row : { Row { 3, 0 }, Row { 4096, 0 }, Row { 4097, 4095 }, Row { 8192, 4095 } })
    {
        SCOPED_TRACE(row.posts);
        engine->lock_modes.clear();
        for (int i = 0; i < row.posts; ++i)
            send(PostCode::set_lock_mode, i);
        p.COMMAND_RING_Main_POST_Routine_ENGINE(true);
        ASSERT_EQ(static_cast<int>(engine->lock_modes.size()), row.posts - row.first_kept);
        for (size_t i = 0; i < engine->lock_modes.size(); ++i)
            ASSERT_EQ(engine->lock_modes[i], row.first_kept + static_cast<int>(i));
        EXPECT_EQ(p.snapshot().lock_mode, row.posts - 1);
    }
}

TEST_F(Exchange, InactiveAndForeignCodesAreNotExecuted)
{
    send(PostCode::set_lock_mode, 1);
    send(PostCode::set_lock_mode, 2, 0); // inactive
    send(kFirstEngineCommand - 1, 3);    // below the editor's commands
    send(kLastEngineCommand + 1, 4);     // above
    send(PostCode::set_lock_mode, 5);
    send(PostCode::delete_shape, 6);  // a group not built here: consumed without effect
    send(PostCode::set_lock_mode, 5); // the same code twice runs twice
    p.COMMAND_RING_Main_POST_Routine_ENGINE(true);
    EXPECT_EQ(engine->lock_modes, std::vector<int>({ 1, 5, 5 }));
    EXPECT_EQ(p.editor_to_engine_ring().read_count(), 7u);
}

TEST_F(Exchange, CommandsWithoutATreeChangeOnlyTheProcessor)
{
    p.set_engine(nullptr);
    send(PostCode::set_lock_mode, 2); // needs the tree
    send(PostCode::set_editor_height, 640);
    p.COMMAND_RING_Main_POST_Routine_ENGINE(true);
    EXPECT_EQ(p.snapshot().lock_mode, -1);
    EXPECT_EQ(p.snapshot().editor_height, 640);
}

TEST_F(Exchange, RepliesReachTheEditorRingOnlyWhenAsked)
{
    // No editor and the flag set: replies are deleted, the ring stays empty. The preference's reply
    // comes with the exchange after its file is written.
    send(PostCode::set_preference, 13);
    p.COMMAND_RING_Main_POST_Routine_ENGINE(true);
    ASSERT_TRUE(p.finish_file_writes());
    p.COMMAND_RING_Main_POST_Routine_ENGINE(true);
    EXPECT_EQ(p.engine_to_editor_ring().write_count(), 0u);

    // The editor-creation call passes false: the preference reply arrives.
    auto* post = make_post(PostCode::set_preference, 13);
    post->f = 0;
    p.editor_to_engine_ring().push(post);
    p.COMMAND_RING_Main_POST_Routine_ENGINE(false);
    ASSERT_TRUE(p.finish_file_writes());
    p.COMMAND_RING_Main_POST_Routine_ENGINE(false);
    std::vector<POST_RECORD*> got;
    got.reserve(8192);
    p.engine_to_editor_ring().drain(got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->code, PostCode::preference_changed);
    EXPECT_EQ(got[0]->e, 13);
    EXPECT_EQ(got[0]->f, 0);
    POST_RECORD_delete(got[0]);
}

TEST_F(Exchange, FullEditorRingDropsEveryReply)
{
    for (int i = 0; i < 8192; ++i)
        p.engine_to_editor_ring().push(make_post(PostCode::value_text, i));
    send(PostCode::set_preference, 13);
    send(PostCode::set_preference, 13);
    p.COMMAND_RING_Main_POST_Routine_ENGINE(false);
    EXPECT_EQ(p.engine_to_editor_ring().write_count(), 8192u);
}

TEST_F(Exchange, PresetLoadRequestTakesTextAndElement)
{
    auto* post = make_post(PostCode::load_preset, 0);
    const char path[] = "/tmp/x/Song.txt";
    post->text = new char[sizeof(path)];
    std::memcpy(post->text, path, sizeof(path));
    post->payload = nullptr; // no display name: the load still happens
    post->payload2 = new juce::XmlElement("PRESET");
    p.editor_to_engine_ring().push(post);
    p.COMMAND_RING_Main_POST_Routine_ENGINE(true);
    EXPECT_TRUE(p.is_preset_load_running());

    // Without a tree the request is refused, and the deleter frees what the post carries.
    KALPAudioProcessor q;
    q.set_engine(nullptr);
    auto* other = make_post(PostCode::load_preset, 0);
    other->text = new char[sizeof(path)];
    std::memcpy(other->text, path, sizeof(path));
    other->payload = new char[4] { 'A', 'b', 'c', 0 };
    other->payload2 = new juce::XmlElement("PRESET");
    q.editor_to_engine_ring().push(other);
    q.COMMAND_RING_Main_POST_Routine_ENGINE(true);
    EXPECT_FALSE(q.is_preset_load_running());
}

// The processor's own status and meter posts come nearly every block; the walk over the tree's
// outboxes is left out only when nothing else was posted, never when a node posted as well.
TEST(EngineReplies, TreePostsAreCollectedWhateverTheProcessorPostedBesides)
{
    KALPAudioProcessor p;
    ASSERT_NE(p.get_engine(), nullptr);
    Engine_FX_Chain* node = tessmar::test::chain_root(p);
    ASSERT_NE(node, nullptr);
    while (!node->FX_CHAIN->empty() && node->FX_CHAIN->back() != nullptr)
        node = node->FX_CHAIN->back(); // the last node of the walk
    std::vector<POST_RECORD*> out;
    const auto collect = [&]
    {
        for (auto*& post : out)
            POST_RECORD_delete(post);
        out.clear();
        p.COMMAND_get_ENGINE_POST_To_GUI(&out, false);
        std::vector<int> codes;
        for (const auto* post : out)
            codes.push_back(post->code);
        return codes;
    };
    collect(); // whatever the construction left

    struct Row
    {
        int own;
        int tree;
    };
    for (const Row row : { Row { 0, 0 }, Row { 2, 0 }, Row { 0, 1 }, Row { 1, 1 }, Row { 3, 2 }, Row { 1, 0 } })
    {
        SCOPED_TRACE(testing::Message() << row.own << " own, " << row.tree << " in the tree");
        std::vector<int> expected;
        for (int i = 0; i < row.own; ++i)
        {
            p.send_post(false, PostCode::engine_value, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
            expected.push_back(PostCode::engine_value);
        }
        for (int i = 0; i < row.tree; ++i)
            node->send_post(false, PostCode::value_text, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, i, 0, 0, nullptr,
                            nullptr);
        expected.insert(expected.end(), static_cast<size_t>(row.tree), PostCode::value_text);
        EXPECT_EQ(collect(), expected);
    }
    collect();
}
