// Visualiser and panel display commands: the two visualiser histories, the visualiser states for
// the shape editor, its display option and the panel's element list.
#include "PluginProcessor.h"
#include "commands_common.h"

#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "slot/Engine_FX.h"
#include "slot/VISUALIZER_Structure.h"
#include "post_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace tessmar::commands;

namespace
{

// A float from a post as an int; non-finite values give 0 and the range is held to int's.
int to_int(float v) noexcept
{
    // Converting a NaN or an out-of-range float to int is undefined, so both are handled before
    // the cast. The bound 2147483520 is the largest float below 2^31; the next one up no longer
    // fits an int.
    if (!std::isfinite(v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483520.0f)
        return -2147483520;
    return static_cast<int>(v);
}

// Which visualiser slot (0..8) a visualiser effect feeds, from its fifth parameter's output.
int visualiser_number(float v) noexcept
{
    // Rounds to the nearest eighth by adding half a step before the floor: 0.125 gives 1.5 and so
    // 1, while 0.05 gives 0.9 and so 0. The negated test below also sends NaN to 0, so the cast
    // never sees it.
    if (v >= 1.0f)
        return 8;
    if (!(v > 0.0f))
        return 0;
    return std::min(static_cast<int>(std::floor((v + 0.0625f) * 8.0f)), 8);
}

int display_mode_of(float v) noexcept
{
    if (v >= 1.0f)
        return 3;
    if (!(v > 0.0f))
        return 0;
    return std::min(static_cast<int>(std::floor((v + 1.0f / 6.0f) * 3.0f)), 3);
}

// The n of the first ":INVISU" n tag, or -1.
int invisu_tag(const char* label) noexcept
{
    // The tag text is seven characters long, so index 7 is the character right after it, or the
    // terminator, which fails the digit test. Only one digit is read: ":INVISU12" gives 1.
    const char* at = std::strstr(label, ":INVISU");
    if (at == nullptr || at[7] < '0' || at[7] > '9')
        return -1;
    return at[7] - '0';
}

} // namespace

// Handles one display post on the engine's data, and does nothing unless both the chain root and a
// RootEngine are there. The post itself is not deleted here; a reset may even leave a replaced
// structure in it.
void KALPAudioProcessor::command_display(POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    auto* engine = as_root_engine(_engine.get());
    if (root == nullptr || engine == nullptr)
        return;

    switch (post->code)
    {
        case PostCode::reset_visualisers:
        {
            const auto r = posts::read<posts::reset_visualisers>(*post);
            // Checked before to_int, which would turn a NaN display number into 0 and reset the
            // first visualiser by mistake.
            if (!std::isfinite(r.display) || !std::isfinite(r.output) || !std::isfinite(r.range_start) ||
                !std::isfinite(r.range_end))
                break;
            const int n = to_int(r.display);
            // A display of -1 covers both histories, 0 and 1; another number makes a loop of one
            // pass.
            const int first = n == -1 ? 0 : n;
            const int last = n == -1 ? 1 : n;
            const int view = to_int(r.output);
            for (int k = first; k <= last; ++k)
            {
                // Keeps k inside the two histories handled here before it indexes visualiser_ref;
                // a display of 5 is skipped.
                if (k != 0 && k != 1)
                    continue;
                // Taken by reference, so that a holder found by the search below is remembered in
                // the engine and later resets can go straight to it.
                VISUALIZER_Holder*& ref = engine->visualiser_ref[k];
                if (ref != nullptr && ref->structure != nullptr)
                {
                    ref->structure->VISUALIZER_reset(view, r.x, r.y, r.w, r.h, 2, r.range_start, r.range_end, -1, -1.0f,
                                                     1.0f, 2.0f, true);
                    continue;
                }
                if (root->FX_CHAIN == nullptr)
                    continue;
                // Looks for the first visualiser effect whose parameter at index 5 selects history
                // k. The NB_SG test comes before that index is used, so a shorter parameter list
                // is passed over.
                for (size_t i = 0; i < root->FX_CHAIN->size(); ++i)
                {
                    Engine_FX_Chain* child = (*root->FX_CHAIN)[i];
                    Engine_FX* fx = child != nullptr ? child->ENGINE_FX : nullptr;
                    if (fx == nullptr || fx->FX_TYPE != EffectType::visualiser || fx->VISU_HOLDER == nullptr ||
                        fx->SG_PROC == nullptr || fx->NB_SG <= 5 || fx->SG_PROC[5] == nullptr ||
                        visualiser_number(fx->SG_PROC[5]->values[0]) != k)
                        continue;
                    ref = fx->VISU_HOLDER;
                    // The record the post's sender made: the one it replaces goes back with the post,
                    // freed on the message thread.
                    tessmar::PreparedPost* ready = post->prepared;
                    // The exchange takes the structure out of the post, so that it has a single
                    // owner. Without a prepared record one is allocated here.
                    auto* s =
                        ready != nullptr ? std::exchange(ready->visualisers[k], nullptr) : new VISUALIZER_Structure();
                    // The prepared record had nothing for this history, so the search ends and the
                    // holder keeps its current structure.
                    if (s == nullptr)
                        break;
                    // The new structure is filled in and reset before the holder points to it.
                    s->FX_ID = static_cast<int32_t>(i);
                    s->SLOT_ID = k;
                    s->ELEMENT = view;
                    s->VISUALIZER_reset(view, r.x, r.y, r.w, r.h, 2, r.range_start, r.range_end, -1, -1.0f, 1.0f, 2.0f,
                                        false);
                    VISUALIZER_Structure* replaced = std::exchange(ref->structure, s);
                    if (ready != nullptr)
                        ready->visualisers[k] = replaced;
                    else
                        delete replaced;
                    break;
                }
            }
            break;
        }

        case PostCode::report_visualisers:
        {
            VISUALIZER_STATE_RECORD state;
            VISUALIZER_STATE_RECORD* const record = &state;
            if (root->MASTER_SG_CHAIN != nullptr)
                for (size_t i = 0; i < root->MASTER_SG_CHAIN->size(); ++i)
                {
                    const SG* m = (*root->MASTER_SG_CHAIN)[i];
                    if (m == nullptr || m->data == nullptr)
                        continue;
                    const SG_Data& d = *m->data;
                    // Works on a local copy with a forced terminator, since the strstr searches
                    // need the text to end within the buffer.
                    char label[SG_TEXT_SIZE];
                    std::memcpy(label, d.SG_FINAL_LABEL, sizeof(label));
                    label[SG_TEXT_SIZE - 1] = 0;
                    const int tag = invisu_tag(label);
                    // An output of exactly 0.5 counts as off.
                    const bool on = d.SG_GUI_POS_CURRENT_OUT > 0.5f;
                    if (tag == 1)
                    {
                        record->source1_colour = static_cast<int32_t>(d.SG_COLOR_[1]);
                        record->source1_on = on ? 1 : 0;
                        record->source1_found = 1;
                    }
                    // Tested apart from the numbered tags, since one label may carry both. If
                    // several masters match, the last one wins. The engine's display fields are
                    // updated even when no state is sent below.
                    if (std::strstr(label, ":ISDISPLAY") != nullptr)
                    {
                        record->display_mode = display_mode_of(d.SG_GUI_POS_CURRENT_OUT);
                        engine->display_master = static_cast<int>(i);
                        engine->display_mode = record->display_mode;
                    }
                    if (tag == 2)
                    {
                        record->source2_colour = static_cast<int32_t>(d.SG_COLOR_[1]);
                        record->source2_on = on ? 1 : 0;
                        record->source2_found = 1;
                    }
                }
            // Both sources must have been found, otherwise the collected state is dropped. A null
            // result from post_visualiser_state also means that nothing is sent.
            if (state.source1_found != 0 && state.source2_found != 0)
                if (VISUALIZER_STATE_RECORD* sent = tessmar::post_visualiser_state(state))
                    root->send(posts::visualiser_states { .record = sent });
            break;
        }

        case PostCode::editor_display_option:
            // Stored before the layout signal goes out, so the new option is already in place by
            // then.
            root->SGC_VISUAL_OPTION = posts::read<posts::editor_display_option>(*post).value;
            send(posts::signal<PostCode::shape_editor_layout> {});
            break;

        case PostCode::resend_elements:
        {
            // As the editor's opening makes the list, all at once: the masters take their
            // generators' data where they stand, and the list and its elements come from the post
            // storage. A list out of step with the tree (or without host records) is rebuilt as
            // before, which takes the heap.
            const size_t masters = root->MASTER_SG_CHAIN != nullptr ? root->MASTER_SG_CHAIN->size() : 0;
            // The order matters: the pointer test guards the empty test, and the refresh runs
            // last, only once the panel is shown and there are host records and masters to work
            // on. If it returns false, the full rebuild takes over.
            if (!root->panel_shown() || root->HOST_PARAM_vector == nullptr || root->HOST_PARAM_vector->empty() ||
                masters == 0 || !root->MASTER_SG_CHAIN_Refresh_part(0, masters))
            {
                root->PANEL_Send_FFX_Data(true, true);
                break;
            }
            root->MASTER_SG_CHAIN_Refresh_done();
            std::vector<FFX_Element*>* elements = tessmar::post_element_list(masters);
            // The count is held to the capacity the list came with, so filling it need not grow
            // the vector: 300 masters with room for 256 give 256.
            root->add_panel_elements(*elements, 0, std::min(masters, elements->capacity()));
            root->send_panel_elements(elements);
            break;
        }

        // Other codes leave everything as it is.
        default:
            break;
    }
}
