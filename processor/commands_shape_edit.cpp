// The dispatcher's shape-editing commands: the shape editor and the panel's morph menu change a
// generator's list of shapes only through these posts, and the engine answers with copies.
//
// A command never lets a generator end without shapes: a post that would delete every shape and add
// none is refused before anything changes. A shape or generator carried by a post is taken from it
// first, so it is adopted or handed back and never freed twice. In the callback a command neither
// allocates nor frees: what depends only on the post is made by its sender (prepare_engine_post),
// copies of the generator's shapes come from the morph supply, and what a command drops goes to the
// supply's bins.
#include "PluginProcessor.h"
#include "shape_positions.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "factory_shapes.h"
#include "fast_Bezier.h"
#include "clamp01.h"
#include "morph_supply.h"
#include "slot/VISUALIZER_Structure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace
{

constexpr int kMaxShapes = SG::max_command_shapes;
// The finest grid a shape is chopped on.
constexpr int kMaxGrid = 64;

KALP_SHAPE_Store* shape_at(SG* sg, int i)
{
    if (i < 0 || i >= sg->shape_count())
        return nullptr;
    return (*sg->SG_LFO_SHAPE)[static_cast<size_t>(i)];
}

float& morph_knob(SG* sg)
{
    return sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH];
}

void push(KALP_SHAPE_Store* s, float x0, float y0, float c1, float c2, float x1, float y1)
{
    s->push_segment(new KALP_SHAPE_SEGMENT_Store(x0, y0, c1, c2, x1, y1));
}

KALP_SHAPE_Store* flat_shape(float h)
{
    auto* s = new KALP_SHAPE_Store();
    push(s, 0.0f, h, 0.5f, 0.5f, 1.0f, h);
    return s;
}

KALP_SHAPE_Store* factory(int id, bool flatten, bool toHalf)
{
    auto* s = new KALP_SHAPE_Store();
    _fill_factory_shape(s, id, flatten, toHalf);
    return s;
}

KALP_SHAPE_Store* triangle()
{
    auto* s = new KALP_SHAPE_Store();
    push(s, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    push(s, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f);
    return s;
}

KALP_SHAPE_Store* flattened(KALP_SHAPE_Store* s, float h)
{
    for (KALP_SHAPE_SEGMENT_Store* g : *s->segments)
        g->y0 = g->y1 = h;
    return s;
}

// The two shapes of a morph template (basic_morphs) or retime template (basic_retime); false for an unknown one.
bool build_template(int code, int e, KALP_SHAPE_Store*& first, KALP_SHAPE_Store*& second)
{
    first = second = nullptr;
    if (code == PostCode::basic_morphs)
    {
        switch (e)
        {
            case 0:
                first = flat_shape(0.0f);
                second = flat_shape(1.0f);
                break;
            case 1:
                first = factory(2, true, false);
                second = factory(2, false, false);
                break;
            case 2:
                first = flattened(triangle(), 0.0f);
                second = triangle();
                break;
            case 3:
                first = factory(0, true, false);
                second = factory(0, false, false);
                break;
            case 4:
                first = factory(2, true, true);
                second = factory(2, false, false);
                break;
            case 5:
                first = flattened(triangle(), 0.5f);
                second = triangle();
                break;
            case 6:
                first = factory(0, true, true);
                second = factory(0, false, false);
                break;
            default:
                return false;
        }
        return true;
    }
    auto ramp = [](float c1, float c2)
    {
        auto* s = new KALP_SHAPE_Store();
        push(s, 0.0f, 0.0f, c1, c2, 1.0f, 1.0f);
        return s;
    };
    switch (e)
    {
        case 0:
            first = ramp(0.5f, 0.5f);
            second = ramp(0.8f, 0.2f);
            break;
        case 1:
            first = ramp(0.5f, 0.5f);
            second = ramp(0.2f, 0.8f);
            break;
        case 2:
            first = ramp(0.5f, 0.5f);
            second = new KALP_SHAPE_Store();
            push(second, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f);
            break;
        case 3:
            first = new KALP_SHAPE_Store();
            push(first, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f);
            push(first, 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f);
            second = triangle();
            break;
        default:
            return false;
    }
    return true;
}

void delete_shape_at(SG* sg, int i)
{
    SG::ShapeList& list = *sg->SG_LFO_SHAPE;
    tessmar::drop_store(list[static_cast<size_t>(i)]);
    list.erase(list.begin() + i);
}

// Curve k the sender made ready for the post, taken from it, or null.
KALP_SHAPE_Store* take_prepared(POST_RECORD* post, int k)
{
    if (post->prepared == nullptr)
        return nullptr;
    return std::exchange(post->prepared->shapes[k], nullptr);
}

// Codes whose commands change how many shapes a generator holds or copy them all.
constexpr int kCountChangingCodes[] = {
    PostCode::insert_morph,    PostCode::remove_morph,   PostCode::start_with_morph, PostCode::basic_morphs,
    PostCode::basic_retime,    PostCode::load_morph_set, PostCode::add_shape,        PostCode::push_shape,
    PostCode::append_shape,    PostCode::delete_shape,   PostCode::undo_all_shapes,  PostCode::optimise_morphs,
    PostCode::simplify_shapes,
};

// The commands after which the callback sends the shape editor a copy of the generator.
bool sends_generator_copy(int code)
{
    switch (code)
    {
        case PostCode::open_shape_editor:
        case PostCode::open_shape_editor_pencil:
        case PostCode::browser_opened:
        case PostCode::browser_closed:
        case PostCode::replace_shape:
        case PostCode::load_morph_set:
        case PostCode::add_shape:
        case PostCode::push_shape:
        case PostCode::append_shape:
        case PostCode::delete_shape:
        case PostCode::undo_all_shapes:
        case PostCode::optimise_morphs:
        case PostCode::simplify_shapes:
            return true;
        default:
            return false;
    }
}

bool changes_shape_count(int code)
{
    return std::find(std::begin(kCountChangingCodes), std::end(kCountChangingCodes), code) !=
           std::end(kCountChangingCodes);
}

} // namespace

