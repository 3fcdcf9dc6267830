// The constructor's steps once the root exists, in their fixed order: the default structure, the
// plug-in's folders, the factory presets, the host parameters, the initial preset, the chaos seeds.
#include "PluginProcessor.h"
#include "root_engine.h"

#include "platform_paths.h"

void KALPAudioProcessor::start_up(tessmar::RootEngine& engine)
{
    const bool editor_open = active_editor_exists();
    juce::String updates, unused;
    _get_path_TORV_CURRENT_PLUGIN_Updates(updates, unused);
    engine.build_structure(nullptr, editor_open);

    juce::String folder;
    _get_path_TORV_SHAPES(folder);
    _get_path_TORV_SHAPES_LFO(folder);
    _get_path_TORV_SHAPES_RORAZUV(folder);
    _get_path_TORV_SHAPES_RORAZUV_DEEP_LEARN(folder);
    if (const juce::File training = juce::File(folder).getChildFile("TRAINING DATA"); !training.isDirectory())
        training.createDirectory();

    // A new presets folder gets every factory preset; a missing "INIT.txt" alone comes back by itself.
    juce::String presets;
    const bool presets_existed = _get_path_TORV_CURRENT_PLUGIN_Presets(presets, unused);
    const juce::File init(presets + "INIT.txt");
    if (!presets_existed)
        Create_factory_presets_from_bundle(false);
    else if (!init.existsAsFile())
        Create_factory_presets_from_bundle(true);

    // The host sees the parameters in ascending host-index order; none are added anywhere else.
    for (auto& parameter : engine.create_host_parameters())
        addParameter(parameter.release());

    engine.load_initial_preset(init);
    engine.randomise_chaos_seeds(juce::Random::getSystemRandom());
    // The initial preset's stored editor height must not reach the first editor.
    engine.forget_loaded_height();
}
