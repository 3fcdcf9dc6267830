// Shape-editor session commands: opening the editor on a generator, closing it (the knob values
// written back and the morph menu's host parameter put back in step), its 18 input knobs and the
// single-field settings of a generator.
#include "PluginProcessor.h"
#include "commands_common.h"
#include "shape_positions.h"

#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "SG_Sync.h"
#include "catalogue/UnitText.h"
#include "slot/Engine_FX.h"
#include "clamp01.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace tessmar::commands;

namespace
{

// A generator's label, terminated, in the caller's room: the callback reads labels without making
// strings.
struct Label
{
    // The generator and its data must exist: neither pointer is tested here, so callers check them
    // first.
    explicit Label(const SG* s) noexcept
    {
        // Copies the whole fixed-size field whatever its text length, so the field must hold at
        // least SG_TEXT_SIZE bytes.
        std::memcpy(text, s->data->SG_FINAL_LABEL, sizeof(text));
        // A label that fills the field to the last byte loses that byte, and in return the
        // searches below always find an end.
        text[SG_TEXT_SIZE - 1] = 0;
    }
    char text[SG_TEXT_SIZE];
};

// Whether `tag` (upper-case ASCII) occurs in `text`, letters in either case.
bool contains_tag(const char* text, const char* tag) noexcept
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // Only the text is folded to upper case, so a tag with a lower-case letter would never match.
    for (; *text != 0; ++text)
    {
        size_t i = 0;
        // The comparison cannot run past the end of the text: its terminating zero differs from
        // the tag character still expected there.
        while (tag[i] != 0 && upper(text[i]) == tag[i])
            ++i;
        if (tag[i] == 0)
            return true;
    }
    return false;
}

// The n (1..8) of the first "MORPHMENUDST" n or "MORPHMENUSRC" n in the label, 0 when none.
int morph_menu_number(const char* label) noexcept
{
    char dst[] = "MORPHMENUDST0";
    char src[] = "MORPHMENUSRC0";
    // Numbers are tried in ascending order, so a label carrying both 5 and 2 gives 2 wherever the
    // tags stand. Index 12 is the digit's place, right after the twelve letters of either tag.
    for (int n = 1; n <= 8; ++n)
    {
        dst[12] = src[12] = static_cast<char>('0' + n);
        if (contains_tag(label, dst) || contains_tag(label, src))
            return n;
    }
    return 0;
}

// The first master (present, not a panel layer) whose label has "MORPHMENUSRC" and menu number n.
int morph_menu_source(Engine_FX_Chain* root, int n)
{
    if (n < 1 || root->MASTER_SG_CHAIN == nullptr)
        return -1;
    for (size_t i = 0; i < root->MASTER_SG_CHAIN->size(); ++i)
    {
        const SG* m = (*root->MASTER_SG_CHAIN)[i];
        if (m == nullptr || m->data == nullptr || m->data->SG_IS_PANEL_LAYER != 0)
            continue;
        const Label label(m);
        // The number alone is not enough, because morph_menu_number also accepts a DST tag; the
        // SRC test keeps out masters that only receive from the menu.
        if (contains_tag(label.text, "MORPHMENUSRC") && morph_menu_number(label.text) == n)
            return static_cast<int>(i);
    }
    return -1;
}

struct KnobSlot
{
    const char* prefix;
    int unit; // -1: by the generator's sync mode
};

// Indexed directly by the knob's SGC_ index, so the rows must stay in the order of those
// constants. The unit codes go to UNIT_get_LABEL unchanged.
constexpr KnobSlot kKnobSlots[SGC_COUNT] = {
    { "In : ", 7 },     { "Slide Up : ", 4 }, { "Slide Dw : ", 4 }, { "Inertia : ", 7 }, { "Shape : ", 7 },
    { "Rate : ", -1 },  { "Sync : ", 5 },     { "LFO Rec: ", 47 },  { "Range : ", 7 },   { "Offset: ", 7 },
    { "Attack : ", 0 }, { "Decay : ", 0 },    { "Sustain : ", 7 },  { "Release : ", 0 }, { "EnvTrig : ", 11 },
    { "Other : ", 7 },  { "Proc : ", 6 },     { "Mixer: ", 8 },
};

