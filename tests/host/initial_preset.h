// The preset a new instance starts with, as a user who saved another one over "INIT" finds it: the
// factory "INIT.txt" is kept aside and put back when this goes, however the test ends.
#pragma once

#include "test_home.h"

#include <juce_core/juce_core.h>

namespace tessmar_host_test
{

class InitialPreset
{
public:
    // The factory presets must be written already (by a first instance).
    InitialPreset()
        : presets(juce::String(tessmar_test::fresh_home()) + "/.config/TORV Audio/TORV Tessmar/Presets")
        , init(presets.getChildFile("INIT.txt"))
        , kept(presets.getChildFile("init-kept-aside"))
    {
        ok = init.copyFileTo(kept);
    }
    ~InitialPreset() { kept.moveFileTo(init); }
    InitialPreset(const InitialPreset&) = delete;
    InitialPreset& operator=(const InitialPreset&) = delete;

    // Whether the factory one was kept aside.
    bool ready() const { return ok; }
    // The factory preset `name` ("INIT": the factory one) becomes the initial preset.
    bool use(const juce::String& name) const
    {
        const juce::File from = name == "INIT" ? kept : presets.getChildFile(name + ".txt");
        return from.existsAsFile() && from.copyFileTo(init);
    }

private:
    juce::File presets, init, kept;
    bool ok = false;
};

} // namespace tessmar_host_test
