// The commands that write files: preset saves, the factory presets and preference writes. The
// engine thread hands what they write to the writer thread; their replies go out once written.
#include "PluginProcessor.h"
#include "commands_common.h"

#include "Engine_FX_Chain.h"
#include "Export_Folder.h"
#include "file_failures.h"
#include "platform_paths.h"
#include "preferences.h"
#include "preset_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace tessmar::commands;

void KALPAudioProcessor::set_TORV_Preference(int index, bool on, char* path)
{
    if (tessmar::preference_info(index) == nullptr)
        return;
    tessmar::FileJob* job = _file_writer->begin();
    if (job == nullptr)
        return;
    job->kind = tessmar::FileJob::Kind::preference;
    job->index = index;
    job->on = on;
    job->prefs_path = _prefs_path;
    // A path longer than the slot holds names no folder: the Desktop is written instead.
    const size_t n = path != nullptr ? strnlen(path, job->folder.size()) : job->folder.size();
    job->has_folder = n < job->folder.size();
    if (job->has_folder)
        std::memcpy(job->folder.data(), path, n + 1);
    _file_writer->submit();
}

namespace
{

// Room for what the last copy into `state` took and a margin: a tree that grows a little since
// (a shape drawn longer, one more shape) still fits the next copy.
void give_room(tessmar::PresetState& state)
{
    const auto grown = [](std::size_t need, std::size_t margin) { return need + std::max(need / 4, margin); };
    state.needed_generators = grown(state.needed_generators, 8);
    state.needed_drawn = grown(state.needed_drawn, 8);
    state.needed_curves = grown(state.needed_curves, 64);
    state.needed_segments = grown(state.needed_segments, 4096);
    state.make_room();
}

} // namespace

void KALPAudioProcessor::size_save_copies()
{
    Engine_FX_Chain* root = chain_root();
    if (root == nullptr)
        return;
    for (size_t i = 0; i < kSaveCopies; ++i)
        if (_save_copy_free[i])
        {
            root->copy_preset_state(_save_copies[i]);
            give_room(_save_copies[i]);
        }
}

void KALPAudioProcessor::submit_preset_save(POST_RECORD* post, bool replace_only)
{
    Engine_FX_Chain* root = chain_root();
    const auto save = posts::read<posts::save_preset>(*post);
    if (root == nullptr || save.path == nullptr)
        return;
    tessmar::FileJob* job = _file_writer->begin();
    if (job == nullptr)
        return;
    job->kind = tessmar::FileJob::Kind::preset_save;
    // The state as the save finds it, into a copy made before audio runs: the writer makes the
    // document. A copy that does not hold it (the tree outgrew it) is made by the writer before any
    // preset load can start.
    job->save_copy = -1;
    for (size_t i = 0; i < kSaveCopies && job->save_copy < 0; ++i)
        if (_save_copy_free[i])
        {
            _save_copy_free[i] = false;
            job->save_copy = static_cast<int>(i);
        }
    job->state = job->save_copy >= 0 ? &_save_copies[static_cast<size_t>(job->save_copy)] : nullptr;
    job->copy_due = job->state == nullptr || !root->copy_preset_state(*job->state);
    if (job->copy_due)
        _save_copies_due.fetch_add(1, std::memory_order_acq_rel);
    job->path = save.path;
    post->text = nullptr;
    // A preset for a pack: the pack's folder name (taken from the path) is the prefix.
    job->pack = save.in_pack;
    if (!job->pack)
    {
        job->prefix = save.prefix;
        post->payload = nullptr;
    }
    job->user = save.user;
    job->favourite = save.favourite;
    job->silent = save.silent;
    job->replace_only = replace_only;
    static_assert(sizeof(root->DEVICE_NAME) == std::tuple_size_v<decltype(job->device)>);
    std::memcpy(job->device.data(), root->DEVICE_NAME, job->device.size());
    job->device.back() = 0;
    job->presets_folder = root->PRESETS_FOLDER;
    job->previous_name = root->PRESET_NAME;
    job->previous_modified = root->PRESET_MODIFIED;
    job->preset_changes = ++_preset_changes;
    _file_writer->submit();
}

