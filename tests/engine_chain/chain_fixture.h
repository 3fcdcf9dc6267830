// Builds effect trees for the chain tests: a root with its curve evaluator and slot nodes, documents
// written as short XML texts, and a sub-block driver with a host position.
#pragma once

#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "default_structure.h"
#include "fast_Bezier.h"
#include "slot/Engine_FX.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace chain_test
{

struct Root
{
    std::unique_ptr<fast_Bezier> bezier = std::make_unique<fast_Bezier>();
    std::vector<SG_Processor*> slot_nodes; // owned
    // The root's list, as the processor keeps it apart from the nodes it owns: a rebuild with the
    // shape editor linked puts the edited generator's constant nodes into it.
    std::vector<SG_Processor*> editor_slots;
    std::unique_ptr<Engine_FX_Chain> root;
    juce::AudioPlayHead::CurrentPositionInfo pos;
    juce::MidiBuffer midi;
    int trig[67] = {};
    bool sync_out = false;
    float offset_out = 0.0f;
    float level_out = 0.0f;

    explicit Root(double rate = 44100.0)
    {
        for (int i = 0; i < 18; ++i)
            slot_nodes.push_back(SG_Processor::make_constant(0.0f, bezier.get()));
        editor_slots = slot_nodes;
        root = std::make_unique<Engine_FX_Chain>(0, 0, -1, bezier.get(), &editor_slots, nullptr);
        root->prepareToPlay(rate, 512);
        pos.bpm = 120.0;
        pos.timeSigNumerator = 4;
        pos.timeSigDenominator = 4;
        pos.isPlaying = true;
    }
    ~Root()
    {
        root.reset();
        for (auto* n : slot_nodes)
            delete n;
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    // Reads a "KFX" document text and rebuilds; false when the text is not a KFX document.
    bool load(const std::string& xml)
    {
        auto doc = juce::parseXML(juce::String(xml));
        if (doc == nullptr || !root->load_KFX_document(doc.get(), &slot_nodes))
            return false;
        rebuild();
        return true;
    }

    // The structure rebuilt, as the processor rebuilds it: the root's list starts again from the
    // nodes it owns.
    void rebuild()
    {
        editor_slots = slot_nodes;
        root->Rebuild_FX_and_send_to_GUI(false);
    }

    // Reads a document without the rebuild.
    bool read(const std::string& xml)
    {
        auto doc = juce::parseXML(juce::String(xml));
        return doc != nullptr && root->load_KFX_document(doc.get(), &slot_nodes);
    }

    bool load_default()
    {
        auto doc = default_structure_document();
        if (doc == nullptr || !root->load_KFX_document(doc.get(), &slot_nodes))
            return false;
        rebuild();
        return true;
    }

    // One sub-block in place; the host position moves on while playing.
    // `editor` stands for an open editor (the visual feed argument).
    void block(float* l, float* r, int n, bool stopped = false, bool editor = false)
    {
        std::fill(std::begin(trig), std::end(trig), 0);
        root->process_Stereo(stopped, &pos, l, r, nullptr, nullptr, stopped ? nullptr : l, stopped ? nullptr : r, trig,
                             &sync_out, &offset_out, midi, 0, n, nullptr, &level_out, 0, editor, 0.5f);
        if (!stopped)
        {
            pos.timeInSeconds += n / root->sample_rate;
            pos.ppqPosition += n / root->sample_rate * pos.bpm / 60.0;
        }
    }

    SG* structure(int lv, int sg) { return root->get_SG(0, lv, 0, sg); }
    Engine_FX* slot(int fx) { return (*root->FX_CHAIN)[size_t(fx)]->ENGINE_FX; }
};

// A KFX document: `pgui` attributes, then the effect and structure elements as given.
inline std::string kfx(const std::string& pgui, const std::string& body)
{
    return "<KFX><ALL_FX><PGUI " + pgui + "/>" + body + "</ALL_FX></KFX>";
}

// A short-key structure generator element: identity, mode 0, parent and slot links as given.
inline std::string sg_el(int index, int lv, int sg, int parent_lv = -1, int parent_sg = -1,
                         const std::string& extra = "")
{
    return "<SG" + std::to_string(index) + " A=\"0\" B=\"" + std::to_string(lv) + "\" C=\"0\" D=\"" +
           std::to_string(sg) + "\" O=\"0\" GA=\"" + std::to_string(parent_sg) + "\" GB=\"" +
           std::to_string(parent_lv) + "\" PQ8=\"100000\" " + extra + "/>";
}

// A short-key "Structure" holding the given elements.
inline std::string structure(int count, const std::string& elements)
{
    return "<SGC><SGCHAIN><Structure As=\"" + std::to_string(count) + "\">" + elements + "</Structure></SGCHAIN></SGC>";
}

// One effect of `type` whose parameter `param` has the parent (lv, sg); other parameters default.
inline std::string effect(int index, int type, int param = -1, int lv = -1, int sg = -1)
{
    std::string e = "<FX" + std::to_string(index) + " A=\"0\" B=\"-1\" C=\"" + std::to_string(index) + "\" D=\"" +
                    std::to_string(type) + "\">";
    if (param >= 0)
        e += "<SG" + std::to_string(param) + " A=\"0\" B=\"-1\" C=\"" + std::to_string(index) + "\" D=\"" +
             std::to_string(param) + "\" GA=\"" + std::to_string(sg) + "\" GB=\"" + std::to_string(lv) +
             "\" PA=\"50000\" PQ8=\"100000\"/>";
    return e + "</FX" + std::to_string(index) + ">";
}

inline std::string effects(const std::vector<std::string>& list)
{
    std::string s = "<FXC><FXCHAIN A=\"" + std::to_string(list.size()) + "\">";
    for (const auto& e : list)
        s += e;
    return s + "</FXCHAIN></FXC>";
}

} // namespace chain_test
