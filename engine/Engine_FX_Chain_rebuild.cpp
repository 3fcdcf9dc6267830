// Structure maintenance: the repair that brings the modulation graph into its canonical form (no
// orphans, sorted, dense numbers per level, no empty level), the derived child records, leaf lists and
// display kinds, the master list, and the rebuild of the processing nodes.
//
// Runs between blocks only. The graph may come from an outside document, so the repair also refuses
// what the canonical form cannot hold: generators outside the level range, duplicate identities,
// links to generators that do not exist and parent cycles. Nothing here follows a link without a
// bound.
#include "Engine_FX_Chain.h"

#include "slot/Engine_FX.h"
#include "SG_Operators.h"
#include "SG_Processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool live(const SG* s)
{
    return s != nullptr && s->data != nullptr;
}

std::vector<SG*>* params_of(Engine_FX_Chain* c)
{
    return c != nullptr && c->ENGINE_FX != nullptr ? c->ENGINE_FX->SG_LIST : nullptr;
}

// Every parameter generator of the tree's effect slots, in child order.
void collect_params(Engine_FX_Chain* node, std::vector<SG*>& out)
{
    if (auto* p = params_of(node))
    {
        for (SG* s : *p)
            if (live(s))
                out.push_back(s);
        return;
    }
    for (auto* c : *node->FX_CHAIN)
        if (c != nullptr)
            collect_params(c, out);
}

void mark_deleted(SG* s)
{
    SG_Data& d = *s->data;
    d.ID_SG = -1;
    d.ID_LV = -1;
    d.CONNECTED_TO_PARENT_SG = -1;
    d.CONNECTED_TO_PARENT_LV = -1;
    s->deleted = 1;
}

// Display-kind pass of the master list (kinds 0..15; others never become masters).
constexpr int kMasterPass[16] = { 17, 18, 23, 23, 9, 9, 19, 1, 29, 0, 0, 35, 0, 0, 0, 35 };

int master_pass(int kind)
{
    return kind >= 0 && kind < 16 ? kMasterPass[kind] : 0;
}

} // namespace

int Engine_FX_Chain::are_they_parent_and_child(SG* a, SG* b, int* slot)
{
    if (slot != nullptr)
        *slot = -1;
    // A removed generator (number -1) drives nothing, and nothing drives itself.
    if (!live(a) || !live(b) || a == b || a->data->ID_SG < 0)
        return 0;
    const SG_Data& da = *a->data;
    const SG_Data& db = *b->data;
    if (da.ID_LV == db.CONNECTED_TO_PARENT_LV && da.ID_SG == db.CONNECTED_TO_PARENT_SG)
        return 1;
    if (da.ID_LV != db.ID_LV)
        return 0;
    for (int i = 0; i < SGC_COUNT; ++i)
        if (db.SGC_P[i] == da.ID_SG)
        {
            if (slot != nullptr)
                *slot = i;
            return 2;
        }
    return 0;
}

bool Engine_FX_Chain::drives_something(SG* s)
{
    for (SG* o : *SG_CHAIN)
        if (live(o) && o != s && are_they_parent_and_child(s, o, nullptr) > 0)
            return true;
    std::vector<SG*> params;
    collect_params(this, params);
    for (SG* p : params)
        if (are_they_parent_and_child(s, p, nullptr) > 0)
            return true;
    return false;
}

void Engine_FX_Chain::Global_Reassign_FX_CHAIN(int oldLevel, int oldNumber, int newLevel, int newNumber)
{
    if (auto* params = params_of(this))
    {
        for (SG* p : *params)
        {
            if (!live(p))
                continue;
            SG_Data& d = *p->data;
            if (d.CONNECTED_TO_PARENT_LV == oldLevel && d.CONNECTED_TO_PARENT_SG == oldNumber)
            {
                d.CONNECTED_TO_PARENT_LV = newLevel;
                d.CONNECTED_TO_PARENT_SG = newNumber;
            }
            if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV == oldLevel && d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == oldNumber)
            {
                d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = newLevel;
                d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = newNumber;
            }
        }
        return;
    }
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->Global_Reassign_FX_CHAIN(oldLevel, oldNumber, newLevel, newNumber);
}

