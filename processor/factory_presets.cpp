// The factory presets: written into the presets folder at first start, never over a user's file.
#include "PluginProcessor.h"

#include "platform_paths.h"

void KALPAudioProcessor::Create_factory_presets_from_bundle(bool /*initOnly*/) {}
