// Shape-editing commands, sent as editor posts through the ring of a real processor on a shape
// generator of the default structure, with the replies read back from the engine-to-editor ring.
#include "PluginProcessor.h"
#include "engine_access.h"
#include "shape_positions.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "factory_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace
{

// A shape is tagged by its height: flat shape t sits at t / 100.
KALP_SHAPE_Store* tagged(int t)
{
    // The store is a bare new that nobody here frees: it belongs to whichever list or post it is
    // handed to, so call this once per owner. tagged(20) gives a single segment from x 0 to x 1
    // with both ends at 0.2.
    auto* s = new KALP_SHAPE_Store();
    const float h = static_cast<float>(t) / 100.0f;
    s->push_segment(new KALP_SHAPE_SEGMENT_Store(0.0f, h, 0.5f, 0.5f, 1.0f, h));
    return s;
}

int tag_of(const KALP_SHAPE_Store* s)
{
    // A null or empty store reads as -1, which no shape made by tagged() with a non-negative tag
    // can give, so a broken entry shows up in a comparison instead of crashing it.
    if (s == nullptr || s->size() < 1)
        return -1;
    // Rounding is needed because t / 100 is seldom exact in a float: times 100 it may land just
    // below t, and a plain cast would then give t - 1. Only the first segment's start counts, so a
    // shape of several segments is tagged by its first point.
    return static_cast<int>(std::lround((*s->segments)[0]->y0 * 100.0f));
}

std::vector<int> tags_of(const SG* sg)
{
    std::vector<int> out;
    for (const KALP_SHAPE_Store* s : *sg->SG_LFO_SHAPE)
        out.push_back(tag_of(s));
    return out;
}

using Seg = std::array<float, 6>;

std::vector<Seg> segments_of(const KALP_SHAPE_Store* s)
{
    std::vector<Seg> out;
    for (const KALP_SHAPE_SEGMENT_Store* g : *s->segments)
        out.push_back({ g->x0, g->y0, g->c1, g->c2, g->x1, g->y1 });
    return out;
}

// Lists the left edge of each segment and then the last right edge, so n segments give n + 1
// positions: cuts at 0.25 and 0.5 read as 0, 0.25, 0.5, 1. The store must hold at least one
// segment, as back() is taken without a check.
std::vector<float> points_x(const KALP_SHAPE_Store* s)
{
    std::vector<float> xs;
    for (const KALP_SHAPE_SEGMENT_Store* g : *s->segments)
        xs.push_back(g->x0);
    xs.push_back(s->segments->back()->x1);
    return xs;
}

// The codes the shape commands answer with.
bool is_shape_reply(int code)
{
    // exchange() frees every record whose code is not listed here, so a new reply code of the
    // shape commands has to be added before a test can see it.
    switch (code)
    {
        case PostCode::shape_preview_pulse:
        case PostCode::shape_previews_clear:
        case PostCode::shape_preview:
        case PostCode::editor_open:
        case PostCode::shape_history_clear:
        case PostCode::editor_refresh_hidden:
        case PostCode::editor_shape:
        case PostCode::morph_position_follow:
        case PostCode::multi_undo_available:
        case PostCode::shape_speed:
        case PostCode::segment_highlight:
            return true;
        default:
            return false;
    }
}

// Owns the records it holds and deletes them at the end of its life. Pointers taken from posts,
// codes or payloads of a temporary Replies are gone at the end of the full expression, so tests
// that look at payloads keep the object in a named variable.
struct Replies
{
    std::vector<POST_RECORD*> posts;

    Replies() = default;
    // A copy would hold the same raw pointers and both destructors would delete them. Moving is
    // fine, since the moved-from vector is left empty.
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;
    Replies(Replies&& o) noexcept
        : posts(std::move(o.posts))
    {
    }
    ~Replies()
    {
        for (auto* p : posts)
            POST_RECORD_delete(p);
    }

    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (auto* p : posts)
            out.push_back(p->code);
        return out;
    }
    // Hands out borrowed pointers in arrival order; they stay valid as long as this object lives
    // and must not be deleted by the caller.
    std::vector<POST_RECORD*> with(int code) const
    {
        std::vector<POST_RECORD*> out;
        for (auto* p : posts)
            if (p->code == code)
                out.push_back(p);
        return out;
    }
};

// Each test gets a fresh processor with its own generator tree. root and sg point into that tree,
// so state left in sg by one step of a test is still there for the next step, but not for another
// test.
struct ShapeCommands : ::testing::Test
{
    KALPAudioProcessor p;
    Engine_FX_Chain* root = nullptr;
    SG* sg = nullptr;

    void SetUp() override
    {
        root = tessmar::test::chain_root(p);
        ASSERT_NE(root, nullptr);
        sg = find_sg(1);
        ASSERT_NE(sg, nullptr);
        exchange(); // whatever start-up left for the editor
    }

    // A structure generator in `mode` that drives no parent knob.
    SG* find_sg(int mode)
    {
        // Posts name a generator by its four ids, not by pointer. The last condition therefore
        // looks the candidate up by those ids and accepts it only if the same object comes back;
        // otherwise a post would reach another generator than the one the test inspects. The range
        // checks on the ids come first so that the lookup is made with plausible values.
        for (SG* s : *root->SG_CHAIN)
            if (s != nullptr && s->data->SG_MODE == mode && s->data->CONNECTED_TO_PARENT_SG == -1 &&
                s->data->ID_LV >= 0 && s->data->ID_SG >= 0 && s->data->ID_SG < int(root->SG_CHAIN->size()) &&
                root->get_SG(s->data->ID_RK, s->data->ID_LV, s->data->ID_FX, s->data->ID_SG) == s)
                return s;
        return nullptr;
    }

    // Writes the list directly instead of posting commands, and takes new stores from tagged()
    // which the generator then owns.
    void set_shapes(SG* target, const std::vector<int>& tags, float morph)
    {
        // Drops a snapshot left by an earlier row; otherwise a later undo_all_shapes could bring
        // back shapes of that row.
        p.UNDO_CLEAR(target, false);
        target->clear_SG_LFO_SHAPE();
        for (int t : tags)
            target->SG_LFO_SHAPE->push_back(tagged(t));
        target->Update_Morph();
        // Written after Update_Morph, so that the test starts from exactly this position whatever
        // the update did with it.
        target->data->SGC_GUI_CURRENT_IN[SGC_MORPH] = morph;
    }

    // The morph position as the knob holds it, from 0 for the first shape to 1 for the last.
    float morph() const { return sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH]; }

    // Builds a record addressed to sg, or to target if one is given. The ids are copied here, so a
    // test can overwrite them afterwards to make a bad address. The payload goes with the record
    // and must be of the type that the code expects, as it arrives as a void pointer.
    POST_RECORD* post(int code, int e = 0, int f = 0, float val1 = 0.0f, void* payload = nullptr, SG* target = nullptr)
    {
        const SG* s = target != nullptr ? target : sg;
        auto* q = new POST_RECORD();
        q->flag = 1;
        q->code = code;
        q->a = s->data->ID_RK;
        q->b = s->data->ID_LV;
        q->c = s->data->ID_FX;
        q->d = s->data->ID_SG;
        q->e = e;
        q->f = f;
        q->val1 = val1;
        q->payload = payload;
        return q;
    }

    // The ring takes the record over. A refused push fails the test, but the assertion returns
    // only from this function, so the caller still runs on.
    void send(POST_RECORD* q) { ASSERT_TRUE(p.editor_to_engine_ring().push(q)); }

    // One exchange as the editor's creation runs it (replies kept although no editor window exists);
    // the shape replies in the order the editor reads them.
    Replies exchange()
    {
        p.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        std::vector<POST_RECORD*> got;
        got.reserve(8192);
        p.engine_to_editor_ring().drain(got);
        Replies r;
        // Each drained record ends in exactly one place: kept in r, which frees it later, or
        // deleted here.
        for (auto* q : got)
        {
            if (is_shape_reply(q->code))
                r.posts.push_back(q);
            else
                POST_RECORD_delete(q);
        }
        return r;
    }

    // One post, one exchange. Replies still waiting in the ring from earlier direct calls come
    // back mixed in with those of this post, which is why tests that compare whole reply lists
    // call settle() first.
    Replies run(POST_RECORD* q)
    {
        send(q);
        return exchange();
    }

    // Empties the pending history-clear request so that a row sees only its own.
    void settle()
    {
        // A full update is what uses up the pending request: it sends shape_history_clear ahead of
        // its own reply. The exchange after it drains both, and the returned Replies is thrown
        // away.
        p.GUI_Update_ALL_Editor(sg);
        exchange();
    }
};

} // namespace

