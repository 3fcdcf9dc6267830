// The structure document reader: effects, the modulation structure, the panel-layer generators and
// the panel's display keys, read into the root.
//
// The document may come from outside (a future structure file), so the reader never trusts a count:
// it walks the elements that exist, bounded by the count, and caps both at sizes the engine can hold.
// Numbers go through the shared attribute readers (atoi rule, saturating, non-finite -> default).
#include "Engine_FX_Chain.h"

#include "slot/Engine_FX.h"
#include "docs/xml_values.h"

#include <algorithm>
#include <cstring>

namespace
{

// More effects or generators than any panel can show is refused as absurd rather than allocated.
constexpr int kMaxEffects = 256;
constexpr int kMaxStructure = Engine_FX_Chain::NB_LEVELS * Engine_FX_Chain::SG_PER_LEVEL;

const char* const kSpecialTags[Engine_FX_Chain::NB_SPECIAL] = { "SG_BACK",       "SG_FRONT",      "SG_PLAQUE",
                                                                "SG_PLAQUE2",    "SG_SUPERFORM1", "SG_SUPERFORM2",
                                                                "SG_SUPERFORM3", "SG_SUPERFORM4", "SG_SUPERFORM5" };

void copy_text(char (&field)[Engine_FX_Chain::TEXT_SIZE], const juce::String& text)
{
    static_assert(Engine_FX_Chain::TEXT_SIZE == SG_TEXT_SIZE);
    SG_set_text(field, text.toRawUTF8());
}

} // namespace