SG* KALPAudioProcessor::command_target_SG(const POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    const PostTarget t = posts::target_of(*post);
    if (root == nullptr || t.lv < 0 || root->SG_CHAIN == nullptr || t.sg < 0 ||
        t.sg >= static_cast<int>(root->SG_CHAIN->size()))
        return nullptr;
    SG* sg = root->get_SG(t.rk, t.lv, t.fx, t.sg);
    if (sg == nullptr || sg->data == nullptr || sg->SG_LFO_SHAPE == nullptr)
        return nullptr;
    return sg;
}

void KALPAudioProcessor::command_shape_edit(POST_RECORD* post)
{
    const int code = post->code;
    const int e = posts::shape_index_of(*post);

    // What the post carries is taken first: the command adopts it, copies from it or deletes it.
    std::unique_ptr<KALP_SHAPE_Store> shape;
    std::unique_ptr<SG> set;
    std::unique_ptr<int32_t[]> order_array;
    switch (code)
    {
        case PostCode::insert_morph:
        case PostCode::start_with_morph:
        case PostCode::commit_shape:
        case PostCode::replace_shape:
        case PostCode::push_shape:
        case PostCode::append_shape:
            shape.reset(static_cast<KALP_SHAPE_Store*>(post->payload));
            post->payload = nullptr;
            break;
        case PostCode::load_morph_set:
            set.reset(posts::read<posts::load_morph_set>(*post).payload);
            post->payload = nullptr;
            break;
        case PostCode::reorder_shapes:
            order_array.reset(posts::read<posts::reorder_shapes>(*post).payload);
            post->payload = nullptr;
            break;
        default:
            break;
    }

    if (code == PostCode::browser_closed)
    {
        // Back to editing after the shape browser: the generator under edit, from the editor's record.
        _shape_editor_open = true;
        Engine_FX_Chain* root = chain_root();
        if (root == nullptr)
            return;
        POST_RECORD target;
        target.a = _edited_rk;
        target.b = _edited_lv;
        target.d = _edited_sg;
        SG* sg = command_target_SG(&target);
        if (sg == nullptr)
            return;
        root->Enable_SG_EDITOR_SGC_Prop(true, _edited_rk, _edited_lv, _edited_sg);
        sg->data->SG_PENCIL_MODE = 0;
        shape_morph_refresh(sg);
        GUI_Update_ALL_Editor(sg);
        if (root->SG_CHAIN != nullptr)
            for (SG* s : *root->SG_CHAIN)
                if (s != nullptr && s->data != nullptr)
                    s->data->SG_CHANGED = s->data->SG_SHAPE_CHANGED = 1;
        root->SG_EDITOR_SGC_Global_Update_to_GUI(_edited_rk, _edited_lv, _edited_sg, true);
        return;
    }

    // Whatever the command does not adopt goes back with the post, freed on the message thread.
    struct HandBack
    {
        POST_RECORD* post;
        std::unique_ptr<KALP_SHAPE_Store>& shape;
        std::unique_ptr<SG>& set;
        std::unique_ptr<int32_t[]>& order;
        ~HandBack()
        {
            if (post->payload != nullptr)
                return;
            if (shape != nullptr)
                post->payload = shape.release();
            else if (set != nullptr)
                post->payload = set.release();
            else if (order != nullptr)
                post->payload = order.release();
        }
    } hand_back { post, shape, set, order_array };

    SG* sg = command_target_SG(post);
    if (sg == nullptr)
        return;
    SG_Data& d = *sg->data;
    SG::ShapeList& list = *sg->SG_LFO_SHAPE;
    const int n = sg->shape_count();

    switch (code)
    {
        case PostCode::browser_opened:
        {
            shape_morph_refresh(sg);
            SG* copy = tessmar::post_generator_copy(sg);
            send_to(PostTarget::of(*copy->data), posts::editor_refresh_hidden { .copy = copy });
            break;
        }
        case PostCode::insert_morph: // insert the shape after shape e
        {
            _shape_clear_history = true;
            const int k = e < n ? e : n - 1;
            const int t = e < 0 ? 1 : k + 1;
            const float q = t >= n ? 1.0f : clamp01((1.0f / static_cast<float>(n)) * static_cast<float>(t));
            if (n >= kMaxShapes || shape == nullptr)
                break;
            list.push_back(shape.release());
            shape_morph_refresh(sg);
            std::array<int, kMaxShapes> order;
            tessmar::order_moving_last_to(n + 1, t, order.data());
            morph_knob(sg) = q;
            GUI_Update_reorder_shapes(sg, order.data(), n + 1);
            shape_morph_refresh(sg);
            break;
        }
        case PostCode::remove_morph: // remove shape e; the last shape is never removed
        {
            _shape_clear_history = true;
            const int k = e < 0 ? 0 : (e < n ? e : n - 1);
            if (n > 1 && shape_at(sg, k) != nullptr)
            {
                delete_shape_at(sg, k);
                shape_morph_refresh(sg);
            }
            break;
        }
        case PostCode::start_with_morph: // the shape becomes the only one
            if (shape == nullptr)
                break;
            _shape_clear_history = true;
            tessmar::drop_shapes(list);
            list.push_back(shape.release());
            shape_morph_refresh(sg);
            break;
        case PostCode::reverse_morphs: // reverse the order
        {
            _shape_clear_history = true;
            // The order's room is kept by the processor: reversing allocates nothing in the callback.
            std::vector<int>& order = _reverse_order;
            order.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                order[static_cast<size_t>(i)] = n - 1 - i;
            GUI_Update_reorder_shapes(sg, order.data(), n);
            shape_morph_refresh(sg);
            break;
        }
        case PostCode::basic_morphs:
        case PostCode::basic_retime:
        {
            // Both made by the sender; built here only for a post that did not pass it.
            KALP_SHAPE_Store* first = take_prepared(post, 0);
            KALP_SHAPE_Store* second = take_prepared(post, 1);
            if (first == nullptr && !build_template(code, e, first, second))
                break;
            tessmar::drop_shapes(list);
            list.push_back(first);
            list.push_back(second);
            d.SG_SHAPE_MORPH_MODE = 2;
            shape_morph_refresh(sg);
            break;
        }
        case PostCode::commit_shape: // commit an edited shape
            // The edited shape, made on the message thread, takes the old one's place (with what the
            // old one's users kept in it), and the old one leaves with the post: the callback neither
            // copies nor frees a curve for an edit.
            if (KALP_SHAPE_Store* target = shape_at(sg, e); target != nullptr && shape != nullptr)
            {
                std::copy(std::begin(target->extra_values), std::end(target->extra_values),
                          std::begin(shape->extra_values));
                shape->last_segment_index = target->last_segment_index;
                list[static_cast<size_t>(e)] = shape.release();
                post->payload = target;
            }
            if (posts::read<posts::commit_shape>(*post).extra == 1)
                shape_morph_refresh(sg);
            GUI_Update_LFO_SHAPE(sg, e);
            break;
        case PostCode::refresh_morph:
            shape_morph_refresh(sg);
            GUI_Update_LFO_SHAPE(sg, e);
            break;
        case PostCode::replace_shape: // replace shape e, optionally chopped on a grid first
        {
            KALP_SHAPE_Store* target = shape_at(sg, e);
            if (shape == nullptr || target == nullptr)
                break;
            const int grid = posts::read<posts::replace_shape>(*post).extra;
            const bool chopped = post->prepared != nullptr && post->prepared->chopped;
            if (grid >= 1 && !chopped)
                shape->chop_on_grid_keep_vertical(std::min(grid, kMaxGrid), chain_root()->FAST_BEZIER);
            std::copy(std::begin(target->extra_values), std::end(target->extra_values),
                      std::begin(shape->extra_values));
            shape->last_segment_index = target->last_segment_index;
            list[static_cast<size_t>(e)] = shape.release();
            post->payload = target;
            send_to(PostTarget::of(d), posts::shape_preview_pulse { .shape = e });
            shape_morph_refresh(sg);
            GUI_Update_ALL_Editor(sg);
            send(posts::signal<PostCode::segment_highlight> {});
            break;
        }
        case PostCode::optimise_morphs:
            UNDO_STORE_ALL_SHAPE(sg);
            ELG_CHOP_OPTIMIZE(sg, juce::ModifierKeys::currentModifiers.isAltDown(), false);
            break;
        case PostCode::simplify_shapes:
            UNDO_STORE_ALL_SHAPE(sg);
            ELG_CHOP_OPTIMIZE(sg, false, true);
            break;
        case PostCode::load_morph_set: // the shapes of a morph file replace all shapes
        {
            if (set == nullptr || set->SG_LFO_SHAPE == nullptr ||
                std::none_of(set->SG_LFO_SHAPE->begin(), set->SG_LFO_SHAPE->end(),
                             [](const KALP_SHAPE_Store* s) { return s != nullptr; }))
                break;
            // The shapes go to the undo list and the set's take their place, both adopted as they are;
            // what the set holds beyond the most shapes goes back with it.
            UNDO_MOVE_ALL_SHAPE(sg);
            for (KALP_SHAPE_Store*& s : *set->SG_LFO_SHAPE)
                if (s != nullptr && static_cast<int>(list.size()) < kMaxShapes)
                {
                    tessmar::make_like_copy(*s);
                    list.push_back(std::exchange(s, nullptr));
                }
            shape_morph_refresh(sg);
            GUI_Update_ALL_Editor(sg);
            send(posts::signal<PostCode::segment_highlight> {});
            for (int j = 0; j < sg->shape_count(); ++j)
                send_to(PostTarget::of(d), posts::shape_preview_pulse { .shape = j });
            break;
        }
        case PostCode::add_shape:  // add a copy of the current shape, or a flat shape, after shape e
        case PostCode::push_shape: // the current shape takes the edit, its old version goes after shape e
        {
            if (n >= kMaxShapes || n < 1 || (code == PostCode::push_shape && shape == nullptr))
                break;
            const int cur = tessmar::nearest_shape_index(morph_knob(sg), n);
            KALP_SHAPE_Store* current = shape_at(sg, cur);
            // An added shape's value from 1 up asks for a flat shape at the value less one.
            const float added = code == PostCode::add_shape ? posts::read<posts::add_shape>(*post).value : 0.0f;
            const bool flat = code == PostCode::add_shape && added >= 1.0f;
            if (current == nullptr && !flat)
                break;
            if (code == PostCode::add_shape && flat)
            {
                KALP_SHAPE_Store* made = take_prepared(post, 0);
                list.push_back(made != nullptr ? made : flat_shape(clamp01(added - 1.0f)));
            }
            else if (code == PostCode::add_shape)
                list.push_back(tessmar::supplied_copy(current));
            else
            {
                // The current shape itself becomes the old version: nothing to copy or free.
                tessmar::make_like_copy(*current);
                list[static_cast<size_t>(cur)] = shape.release();
                list.push_back(current);
            }
            shape_morph_refresh(sg);
            GUI_Update_ALL_Editor(sg);
            const int m = n + 1;
            std::array<int, kMaxShapes> order;
            tessmar::order_moving_last_to(m, e + 1, order.data());
            GUI_Update_reorder_shapes(sg, order.data(), m);
            const int s = e + 1 >= m ? m - 1 : e + 1;
            morph_knob(sg) = tessmar::morph_position_of_index(s, m);
            GUI_Update_editor_set_shape_from_int(sg, tessmar::nearest_shape_index(morph_knob(sg), m));
            if (code == PostCode::push_shape)
            {
                shape_morph_refresh(sg);
                GUI_Update_ALL_Editor(sg);
            }
            send_to(PostTarget::of(d), posts::shape_preview_pulse { .shape = e + 1 });
            break;
        }
        case PostCode::append_shape: // append a copy
            if (shape == nullptr || n >= kMaxShapes)
                break;
            tessmar::make_like_copy(*shape);
            list.push_back(shape.release());
            morph_knob(sg) = 1.0f;
            shape_morph_refresh(sg);
            GUI_Update_ALL_Editor(sg);
            send_to(PostTarget::of(d),
                    posts::shape_preview_pulse { .shape = tessmar::nearest_shape_index(1.0f, n + 1) });
            break;
        case PostCode::delete_shape: // delete shape e; the selection stays on the same shape
        {
            if (posts::read<posts::delete_shape>(*post).extra == 1)
                UNDO_STORE_ALL_SHAPE(sg);
            if (n < 2)
                break;
            int cur = tessmar::nearest_shape_index(morph_knob(sg), n);
            if (e < cur && cur > 0)
                --cur;
            const int sel = std::clamp(cur, 0, n - 2);
            if (shape_at(sg, e) == nullptr)
                break;
            delete_shape_at(sg, e);
            morph_knob(sg) = tessmar::morph_position_of_index(sel, n - 1);
            shape_morph_refresh(sg);
            GUI_Update_ALL_Editor(sg);
            GUI_Update_editor_set_shape_from_int(sg, sel);
            break;
        }
        case PostCode::undo_all_shapes: // back to the shapes before the last multi-shape action
        {
            if (sg->UNDO_LFO_SHAPE == nullptr || sg->UNDO_LFO_SHAPE->empty())
                break;
            tessmar::drop_shape_list(sg->SG_LFO_SHAPE);
            sg->SG_LFO_SHAPE = sg->UNDO_LFO_SHAPE;
            sg->UNDO_LFO_SHAPE = nullptr;
            d.SG_SHAPE_MORPH_MODE = 0;
            shape_morph_refresh(sg);
            send(posts::multi_undo_available {});
            GUI_Update_ALL_Editor(sg);
            GUI_Update_editor_set_shape_from_int(sg, tessmar::nearest_shape_index(morph_knob(sg), sg->shape_count()));
            break;
        }
        case PostCode::reorder_shapes: // reorder by the editor's strip
            if (GUI_Update_reorder_shapes(sg, order_array.get(), e))
                shape_morph_refresh(sg);
            break;
        case PostCode::set_morph_mode:
            d.SG_SHAPE_MORPH_MODE = e;
            if (e > 0)
            {
                shape_morph_refresh(sg);
                GUI_Update_editor_set_shape_from_int(sg, tessmar::nearest_shape_index(morph_knob(sg), n));
            }
            break;
        case PostCode::set_shape_speed: // shape speed
        {
            KALP_SHAPE_Store* target = shape_at(sg, e);
            const float speed = posts::read<posts::set_shape_speed>(*post).value;
            // A phase multiplier that is not a number would silence the generator for good.
            if (target != nullptr && std::isfinite(speed))
                target->SP = speed;
            chain_root()->FORCE_REINIT = true;
            shape_morph_refresh(sg);
            send_to(PostTarget::of(d), posts::shape_speed { .speed = speed, .shape_index = e });
            break;
        }
        default:
            break;
    }
    // What the supply makes ready for the next commands follows the largest generator.
    _morph_supply.note_generator(*sg);
}

