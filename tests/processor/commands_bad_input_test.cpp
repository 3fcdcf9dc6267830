// Untrusted posts: out-of-range indices, missing payloads and identities of generators that do not
// exist are refused without changing the engine, and a long random sequence of this group's posts
// keeps the engine whole and its sound finite (run it under AddressSanitizer for leaks).
#include "loader_wait.h"
#include "editor_posts.h"
#include "platform_paths.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace tessmar_test;

namespace
{

// Adds a text picture of the engine to EditorPosts. The tests take it once, post something, and
// compare strings, so one comparison covers many fields at once. A field that is not written into
// the string is not watched, so new state a post can change has to be added to snapshot() as well.
struct BadInput : EditorPosts
{
    // What the commands may change: the structure, the masters' values and the processor's state.
    juce::String snapshot()
    {
        // Walks the generator chain first, then the masters, then the processor's state. The chain
        // order is part of the string, so a reordered chain counts as a change too.
        juce::String s;
        for (const SG* g : *root().SG_CHAIN)
        {
            const SG_Data& d = *g->data;
            s << d.ID_LV << "," << d.ID_SG << ":" << d.SG_GUI_POS_CURRENT_IN << "," << d.SG_UNIT << "," << d.SG_SYNC
              << "," << d.SG_GRID_X << "," << d.SG_GRID_Y << "," << d.SG_PENCIL_MODE << "," << d.SG_MIDIMAP_CC << ","
              << g->shape_count() << ";";
            // Slot links and knob positions are written slot by slot, so a connection made or
            // dropped by a post shows even when no knob moved.
            for (int i = 0; i < SGC_COUNT; ++i)
                s << d.SGC_P[i] << "," << d.SGC_GUI_CURRENT_IN[i] << " ";
        }
        for (const SG* m : *root().MASTER_SG_CHAIN)
            s << m->data->SG_GUI_POS_CURRENT_IN << "," << m->data->SG_VPG[KALP_VPG_MANUAL] << " ";
        // The "|" appears nowhere else in the string, which lets a test find the undo count, redo
        // count and open flag behind it as one pattern such as "|0,0,1". These three must stay
        // first after the bar, in this order.
        s << "|" << static_cast<int>(p.snapshot().knob_undo_count) << ","
          << static_cast<int>(p.snapshot().knob_redo_count) << "," << (p.snapshot().shape_editor_open ? 1 : 0) << ","
          << root().LEARN_POSITION << "," << (root().SGC_LINK_ON ? 1 : 0) << "," << p.snapshot().preset_list.size()
          << "," << (engine().visualiser_ref[0] != nullptr ? 1 : 0);
        return s;
    }
};

} // namespace

