// Outboxes: appending, coalescing, draining.
#include "command_post.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Gives each post its own new[] copy, because POST_RECORD_delete frees the text along with the
// post and a string literal must not be freed. The extra byte holds the terminator; s must not be
// null.
char* text_of(const char* s)
{
    auto* t = new char[std::strlen(s) + 1];
    std::strcpy(t, s);
    return t;
}

// For posts already drained out of a sender. Clearing the vector afterwards leaves no dangling
// pointers behind.
void delete_all(std::vector<POST_RECORD*>& v)
{
    for (auto* p : v)
        POST_RECORD_delete(p);
    v.clear();
}

} // namespace

TEST(CommandPost, PlainPostsNeverCoalesce)
{
    POST_SENDER sender;
    // Both calls pass identical arguments, so a merge on equal content would leave one entry
    // instead of two.
    sender.send_post(false, PostCode::value_text, true, 1, 2, 3, 4, 0.5f, 0, 0, 7, 0, 0, nullptr, nullptr);
    sender.send_post(false, PostCode::value_text, true, 1, 2, 3, 4, 0.5f, 0, 0, 7, 0, 0, nullptr, nullptr);
    EXPECT_EQ(sender.outbox->size(), 2u);
    EXPECT_EQ((*sender.outbox)[0]->active, 1);
    // send_post takes three floats and has no argument for val4, which must still read zero.
    EXPECT_EQ((*sender.outbox)[0]->val4, 0.0f);
}

TEST(CommandPost, CoalescingUpdatesTheOldestActiveMatch)
{
    POST_SENDER sender;
    sender.send_post_4value(false, PostCode::morph_position_follow, true, 1, 2, 3, 4, 0.1f, 0, 0, 0, 1, 0, 0, 0,
                            nullptr, text_of("a"), nullptr);
    ASSERT_EQ(sender.outbox->size(), 1u); // coalescing on an empty outbox appends
    (*sender.outbox)[0]->active = 0;
    sender.send_post_4value(false, PostCode::morph_position_follow, true, 1, 2, 3, 4, 0.2f, 0, 0, 0, 2, 0, 0, 0,
                            nullptr, text_of("b"), nullptr);
    ASSERT_EQ(sender.outbox->size(), 2u); // the inactive one is skipped
    // Same code and same 1, 2, 3, 4 as both entries, but only entry 1 is active, so it is
    // rewritten in place: val1 goes from 0.2 to 0.3, e from 2 to 3 and the text from "b" to "c".
    sender.send_post_4value(false, PostCode::morph_position_follow, true, 1, 2, 3, 4, 0.3f, 0.4f, 0.5f, 0.6f, 3, 4, 5,
                            6, nullptr, text_of("c"), nullptr);
    ASSERT_EQ(sender.outbox->size(), 2u);
    const auto* p = (*sender.outbox)[1];
    EXPECT_EQ(p->val1, 0.3f);
    EXPECT_EQ(p->val4, 0.6f);
    EXPECT_EQ(p->e, 3);
    EXPECT_EQ(p->h, 6);
    EXPECT_STREQ(p->text, "c");
    EXPECT_EQ((*sender.outbox)[0]->val1, 0.1f);
    // Only the fourth identity number differs, 5 instead of 4, and that alone prevents a match.
    sender.send_post_4value(false, PostCode::morph_position_follow, true, 1, 2, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                            nullptr, nullptr);
    EXPECT_EQ(sender.outbox->size(), 3u); // another identity appends
}

TEST(CommandPost, DrainingForwardsOnlyKnownCodesInOrder)
{
    POST_SENDER sender;
    // A post with an unknown code is freed without its text (its kinds are unknown), so only the
    // forwarded ones carry one here.
    for (int code : std::initializer_list<int> { PostCode::panel_proportion, PostCode::commit_shape, 300,
                                                 kFirstEditorPost - 1, kLastEngineCommand + 1,
                                                 PostCode::wake_knob_refresh, PostCode::shape_preview_pulse })
    {
        const bool known = is_post_code(code);
        sender.send_post(false, code, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, known ? text_of("x") : nullptr);
    }
    std::vector<POST_RECORD*> out;
    sender.fill_all_posts(&out);
    // Seven posts went in; 300 and the codes just outside the two range ends are dropped, and the
    // other four close up in sending order.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]->code, PostCode::panel_proportion);
    EXPECT_EQ(out[1]->code, PostCode::commit_shape);
    EXPECT_EQ(out[2]->code, PostCode::wake_knob_refresh);
    EXPECT_EQ(out[3]->code, PostCode::shape_preview_pulse);
    EXPECT_TRUE(sender.outbox->empty());
    // Draining emptied the outbox, so the forwarded posts now belong to this test.
    delete_all(out);
}
