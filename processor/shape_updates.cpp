// Updates that the shape editor receives after its commands changed a generator's shapes, and the
// multi-shape undo snapshot. The editor only ever sees copies: every payload posted here is new and
// belongs to the receiver. The snapshot's copies come from the morph supply in the callback, and the
// snapshot it replaces goes to the supply's bin.
#include "PluginProcessor.h"
#include "shape_positions.h"

#include "Engine_FX_Chain.h"
#include "SG.h"
#include "morph_supply.h"
#include "slot/Engine_FX.h"

#include <utility>

namespace
{

// A shape copy for the editor (segments, LI, ST, SP, tuples): in the callback from its storage, and
// null when that has no room.
KALP_SHAPE_Store* editor_copy(KALP_SHAPE_Store* shape)
{
    // The result belongs to whoever receives it. Callers test for null and skip the post in that
    // case.
    return tessmar::post_curve_copy(shape);
}

// Sets both change flags on every generator in the root's chain that has data, not only on the
// edited one.
void mark_chain_for_reevaluation(Engine_FX_Chain* root)
{
    if (root == nullptr || root->SG_CHAIN == nullptr)
        return;
    for (SG* s : *root->SG_CHAIN)
        if (s != nullptr && s->data != nullptr)
            s->data->SG_CHANGED = s->data->SG_SHAPE_CHANGED = 1;
}

} // namespace

// Null while there is no engine, so callers test the result before using the tree.
Engine_FX_Chain* KALPAudioProcessor::chain_root() noexcept
{
    return _engine != nullptr ? _engine->chain_root() : nullptr;
}

// The three numbers are compared with a generator's ID_RK, ID_LV and ID_SG to recognise the one
// under edit. While `open` is false they are kept but not consulted.
void KALPAudioProcessor::set_shape_editor_target(bool open, int rk, int lv, int sg) noexcept
{
    _shape_editor_open = open;
    _edited_rk = rk;
    _edited_lv = lv;
    _edited_sg = sg;
}

// The generator's own morph is updated first and marked dirty, then the root's transformed morphs.
// Without a root only the first part happens.
void KALPAudioProcessor::shape_morph_refresh(SG* sg)
{
    if (sg == nullptr)
        return;
    sg->Update_Morph();
    sg->morph_dirty = 1;
    if (Engine_FX_Chain* root = chain_root())
        root->Update_Morph_TRANSFORMED();
}

void KALPAudioProcessor::GUI_Update_ALL_Editor(SG* sg)
{
    Engine_FX_Chain* root = chain_root();
    if (sg == nullptr || sg->data == nullptr || root == nullptr)
        return;
    SG* copy = tessmar::post_generator_copy(sg);
    // The reorder sets this flag. It is reset here, so one reorder clears the history once, and
    // the clear is sent before the new copy. An early return above leaves it pending for the next
    // full update.
    if (_shape_clear_history)
    {
        _shape_clear_history = false;
        send(posts::signal<PostCode::shape_history_clear> {});
    }
    send_to(
        PostTarget::of(*copy->data),
        posts::editor_open { .screen_div = root->SCREEN_DIV, .screen_div_follow = root->SCREEN_DIV_FLW, .copy = copy });
}

