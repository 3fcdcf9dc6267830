// No allocation per sub-block in steady state: a global operator new counter, counting only while
// the default structure processes sub-blocks (playing, stopped, tempo changes, MIDI in the block,
// forced re-initialisations), with and without the level chaos and an editor.
#include <gtest/gtest.h>

#include <cmath>

#include "alloc_counter.h"
#include "chain_fixture.h"

TEST(ChainAlloc, DefaultStructureSubBlocksNeverAllocate)
{
    // The default structure as it starts, with the level chaos on (the chaos walk, the main LFO's
    // trigger ticks and the response curves run per sample), and each with an editor reading every
    // generator.
    struct Case
    {
        bool chaos;
        bool editor;
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE(::testing::Message() << "chaos " << c.chaos << " editor " << c.editor);
        chain_test::Root r(48000.0);
        ASSERT_TRUE(r.load_default());
        if (c.chaos)
        {
            SG* activate = r.structure(22, 0); // "Activate Chaos on Level"
            ASSERT_NE(activate, nullptr);
            activate->data->SG_GUI_POS_CURRENT_IN = activate->data->SG_GUI_POS_CURRENT_OUT =
                activate->data->SG_GUI_POS_FOLLOW_OUT = 1.0f;
            r.root->FORCE_REINIT = true;
        }
        float l[64] = {}, rr[64] = {};
        // Settle: first passes, morph storage, the start-up countdown.
        for (int b = 0; b < 2000; ++b)
            r.block(l, rr, 64, false, c.editor);
        const uint8_t cc[3] = { 0xB0, 7, 64 };
        alloc_counter::Window w;
        for (int b = 0; b < 20000; ++b)
        {
            for (int i = 0; i < 64; ++i)
                l[i] = rr[i] = float(std::sin(0.05 * (b * 64 + i)) * 0.5);
            if (b % 3000 == 0)
                r.pos.bpm = r.pos.bpm == 120.0 ? 97.0 : 120.0;
            if (b % 1000 == 5)
                r.midi.addEvent(cc, 3, 10);
            if (b % 5000 == 2500)
            {
                // What a knob change from the editor starts: four forced passes, each followed by
                // the plain pass that lets the settled nodes stop.
                r.root->REINIT_COUNT = 3;
                r.root->REINIT_TIMER = 0.0;
            }
            r.block(l, rr, b % 7 == 0 ? 33 : 64, (b / 4000) % 2 == 1, c.editor);
            if (b % 1000 == 5)
                r.midi.clear();
        }
        w.close();
        EXPECT_EQ(w.count(), 0);
    }
}

// A post built by name costs what the positional form costs: the one record the outbox appends, and
// nothing for the struct (posts are sent from the audio thread's knob feed).
TEST(ChainAlloc, PostByNameAllocatesOnlyItsRecord)
{
    POST_SENDER out;
    out.outbox->reserve(8);
    char text[] = "x";
    alloc_counter::Window w(alloc_counter::Window::Threads::this_thread);
    out.send_to(PostTarget { 1, 2, 3, 4 },
                posts::element_update { .in = 0.5f, .panel_index = 3, .grid_x = 16, .shape_count = 2 });
    out.send_to(PostTarget { 1, 2, 3, 4 }, posts::value_text { .panel_index = 3, .text = text });
    out.send_coalesced(PostTarget { 1, 2, 3, 4 }, posts::morph_position_follow { .position = 0.25f });
    out.send_coalesced(PostTarget { 1, 2, 3, 4 }, posts::morph_position_follow { .position = 0.5f });
    w.close();
    EXPECT_EQ(w.count(), 3); // the second morph position updates the first in place
    (*out.outbox)[1]->text = nullptr;
}