// Unit of a rate value in sync mode 0..9 (0 beyond).
int rate_unit(int sync) noexcept
{
    // For example, sync mode 4 gives unit 3, while modes 0 and 5 to 9 all give 7.
    constexpr int units[10] = { 7, 0, 1, 2, 3, 7, 7, 7, 7, 7 };
    return sync >= 0 && sync < 10 ? units[sync] : 0;
}

// To be called after any change to a generator's shapes or morph. The generator is updated and
// marked before the root recomputes its own morph state; a null root skips only that last step.
void refresh_morph(Engine_FX_Chain* root, SG* sg)
{
    sg->Update_Morph();
    sg->morph_dirty = 1;
    if (root != nullptr)
        root->Update_Morph_TRANSFORMED();
}

} // namespace

// Runs one posted command. Cases that address a generator do nothing when addressed_sg finds none,
// and codes not listed here are ignored.
void KALPAudioProcessor::command_shape_session(POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    switch (post->code)
    {
        case PostCode::open_shape_editor:
        case PostCode::open_shape_editor_pencil:
        {
            // Set before the lookup, so a later close command is still carried out when the
            // address finds no generator.
            _shape_editor_open = true;
            SG* sg = addressed_sg(post);
            if (sg == nullptr)
                break;
            SG_Data& d = *sg->data;
            // The address is kept rather than the pointer; close_shape_editor looks the generator
            // up again and copes with its being gone.
            const PostTarget edited = posts::target_of(*post);
            _edited_rk = edited.rk;
            _edited_lv = edited.lv;
            _edited_sg = edited.sg;
            _morph_source_value = -1.0f;
            // A label with MORPHMENUDST3 leads to the first master with MORPHMENUSRC3. Its index
            // and present host value are remembered, so that closing can find the matching host
            // parameter and, if need be, put that value back.
            if (const int n = morph_menu_number(Label(sg).text); n > 0)
                if (const int m = morph_menu_source(root, n); m >= 0)
                {
                    _morph_source = m;
                    _morph_source_value = root->get_HOST_PARAM_shape_morph(m);
                }
            root->Enable_SG_EDITOR_SGC_Prop(true, d.ID_RK, d.ID_LV, d.ID_SG);
            d.SG_PENCIL_MODE = post->code == PostCode::open_shape_editor_pencil ? 5 : 0;
            // The morph knob's position decides which shape the editor shows first.
            const int k = tessmar::nearest_shape_index(d.SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
            refresh_morph(root, sg);
            GUI_Update_ALL_Editor(sg);
            root->SG_EDITOR_SGC_Global_Update_to_GUI(d.ID_RK, d.ID_LV, d.ID_SG, false);
            GUI_Update_editor_set_shape_from_int(sg, k);
            if (post->code == PostCode::open_shape_editor_pencil)
                send(posts::signal<PostCode::select_block_tool> {});
            // Both codes carry the same fields.
            const auto open = posts::read<posts::open_shape_editor>(*post);
            // A window covering the full 0 to 1 sends no zoom; 0.25 to 0.75 does.
            if (open.start > 0.0f || open.end < 1.0f)
                send(posts::zoom_window { .start = open.start, .end = open.end, .extra = open.extra });
            break;
        }

        case PostCode::close_shape_editor:
            // Closing clears the flag, so a repeated close command does not write the knob values
            // back a second time.
            if (_shape_editor_open)
                close_shape_editor();
            break;

        case PostCode::apply_range_to_shapes:
        {
            SG* sg = addressed_sg(post);
            const auto apply = posts::read<posts::apply_range_to_shapes>(*post);
            if (sg == nullptr || sg->SG_LFO_SHAPE == nullptr || !std::isfinite(apply.range) ||
                !std::isfinite(apply.offset))
                break;
            const float r = apply.range;
            // The centre of the new range, placed so that offset 0 puts the range's bottom at 0
            // and offset 1 puts its top at 1. Range 0.5 with offset 1 gives 0.75, so heights 0 to
            // 1 land on 0.5 to 1.
            const float o = r * 0.5f + (1.0f - r) * apply.offset;
            _shape_clear_history = true;
            for (KALP_SHAPE_Store* shape : *sg->SG_LFO_SHAPE)
                if (shape != nullptr && shape->segments != nullptr)
                    for (KALP_SHAPE_SEGMENT_Store* s : *shape->segments)
                        if (s != nullptr)
                        {
                            // Heights are scaled about their middle, 0.5, and overwritten in
                            // place, so applying the same range again scales the already scaled
                            // result. A range above 1 needs the clamp: with range 2 and offset 0,
                            // a height of 1 would become 2.
                            s->y0 = clamp01(o + r * (s->y0 - 0.5f));
                            s->y1 = clamp01(o + r * (s->y1 - 0.5f));
                        }
            // Comes after the loop so that the morph is rebuilt from the new heights.
            refresh_morph(root, sg);
            break;
        }

        case PostCode::set_master_value:
        {
            const auto set = posts::read<posts::set_master_value>(*post);
            if (root != nullptr && root->MASTER_SG_CHAIN != nullptr && set.master >= 0 &&
                set.master < static_cast<int>(root->MASTER_SG_CHAIN->size()))
                if (SG* m = (*root->MASTER_SG_CHAIN)[static_cast<size_t>(set.master)];
                    m != nullptr && m->data != nullptr)
                {
                    m->data->SG_VPG[KALP_VPG_MANUAL] = set.manual;
                    const SG_Data& md = *m->data;
                    // The master's data names a generator by address. If that is a separate object
                    // it gets the same value, so the two stay equal; if it is the master itself,
                    // there is nothing more to write.
                    if (SG* s = root->get_SG(md.ID_RK, md.ID_LV, md.ID_FX, md.ID_SG); s != nullptr && s != m)
                        s->data->SG_VPG[KALP_VPG_MANUAL] = set.manual;
                }
            break;
        }

        case PostCode::resend_shapes:
            if (SG* sg = addressed_sg(post))
            {
                refresh_morph(root, sg);
                // Must precede the loop, since a clear sent afterwards would follow the shapes
                // just sent.
                send(posts::signal<PostCode::shape_previews_clear> {});
                for (int i = 0; i < sg->shape_count(); ++i)
                    GUI_Update_LFO_SHAPE(sg, i);
            }
            break;

        case PostCode::clear_multi_undo:
            if (SG* sg = addressed_sg(post); sg != nullptr && sg->UNDO_LFO_SHAPE != nullptr)
                UNDO_CLEAR(sg, false);
            break;

        case PostCode::select_shape:
        {
            const int shape = posts::read<posts::select_shape>(*post).index;
            // An index outside the generator's shapes is dropped, not clamped to the nearest one.
            if (SG* sg = addressed_sg(post); sg != nullptr && shape >= 0 && shape < sg->shape_count())
            {
                GUI_Update_editor_set_shape_from_int(sg, shape);
                // Marks every generator of the root's chain as changed, not just the addressed
                // one.
                if (root->SG_CHAIN != nullptr)
                    for (SG* s : *root->SG_CHAIN)
                        if (s != nullptr && s->data != nullptr)
                            s->data->SG_CHANGED = s->data->SG_SHAPE_CHANGED = 1;
                // Uses the address remembered when the editor was opened, not the one in this
                // post.
                root->SG_EDITOR_SGC_Global_Update_to_GUI(_edited_rk, _edited_lv, _edited_sg, true);
            }
            break;
        }

        case PostCode::request_flash:
            send(posts::signal<PostCode::curve_flash> {});
            break;
        case PostCode::request_flash_reselect:
            send(posts::signal<PostCode::curve_flash_reselect> {});
            break;

        case PostCode::set_unit_code:
            // Looks up the generator itself instead of through addressed_sg, with the first and
            // third address parts fixed at 0; a negative level is dropped.
            if (const PostTarget t = posts::target_of(*post); root != nullptr && t.lv >= 0)
                if (SG* s = root->get_SG(0, t.lv, 0, t.sg); s != nullptr && s->data != nullptr)
                {
                    s->data->SG_UNIT = posts::read<posts::set_unit_code>(*post).unit;
                    s->data->SG_CHANGED = 1;
                }
            break;

        case PostCode::set_pencil_mode:
        case PostCode::set_grid_x:
        case PostCode::set_grid_y:
        case PostCode::set_grid_link:
        case PostCode::set_grid_snap:
            if (SG* sg = addressed_sg(post))
            {
                SG_Data& d = *sg->data;
                // These codes carry the same fields.
                const int value = posts::read<posts::set_pencil_mode>(*post).index;
                if (post->code == PostCode::set_pencil_mode)
                    d.SG_PENCIL_MODE = value;
                else if (post->code == PostCode::set_grid_link)
                    d.SG_GRID_XY_LINK = value;
                else if (post->code == PostCode::set_grid_snap)
                    d.SG_GRID_SNAP = value;
                else
                {
                    (post->code == PostCode::set_grid_x ? d.SG_GRID_X : d.SG_GRID_Y) = value;
                    // While linked, either grid command sets both: an x of 8 makes y 8 too.
                    // Turning the link on does not itself level them; they stay different until
                    // the next grid value arrives.
                    if (d.SG_GRID_XY_LINK == 1)
                        d.SG_GRID_X = d.SG_GRID_Y = value;
                }
            }
            break;

        case PostCode::set_input_knob:
        {
            const auto knob = posts::read<posts::set_input_knob>(*post);
            // The index is checked against SGC_COUNT before anything else, because it selects
            // entries in the knob table, the processors' constants and the generator's values
            // below.
            const int e = knob.index;
            // A knob value that is not a number would reach the generator's processing.
            SG* sg = e >= 0 && e < SGC_COUNT && std::isfinite(knob.value) ? addressed_sg(post) : nullptr;
            if (sg == nullptr)
                break;
            SG_Data& d = *sg->data;
            const float v = knob.value;
            SG_Processor* fake = root->SG_PROC_FAKE != nullptr && e < static_cast<int>(root->SG_PROC_FAKE->size())
                                     ? (*root->SG_PROC_FAKE)[static_cast<size_t>(e)]
                                     : nullptr;
            // The value is stored only when the root is linked to this very generator. Otherwise
            // the knob move just produces the text message at the end of the case.
            if (root->SGC_LINK_ON && root->SGC_RK == d.ID_RK && root->SGC_LV == d.ID_LV && root->SGC_SG == d.ID_SG &&
                fake != nullptr)
            {
                // Reaches those processors that run this generator and hold a constant for the
                // slot; the others are left alone.
                if (root->SG_PROC_LIST != nullptr)
                    for (SG_Processor* p : *root->SG_PROC_LIST)
                        if (p != nullptr && p->sg == sg && p->constants[e] != nullptr)
                            p->set_slot_constant(e);
                // Input, output and follow values take the new value together, so none of them
                // still holds the previous one.
                fake->in = fake->w_in = fake->out = fake->w_out = fake->follow = fake->w_follow = v;
                fake->values[0] = v;
                d.SGC_GUI_CURRENT_IN[e] = v;
                if (e == SGC_IN)
                    d.SG_GUI_POS_CURRENT_IN = v;
                else if (e == SGC_MORPH)
                {
                    // The flag lets the drag start be announced once: the first morph move sets
                    // it, and further moves skip this block while it stays set.
                    if (!root->SGC_MORPH_SNAP)
                    {
                        root->SGC_MORPH_SNAP = true;
                        root->SGC_LAST_MORPH = -1.0f;
                        root->send(posts::signal<PostCode::morph_drag_start> {});
                    }
                    if (d.SG_MODE < 2)
                        move_morph_parent(sg, v);
                }
                else if (e == SGC_SYNC)
                {
                    const int mode = sg_sync::sync_mode_of(v);
                    // Many knob values fall on the same mode, so the change is passed on only when
                    // the mode really differs.
                    if (mode != d.SG_SYNC)
                    {
                        d.SG_SYNC = mode;
                        root->SYNC_CHANGED = true;
                        // The feed gets the mode's own step, not the raw knob value: mode 4 gives
                        // 0.44444444. Mode 9 is written as exactly 1 because nine times the factor
                        // falls just short. Closing the editor copies these slot values back into
                        // the knobs.
                        if (root->SGC_FEED != nullptr)
                            root->SGC_FEED->slot_values[SGC_SYNC] =
                                mode == 0 ? 0.0f : (mode == 9 ? 1.0f : static_cast<float>(mode) * 0.11111111f);
                    }
                }
            }
            // The knob's name and value, in room of the text's own: the plug-in has no translation
            // table, so the prefix is shown as it is written.
            const int unit = kKnobSlots[e].unit >= 0 ? kKnobSlots[e].unit : rate_unit(d.SG_SYNC);
            tessmar::catalogue::LabelText message;
            message.append(kKnobSlots[e].prefix);
            UNIT_get_LABEL(false, message, unit, v);
            root->send_to(
                PostTarget::of(d),
                posts::tool_message { .text = new_text(message.c_str(), static_cast<size_t>(message.size()), 128) });
            break;
        }

        case PostCode::release_input_knob:
        {
            const auto knob = posts::read<posts::release_input_knob>(*post);
            // A value that is not finite is treated like a missing generator, so the release is
            // dropped.
            if (SG* sg = std::isfinite(knob.value) ? addressed_sg(post) : nullptr)
                root->SG_EDITOR_SGC_Set_Value_from_GUI_UP(sg, knob.index, knob.value);
            break;
        }

        default:
            break;
    }
}

// Carries a morph knob move over to the generator that drives it, so that the parent's shown
// position follows. Called from set_input_knob; it returns without effect when no parent can be
// found.
void KALPAudioProcessor::move_morph_parent(SG* sg, float v)
{
    Engine_FX_Chain* root = chain_root();
    const SG_Data& d = *sg->data;
    int parent_lv = d.CONNECTED_TO_PARENT_LV, parent_sg = d.CONNECTED_TO_PARENT_SG;
    // A stored connection counts only if both its parts are set. Failing that, the parent is
    // searched for automatically, provided the morph slot is connected at all.
    if (parent_sg == -1 || parent_lv == -1)
    {
        if (d.SGC_P[SGC_MORPH] == -1)
            return;
        const SG* auto_parent = root->get_PARENT_SG_move_this_one_auto(d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG);
        if (auto_parent == nullptr || auto_parent->data == nullptr)
            return;
        parent_lv = auto_parent->data->ID_LV;
        parent_sg = auto_parent->data->ID_SG;
    }
    Engine_FX_Chain* node = root;
    // Goes down through the first entry of each chain while the node's level is above the
    // parent's, and stops early where there is no further entry.
    while (node->NODE_LV > parent_lv && node->FX_CHAIN != nullptr && !node->FX_CHAIN->empty() &&
           node->FX_CHAIN->front() != nullptr)
        node = node->FX_CHAIN->front();
    // A node with an effect keeps its generators in the effect's own list, where the parent's
    // number is a plain index that needs a range check.
    if (node->ENGINE_FX != nullptr)
    {
        auto* params = node->ENGINE_FX->SG_LIST;
        if (params == nullptr || parent_sg < 0 || parent_sg >= static_cast<int>(params->size()))
            return;
        SG* parent = (*params)[static_cast<size_t>(parent_sg)];
        if (parent != nullptr && parent->data->SG_GUI_POS_CURRENT_IN != v)
        {
            parent->data->SG_GUI_POS_CURRENT_IN = v;
            node->Send_Label_Value_for_this_sg(parent, false);
        }
        return;
    }
    SG* parent = node->get_SG(d.ID_RK, parent_lv, 0, parent_sg);
    if (parent == nullptr || parent->data == nullptr)
        return;
    // Unlike in the effect branch, a parent with its host flag set is handled even when its
    // position already equals the new value.
    if (parent->data->SG_GUI_POS_CURRENT_IN != v || parent->data->SG_HOST_FLAG != 0)
    {
        parent->data->SG_GUI_POS_CURRENT_IN = v;
        node->Send_Label_Value_for_this_sg(parent, false);
        node->FORCE_REINIT = true;
    }
}

// The order matters: the host parameter is set from the knob's morph value first, then the feed
// overwrites the knobs, and last a menu-driven morph takes the host value. The final resets run
// even without a root or generator.
void KALPAudioProcessor::close_shape_editor()
{
    Engine_FX_Chain* root = chain_root();
    if (root != nullptr)
    {
        SG* sg = _edited_lv >= 0 ? root->get_SG(_edited_rk, _edited_lv, 0, _edited_sg) : nullptr;
        if (sg != nullptr && sg->data != nullptr)
        {
            SG_Data& d = *sg->data;
            const int n = sg->shape_count();
            // Taken before the feed loop below, which overwrites this same morph value.
            const int k = tessmar::nearest_shape_index(d.SGC_GUI_CURRENT_IN[SGC_MORPH], n);
            if (root->HOST_PARAM_vector != nullptr)
                for (KALP_HOST_PARAM* record : *root->HOST_PARAM_vector)
                {
                    // Only the first non-choice record belonging to the remembered master is
                    // handled; the loop ends after it.
                    if (record == nullptr || record->is_choice || record->master_index != _morph_source)
                        continue;
                    bool chaos = false;
                    if (root->MASTER_SG_CHAIN != nullptr)
                        for (const SG* m : *root->MASTER_SG_CHAIN)
                            if (m != nullptr && m->data != nullptr && m->data->SG_IS_PANEL_LAYER == 0 &&
                                contains_tag(Label(m).text, ":ISCHAOSBUTTON:"))
                            {
                                // The first master carrying the tag decides, and a position above
                                // 0.5 counts as on.
                                chaos = m->data->SG_GUI_POS_CURRENT_OUT > 0.5f;
                                break;
                            }
                    const Label label(sg);
                    bool held_by_menu = false;
                    if (const char* at = std::strstr(label.text, "MORPHMENUDST"))
                    {
                        // The number up to the next colon, as a string's integer value reads it.
                        const long menu = std::strtol(at + 12, nullptr, 10);
                        // MORPHMENUDST3 reads as 3 and tests SGC_MARKS[2]. Text without a number
                        // reads as 0, which the range check rejects before it can become an index.
                        // A set mark leaves the host parameter untouched.
                        held_by_menu = menu >= 1 && menu <= 8 && root->SGC_MARKS[menu - 1] != 0;
                    }
                    // With the chaos button on, the parameter returns to its value from when the
                    // editor was opened; otherwise it moves to the position of the shape nearest
                    // the knob.
                    if (!held_by_menu && record->param != nullptr)
                        record->param->setValueNotifyingHost(
                            chaos ? _morph_source_value : tessmar::morph_position_of_index(std::min(k, n - 1), n));
                    _morph_source = -1;
                    _morph_source_value = -1.0f;
                    break;
                }
            if (root->SGC_FEED != nullptr)
            {
                // Input, output and follow fields get the same value, so the generator carries on
                // from where the editor's knobs stood.
                for (int i = 0; i < SGC_COUNT; ++i)
                    d.SGC_GUI_CURRENT_IN[i] = d.SGC_GUI_CURRENT_OUT[i] = d.SGC_GUI_FOLLOW_OUT[i] =
                        root->SGC_FEED->slot_values[i];
            }
            d.SG_SHAPE_CHANGED = 1;
            // Must follow the feed loop, which would otherwise replace the menu's value with the
            // editor's.
            if (d.SG_MODE < 2)
                if (const int menu = morph_menu_number(Label(sg).text); menu > 0)
                    if (const int m = morph_menu_source(root, menu); m >= 0)
                        d.SGC_GUI_CURRENT_IN[SGC_MORPH] = root->get_HOST_PARAM_shape_morph(m);
        }
        root->Enable_SG_EDITOR_SGC_Prop(false, -1, -1, -1);
        send(posts::signal<PostCode::editor_close> {});
    }
    _shape_editor_open = false;
    _edited_rk = _edited_lv = _edited_sg = -1;
    // Raised once the generator's values and the remembered address have settled.
    _host_notices->raise(tessmar::HostNotices::state_changed);
    send(posts::multi_undo_available {});
}