TEST(ShapePositions, IndexAndPositionRules)
{
    using tessmar::morph_position_of_index;
    using tessmar::nearest_shape_index;
    // Shape k of n sits at k / (n - 1). That divides by zero for a single shape, so this count has
    // a fixed answer of 1, and an empty list gives 0.
    EXPECT_EQ(morph_position_of_index(0, 0), 0.0f);
    EXPECT_EQ(morph_position_of_index(0, 1), 1.0f);  // one shape: it is the last one
    EXPECT_EQ(morph_position_of_index(-1, 1), 1.0f); // not -inf
    EXPECT_EQ(morph_position_of_index(2, 4), (1.0f / 3.0f) * 2.0f);
    EXPECT_EQ(morph_position_of_index(4, 5), 1.0f);
    // The two functions must be inverses for every index of lists of one to ten shapes, the range
    // the commands allow. Otherwise selecting a shape and reading the selection back could give
    // its neighbour.
    for (int n = 1; n <= 10; ++n)
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(nearest_shape_index(morph_position_of_index(k, n), n), k) << n << " " << k;
    // The position is scaled by n - 1 and rounded: 0.74 * 4 = 2.96 gives 3, where cutting off
    // would give 2, and 0.62 * 4 = 2.48 gives 2.
    EXPECT_EQ(nearest_shape_index(0.74f, 5), 3);
    EXPECT_EQ(nearest_shape_index(0.62f, 5), 2);
    // Converting NaN or an infinity straight to int is undefined in C++, so these have to be
    // caught before the cast: NaN goes to the first shape and the infinities to the ends.
    EXPECT_EQ(nearest_shape_index(std::nanf(""), 4), 0);
    EXPECT_EQ(nearest_shape_index(INFINITY, 10), 9);
    EXPECT_EQ(nearest_shape_index(-INFINITY, 10), 0);
    // The result lists old indices by new place. The last shape, 3, moves to the wanted place and
    // the ones from there on shift up by one; a place outside the list leaves the order as it was.
    EXPECT_EQ(tessmar::order_moving_last_to(4, 0), (std::vector<int> { 3, 0, 1, 2 }));
    EXPECT_EQ(tessmar::order_moving_last_to(4, 2), (std::vector<int> { 0, 1, 3, 2 }));
    EXPECT_EQ(tessmar::order_moving_last_to(4, 3), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(tessmar::order_moving_last_to(4, -1), (std::vector<int> { 0, 1, 2, 3 }));
}

// Positions as presets and host state store them: any float, with 0, 1 or many shapes.
TEST(ShapePositions, NearestShapeOfStoredPositions)
{
    struct Row
    {
        float p;
        int n;
        int index;
    };
    // With four shapes the first boundary lies at 1/6: 0.16 * 3 = 0.48 gives 0 and 0.17 * 3 = 0.51
    // gives 1. An exact half goes up, so 0.5 with two shapes is 1. Positions beyond 0 and 1 stop
    // at the ends. For no shapes the answer is 0 as well, which is not a usable index, so callers
    // have to check the count themselves.
    const Row rows[] = { { 0.7f, 0, 0 },      { 5.0f, 0, 0 },      { -1.0f, 1, 0 },    { 0.5f, 1, 0 },
                         { 1.0f, 1, 0 },      { INFINITY, 1, 0 },  { 0.0f, 4, 0 },     { 0.16f, 4, 0 },
                         { 0.17f, 4, 1 },     { 0.84f, 4, 3 },     { 1.0f, 4, 3 },     { 1.2f, 4, 3 },
                         { -1.0f, 4, 0 },     { 0.49f, 2, 0 },     { 0.5f, 2, 1 },     { NAN, 1, 0 },
                         { NAN, 4, 0 },       { NAN, 10, 0 },      { INFINITY, 4, 3 }, { -INFINITY, 4, 0 },
                         { INFINITY, 10, 9 }, { -INFINITY, 10, 0 } };
    for (const auto& r : rows)
        EXPECT_EQ(tessmar::nearest_shape_index(r.p, r.n), r.index) << "p " << r.p << " with " << r.n << " shapes";
}

TEST(FactoryShapes, SquareAndSineAgainstTheirFormulas)
{
    KALP_SHAPE_Store square;
    _fill_factory_shape(&square, 0, false, false);
    // The vertical edges are segments of zero width, at x 0.5 and at x 1, so four segments draw
    // two levels. The last edge brings the value back to 0, where the shape starts.
    EXPECT_EQ(segments_of(&square), (std::vector<Seg> { { 0, 0, 0.5f, 0.5f, 0.5f, 0 },
                                                        { 0.5f, 0, 0.5f, 0.5f, 0.5f, 1 },
                                                        { 0.5f, 1, 0.5f, 0.5f, 1, 1 },
                                                        { 1, 1, 0.5f, 0.5f, 1, 0 } }));

    KALP_SHAPE_Store sine;
    _fill_factory_shape(&sine, 2, false, false);
    ASSERT_EQ(sine.size(), 8);
    // Eight equal pieces put the joints at multiples of an eighth of the period. Two neighbouring
    // joints always differ in height there, so the division by yb - ya below cannot hit zero.
    for (int k = 0; k < 8; ++k)
    {
        const auto* g = (*sine.segments)[static_cast<size_t>(k)];
        const double xa = k / 8.0, xb = (k + 1) / 8.0, xm = (xa + xb) / 2;
        const double ya = 0.5 + 0.5 * std::sin(2 * M_PI * xa), yb = 0.5 + 0.5 * std::sin(2 * M_PI * xb);
        const double ym = 0.5 + 0.5 * std::sin(2 * M_PI * xm);
        EXPECT_NEAR(g->x0, xa, 1e-7);
        EXPECT_NEAR(g->x1, xb, 1e-7);
        EXPECT_NEAR(g->y0, ya, 1e-6);
        EXPECT_NEAR(g->y1, yb, 1e-6);
        EXPECT_EQ(g->c1, 0.5f);
        // c2: the midpoint's fraction of the way from y0 to y1.
        EXPECT_NEAR(g->c2, (ym - ya) / (yb - ya), 1e-5);
    }
    // Traced for the first piece: it runs from 0.5 to 0.85355 and its middle is at 0.69134, so c2
    // is 0.19134 / 0.35355 = 0.5412. The falling and mirrored pieces follow the same fraction.
    EXPECT_NEAR((*sine.segments)[0]->c2, 0.5412, 1e-4);

    // Flattening covers everything in the store; an unknown id appends nothing.
    KALP_SHAPE_Store twice;
    _fill_factory_shape(&twice, 0, false, false);
    _fill_factory_shape(&twice, 12, true, true);
    // The four segments are those of the first call. The second call adds none for id 12, yet its
    // flags still act on what is already in the store, so filling into a used store changes the
    // old content.
    ASSERT_EQ(twice.size(), 4);
    for (const auto* g : *twice.segments)
        EXPECT_TRUE(g->y0 == 0.5f && g->y1 == 0.5f);
    _fill_factory_shape(&twice, -1, false, false);
    EXPECT_EQ(twice.size(), 4);
}

// Every list command on a real generator: the shapes (by tag), the morph position and the replies.
TEST_F(ShapeCommands, ListCommandsTable)
{
    // The distance between neighbouring shapes once a list of three has grown to four; third * 2
    // is then the position of index 2.
    const float third = 1.0f / 3.0f;
    struct Row
    {
        const char* name;
        std::vector<int> before;
        // A position, not an index: 0.5 of three shapes selects the middle one, 0.75 of five
        // selects index 3.
        float morph_before;
        // The place in e is read differently per command. insert_morph puts the new shape behind e
        // and treats -1 like 0, so both give 10, 99, 20, 30. add_shape also puts it behind e, but
        // there -1 means in front of the first. For delete_shape, f = 1 asks for an undo snapshot
        // before the deletion.
        int code, e, f;
        // For add_shape, 0 copies the shape at e, and a larger value makes a flat shape at the
        // height val1 - 1: 1.5 gives 0.5, tag 50, and 2.0 gives 1, tag 100. For set_shape_speed it
        // is the speed.
        float val1;
        int payload_tag; // -1: no payload
        // An index beyond the end is no reason for remove_morph to stop: it takes the last shape.
        // delete_shape refuses the same input and changes nothing. Both keep the last remaining
        // shape.
        std::vector<int> after;
        // Most list changes keep the selected shape selected rather than the number. Deleting
        // index 1 of five with 40 selected at 0.75 moves 40 to index 2 of four, so 2/3. Reversing
        // carries shape 10 from 0 to 1, and push_shape puts its shape in front, so 10 goes to 1/3.
        // insert_morph differs: it lands one behind the new shape, 2/3 for a shape put at index 1,
        // even when it started at 0.
        float morph_after;
        // The complete list in the order of arrival, so one reply too many fails as well. An empty
        // list means that no shape reply is sent, not even a refusal.
        std::vector<int> replies;
    };
    // Ten is the largest list the commands build. Adding, inserting and appending to it are
    // refused, and the shape that came as payload must be freed without entering the list.
    const std::vector<int> ten = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    // Some rows pin down less obvious replies. A refused deletion with f = 1 still answers
    // multi_undo_available, because the snapshot comes before the check. A speed for a missing
    // index is still answered with shape_speed. set_morph_mode with mode 2 snaps to the nearest
    // shape: 0.4 * 2 = 0.8 rounds to index 1, so 0.5. Deleting one of two leaves a single shape,
    // whose position is 1 by the index rule.
    const std::vector<Row> rows = {
        { "insert after 0",
          { 10, 20, 30 },
          0.5f,
          PostCode::insert_morph,
          0,
          0,
          0,
          99,
          { 10, 99, 20, 30 },
          third * 2,
          {} },
        { "insert after the last",
          { 10, 20, 30 },
          0.5f,
          PostCode::insert_morph,
          2,
          0,
          0,
          99,
          { 10, 20, 30, 99 },
          1.0f,
          {} },
        { "insert after -1",
          { 10, 20, 30 },
          0.0f,
          PostCode::insert_morph,
          -1,
          0,
          0,
          99,
          { 10, 99, 20, 30 },
          third * 2,
          {} },
        { "insert into ten", ten, 0.0f, PostCode::insert_morph, 0, 0, 0, 99, ten, 0.0f, {} },
        { "remove beyond the end", { 10, 20, 30 }, 0.5f, PostCode::remove_morph, 7, 0, 0, -1, { 10, 20 }, 0.5f, {} },
        { "remove the only shape", { 10 }, 0.0f, PostCode::remove_morph, 0, 0, 0, -1, { 10 }, 0.0f, {} },
        { "start with", { 10, 20, 30 }, 0.5f, PostCode::start_with_morph, 0, 0, 0, 99, { 99 }, 0.5f, {} },
        { "start with nothing",
          { 10, 20, 30 },
          0.5f,
          PostCode::start_with_morph,
          0,
          0,
          0,
          -1,
          { 10, 20, 30 },
          0.5f,
          {} },
        { "reverse", { 10, 20, 30 }, 0.0f, PostCode::reverse_morphs, 0, 0, 0, -1, { 30, 20, 10 }, 1.0f, {} },
        { "add a copy",
          { 10, 20, 30 },
          0.5f,
          PostCode::add_shape,
          1,
          0,
          0.0f,
          -1,
          { 10, 20, 20, 30 },
          third * 2,
          { PostCode::editor_open, PostCode::morph_position_follow, PostCode::shape_preview_pulse } },
        { "add flat at half",
          { 10, 20, 30 },
          0.5f,
          PostCode::add_shape,
          0,
          0,
          1.5f,
          -1,
          { 10, 50, 20, 30 },
          third,
          { PostCode::editor_open, PostCode::morph_position_follow, PostCode::shape_preview_pulse } },
        { "add flat at 1 first",
          { 10, 20, 30 },
          0.5f,
          PostCode::add_shape,
          -1,
          0,
          2.0f,
          -1,
          { 100, 10, 20, 30 },
          0.0f,
          { PostCode::editor_open, PostCode::morph_position_follow, PostCode::shape_preview_pulse } },
        { "add to ten", ten, 0.0f, PostCode::add_shape, 0, 0, 0.0f, -1, ten, 0.0f, {} },
        { "keep the edit",
          { 10, 20, 30 },
          0.0f,
          PostCode::push_shape,
          0,
          0,
          0,
          99,
          { 99, 10, 20, 30 },
          third,
          { PostCode::editor_open, PostCode::morph_position_follow, PostCode::shape_history_clear,
            PostCode::editor_open, PostCode::shape_preview_pulse } },
        { "keep the edit without payload",
          { 10, 20, 30 },
          0.0f,
          PostCode::push_shape,
          0,
          0,
          0,
          -1,
          { 10, 20, 30 },
          0.0f,
          {} },
        { "append",
          { 10, 20, 30 },
          0.0f,
          PostCode::append_shape,
          0,
          0,
          0,
          99,
          { 10, 20, 30, 99 },
          1.0f,
          { PostCode::editor_open, PostCode::shape_preview_pulse } },
        { "append to ten", ten, 0.0f, PostCode::append_shape, 0, 0, 0, 99, ten, 0.0f, {} },
        { "delete before the selection",
          { 10, 20, 30, 40, 50 },
          0.75f,
          PostCode::delete_shape,
          1,
          0,
          0,
          -1,
          { 10, 30, 40, 50 },
          third * 2,
          { PostCode::editor_open, PostCode::morph_position_follow } },
        { "delete one of two",
          { 10, 20 },
          0.0f,
          PostCode::delete_shape,
          0,
          0,
          0,
          -1,
          { 20 },
          1.0f,
          { PostCode::editor_open, PostCode::morph_position_follow } },
        { "delete outside the list",
          { 10, 20, 30 },
          0.5f,
          PostCode::delete_shape,
          9,
          0,
          0,
          -1,
          { 10, 20, 30 },
          0.5f,
          {} },
        { "delete the only shape, with snapshot",
          { 10 },
          0.0f,
          PostCode::delete_shape,
          0,
          1,
          0,
          -1,
          { 10 },
          0.0f,
          { PostCode::multi_undo_available } },
        { "morph mode off", { 10, 20, 30 }, 0.5f, PostCode::set_morph_mode, 0, 0, 0, -1, { 10, 20, 30 }, 0.5f, {} },
        { "morph mode linear",
          { 10, 20, 30 },
          0.4f,
          PostCode::set_morph_mode,
          2,
          0,
          0,
          -1,
          { 10, 20, 30 },
          0.5f,
          { PostCode::morph_position_follow } },
        { "speed outside the list",
          { 10, 20 },
          0.0f,
          PostCode::set_shape_speed,
          5,
          0,
          2.0f,
          -1,
          { 10, 20 },
          0.0f,
          { PostCode::shape_speed } },
        { "undo without snapshot", { 10, 20 }, 0.0f, PostCode::undo_all_shapes, 0, 0, 0, -1, { 10, 20 }, 0.0f, {} },
        { "refresh",
          { 10, 20 },
          0.0f,
          PostCode::refresh_morph,
          1,
          0,
          0,
          -1,
          { 10, 20 },
          0.0f,
          { PostCode::shape_preview, PostCode::editor_shape } },
        { "commit outside the list", { 10, 20 }, 0.0f, PostCode::commit_shape, 4, 1, 0, 99, { 10, 20 }, 0.0f, {} },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one generator, so each starts by replacing its list. settle() has to come
        // after this, to throw away whatever the preparation itself left for the editor.
        set_shapes(sg, row.before, row.morph_before);
        settle();
        Replies r =
            run(post(row.code, row.e, row.f, row.val1, row.payload_tag >= 0 ? tagged(row.payload_tag) : nullptr));
        EXPECT_EQ(tags_of(sg), row.after);
        // Thirds may be reached by different roundings, so the comparison allows a few units in
        // the last place.
        EXPECT_FLOAT_EQ(morph(), row.morph_after);
        EXPECT_EQ(r.codes(), row.replies);
        for (auto* q : r.posts)
        {
            // Replies about a single shape must carry the address of their generator, or the
            // editor could apply them to another one.
            if (q->code == PostCode::shape_preview_pulse || q->code == PostCode::morph_position_follow ||
                q->code == PostCode::shape_preview || q->code == PostCode::editor_shape ||
                q->code == PostCode::shape_speed)
            {
                EXPECT_TRUE(q->a == sg->data->ID_RK && q->b == sg->data->ID_LV && q->d == sg->data->ID_SG);
            }
        }
    }
}

TEST_F(ShapeCommands, ReplyFieldsAndPayloadsArriveAsCopies)
{
    set_shapes(sg, { 10, 20, 30 }, 0.5f);
    settle();

    // add_shape: the full update carries a copy of the generator after the append, the selection its position.
    Replies add = run(post(PostCode::add_shape, 0, 0, 1.5f));
    // The command works in three steps that show in the replies: it appends the new shape, sends
    // the full update, then moves the shape to its place. The copy therefore still has 50 at the
    // end while the generator already reads 10, 50, 20, 30.
    auto full = add.with(PostCode::editor_open);
    ASSERT_EQ(full.size(), 1u);
    auto* copy = static_cast<SG*>(full[0]->payload);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, sg);
    EXPECT_EQ(tags_of(copy), (std::vector<int> { 10, 20, 30, 50 })); // before the reorder
    EXPECT_EQ(full[0]->val1, root->SCREEN_DIV);
    EXPECT_EQ(full[0]->val2, root->SCREEN_DIV_FLW);
    EXPECT_EQ(full[0]->d, sg->data->ID_SG);
    // The position belongs to the final order, index 1 of four, and not to the order in the copy
    // sent just before it.
    EXPECT_FLOAT_EQ(add.with(PostCode::morph_position_follow)[0]->val1, 1.0f / 3.0f);
    EXPECT_EQ(add.with(PostCode::shape_preview_pulse)[0]->e, 1);

    // set_shape_speed answers with the speed and index; the shape takes it.
    Replies speed = run(post(PostCode::set_shape_speed, 1, 0, 2.5f));
    ASSERT_EQ(speed.codes(), std::vector<int> { PostCode::shape_speed });
    EXPECT_EQ(speed.posts[0]->e, 1);
    EXPECT_EQ(speed.posts[0]->val1, 2.5f);
    // The index is that of the list after the add, so the speed goes to the new flat shape, 50.
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[1]->SP, 2.5f);
    EXPECT_TRUE(root->FORCE_REINIT);

    // commit_shape: the edited store the post brings takes the shape's place uncopied (the old one
    // leaves with the post, to be freed off the engine thread), keeping what the old one's users kept
    // in it; shape_preview and editor_shape carry two separate copies.
    (*sg->SG_LFO_SHAPE)[2]->extra_values[3] = 1.0f;
    // The list is 10, 50, 20, 30 by now, so index 2 is shape 20. The bare pointer may be used
    // after the post has run only because the generator takes over this very store.
    KALP_SHAPE_Store* edited = tagged(77);
    Replies commit = run(post(PostCode::commit_shape, 2, 1, 0.0f, edited));
    // Pointer equality is the point here: a copy with the same content would pass the tag check
    // but not this one.
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[2], edited);
    EXPECT_EQ(tag_of(edited), 77);
    // The new store was made without this value. It was set on the old shape before the post, so
    // it must have been carried over during the exchange of the two.
    EXPECT_EQ(edited->extra_values[3], 1.0f);
    ASSERT_EQ(commit.codes(), (std::vector<int> { PostCode::shape_preview, PostCode::editor_shape }));
    // Each payload is freed with its own post, so a store shared by two replies, or by a reply and
    // the generator, would be freed twice.
    EXPECT_NE(commit.posts[0]->payload, commit.posts[1]->payload);
    EXPECT_NE(commit.posts[0]->payload, edited);
    EXPECT_EQ(tag_of(static_cast<KALP_SHAPE_Store*>(commit.posts[0]->payload)), 77);
    EXPECT_EQ(tag_of(static_cast<KALP_SHAPE_Store*>(commit.posts[1]->payload)), 77);
    EXPECT_EQ(commit.posts[1]->e, 2);

    // browser_opened: a fresh copy of the generator for the browser.
    Replies browse = run(post(PostCode::browser_opened));
    ASSERT_EQ(browse.codes(), std::vector<int> { PostCode::editor_refresh_hidden });
    EXPECT_EQ(tags_of(static_cast<SG*>(browse.posts[0]->payload)), tags_of(sg));
}