void Engine_FX_Chain::Down_SG_CHAIN_One_Level_Above_Level(int level)
{
    if (auto* params = params_of(this))
    {
        for (SG* p : *params)
            if (live(p) && p->data->CONNECTED_TO_PARENT_LV >= level)
                p->data->CONNECTED_TO_PARENT_LV -= 1;
        return;
    }
    for (SG* s : *SG_CHAIN)
    {
        if (!live(s))
            continue;
        SG_Data& d = *s->data;
        if (d.ID_LV >= level)
            d.ID_LV -= 1;
        if (d.CONNECTED_TO_PARENT_LV >= level)
            d.CONNECTED_TO_PARENT_LV -= 1;
        if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV >= level)
            d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV -= 1;
    }
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->Down_SG_CHAIN_One_Level_Above_Level(level);
    // The levels' display settings are the root's alone.
    if (LEVEL_WH_P != nullptr && level <= NB_LEVELS - 2)
        for (int k = std::max(level, 1); k < NB_LEVELS; ++k)
        {
            LEVEL_WH_P[k - 1] = LEVEL_WH_P[k];
            LEVEL_WH_S[k - 1] = LEVEL_WH_S[k];
            LEVEL_WH_C[k - 1] = LEVEL_WH_C[k];
            std::memcpy(LEVEL_WH_N[k - 1], LEVEL_WH_N[k], TEXT_SIZE);
        }
}

void Engine_FX_Chain::renumber_in_level(int level, int from, int to)
{
    for (SG* s : *SG_CHAIN)
    {
        if (!live(s))
            continue;
        SG_Data& d = *s->data;
        if (d.ID_LV == level && d.ID_SG == from)
            d.ID_SG = to;
        else if (d.ID_LV == level)
            for (int i = 0; i < SGC_COUNT; ++i)
                if (d.SGC_P[i] == from)
                    d.SGC_P[i] = to;
        if (d.CONNECTED_TO_PARENT_LV == level && d.CONNECTED_TO_PARENT_SG == from)
            d.CONNECTED_TO_PARENT_SG = to;
        if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV == level && d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG == from)
            d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = to;
    }
    Global_Reassign_FX_CHAIN(level, from, level, to);
}

void Engine_FX_Chain::collect_leaves(SG* s, bool parentsOnly, int depth)
{
    std::vector<SG*>* list = parentsOnly ? s->most_bottom_child_list_STOP_AT_SGC : s->most_bottom_child_list;
    if (list == nullptr || !list->empty() || s->childs == nullptr)
        return;
    // A cyclic child relation (only a broken document makes one) ends the walk instead of recursing
    // forever; the depth bound is the number of generators that can exist.
    if (depth > int(SG_CHAIN->size()) + 1)
        return;
    for (const SG_Child* r : *s->childs)
    {
        if (r == nullptr || (parentsOnly && r->slot != -1))
            continue;
        SG* driven = get_SG(0, r->ID_LV, r->ID_FX, r->ID_SG);
        if (!live(driven) || driven == s)
            continue;
        collect_leaves(driven, parentsOnly, depth + 1);
        std::vector<SG*>* sub =
            parentsOnly ? driven->most_bottom_child_list_STOP_AT_SGC : driven->most_bottom_child_list;
        if (sub == nullptr || sub->empty())
            list->push_back(driven);
        else
            list->insert(list->end(), sub->begin(), sub->end());
    }
}

std::vector<SG*>* Engine_FX_Chain::find_most_bottom_child_list(SG* s)
{
    if (!live(s))
        return nullptr;
    if (s->most_bottom_child_list == nullptr)
        s->most_bottom_child_list = new std::vector<SG*>();
    collect_leaves(s, false, 0);
    return s->most_bottom_child_list;
}

std::vector<SG*>* Engine_FX_Chain::find_most_bottom_child_list_STOP_AT_SGC(SG* s)
{
    if (!live(s))
        return nullptr;
    if (s->most_bottom_child_list_STOP_AT_SGC == nullptr)
        s->most_bottom_child_list_STOP_AT_SGC = new std::vector<SG*>();
    collect_leaves(s, true, 0);
    return s->most_bottom_child_list_STOP_AT_SGC;
}

