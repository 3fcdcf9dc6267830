// Preset commands: load requests, saves, the preset list, the current-preset record and the lock
// mode. Everything runs on the engine thread; the files of saves are written by the writer thread
// (file_jobs.cpp).
#include "PluginProcessor.h"
#include "commands_common.h"

#include "Engine_FX_Chain.h"

using namespace tessmar::commands;

SG* KALPAudioProcessor::addressed_sg(const POST_RECORD* post) noexcept
{
    Engine_FX_Chain* root = chain_root();
    const PostTarget t = posts::target_of(*post);
    if (root == nullptr || t.lv < 0)
        return nullptr;
    SG* sg = root->get_SG(t.rk, t.lv, t.fx, t.sg);
    return sg != nullptr && sg->data != nullptr ? sg : nullptr;
}

void KALPAudioProcessor::post_knob_undo_state(int knob, float value)
{
    send(posts::parameter_value { .value = value,
                                  .knob = knob,
                                  .undo_count = static_cast<int32_t>(_knob_history.undo_count()),
                                  .redo_count = static_cast<int32_t>(_knob_history.redo_count()) });
}

void KALPAudioProcessor::command_request_preset_load(POST_RECORD* post)
{
    const auto load = posts::read<posts::load_preset>(*post);
    if (_engine == nullptr || load.path == nullptr)
        return;
    // The texts are copied, and they and the element the bar read stay with the post, freed on the
    // message thread.
    if (!request_preset_load(load.path, load.shown_name))
        return;
    _host_notices->raise(tessmar::HostNotices::state_changed);
    _knob_history.clear();
    post_knob_undo_state(-1, 0.0f);
}

void KALPAudioProcessor::command_preset(POST_RECORD* post)
{
    Engine_FX_Chain* root = chain_root();
    auto* engine = as_root_engine(_engine.get());
    switch (post->code)
    {
        case PostCode::push_host_values:
            if (root != nullptr)
                root->HOST_PARAM_update_all_values_after_preset_Load(false);
            break;

        case PostCode::save_preset:
            submit_preset_save(post);
            break;

        case PostCode::set_preset_list:
        {
            // The list changes places with the one kept: the old one leaves with the post, to be freed
            // on the message thread.
            auto* holder = posts::read<posts::set_preset_list>(*post).list;
            if (holder == nullptr || holder->list == nullptr || holder->list->isEmpty())
                break;
            post->payload = _preset_list.exchange(holder, std::memory_order_acq_rel);
            break;
        }

        case PostCode::set_preset_name:
        {
            char* const name = posts::read<posts::set_preset_name>(*post).text;
            if (root == nullptr || name == nullptr)
                break;
            // Into the root's own room; the text stays with the post, freed on the message thread.
            root->PRESET_NAME = name;
            break;
        }

        case PostCode::preset_third_flag:
            if (engine != nullptr)
                engine->preset_third_flag = posts::read<posts::preset_third_flag>(*post).value == 1;
            break;
        case PostCode::preset_fourth_flag:
            if (engine != nullptr)
                engine->preset_fourth_flag = posts::read<posts::preset_fourth_flag>(*post).value == 1;
            break;
        case PostCode::set_preset_number:
            if (engine != nullptr)
                engine->preset_number = posts::read<posts::set_preset_number>(*post).value;
            break;
        case PostCode::preset_modified:
            if (root != nullptr)
                root->PRESET_MODIFIED = posts::read<posts::preset_modified>(*post).value == 1;
            break;
        case PostCode::preset_favourite:
            if (root != nullptr)
                root->PRESET_FAVOURITE = posts::read<posts::preset_favourite>(*post).value == 1;
            break;

        case PostCode::write_factory_presets:
            // Written by the writer thread; the preset bar hears of it once they are there.
            if (tessmar::FileJob* job = _file_writer->begin())
            {
                job->kind = tessmar::FileJob::Kind::factory_presets;
                _file_writer->submit();
            }
            break;

        case PostCode::autosave_target:
        {
            const auto target = posts::read<posts::autosave_target>(*post);
            _autosave.session = target.session;
            _autosave.in_pack = target.in_pack;
            // The file name held so far leaves with the post, freed on the message thread.
            post->text = _autosave.path.release();
            _autosave.path.reset(target.path);
            break;
        }

        case PostCode::refresh_elements:
            if (root != nullptr && root->HOST_PARAM_vector != nullptr && !root->HOST_PARAM_vector->empty())
                for (int i = 0; i < 2; ++i)
                    root->send_to(PostTarget::none(), posts::show_hide_changed {});
            break;

        default:
            break;
    }
}
