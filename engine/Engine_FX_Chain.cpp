// The effect tree node: construction, destruction, the recursive walks and the generator lookup.
#include "Engine_FX_Chain.h"

#include "slot/Engine_FX.h"
#include "SG_Processor.h"
#include "Turnix_FX_Volume_Pedal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace
{

// Indexed by the Special enum in the header, and paired entry by entry with kSpecialShowsAs below.
// A change of order has to be made in all three together. The constructor writes each text as both
// the name and the final label of its generator.
const char* const kSpecialNames[Engine_FX_Chain::NB_SPECIAL] = { "BACK",        "FRONT",       "PLAQUE 1",
                                                                 "PLAQUE 2",    "SUPERFORM 1", "SUPERFORM 2",
                                                                 "SUPERFORM 3", "SUPERFORM 4", "SUPERFORM 5" };
// Read with the same index as the names: entry 2, "PLAQUE 1", is shown as 9, and entry 4,
// "SUPERFORM 1", as 12. The values skip 11 and 15, so they cannot be computed from the index.
const int32_t kSpecialShowsAs[Engine_FX_Chain::NB_SPECIAL] = { 7, 8, 9, 10, 12, 13, 14, 16, 17 };

// The parameter generators of a node's slot, or null.
std::vector<SG*>* slot_params(Engine_FX* fx)
{
    return fx != nullptr ? fx->SG_LIST : nullptr;
}

} // namespace

// FX decides the role: -1 makes the root with its tables, reserved room and panel-layer
// generators, and any other value makes a light node. The host-parameter vector is only stored
// here; the destructor frees it only if _owns_host_params has been set since.
Engine_FX_Chain::Engine_FX_Chain(int RK, int LV, int FX, fast_Bezier* curves, std::vector<SG_Processor*>* slotNodes,
                                 std::vector<KALP_HOST_PARAM*>* hostParams)
    : SG_CHAIN(new std::vector<SG*>())
    , MASTER_SG_CHAIN(new std::vector<SG*>())
    , FX_CHAIN(new std::vector<Engine_FX_Chain*>())
    , HOST_PARAM_vector(hostParams)
    , NODE_RK(RK)
    , NODE_LV(LV)
    , NODE_FX(FX)
    , FAST_BEZIER(curves)
    , SG_PROC_FAKE(slotNodes)
    , SG_PROC_CHAIN_LIST(new std::vector<SG_Processor*>())
    , SGC_FEED(new SG_EDITOR_SGC_FOR_GUI_UPDATE())
{
    // The smaller of both sizes bounds the copy, so a longer list is cut and a shorter one leaves
    // the remaining entries null from their initialiser.
    if (slotNodes != nullptr)
        std::copy_n(slotNodes->begin(), std::min(slotNodes->size(), std::size(SG_PROC_FAKE_OWN)), SG_PROC_FAKE_OWN);
    if (FX == -1)
    {
        // The public pointers set below point into this one allocation and own nothing. They stay
        // null in every other node, which is why cached_structure_position tests SG_CACHE before
        // using it.
        _root_tables = std::make_unique<RootTables>();
        RootTables& t = *_root_tables;
        FFX_PROPS_MARKER = t.FFX_PROPS_MARKER;
        FFX_PROPS_CACHE = t.FFX_PROPS_CACHE;
        FFX_PROPS_LABEL = t.FFX_PROPS_LABEL;
        LEVEL_WH_P = t.LEVEL_WH_P;
        LEVEL_WH_S = t.LEVEL_WH_S;
        LEVEL_WH_C = t.LEVEL_WH_C;
        LEVEL_WH_N = t.LEVEL_WH_N;
        SG_CACHE = t.SG_CACHE;
        MASTER_CACHE = t.MASTER_CACHE;
        // Zero would count as a parsed entry, so the markers need an explicit -1.
        std::fill(std::begin(t.FFX_PROPS_MARKER), std::end(t.FFX_PROPS_MARKER), -1);
        std::fill(std::begin(t.LEVEL_WH_P), std::end(t.LEVEL_WH_P), 13.0f);
        std::fill(std::begin(t.LEVEL_WH_S), std::end(t.LEVEL_WH_S), true);
        std::fill(std::begin(t.LEVEL_WH_C), std::end(t.LEVEL_WH_C), 21);
        std::memset(t.LEVEL_WH_N, 0, sizeof(t.LEVEL_WH_N));
    }
    // Has to follow the creation of the tables, because it returns at once without them. A zeroed
    // cache entry would otherwise be taken for a generator found at position 0.
    reset_caches();

    // Seeded from the system twice, as a fresh random name per instance.
    juce::Random r;
    // nextInt(999999) gives 0 to 999998, so the names run from "DEV0" to "DEV999998". The buffer
    // is cleared first and at most TEXT_SIZE - 1 bytes are copied, which keeps the final zero in
    // place.
    r.setSeedRandomly();
    r.setSeedRandomly();
    const juce::String dev = juce::String("DEV") + juce::String(r.nextInt(999999));
    std::memset(DEVICE_NAME, 0, sizeof(DEVICE_NAME));
    std::strncpy(DEVICE_NAME, dev.toRawUTF8(), TEXT_SIZE - 1);

    // Only the root evaluates the modulation.
    if (FX == -1)
        SG_PROC_ORDER.reserve(4096);

    // The generation counter is shared by all nodes, so a new node makes every cached slot walk
    // and the remembered MIDI switch out of date.
    tree_changed();
    if (FX == -1)
    {
        // rebuild_slot_walk refuses to grow these lists, so this room sets how many children the
        // flat walk can cover. A root with more children than fit still works, through the
        // recursive walks.
        _slot_walk.reserve(256);
        _volume_walk.reserve(256);
        MIDIMAP.reserve(size_t(kMaxMapRecords));
    }
    if (FX == -1)
        for (int i = 0; i < NB_SPECIAL; ++i)
        {
            SG* s = SG::create_new();
            SG_set_text(s->data->SG_NAME, kSpecialNames[i]);
            SG_set_text(s->data->SG_FINAL_LABEL, kSpecialNames[i]);
            s->data->SG_GUI_SHOWS_AS = kSpecialShowsAs[i];
            s->data->SG_IS_PANEL_LAYER = 1;
            SPECIAL_SG[i] = s;
        }
}