void Engine_FX_Chain::derive_display_kind(SG* s)
{
    SG_Data& d = *s->data;
    if (d.SG_GUI_SHOWS_AS_FORCED == 1)
        d.SG_GUI_POS_DEFAULT = 0.5f;
    const int lv = std::clamp(d.ID_LV, 0, NB_LEVELS - 1);
    // A node without the levels' settings (an effect slot's) reads the default proportion.
    const float ratio = ((LEVEL_WH_P != nullptr ? LEVEL_WH_P[lv] : 13.0f) * d.SG_GUI_W) / d.SG_GUI_H;
    auto widen = [&]()
    {
        if (ratio <= 1.2f)
        {
            d.SG_GUI_X -= 0.7f * d.SG_GUI_W;
            d.SG_GUI_W = d.SG_GUI_W * 1.7f;
        }
    };
    auto narrow = [&]()
    {
        if (ratio > 1.2f)
        {
            d.SG_GUI_W = d.SG_GUI_W / 1.7f;
            d.SG_GUI_X += 0.7f * d.SG_GUI_W;
        }
    };
    bool anySlot = false;
    for (int i = 0; i < SGC_COUNT; ++i)
        anySlot = anySlot || d.SGC_P[i] != -1;
    const bool hasParent = d.CONNECTED_TO_PARENT_SG != -1;

    if (d.SG_MODE == 1 || (d.SG_MODE == 0 && anySlot))
    {
        d.SG_GUI_SHOWS_AS = 5;
        widen();
        return;
    }
    if (d.SG_MODE != 0)
        return;
    if (hasParent)
    {
        d.SG_GUI_SHOWS_AS = 5;
        narrow();
        return;
    }
    if (d.SG_GUI_SHOWS_AS_FORCED >= 0)
        d.SG_GUI_SHOWS_AS = d.SG_GUI_SHOWS_AS_FORCED;
    else
    {
        int k = 0;
        if (s->childs != nullptr && s->most_bottom_child_list_STOP_AT_SGC != nullptr)
        {
            bool flags[SGC_COUNT] = {};
            if (s->most_bottom_child_list_STOP_AT_SGC->empty())
            {
                if (!s->childs->empty() && s->childs->front() != nullptr)
                {
                    const int slot = s->childs->front()->slot;
                    if (slot >= 0 && slot < SGC_COUNT)
                        flags[(slot == SGC_OFFSET || slot == SGC_MIXER) ? 1 : slot == SGC_TRIG ? 2 : 0] = true;
                }
            }
            else
                for (SG* leaf : *s->most_bottom_child_list_STOP_AT_SGC)
                    if (live(leaf) && leaf->data->SG_GUI_SHOWS_IS >= 0 && leaf->data->SG_GUI_SHOWS_IS < SGC_COUNT)
                        flags[leaf->data->SG_GUI_SHOWS_IS] = true;
            k = flags[0] ? 0 : flags[1] ? 1 : flags[2] ? 2 : 3;
        }
        const int op = sg_ops::op_of(d.SGC_GUI_CURRENT_IN[SGC_PROC]);
        if (op >= sg_ops::OP_INPUT && op <= sg_ops::OP_SUBLVL)
            k = 4;
        d.SG_GUI_SHOWS_AS = k;
    }
    narrow();
}

