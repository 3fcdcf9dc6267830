// The plug-in's processor, prepared, with its editor open at 1200 x 400 and settled: the opening's own
// posts and the height report have gone out. Needs no X display.
#pragma once

#include "PluginProcessor.h"
#include "open_editor.h"

#include <memory>

struct SettledEditor
{
    SettledEditor()
    {
        processor.prepareToPlay(44100.0, 256);
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
        editor = open->editor;
        editor->setSize(1200, 400);
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
    }
    KALPAudioProcessor processor;
    std::unique_ptr<tessmar_test::OpenEditor> open;
    KALPAudioProcessorEditor* editor = nullptr;
};