Engine_FX_Chain::~Engine_FX_Chain()
{
    // Cached walks hold raw pointers to slots and nodes. Moving the generation before anything is
    // freed makes slot_walk_ready rebuild them at its next call.
    tree_changed();
    delete ENGINE_FX;
    ENGINE_FX = nullptr;
    for (auto* c : *FX_CHAIN)
        delete c;
    delete FX_CHAIN;
    for (SG* s : *SG_CHAIN)
        delete s;
    delete SG_CHAIN;
    for (SG* s : *MASTER_SG_CHAIN)
        delete s;
    delete MASTER_SG_CHAIN;
    // This leaves a new, empty SG_PROC_CHAIN_LIST behind, so the list object itself still has to
    // be deleted afterwards.
    SG_Process_Delete();
    delete SG_PROC_CHAIN_LIST;
    delete SGC_FEED;
    for (SG*& s : SPECIAL_SG)
    {
        delete s;
        s = nullptr;
    }
    if (_owns_host_params && HOST_PARAM_vector != nullptr)
    {
        for (auto* rec : *HOST_PARAM_vector)
            delete rec;
        delete HOST_PARAM_vector;
    }
}

void Engine_FX_Chain::reset_caches()
{
    if (_root_tables == nullptr)
        return;
    // -2 means not searched yet, while -1 is a valid answer: searched and absent.
    std::fill(std::begin(_root_tables->SG_CACHE), std::end(_root_tables->SG_CACHE), -2);
    std::fill(std::begin(_root_tables->MASTER_CACHE), std::end(_root_tables->MASTER_CACHE), -2);
}