TEST_F(ShapeCommands, ReorderWithTheEditorOpenRepublishesEveryShape)
{
    // Marks sg as the generator under edit. With the editor closed a list change sends far fewer
    // replies; with it open the whole set of shapes is sent again.
    p.set_shape_editor_target(true, sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_SG);
    set_shapes(sg, { 10, 20, 30 }, 0.5f);
    settle();

    // The order lists old indices by new place: place 0 takes old 2, shape 30, place 1 takes old
    // 0, shape 10, and place 2 takes old 1, shape 20. The array belongs to the post, so it must
    // come from new[] and is not freed here.
    auto* order = new int32_t[3] { 2, 0, 1 };
    Replies r = run(post(PostCode::reorder_shapes, 3, 0, 0.0f, order));
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 30, 10, 20 }));
    EXPECT_EQ(morph(), 1.0f); // shape 20 was selected and now is last
    // One clear, a pair for each of the three shapes and the selection at the end make eight
    // replies. The clear must lead, or it would wipe previews that have just been sent.
    const std::vector<int> expected = { PostCode::shape_previews_clear, PostCode::shape_preview,
                                        PostCode::editor_shape,         PostCode::shape_preview,
                                        PostCode::editor_shape,         PostCode::shape_preview,
                                        PostCode::editor_shape,         PostCode::morph_position_follow };
    ASSERT_EQ(r.codes(), expected);
    for (int j = 0; j < 3; ++j)
    {
        // The pairs start behind the clear: shape j has its preview at 1 + 2j and its editor copy
        // at 2 + 2j, so shape 2 uses replies 5 and 6.
        auto* strip = r.posts[static_cast<size_t>(1 + 2 * j)];
        auto* editor = r.posts[static_cast<size_t>(2 + 2 * j)];
        EXPECT_EQ(strip->e, j);
        EXPECT_EQ(editor->e, j);
        EXPECT_EQ(tag_of(static_cast<KALP_SHAPE_Store*>(strip->payload)), tags_of(sg)[static_cast<size_t>(j)]);
        EXPECT_NE(strip->payload, editor->payload);
    }
    EXPECT_EQ(r.posts.back()->val1, 1.0f);
    // The clear is addressed to no rack, unlike the replies that concern one shape.
    EXPECT_EQ(r.posts.front()->a, -1);

    // The reorder asked for the editor's shape history to go: the next full update starts with shape_history_clear.
    EXPECT_TRUE(p.snapshot().shape_clear_history);
    Replies back = run(post(PostCode::browser_closed));
    ASSERT_GE(back.posts.size(), 2u);
    // The clear has to arrive before the full update, so that the editor drops its old history
    // first and then starts from the new state.
    EXPECT_EQ(back.posts[0]->code, PostCode::shape_history_clear);
    EXPECT_EQ(back.posts[1]->code, PostCode::editor_open);
    // The request is used up by the one update that carried it out; a second update would not
    // clear again.
    EXPECT_FALSE(p.snapshot().shape_clear_history);

    // Back from the browser with an edited identity that no longer exists: only the open flag.
    p.set_shape_editor_target(false, sg->data->ID_RK, sg->data->ID_LV, 100000);
    EXPECT_TRUE(run(post(PostCode::browser_closed)).posts.empty());
    // The target was set as closed just above, so the flag can only have been raised by the post
    // itself, before the lookup of the generator failed.
    EXPECT_TRUE(p.snapshot().shape_editor_open);
    p.set_shape_editor_target(true, sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_SG);

    // Insert with the editor open: the new shape goes last and ends selected.
    Replies insert = run(post(PostCode::insert_morph, 5, 0, 0.0f, tagged(99)));
    // Index 5 lies beyond the three shapes, and the new one takes the last place, index 3 of four,
    // which is position 1.
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 30, 10, 20, 99 }));
    EXPECT_EQ(morph(), 1.0f);
    EXPECT_EQ(insert.with(PostCode::shape_previews_clear).size(), 1u);
    // The preview strip is cleared once and then filled with all four shapes, not just the new
    // one.
    EXPECT_EQ(insert.with(PostCode::shape_preview).size(), 4u);
}