// Works in two halves: first generator posts with identities that name nothing, then posts with
// bad indices, values or contents. Both halves compare with the same starting string, so a change
// left behind by one post also fails the comparisons that follow it.
TEST_F(BadInput, RefusedPostsChangeNothingAndSendNothing)
{
    // Identities that name nothing: a missing level, numbers past the level, negative parts.
    const std::vector<std::array<int, 4>> stale = {
        { 0, 36, 0, 99 }, { 0, 9999, 0, 0 }, { 0, -1, 0, 0 },
        { 0, 36, 0, -3 }, { 5, 36, 7, 0 },   { 0, std::numeric_limits<int>::max(), 0, std::numeric_limits<int>::max() },
    };
    // Posts that find their generator through the four identity parts. Each runs with each
    // identity above; the row { 5, 36, 7, 0 } keeps the level and number of the NaN posts further
    // down and differs in the first and third part.
    const int sg_codes[] = { PostCode::open_shape_editor, PostCode::apply_range_to_shapes,
                             PostCode::resend_shapes,     PostCode::clear_multi_undo,
                             PostCode::select_shape,      PostCode::set_pencil_mode,
                             PostCode::set_grid_x,        PostCode::set_grid_y,
                             PostCode::set_grid_link,     PostCode::set_grid_snap,
                             PostCode::set_input_knob,    PostCode::connect_modulator,
                             PostCode::release_input_knob };
    const juce::String before = snapshot();
    for (const auto& id : stale)
        for (const int code : sg_codes)
        {
            SCOPED_TRACE(juce::String(code) + " " + juce::String(id[1]) + "," + juce::String(id[3]));
            // The knob, flag and value arguments are ordinary ones (1, 1, 0.5), which leaves the
            // identity as the reason for refusal.
            auto* post = make_sg_post(code, id[0], id[1], id[2], id[3], 1, 1, 0.5f);
            const Replies r = run(post);
            EXPECT_EQ(r.posts.size(), 0u);
            // Once open_shape_editor has run, the flag stays 1 for the codes after it, so "|0,0,1"
            // is turned back into "|0,0,0" before comparing. The pattern includes both history
            // counts: a tail of "|1,0,1" would not be replaced and would fail.
            EXPECT_EQ(snapshot().replace("|0,0,1", "|0,0,0"), before); // open_shape_editor only raises the open flag
        }
    // The second half compares the plain string without that replacement, so the flag has to be 0
    // again here.
    run(make_post(PostCode::close_shape_editor)); // clears the flag that open_shape_editor left

    // Indices out of range, and posts missing their text or payload.
    std::vector<POST_RECORD*> posts = {
        make_post(PostCode::set_master_value, -1, 5),
        make_post(PostCode::set_master_value, 1 << 30, 5),
        make_post(PostCode::resend_value_text, -7),
        make_post(PostCode::resend_value_text, 99999),
        make_post(PostCode::set_unit_code, 0, 3),
        make_post(PostCode::load_preset),
        make_post(PostCode::save_preset),
        make_post(PostCode::set_preset_list),
        make_post(PostCode::set_preset_name),
        make_post(PostCode::set_input_knob, 18),
        make_post(PostCode::set_input_knob, -1),
        make_post(PostCode::flush_knob),
    };
    // Index 4 is the set_unit_code post, counted from zero. Adding or removing an entry above it
    // in the list would move this edit to another post. In posts that address a generator, b holds
    // the level.
    posts[4]->b = -1;
    // Values that are not numbers never reach a generator or the knob history.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The identity 0, 36, 0, 0 is one the random sequence below treats as existing, so here the
    // NaN in the value is what must be refused.
    for (const int code : { PostCode::set_input_knob, PostCode::release_input_knob })
        posts.push_back(make_sg_post(code, 0, 36, 0, 0, SGC_IN, 0, nan));
    // Knob index 1 is ordinary, the value is not. If the pair were stored, the undo count in the
    // snapshot would rise and a parameter_value reply would come back.
    posts.push_back(make_post(PostCode::store_knob_value, 1, 0, 0, std::numeric_limits<float>::infinity()));
    auto* visual = make_post(PostCode::reset_visualisers);
    // Slot -1 addresses both visualisers, so the slot is valid and the NaN at the low end of the
    // range is the bad part.
    visual->val1 = -1.0f;
    visual->val3 = nan;
    posts.push_back(visual);
    for (auto* post : posts)
    {
        // Read before run(), because the post is handed over there and may be deleted by the time
        // the messages below are built.
        const int code = post->code;
        EXPECT_EQ(run(post).posts.size(), 0u) << code;
        EXPECT_EQ(snapshot(), before) << code;
    }
}

// Three posts carry different kinds of contents. The payload pointer takes a list holder in one
// and a text in another, so whoever frees it has to go by the post's code.
TEST_F(BadInput, PostsNotExecutedFreeWhatTheyCarry)
{
    // Inactive posts (as a flood leaves them) are deleted with their payloads: the sanitizer run
    // reports anything left behind.
    auto* list = make_post(PostCode::set_preset_list);
    // The holder is a heap object around a shared pointer; deleting the holder is what lets go of
    // the array.
    list->payload = new PresetListHolder { std::make_shared<juce::Array<PresetInfo>>() };
    list->active = 0;
    auto* save = make_post(PostCode::save_preset);
    // A literal could not be freed along with the post, so the post gets a copy it can own.
    save->text = text_copy("/nowhere.txt");
    save->payload = text_copy("Pack/");
    save->active = 0;
    auto* load = make_post(PostCode::load_preset);
    load->text = text_copy("/nowhere.txt");
    load->payload = text_copy("Name");
    // The second payload is an XML element next to two texts, so this one post has three things to
    // free.
    load->payload2 = new juce::XmlElement("PRESET");
    load->active = 0;
    // send() queues; the exchange() below runs all three posts together and collects the replies.
    send(list);
    send(save);
    send(load);
    EXPECT_EQ(exchange().posts.size(), 0u);
    // An executed load_preset would have asked for a load, so the pending flag shows that the
    // inactive post was dropped and not merely left unanswered.
    EXPECT_FALSE(p.snapshot().preset_load_pending);
}