void KALPAudioProcessor::GUI_Update_editor_set_shape_from_int(SG* sg, int i)
{
    if (sg == nullptr || sg->data == nullptr)
        return;
    SG_Data& d = *sg->data;
    const int n = sg->shape_count();
    // An index past the end selects the last shape: with n = 4, i = 6 gives k = 3.
    const int k = n > i ? i : n - 1;
    const float p = tessmar::morph_position_of_index(k, n);
    d.SGC_GUI_CURRENT_IN[SGC_MORPH] = p;
    send_to(PostTarget::of(d), posts::morph_position_follow { .position = p });

    // In other modes the position has been stored and posted by now, but neither a parent knob nor
    // the editor's value path follows.
    if (d.SG_MODE != 0 && d.SG_MODE != 1)
        return;
    Engine_FX_Chain* root = chain_root();

    // The parent knob follows the selection.
    if (d.CONNECTED_TO_PARENT_SG != -1 && root != nullptr)
    {
        // Descends through the first child of each chain until the node's level is no longer above
        // the parent's level. It stops earlier where a chain is missing, empty or starts with
        // null.
        Engine_FX_Chain* node = root;
        while (node->NODE_LV > d.CONNECTED_TO_PARENT_LV && node->FX_CHAIN != nullptr && !node->FX_CHAIN->empty() &&
               node->FX_CHAIN->front() != nullptr)
            node = node->FX_CHAIN->front();
        if (node->ENGINE_FX != nullptr)
        {
            auto* params = node->ENGINE_FX->SG_LIST;
            const int ga = d.CONNECTED_TO_PARENT_SG;
            SG* parent = params != nullptr && ga >= 0 && ga < static_cast<int>(params->size())
                             ? (*params)[static_cast<size_t>(ga)]
                             : nullptr;
            // An unchanged position is not sent again.
            if (parent != nullptr && parent->data != nullptr && parent->data->SG_GUI_POS_CURRENT_IN != p)
            {
                parent->data->SG_GUI_POS_CURRENT_IN = p;
                node->Send_Label_Value_for_this_sg(parent, false);
            }
        }
        else if (SG* parent = node->get_SG(d.ID_RK, d.CONNECTED_TO_PARENT_LV, 0, d.CONNECTED_TO_PARENT_SG))
        {
            SG_Data& pd = *parent->data;
            // The master list is searched only for a match: an entry outside the panel layer with
            // the parent's four ids. The send takes those ids, not the entry, and the break limits
            // it to one.
            if (pd.SG_IS_CONNECTED_TO_MASTER != 0 && node->MASTER_SG_CHAIN != nullptr)
                for (SG* m : *node->MASTER_SG_CHAIN)
                    if (m != nullptr && m->data != nullptr && m->data->SG_IS_PANEL_LAYER == 0 &&
                        m->data->ID_RK == pd.ID_RK && m->data->ID_LV == pd.ID_LV && m->data->ID_FX == pd.ID_FX &&
                        m->data->ID_SG == pd.ID_SG)
                    {
                        node->FX_SG_MASTER_KNOB_send_Label_Value_to_GUI(pd.ID_RK, pd.ID_LV, pd.ID_FX, pd.ID_SG, true,
                                                                        nullptr, false);
                        break;
                    }
            if (pd.SG_GUI_POS_CURRENT_IN != p)
                pd.SG_GUI_POS_CURRENT_IN = p;
        }
    }

    // The generator under edit: the editor's value path takes the position too.
    if (_shape_editor_open && root != nullptr && d.ID_RK == _edited_rk && d.ID_LV == _edited_lv &&
        d.ID_SG == _edited_sg)
    {
        root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(sg, SGC_MORPH, p);
        // Written after the call above, so that the input, output and follow values all end at p
        // before the morph is refreshed from them.
        d.SGC_GUI_CURRENT_IN[SGC_MORPH] = d.SGC_GUI_CURRENT_OUT[SGC_MORPH] = d.SGC_GUI_FOLLOW_OUT[SGC_MORPH] = p;
        shape_morph_refresh(sg);
        mark_chain_for_reevaluation(root);
        root->SG_EDITOR_SGC_Global_Update_to_GUI(_edited_rk, _edited_lv, _edited_sg, true);
    }
}

// order[i] is the old index of the shape that moves to position i. A wrong length or anything but
// a permutation returns false with the list untouched.
bool KALPAudioProcessor::GUI_Update_reorder_shapes(SG* sg, const int* order, int n)
{
    if (sg == nullptr || sg->data == nullptr || sg->SG_LFO_SHAPE == nullptr)
        return false;
    if (n != sg->shape_count() || !tessmar::is_shape_permutation(order, n))
        return false;

    // In place, without room of its own: the earlier positions of each cycle were filled already,
    // so the shape for position i is found by following the order past them.
    SG::ShapeList& list = *sg->SG_LFO_SHAPE;
    for (int i = 0; i < n; ++i)
    {
        // With order {2, 0, 1}, A B C becomes C B A, then C A B: for i = 1, k = 0 lies before i,
        // so order[0] = 2 leads to where A was swapped. The last step swaps B with itself.
        int k = order[i];
        while (k < i)
            k = order[k];
        std::swap(list[static_cast<size_t>(i)], list[static_cast<size_t>(k)]);
    }

    SG_Data& d = *sg->data;
    // The morph position still refers to the old order here. The selection then follows its shape:
    // with order {2, 0, 1}, selected index 0 becomes 1.
    const int cur = tessmar::nearest_shape_index(d.SGC_GUI_CURRENT_IN[SGC_MORPH], n);
    int newpos = 0;
    for (int i = 0; i < n; ++i)
        if (order[i] == cur)
            newpos = i;
    d.SGC_GUI_CURRENT_IN[SGC_MORPH] = tessmar::morph_position_of_index(newpos >= n ? n - 1 : newpos, n);

    if (_shape_editor_open)
    {
        // Old previews are cleared before the shapes are sent in their new order, and the
        // selection follows last.
        send(posts::signal<PostCode::shape_previews_clear> {});
        for (int j = 0; j < n; ++j)
            GUI_Update_LFO_SHAPE(sg, j);
        GUI_Update_editor_set_shape_from_int(sg, newpos);
    }
    _shape_clear_history = true;
    return true;
}