void KALPAudioProcessor::copy_state_for_preset(tessmar::PresetState& state)
{
    for (bool fitted = false; !fitted;)
    {
        give_room(state);
        with_engine(
            [&]
            {
                // A tree taken away meanwhile leaves nothing to save but the empty element.
                Engine_FX_Chain* root = chain_root();
                if (root == nullptr)
                    state.clear();
                fitted = root == nullptr || root->copy_preset_state(state);
            });
    }
}

bool KALPAudioProcessor::submit_autosave()
{
    Engine_FX_Chain* root = chain_root();
    if (root == nullptr || !_autosave.session || _autosave.path == nullptr || !root->PRESET_MODIFIED)
        return false;
    // As the bar asks for it: silent, the file's pack and the preset's favourite flag kept.
    POST_RECORD save = posts::to_record(posts::save_preset { .in_pack = _autosave.in_pack,
                                                             .favourite = root->PRESET_FAVOURITE,
                                                             .silent = true,
                                                             .path = _autosave.path.get() });
    const uint32_t before = _file_writer->submitted();
    submit_preset_save(&save, true);
    if (_file_writer->submitted() == before)
        return false;
    // The writer has the file name now.
    (void)_autosave.path.release();
    return true;
}

void KALPAudioProcessor::submit_default_midi_map()
{
    Engine_FX_Chain* root = chain_root();
    if (root == nullptr || root->PREFERENCES_FOLDER == juce::File())
        return;
    tessmar::FileJob* job = _file_writer->begin();
    if (job == nullptr)
        return;
    job->kind = tessmar::FileJob::Kind::midi_map;
    job->map.assign(root->MIDIMAP.begin(), root->MIDIMAP.end());
    job->target = root->PREFERENCES_FOLDER;
    job->prefs_path = _prefs_path;
    _file_writer->submit();
}

void KALPAudioProcessor::perform_file_job(tessmar::FileJob& job)
{
    using Kind = tessmar::FileJob::Kind;
    switch (job.kind)
    {
        case Kind::preset_save:
        {
            tessmar::PresetState& state = job.state != nullptr ? *job.state : _writer_copy;
            if (job.copy_due)
            {
                copy_state_for_preset(state);
                _save_copies_due.fetch_sub(1, std::memory_order_acq_rel);
            }
            juce::XmlElement preset("PRESET");
            tessmar::add_preset_state_element(preset, state, 0, false);
            // The next save into this copy finds room for a tree a little larger.
            give_room(state);
            const juce::String path = juce::String::fromUTF8(job.path);
            juce::String folder;
            if (job.pack)
            {
                const juce::String parent = path.upToLastOccurrenceOf("/", false, false);
                folder = parent.fromLastOccurrenceOf("/", true, false) + "/";
            }
            const juce::String prefix =
                job.pack ? folder : (job.prefix != nullptr ? juce::String::fromUTF8(job.prefix) : juce::String());
            // An export writes one plain file right in the Desktop folder; every other save stays in
            // the presets folder. Only a plain save can be an export, so only it looks the Desktop up
            // (that reads the user's folder settings).
            juce::File confinement = job.presets_folder;
            if (!job.pack && prefix.isEmpty() && juce::File::isAbsolutePath(path))
                if (const juce::File desktop = _get_Desktop_folder(); juce::File(path).getParentDirectory() == desktop)
                    confinement = desktop;
            int error = 0;
            // A file that went meanwhile is not made again, and nothing is said of it.
            const bool gone = job.replace_only && !juce::File(path).existsAsFile();
            const auto result = gone ? Engine_FX_Chain::PresetWrite::refused
                                     : Engine_FX_Chain::write_preset_file(
                                           preset, path, job.user, prefix, job.favourite,
                                           juce::String::fromUTF8(job.device.data()) + "_PRESET", confinement, &error);
            job.refused = result == Engine_FX_Chain::PresetWrite::refused && !gone;
            if (result == Engine_FX_Chain::PresetWrite::failed)
                job.failure = new_text(tessmar::file_failure_reason(error));
            // Only a file that is there is reported: the editor would show and list a preset that
            // does not exist.
            if (!job.silent && result == Engine_FX_Chain::PresetWrite::written)
            {
                const juce::String file_name = path.fromLastOccurrenceOf("/", false, false);
                const juce::String shown = folder + file_name.upToLastOccurrenceOf(".", false, false);
                if (shown.isNotEmpty())
                    job.shown = new_text(shown);
                juce::String plugin;
                _get_path_TORV_CURRENT_PLUGIN(plugin);
                job.table.rebuild(juce::File(plugin + "Presets"));
                job.table_built = true;
                if (file_name.isNotEmpty())
                    job.saved = new_text(path);
            }
            delete[] job.path;
            job.path = nullptr;
            delete[] job.prefix;
            job.prefix = nullptr;
            job.presets_folder = juce::File();
            break;
        }
        case Kind::factory_presets:
            Create_factory_presets_from_bundle(false);
            break;
        case Kind::preference:
        {
            int error = 0;
            if (!tessmar::write_preference(job.prefs_path, job.index, job.on,
                                           job.has_folder ? job.folder.data() : nullptr, &error))
                job.failure = new_text(tessmar::file_failure_reason(error));
            // After a failed write the old file still decides.
            job.now = tessmar::read_preference(job.prefs_path, job.index);
            if (job.index == tessmar::kPrefExportPath)
                _set_Export_Folder(_get_TORV_Preference_text(tessmar::kPrefExportPath));
            job.prefs_path = juce::String();
            break;
        }
        case Kind::midi_map:
            // The marker decides as it does at start-up: without it the default map is neither
            // stored nor used.
            job.now = juce::File(job.prefs_path + "midiauto.txt").existsAsFile();
            if (job.now)
                Engine_FX_Chain::saveMIDIMappingToFile(job.map, job.target.getChildFile("defaultusermidimapping.dat"));
            job.map.clear();
            job.target = juce::File();
            job.prefs_path = juce::String();
            break;
        case Kind::file:
            break;
    }
}