void Engine_FX_Chain::SG_clean_delete_SG_Proc_CHAIN_list()
{
    if (SG_PROC_CHAIN_LIST != nullptr)
        for (SG_Processor* p : *SG_PROC_CHAIN_LIST)
            delete p;
    delete SG_PROC_CHAIN_LIST;
    // This list is replaced by an empty one, unlike SG_PROC_LIST, whose null value carries
    // meaning: rebuild_slot_walk takes a child with a non-null SG_PROC_LIST as one that needs the
    // full walk.
    SG_PROC_CHAIN_LIST = new std::vector<SG_Processor*>();
}

void Engine_FX_Chain::SG_Process_Delete()
{
    SG_clean_delete_SG_Proc_CHAIN_list();
    if (SG_PROC_LIST != nullptr)
        for (SG_Processor* p : *SG_PROC_LIST)
            delete p;
    delete SG_PROC_LIST;
    SG_PROC_LIST = nullptr;
    // The order refers to the nodes just deleted.
    SG_PROC_ORDER.clear();
    // The step, knob and live lists hold raw pointers to the deleted nodes or into generator data,
    // so they are emptied along with the nodes and the split is marked as not valid.
    _split_valid = false;
    _node_steps.clear();
    _knob_copies.clear();
    _knob_copied.clear();
    _live_order.clear();
    drop_held();
}

void Engine_FX_Chain::set_PREFERENCES_Compute_Waveforms(bool on)
{
    compute_waveforms = on;
    if (ENGINE_FX != nullptr)
        ENGINE_FX->COMPUTE_WAVEFORMS = on;
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->set_PREFERENCES_Compute_Waveforms(on);
}

namespace
{

// A volume effect with both its main dry/wet and read-ahead switches on at its last block.
bool reads_ahead(const Engine_FX* fx)
{
    return fx != nullptr && fx->FX_TYPE == EffectType::volume && fx->FX_VOLUME != nullptr &&
           fx->FX_VOLUME->main_dry_wet_on && fx->FX_VOLUME->read_ahead_wanted;
}

} // namespace

bool Engine_FX_Chain::get_READAHEAD()
{
    if (reads_ahead(ENGINE_FX))
        return true;
    // When the flat walk holds, no child has children of its own, so the volume slots in the list
    // answer for the whole subtree. This node's own slot is not in the list and is tested first.
    if (slot_walk_ready())
    {
        for (const Engine_FX* fx : _volume_walk)
            if (reads_ahead(fx))
                return true;
        return false;
    }
    for (auto* c : *FX_CHAIN)
        if (c != nullptr && c->get_READAHEAD())
            return true;
    return false;
}

void Engine_FX_Chain::set_Key_State(const Live_Key_State* keys) noexcept
{
    KEY_STATE = keys;
    if (ENGINE_FX != nullptr)
        ENGINE_FX->set_Key_State(keys);
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->set_Key_State(keys);
}

void Engine_FX_Chain::set_slots_MIDI_ENABLE(bool on)
{
    if (ENGINE_FX != nullptr)
        ENGINE_FX->set_MIDI_ENABLE(on);
    if (slot_walk_ready())
    {
        for (const SlotStep& s : _slot_walk)
            s.fx->set_MIDI_ENABLE(on);
        return;
    }
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->set_slots_MIDI_ENABLE(on);
}

void Engine_FX_Chain::set_tree_MIDI_ENABLE(bool on)
{
    // The processor switches the tree on before every host block: nearly always every slot holds
    // the value already. A slot made or replaced since moves the generation.
    const uint32_t generation = s_tree_generation.load(std::memory_order_relaxed);
    // Both the value and the generation must match. If the tree was switched on at generation 7
    // and a node is then made, the counter reads 8 and the next "on" walks again, which reaches
    // the new slot. The initial -1 matches neither value, so the first call does the walk.
    if (_midi_enable == (on ? 1 : 0) && _midi_generation == generation)
        return;
    set_slots_MIDI_ENABLE(on);
    _midi_enable = on ? 1 : 0;
    _midi_generation = generation;
}

