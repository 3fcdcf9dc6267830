// The processor's side of opening an editor: the editor library's factory builds the editor and
// calls these for the steps that reach the engine. Each hands its part to the engine (with_engine):
// while the host calls, the audio callback does it at the end of a block, so no block is silenced
// or delayed by the opening.
#include "PluginProcessor.h"

#include "preferences.h"
#include "shape_positions.h"

#include "Engine_FX_Chain.h"
#include "SG.h"

#include <algorithm>
#include <cstring>

namespace
{
std::atomic<KALPAudioProcessor::EditorFactory>& editor_factory()
{
    static std::atomic<KALPAudioProcessor::EditorFactory> factory { nullptr };
    return factory;
}
} // namespace

void KALPAudioProcessor::set_editor_factory(EditorFactory factory) noexcept
{
    editor_factory().store(factory, std::memory_order_release);
}

bool KALPAudioProcessor::hasEditor() const
{
    return editor_factory().load(std::memory_order_acquire) != nullptr;
}

juce::AudioProcessorEditor* KALPAudioProcessor::createEditor()
{
    const auto factory = editor_factory().load(std::memory_order_acquire);
    if (factory == nullptr)
        return nullptr;
    // The windowing's first setup in a process may start a child process, and the fork leaves every
    // page written so far copy-on-write: done before the editor's room is made, the callback's first
    // writes into that room do not fault.
    juce::Desktop::getInstance();
    // The editor's traffic gets its room before the editor can receive anything, and its shape
    // commands the morph supply's queues before the editor can send any.
    _post_storage.reserve_for_editor(static_cast<size_t>(getParameters().size()));
    _post_storage.empty_bin();
    _morph_supply.make_room();
    return factory(*this);
}

float KALPAudioProcessor::opening_lock_proportion()
{
    float proportion = 6.5f;
    with_engine(
        [&]
        {
            if (const Engine_FX_Chain* root = chain_root())
                proportion = root->LOCK_WH_PROPORTION;
        });
    return proportion;
}

tessmar::HostParamView KALPAudioProcessor::opening_host_parameters()
{
    tessmar::HostParamView view;
    with_engine(
        [&]
        {
            if (const Engine_FX_Chain* root = chain_root())
                view = tessmar::HostParamView(root->HOST_PARAM_vector);
        });
    return view;
}

void KALPAudioProcessor::opening_resend_values()
{
    with_engine(
        [this]
        {
            Engine_FX_Chain* root = chain_root();
            if (root == nullptr || root->SG_CHAIN == nullptr)
                return;
            for (SG* sg : *root->SG_CHAIN)
                if (sg != nullptr && sg->data != nullptr)
                {
                    for (float& v : sg->data->SG_GUI_LAST_SENT)
                        v = -1.0f;
                    sg->data->SG_CHANGED = 1;
                }
        });
}

bool KALPAudioProcessor::opening_preset_list(juce::Array<PresetInfo>& list)
{
    // Only this thread frees a list the engine has let go of, so the one read here stays.
    const PresetListHolder* kept = _preset_list.load(std::memory_order_acquire);
    if (kept == nullptr || kept->list == nullptr || kept->list->isEmpty())
        return false;
    list = *kept->list;
    return true;
}

void KALPAudioProcessor::opening_keep_preset_list(const juce::Array<PresetInfo>& list)
{
    auto* holder = new PresetListHolder { std::make_shared<juce::Array<PresetInfo>>(list) };
    // The engine only ever exchanges the pointer: the one it held is this thread's to free.
    delete _preset_list.exchange(holder, std::memory_order_acq_rel);
}

bool KALPAudioProcessor::opening_current_preset(EditorPreset& preset)
{
    bool found = false;
    with_engine(
        [&]
        {
            Engine_FX_Chain* root = chain_root();
            if (root == nullptr)
                return;
            found = true;
            preset.name = root->PRESET_NAME;
            if (root->HOST_STATE_MARKER)
            {
                preset.name = root->HOST_STATE_PRESET_NAME;
                _editor_height = root->HOST_STATE_GUI_HEIGHT;
            }
            _engine->set_lock_mode(_lock_mode);
            std::memcpy(preset.device_name, root->DEVICE_NAME,
                        std::min(sizeof preset.device_name, sizeof root->DEVICE_NAME));
            _full_refresh = true;
            preset.record = _engine->current_preset();
            preset.lock_mode = _lock_mode + 1;
            preset.midi_learn = _midi_learn;
            preset.editor_height = _editor_height;
            root->Wake_Up_GUI();
        });
    return found;
}

std::array<bool, tessmar::kNumPreferences> KALPAudioProcessor::opening_preferences()
{
    // The files are read here; only the option the audio callback reads is set by the engine.
    std::array<bool, tessmar::kNumPreferences> preferences {};
    for (size_t i = 0; i < preferences.size(); ++i)
        preferences[i] = tessmar::read_preference(_prefs_path, static_cast<int>(i));
    with_engine([&] { _opt_midi_preset_switch = preferences[tessmar::kPrefMidiPresetSwitch]; });
    return preferences;
}