TEST_F(ShapeCommands, MalformedReordersAreRefused)
{
    set_shapes(sg, { 10, 20, 30 }, 0.5f);
    settle();
    struct Row
    {
        int e;
        std::vector<int32_t> order;
    };
    // In turn: a duplicate entry, an entry past the end, a negative entry, a count too small, a
    // count too large, and a count of 0 with no array. The orders for two and four shapes are
    // valid permutations in themselves, so only the comparison with the real count of three can
    // refuse them.
    for (const Row& row : { Row { 3, { 0, 0, 1 } }, Row { 3, { 0, 1, 3 } }, Row { 3, { -1, 0, 1 } },
                            Row { 2, { 1, 0 } }, Row { 4, { 3, 2, 1, 0 } }, Row { 0, {} } })
    {
        // For the empty row the pointer stays null and the copy below writes nothing, since its
        // source range is empty.
        auto* order = row.order.empty() ? nullptr : new int32_t[row.order.size()];
        std::copy(row.order.begin(), row.order.end(), order);
        Replies r = run(post(PostCode::reorder_shapes, row.e, 0, 0.0f, order));
        EXPECT_EQ(tags_of(sg), (std::vector<int> { 10, 20, 30 }));
        EXPECT_EQ(morph(), 0.5f);
        EXPECT_TRUE(r.posts.empty());
    }
    // A reorder post the engine never executes still frees its array (checked under the sanitizers).
    auto* skipped = post(PostCode::reorder_shapes, 3, 0, 0.0f, new int32_t[3] { 0, 1, 2 });
    // The record is complete and valid apart from this mark, so a list change would show that it
    // had been executed.
    skipped->active = 0;
    send(skipped);
    exchange();
}

