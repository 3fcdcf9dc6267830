// The shape-editor link: the generator the shape editor shows gets its input slots from the editor,
// its morph position snapped to its shapes when a drag ends, and its values pushed back (engine_shape, morph_drag_end,
// morph_position_follow, knob_state).
#include "Engine_FX_Chain.h"
#include "post_storage.h"

#include "SG_Processor.h"
#include "slot/Engine_FX.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

// Morph position snapped to one of n shapes; `single` is the value for one shape.
float snap_morph(float v, int n, float single)
{
    // No shape gives 0, whatever `single` says. The early return for one shape also keeps the
    // divisions by n - 1 below away from zero.
    if (n < 1)
        return 0.0f;
    if (n < 2)
        return single;
    // Adding half a step before the floor rounds to the nearest shape. With three shapes, 0.3
    // becomes (0.25 + 0.3) * 2 = 1.1, so k is 1 and the result 0.5, while 0.2 gives 0.9 and falls
    // to shape 0.
    int k = 0;
    if (v >= 1.0f)
        k = n - 1;
    else if (v > 0.0f)
        k = std::clamp(int(std::floor((0.5f / float(n - 1) + v) * float(n - 1))), 0, n - 1);
    return k == n - 1 ? 1.0f : (k == 0 ? 0.0f : float(k) / float(n - 1));
}

} // namespace

// Switching on records which generator is linked and has each processor store its values;
// switching off has them restored. The identity in SGC_RK, SGC_LV and SGC_SG is what
// SG_EDITOR_SGC_Set_Value_from_GUI_UP later compares against.
void Engine_FX_Chain::Enable_SG_EDITOR_SGC_Prop(bool on, int RK, int LV, int SGn)
{
    if (on)
    {
        SGC_LINK_ON = true;
        SGC_RK = RK;
        SGC_LV = LV;
        SGC_SG = SGn;
        if (SG_PROC_LIST != nullptr)
            for (SG_Processor* p : *SG_PROC_LIST)
                if (p != nullptr)
                    p->SG_Process_Store_Value_To_Fake(SG_CHAIN, RK, LV, SGn, SG_PROC_LIST);
        std::fill(std::begin(SGC_MARKS), std::end(SGC_MARKS), 0);
        return;
    }
    // The restore uses the identity recorded when the link went on, not the arguments, so it has
    // to run before those fields are overwritten below.
    if (SG_PROC_LIST != nullptr)
        for (SG_Processor* p : *SG_PROC_LIST)
            if (p != nullptr)
                p->SG_Process_Restore_Value_From_Fake(SG_CHAIN, SGC_RK, SGC_LV, SGC_SG, SG_PROC_LIST);
    // A rebuild while the link was on put the generator's constant nodes into the list: a later
    // link without a rebuild would write into them.
    if (SG_PROC_FAKE != nullptr)
        std::copy_n(SG_PROC_FAKE_OWN, std::min(SG_PROC_FAKE->size(), std::size(SG_PROC_FAKE_OWN)),
                    SG_PROC_FAKE->begin());
    SGC_LINK_ON = false;
    SGC_RK = RK;
    SGC_LV = LV;
    SGC_SG = SGn;
}

// Writes a morph value into a generator linked to the edited one and posts its label. Null
// pointers are accepted, so callers pass on the result of a failed lookup unchecked.
void Engine_FX_Chain::set_linked_value(Engine_FX_Chain* node, SG* target, float value)
{
    if (node == nullptr || target == nullptr)
        return;
    // A node with an ENGINE_FX only needs the new value. Other nodes also get FORCE_REINIT, and
    // they get it for an unchanged value too while SG_HOST_FLAG is set.
    if (node->ENGINE_FX != nullptr)
    {
        if (target->data->SG_GUI_POS_CURRENT_IN != value)
        {
            target->data->SG_GUI_POS_CURRENT_IN = value;
            Send_Label_Value_for_this_sg(target, false);
        }
        return;
    }
    if (target->data->SG_GUI_POS_CURRENT_IN != value || target->data->SG_HOST_FLAG != 0)
    {
        node->FORCE_REINIT = true;
        target->data->SG_GUI_POS_CURRENT_IN = value;
        Send_Label_Value_for_this_sg(target, false);
    }
}

