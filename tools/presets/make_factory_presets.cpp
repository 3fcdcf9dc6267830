// Writes the factory presets as C++ source: each one is made by the engine itself, on the default
// structure, with the host parameters its name speaks of set, and saved as a preset text.
//
//   make_factory_presets <output.cpp>        the bundle source
//   make_factory_presets --list              each preset's name and the values it sets
#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "default_structure.h"
#include "fast_Bezier.h"
#include "preset_text.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

struct Setting
{
    const char* parameter; // host-parameter name
    float value;           // normalised
};

struct FactoryPreset
{
    const char* name;
    const char* tag;
    std::vector<Setting> settings;
    bool fast = false;
};

// A response curve that goes up and down over its input: kFolds straight segments. An odd count
// maps a curve and its mirror image (1 - value) onto mirror images, so a sweep that spends as long
// above the middle as below keeps doing so.
constexpr int kFolds = 5;
juce::String fast_response()
{
    juce::String segments;
    const auto x = [](int k) { return juce::String(64.0 * k / kFolds, 4); };
    for (int k = 0; k < kFolds; ++k)
        segments << "<S" << k << " a=\"" << x(k) << "\" b=\"" << (k % 2 == 0 ? 0 : 100000)
                 << "\" c=\"50000\" d=\"50000\" e=\"" << x(k + 1) << "\" f=\"" << (k % 2 == 0 ? 100000 : 0) << "\"/>";
    return "<PR73 PA=\"50000\" HS=\"1\" PI=\"1\" PJ=\"16\" PK=\"16\" PL=\"0\" PM=\"0\" PU=\"1\"><all_shapes HS=\"1\">"
           "<SH0 nos=\"" +
           juce::String(kFolds) + "\" ST=\"0.0\" SP=\"1.0\" LI=\"0\">" + segments + "</SH0></all_shapes></PR73>";
}

// Chaos rate choices of "Retime Rate" (25 steps from 64 bars to 1 bar; 4 bars by default): fast is
// "1 Bar", slow "1.5 Bar": a walk of one or two main-LFO cycles from one morph target to the next
// (0.5 to 1 bar fast, 0.67 to 1.33 bar slow), so even the slow chaos (and the MIDI chaos, which
// takes its speed) keeps changing the main LFO's shape.
constexpr float kFast = 1.0f;
constexpr float kSlow = 20.0f / 24.0f;
// "Level Amplitude" spans 0..3 dB; "X 2" doubles it.
constexpr float dB(float x)
{
    return x / 3.0f;
}
// Fast chaos also follows its curve closely: "Slide Up" and "Slide Down" at 0.2 (13 ms) instead of
// 0.3 (65 ms).
constexpr float kFastSlide = 0.2f;
// "Pan Law": 3 dB, 4.5 dB, power, linear.
constexpr float kPowerLaw = 2.0f / 3.0f;

std::vector<FactoryPreset> bundle()
{
    auto level = [](const char* name, float rate, float db) -> FactoryPreset
    {
        std::vector<Setting> s { { "Tess Level", 1.0f }, { "Retime Rate", rate } };
        if (rate == kFast)
            s.insert(s.end(), { { "Slide Up", kFastSlide }, { "Slide Down", kFastSlide } });
        if (db > 3.0f)
            s.insert(s.end(), { { "Level Amplitude", dB(db / 2.0f) }, { "X 2", 1.0f } });
        else
            s.push_back({ "Level Amplitude", dB(db) });
        return { name, "(A10)", s, rate == kFast };
    };
    auto pan = [](const char* name, float rate) -> FactoryPreset
    {
        return { name,
                 "(A10)",
                 { { "Tess Pan", 1.0f }, { "Pan Amplitude", 1.0f }, { "Pan Law", kPowerLaw }, { "Retime Rate", rate } },
                 rate == kFast };
    };
    auto gauge = [](const char* name, float db) -> FactoryPreset
    {
        std::vector<Setting> s { { "Tess Level", 1.0f }, { "Test Gauge", 1.0f } };
        if (db > 3.0f)
            s.insert(s.end(), { { "Level Amplitude", dB(db / 2.0f) }, { "X 2", 1.0f } });
        else
            s.push_back({ "Level Amplitude", dB(db) });
        return { name, "(A10)", s };
    };
    return {
        { "INIT", "(A00)", {} },
        level("CHAOS FAST Level 1dB", kFast, 1.0f),
        level("CHAOS FAST Level 2dB", kFast, 2.0f),
        level("CHAOS FAST Level 3dB", kFast, 3.0f),
        level("CHAOS FAST Level 6dB", kFast, 6.0f),
        pan("CHAOS FAST Pan Power", kFast),
        { "CHAOS MIDI", "(A10)", { { "Tess Midi", 1.0f }, { "Midi Amplitude", 1.0f }, { "Retime Rate", kSlow } } },
        level("CHAOS SLOW Level 1dB", kSlow, 1.0f),
        level("CHAOS SLOW Level 2dB", kSlow, 2.0f),
        level("CHAOS SLOW Level 3dB", kSlow, 3.0f),
        level("CHAOS SLOW Level 6dB", kSlow, 6.0f),
        pan("CHAOS SLOW Pan Power", kSlow),
        gauge("GAUGE TEST 3dB", 3.0f),
        gauge("GAUGE TEST 6dB", 6.0f),
    };
}