TEST_F(ShapeCommands, TemplatesWriteTheirTwoShapes)
{
    auto seg = [](float x0, float y0, float c1, float c2, float x1, float y1)
    { return Seg { x0, y0, c1, c2, x1, y1 }; };
    KALP_SHAPE_Store sine, square;
    _fill_factory_shape(&sine, 2, false, false);
    _fill_factory_shape(&square, 0, false, false);
    // Sets the start and end height of each segment, elements 1 and 5, and leaves positions and
    // curves alone. The flat shape so keeps the same segments as the wave it is paired with.
    auto flat = [](std::vector<Seg> s, float h)
    {
        for (auto& g : s)
            g[1] = g[5] = h;
        return s;
    };
    const std::vector<Seg> tri = { seg(0, 0, 0.5f, 0.5f, 0.5f, 1), seg(0.5f, 1, 0.5f, 0.5f, 1, 0) };
    struct Row
    {
        int code, e;
        std::vector<Seg> first, second;
    };
    // basic_morphs 1 to 3 go from a flat line at 0 to the full wave, 4 to 6 from a flat line at
    // 0.5 to the same waves. The basic_retime rows start from a straight ramp or an inverted
    // triangle and go to a bent, reversed or upright one.
    const std::vector<Row> rows = {
        { PostCode::basic_morphs, 0, { seg(0, 0, 0.5f, 0.5f, 1, 0) }, { seg(0, 1, 0.5f, 0.5f, 1, 1) } },
        { PostCode::basic_morphs, 1, flat(segments_of(&sine), 0), segments_of(&sine) },
        { PostCode::basic_morphs, 2, flat(tri, 0), tri },
        { PostCode::basic_morphs, 3, flat(segments_of(&square), 0), segments_of(&square) },
        { PostCode::basic_morphs, 4, flat(segments_of(&sine), 0.5f), segments_of(&sine) },
        { PostCode::basic_morphs, 5, flat(tri, 0.5f), tri },
        { PostCode::basic_morphs, 6, flat(segments_of(&square), 0.5f), segments_of(&square) },
        { PostCode::basic_retime, 0, { seg(0, 0, 0.5f, 0.5f, 1, 1) }, { seg(0, 0, 0.8f, 0.2f, 1, 1) } },
        { PostCode::basic_retime, 1, { seg(0, 0, 0.5f, 0.5f, 1, 1) }, { seg(0, 0, 0.2f, 0.8f, 1, 1) } },
        { PostCode::basic_retime, 2, { seg(0, 0, 0.5f, 0.5f, 1, 1) }, { seg(0, 1, 0.5f, 0.5f, 1, 0) } },
        { PostCode::basic_retime, 3, { seg(0, 1, 0.5f, 0.5f, 0.5f, 0), seg(0.5f, 0, 0.5f, 0.5f, 1, 1) }, tri },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.code << " " << row.e);
        // 0.3 lies on neither of the two resulting shapes. Templates leave it there although they
        // turn on mode 2, while the set_morph_mode command with the same mode moves the position
        // to the nearest shape.
        set_shapes(sg, { 10, 20, 30 }, 0.3f);
        // Starts from mode 0 so that the change to 2 below can be seen in every row.
        sg->data->SG_SHAPE_MORPH_MODE = 0;
        Replies r = run(post(row.code, row.e));
        ASSERT_EQ(sg->shape_count(), 2);
        EXPECT_EQ(segments_of((*sg->SG_LFO_SHAPE)[0]), row.first);
        EXPECT_EQ(segments_of((*sg->SG_LFO_SHAPE)[1]), row.second);
        // New stores must not take over start, speed or the LI flag from the three shapes they
        // replace.
        for (auto* s : *sg->SG_LFO_SHAPE)
            EXPECT_TRUE(s->ST == 0.0f && s->SP == 1.0f && !s->LI);
        EXPECT_EQ(sg->data->SG_SHAPE_MORPH_MODE, 2);
        EXPECT_EQ(morph(), 0.3f);
        EXPECT_TRUE(r.posts.empty());
    }
    // Unknown templates are refused before anything is deleted.
    for (const Row& row : { Row { PostCode::basic_morphs, 7, {}, {} }, Row { PostCode::basic_morphs, -1, {}, {} },
                            Row { PostCode::basic_retime, 4, {}, {} } })
    {
        // basic_morphs knows 0 to 6 and basic_retime 0 to 3, so 7, -1 and 4 lie just outside. If
        // the list were cleared before the check, the generator would be left without shapes.
        set_shapes(sg, { 10, 20, 30 }, 0.3f);
        run(post(row.code, row.e));
        EXPECT_EQ(tags_of(sg), (std::vector<int> { 10, 20, 30 }));
    }
}