void KALPAudioProcessor::prepare_engine_post(POST_RECORD& post)
{
    const int code = post.code;
    const auto prepared = [&post]() -> tessmar::PreparedPost&
    {
        if (post.prepared == nullptr)
            post.prepared = new tessmar::PreparedPost();
        return *post.prepared;
    };
    // A replaced curve is chopped on its grid here, as the callback would chop it.
    if (code == PostCode::replace_shape && post.payload != nullptr)
        if (const int grid = posts::read<posts::replace_shape>(post).extra; grid >= 1)
        {
            if (_sender_bezier == nullptr)
                _sender_bezier = std::make_unique<fast_Bezier>();
            static_cast<KALP_SHAPE_Store*>(post.payload)
                ->chop_on_grid_keep_vertical(std::min(grid, kMaxGrid), _sender_bezier.get());
            prepared().chopped = true;
        }
    // Curves that depend on the post alone are made here.
    if (code == PostCode::basic_morphs || code == PostCode::basic_retime)
    {
        KALP_SHAPE_Store *first = nullptr, *second = nullptr;
        if (build_template(code, posts::shape_index_of(post), first, second))
        {
            prepared().shapes[0] = first;
            prepared().shapes[1] = second;
        }
    }
    if (code == PostCode::add_shape)
        if (const float added = posts::read<posts::add_shape>(post).value; added >= 1.0f)
            prepared().shapes[0] = flat_shape(clamp01(added - 1.0f));
    // A visualiser reset may find a visualiser without its record yet: one for each it resets.
    if (code == PostCode::reset_visualisers)
        for (VISUALIZER_Structure*& v : prepared().visualisers)
            v = new VISUALIZER_Structure();

    // The shape editor's copies of the generator the command leaves: room made when the shape editor
    // opens (or a display's menu first sends such a command), grown for what makes it longer.
    if (sends_generator_copy(code))
        _post_storage.reserve_for_shape_editor();
    if (code == PostCode::optimise_morphs || code == PostCode::simplify_shapes)
        prepare_chop_optimize(kMaxShapes);
    // Copies of shapes, new pairs and the undo list come from memory made here.
    if (changes_shape_count(code))
        _morph_supply.prepare_for_shape_command();
    // A curve longer than any its generator held grows the generator's morph pairs when they are
    // rebuilt in the callback: the memory for that is made here, before the engine sees the curve.
    if (post_payload(code) == PostPayload::shape_store && post.payload != nullptr)
    {
        const auto segments = static_cast<size_t>(static_cast<const KALP_SHAPE_Store*>(post.payload)->size());
        _morph_supply.prepare_for_curve(segments);
        _post_storage.reserve_for_longer_curve(segments);
    }
    // A morph set replaces every shape at once: all pairs are rebuilt at the set's length.
    if (code == PostCode::load_morph_set)
        if (const SG* set = posts::read<posts::load_morph_set>(post).payload;
            set != nullptr && set->SG_LFO_SHAPE != nullptr)
        {
            size_t shapes = 0, longest = 0, total = 0;
            for (const KALP_SHAPE_Store* s : *set->SG_LFO_SHAPE)
                if (s != nullptr)
                {
                    ++shapes;
                    longest = std::max(longest, static_cast<size_t>(s->size()));
                    total += static_cast<size_t>(s->size());
                }
            _morph_supply.prepare_for_shapes(std::min(shapes, static_cast<size_t>(kMaxShapes)), longest);
            // The set's shapes and the morphed curve.
            _post_storage.reserve_generator_room(shapes + 1, total + longest);
        }
}