// The default tree, as a new instance builds it.
struct Tree
{
    fast_Bezier curves;
    std::vector<SG_Processor*> nodes;
    std::unique_ptr<Engine_FX_Chain> root;

    Tree()
    {
        for (int i = 0; i < 18; ++i)
            nodes.push_back(SG_Processor::make_constant(0.0f, &curves));
        root = std::make_unique<Engine_FX_Chain>(0, 0, -1, &curves, &nodes, nullptr);
        root->prepareToPlay(44100.0, 0);
        if (auto doc = default_structure_document())
            root->load_KFX_document(doc.get(), &nodes);
        root->Rebuild_FX_and_send_to_GUI(false);
    }

    ~Tree()
    {
        root.reset();
        for (auto* n : nodes)
            delete n;
    }

    // The structure generator behind the host parameter of this name, or null.
    SG* parameter(const char* name)
    {
        for (SG* m : *root->MASTER_SG_CHAIN)
            if (m != nullptr && m->data->SG_VPG[KALP_VPG_VST] != -1 &&
                host_param_name_from_label(m->data->SG_FINAL_LABEL) == name)
                return root->get_SG(m->data->ID_RK, m->data->ID_LV, m->data->ID_FX, m->data->ID_SG);
        return nullptr;
    }
};

// A C++ string literal of `text` (Base64 and plain names only), in lines of at most 100 characters.
juce::String literal(const juce::String& text)
{
    juce::String out;
    for (int i = 0; i < text.length(); i += 100)
        out << "    \"" << text.substring(i, i + 100).replace("\\", "\\\\").replace("\"", "\\\"") << "\"\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_factory_presets <output.cpp> | --list\n");
        return 2;
    }
    const bool list = juce::String(argv[1]) == "--list";
    juce::String source;
    source << "// Generated by tools/presets/make_factory_presets from the default structure: do not edit.\n"
           << "// Each text was saved by the engine with the host parameters its name speaks of.\n\n"
           << "extern const char* const PRESET_BUNDLE_STRINGS[];\nextern const int PRESET_BUNDLE_COUNT;\n\n"
           << "const char* const PRESET_BUNDLE_STRINGS[] = {\n";
    const auto presets = bundle();
    for (const auto& preset : presets)
    {
        Tree tree;
        for (const Setting& s : preset.settings)
        {
            SG* sg = tree.parameter(s.parameter);
            if (sg == nullptr)
            {
                std::fprintf(stderr, "make_factory_presets: no parameter \"%s\"\n", s.parameter);
                return 1;
            }
            sg->data->SG_GUI_POS_CURRENT_IN = s.value;
            if (list)
                std::printf("%s: %s = %g\n", preset.name, s.parameter, double(s.value));
        }
        // Fast chaos: the first response curve after the main LFO folds its sweep, so every
        // movement of the LFO goes up and down several times and each change of its shape is
        // heard at once.
        if (preset.fast)
        {
            SG* response = tree.root->get_SG(0, 35, 0, 0);
            if (response == nullptr)
            {
                std::fprintf(stderr, "make_factory_presets: no response curve\n");
                return 1;
            }
            auto pr = juce::parseXML(fast_response());
            response->load_XML_this_PRESET(pr.get(), true, false);
            if (list)
                std::printf("%s: response curve folded\n", preset.name);
        }
        juce::XmlElement element("PRESET");
        tree.root->fill_XML_KALP_PRESET(&element, 0, false);
        const juce::String header = juce::String::fromUTF8(tree.root->DEVICE_NAME) + "_PRESET";
        const juce::String text = tessmar::presets::encode_preset_text(header, juce::String(preset.name) + ".xml",
                                                                       element, preset.name, preset.tag);
        if (text.isEmpty())
        {
            std::fprintf(stderr, "make_factory_presets: \"%s\" could not be encoded\n", preset.name);
            return 1;
        }
        source << literal(text) << "    ,\n";
    }
    source << "};\n\nconst int PRESET_BUNDLE_COUNT = " << int(presets.size()) << ";\n";
    if (list)
        return 0;
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!out.replaceWithText(source, false, false, "\n"))
    {
        std::fprintf(stderr, "make_factory_presets: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