void Engine_FX_Chain::Check_and_Correct_Missing_Connection_In_SG_PARENT()
{
    reset_caches();
    std::vector<SG*> params;
    collect_params(this, params);

    // Refuse what the canonical form cannot hold: levels outside 0..511 and a second generator with
    // an identity already taken. Removed generators stay allocated until the nodes are rebuilt.
    std::vector<SG*> kept;
    kept.reserve(SG_CHAIN->size());
    for (SG* s : *SG_CHAIN)
    {
        if (!live(s))
            continue;
        SG_Data& d = *s->data;
        bool ok = d.ID_LV >= 0 && d.ID_LV < NB_LEVELS && d.ID_SG >= 0;
        for (SG* k : kept)
            ok = ok && !(k->data->ID_LV == d.ID_LV && k->data->ID_SG == d.ID_SG);
        if (ok)
            kept.push_back(s);
        else
        {
            mark_deleted(s);
            _removed.push_back(s);
        }
    }
    SG_CHAIN->assign(kept.begin(), kept.end());

    // Links to generators that do not exist are cleared before numbers move, so a renumbering
    // never turns a dangling link into a real one.
    auto exists = [&](int lv, int sg)
    {
        for (SG* s : *SG_CHAIN)
            if (s->data->ID_LV == lv && s->data->ID_SG == sg)
                return true;
        return false;
    };
    auto clear_dangling = [&](SG_Data& d)
    {
        if (d.CONNECTED_TO_PARENT_SG != -1 || d.CONNECTED_TO_PARENT_LV != -1)
            if (!exists(d.CONNECTED_TO_PARENT_LV, d.CONNECTED_TO_PARENT_SG) ||
                (d.CONNECTED_TO_PARENT_LV == d.ID_LV && d.CONNECTED_TO_PARENT_SG == d.ID_SG))
                d.CONNECTED_TO_PARENT_SG = d.CONNECTED_TO_PARENT_LV = -1;
        if (d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG != -1 || d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV != -1)
            if (!exists(d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV, d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG))
                d.CONNECTED_TO_CHILD_GUI_FOLLOW_SG = d.CONNECTED_TO_CHILD_GUI_FOLLOW_LV = -1;
    };
    for (SG* s : *SG_CHAIN)
    {
        SG_Data& d = *s->data;
        clear_dangling(d);
        for (int i = 0; i < SGC_COUNT; ++i)
            if (d.SGC_P[i] != -1 && (d.SGC_P[i] == d.ID_SG || !exists(d.ID_LV, d.SGC_P[i])))
                d.SGC_P[i] = -1;
    }
    for (SG* p : params)
        clear_dangling(*p->data);

    // A parent cycle is cut where it closes.
    for (SG* s : *SG_CHAIN)
    {
        SG* at = s;
        for (size_t step = 0; step <= SG_CHAIN->size(); ++step)
        {
            const SG_Data& d = *at->data;
            if (d.CONNECTED_TO_PARENT_SG == -1)
                break;
            SG* up = nullptr;
            for (SG* o : *SG_CHAIN)
                if (o->data->ID_LV == d.CONNECTED_TO_PARENT_LV && o->data->ID_SG == d.CONNECTED_TO_PARENT_SG)
                    up = o;
            if (up == nullptr)
                break;
            if (up == s)
            {
                at->data->CONNECTED_TO_PARENT_SG = at->data->CONNECTED_TO_PARENT_LV = -1;
                break;
            }
            at = up;
        }
    }

    // Prune generators that drive nothing, until a pass removes none.
    bool any = true;
    bool removedAny = false;
    while (any)
    {
        any = false;
        for (SG* s : *SG_CHAIN)
            if (s->data->ID_SG >= 0 && !drives_something(s))
            {
                mark_deleted(s);
                any = removedAny = true;
            }
    }
    if (removedAny)
    {
        std::vector<SG*> rest;
        for (SG* s : *SG_CHAIN)
            (s->data->ID_SG != -1 ? rest : _removed).push_back(s);
        SG_CHAIN->assign(rest.begin(), rest.end());
    }

    // Canonical order; equal keys keep their order.
    std::stable_sort(SG_CHAIN->begin(), SG_CHAIN->end(),
                     [](const SG* a, const SG* b)
                     {
                         if (a->data->ID_LV != b->data->ID_LV)
                             return a->data->ID_LV < b->data->ID_LV;
                         return a->data->ID_SG < b->data->ID_SG;
                     });

    // Dense numbers 0..n-1 per level, in their former order.
    int highest = -1;
    for (SG* s : *SG_CHAIN)
        highest = std::max(highest, s->data->ID_LV);
    for (int level = 0; level <= highest; ++level)
    {
        int count = 0;
        for (SG* s : *SG_CHAIN)
            count += s->data->ID_LV == level ? 1 : 0;
        for (int i = 0; i < count; ++i)
        {
            int m = -1;
            for (SG* s : *SG_CHAIN)
                if (s->data->ID_LV == level && s->data->ID_SG >= i && (m == -1 || s->data->ID_SG < m))
                    m = s->data->ID_SG;
            if (m > i)
                renumber_in_level(level, m, i);
        }
    }

    // Child records.
    reset_caches();
    for (SG* s : *SG_CHAIN)
        s->delete_childs();
    for (SG* a : *SG_CHAIN)
    {
        for (SG* b : *SG_CHAIN)
        {
            int slot = -1;
            const int r = are_they_parent_and_child(a, b, &slot);
            if (r == 0)
                continue;
            const SG_Data& db = *b->data;
            const bool flag =
                r == 1 ? db.SG_GUI_SHOWS_IS == 1 : (db.SG_GUI_SHOWS_IS == 1 && slot == 0 && db.SG_MODE == 0);
            a->add_child(db.ID_LV, db.ID_FX, db.ID_SG, slot, db.SG_GUI_X, flag);
        }
        for (SG* p : params)
        {
            int slot = -1;
            if (are_they_parent_and_child(a, p, &slot) > 0)
                a->add_child(p->data->ID_LV, p->data->ID_FX, p->data->ID_SG, slot, p->data->SG_GUI_X,
                             p->data->SG_GUI_SHOWS_IS == 1);
        }
    }

    for (SG* s : *SG_CHAIN)
    {
        find_most_bottom_child_list(s);
        find_most_bottom_child_list_STOP_AT_SGC(s);
    }
    for (SG* s : *SG_CHAIN)
        derive_display_kind(s);
}

