// The element list the engine sends the editor for a processor's structure.
#pragma once

#include "PluginProcessor.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"

#include <vector>

namespace tessmar_test
{

// The list of the processor's root as post element_list carries it; the caller owns it.
inline std::vector<FFX_Element*>* shipped_list(KALPAudioProcessor& processor)
{
    auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
    std::vector<POST_RECORD*> posts;
    root->fill_all_posts(&posts);
    for (auto* p : posts)
        POST_RECORD_delete(p);
    posts.clear();
    root->PANEL_Send_FFX_Data();
    root->fill_all_posts(&posts);
    std::vector<FFX_Element*>* list = nullptr;
    for (auto* p : posts)
    {
        if (p->code == PostCode::element_list && list == nullptr)
        {
            list = static_cast<std::vector<FFX_Element*>*>(p->payload);
            p->payload = nullptr;
        }
        POST_RECORD_delete(p);
    }
    return list;
}

} // namespace tessmar_test
