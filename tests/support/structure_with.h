// Structure documents for tests and benchmarks: the default structure with further slots.
#pragma once

#include "default_structure.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace processor_test
{

// The default structure with one slot of each type first..last appended to its effect chain.
inline std::unique_ptr<juce::XmlElement> structure_with(int first, int last)
{
    auto doc = default_structure_document();
    if (doc == nullptr)
        return nullptr;
    juce::XmlElement* all = doc->getFirstChildElement();
    juce::XmlElement* chain = all->getChildByName("FXC")->getChildByName("FXCHAIN");
    int count = chain->getIntAttribute("A");
    for (int type = first; type <= last; ++type, ++count)
    {
        auto* fx = chain->createNewChildElement("FX" + juce::String(count));
        fx->setAttribute("A", 0);
        fx->setAttribute("B", -1);
        fx->setAttribute("C", count);
        fx->setAttribute("D", type);
    }
    chain->setAttribute("A", count);
    return doc;
}

} // namespace processor_test