namespace
{

// What a structure generator's master copy holds of the generator's data: the master's own marks and
// its place on the panel.
void make_master_data(SG_Data& d, size_t k)
{
    d.SG_IS_MASTER = 1;
    d.SG_IS_CONNECTED_TO_MASTER = 0;
    d.SG_GUI_X = d.SG_MASTER_GUI_X;
    d.SG_GUI_Y = d.SG_MASTER_GUI_Y;
    d.SG_GUI_W = d.SG_MASTER_GUI_W;
    d.SG_GUI_H = d.SG_MASTER_GUI_H;
    if (d.SG_MASTER_GUI_X <= -1.0f)
    {
        const int q = int(k % 20);
        d.SG_GUI_X = float(q % 10) * 0.1f;
        d.SG_GUI_Y = std::floor(float(q) / 10.0f) * 0.5f;
        d.SG_GUI_W = 0.1f;
        d.SG_GUI_H = 0.5f;
    }
}

bool same_curve(const KALP_SHAPE_Store* a, const KALP_SHAPE_Store* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->size() != b->size() || a->LI != b->LI || a->ST != b->ST || a->SP != b->SP || a->tuples != b->tuples)
        return false;
    for (int i = 0; i < a->size(); ++i)
    {
        const KALP_SHAPE_SEGMENT_Store* x = (*a->segments)[size_t(i)];
        const KALP_SHAPE_SEGMENT_Store* y = (*b->segments)[size_t(i)];
        if (x == nullptr || y == nullptr)
        {
            if (x != y)
                return false;
            continue;
        }
        if (x->x0 != y->x0 || x->y0 != y->y0 || x->c1 != y->c1 || x->c2 != y->c2 || x->x1 != y->x1 || x->y1 != y->y1)
            return false;
    }
    return true;
}

bool same_shapes(const SG* master, const SG* source)
{
    const int n = source->shape_count();
    if (master->shape_count() != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (!same_curve((*master->SG_LFO_SHAPE)[size_t(i)], (*source->SG_LFO_SHAPE)[size_t(i)]))
            return false;
    return true;
}

} // namespace

template <class Visit>
void Engine_FX_Chain::visit_master_sources(Visit visit)
{
    for (int pass = 0; pass <= 40; ++pass)
    {
        if (pass == 1)
            visit(SPECIAL_SG[SPECIAL_BACK], -1);
        else if (pass >= 2 && pass <= 6)
            visit(SPECIAL_SG[SPECIAL_SUPERFORM1 + pass - 2], -1);
        else if (pass == 7)
            visit(SPECIAL_SG[SPECIAL_PLAQUE], -1);
        else if (pass == 8)
            visit(SPECIAL_SG[SPECIAL_PLAQUE2], -1);
        else if (pass == 29)
            visit(SPECIAL_SG[SPECIAL_FRONT], -1);
        else if (pass >= 9)
            for (size_t k = 0; k < SG_CHAIN->size(); ++k)
            {
                SG* s = (*SG_CHAIN)[k];
                if (!live(s) || s->data->SG_IS_CONNECTED_TO_MASTER == 0 ||
                    master_pass(s->data->SG_GUI_SHOWS_AS) != pass)
                    continue;
                visit(s, static_cast<long>(k));
            }
    }
}