TEST_F(ShapeCommands, OptimiseRebuildsSixteenStepSequences)
{
    // Two 16-step sequences with different values per step.
    auto steps16 = [](int seed)
    {
        // Sixteen flat steps with a zero-width riser between neighbours, 16 + 15 = 31 segments.
        // The first step has no riser before it.
        auto* s = new KALP_SHAPE_Store();
        float prev = 0.0f;
        for (int j = 0; j < 16; ++j)
        {
            // The remainder runs from 0 to 10, so values run from 0 to 1 in tenths: seed 3 gives
            // 0, 0.3, 0.6, 0.9, then 12 % 11 = 1, so 0.1. Neither seed is a multiple of 11, so
            // neighbouring steps always differ and each riser has a height.
            const float y = static_cast<float>((j * seed) % 11) / 10.0f;
            if (j > 0)
                s->push_segment(new KALP_SHAPE_SEGMENT_Store(j / 16.0f, prev, 0.5f, 0.5f, j / 16.0f, y));
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(j / 16.0f, y, 0.5f, 0.5f, (j + 1) / 16.0f, y));
            prev = y;
        }
        return s;
    };
    sg->clear_SG_LFO_SHAPE();
    sg->SG_LFO_SHAPE->push_back(steps16(3));
    sg->SG_LFO_SHAPE->push_back(steps16(7));
    sg->Update_Morph();
    settle();

    Replies r = run(post(PostCode::optimise_morphs));
    EXPECT_EQ(r.codes(), (std::vector<int> { PostCode::multi_undo_available, PostCode::editor_open }));
    // e tells the editor whether an undo is on offer: 1 after the snapshot, 0 once it has been
    // used.
    EXPECT_EQ(r.posts[0]->e, 1);
    for (int i = 0; i < 2; ++i)
    {
        const KALP_SHAPE_Store* s = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(i)];
        ASSERT_EQ(s->size(), 31);
        const int seed = i == 0 ? 3 : 7;
        for (int j = 0; j < 16; ++j)
        {
            // Steps sit at even places and risers at odd ones, which is how the rebuilt list is
            // told apart from one with merged or missing segments.
            const auto* g = (*s->segments)[static_cast<size_t>(2 * j)];
            const float y = static_cast<float>((j * seed) % 11) / 10.0f; // read at x = (2j + 1) / 32
            EXPECT_FLOAT_EQ(g->x0, (1.0f / 16.0f) * j);
            EXPECT_FLOAT_EQ(g->x1, (1.0f / 16.0f) * (j + 1));
            EXPECT_FLOAT_EQ(g->y0, y);
            EXPECT_FLOAT_EQ(g->y1, y);
            if (j < 15)
            {
                const auto* v = (*s->segments)[static_cast<size_t>(2 * j + 1)];
                EXPECT_EQ(v->x0, v->x1);
                EXPECT_FLOAT_EQ(v->y1, static_cast<float>(((j + 1) * seed) % 11) / 10.0f);
            }
        }
    }

    // Multi-shape undo gives back exactly the shapes before the optimisation.
    Replies undo = run(post(PostCode::undo_all_shapes));
    EXPECT_EQ(undo.codes(), (std::vector<int> { PostCode::multi_undo_available, PostCode::editor_open,
                                                PostCode::morph_position_follow }));
    EXPECT_EQ(undo.posts[0]->e, 0);
    // Fresh stores built from the same seeds are the reference. They belong to the test, unlike
    // the ones pushed into the generator, hence the smart pointers.
    std::unique_ptr<KALP_SHAPE_Store> a(steps16(3)), b(steps16(7));
    // Exact equality is meant: the undo puts the stored shapes back instead of computing them
    // again from the optimised ones.
    EXPECT_EQ(segments_of((*sg->SG_LFO_SHAPE)[0]), segments_of(a.get()));
    EXPECT_EQ(segments_of((*sg->SG_LFO_SHAPE)[1]), segments_of(b.get()));
    // Undoing uses the snapshot up, so there is one level of it and no redo through the same
    // store.
    EXPECT_EQ(sg->UNDO_LFO_SHAPE, nullptr);
    EXPECT_EQ(sg->data->SG_SHAPE_MORPH_MODE, 0);
    EXPECT_TRUE(run(post(PostCode::undo_all_shapes)).posts.empty()); // the snapshot was used up
}

TEST_F(ShapeCommands, OptimiseCutsCurvesAtSharedPositions)
{
    // Takes the inner points by value because it adds the two ends itself. All joints lie on the
    // line y = 0.8x, with bent pieces between them, so the shape is no step sequence and
    // optimising has to cut it instead.
    auto curve = [](std::vector<float> xs)
    {
        // A continuous curved line through the given interior points.
        auto* s = new KALP_SHAPE_Store();
        xs.insert(xs.begin(), 0.0f);
        xs.push_back(1.0f);
        for (size_t k = 0; k + 1 < xs.size(); ++k)
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(xs[k], xs[k] * 0.8f, 0.3f, 0.7f, xs[k + 1], xs[k + 1] * 0.8f));
        return s;
    };
    // Replaces the list directly, without any undo clear or post, so each case below starts from
    // uncut curves.
    auto install = [&](std::vector<std::vector<float>> shapes)
    {
        sg->clear_SG_LFO_SHAPE();
        for (auto& xs : shapes)
            sg->SG_LFO_SHAPE->push_back(curve(xs));
        sg->Update_Morph();
    };

    // Two shapes always share one list.
    install({ { 0.25f, 0.5f }, { 0.75f } });
    run(post(PostCode::optimise_morphs));
    // The shared list is the union of both shapes' points: 0.25 and 0.5 from the first, 0.75 from
    // the second.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[static_cast<size_t>(i)]),
                  (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));

    // Three shapes, each with its neighbours as they are by then.
    install({ { 0.2f }, { 0.4f }, { 0.6f } });
    // The modifier state is a static of JUCE shared by the whole process. Held here, Alt would
    // change the result expected below.
    ASSERT_FALSE(juce::ModifierKeys::currentModifiers.isAltDown());
    run(post(PostCode::optimise_morphs));
    // The shapes are worked through from first to last. Shape 0 sees only 0.4 from its neighbour
    // and never gets 0.6. Shape 1 then sees 0.2 before it and 0.6 after it. Shape 2 looks at shape
    // 1, which by then has all three points, and so also gets 0.2.
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[0]), (std::vector<float> { 0.0f, 0.2f, 0.4f, 1.0f }));
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[1]), (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 1.0f }));
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[2]), (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 1.0f }));
    // The values stay on the curves.
    EXPECT_NEAR((*(*sg->SG_LFO_SHAPE)[0]->segments)[1]->y0, 0.16f, 1e-5f);

    // With Alt held when the engine runs the post: every shape at every position.
    install({ { 0.2f }, { 0.4f }, { 0.6f } });
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    run(post(PostCode::optimise_morphs));
    // Must be put back right after the post: being static, the state would otherwise leak into the
    // rest of this test and into later ones.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[static_cast<size_t>(i)]),
                  (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 1.0f }));

    // Simplify changes curves only when they are step sequences, but the editor still gets the update.
    install({ { 0.2f }, { 0.4f } });
    settle();
    Replies r = run(post(PostCode::simplify_shapes));
    EXPECT_EQ(r.codes(), (std::vector<int> { PostCode::multi_undo_available, PostCode::editor_open }));
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[0]), (std::vector<float> { 0.0f, 0.2f, 1.0f }));
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[1]), (std::vector<float> { 0.0f, 0.4f, 1.0f }));

    // One shape: nothing is touched and nothing but the snapshot's multi_undo_available is posted.
    install({ { 0.3f } });
    Replies one = run(post(PostCode::optimise_morphs));
    // The snapshot is taken before the shapes are counted, so an undo is offered even though
    // nothing was changed, and no full update follows.
    EXPECT_EQ(one.codes(), std::vector<int> { PostCode::multi_undo_available });
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[0]), (std::vector<float> { 0.0f, 0.3f, 1.0f }));
}

TEST_F(ShapeCommands, StepTestToleratesMultiplesUpToEight)
{
    // Puts flat pieces of the given widths side by side, all at the same height and without
    // risers. The widths should add up to 1, since x is simply summed.
    auto steps = [](std::vector<float> widths, float y)
    {
        auto* s = new KALP_SHAPE_Store();
        float x = 0.0f;
        for (float w : widths)
        {
            s->push_segment(new KALP_SHAPE_SEGMENT_Store(x, y, 0.5f, 0.5f, x + w, y));
            x += w;
        }
        return s;
    };
    // 1/8, 2/8, 3/8, 2/8: step sequences on a grid of 8.
    sg->clear_SG_LFO_SHAPE();
    // The smallest width is 0.125, and the others are 2, 3 and 2 times that. The second shape has
    // 0.25 and 0.75, which are 2 and 6 of the same eighths, so one grid of eight fits both.
    sg->SG_LFO_SHAPE->push_back(steps({ 0.125f, 0.25f, 0.375f, 0.25f }, 0.2f));
    sg->SG_LFO_SHAPE->push_back(steps({ 0.25f, 0.75f }, 0.6f));
    p.ELG_CHOP_OPTIMIZE(sg, false, true);
    // Eight steps and seven risers make 15 segments. The risers are there even though all steps of
    // a shape have the same height.
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0]->size(), 15);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[1]->size(), 15);

    // A width of 9/8 x the smallest is no multiple: with no fallback nothing changes.
    sg->clear_SG_LFO_SHAPE();
    // 0.1125 is 1.125 times 0.1, close to a multiple but not one. The other shape would pass
    // alone, yet it is left at one segment too: both must fit the grid before either is rebuilt.
    sg->SG_LFO_SHAPE->push_back(steps({ 0.1f, 0.1125f, 0.7875f }, 0.2f));
    sg->SG_LFO_SHAPE->push_back(steps({ 1.0f }, 0.6f));
    p.ELG_CHOP_OPTIMIZE(sg, false, true);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0]->size(), 3);
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[1]->size(), 1);

    // Only full-width flat shapes: one step, valued at the middle.
    sg->clear_SG_LFO_SHAPE();
    sg->SG_LFO_SHAPE->push_back(steps({ 1.0f }, 0.2f));
    sg->SG_LFO_SHAPE->push_back(steps({ 1.0f }, 0.6f));
    p.ELG_CHOP_OPTIMIZE(sg, false, true);
    // With one step there is no riser, and the value is read at x 0.5, which is 0.6 for this
    // shape.
    EXPECT_EQ(segments_of((*sg->SG_LFO_SHAPE)[1]), (std::vector<Seg> { { 0, 0.6f, 0.5f, 0.5f, 1, 0.6f } }));
}