void Engine_FX_Chain::load_XML_KALP_FX(sgxml::Element structure, std::vector<SG_Processor*>* slotNodes)
{
    if (!structure)
        return;
    tree_changed();
    const sgxml::Element pgui = sgxml::find_child_ignore_case(structure, "PGUI");
    if (!pgui)
        return;
    // Whatever is replaced below may be referred to by the processing nodes: they go until the
    // rebuild makes them again.
    SG_Process_Delete();

    const bool shortKeys = sgxml::AttrReader(pgui, false).read_bool("SHO", false);
    const sgxml::AttrReader gui(pgui, shortKeys);
    auto key = [&](const char* longName, const char* shortKey) { return juce::String(gui.key(longName, shortKey)); };

    LOCK_WH_PROPORTION = gui.read_frac(key("TORV_Lock_WH_Proportion", "A"), 6.5f);
    LOCK_WH = gui.read_bool(key("TORV_Lock_WH", "B"), false);
    WAS_PANEL = gui.read_bool(key("TORV_wasopengl", "C"), false);
    PANEL_EDITED = gui.read_int(key("TORV_openGL_currently_edited", "D"), 0);
    (void)gui.read_int(key("MASTER_show_TORV", "F"), 0);
    PANEL_MODE = 2;
    SCREEN_DIV = gui.read_frac(key("Global_SCREEN_DIV", "G"), 0.75f);
    SCREEN_DIV_FLW = gui.read_frac(key("Global_SCREEN_DIV_FLW", "Gf"), 0.75f);
    const juce::String device = gui.read_text(key("TEMP_DEV_NAME_FOR_PRESET", "H"));
    if (device.isNotEmpty())
        copy_text(DEVICE_NAME, device);

    // Effects: every existing child is replaced, even by an empty list.
    const sgxml::Element fxc = sgxml::find_child_ignore_case(structure, "FXC");
    const sgxml::Element fxchain = fxc ? sgxml::find_child_ignore_case(fxc, "FXCHAIN") : sgxml::Element();
    if (fxchain)
    {
        const int count = std::clamp(
            sgxml::AttrReader(fxchain, shortKeys).read_int(shortKeys ? "A" : "FXCHAIN_size", 0), 0, kMaxEffects);
        for (auto* c : *FX_CHAIN)
            delete c;
        delete FX_CHAIN;
        FX_CHAIN = new std::vector<Engine_FX_Chain*>();
        FX_CHAIN->reserve(size_t(count));
        const sgxml::IndexedChildren effects(fxchain, "FX");
        for (int i = 0; i < count; ++i)
        {
            auto* slot = new Engine_FX(effects.get(i), sample_rate, block_size, shortKeys, FAST_BEZIER);
            slot->set_Key_State(KEY_STATE);
            auto* child =
                new Engine_FX_Chain(NODE_RK, -1, int(FX_CHAIN->size()), FAST_BEZIER, slotNodes, HOST_PARAM_vector);
            child->ENGINE_FX = slot;
            FX_CHAIN->push_back(child);
            prepareToPlay(sample_rate, block_size);
        }
    }

    // Structure: replaced only by a non-empty list.
    const sgxml::Element sgc = sgxml::find_child_ignore_case(structure, "SGC");
    const sgxml::Element sgchain = sgc ? sgxml::find_child_ignore_case(sgc, "SGCHAIN") : sgxml::Element();
    const sgxml::Element str = sgchain ? sgxml::find_child_ignore_case(sgchain, "Structure") : sgxml::Element();
    if (str)
    {
        const int count =
            std::min(sgxml::AttrReader(str, shortKeys).read_int(shortKeys ? "As" : "structure_size", 0), kMaxStructure);
        if (count >= 1)
        {
            auto* fresh = new std::vector<SG*>();
            const sgxml::IndexedChildren elements(str, "SG");
            for (int i = 0; i < count; ++i)
            {
                const sgxml::Element e = elements.get(i);
                if (!e)
                    continue;
                SG* s = SG::create_new();
                s->load_XML_this(e, shortKeys);
                fresh->push_back(s);
            }
            for (SG* s : *SG_CHAIN)
                delete s;
            delete SG_CHAIN;
            SG_CHAIN = fresh;
            STRUCTURE_CURVES.clear();
            STRUCTURE_CURVES.reserve(fresh->size());
            for (const SG* s : *fresh)
                STRUCTURE_CURVES.push_back(tessmar::StructureCurves::of(*s));
        }
    }

    for (int i = 0; i < NB_SPECIAL; ++i)
        if (SPECIAL_SG[i] != nullptr)
            if (const sgxml::Element e = sgxml::find_child_ignore_case(structure, kSpecialTags[i]))
            {
                SPECIAL_SG[i]->load_XML_this(e, shortKeys);
                // The panel-layer mark is the root's, whatever the document says.
                SPECIAL_SG[i]->data->SG_IS_PANEL_LAYER = 1;
            }

    int highest = -1;
    for (SG* s : *SG_CHAIN)
        if (s != nullptr && s->data != nullptr)
            highest = std::max(highest, s->data->ID_LV);
    for (int n = 0; n < NB_LEVELS; ++n)
    {
        LEVEL_WH_P[n] = 13.0f;
        LEVEL_WH_C[n] = 21;
        LEVEL_WH_S[n] = true;
        LEVEL_WH_N[n][0] = 0;
        if (n > highest)
            continue;
        const juce::String k(n);
        LEVEL_WH_P[n] = gui.read_frac(key("WH_P", "EP") + k, 13.0f);
        LEVEL_WH_C[n] = gui.read_int(key("WH_C", "EC") + k, 21);
        LEVEL_WH_S[n] = gui.read_bool(key("WH_S", "ES") + k, true);
        copy_text(LEVEL_WH_N[n], gui.read_text(key("WH_N", "EN") + k));
    }
    reset_caches();
}

bool Engine_FX_Chain::load_KFX_document(sgxml::Element kfx, std::vector<SG_Processor*>* slotNodes)
{
    if (!kfx || !kfx.tag_is_ignoring_case("KFX"))
        return false;
    tree_changed();
    for (auto* c : *FX_CHAIN)
        delete c;
    FX_CHAIN->clear();
    for (SG* s : *SG_CHAIN)
        delete s;
    SG_CHAIN->clear();
    // The processing nodes referred to what was just deleted.
    SG_Process_Delete();
    load_XML_KALP_FX(kfx.first_child(), slotNodes);
    return true;
}