void Engine_FX_Chain::MASTER_SG_CHAIN_Rebuild()
{
    for (SG* s : *MASTER_SG_CHAIN)
        delete s;
    MASTER_SG_CHAIN->clear();
    // Positions may shift with the list: the parsed properties are kept with the label they came
    // from, and a position whose label differs is parsed again.
    visit_master_sources(
        [&](SG* src, long k)
        {
            if (!live(src))
                return;
            if (k < 0)
            {
                SG* copy = SG::create_new();
                std::memcpy(copy->data, src->data, sizeof(SG_Data));
                MASTER_SG_CHAIN->push_back(copy);
                return;
            }
            SG* copy = new SG(src);
            make_master_data(*copy->data, size_t(k));
            MASTER_SG_CHAIN->push_back(copy);
        });
    HOST_PARAM_relink_masters();
    // Bindings live on the structure generators: the new masters and records take them again and
    // the map is made anew, so a mapping stays with its generator wherever its master now sits.
    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_CURRENT_VECTOR_RESET();
    MIDIMAP_CHANGED = true;
}

void Engine_FX_Chain::MASTER_SG_CHAIN_Refresh()
{
    if (!MASTER_SG_CHAIN_Refresh_part(0, MASTER_SG_CHAIN->size()))
    {
        MASTER_SG_CHAIN_Rebuild();
        return;
    }
    MASTER_SG_CHAIN_Refresh_done();
}

bool Engine_FX_Chain::MASTER_SG_CHAIN_Refresh_part(size_t from, size_t to)
{
    // The list a rebuild would make has the same generators in the same places as the list held:
    // the masters take their generators' data again where they stand, which is all a rebuild would
    // change as long as the shapes are the same. Every part checks the whole list's places, which
    // is cheap; the shapes and the copies are the part's own.
    size_t i = 0;
    bool same = true;
    visit_master_sources(
        [&](SG* src, long k)
        {
            if (!same || !live(src))
                return;
            SG* m = i < MASTER_SG_CHAIN->size() ? (*MASTER_SG_CHAIN)[i] : nullptr;
            const SG_Data* d = m != nullptr ? m->data : nullptr;
            if (d == nullptr || d->ID_RK != src->data->ID_RK || d->ID_LV != src->data->ID_LV ||
                d->ID_FX != src->data->ID_FX || d->ID_SG != src->data->ID_SG)
                same = false;
            else if (i >= from && i < to && k >= 0 && (m->deleted != src->deleted || !same_shapes(m, src)))
                same = false;
            ++i;
        });
    if (!same || i != MASTER_SG_CHAIN->size())
        return false;
    i = 0;
    visit_master_sources(
        [&](SG* src, long k)
        {
            if (!live(src))
                return;
            if (i >= from && i < to)
            {
                SG* m = (*MASTER_SG_CHAIN)[i];
                std::memcpy(m->data, src->data, sizeof(SG_Data));
                if (k >= 0)
                    make_master_data(*m->data, size_t(k));
                HOST_PARAM_relink_master(i);
            }
            ++i;
        });
    return true;
}

void Engine_FX_Chain::MASTER_SG_CHAIN_Refresh_done()
{
    // What a rebuild does once its copies are made: the records find their masters and the
    // bindings are taken again (in the room the map keeps).
    HOST_PARAM_relink_masters();
    MIDIMAP_RE_LEARN_PARAM_FROM_SG();
    MIDIMAP_CURRENT_VECTOR_RESET();
    MIDIMAP_CHANGED = true;
}

