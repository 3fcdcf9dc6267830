// Knob undo and value-text commands. The knob history holds (master index, value) pairs; reply parameter_value
// tells the preset bar how many undo and redo steps remain and, after a step, which knob the panel
// sets to which value.
#include "PluginProcessor.h"

#include "Engine_FX_Chain.h"

#include <algorithm>
#include <cmath>

namespace
{

// The master at index m, or null.
SG* master_at(Engine_FX_Chain* root, int m) noexcept
{
    if (root == nullptr || root->MASTER_SG_CHAIN == nullptr || m < 0 ||
        m >= static_cast<int>(root->MASTER_SG_CHAIN->size()))
        return nullptr;
    SG* s = (*root->MASTER_SG_CHAIN)[static_cast<size_t>(m)];
    return s != nullptr && s->data != nullptr ? s : nullptr;
}

} // namespace

void KALPAudioProcessor::command_knob(POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    switch (post->code)
    {
        case PostCode::flush_knob:
            if (static_cast<unsigned>(_current_knob) < 10u)
            {
                const int old = _current_knob;
                _current_knob = -1;
                send_to(PostTarget {}, posts::shape_preview_pulse { .shape = old, .speeds = true });
            }
            break;

        case PostCode::resend_value_text:
            if (SG* m = master_at(root, posts::read<posts::resend_value_text>(*post).index))
                root->FX_SG_MASTER_KNOB_send_Label_Value_to_GUI(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX,
                                                                m->data->ID_SG, true, nullptr, true);
            break;

        case PostCode::store_master_value:
        case PostCode::store_knob_value:
        {
            // Both codes carry the same fields.
            const auto knob = posts::read<posts::store_knob_value>(*post);
            // The panel sets the stored value on a host parameter later: only numbers are kept.
            if (post->code == PostCode::store_knob_value && !std::isfinite(knob.value))
                break;
            float value = knob.value;
            if (post->code == PostCode::store_master_value)
            {
                const SG* m = master_at(root, knob.index);
                value = m != nullptr ? m->data->SG_GUI_POS_CURRENT_IN : 0.0f;
            }
            _knob_history.add({ knob.index, value });
            post_knob_undo_state(-1, 0.0f);
            break;
        }

        case PostCode::overwrite_knob_value:
        {
            const auto knob = posts::read<posts::overwrite_knob_value>(*post);
            if (std::isfinite(knob.value))
                _knob_current = { knob.index, knob.value };
            break;
        }

        case PostCode::knob_undo:
        case PostCode::knob_redo:
        {
            const bool undo = post->code == PostCode::knob_undo;
            const std::pair<int, float>* next = undo ? _knob_history.next_undo() : _knob_history.next_redo();
            if (next == nullptr)
            {
                post_knob_undo_state(-1, 0.0f);
                break;
            }
            // What the step replaces is the knob's value now, so the other list can bring it back.
            if (const SG* m = master_at(root, next->first))
                _knob_current = { next->first, m->data->SG_GUI_POS_CURRENT_IN };
            if (undo)
                _knob_history.undo(_knob_current);
            else
                _knob_history.redo(_knob_current);
            post_knob_undo_state(_knob_current.first, _knob_current.second);
            break;
        }

        case PostCode::resend_all_texts:
            if (root != nullptr && root->SG_CHAIN != nullptr)
                for (SG* s : *root->SG_CHAIN)
                    if (s != nullptr && s->data != nullptr)
                    {
                        s->data->SG_LABEL_SENT_KIND = -1;
                        s->data->SG_LABEL_SENT_VALUE = -1.0f;
                        s->data->SG_LABEL_SENT_COUNT = 0;
                    }
            break;

        case PostCode::wake_knob_refresh:
            if (root != nullptr)
            {
                root->REINIT_COUNT = 3;
                root->REINIT_TIMER = std::min(root->REINIT_TIMER, 0.017);
            }
            break;

        default:
            break;
    }
}
