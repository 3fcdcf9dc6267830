// MIDI learn and MIDI map commands. The root binds the next controller, pitch bend or channel
// pressure to the learn target while it processes MIDI; these commands set the target, forget
// bindings and set the map options.
#include "PluginProcessor.h"
#include "commands_common.h"

#include "Engine_FX_Chain.h"

using namespace tessmar::commands;

namespace
{

// Puts all three parts of the target at -1 together. Learning accepts only host indexes from 0 up,
// so -1 can't be mistaken for a parameter. The caller checks root for null.
void clear_learn_target(Engine_FX_Chain* root)
{
    root->LEARN_POSITION = root->LEARN_LV = root->LEARN_SG = -1;
}

// Called after the bindings have been changed, so that the map is reset from their new state.
void rebuild_map(Engine_FX_Chain* root)
{
    root->MIDIMAP_CHANGED = true;
    root->MIDIMAP_CURRENT_VECTOR_RESET();
}

} // namespace

// The learn mode is handled ahead of the root check, because its reply goes out even without a
// root. The other codes need one.
void KALPAudioProcessor::command_midi(POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    auto* engine = as_root_engine(_engine.get());
    if (post->code == PostCode::midi_learn_mode)
    {
        const auto mode = posts::read<posts::midi_learn_mode>(*post);
        _midi_learn = mode.on;
        bool keep = false;
        if (root != nullptr)
        {
            keep = root->KEEP_MIDI_LEARN;
            // Leaving the mode drops a target still waiting for a controller; entering it leaves
            // the target as it is.
            if (!mode.on)
            {
                clear_learn_target(root);
                rebuild_map(root);
            }
        }
        if (mode.send_map)
        {
            // 1 needs an engine, a nonzero value and the flag together: value 3 with the flag off
            // still gives 0.
            const int option = engine != nullptr && engine->midi_option_value != 0 && engine->midi_option_flag ? 1 : 0;
            send(posts::midi_map { .learning = _midi_learn,
                                   .keep_learned = root != nullptr && keep,
                                   .option = root != nullptr ? option : 0,
                                   .map = root != nullptr ? root->MIDIMAP_create_vector() : nullptr });
        }
        return;
    }

    if (root == nullptr)
        return;
    switch (post->code)
    {
        case PostCode::learn_parameter:
        {
            const auto learn = posts::read<posts::learn_parameter>(*post);
            const PostTarget t = posts::target_of(*post);
            // Forget wins when both flags are set; with neither, the post cancels the pending
            // target.
            if (learn.forget || learn.learn)
            {
                auto* records = root->HOST_PARAM_vector;
                // An index outside the list ends the command here, and a target set earlier stays.
                if (records == nullptr || learn.host_index < 0 ||
                    learn.host_index >= static_cast<int>(records->size()) ||
                    (*records)[static_cast<size_t>(learn.host_index)] == nullptr)
                    break;
                if (learn.forget)
                {
                    KALP_HOST_PARAM* record = (*records)[static_cast<size_t>(learn.host_index)];
                    record->midi_channel = record->midi_cc = 0;
                    // The binding is held twice, in the host record and in the generator. A
                    // negative level addresses no generator, so only the record is cleared.
                    if (t.lv >= 0)
                        if (SG* s = root->get_SG(0, t.lv, 0, t.sg); s != nullptr && s->data != nullptr)
                            s->data->SG_MIDIMAP_CH = s->data->SG_MIDIMAP_CC = 0;
                    rebuild_map(root);
                }
                else
                {
                    // Only the target is stored. No binding changes yet, so the map isn't rebuilt,
                    // and a second learn post replaces the first.
                    root->LEARN_POSITION = learn.host_index;
                    root->LEARN_LV = t.lv;
                    root->LEARN_SG = t.sg;
                }
            }
            else
            {
                clear_learn_target(root);
                rebuild_map(root);
            }
            break;
        }

        case PostCode::forget_all_learned:
            if (root->SG_CHAIN != nullptr)
                for (SG* s : *root->SG_CHAIN)
                    if (s != nullptr && s->data != nullptr)
                        s->data->SG_MIDIMAP_CH = s->data->SG_MIDIMAP_CC = 0;
            // The map is rebuilt once, after the last record is cleared, not for each record.
            if (root->HOST_PARAM_vector != nullptr && !root->HOST_PARAM_vector->empty())
            {
                for (KALP_HOST_PARAM* record : *root->HOST_PARAM_vector)
                    if (record != nullptr)
                        record->midi_channel = record->midi_cc = 0;
                rebuild_map(root);
            }
            break;

        case PostCode::keep_midi_learn:
            // Exactly 1 turns it on; other values, 2 for example, turn it off.
            root->KEEP_MIDI_LEARN = posts::read<posts::keep_midi_learn>(*post).value == 1;
            break;
        case PostCode::midi_option_flag:
            if (engine != nullptr)
                engine->midi_option_flag = posts::read<posts::midi_option_flag>(*post).value == 1;
            break;
        case PostCode::midi_option_value:
            // Stored as it comes; the learn mode reply combines it with the flag.
            if (engine != nullptr)
                engine->midi_option_value = posts::read<posts::midi_option_value>(*post).value;
            break;

        default:
            break;
    }
}