// Sends 150 rounds of 20 random posts, plays one block after each round and checks its samples.
// The structure is checked once at the end, so damage done in an early round is reported only
// there.
TEST_F(BadInput, RandomPostSequenceKeepsTheEngineWhole)
{
    const int codes[] = { PostCode::open_shape_editor,
                          PostCode::open_shape_editor_pencil,
                          PostCode::close_shape_editor,
                          PostCode::push_host_values,
                          PostCode::load_preset,
                          PostCode::save_preset,
                          PostCode::apply_range_to_shapes,
                          PostCode::set_preset_list,
                          PostCode::midi_learn_mode,
                          PostCode::learn_parameter,
                          PostCode::forget_all_learned,
                          PostCode::keep_midi_learn,
                          PostCode::midi_option_flag,
                          PostCode::midi_option_value,
                          PostCode::reset_visualisers,
                          PostCode::report_visualisers,
                          PostCode::editor_display_option,
                          PostCode::set_preset_name,
                          PostCode::preset_third_flag,
                          PostCode::preset_fourth_flag,
                          PostCode::set_preset_number,
                          PostCode::preset_modified,
                          PostCode::preset_favourite,
                          PostCode::refresh_elements,
                          PostCode::set_lock_mode,
                          PostCode::set_editor_height,
                          PostCode::set_master_value,
                          PostCode::resend_shapes,
                          PostCode::clear_multi_undo,
                          PostCode::select_shape,
                          PostCode::request_flash,
                          PostCode::request_flash_reselect,
                          PostCode::flush_knob,
                          PostCode::resend_value_text,
                          PostCode::store_master_value,
                          PostCode::store_knob_value,
                          PostCode::overwrite_knob_value,
                          PostCode::knob_undo,
                          PostCode::knob_redo,
                          PostCode::set_unit_code,
                          PostCode::set_pencil_mode,
                          PostCode::set_grid_x,
                          PostCode::set_grid_y,
                          PostCode::set_grid_link,
                          PostCode::set_grid_snap,
                          PostCode::resend_elements,
                          PostCode::set_input_knob,
                          PostCode::connect_modulator,
                          PostCode::release_input_knob,
                          PostCode::resend_all_texts,
                          PostCode::wake_knob_refresh };
    // Values on both sides of limits: -1 and 0, then 17 and 18, where 18 is a knob index the first
    // test expects to be refused. The smallest and largest int catch index arithmetic that would
    // overflow.
    const int ints[] = { -1,
                         0,
                         1,
                         2,
                         4,
                         5,
                         6,
                         15,
                         16,
                         17,
                         18,
                         36,
                         37,
                         511,
                         512,
                         99999,
                         std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max() };
    // Besides positions from 0 to 1 there are values outside that span, huge ones, NaN and
    // infinity, any of which could reach the sound if stored unchecked.
    const float floats[] = { 0.0f,
                             0.5f,
                             1.0f,
                             -1.0f,
                             2.0f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() };
    // The fixed seed makes a failing round repeat on the next run of the same build. An added or
    // removed draw shifts all later ones and gives a different sequence.
    std::mt19937 rng(1234);
    const auto pick_int = [&] { return ints[rng() % std::size(ints)]; };
    const auto pick_float = [&] { return floats[rng() % std::size(floats)]; };

    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    // The folder name is appended as it is, so the plugin path has to end with a separator.
    const juce::File presets(plugin + "Presets");
    presets.createDirectory();

    juce::AudioBuffer<float> b(2, 256);
    juce::MidiBuffer midi;
    int sent = 0;
    for (int round = 0; round < 150; ++round)
    {
        for (int i = 0; i < 20; ++i, ++sent)
        {
            // The remainder keeps its sign in C++: -1 % 3 is -1 and the smallest int gives -2. The
            // second and third numbers therefore stay within -2 to 2, while the first gets the
            // full range.
            auto* post =
                make_post(codes[rng() % std::size(codes)], pick_int(), pick_int() % 3, pick_int() % 3, pick_float());
            // Most posts address existing generators of a few levels, the rest anything at all.
            const bool real = rng() % 4 != 0;
            post->a = real ? 0 : pick_int();
            // Levels 36 to 38, joined below by numbers 0 to 5.
            post->b = real ? 36 + static_cast<int>(rng() % 3) : pick_int();
            post->c = real ? 0 : pick_int();
            post->d = real ? static_cast<int>(rng() % 6) : pick_int();
            // Half of the posts get a small index from 0 to 18, so many get past the index check
            // and do real work; the others keep the value drawn above.
            post->e = rng() % 2 != 0 ? static_cast<int>(rng() % 19) : post->e;
            post->val2 = pick_float();
            post->val3 = pick_float();
            post->val4 = pick_float();
            post->h = pick_int();
            // The other half go out without text or payload, which keeps posts with nothing
            // attached in the mix.
            if (rng() % 2 != 0)
                switch (post->code)
                {
                    case PostCode::load_preset:
                    case PostCode::save_preset:
                        // Loads and saves share the names R0 to R2, so a load can meet a file that
                        // an earlier save of this run wrote.
                        post->text =
                            text_copy(presets.getChildFile("R" + juce::String(static_cast<int>(rng() % 3)) + ".txt")
                                          .getFullPathName()
                                          .toRawUTF8());
                        break;
                    case PostCode::set_preset_name:
                        post->text = text_copy("Random");
                        break;
                    case PostCode::set_preset_list:
                    {
                        auto list = std::make_shared<juce::Array<PresetInfo>>();
                        // Half of the lists stay empty, the others hold one preset.
                        if (rng() % 2 != 0)
                            list->add({ "A", "B", "C" });
                        post->payload = new PresetListHolder { list };
                        break;
                    }
                    default:
                        break;
                }
            // About one post in fifty is switched off. It happens after the contents are attached,
            // so posts that are dropped while carrying something occur here too.
            if (rng() % 50 == 0)
                post->active = 0;
            send(post);
        }
        exchange();
        // Refilled for each round because the output is read back from the same buffer. The second
        // channel runs one sample ahead of the first.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                b.setSample(ch, i, std::sin(0.05f * static_cast<float>(i + ch)));
        block_then_loads(p, b, midi);
        // ASSERT ends the test at the first bad sample; with EXPECT a broken round could report
        // 512 of them.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(b.getSample(ch, i))) << "round " << round;
    }
    EXPECT_EQ(sent, 3000);

    // The structure stays consistent: unique numbers per level, and every slot link names a
    // generator of the level.
    std::map<std::pair<int, int>, int> seen;
    // Entries with a negative level are left out of both checks.
    for (const SG* s : *root().SG_CHAIN)
        if (s->data->ID_LV >= 0)
        {
            const std::pair<int, int> id { s->data->ID_LV, s->data->ID_SG };
            // The increment returns the count before it: 0 for the first generator with this pair,
            // 1 for a second one, which fails.
            EXPECT_EQ(seen[id]++, 0) << id.first << "," << id.second;
        }
    // Needs a second pass, since a link may name a generator that comes later in the chain.
    for (const SG* s : *root().SG_CHAIN)
        for (const int link : s->data->SGC_P)
            if (link != -1 && s->data->ID_LV >= 0)
            {
                // A link holds just a number, and the level is that of the linking generator: link
                // 4 in a generator of level 36 needs the pair (36, 4). count() is used because
                // operator[] would insert the pair it looks for.
                EXPECT_EQ(seen.count({ s->data->ID_LV, link }), 1u);
            }
    presets.deleteRecursively();
}