void KALPAudioProcessor::opening_queue_posts()
{
    // A shape editor still open opens again with the editor: its copies' room is made first.
    bool shape_editor_open = false;
    with_engine([&] { shape_editor_open = _shape_editor_open; });
    if (shape_editor_open)
        _post_storage.reserve_for_shape_editor();
    // In steps, each at the end of its own block: every step publishes what it posted, so the
    // editor receives the posts in the order one exchange would give them.
    with_engine(
        [this]
        {
            Engine_FX_Chain* root = chain_root();
            // The shape editor that was open in the previous editor.
            if (_shape_editor_open && root != nullptr)
            {
                SG* sg = _edited_lv < 0 ? nullptr : root->get_SG(_edited_rk, _edited_lv, 0, _edited_sg);
                const int chain_length = root->SG_CHAIN != nullptr ? static_cast<int>(root->SG_CHAIN->size()) : 0;
                if (sg != nullptr && sg->data != nullptr && _edited_sg < chain_length)
                {
                    shape_morph_refresh(sg);
                    GUI_Update_ALL_Editor(sg);
                    for (SG* s : *root->SG_CHAIN)
                        if (s != nullptr && s->data != nullptr)
                        {
                            s->data->SG_CHANGED = 1;
                            s->data->SG_SHAPE_CHANGED = 1;
                        }
                    root->SG_EDITOR_SGC_Global_Update_to_GUI(_edited_rk, _edited_lv, _edited_sg, true);
                    const int index =
                        tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
                    GUI_Update_editor_set_shape_from_int(sg, index);
                    if (sg->data->SG_PENCIL_MODE == 5)
                        send(posts::signal<PostCode::select_block_tool> {});
                }
            }
            COMMAND_RING_Main_POST_Routine_ENGINE(false);
        });

    // The panel's masters refreshed and its element list made, a few masters per block. In the
    // callback the list and its elements come from the post storage.
    size_t masters = 0;
    std::vector<FFX_Element*>* elements = nullptr;
    bool refreshing = false, refreshed = false;
    with_engine(
        [&]
        {
            Engine_FX_Chain* root = chain_root();
            if (root == nullptr || !root->panel_shown())
                return;
            refreshing = true;
            // A list out of step with its generators is rebuilt at once, and so is a structure's
            // first set of host records made: the elements carry the records' places.
            if (root->HOST_PARAM_vector == nullptr || root->HOST_PARAM_vector->empty() ||
                !root->MASTER_SG_CHAIN_Refresh_part(0, 0))
            {
                root->MASTER_SG_CHAIN_Refresh();
                refreshed = true;
            }
            masters = root->MASTER_SG_CHAIN->size();
            if (masters > 0)
                elements = tessmar::post_element_list(masters);
        });
    constexpr size_t kMastersPerBlock = 2;
    for (size_t from = 0; refreshing && from < masters; from += kMastersPerBlock)
        with_engine(
            [&]
            {
                Engine_FX_Chain* root = chain_root();
                if (root == nullptr)
                    return;
                if (!refreshed && !root->MASTER_SG_CHAIN_Refresh_part(from, from + kMastersPerBlock))
                {
                    root->MASTER_SG_CHAIN_Refresh();
                    refreshed = true;
                }
                // A list rebuilt meanwhile may have grown: the element list never grows here.
                if (elements != nullptr)
                    root->add_panel_elements(*elements, from, std::min(from + kMastersPerBlock, elements->capacity()));
            });
    with_engine(
        [&]
        {
            Engine_FX_Chain* root = chain_root();
            // The panel's lock proportion and element list; a list from the storage that is sent
            // from here (the host stopped meanwhile) becomes the heap's first.
            if (tessmar::PostStorage::current() == nullptr)
                elements = _post_storage.own_element_list(elements);
            if (root != nullptr && refreshing && !refreshed)
                root->MASTER_SG_CHAIN_Refresh_done();
            if (root != nullptr)
                root->send_panel_elements(std::exchange(elements, nullptr));
            // The MIDI map, whether or not it changed: the callback sends a change only to an open
            // editor, and the bar shows the mappings and the keep flag from the start.
            if (root != nullptr)
                root->MIDIMAP_CHANGED = true;
            post_midimap_change();
            COMMAND_RING_Main_POST_Routine_ENGINE(false);
        });
    // Elements made for a structure that has gone meanwhile.
    _post_storage.drop_element_list(elements);
}

void KALPAudioProcessor::opening_done()
{
    // No knob: only the undo state.
    with_engine(
        [this]
        {
            send(posts::parameter_value { .knob = -1,
                                          .undo_count = static_cast<int32_t>(_knob_history.undo_count()),
                                          .redo_count = static_cast<int32_t>(_knob_history.redo_count()) });
        });
    // The framework registers the editor as soon as the factory returns.
    set_active_editor(true);
}
