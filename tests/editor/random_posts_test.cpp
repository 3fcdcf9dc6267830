// Random batches of engine posts, every code the editor receives, with random fields and well-formed payloads,
// dispatched and deleted as the editor does. Under ASan and LSan this shows that every payload ends
// exactly once whatever the order. TESSMAR_RANDOM_POSTS_SECONDS sets the run time (a few seconds in
// CI; minutes by hand) and TESSMAR_RANDOM_POSTS_SEED the seed.
#include "post_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include "curve_view_access.h"
#include "panel_access.h"

namespace
{

using namespace tessmar_test;

// An unset or empty variable gives the fallback. Text that is not a number reads as 0, and a run
// time of 0 leaves the batch loop no time to run.
double env_or(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::atof(v) : fallback;
}

// Every draw comes from the one generator, so within one build a seed gives the same sequence of
// posts. The records it makes are plain heap pointers that the caller must delete.
class RandomPosts
{
public:
    explicit RandomPosts(uint32_t seed)
        : rng(seed)
    {
    }

    // Both ends are included. The distribution is built anew for each draw, so rng holds the only
    // state carried between draws.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // Mixes ranges of very different width: one draw in six spans the whole int range, one reaches
    // just below zero, and a third (4 and 5, through default) stay within 0 to 2.
    int any_int()
    {
        switch (pick(0, 5))
        {
            case 0:
                return pick(-2, 3);
            case 1:
                return pick(-1, 300);
            case 2:
                return pick(0, 30);
            case 3:
                return pick(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            default:
                return pick(0, 2);
        }
    }

    // One draw in seven is NaN, one is an infinity and one lies within a million of zero. The
    // other four overshoot 0 to 1 by a half on either side.
    float any_float()
    {
        switch (pick(0, 6))
        {
            case 0:
                return std::nanf("");
            case 1:
                return pick(0, 1) != 0 ? INFINITY : -INFINITY;
            case 2:
                return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
            default:
                return std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        }
    }

    // About one piece in ten is a two-byte UTF-8 character, so 600 pieces can take up to 1200
    // bytes and the byte length differs from the character count. No piece holds a zero byte, so
    // c_str() passes the whole text.
    char* any_text()
    {
        std::string s;
        const int n = pick(0, 600);
        for (int i = 0; i < n; ++i)
            s += chance(0.1) ? "\xc3\xa9" : std::string(1, static_cast<char>(pick(32, 126)));
        return make_text(s.c_str());
    }

    KALP_SHAPE_Store* any_store()
    {
        auto* s = make_store(std::uniform_real_distribution<float>(0, 1)(rng),
                             std::uniform_real_distribution<float>(0, 1)(rng));
        s->SP = chance(0.1) ? any_float() : 1.0f;
        return s;
    }

    // The plain fields are random whatever the code, while the switch picks the payload's type
    // from the code.
    POST_RECORD* any_post()
    {
        auto* p = make_post(pick(kFirstEditorPost, kLastEditorPost));
        p->active = chance(0.05) ? 0 : 1;
        p->a = any_int();
        p->e = any_int();
        p->f = any_int();
        p->g = chance(0.8) ? 1 : any_int();
        p->h = any_int();
        p->val1 = any_float();
        p->val2 = any_float();
        p->val3 = any_float();
        p->val4 = any_float();
        // One post in ten of the codes that carry a payload or text goes out with a null pointer
        // instead.
        const bool with = chance(0.9);
        switch (p->code)
        {
            case PostCode::shape_preview:
            case PostCode::element_update:
            case PostCode::element_shape:
            case PostCode::editor_shape:
            case PostCode::engine_shape:
            case PostCode::shape_replace:
                p->payload = with ? any_store() : nullptr;
                // Drawn apart from the main payload, so a post may carry this second record while
                // the first is null.
                if (p->code == PostCode::element_update && chance(0.5))
                    p->payload2 = new KNOB_DISPLAY_RECORD();
                break;
            case PostCode::engine_value:
                p->payload = with ? new float[1] { any_float() } : nullptr;
                break;
            case PostCode::element_list:
                // One list in twenty has 256 to 300 elements, more than the 255 the test accepts
                // in FFX_List afterwards.
                p->payload = with ? make_elements(chance(0.05) ? pick(256, 300) : pick(0, 40)) : nullptr;
                break;
            case PostCode::panel_visualiser:
            case PostCode::curve_visualiser:
            {
                const int mode = pick(-1, 4);
                const int count = pick(0, 300);
                auto* r = make_visualiser(pick(-1, 2), 0, 0, 200, chance(0.5) ? 200 : 100, mode, pick(-50, 900), count,
                                          pick(-1, 4), any_float(), any_float(), any_float());
                // The record is already built by now, so the null case has to free it or it would
                // leak; the comma expression then yields nullptr.
                p->payload = with ? r : (free_record(r), nullptr);
                break;
            }
            case PostCode::visualiser_states:
                p->payload = with ? new VISUALIZER_STATE_RECORD { any_int(), any_int(), 1, 1, 1, 1, 0 } : nullptr;
                break;
            case PostCode::editor_open:
            case PostCode::editor_refresh:
            case PostCode::editor_refresh_hidden:
                p->payload = with ? make_sg(pick(0, 6), pick(0, 3), any_float()) : nullptr;
                break;
            case PostCode::midi_map:
                p->payload = with ? make_midi_map(pick(0, 5)) : nullptr;
                break;
            case PostCode::knob_state:
                p->payload = with ? make_knob_state(any_float()) : nullptr;
                break;
            case PostCode::preset_shown:
            case PostCode::preset_saved:
            case PostCode::preset_from_midi:
            case PostCode::value_text:
            case PostCode::preset_state:
            case PostCode::device_name:
            case PostCode::tool_message:
                // These codes carry their data in text and leave payload alone.
                p->text = with ? any_text() : nullptr;
                break;
            default:
                break;
        }
        // load_failed..save_failed open boxes; keep them rare so a batch does not queue dozens.
        if (p->code >= PostCode::load_failed && p->code <= PostCode::save_failed && chance(0.98))
            p->code = PostCode::midi_activity;
        return p;
    }

    // POINTS is reached through the record, so it has to go first.
    static void free_record(VISUALIZER_for_WTS_Structure* r)
    {
        delete r->POINTS;
        delete r;
    }

    std::mt19937 rng;
};

TEST(EnginePosts, RandomBatchesKeepEveryPayloadOnce)
{
    const double seconds = env_or("TESSMAR_RANDOM_POSTS_SECONDS", 2.0);
    // A double holds every 32-bit integer exactly, so a large seed is not rounded on its way
    // through env_or.
    const auto seed = static_cast<uint32_t>(env_or("TESSMAR_RANDOM_POSTS_SEED", 33.0));
    RandomPosts random(seed);
    juce::MidiKeyboardState keys;
    // Declared after keys, so the frame is destroyed before the keyboard state it was made with.
    auto frame = make_frame(keys, true);
    frame->shape_editor->curve_view->visualiser_canvas()->bounds = { 0.0f, 0.0f, 200.0f, 200.0f };

    // The clock is read only between batches, so the last batch may finish a little after this.
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    int batches = 0;
    long posts = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // Now and then a fresh frame, with or without the shape editor.
        if (random.chance(0.02))
            frame = make_frame(keys, random.chance(0.5));
        // The test owns these posts: the frame only gets a pointer to the list, and the loop below
        // deletes them.
        std::vector<POST_RECORD*> batch;
        const int n = random.pick(1, 64);
        for (int i = 0; i < n; ++i)
            batch.push_back(random.chance(0.02) ? nullptr : random.any_post());
        frame->COMMAND_execute_GUI_POST(&batch);
        // An entry added or removed by the frame would upset the one delete per post below.
        ASSERT_EQ(static_cast<int>(batch.size()), n);
        for (auto* p : batch)
            POST_RECORD_delete(p);
        posts += n;
        ++batches;

        // Must hold after any batch, including one whose editor_open posts had a null payload.
        ASSERT_NE(frame->edited_SG, nullptr);
        if (PanelAccess::model(*frame->panel).FFX_List != nullptr)
        {
            ASSERT_LE(PanelAccess::model(*frame->panel).FFX_List->size(), 255u);
        }
        if (frame->shape_editor != nullptr)
        {
            // The frame and its shape editor must point at the same object, not merely at equal
            // ones.
            ASSERT_EQ(frame->shape_editor->edited_SG, frame->edited_SG);
        }
        // Boxes are closed after each batch, so they do not pile up over a long run.
        if (tessmar::gui::AsyncBoxes::showing() != nullptr || tessmar::gui::AsyncBoxes::queued() > 0)
            close_all_boxes();
    }
    close_all_boxes();
    RecordProperty("batches", batches);
    RecordProperty("posts", static_cast<int>(posts));
    // The seed is printed so that a failing sequence can be run again; the batch count depends on
    // the machine's speed, so a slower run stops earlier in the same sequence.
    std::printf("random posts: %d batches, %ld posts, seed %u\n", batches, posts, seed);
}

} // namespace
