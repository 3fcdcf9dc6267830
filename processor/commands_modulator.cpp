// The modulator connection command: a generator's input slot gets a new modulator (another
// generator of the same level, placed beside its owner on the panel) or loses it, together with
// every modulator hanging from the removed one; the level's numbers then close without gaps.
#include "PluginProcessor.h"
#include "commands_common.h"

#include "Engine_FX_Chain.h"
#include "SG_Operators.h"
#include "catalogue/UnitText.h"
#include "slot/Engine_FX.h"
#include "clamp01.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace tessmar::commands;

namespace
{

// Length of the table used to renumber a level. It is fixed, so the table can live on the stack.
constexpr int kMaxNumbered = 512;

// What a slot gives the modulator made for it: name, unit, place beside the owner and default
// value.
struct ModulatorSlot
{
    const char* word; // null: the owner's Proc operation names it
    int unit;         // -1: the owner's unit; -2: by sync mode; -3: by the Proc operation; -4: the Mixer rule
    // Place on the panel: 0, 1 and 2 lie one, two and three widths to the left of the owner; from
    // 3 up, kind - 3 widths past its right edge.
    int kind;
    int shows;
    // Becomes only the default position; the current values are taken from the owner's slot.
    float default_value;
};

// Indexed by slot number, so the rows must keep the order of the SGC_ constants. A missing row
// would still compile, as a zeroed row at the end with a null word.
constexpr ModulatorSlot kSlots[SGC_COUNT] = {
    { "In", -1, 1, 0, 0.0f },         { "Slide Up", 0, 3, 0, 0.0f }, { "Slide Down", 0, 4, 0, 0.0f },
    { "Inertia", 7, 5, 0, 0.0f },     { "MORPH", 7, 0, 0, 0.0f },    { "LFO Rate", -2, 1, 0, 0.81f },
    { "Sync", 5, 2, 0, 0.0f },        { "LFO Rec", 47, 3, 0, 0.5f }, { "LFO Retrig", 11, 4, 2, 0.0f },
    { "LFO Resync", 11, 5, 2, 0.0f }, { "A", 0, 3, 0, 0.0f },        { "D", 0, 4, 0, 0.1f },
    { "S", 14, 5, 0, 0.5f },          { "R", 0, 6, 0, 0.2f },        { "Trig", 11, 7, 0, 0.0f },
    { nullptr, -3, 7, 0, 0.0f },      { "Proc", 6, 6, 0, 0.0f },     { "Mixer", -4, 8, 0, 0.5f },
};

// The owner's Proc operation (0..47), or -1 when its Proc slot takes none.
int proc_operation(const SG_Data& d) noexcept
{
    // Written as a negated test so that a value that is not a number also gives -1.
    const float p = d.SGC_GUI_FOLLOW_OUT[SGC_PROC];
    if (!(p > 0.0f) || p >= 1.0f)
        return -1;
    // 1/94 is half a step of 1/47, so the floor rounds to the nearest operation: 0.2 gives 9.4 +
    // 0.5, so 9, and 0.21 gives 9.87 + 0.5, so 10.
    return std::min(static_cast<int>(std::floor((p + 1.0f / 94.0f) * 47.0f)), 47);
}

int unit_of_operation(int op, int own_unit) noexcept
{
    switch (op)
    {
        case sg_ops::OP_ADD:
        case sg_ops::OP_SUB:
        case sg_ops::OP_MULT:
        case sg_ops::OP_MULTBI:
        case sg_ops::OP_MULTTOP:
        case sg_ops::OP_MIN:
        case sg_ops::OP_MAX:
        case sg_ops::OP_CROSSFADE:
        case sg_ops::OP_CRFDSQR:
        case sg_ops::OP_NOISE:
        case sg_ops::OP_DERIVE:
        case sg_ops::OP_RETIME:
        case sg_ops::OP_INVERT:
        case sg_ops::OP_PLAYSTOP:
        case sg_ops::OP_LFOSWITCH:
        case sg_ops::OP_RANGE_OFS:
        case sg_ops::OP_SUB_INV:
        case sg_ops::OP_PRE_RNG:
        case sg_ops::OP_LFOSWITCH2:
        case sg_ops::OP_VELOCITY:
        case sg_ops::OP_CF_MULT:
            return 7;
        case sg_ops::OP_ADD05:
        case sg_ops::OP_SUB05:
        case sg_ops::OP_MULTBI2:
        case sg_ops::OP_LFO_BI:
        case sg_ops::OP_LFO_BI_PCT:
        case sg_ops::OP_PLUS_MINUS_1:
            return 8;
        case sg_ops::OP_INPUT:
        case sg_ops::OP_INLVL:
        case sg_ops::OP_SUBIN:
        case sg_ops::OP_SUBLVL:
        case sg_ops::OP_QUANT_TRIG:
            return 14;
        case sg_ops::OP_DRYWET:
            return 12;
        case sg_ops::OP_MULT100:
            return 43;
        case sg_ops::OP_MULT10:
            return 44;
        case sg_ops::OP_DIV16:
            return 55;
        case sg_ops::OP_CHAOS:
            return 70;
        case sg_ops::OP_NOTE_NO:
            return 3;
        default:
            return own_unit;
    }
}

// A unit from 0 up in the table is final; a negative one selects a rule that reads the owner's
// present settings.
int slot_unit(int slot, const SG_Data& owner) noexcept
{
    const int unit = kSlots[slot].unit;
    if (unit >= 0)
        return unit;
    switch (unit)
    {
        case -1:
            return owner.SG_UNIT;
        case -2:
        {
            // Sync mode 3 gives unit 2, for example; a mode outside 0 to 9 gives 0 without reading
            // the array.
            constexpr int units[10] = { 7, 0, 1, 2, 3, 7, 7, 7, 7, 7 };
            return owner.SG_SYNC >= 0 && owner.SG_SYNC < 10 ? units[owner.SG_SYNC] : 0;
        }
        case -3:
            return unit_of_operation(proc_operation(owner), owner.SG_UNIT);
        // The Mixer rule, -4. Without a Proc operation it ends at 8.
        default:
        {
            const int op = proc_operation(owner);
            return op == sg_ops::OP_CROSSFADE || op == sg_ops::OP_DRYWET ? 41 : (op == sg_ops::OP_CRFDSQR ? 42 : 8);
        }
    }
}

} // namespace

