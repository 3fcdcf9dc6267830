// Opens and closes the plug-in's editor as a host does: through the processor, unregistering it
// before the delete. Whoever includes it links the editor and the processor.
#pragma once

#include "PluginEditor.h"
#include "editor_factory.h"
#include "PluginProcessor.h"

namespace tessmar_test
{

struct OpenEditor
{
    explicit OpenEditor(KALPAudioProcessor& p)
        : processor(p)
    {
        tessmar::editor::install_editor_factory();
        editor = dynamic_cast<KALPAudioProcessorEditor*>(p.createEditorIfNeeded());
    }
    ~OpenEditor() { close(); }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted(editor);
        delete editor;
        editor = nullptr;
    }

    KALPAudioProcessor& processor;
    KALPAudioProcessorEditor* editor = nullptr;
};

} // namespace tessmar_test
