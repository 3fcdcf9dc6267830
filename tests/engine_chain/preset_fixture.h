// Roots with temporary preferences and presets folders, host parameters made, and helpers to read
// the posts a root sent.
#pragma once

#include "chain_fixture.h"
#include "test_home.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace chain_test
{

struct TempFolder
{
    juce::File dir;
    explicit TempFolder(const char* name)
    {
        // Inside this process's own HOME: test cases run as parallel processes, and a shared
        // temporary folder could be picked by two of them and removed under the other.
        dir = juce::File(tessmar_test::fresh_home()).getNonexistentChildFile(name, "");
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

struct PresetRoot : Root
{
    TempFolder prefs { "chain-prefs" };
    TempFolder presets { "chain-presets" };
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    PresetRoot()
    {
        root->PREFERENCES_FOLDER = prefs.dir;
        root->PRESETS_FOLDER = presets.dir;
    }

    // Makes the host parameters and keeps their objects, as the processor would.
    void make_params()
    {
        root->HOST_PARAM_create_vector();
        params = root->HOST_PARAM_take_parameters();
    }

    std::vector<KALP_HOST_PARAM*>& records() { return *root->HOST_PARAM_vector; }

    KALP_HOST_PARAM* record(const char* name)
    {
        for (auto* r : records())
            if (juce::String(r->name) == name)
                return r;
        return nullptr;
    }

    // The codes of the posts sent so far; the outbox is emptied.
    std::vector<int> take_codes()
    {
        std::vector<POST_RECORD*> posts;
        root->fill_all_posts(&posts);
        std::vector<int> codes;
        for (auto* p : posts)
        {
            codes.push_back(p->code);
            POST_RECORD_delete(p);
        }
        return codes;
    }

    // The whole preset state as text, for before/after comparisons.
    juce::String state()
    {
        juce::XmlElement e("PRESET");
        root->fill_XML_KALP_PRESET(&e, 0, false);
        return e.toString();
    }
};

} // namespace chain_test
