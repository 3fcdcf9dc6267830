// Replies of the whole tree: collected depth first, every payload released on every path.
#include "chain_fixture.h"

#include <gtest/gtest.h>

using chain_test::Root;

namespace
{

// A child node with a slot, appended to `parent`.
Engine_FX_Chain* add_child(Root& r, Engine_FX_Chain* parent)
{
    auto* slot = new Engine_FX(nullptr, 44100.0, 512, true, r.bezier.get());
    auto* c = new Engine_FX_Chain(0, -1, int(parent->FX_CHAIN->size()), r.bezier.get(), &r.slot_nodes, nullptr);
    c->ENGINE_FX = slot;
    parent->FX_CHAIN->push_back(c);
    return c;
}

void post(POST_SENDER& sender, int code, int tag)
{
    sender.send_post(false, code, false, tag, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
}

} // namespace

TEST(ChainPosts, CollectedDepthFirstWithEachSlotBeforeItsNode)
{
    Root r;
    Engine_FX_Chain* c1 = add_child(r, r.root.get());
    r.root->FX_CHAIN->push_back(nullptr); // a missing child is skipped
    Engine_FX_Chain* c2 = add_child(r, r.root.get());
    Engine_FX_Chain* g = add_child(r, c1);

    post(*r.root, PostCode::value_text, 1);
    post(*c1->ENGINE_FX, PostCode::value_text, 2);
    post(*c1, PostCode::value_text, 3);
    post(*g->ENGINE_FX, PostCode::value_text, 4);
    post(*g, PostCode::value_text, 5);
    post(*c2->ENGINE_FX, PostCode::value_text, 6);
    post(*c2, PostCode::value_text, 7);
    post(*c2, 300, 99); // no post code: dropped and freed

    std::vector<POST_RECORD*> out;
    r.root->COMMAND_get_ENGINE_POST_To_GUI(&out);
    ASSERT_EQ(out.size(), 7u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i]->a, int(i) + 1);
    EXPECT_TRUE(r.root->outbox->empty());
    EXPECT_TRUE(c2->outbox->empty());
    for (auto* p : out)
        POST_RECORD_delete(p);
}

// Posts left queued when their sender dies, and dropped posts, free their payloads (run under
// LeakSanitizer to see a leak as a failure).
TEST(ChainPosts, PayloadsFreedWhenPostsAreDroppedOrAbandoned)
{
    {
        POST_SENDER sender;
        sender.send_post(false, PostCode::engine_shape, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SG::new_default_shape(),
                         nullptr);
        sender.send_post(false, PostCode::editor_open, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SG::create_new(), nullptr);
        sender.send_post(false, PostCode::knob_state, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         new SG_EDITOR_SGC_FOR_GUI_UPDATE(), nullptr);
        auto* map = new std::vector<MIDIMAP_Structure*> { new MIDIMAP_Structure { 1, 7, 0 } };
        sender.send_post(false, PostCode::midi_map, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, map,
                         new char[4] { 'a', 'b', 'c', 0 });
        sender.send_post(false, PostCode::element_list, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         new std::vector<FFX_Element*>(), nullptr);
        // Payloads a receiver normally adopts, dropped before it ran (flood rule, no main frame).
        sender.send_post(false, PostCode::element_shape, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SG::new_default_shape(),
                         nullptr);
        sender.send_post(false, PostCode::editor_refresh, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SG::create_new(),
                         nullptr);
        sender.send_post(false, PostCode::shape_replace, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SG::new_default_shape(),
                         nullptr);
        sender.send_post(false, PostCode::reorder_shapes, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, new int[3] { 2, 0, 1 },
                         nullptr);
        EXPECT_EQ(sender.outbox->size(), 9u);
    }
    std::vector<POST_RECORD*> out;
    POST_SENDER sender;
    sender.send_post(false, PostCode::engine_shape, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SG::new_default_shape(),
                     nullptr);
    sender.fill_all_posts(&out);
    ASSERT_EQ(out.size(), 1u);
    POST_RECORD_delete(out[0]);
}