void KALPAudioProcessor::GUI_Update_LFO_SHAPE(SG* sg, int i)
{
    if (sg == nullptr || sg->data == nullptr || i < 0 || i >= sg->shape_count())
        return;
    KALP_SHAPE_Store* shape = (*sg->SG_LFO_SHAPE)[static_cast<size_t>(i)];
    if (shape == nullptr)
        return;
    const SG_Data& d = *sg->data;
    if (KALP_SHAPE_Store* copy = editor_copy(shape))
        send_to(PostTarget::of(d), posts::shape_preview { .shape_index = i, .shape = copy });
    // A second copy, because each post's receiver owns its payload. Either copy can fail alone,
    // and the other is still sent.
    if (KALP_SHAPE_Store* copy = editor_copy(shape))
        send_to(PostTarget::of(d), posts::editor_shape { .shape_index = i, .shape = copy });
}

void KALPAudioProcessor::UNDO_STORE_ALL_SHAPE(SG* sg)
{
    if (sg != nullptr)
    {
        // The earlier snapshot goes before the new one is made, so a generator holds at most one.
        UNDO_CLEAR(sg, true);
        // An upper bound: null entries are skipped below, so the snapshot can be shorter than the
        // list.
        const size_t n = sg->SG_LFO_SHAPE != nullptr ? sg->SG_LFO_SHAPE->size() : 0;
        sg->UNDO_LFO_SHAPE = tessmar::supplied_shape_list(n);
        if (sg->SG_LFO_SHAPE != nullptr)
            for (KALP_SHAPE_Store* s : *sg->SG_LFO_SHAPE)
                if (s != nullptr)
                    sg->UNDO_LFO_SHAPE->push_back(tessmar::supplied_copy(s));
    }
    send(posts::multi_undo_available { .available = true });
}

// Takes the snapshot by handing over the shapes themselves instead of copying them. The
// generator's list is empty afterwards, and the morph refresh runs before that, while the shapes
// are still in place.
void KALPAudioProcessor::UNDO_MOVE_ALL_SHAPE(SG* sg)
{
    if (sg == nullptr || sg->SG_LFO_SHAPE == nullptr)
    {
        UNDO_STORE_ALL_SHAPE(sg);
        return;
    }
    UNDO_CLEAR(sg, true);
    SG::ShapeList& list = *sg->SG_LFO_SHAPE;
    sg->UNDO_LFO_SHAPE = tessmar::supplied_shape_list(list.size());
    for (KALP_SHAPE_Store* s : list)
        if (s != nullptr)
        {
            tessmar::make_like_copy(*s);
            sg->UNDO_LFO_SHAPE->push_back(s);
        }
    // Drops only the pointers. The snapshot holds the shapes now, and leaving them here would put
    // the same shapes in both lists.
    list.clear();
    send(posts::multi_undo_available { .available = true });
}

void KALPAudioProcessor::UNDO_CLEAR(SG* sg, bool refresh)
{
    if (sg == nullptr)
        return;
    // The member is null before the old list is dropped, so it never points at a discarded
    // snapshot.
    tessmar::drop_shape_list(std::exchange(sg->UNDO_LFO_SHAPE, nullptr));
    if (refresh)
        shape_morph_refresh(sg);
}
