// Host parameters: names, kinds, order and defaults; the per-block pull of host values; the push
// back around a preset load with its lock rules.
#include "preset_fixture.h"

#include "catalogue/UnitText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>

using namespace chain_test;

namespace
{

// A master generator at level 0 with a host index, unit, default and label.
std::string host_sg(int index, int sg, int host, int unit, int def, const std::string& label,
                    const std::string& extra = "")
{
    return sg_el(index, 0, sg, -1, -1,
                 "L=\"1\" GI=\"" + std::to_string(host) + "\" GJ=\"" + std::to_string(index) + "\" PV=\"" +
                     std::to_string(unit) + "\" PD=\"" + std::to_string(def) + "\" F=\"" + label + "\" " + extra);
}

std::string small_structure()
{
    // Every generator drives an effect parameter, so the rebuild keeps it.
    std::vector<std::string> fx;
    for (int i = 0; i < 6; ++i)
        fx.push_back(effect(i, 6, 0, 0, i));
    return kfx(
        "SHO=\"1\" H=\"Test Device\"",
        effects(fx) +
            structure(6, host_sg(0, 0, 7, 14, 25000, "MAIN:Volume", "GJN=\"2\"") +
                             host_sg(1, 1, 3, 11, 40000, "CHAOS;BYPASS::Whole effect bypass", "GJN=\"5\"") +
                             host_sg(2, 2, -1, 14, 0, "HIDDEN:x") + host_sg(3, 3, 5, 11, 60000, "*OTHER  NAME:x") +
                             host_sg(4, 4, 9, 10005, 50000, "+SLIDE UP:Morph") + host_sg(5, 5, 11, 82, 0, "FIVE:x")));
}

// A wrapper writes through the base class, without notifying anyone.
juce::AudioProcessorParameter& plain(juce::AudioProcessorParameter* param)
{
    return *param;
}

float structure_in(PresetRoot& r, int sg)
{
    return r.structure(0, sg)->data->SG_GUI_POS_CURRENT_IN;
}

} // namespace

TEST(HostParamName, LabelsGiveCapitalisedNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "*AMPLITUDE:NAME_MIDI Amplitude:SLAVE3::Set Amplitude of Chaos on MIDI", "Midi Amplitude" },
        { "CHAOS;BYPASS::Whole effect bypass", "Chaos Bypass" },
        { "+SLIDE UP:Morph:more", "Slide Up" },
        { "MAIN:Volume", "Main" },
        { "LEVEL;-CHAOS:x", "Level Chaos" },
        { "TWO  SPACES   HERE:x", "Two Spaces Here" },
        { "name_lower:x:name_FROM TAG", "From Tag" },
        { "", "" },
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(host_param_name_from_label(label), name) << label;
}

TEST(HostParams, SmallStructureGivesSortedRecordsOfBothKinds)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(small_structure()));
    r.make_params();

    // Host index -1 gets no record; the rest are in host-index order.
    ASSERT_EQ(r.records().size(), 5u);
    std::vector<std::string> names;
    for (auto* rec : r.records())
        names.push_back(rec->name);
    EXPECT_EQ(names, (std::vector<std::string> { "Chaos Bypass", "Other Name", "Main", "Slide Up", "Five" }));
    ASSERT_EQ(r.params.size(), 5u);
    for (size_t i = 0; i < r.params.size(); ++i)
    {
        EXPECT_EQ(r.params[i]->getParameterID(), juce::String(r.records()[i]->name));
        EXPECT_EQ(r.params[i]->getName(100), juce::String(r.records()[i]->name));
    }

    // Unit 11: two entries, the unit's texts at 0 and 1; default 0.4 gives index 0, 0.6 index 1.
    auto* bypass = r.record("Chaos Bypass");
    ASSERT_TRUE(bypass->is_choice && bypass->choice != nullptr);
    EXPECT_EQ(bypass->choice_count, 2);
    juce::String off, on;
    UNIT_get_LABEL(false, off, 11, 0.0f);
    UNIT_get_LABEL(false, on, 11, 1.0f);
    EXPECT_EQ(bypass->choice->choices, juce::StringArray(off, on));
    EXPECT_EQ(bypass->choice->getIndex(), 0);
    EXPECT_EQ(r.record("Other Name")->choice->getIndex(), 1);

    // Unit 14 and a library unit: floats over 0..100, default 100 x d, text from the unit table.
    for (const char* name : { "Main", "Slide Up" })
    {
        auto* rec = r.record(name);
        ASSERT_TRUE(!rec->is_choice && rec->param != nullptr) << name;
        EXPECT_EQ(rec->param->getNormalisableRange().start, 0.0f);
        EXPECT_EQ(rec->param->getNormalisableRange().end, 100.0f);
    }
    EXPECT_FLOAT_EQ(r.record("Main")->param->get(), 25.0f);
    EXPECT_FLOAT_EQ(r.record("Slide Up")->param->get(), 50.0f);
    juce::String text14, text7;
    UNIT_get_LABEL(false, text14, 14, 0.25f);
    UNIT_get_LABEL(false, text7, 7, 0.5f);
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(r.record("Main")->param)->getText(0.25f, 100), text14);
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(r.record("Slide Up")->param)->getText(0.5f, 100), text7);
}