TEST_F(ShapeCommands, MultiShapeUndoAfterMorphSetAndDeletions)
{
    set_shapes(sg, { 10, 20, 30 }, 0.5f);
    settle();

    // A morph set replaces every shape; the undo brings the old ones back.
    SG* set = SG::create_new();
    // Empties the new generator first, so that the set holds just the two shapes pushed below.
    set->clear_SG_LFO_SHAPE();
    for (int t : { 41, 42 })
        set->SG_LFO_SHAPE->push_back(tagged(t));
    Replies load = run(post(PostCode::load_morph_set, 0, 0, 0.0f, set));
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 41, 42 }));
    // One pulse is sent per loaded shape, so the last two replies are for index 0 and index 1.
    EXPECT_EQ(load.codes(),
              (std::vector<int> { PostCode::multi_undo_available, PostCode::editor_open, PostCode::segment_highlight,
                                  PostCode::shape_preview_pulse, PostCode::shape_preview_pulse }));
    EXPECT_EQ(load.posts[4]->e, 1);
    run(post(PostCode::undo_all_shapes));
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 10, 20, 30 }));

    // A morph set without shapes would leave none: refused, no snapshot taken.
    SG* empty = SG::create_new();
    empty->clear_SG_LFO_SHAPE();
    EXPECT_TRUE(run(post(PostCode::load_morph_set, 0, 0, 0.0f, empty)).posts.empty());
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 10, 20, 30 }));
    // The undo above had already used up its snapshot, so a null here shows that the refused set
    // did not take a new one.
    EXPECT_EQ(sg->UNDO_LFO_SHAPE, nullptr);

    // The strip's "Delete Other shapes...": one post per shape, the snapshot with the first.
    send(post(PostCode::delete_shape, 0, 1));
    // Indices refer to the list as the previous post left it. The first deletion turns 10, 20, 30
    // into 20, 30, so index 1 is now 30. f is 0 here because a second snapshot would replace the
    // first, and the undo would then bring back only 20 and 30.
    send(post(PostCode::delete_shape, 1, 0));
    exchange();
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 20 }));
    run(post(PostCode::undo_all_shapes));
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 10, 20, 30 }));

    // A second snapshot replaces the first; clearing it leaves nothing to undo.
    p.UNDO_STORE_ALL_SHAPE(sg);
    run(post(PostCode::remove_morph, 0));
    p.UNDO_STORE_ALL_SHAPE(sg);
    ASSERT_NE(sg->UNDO_LFO_SHAPE, nullptr);
    // Two shapes, not three: the snapshot now holds the list after the removal.
    EXPECT_EQ(sg->UNDO_LFO_SHAPE->size(), 2u);
    p.UNDO_CLEAR(sg, true);
    EXPECT_EQ(sg->UNDO_LFO_SHAPE, nullptr);
    run(post(PostCode::undo_all_shapes));
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 20, 30 }));
}

TEST_F(ShapeCommands, ReplaceChopsOnTheGridFirst)
{
    set_shapes(sg, { 10, 20 }, 0.0f);
    settle();
    auto* ramp = new KALP_SHAPE_Store();
    ramp->push_segment(new KALP_SHAPE_SEGMENT_Store(0, 0, 0.5f, 0.5f, 1, 1));
    // f is the number of grid steps. With 4, the single ramp is cut into quarters before it takes
    // the place of shape 1.
    Replies r = run(post(PostCode::replace_shape, 1, 4, 0.0f, ramp));
    EXPECT_EQ(r.codes(),
              (std::vector<int> { PostCode::shape_preview_pulse, PostCode::editor_open, PostCode::segment_highlight }));
    EXPECT_EQ(r.posts[0]->e, 1);
    EXPECT_EQ(points_x((*sg->SG_LFO_SHAPE)[1]), (std::vector<float> { 0, 0.25f, 0.5f, 0.75f, 1 }));
    EXPECT_EQ(tags_of(sg)[0], 10);

    // A stored grid far beyond the editor's ladder chops at 64 steps.
    auto* again = new KALP_SHAPE_Store();
    again->push_segment(new KALP_SHAPE_SEGMENT_Store(0, 0, 0.5f, 0.5f, 1, 1));
    run(post(PostCode::replace_shape, 0, 100000, 0.0f, again));
    // The count is capped, so a stored number cannot make the command build a hundred thousand
    // segments.
    EXPECT_EQ((*sg->SG_LFO_SHAPE)[0]->size(), 64);
}

TEST_F(ShapeCommands, SelectionPostsAndModes)
{
    set_shapes(sg, { 10 }, 0.0f);
    p.GUI_Update_editor_set_shape_from_int(sg, 3);
    // For a single shape, index 3 is brought back into range and its position is 1, not 0.
    EXPECT_EQ(morph(), 1.0f);
    set_shapes(sg, { 10, 20, 30, 40, 50 }, 0.0f);
    p.GUI_Update_editor_set_shape_from_int(sg, 9);
    // Index 9 of five shapes is held at the last one, index 4.
    EXPECT_EQ(morph(), 1.0f);
    p.GUI_Update_editor_set_shape_from_int(sg, 2);
    EXPECT_EQ(morph(), 0.5f);
    Replies r = exchange();
    // One reply for each of the three calls so far; they waited in the ring because nothing was
    // drained in between.
    EXPECT_EQ(r.codes(), (std::vector<int> { PostCode::morph_position_follow, PostCode::morph_position_follow,
                                             PostCode::morph_position_follow }));

    // Only morph_position_follow for an envelope (mode 3), even when it is under edit.
    p.set_shape_editor_target(true, sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_SG);
    sg->data->SG_MODE = 3;
    set_shapes(sg, { 10, 20, 30, 40, 50 }, 0.0f);
    // Read before the call, so the check below compares against the value that was there, whatever
    // it is.
    const float follow = sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH];
    p.GUI_Update_editor_set_shape_from_int(sg, 1);
    EXPECT_EQ(exchange().codes(), std::vector<int> { PostCode::morph_position_follow });
    EXPECT_EQ(sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH], follow);
    EXPECT_EQ(morph(), 0.25f);
    // Back to mode 1 for the last case, which uses the same five shapes: index 1 is 1 / 4 = 0.25.
    sg->data->SG_MODE = 1;

    // Under edit, mode 1: the editor's value path and the played position follow.
    p.set_shape_editor_target(true, sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_SG);
    p.GUI_Update_editor_set_shape_from_int(sg, 1);
    EXPECT_EQ(sg->data->SGC_GUI_FOLLOW_OUT[SGC_MORPH], 0.25f);
    EXPECT_EQ(sg->data->SGC_GUI_CURRENT_OUT[SGC_MORPH], 0.25f);
}

TEST_F(ShapeCommands, UnknownGeneratorsChangeNothingAndFreeTheirPayloads)
{
    set_shapes(sg, { 10, 20 }, 0.0f);
    settle();
    // These are the commands sent with a payload. Each has to free it even when its generator is
    // not found.
    for (int code :
         { PostCode::insert_morph, PostCode::start_with_morph, PostCode::commit_shape, PostCode::replace_shape,
           PostCode::load_morph_set, PostCode::push_shape, PostCode::append_shape, PostCode::reorder_shapes })
    {
        // Builds a new payload per post, since each post frees its own. The type has to match the
        // code: a generator for load_morph_set, an int32_t array for reorder_shapes, a shape for
        // the rest.
        auto payload = [code]() -> void*
        {
            if (code == PostCode::load_morph_set)
                return SG::create_new();
            if (code == PostCode::reorder_shapes)
                return new int32_t[2] { 1, 0 };
            return tagged(99);
        };
        // Two kinds of wrong address: a negative level, and a generator index far beyond the end.
        // Both are written over a valid address after the post was built, so nothing else about
        // the post is wrong.
        auto* no_level = post(code, 0, 0, 0.0f, payload());
        no_level->b = -1;
        EXPECT_TRUE(run(no_level).posts.empty()) << code;
        auto* far = post(code, 0, 0, 0.0f, payload());
        far->d = 100000;
        EXPECT_TRUE(run(far).posts.empty()) << code;
    }
    EXPECT_EQ(tags_of(sg), (std::vector<int> { 10, 20 }));
}