// Appends without clearing, so the caller passes an empty vector for a fresh list. Nodes without a
// slot add nothing: an index in the result counts slots in depth-first order, not nodes.
void Engine_FX_Chain::get_realtime_active_effect_list(std::vector<bool>& out)
{
    if (ENGINE_FX != nullptr)
        out.push_back(ENGINE_FX->get_is_active());
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->get_realtime_active_effect_list(out);
}

void Engine_FX_Chain::tree_changed() noexcept
{
    // Relaxed order is enough because the number is only compared for equality and publishes no
    // other data. Since the counter is static, a change in another instance's tree also moves it,
    // which costs this one a rebuild of its walk and nothing else.
    s_tree_generation.fetch_add(1, std::memory_order_relaxed);
}

bool Engine_FX_Chain::rebuild_slot_walk() noexcept
{
    // The snapshot and state 2 are stored before the children are looked at. A refusal is
    // therefore remembered too, and slot_walk_ready does not try again until the generation or the
    // child list moves.
    _walk_generation = s_tree_generation.load(std::memory_order_relaxed);
    _walk_size = FX_CHAIN->size();
    _walk_data = FX_CHAIN->data();
    _walk_state = 2;
    _slot_walk.clear();
    _volume_walk.clear();
    // With this test passed, the push_backs below cannot allocate, which both the noexcept and the
    // use inside a sub-block rely on.
    if (_walk_size > _slot_walk.capacity() || _walk_size > _volume_walk.capacity())
        return false;
    for (Engine_FX_Chain* c : *FX_CHAIN)
    {
        if (c == nullptr)
            continue;
        Engine_FX* fx = c->ENGINE_FX;
        // One unsuitable child rejects the whole list: the callers either trust it for every child
        // or recurse, so a partly filled list would leave slots out.
        if (fx == nullptr || !c->FX_CHAIN->empty() || c->SG_PROC_LIST != nullptr)
        {
            _slot_walk.clear();
            _volume_walk.clear();
            return false;
        }
        const int t = fx->FX_TYPE;
        // The flags are taken from the effect type now and kept. Code that changes a slot's type
        // has to move the generation, or the walk goes on with the old flags.
        _slot_walk.push_back({ fx, c, t == EffectType::visualiser,
                               t == EffectType::distortion || t == EffectType::volume || t == EffectType::permutator });
        if (t == EffectType::volume)
            _volume_walk.push_back(fx);
    }
    _walk_state = 1;
    return true;
}

void Engine_FX_Chain::prepareToPlay(double sampleRate, int blockSize)
{
    sample_rate = sampleRate;
    block_size = blockSize;
    // The inverse falls back to 1.0 for a zero or negative rate, which avoids a division by zero.
    inv_sample_rate = sampleRate > 0.0 ? 1.0 / sampleRate : 1.0;
    FORCE_REINIT = true;
    _grid_samples = 0;
    // The slot gets two sizes: 64, the longest sub-block it is asked to process, and the host's
    // block size.
    if (ENGINE_FX != nullptr)
        ENGINE_FX->prepareToPlay(sampleRate, 64, blockSize, FAST_BEZIER);
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->prepareToPlay(sampleRate, blockSize);
    for (SG* s : *SG_CHAIN)
    {
        if (s == nullptr || s->data == nullptr)
            continue;
        if (s->data->SG_SAMPLE_RATE != sampleRate)
            s->data->SG_SAMPLE_RATE = sampleRate;
        // The generators work per sub-block, so they get 64 and not the host's block size.
        if (s->data->SG_BLOCK_SIZE != 64)
            s->data->SG_BLOCK_SIZE = 64;
    }
    // Room for one activity entry per slot, so the poll never grows a vector mid-stream.
    ACTIVE_FX.reserve(1024);
    _active_scratch.reserve(1024);
}