void Engine_FX_Chain::SG_EDITOR_SGC_Set_Value_from_GUI_UP(SG* sg, int slot, float value)
{
    if (!SGC_LINK_ON || sg == nullptr || sg->data == nullptr || slot < 0 || slot >= SGC_COUNT ||
        SG_PROC_FAKE == nullptr || slot >= int(SG_PROC_FAKE->size()) || (*SG_PROC_FAKE)[size_t(slot)] == nullptr)
        return;
    SG_Data& d = *sg->data;
    // A value for a generator other than the linked one is dropped, for example one that arrives
    // after the link has moved on.
    if (d.ID_RK != SGC_RK || d.ID_LV != SGC_LV || d.ID_SG != SGC_SG)
        return;

    SG_Processor* fake = (*SG_PROC_FAKE)[size_t(slot)];
    if (SG_PROC_LIST != nullptr)
        for (SG_Processor* p : *SG_PROC_LIST)
            if (p != nullptr && p->sg == sg && p->constants[slot] != nullptr)
                p->set_slot_constant(slot);
    // Input, output and follow fields all take the value at once, so none of them still holds the
    // previous one.
    fake->in = fake->w_in = fake->out = fake->w_out = fake->follow = fake->w_follow = value;
    fake->values[0] = value;

    if (slot == SGC_MORPH)
    {
        // The snap happens once per request, as the flag is cleared first. Setting SGC_LAST_MORPH
        // to -1, outside the range 0 to 1, makes the next forced global update see a changed
        // position and send the shape again.
        if (SGC_MORPH_SNAP)
        {
            SGC_MORPH_SNAP = false;
            SGC_LAST_MORPH = -1.0f;
            const int n = sg->shape_count();
            const float snapped = snap_morph(value, n, 0.0f);
            // With fewer than two shapes the slot keeps the raw value, while the 0 from snap_morph
            // is what gets posted and passed to the links below.
            if (n >= 2)
            {
                fake->in = fake->w_in = fake->out = fake->w_out = fake->follow = fake->w_follow = snapped;
                fake->values[0] = snapped;
            }
            send_coalesced(PostTarget::of(d), posts::morph_position_follow { .position = snapped });
            send(posts::signal<PostCode::morph_drag_end> {});
            value = snapped;
        }
        if (d.SG_MODE > 1)
            return;
        if (d.CONNECTED_TO_PARENT_SG != -1)
        {
            // Follows the first child of each node down to the parent's level, and stops early
            // where a chain is empty or starts with null. The node reached decides where the
            // parent is looked up: in the effect's SG_LIST or through get_SG.
            Engine_FX_Chain* node = this;
            while (node->NODE_LV > d.CONNECTED_TO_PARENT_LV && !node->FX_CHAIN->empty() &&
                   node->FX_CHAIN->front() != nullptr)
                node = node->FX_CHAIN->front();
            SG* parent = nullptr;
            if (node->ENGINE_FX != nullptr)
            {
                auto* params = node->ENGINE_FX->SG_LIST;
                if (params != nullptr && d.CONNECTED_TO_PARENT_SG >= 0 &&
                    d.CONNECTED_TO_PARENT_SG < int(params->size()))
                    parent = (*params)[size_t(d.CONNECTED_TO_PARENT_SG)];
            }
            else
                parent = get_SG(d.ID_RK, d.CONNECTED_TO_PARENT_LV, 0, d.CONNECTED_TO_PARENT_SG);
            set_linked_value(node, parent, value);
        }
        // This link is independent of the parent link above, so one morph change can set both
        // targets. The walk here goes by the target's ID_FX instead of the first child.
        if (d.SG_MORPH_MENU_LINK >= 0)
            if (SG* m = get_PARENT_SG_move_this_one_auto(d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG))
            {
                Engine_FX_Chain* node = this;
                while (node->NODE_LV > m->data->ID_LV && m->data->ID_FX >= 0 &&
                       m->data->ID_FX < int(node->FX_CHAIN->size()) &&
                       (*node->FX_CHAIN)[size_t(m->data->ID_FX)] != nullptr)
                    node = (*node->FX_CHAIN)[size_t(m->data->ID_FX)];
                SG* target = nullptr;
                if (node->ENGINE_FX != nullptr)
                {
                    auto* params = node->ENGINE_FX->SG_LIST;
                    if (params != nullptr && m->data->ID_SG >= 0 && m->data->ID_SG < int(params->size()))
                        target = (*params)[size_t(m->data->ID_SG)];
                }
                else
                    target = get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
                set_linked_value(node, target, value);
            }
        return;
    }
    if (slot == SGC_SYNC)
    {
        // Rounds 0..1 to the nearest of the ten modes 0 to 9; 1/18 is half a step. For example 0.4
        // gives (0.4 + 0.0556) * 9 = 4.1, so mode 4.
        int k = 0;
        if (value >= 1.0f)
            k = 9;
        else if (value > 0.0f)
            k = std::clamp(int(std::floor((value + 1.0f / 18.0f) * 9.0f)), 0, 9);
        // SYNC_CHANGED is raised only for a different mode, so dragging within one step triggers
        // nothing.
        if (k != d.SG_SYNC)
        {
            d.SG_SYNC = k;
            SYNC_CHANGED = true;
        }
    }
}