// The editor forgets its own shape history after list changes it cannot follow step by step: the
// next full update starts with shape_history_clear. Template, commit and mode commands leave the
// request alone.
TEST_F(ShapeCommands, ListChangesRequestTheEditorHistoryClear)
{
    struct Row
    {
        int code, e;
        std::vector<int> before;
        // Whether the request is still pending after the command has run and its replies were
        // drained.
        bool clears;
    };
    const std::vector<int> ten = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    // insert_morph into a full list and remove_morph of the only shape change nothing, yet they
    // still ask for the clear. add_shape sends a full update itself, but the request comes from
    // the reorder after it, so it is still pending. delete_shape does change the list and asks for
    // nothing.
    for (const Row& row :
         { Row { PostCode::insert_morph, 0, ten, true }, Row { PostCode::remove_morph, 0, { 10 }, true },
           Row { PostCode::reverse_morphs, 0, { 10, 20 }, true }, Row { PostCode::add_shape, 0, { 10, 20 }, true },
           Row { PostCode::basic_morphs, 1, { 10 }, false }, Row { PostCode::refresh_morph, 0, { 10 }, false },
           Row { PostCode::set_morph_mode, 2, { 10, 20 }, false },
           Row { PostCode::delete_shape, 0, { 10, 20 }, false } })
    {
        SCOPED_TRACE(row.code);
        set_shapes(sg, row.before, 0.0f);
        settle();
        Replies r = run(post(row.code, row.e, 0, 0.0f, row.code == PostCode::insert_morph ? tagged(99) : nullptr));
        // Checked before the full update below, which would use the request up.
        EXPECT_EQ(p.snapshot().shape_clear_history, row.clears);
        p.GUI_Update_ALL_Editor(sg);
        const auto codes = exchange().codes();
        // Guards front(), which must not be called on an empty list.
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front() == PostCode::shape_history_clear, row.clears);
    }

    // Without a tree the full update posts nothing and the request waits for the next one.
    KALPAudioProcessor bare;
    // Takes the tree away from this processor. The generator edited below belongs to p, while the
    // request is recorded in bare.
    bare.set_engine(nullptr);
    set_shapes(sg, { 10, 20 }, 0.0f);
    // A direct call only reads the order, so a local array will do. In a post the same array would
    // have to come from new[].
    const int swap[] = { 1, 0 };
    ASSERT_TRUE(bare.GUI_Update_reorder_shapes(sg, swap, 2));
    bare.GUI_Update_ALL_Editor(sg);
    bare.COMMAND_RING_Main_POST_Routine_ENGINE(false);
    EXPECT_EQ(bare.engine_to_editor_ring().write_count(), 0u);
    EXPECT_TRUE(bare.snapshot().shape_clear_history);
}

// Random posts of every shape code, with wrong indices, missing or surplus payloads, malformed
// orders and out-of-range templates: no crash, no leak (run under the sanitizers), and every
// generator keeps between one and ten shapes.
TEST_F(ShapeCommands, RandomPostSequenceKeepsShapeCountsInBounds)
{
    SG* other = nullptr;
    for (SG* s : *root->SG_CHAIN)
        if (s != sg && s != nullptr && s->data->ID_LV >= 0 && s->data->ID_SG >= 0 &&
            root->get_SG(s->data->ID_RK, s->data->ID_LV, s->data->ID_FX, s->data->ID_SG) == s)
        {
            other = s;
            break;
        }
    ASSERT_NE(other, nullptr);
    // With sg under edit, its list changes also run through the code that sends every shape again,
    // while those of the other generator do not.
    p.set_shape_editor_target(true, sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_SG);

    // The place in this array decides which code a random number picks, so adding or moving an
    // entry changes the sequence for a given seed.
    const int codes[] = { PostCode::browser_closed,  PostCode::browser_opened,   PostCode::insert_morph,
                          PostCode::remove_morph,    PostCode::start_with_morph, PostCode::reverse_morphs,
                          PostCode::basic_morphs,    PostCode::basic_retime,     PostCode::commit_shape,
                          PostCode::refresh_morph,   PostCode::replace_shape,    PostCode::optimise_morphs,
                          PostCode::simplify_shapes, PostCode::load_morph_set,   PostCode::add_shape,
                          PostCode::push_shape,      PostCode::append_shape,     PostCode::delete_shape,
                          PostCode::undo_all_shapes, PostCode::reorder_shapes,   PostCode::set_morph_mode,
                          PostCode::set_shape_speed };
    // TESSMAR_SHAPE_POST_SEED picks another sequence for longer runs under the sanitizers.
    const char* seed_text = std::getenv("TESSMAR_SHAPE_POST_SEED");
    // A fixed default seed makes a failure repeatable on the same platform. The distributions are
    // not specified bit for bit by the standard, so another standard library may give another
    // sequence.
    std::mt19937 rng(seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 1234u);
    // Both ends are included, so pick(0, 9) == 0 is one case in ten.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round)
    {
        // Up to twelve posts run in one exchange, so later ones meet lists, snapshots and requests
        // that earlier ones have just changed.
        const int posts = pick(1, 12);
        for (int i = 0; i < posts; ++i)
        {
            const int code = codes[pick(0, int(std::size(codes)) - 1)];
            SG* target = pick(0, 3) == 0 ? other : sg;
            auto* q = post(code, pick(-3, 12), pick(-1, 70), std::uniform_real_distribution<float>(-1.0f, 3.0f)(rng),
                           nullptr, target);
            if (pick(0, 9) == 0)
                q->d = pick(-2, 20000);
            if (pick(0, 19) == 0)
                q->b = -1;
            // Neither value survives a plain conversion to an index or a height, so commands that
            // use val1 are tried with them as well.
            if (pick(0, 9) == 0)
                q->val1 = pick(0, 1) ? std::nanf("") : INFINITY;
            if (pick(0, 3) != 0) // sometimes the payload is missing
            {
                switch (code)
                {
                    case PostCode::insert_morph:
                    case PostCode::start_with_morph:
                    case PostCode::commit_shape:
                    case PostCode::replace_shape:
                    case PostCode::push_shape:
                    case PostCode::append_shape:
                        q->payload = tagged(pick(0, 100));
                        break;
                    case PostCode::load_morph_set:
                    {
                        SG* set = SG::create_new();
                        set->clear_SG_LFO_SHAPE();
                        // Zero to twelve shapes, so that sets which are empty or longer than the
                        // limit of ten turn up too.
                        for (int k = pick(0, 12); k > 0; --k)
                            set->SG_LFO_SHAPE->push_back(tagged(pick(0, 100)));
                        q->payload = set;
                        break;
                    }
                    case PostCode::reorder_shapes:
                    {
                        // The strip's order, often broken: the count and the entries.
                        const int count = pick(0, 1) ? target->shape_count() : pick(0, 11);
                        // Replaces the random e, as the engine compares it with the list. A count
                        // of 0 leaves the payload null.
                        q->e = count;
                        if (count > 0)
                        {
                            auto* order = new int32_t[static_cast<size_t>(count)];
                            for (int k = 0; k < count; ++k)
                                order[k] = k;
                            std::shuffle(order, order + count, rng);
                            // After the shuffle the order is a valid permutation. In one case of
                            // three a single entry is overwritten with a value from -2 to count +
                            // 1, which can be out of range, a duplicate, or by chance still
                            // correct.
                            if (pick(0, 2) == 0)
                                order[pick(0, count - 1)] = pick(-2, count + 1);
                            q->payload = order;
                        }
                        break;
                    }
                    default:
                        break;
                }
            }
            if (pick(0, 15) == 0)
                q->active = 0;
            send(q);
        }
        // The replies are freed at once; what counts here is the state of the generators.
        exchange();
        // Both are checked after every round, so a failure names the round in which the list first
        // went out of bounds.
        for (SG* s : { sg, other })
        {
            ASSERT_GE(s->shape_count(), 1) << round;
            ASSERT_LE(s->shape_count(), 10) << round;
            for (const KALP_SHAPE_Store* shape : *s->SG_LFO_SHAPE)
                ASSERT_NE(shape, nullptr);
        }
    }
}