TEST(HostParams, HostValuesReachTheStructureEveryBlock)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(small_structure()));
    r.make_params();

    r.record("Main")->param->setValueNotifyingHost(0.5f);
    r.record("Five")->choice->setValueNotifyingHost(0.5f); // index 2 of 5
    r.record("Chaos Bypass")->choice->setValueNotifyingHost(1.0f);
    r.root->HOST_PARAM_update_from_host(false, true);

    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.5f);
    EXPECT_FLOAT_EQ(structure_in(r, 5), 0.5f);
    EXPECT_FLOAT_EQ(structure_in(r, 1), 1.0f);
    EXPECT_TRUE(r.root->FORCE_REINIT);
    EXPECT_NE(r.record("Main")->host_change_ms, 0u);
    EXPECT_EQ(r.record("Five")->host_change_ms, 0u); // choices are never stamped

    // An unchanged value is skipped, unless forced.
    r.structure(0, 0)->data->SG_GUI_POS_CURRENT_IN = 0.1f;
    r.root->HOST_PARAM_update_from_host(false, false);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.1f);
    r.root->HOST_PARAM_update_from_host(true, false);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.5f);

    EXPECT_FLOAT_EQ(r.root->get_HOST_PARAM_shape_morph(r.record("Main")->master_index), 0.5f);
    EXPECT_FLOAT_EQ(r.root->get_HOST_PARAM_shape_morph(r.record("Five")->master_index), 0.5f);
    EXPECT_FLOAT_EQ(r.root->get_HOST_PARAM_shape_morph(999), 0.5f);
}

// The per-block read skips the records while no value moved; whichever way a value is written, the
// next read must still find it, also after reads that found nothing new.
TEST(HostParams, EveryWayOfWritingAValueReachesTheNextRead)
{
    using Write = std::function<void(PresetRoot&)>;
    const std::pair<const char*, Write> writers[] = {
        { "plain setValue", [](PresetRoot& r) { plain(r.record("Main")->param).setValue(0.75f); } },
        { "notifying host", [](PresetRoot& r) { r.record("Main")->param->setValueNotifyingHost(0.75f); } },
        { "assignment", [](PresetRoot& r) { *r.record("Main")->param = 75.0f; } },
    };
    for (const auto& [what, write] : writers)
    {
        PresetRoot r;
        ASSERT_TRUE(r.load(small_structure()));
        r.make_params();
        r.root->HOST_PARAM_update_from_host(false, false);
        r.root->HOST_PARAM_update_from_host(false, false);
        EXPECT_FLOAT_EQ(structure_in(r, 0), 0.25f) << what;

        write(r);
        plain(r.record("Five")->choice).setValue(0.25f); // index 1 of 5, without telling the host
        r.root->HOST_PARAM_update_from_host(false, false);
        EXPECT_FLOAT_EQ(structure_in(r, 0), 0.75f) << what;
        EXPECT_FLOAT_EQ(structure_in(r, 5), 0.25f) << what;

        // Nothing moved: the structure keeps a value the engine wrote meanwhile, unless forced.
        r.structure(0, 0)->data->SG_GUI_POS_CURRENT_IN = 0.1f;
        r.root->HOST_PARAM_update_from_host(false, false);
        EXPECT_FLOAT_EQ(structure_in(r, 0), 0.1f) << what;
        r.root->HOST_PARAM_update_from_host(true, false);
        EXPECT_FLOAT_EQ(structure_in(r, 0), 0.75f) << what;
    }
}

// The editor begins and ends a drag on the message thread while the audio thread reads the host
// values: the read sees the flag change without a race, keeps reading while the drag is held, and
// lands on the value the drag ended with.
TEST(HostParams, AGestureFromTheEditorThreadMeetsTheBlocksCleanly)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(small_structure()));
    r.make_params();
    KALP_HOST_PARAM* main = r.record("Main");
    ASSERT_NE(main, nullptr);

    std::atomic<bool> done { false };
    std::thread editor(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                main->gesture = true;
                main->param->setValueNotifyingHost(static_cast<float>(i % 10) / 10.0f);
                main->gesture = false;
                std::this_thread::yield();
            }
            main->param->setValueNotifyingHost(0.625f);
            done = true;
        });
    while (!done.load())
        r.root->HOST_PARAM_update_from_host(false, false);
    editor.join();
    r.root->HOST_PARAM_update_from_host(false, false);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.625f);

    // While a drag holds its value still, every read pushes it again over what the engine wrote;
    // once it ends, an unchanged value is left alone.
    main->gesture = true;
    main->param->setValueNotifyingHost(0.75f);
    for (int block = 0; block < 3; ++block)
    {
        r.root->HOST_PARAM_update_from_host(false, false);
        EXPECT_FLOAT_EQ(structure_in(r, 0), 0.75f) << block;
        r.structure(0, 0)->data->SG_GUI_POS_CURRENT_IN = 0.1f;
    }
    main->gesture = false;
    r.root->HOST_PARAM_update_from_host(false, false);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.1f);
}