void KALPAudioProcessor::command_modulator(POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    const auto connect = posts::read<posts::connect_modulator>(*post);
    const int e = connect.index;
    // The slot number is checked first, since it indexes the owner's slot arrays and kSlots below.
    SG* owner = e >= 0 && e < SGC_COUNT ? addressed_sg(post) : nullptr;
    if (root == nullptr || owner == nullptr || root->SG_CHAIN == nullptr || owner->data->ID_LV < 0)
        return;
    SG_Data& od = *owner->data;
    const int level = od.ID_LV;
    // This refers to the vector itself, which the removal below replaces and deletes; it must not
    // be used after that.
    std::vector<SG*>& chain = *root->SG_CHAIN;

    if (connect.extra != 1)
    {
        if (_shape_editor_open && root->SGC_FEED != nullptr)
            root->SGC_FEED->slot_values[e] = root->SGC_FEED->slot_display_values[e] = od.SGC_GUI_CURRENT_IN[e];
        // Kept before the link is cleared, as the number is needed to find the modulator. It may
        // be -1: then nothing is removed, but the renumbering and the rebuild still run.
        const int old = od.SGC_P[e];
        od.SGC_P[e] = -1;
        if (e == SGC_MORPH && od.SG_MODE == 1 && od.CONNECTED_TO_PARENT_SG != -1)
            od.CONNECTED_TO_PARENT_SG = od.CONNECTED_TO_PARENT_LV = -1;

        // The level's numbers are its ranks in the chain; removing one closes the gap.
        std::array<int, kMaxNumbered> table {};
        int ranks = 0, survivors = 0;
        for (SG* s : chain)
            if (s != nullptr && s->data != nullptr && s->data->ID_LV == level)
            {
                // Entry k holds the former number of the generator that becomes k. With 0, 1, 2, 3
                // and 1 removed, the table starts 0, 2, 3. This relies on a generator's number
                // being equal to its rank.
                if (s->data->ID_SG != old && survivors < kMaxNumbered)
                    table[static_cast<size_t>(survivors++)] = ranks;
                ++ranks;
            }
        // Fills the tail with numbers past the old ranks. Left at zero, it would match a removed
        // number 0 and return a valid number instead of -1.
        for (int k = survivors; k < kMaxNumbered; ++k)
            table[static_cast<size_t>(k)] = ranks + (k - survivors);
        // Searches the table backwards, from old number to new: in the example above 3 becomes 2,
        // and the removed 1 becomes -1.
        const auto renumber = [&table](int x)
        {
            for (int k = 0; k < kMaxNumbered; ++k)
                if (table[static_cast<size_t>(k)] == x)
                    return k;
            return -1;
        };

        for (SG* s : chain)
        {
            if (s == nullptr || s->data == nullptr || s->data->ID_LV != level || s->data->ID_SG < 0)
                continue;
            if (s->data->ID_SG == old)
                root->LV_delete_on_same(s);
            else
            {
                s->data->ID_SG = renumber(s->data->ID_SG);
                // The split further down takes out whatever has a nonzero mark, so survivors of
                // this level must have theirs cleared.
                s->deleted = 0;
            }
        }
        // Slots of other generators that were driven by the removed number become -1, thus
        // unconnected; those already at -1 are skipped.
        for (SG* s : chain)
            if (s != nullptr && s->data != nullptr && s->data->ID_LV == level)
                for (int& p : s->data->SGC_P)
                    if (p != -1)
                        p = renumber(p);
        if (root->FX_CHAIN != nullptr)
            for (Engine_FX_Chain* child : *root->FX_CHAIN)
                if (child != nullptr && child->ENGINE_FX != nullptr && child->ENGINE_FX->SG_LIST != nullptr)
                    for (SG* s : *child->ENGINE_FX->SG_LIST)
                        if (s != nullptr && s->data != nullptr && s->data->CONNECTED_TO_PARENT_SG >= 0)
                            s->data->CONNECTED_TO_PARENT_SG = renumber(s->data->CONNECTED_TO_PARENT_SG);

        std::vector<SG*> removed;
        if (old >= 0)
        {
            auto* kept = new std::vector<SG*>();
            kept->reserve(chain.size());
            // Null entries are kept too, and the order is unchanged, so the ranks still follow the
            // new numbers.
            for (SG* s : chain)
                (s != nullptr && s->deleted != 0 ? removed : *kept).push_back(s);
            // Frees only the vector; the generators live on in the two new lists.
            delete root->SG_CHAIN;
            root->SG_CHAIN = kept;
        }
        as_root_engine(_engine.get())->rebuild_structure(true);
        // Deleted only once the rebuilt processing nodes no longer refer to them.
        for (SG* s : removed)
            delete s;
        return;
    }

    // A slot whose modulator is still in the chain keeps it: a new one in its place would leave it
    // driving nothing, and the rebuild would remove it with every modulator hanging on it.
    if (const int current = od.SGC_P[e]; current >= 0)
        for (const SG* o : chain)
            if (o != nullptr && o != owner && o->data != nullptr && o->deleted == 0 && o->data->ID_LV == level &&
                o->data->ID_SG == current)
            {
                // Only the rebuild runs. A link whose number has no live generator on the level,
                // or names the owner itself, goes on below and gets a new modulator.
                as_root_engine(_engine.get())->rebuild_structure(true);
                return;
            }

    const ModulatorSlot& slot = kSlots[e];
    juce::String word;
    if (slot.word != nullptr)
        word = juce::translate(slot.word);
    else
        UNIT_get_LABEL(false, word, 6, od.SGC_GUI_FOLLOW_OUT[SGC_PROC]);
    char owner_name[SG_TEXT_SIZE];
    // Copied and ended with a zero by hand, so that a name filling its whole array can't be read
    // past its end.
    std::memcpy(owner_name, od.SG_NAME, sizeof(owner_name));
    owner_name[SG_TEXT_SIZE - 1] = 0;
    const juce::String name = word + ":" + juce::String::fromUTF8(owner_name);

    SG* s = SG::create_new();
    SG_Data& d = *s->data;
    d.ID_RK = od.ID_RK;
    d.ID_LV = od.ID_LV;
    d.ID_FX = od.ID_FX;

    d.SG_GUI_X = od.SG_GUI_X;
    d.SG_GUI_Y = od.SG_GUI_Y;
    d.SG_GUI_W = od.SG_GUI_W;
    d.SG_GUI_H = od.SG_GUI_H;
    // Width follows from the owner's height: 0.109 at ratio 10.9 gives 0.01. Levels beyond the
    // table use 10.9.
    const float ratio = level < Engine_FX_Chain::NB_LEVELS ? root->LEVEL_WH_P[level] : 10.9f;
    float w = od.SG_GUI_H / ratio;
    // A zero ratio gives infinity or not a number; the owner's width is used instead.
    if (!std::isfinite(w))
        w = od.SG_GUI_W;
    d.SG_GUI_W = w;
    const float x = od.SG_GUI_X, right = od.SG_GUI_X + od.SG_GUI_W;
    switch (slot.kind)
    {
        case 0:
            d.SG_GUI_X = std::max(x - w, 0.0f);
            break;
        // Each step left stops at 0 before the next is taken. With x 0.5 and w 0.1, kinds 0, 1 and
        // 2 land at 0.4, 0.3 and 0.2; near the left edge they meet at 0.
        case 1:
            d.SG_GUI_X = std::max(clamp01(x - w) - w, 0.0f);
            break;
        case 2:
            d.SG_GUI_X = std::max(clamp01(clamp01(x - w) - w) - w, 0.0f);
            break;
        default:
            d.SG_GUI_X = right + static_cast<float>(slot.kind - 3) * w;
            break;
    }

    // The smallest number the level does not use yet.
    const auto used = [&chain, level](int n)
    {
        for (const SG* o : chain)
            if (o != nullptr && o->data != nullptr && o->data->ID_LV == level && o->data->ID_SG == n)
                return true;
        return false;
    };
    int number = 0;
    // Numbers 0, 1 and 3 in use give 2. The new generator is not in the chain yet, so it can't
    // count itself.
    while (used(number))
        ++number;
    d.ID_SG = number;

    d.SG_GUI_SHOWS_AS = d.SG_GUI_SHOWS_IS = slot.shows;
    d.SG_GUI_SHOWS_AS_FORCED = -1;
    d.SG_UNIT = slot_unit(e, od);
    d.SG_SYNC = od.SG_SYNC;
    SG_set_text(d.SG_NAME, name.toRawUTF8());

    // The chain holds pointers, so od and d stay valid even if the vector moves its storage.
    chain.push_back(s);
    d.SG_MODE = 0;
    d.SG_GUI_POS_DEFAULT = slot.default_value;
    // The modulator starts from the values the slot has now, not from the default.
    d.SG_GUI_POS_CURRENT_IN = od.SGC_GUI_CURRENT_IN[e];
    d.SG_GUI_POS_CURRENT_OUT = od.SGC_GUI_CURRENT_OUT[e];
    d.SG_GUI_POS_FOLLOW_OUT = od.SGC_GUI_FOLLOW_OUT[e];
    // The link must be in place before the rebuild, which would otherwise find a modulator that
    // drives nothing.
    od.SGC_P[e] = number;
    as_root_engine(_engine.get())->rebuild_structure(true);
}
