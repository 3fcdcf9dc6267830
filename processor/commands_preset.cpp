// Preset commands: load requests, saves, the preset list, the current-preset record and the lock
// mode. Everything runs on the engine thread; saves write the file there.
#include "PluginProcessor.h"
#include "commands_common.h"

#include "Engine_FX_Chain.h"

using namespace tessmar::commands;

namespace
{

// Eight-bit text (each byte one code point) as a string.
juce::String from_eight_bit(const char* text)
{
    juce::String out;
    if (text != nullptr)
        for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
            out += static_cast<juce::juce_wchar>(*p);
    return out;
}

} // namespace

SG* KALPAudioProcessor::addressed_sg(const COMMAND_POST* post) noexcept
{
    Engine_FX_Chain* root = chain_root();
    if (root == nullptr || post->b < 0)
        return nullptr;
    SG* sg = root->get_SG(post->a, post->b, post->c, post->d);
    return sg != nullptr && sg->data != nullptr ? sg : nullptr;
}

void KALPAudioProcessor::post_knob_undo_state(int knob, float value)
{
    ___POST(false, PostCode::parameter_value, false, 0, 0, 0, 0, value, 0.0f, 0.0f, knob,
            static_cast<int>(_knob_history.undo_count()), static_cast<int>(_knob_history.redo_count()), nullptr,
            nullptr);
}

void KALPAudioProcessor::command_request_preset_load(COMMAND_POST* post)
{
    if (_engine == nullptr || post->text == nullptr)
        return;
    _load.xml.reset(static_cast<juce::XmlElement*>(post->payload2));
    post->payload2 = nullptr;
    request_preset_load(juce::String::fromUTF8(post->text), from_eight_bit(static_cast<const char*>(post->payload)));
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged(true));
    _knob_history.Clear();
    post_knob_undo_state(-1, 0.0f);
    delete[] post->text;
    post->text = nullptr;
    delete[] static_cast<char*>(post->payload);
    post->payload = nullptr;
}

void KALPAudioProcessor::command_preset(COMMAND_POST* post)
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
        {
            if (root == nullptr || post->text == nullptr)
                break;
            const juce::String path = juce::String::fromUTF8(post->text);
            // With val1 set the preset goes into a pack: "/" + the name of its folder + "/".
            juce::String folder;
            if (post->val1 > 0.5f)
            {
                const juce::String parent = path.upToLastOccurrenceOf("/", false, false);
                folder = parent.fromLastOccurrenceOf("/", true, false) + "/";
            }
            const juce::String prefix =
                post->val1 > 0.5f
                    ? folder
                    : (post->payload != nullptr ? juce::String::fromUTF8(static_cast<char*>(post->payload))
                                                : juce::String());
            root->Save_TORV_Preset(path, post->e == 1, prefix, post->f == 1);
            const juce::String file_name = path.fromLastOccurrenceOf("/", false, false);
            const juce::String shown = folder + file_name.upToLastOccurrenceOf(".", false, false);
            if (post->g != 1)
            {
                if (shown.isNotEmpty())
                    ___POST(false, PostCode::preset_shown, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                            new_text(shown));
                ACTIVATOR_STORE_ALL_TEXTS();
                if (file_name.isNotEmpty())
                    ___POST(false, PostCode::preset_saved, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                            new_text(path));
            }
            delete[] post->text;
            post->text = nullptr;
            break;
        }

        case PostCode::set_preset_list:
        {
            auto* holder = static_cast<PresetListHolder*>(post->payload);
            if (holder == nullptr)
                break;
            if (holder->list != nullptr && !holder->list->isEmpty())
                _preset_list = *holder->list;
            delete holder;
            post->payload = nullptr;
            break;
        }

        case PostCode::set_preset_name:
            if (root == nullptr || post->text == nullptr)
                break;
            root->PRESET_NAME = juce::String::fromUTF8(post->text);
            delete[] post->text;
            post->text = nullptr;
            break;

        case PostCode::preset_third_flag:
            if (engine != nullptr)
                engine->preset_third_flag = post->e == 1;
            break;
        case PostCode::preset_fourth_flag:
            if (engine != nullptr)
                engine->preset_fourth_flag = post->e == 1;
            break;
        case PostCode::set_preset_number:
            if (engine != nullptr)
                engine->preset_number = post->e;
            break;
        case PostCode::preset_modified:
            if (root != nullptr)
                root->PRESET_MODIFIED = post->e == 1;
            break;
        case PostCode::preset_favourite:
            if (root != nullptr)
                root->PRESET_FAVOURITE = post->e == 1;
            break;

        case PostCode::write_factory_presets:
            Create_factory_presets_from_bundle(false);
            ___POST(false, PostCode::preset_list_rebuild, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr,
                    nullptr);
            break;

        case PostCode::refresh_elements:
            if (root != nullptr && root->HOST_PARAM_vector != nullptr && !root->HOST_PARAM_vector->empty())
                for (int i = 0; i < 2; ++i)
                    root->___POST(false, PostCode::show_hide_changed, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0,
                                  nullptr, nullptr);
            break;

        default:
            break;
    }
}