// JUCE keeps a NaN that a host sets on a float parameter. The structure keeps the value it had:
// before, the NaN went in and, never equal to the last value, forced a full update every block.
TEST(HostParams, NanFromTheHostLeavesTheValueAsItWas)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(small_structure()));
    r.make_params();
    auto* main = r.record("Main");
    main->param->setValueNotifyingHost(0.5f);
    r.root->HOST_PARAM_update_from_host(false, false);
    ASSERT_FLOAT_EQ(structure_in(r, 0), 0.5f);

    plain(main->param).setValue(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(std::isnan(main->param->get())); // what a host's NaN leaves in the parameter
    for (int block = 0; block < 3; ++block)
    {
        r.root->FORCE_REINIT = false;
        r.root->HOST_PARAM_update_from_host(false, false);
        EXPECT_FLOAT_EQ(structure_in(r, 0), 0.5f) << block;
        EXPECT_FALSE(r.root->FORCE_REINIT) << block;
    }
    r.root->HOST_PARAM_update_from_host(true, false);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.5f);
    EXPECT_FLOAT_EQ(r.root->get_HOST_PARAM_shape_morph(main->master_index), 0.5f);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.5f);

    // The next number the host sets gets through as usual.
    plain(main->param).setValue(0.75f);
    r.root->HOST_PARAM_update_from_host(false, false);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.75f);
    EXPECT_TRUE(r.root->FORCE_REINIT);
}

TEST(HostParams, AfterPresetLoadRecentHostChangesWin)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(small_structure()));
    r.make_params();
    auto* main = r.record("Main");
    auto* slide = r.record("Slide Up");
    main->param->setValueNotifyingHost(0.8f);
    slide->param->setValueNotifyingHost(0.8f);
    const uint32_t now = juce::Time::getMillisecondCounter();
    main->host_change_ms = now - 3000;
    slide->host_change_ms = now - 12000;

    // The preset's values, as the loader leaves them in the structure.
    r.structure(0, 0)->data->SG_GUI_POS_CURRENT_IN = 0.3f;
    r.structure(0, 4)->data->SG_GUI_POS_CURRENT_IN = 0.3f;
    r.structure(0, 1)->data->SG_GUI_POS_CURRENT_IN = 1.0f;
    r.take_codes();
    r.root->HOST_PARAM_update_all_values_after_preset_Load(false);

    EXPECT_NEAR(main->param->get(), 80.0f, 1e-2f);
    EXPECT_NEAR(slide->param->get(), 30.0f, 1e-2f);
    EXPECT_EQ(r.record("Chaos Bypass")->choice->getIndex(), 1);
    const auto codes = r.take_codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 528), codes.end());
}

TEST(HostParams, LockModesKeepTheirGroups)
{
    PresetRoot r;
    ASSERT_TRUE(r.load(small_structure()));
    r.make_params();
    for (int sg : { 0, 1 })
        r.structure(0, sg)->data->SG_GUI_POS_CURRENT_IN = 0.9f;
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        m->data->SG_GUI_POS_CURRENT_IN = 0.9f;

    // Lock mode 1 protects lock codes 1, 3, 5 and 6: "Chaos Bypass" (5) keeps, "Main" (2) resets.
    r.root->LOCK_MODE = 1;
    r.root->HOST_PARAM_init_all_values_before_preset_Load(false);
    EXPECT_FLOAT_EQ(structure_in(r, 1), 0.9f);
    EXPECT_FLOAT_EQ(structure_in(r, 0), 0.25f);

    r.root->LOCK_MODE = -1;
    r.root->HOST_PARAM_init_all_values_before_preset_Load(false);
    EXPECT_FLOAT_EQ(structure_in(r, 1), 0.4f);
}

TEST(HostParams, DefaultStructureGivesUniqueNamedParameters)
{
    PresetRoot r;
    ASSERT_TRUE(r.load_default());
    r.make_params();

    int with_index = 0;
    for (SG* m : *r.root->MASTER_SG_CHAIN)
        with_index += m->data->SG_VPG[KALP_VPG_VST] != -1 ? 1 : 0;
    EXPECT_EQ(int(r.records().size()), with_index);
    EXPECT_EQ(r.params.size(), r.records().size());

    std::set<juce::String> ids;
    int last = -1;
    for (size_t i = 0; i < r.params.size(); ++i)
    {
        EXPECT_TRUE(ids.insert(r.params[i]->getParameterID()).second) << r.params[i]->getParameterID();
        EXPECT_GE(r.records()[i]->host_index, last);
        last = r.records()[i]->host_index;
    }
    auto* bypass = r.record("Chaos Bypass");
    ASSERT_NE(bypass, nullptr);
    EXPECT_TRUE(bypass->is_choice);
    EXPECT_NE(r.record("Chaos Voro"), nullptr);
}