void KALPAudioProcessor::finish_file_job(tessmar::FileJob& job)
{
    using Kind = tessmar::FileJob::Kind;
    switch (job.kind)
    {
        case Kind::preset_save:
        {
            if (job.save_copy >= 0)
                _save_copy_free[static_cast<size_t>(job.save_copy)] = true;
            job.save_copy = -1;
            job.state = nullptr;
            job.copy_due = false;
            // The bar named the preset and cleared its edited mark when it asked for the save; a
            // save that wrote nothing takes both back, unless a later save or load has moved on.
            const bool unwritten = job.refused || job.failure != nullptr;
            const bool restore = unwritten && job.preset_changes == _preset_changes;
            if (Engine_FX_Chain* root = chain_root(); root != nullptr && restore)
            {
                root->PRESET_NAME = job.previous_name;
                root->PRESET_MODIFIED = job.previous_modified;
            }
            if (job.refused)
                send(posts::signal<PostCode::load_no_file> {});
            if (job.failure != nullptr)
                send(posts::save_failed { .name_restored = restore, .text = std::exchange(job.failure, nullptr) });
            if (job.shown != nullptr)
                send(posts::preset_shown { .text = std::exchange(job.shown, nullptr) });
            // The old table goes back with the slot; the writer frees it when it next uses the slot.
            if (job.table_built)
                std::swap(_midi_table, job.table);
            job.table_built = false;
            if (job.saved != nullptr)
                send(posts::preset_saved { .text = std::exchange(job.saved, nullptr) });
            break;
        }
        case Kind::factory_presets:
            send(posts::signal<PostCode::preset_list_rebuild> {});
            break;
        case Kind::preference:
        {
            // With the reason as text when the file could not be written.
            const bool failed = job.failure != nullptr;
            send(posts::preference_changed {
                .index = job.index, .now = job.now, .failed = failed, .text = std::exchange(job.failure, nullptr) });
            if (job.index == tessmar::kPrefMidiPresetSwitch)
                _opt_midi_preset_switch = job.now;
            else if (job.index == tessmar::kPrefFastAnimation)
                _opt_fast_animation = job.now;
            else if (job.index == tessmar::kPrefWaveform)
            {
                _opt_waveforms = job.now;
                if (_engine != nullptr)
                    _engine->set_compute_waveforms(job.now);
            }
            break;
        }
        case Kind::midi_map:
            if (Engine_FX_Chain* root = chain_root())
                root->MIDIAUTO = job.now;
            break;
        case Kind::file:
            break;
    }
}

bool KALPAudioProcessor::finish_file_writes(int timeout_ms)
{
    const bool idle = _file_writer->wait_until_idle(timeout_ms);
    _file_writer->finish([this](tessmar::FileJob& job) { finish_file_job(job); });
    return idle;
}