void Engine_FX_Chain::prepare_node_caches()
{
    // The first callback evaluates every node (the forced re-initialisation): what it would compute
    // there for the first time and that depends on no audio is computed here instead.
    for (const std::vector<SG_Processor*>* list : { SG_PROC_LIST, SG_PROC_CHAIN_LIST })
        if (list != nullptr)
            for (SG_Processor* p : *list)
                if (p != nullptr && p->sg != nullptr)
                    p->sg->prepare_evaluation_caches();
}

void Engine_FX_Chain::Wake_Up_GUI()
{
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->Wake_Up_GUI();
    if (ENGINE_FX != nullptr)
        ENGINE_FX->Refresh_Curve_Display();
}

void Engine_FX_Chain::Clear_Buffer_After_Load_Preset()
{
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->Clear_Buffer_After_Load_Preset();
    if (ENGINE_FX != nullptr)
        ENGINE_FX->Clear_Buffers();
}

void Engine_FX_Chain::update_Sync(bool resync, bool clearBuffers)
{
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->update_Sync(resync, clearBuffers);
    // Only generators in mode 1 are flagged. The two arguments are independent: a resync alone
    // leaves the buffers as they are, and a clear alone leaves the generators running.
    if (resync)
        for (SG* s : *SG_CHAIN)
            if (s != nullptr && s->data != nullptr && s->data->SG_MODE == 1)
                s->data->SG_RESYNC = 1;
    if (clearBuffers && ENGINE_FX != nullptr)
        ENGINE_FX->Clear_Buffers();
}

// The noise seed is the song position plus one, so a start at sample 0 seeds with 1, the value a
// new node begins with, and equal positions give equal noise.
void Engine_FX_Chain::restart_roll(int64_t song_sample)
{
    // The resync flags set further down are generator data written outside the node walk, so the
    // next sub-block must not skip its tests for moved values.
    mark_generators_written();
    for (const std::vector<SG_Processor*>* list : { SG_PROC_LIST, SG_PROC_CHAIN_LIST })
        if (list != nullptr)
            for (SG_Processor* p : *list)
                if (p != nullptr)
                    p->restart_roll(song_sample);
    _grid_samples = 0;
    // Wraps round at the last sample of the 64-bit range instead of overflowing.
    _noise.set_seed(static_cast<int64_t>(static_cast<uint64_t>(song_sample) + 1u));
    update_Sync(true, true);
    clear_effect_memories();
}

void Engine_FX_Chain::clear_effect_memories() noexcept
{
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->clear_effect_memories();
    if (ENGINE_FX != nullptr)
        ENGINE_FX->Clear_Memory();
}

void Engine_FX_Chain::SG_Process_Collect_FX_SG_Proc(std::vector<SG_Processor*>* list)
{
    if (ENGINE_FX != nullptr)
    {
        // A node with a slot hands over to it and stops here; its children, if it had any, would
        // not be visited.
        ENGINE_FX->SG_Process_Construct_LEVEL_FX(list, FAST_BEZIER);
        return;
    }
    for (auto* c : *FX_CHAIN)
        if (c != nullptr)
            c->SG_Process_Collect_FX_SG_Proc(list);
}

void Engine_FX_Chain::COMMAND_get_ENGINE_POST_To_GUI(std::vector<POST_RECORD*>* out)
{
    // Each child's slot is collected by its parent in the loop below. The slot of the node this is
    // first called on is therefore not included.
    fill_all_posts(out);
    for (auto* c : *FX_CHAIN)
    {
        if (c == nullptr)
            continue;
        if (c->ENGINE_FX != nullptr)
            c->ENGINE_FX->fill_all_posts(out);
        c->COMMAND_get_ENGINE_POST_To_GUI(out);
    }
}