// Sends the linked generator's slot values to the editor, and with a pending snap or `force` also
// its morphed shape. Does nothing while the link is off.
void Engine_FX_Chain::SG_EDITOR_SGC_Global_Update_to_GUI(int RK, int LV, int SGn, bool force)
{
    if (!SGC_LINK_ON || LV < 0 || SGC_FEED == nullptr || SG_CHAIN == nullptr || SGn >= int(SG_CHAIN->size()))
        return;
    SG* sg = get_SG(RK, LV, 0, SGn);
    if (sg == nullptr)
        return;
    SG_Data& d = *sg->data;
    std::copy(std::begin(d.SGC_GUI_CURRENT_IN), std::end(d.SGC_GUI_CURRENT_IN), std::begin(SGC_FEED->slot_values));

    // From the callback's storage: without room this update goes with the next one.
    auto* copy = tessmar::post_knob_state(*SGC_FEED);
    if (copy == nullptr)
        return;
    copy->range_values[0] = copy->range_values[1] = 0.0f;
    copy->scale = 1.0f;
    copy->store_present = 0;

    if (SGC_MORPH_SNAP || force)
    {
        // Only the posted copy gets the snapped position; SGC_FEED keeps the raw one. A generator
        // with a single shape shows 1 here.
        const float m = copy->slot_values[SGC_MORPH];
        const float snapped = snap_morph(m, sg->shape_count(), 1.0f);
        copy->slot_values[SGC_MORPH] = snapped;
        if (m != SGC_LAST_MORPH)
        {
            KALP_SHAPE_Store* morphed = sg->Update_SG_LFO_SHAPE_MORPHED(nullptr, false);
            if (KALP_SHAPE_Store* shape = tessmar::post_curve_copy(morphed))
            {
                // Remembered only once the curve copy exists, so an update that found no room
                // tries the shape again next time.
                SGC_LAST_MORPH = m;
                send_coalesced(PostTarget { RK, LV, 0, SGn }, posts::morph_position_follow { .position = snapped });
                // on_shape is true only if the position already lay exactly on a shape and no snap
                // is still waiting.
                send_to(PostTarget { RK, LV, 0, SGn },
                        posts::engine_shape { .on_shape = snapped == m && !SGC_MORPH_SNAP, .shape = shape });
            }
        }
        d.SG_MORPH_CHANGED = 0;
    }
    send_to(PostTarget { RK, LV, 0, SGn }, posts::knob_state { .state = copy });
}
