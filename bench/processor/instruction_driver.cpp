// Plays one factory preset in-process for a fixed number of host calls and counts only those calls
// under callgrind (collection is switched on around processBlock alone):
//   valgrind --tool=callgrind --collect-atstart=no instruction_driver "<preset>" <frames> <calls> [mode]
// The transport plays at 120 bpm in 4/4; mode "stopped" stops it, "nohead" gives no play head, and
// "dump" lists the processing nodes each sub-block runs before the counted calls. Instruction counts
// per call are steady from run to run, where times on a shared machine are not.
// A preset named "slot:TYPE" plays the default structure with one library slot of that type added
// (its catalogue defaults, switched on, fully wet), as the peer benchmark builds it; "slot:-1" the
// default structure alone; "none" the processor without a tree.
#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "default_structure.h"
#include "engine_access.h"
#include "root_engine.h"
#include "factory_render.h"
#include "rolling_head.h"
#include "structure_with.h"
#include "test_home.h"

#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// The nodes each chain evaluates, in order: what the counted calls run.
void dump_nodes(Engine_FX_Chain* c, int depth)
{
    if (c == nullptr)
        return;
    struct Name
    {
        char text[32];
    };
    auto name = [](const SG_Processor* p)
    {
        Name n {};
        if (p == nullptr || p->sg == nullptr || p->sg->data == nullptr)
            std::snprintf(n.text, sizeof n.text, "%s", p == nullptr ? "-" : "k");
        else
            std::snprintf(n.text, sizeof n.text, "L%d/F%d/S%d", p->sg->data->ID_LV, p->sg->data->ID_FX,
                          p->sg->data->ID_SG);
        return n;
    };
    for (SG_Processor* p : c->SG_PROC_ORDER)
    {
        if (p == nullptr || p->sg == nullptr || p->sg->data == nullptr || !p->active)
            continue;
        const SG_Data& d = *p->sg->data;
        std::printf("%*s%-14s mode %d op %2d settled %d per_sample %d sole %d need_all %d fx_active %d parent %s in:",
                    depth * 2, "", name(p).text, d.SG_MODE, p->proc_op, p->settled, p->per_sample, p->sole_consumer,
                    p->need_all, d.SG_FX_ACTIVE, name(p->parent).text);
        for (int k = 0; k < p->connected_count; ++k)
            std::printf(" %d=%s", p->connected_slots[k], name(p->connected_inputs[k]).text);
        std::printf("  steps %g %g %g trigs %d master %d\n", double(p->follower_steps[0]), double(p->follower_steps[1]),
                    double(p->follower_steps[2]), d.SG_GENERATES_KALP_TRIGS, d.SG_IS_CONNECTED_TO_MASTER);
    }
    for (Engine_FX_Chain* child : *c->FX_CHAIN)
        dump_nodes(child, depth + 1);
}

// The default structure with one more slot of `type` (none when negative).
std::unique_ptr<juce::XmlElement> structure_with(int type)
{
    return type < 0 ? default_structure_document() : processor_test::structure_with(type, type);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <preset> <frames> <calls> [stopped|nohead|dump]\n", argv[0]);
        return 2;
    }
    tessmar_test::enter_fresh_home();
    int status = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce_init;
        const juce::String preset = juce::String::fromUTF8(argv[1]);
        const bool slot = preset.startsWith("slot:");
        const bool none = preset == "none";
        const int index = slot || none ? 0 : tessmar_test::factory_preset_index(preset);
        const int frames = std::atoi(argv[2]);
        const int calls = std::atoi(argv[3]);
        const std::string mode = argc > 4 ? argv[4] : "";
        if (index < 0 || frames < 1 || frames > 512 || calls < 1 ||
            !(mode.empty() || mode == "stopped" || mode == "nohead" || mode == "dump"))
        {
            std::fprintf(stderr, "unknown preset, size or mode\n");
            status = 2;
        }
        else
        {
            tessmar_test::FactoryRig rig(index, frames);
            if (slot || none)
            {
                if (none)
                    rig.processor->set_engine(nullptr);
                else
                {
                    auto doc = structure_with(preset.fromFirstOccurrenceOf(":", false, false).getIntValue());
                    rig.processor->set_engine(std::make_unique<tessmar::RootEngine>(doc.get()));
                }
                rig.processor->prepareToPlay(tessmar_test::FactoryRig::rate, frames);
            }
            RollingHead head;
            head.playing = mode != "stopped";
            if (mode != "nohead")
                rig.processor->setPlayHead(&head);
            juce::AudioBuffer<float> b(2, frames);
            juce::MidiBuffer midi;
            auto fill = [&](int64_t at)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < frames; ++i)
                        b.setSample(ch, i, 0.4f * float(std::sin(0.0288 * double(at + i) * (ch + 1))));
            };
            // A second past the start-up crossfade, as in a running session.
            for (int64_t at = 0; at < 48000; at += frames)
            {
                fill(at);
                midi.clear(); // the plug-in's MIDI output of the last call
                rig.processor->processBlock(b, midi);
                head.samples += frames;
            }
            if (mode == "dump")
                dump_nodes(tessmar::test::chain_root(*rig.processor), 0);
            double sum = 0.0;
            int events = 0;
            for (int k = 0; k < calls; ++k)
            {
                fill(head.samples);
                midi.clear();
                CALLGRIND_TOGGLE_COLLECT;
                rig.processor->processBlock(b, midi);
                CALLGRIND_TOGGLE_COLLECT;
                head.samples += frames;
                events += midi.getNumEvents();
                sum += double(b.getSample(0, frames - 1));
            }
            std::printf("%s %d frames x %d calls, last-sample sum %.9g, %d MIDI events out\n", argv[1], frames, calls,
                        sum, events);
            rig.processor->setPlayHead(nullptr);
        }
    }
    tessmar_test::remove_fresh_home();
    return status;
}