int Engine_FX_Chain::cached_structure_position(int LV, int SG)
{
    const int n = int(SG_CHAIN->size());
    auto search = [&]() -> int
    {
        for (int i = 0; i < n; ++i)
        {
            const ::SG* g = (*SG_CHAIN)[size_t(i)];
            if (g != nullptr && g->data != nullptr && g->data->ID_RK == 0 && g->data->ID_LV == LV &&
                g->data->ID_FX == 0 && g->data->ID_SG == SG)
                return i;
        }
        // The caller stores this result as well, so an absent identity is searched once and then
        // answered from the cache until reset_caches runs.
        return -1;
    };
    // Identities outside the cache are searched every time rather than sharing an entry.
    if (LV < 0 || LV >= NB_LEVELS || SG < 0 || SG >= SG_PER_LEVEL || SG_CACHE == nullptr)
        return SG < 0 ? -1 : search();
    // The range test above keeps the index unique: LV 3, SG 5 gives 3 * 16 + 5 = 53, whereas SG 16
    // in LV 3 would land on 64, the entry of LV 4, SG 0.
    int32_t& entry = SG_CACHE[LV * SG_PER_LEVEL + SG];
    if (entry == -2)
        entry = search();
    // A stale entry (the chain shrank without a rebuild) is searched again instead of trusted.
    if (entry >= n)
        entry = search();
    // A position that is still in range is returned without comparing identities again, so code
    // that reorders or renumbers the chain has to reset the caches.
    return entry;
}

// A negative LV selects an effect parameter: FX is then the child's index, SG the position in its
// slot's list, and RK is ignored. Otherwise the four numbers are an identity looked up in
// SG_CHAIN.
SG* Engine_FX_Chain::get_SG(int RK, int LV, int FX, int SG)
{
    if (LV < 0)
    {
        if (FX_CHAIN == nullptr || FX < 0 || FX >= int(FX_CHAIN->size()))
            return nullptr;
        Engine_FX_Chain* c = (*FX_CHAIN)[size_t(FX)];
        std::vector<::SG*>* params = c != nullptr ? slot_params(c->ENGINE_FX) : nullptr;
        if (params == nullptr || params->empty())
            return nullptr;
        // An out-of-range parameter number gives the nearest one instead of null: with 8
        // parameters, SG 12 returns the last, at index 7. The empty list was ruled out above,
        // since clamp needs an upper bound of at least 0.
        const int i = std::clamp(SG, 0, int(params->size()) - 1);
        return (*params)[size_t(i)];
    }
    if (SG_CHAIN == nullptr || SG >= int(SG_CHAIN->size()))
        return nullptr;
    // Structure generators have RK 0 and FX 0; the cached search compares all four ids.
    if (RK != 0 || FX != 0)
    {
        // The cache has no room for RK or FX in its index, so these identities are searched in
        // full on every call.
        for (::SG* g : *SG_CHAIN)
            if (g != nullptr && g->data != nullptr && g->data->ID_RK == RK && g->data->ID_LV == LV &&
                g->data->ID_FX == FX && g->data->ID_SG == SG)
                return g;
        return nullptr;
    }
    const int pos = cached_structure_position(LV, SG);
    return pos >= 0 ? (*SG_CHAIN)[size_t(pos)] : nullptr;
}

void Engine_FX_Chain::resend_MASTER_TORV_LOCK_WH_INFO(bool send)
{
    if (!send)
        return;
    // Any mode other than 1 or 2 is posted as 0 and no elements follow. When the panel is shown,
    // its proportion is posted before its elements.
    const bool shown = PANEL_MODE == 1 || PANEL_MODE == 2;
    POST_SENDER::send(posts::panel_proportion {
        .proportion = LOCK_WH_PROPORTION, .panel_mode = shown ? PANEL_MODE : 0, .locked = LOCK_WH });
    if (shown)
        PANEL_Send_FFX_Data();
}
