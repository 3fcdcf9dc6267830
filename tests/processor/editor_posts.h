// Plays the editor against a real processor: writes posts into the editor-to-engine ring, runs one
// exchange and takes the replies from the engine-to-editor ring.
#pragma once

#include "Engine_FX_Chain.h"
#include "PluginProcessor.h"
#include "make_post.h"
#include "root_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tessmar_test
{

// Replies taken from the ring; deleted with their payloads like the editor deletes them.
struct Replies
{
    std::vector<POST_RECORD*> posts;

    Replies() = default;
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;
    Replies(Replies&& o) noexcept
        : posts(std::move(o.posts))
    {
        o.posts.clear();
    }
    Replies& operator=(Replies&& o) noexcept
    {
        std::swap(posts, o.posts);
        return *this;
    }
    ~Replies()
    {
        for (auto* p : posts)
            POST_RECORD_delete(p);
    }

    int count(int code) const
    {
        int n = 0;
        for (const auto* p : posts)
            n += p->code == code ? 1 : 0;
        return n;
    }
    // The last reply with this code, or null.
    const POST_RECORD* last(int code) const
    {
        const POST_RECORD* found = nullptr;
        for (const auto* p : posts)
            if (p->code == code)
                found = p;
        return found;
    }
    const POST_RECORD* first(int code) const
    {
        for (const auto* p : posts)
            if (p->code == code)
                return p;
        return nullptr;
    }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto* p : posts)
            out.push_back(p->code);
        return out;
    }
};


inline char* text_copy(const char* s)
{
    const size_t n = std::strlen(s);
    char* out = new char[std::max<size_t>(512, n + 1)]();
    std::memcpy(out, s, n);
    return out;
}

// One exchange as the editor's creation runs it (holding the engine): replies reach the ring
// without an open editor.
inline Replies exchange_with(KALPAudioProcessor& p)
{
    {
        EngineOwner::Scope owner(p.engine_owner(), true);
        p.COMMAND_RING_Main_POST_Routine_ENGINE(false);
    }
    Replies r;
    r.posts.reserve(tessmar::CommandRing::kSlots);
    p.engine_to_editor_ring().drain(r.posts);
    return r;
}

struct EditorPosts : ::testing::Test
{
    std::unique_ptr<KALPAudioProcessor> processor = std::make_unique<KALPAudioProcessor>();
    KALPAudioProcessor& p = *processor;

    // Whatever the start-up left in the outboxes is not a reply to the test's posts.
    void SetUp() override { exchange(); }

    tessmar::RootEngine& engine() { return *static_cast<tessmar::RootEngine*>(p.get_engine()); }
    Engine_FX_Chain& root() { return *engine().root(); }

    void send(POST_RECORD* post) { ASSERT_TRUE(p.editor_to_engine_ring().push(post)); }

    Replies exchange() { return exchange_with(p); }

    Replies run(POST_RECORD* post)
    {
        send(post);
        return exchange();
    }

    // A command that writes files: its replies come with the exchange after the writer is done.
    Replies run_and_write(POST_RECORD* post)
    {
        Replies r = run(post);
        EXPECT_TRUE(p.finish_file_writes());
        Replies after = exchange();
        r.posts.insert(r.posts.end(), after.posts.begin(), after.posts.end());
        after.posts.clear();
        return r;
    }

    // The k-th master that is not one of the root's panel layers (those are skipped by searches).
    int plain_master(int k = 0)
    {
        for (int i = 0; i < master_count(); ++i)
            if (master(i)->data->SG_IS_PANEL_LAYER == 0 && k-- == 0)
                return i;
        return -1;
    }
    // The host parameters of the masters, registered with the processor as at start-up.
    void make_host_parameters()
    {
        root().HOST_PARAM_create_vector();
        for (auto& param : root().HOST_PARAM_take_parameters())
            p.addParameter(param.release());
        root().HOST_PARAM_relink_masters();
    }

    static float host_value(const KALP_HOST_PARAM* rec)
    {
        const juce::AudioProcessorParameter* param = rec->is_choice
                                                         ? static_cast<juce::AudioProcessorParameter*>(rec->choice)
                                                         : static_cast<juce::AudioProcessorParameter*>(rec->param);
        return param != nullptr ? param->getValue() : -1.0f;
    }

    SG* master(int m) { return (*root().MASTER_SG_CHAIN)[static_cast<size_t>(m)]; }
    int master_count() { return static_cast<int>(root().MASTER_SG_CHAIN->size()); }
    SG* sg(int lv, int n) { return root().get_SG(0, lv, 0, n); }
};

} // namespace tessmar_test