void Engine_FX_Chain::Rebuild_FX_and_send_to_GUI(bool send, bool)
{
    reset_caches();
    Check_and_Correct_Missing_Connection_In_SG_PARENT();

    int highest = -1;
    for (SG* s : *SG_CHAIN)
        if (live(s))
            highest = std::max(highest, s->data->ID_LV);
    bool closed = false;
    for (int level = highest; level >= 0; --level)
    {
        bool used = false;
        for (SG* s : *SG_CHAIN)
            used = used || (live(s) && s->data->ID_LV == level);
        if (!used)
        {
            Down_SG_CHAIN_One_Level_Above_Level(level + 1);
            closed = true;
        }
    }
    if (closed)
        Check_and_Correct_Missing_Connection_In_SG_PARENT();

    MASTER_SG_CHAIN_Rebuild();

    SG_Process_Delete();
    SG_PROC_LIST = new std::vector<SG_Processor*>();
    SG_Process_Collect_FX_SG_Proc(SG_PROC_LIST);
    SG_clean_delete_SG_Proc_CHAIN_list();
    for (SG_Processor* p : *SG_PROC_LIST)
        p->SG_Process_node_construct(SG_CHAIN, SGC_RK, SGC_LV, SGC_SG, SG_PROC_FAKE, SG_PROC_CHAIN_LIST, LEVEL_WH_C);
    SG_PROC_ORDER.reserve(SG_PROC_LIST->size() + SG_PROC_CHAIN_LIST->size());
    reserve_split();
    tree_changed();

    // No node refers to a removed generator any more.
    for (SG* s : _removed)
        delete s;
    _removed.clear();

    FORCE_REINIT = true;
    resend_MASTER_TORV_LOCK_WH_INFO(send);
}

SG* Engine_FX_Chain::get_PARENT_SG_move_this_one_auto(int RK, int LV, int FX, int SG)
{
    ::SG* found = nullptr;
    for (::SG* m : *MASTER_SG_CHAIN)
        if (live(m) && m->data->SG_IS_PANEL_LAYER == 0 && m->data->ID_RK == RK && m->data->ID_LV == LV &&
            m->data->ID_FX == FX && m->data->ID_SG == SG)
        {
            found = m;
            break;
        }
    if (found == nullptr)
        return nullptr;
    int32_t& link = found->data->SG_MORPH_MENU_LINK;
    const int size = int(MASTER_SG_CHAIN->size());
    if (link != -2)
        return link >= 0 && link < size ? (*MASTER_SG_CHAIN)[size_t(link)] : nullptr;

    const juce::String label = juce::String::fromUTF8(found->data->SG_FINAL_LABEL).toUpperCase();
    int k = -1;
    for (int i = 0; i < 8 && k < 0; ++i)
        if (label.contains("MORPHMENUDST" + juce::String(i)))
            k = i;
    link = -1;
    if (k < 0)
        return nullptr;
    const juce::String tag = "MORPHMENUSRC" + juce::String(k);
    for (int i = 0; i < size; ++i)
    {
        ::SG* m = (*MASTER_SG_CHAIN)[size_t(i)];
        if (live(m) && m->data->SG_IS_PANEL_LAYER == 0 &&
            juce::String::fromUTF8(m->data->SG_FINAL_LABEL).toUpperCase().contains(tag))
        {
            link = i;
            return m;
        }
    }
    return nullptr;
}

void Engine_FX_Chain::LV_delete_on_same(SG* s, bool)
{
    // A generator already removed is not visited again, so cyclic slot links end.
    if (!live(s) || s->deleted != 0)
        return;
    const int number = s->data->ID_SG;
    s->data->ID_SG = -1;
    s->deleted = 1;
    const SG_Data& d = *s->data;
    for (int i = 0; i < SGC_COUNT; ++i)
    {
        const int n = d.SGC_P[i];
        if (n == -1 || n == number || d.ID_LV < 0 || n >= int(SG_CHAIN->size()))
            continue;
        for (::SG* o : *SG_CHAIN)
            if (live(o) && o != s && o->data->ID_RK == d.ID_RK && o->data->ID_LV == d.ID_LV &&
                o->data->ID_FX == d.ID_FX && o->data->ID_SG == n)
            {
                LV_delete_on_same(o);
                break;
            }
    }
}

void Engine_FX_Chain::Update_Morph_TRANSFORMED()
{
    // Only the drawn-curve distortion (type 2) reacts.
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->Update_Morph_TRANSFORMED();
    if (ENGINE_FX != nullptr)
        ENGINE_FX->Refresh_Curve_Display();
}
