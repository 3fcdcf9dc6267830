// Preset commands through the rings: saves with their replies and the MIDI switch table, loads
// behind the fade, the preset list hand-over and the current-preset record.
#include "fake_play_head.h"
#include "loader_wait.h"
#include "editor_posts.h"
#include "platform_paths.h"
#include "preset_text.h"
#include "writes_fail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace tessmar_test;

namespace
{

struct PresetCommands : EditorPosts
{
    juce::File presets;

    void SetUp() override
    {
        EditorPosts::SetUp();
        juce::String plugin;
        _get_path_TORV_CURRENT_PLUGIN(plugin);
        presets = juce::File(plugin + "Presets");
        presets.deleteRecursively();
        ASSERT_TRUE(presets.createDirectory().wasOk());
    }
    void TearDown() override { presets.deleteRecursively(); }

    Replies save(const juce::String& path, float val1 = 0.0f, int g = 0)
    {
        auto* post = make_post(PostCode::save_preset, 1, 0, g, val1);
        post->text = text_copy(path.toRawUTF8());
        return run_and_write(post);
    }

    // A structure generator the preset stores.
    SG* stored_sg()
    {
        for (SG* s : *root().SG_CHAIN)
            if (s->data->SG_VPG[KALP_VPG_PRESET] >= 0 && s->data->SG_IS_CONNECTED_TO_MASTER != 0)
                return s;
        return nullptr;
    }

    void render(int blocks)
    {
        juce::AudioBuffer<float> b(2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            b.clear();
            tessmar_test::block_then_loads(p, b, midi);
        }
    }
};

} // namespace

TEST_F(PresetCommands, SaveWritesTheFileAndTellsThePresetBar)
{
    struct Row
    {
        juce::String relative;
        float val1;
        juce::String shown;
    };
    const Row rows[] = {
        { "Song.txt", 0.0f, "Song" },
        { "Pack1/Song.txt", 0.6f, "/Pack1/Song" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.relative);
        const juce::File file = presets.getChildFile(row.relative);
        const Replies r = save(file.getFullPathName(), row.val1);
        EXPECT_TRUE(file.existsAsFile());
        EXPECT_TRUE(file.loadFileAsString().startsWith("TORV Tessmar_PRESET:"));
        ASSERT_EQ(r.count(PostCode::preset_shown), 1);
        ASSERT_EQ(r.count(PostCode::preset_saved), 1);
        EXPECT_EQ(juce::String::fromUTF8(r.last(PostCode::preset_shown)->text), row.shown);
        EXPECT_EQ(juce::String::fromUTF8(r.last(PostCode::preset_saved)->text), file.getFullPathName());
    }
    // The pack's folder name is the display prefix stored in the text.
    EXPECT_TRUE(presets.getChildFile("Pack1/Song.txt").loadFileAsString().contains(":END/Pack1/Song("));
}

TEST_F(PresetCommands, SaveRebuildsTheMidiSwitchTableUnlessSilent)
{
    EXPECT_EQ(p.snapshot().midi_preset_table.count, 0);
    const Replies silent = save(presets.getChildFile("=5 Quiet.txt").getFullPathName(), 0.0f, 1);
    EXPECT_TRUE(presets.getChildFile("=5 Quiet.txt").existsAsFile());
    EXPECT_EQ(silent.posts.size(), 0u);
    EXPECT_EQ(p.snapshot().midi_preset_table.count, 0);

    save(presets.getChildFile("=7 Loud.txt").getFullPathName());
    EXPECT_EQ(p.snapshot().midi_preset_table.count, 2);
}

TEST_F(PresetCommands, SaveOutsideThePresetsFolderWritesNothing)
{
    const juce::File outside = presets.getParentDirectory().getChildFile("Outside.txt");
    for (const juce::String& path : { outside.getFullPathName(), presets.getFullPathName() + "/../Outside.txt" })
    {
        save(path);
        EXPECT_FALSE(outside.exists()) << path;
    }
    // Without a path the command does nothing at all.
    EXPECT_EQ(run_and_write(make_post(PostCode::save_preset)).posts.size(), 0u);
}

// A save that writes no file says why (541) instead of showing and listing a preset that does not
// exist (507, 508); the engine keeps the name and edited flag its preset had before the save.
TEST_F(PresetCommands, AFailedSaveSaysWhyAndKeepsThePreviousPreset)
{
    const juce::String long_name = juce::String::repeatedString("x", 260);
    struct Row
    {
        const char* what;
        juce::String relative;
        float val1;
        std::function<void()> make;
        bool size_limit; // every write of the process stops at 0 bytes while the file is written
        const char* reason;
    };
    const Row rows[] = {
        { "a folder at the path", "Song.txt", 0.0f,
          [&] { ASSERT_TRUE(presets.getChildFile("Song.txt").createDirectory()); }, false,
          "a folder already has this name" },
        { "a name longer than the file system allows", long_name + ".txt", 0.0f, [] {}, false,
          "the name is too long for this disk" },
        // The tests run as root, whom a read-only folder does not stop: a file-size limit stands in
        // for a folder that takes no bytes (a full disk fails the same way).
        { "a folder that takes no bytes (file-size limit)", "Song.txt", 0.0f, [] {}, true,
          "the file is larger than this disk or system allows" },
        // ... and a pack "folder" that is a regular file stands in for one that cannot be created.
        { "a pack folder that cannot be made (a file has its name)", "Pack1/Song.txt", 0.6f,
          [&] { ASSERT_TRUE(presets.getChildFile("Pack1").replaceWithText("not a folder")); }, false,
          "output folder doesn't exist" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        presets.deleteRecursively();
        ASSERT_TRUE(presets.createDirectory().wasOk());
        row.make();
        auto* name = make_post(PostCode::set_preset_name);
        name->text = text_copy("Old");
        run(name);
        run(make_post(PostCode::preset_modified, 1));
        const int table_before = p.snapshot().midi_preset_table.count;

        // What the bar posts for a save under a new name.
        const juce::File file = presets.getChildFile(row.relative);
        p.get_file_writer().hold(true);
        auto* save_post = make_post(PostCode::save_preset, 1, 0, 0, row.val1);
        save_post->text = text_copy(file.getFullPathName().toRawUTF8());
        send(save_post);
        auto* new_name = make_post(PostCode::set_preset_name);
        new_name->text = text_copy(row.relative.upToLastOccurrenceOf(".", false, false).toRawUTF8());
        send(new_name);
        send(make_post(PostCode::preset_modified, 0));
        Replies r = exchange();
        {
            std::optional<ScopedWritesFail> limit;
            if (row.size_limit)
                limit.emplace();
            p.get_file_writer().hold(false);
            ASSERT_TRUE(p.finish_file_writes());
        }
        Replies after = exchange();
        r.posts.insert(r.posts.end(), after.posts.begin(), after.posts.end());
        after.posts.clear();

        EXPECT_EQ(r.codes(), std::vector<int> { PostCode::save_failed });
        if (const auto* failed = r.first(PostCode::save_failed))
        {
            EXPECT_EQ(juce::String::fromUTF8(failed->text), row.reason);
            EXPECT_EQ(failed->e, 1);
        }
        const auto record = engine().current_preset();
        EXPECT_EQ(record.name, "Old");
        EXPECT_TRUE(record.first_flag);
        EXPECT_EQ(p.snapshot().midi_preset_table.count, table_before);
        EXPECT_FALSE(file.existsAsFile());
        // Nothing half-written is left behind.
        for (const auto& f : presets.findChildFiles(juce::File::findFiles, true, "*"))
            EXPECT_FALSE(f.getFileName().startsWithChar('.')) << f.getFullPathName();
    }

    // A load asked for after the failed save keeps its own name; the reply says the name did not
    // go back.
    presets.deleteRecursively();
    ASSERT_TRUE(presets.createDirectory().wasOk());
    ASSERT_TRUE(presets.getChildFile("Song.txt").createDirectory());
    p.get_file_writer().hold(true);
    auto* save_post = make_post(PostCode::save_preset, 1);
    save_post->text = text_copy(presets.getChildFile("Song.txt").getFullPathName().toRawUTF8());
    send(save_post);
    auto* load = make_post(PostCode::load_preset, 3);
    load->text = text_copy(presets.getChildFile("Other.txt").getFullPathName().toRawUTF8());
    send(load);
    auto* other = make_post(PostCode::set_preset_name);
    other->text = text_copy("Other");
    send(other);
    exchange();
    p.get_file_writer().hold(false);
    ASSERT_TRUE(p.finish_file_writes());
    const Replies r = exchange();
    ASSERT_EQ(r.count(PostCode::save_failed), 1);
    EXPECT_EQ(r.first(PostCode::save_failed)->e, 0);
    EXPECT_EQ(engine().current_preset().name, "Other");

    // The longest name the file system takes still saves: the temporary file beside it is named
    // to fit too.
    const juce::File longest = presets.getChildFile(juce::String::repeatedString("y", 251) + ".txt");
    const Replies saved = save(longest.getFullPathName());
    EXPECT_TRUE(longest.existsAsFile());
    EXPECT_EQ(saved.count(PostCode::save_failed), 0);
    EXPECT_EQ(saved.count(PostCode::preset_saved), 1);
}

TEST_F(PresetCommands, RestoringFactoryPresetsWritesOnlyTheMissingOnes)
{
    const juce::File mine = presets.getChildFile("CHAOS FAST Level 1dB.txt");
    ASSERT_TRUE(mine.replaceWithText("my own edit"));
    const Replies r = run_and_write(make_post(PostCode::write_factory_presets));
    ASSERT_EQ(r.count(PostCode::preset_list_rebuild), 1);
    EXPECT_EQ(r.last(PostCode::preset_list_rebuild)->a, -1);
    EXPECT_EQ(r.last(PostCode::preset_list_rebuild)->d, -1);
    EXPECT_EQ(mine.loadFileAsString(), "my own edit");
    const juce::File init = presets.getChildFile("INIT.txt");
    EXPECT_TRUE(init.loadFileAsString().startsWith("TORV Tessmar_PRESET:"));
    EXPECT_GE(presets.getNumberOfChildFiles(juce::File::findFiles, "*.txt"), 14);
}

// The callback only hands over what the commands write: with the writer held, no file changes and
// no reply goes out; once the files are written the replies follow, in command order.
TEST_F(PresetCommands, FileCommandsWriteOffTheCallbackAndReplyOnceWritten)
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    const juce::File preference(prefs + "fastanimation.txt");
    preference.deleteFile();
    const juce::File song = presets.getChildFile("=9 Song.txt");
    const juce::File init = presets.getChildFile("INIT.txt");
    init.deleteFile();
    const int table_before = p.snapshot().midi_preset_table.count;

    p.get_file_writer().hold(true);
    auto* save_post = make_post(PostCode::save_preset, 1);
    save_post->text = text_copy(song.getFullPathName().toRawUTF8());
    send(save_post);
    send(make_post(PostCode::set_preference, 13, 0));
    send(make_post(PostCode::write_factory_presets));
    const Replies during = exchange();
    EXPECT_EQ(during.posts.size(), 0u);
    EXPECT_FALSE(song.exists());
    EXPECT_FALSE(preference.exists());
    EXPECT_FALSE(init.exists());
    EXPECT_EQ(p.snapshot().midi_preset_table.count, table_before);
    EXPECT_TRUE(p.snapshot().fast_animation_option);

    p.get_file_writer().hold(false);
    ASSERT_TRUE(p.finish_file_writes());
    const Replies after = exchange();
    EXPECT_EQ(after.codes(), std::vector<int>({ PostCode::preset_shown, PostCode::preset_saved,
                                                PostCode::preference_changed, PostCode::preset_list_rebuild }));
    EXPECT_TRUE(song.loadFileAsString().startsWith("TORV Tessmar_PRESET:"));
    EXPECT_EQ(preference.loadFileAsString(), "OFF");
    EXPECT_FALSE(p.snapshot().fast_animation_option);
    EXPECT_TRUE(init.existsAsFile());
    EXPECT_EQ(p.snapshot().midi_preset_table.count, table_before + 1);
}

// A load on the engine thread that finds no user-lock file counts every slot as locked and leaves
// the new file of 256 "1" to the writer.
TEST_F(PresetCommands, MissingUserLockFileIsCreatedByTheWriter)
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    const juce::File lock(prefs + "userlock.txt");
    ASSERT_TRUE(lock.deleteFile());
    p.get_file_writer().hold(true);
    bool flags[256] = {};
    root()._TORV_get_all_lock_user(flags);
    EXPECT_TRUE(std::all_of(std::begin(flags), std::end(flags), [](bool f) { return f; }));
    EXPECT_FALSE(lock.exists());
    p.get_file_writer().hold(false);
    ASSERT_TRUE(p.finish_file_writes());
    EXPECT_EQ(lock.loadFileAsString(), juce::String::repeatedString("1", 256));
}

// A save through the writer gives the file the engine's own save gives, byte for byte.
TEST_F(PresetCommands, SavedFileEqualsTheEnginesOwnSave)
{
    struct Row
    {
        const char* relative;
        float val1;
        int user, favourite;
        const char* prefix;
    };
    const Row rows[] = {
        { "Song.txt", 0.0f, 1, 0, nullptr },
        { "Fav.txt", 0.0f, 0, 1, "Pre " },
        { "Pack1/Song.txt", 0.6f, 1, 1, nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.relative);
        const juce::File via_writer = presets.getChildFile("writer").getChildFile(row.relative);
        const juce::File direct = presets.getChildFile("direct").getChildFile(row.relative);
        ASSERT_TRUE(via_writer.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(direct.getParentDirectory().createDirectory().wasOk());
        // The archive stores the time of the save to the second (JUCE's zip writer does not halve the
        // seconds as the format's two-second steps would): both saves must fall into one second.
        for (int attempt = 0;; ++attempt)
        {
            const auto step = [] { return juce::Time::currentTimeMillis() / 1000; };
            const auto before = step();
            auto* post = make_post(PostCode::save_preset, row.user, row.favourite, 0, row.val1);
            post->text = text_copy(via_writer.getFullPathName().toRawUTF8());
            if (row.prefix != nullptr)
                post->payload = text_copy(row.prefix);
            run_and_write(post);
            const juce::String folder =
                row.val1 > 0.5f ? "/" + direct.getParentDirectory().getFileName() + "/" : juce::String();
            ASSERT_TRUE(root().Save_TORV_Preset(direct.getFullPathName(), row.user == 1,
                                                row.prefix != nullptr ? juce::String(row.prefix) : folder,
                                                row.favourite == 1));
            if (step() != before && attempt < 3)
                continue;
            juce::MemoryBlock a, b;
            ASSERT_TRUE(via_writer.loadFileAsData(a));
            ASSERT_TRUE(direct.loadFileAsData(b));
            EXPECT_EQ(a, b);
            break;
        }
    }
}

TEST_F(PresetCommands, LoadRequestFadesOutLoadsAndFadesIn)
{
    SG* s = stored_sg();
    ASSERT_NE(s, nullptr);
    s->data->SG_GUI_POS_CURRENT_IN = 0.3f;
    const juce::File file = presets.getChildFile("Recall.txt");
    save(file.getFullPathName());
    s->data->SG_GUI_POS_CURRENT_IN = 0.8f;

    p.prepareToPlay(48000.0, 512);
    auto* load = make_post(PostCode::load_preset);
    load->text = text_copy(file.getFullPathName().toRawUTF8());
    const char latin[] = { 'C', static_cast<char>(0xE9), 0 }; // "Cé" in eight-bit text
    load->payload = text_copy(latin);
    const Replies r = run(load);
    EXPECT_TRUE(p.snapshot().preset_load_pending);
    EXPECT_EQ(p.snapshot().preset_load_hold, 8160);
    EXPECT_EQ(p.snapshot().preset_load_path, file.getFullPathName());
    EXPECT_EQ(p.snapshot().preset_load_name, juce::String::fromUTF8("C\xc3\xa9"));
    EXPECT_EQ(r.count(PostCode::parameter_value), 1);
    EXPECT_FLOAT_EQ(s->data->SG_GUI_POS_CURRENT_IN, 0.8f);

    render(40); // fade out, 0.17 s of hold, the load and the fade in
    EXPECT_FALSE(p.is_preset_load_running());
    EXPECT_NEAR(s->data->SG_GUI_POS_CURRENT_IN, 0.3f, 1e-4f);
}

// A save whose copy no longer fits the room the processor keeps for it (a curve drawn far longer
// since the last document) is copied by the writer through the engine's owner, and a preset load
// asked for right after it, as the bar asks when it auto-saves the preset it leaves, waits for that
// copy: the file is the engine's own save of the preset left, not of the one loaded.
TEST_F(PresetCommands, ASaveThatOutgrewItsRoomKeepsThePresetItLeaves)
{
    const juce::File other = presets.getChildFile("Other.txt");
    save(other.getFullPathName());
    // The stored generator's first curve, drawn anew with `n` segments.
    const auto lengthen = [this](int n)
    {
        SG* s = stored_sg();
        KALP_SHAPE_Store* curve = s != nullptr && s->shape_count() > 0 ? (*s->SG_LFO_SHAPE)[0] : nullptr;
        if (curve == nullptr)
            return 0;
        curve->clear_segments();
        for (int k = 0; k < n; ++k)
            curve->push_segment(new KALP_SHAPE_SEGMENT_Store(float(k) / float(n), float(k % 9) / 9.0f, 0.4f, 0.6f,
                                                             float(k + 1) / float(n), float((k + 1) % 9) / 9.0f));
        s->Update_Morph();
        return curve->size();
    };
    const auto first_curve_length = [this] { return (*stored_sg()->SG_LFO_SHAPE)[0]->size(); };
    const juce::File left = presets.getChildFile("Left.txt");
    const juce::File direct = presets.getChildFile("direct").getChildFile("Left.txt");
    ASSERT_TRUE(direct.getParentDirectory().createDirectory().wasOk());
    constexpr int kLonger = 12000;
    ASSERT_EQ(lengthen(kLonger), kLonger);
    p.prepareToPlay(48000.0, 512);
    p.get_file_writer().hold(true);
    auto* save_post = make_post(PostCode::save_preset, 1);
    save_post->text = text_copy(left.getFullPathName().toRawUTF8());
    send(save_post);
    auto* load = make_post(PostCode::load_preset);
    load->text = text_copy(other.getFullPathName().toRawUTF8());
    send(load);
    render(40); // past the fade out and the hold: the load waits for the save's copy
    EXPECT_TRUE(p.snapshot().preset_load_pending);
    EXPECT_EQ(first_curve_length(), kLonger);
    ASSERT_TRUE(root().Save_TORV_Preset(direct.getFullPathName(), true, {}, false));
    p.get_file_writer().hold(false);
    ASSERT_TRUE(p.finish_file_writes());
    render(40);
    EXPECT_FALSE(p.is_preset_load_running());
    EXPECT_LT(first_curve_length(), kLonger) << "the load came after the save";

    // The files' archives stamp the second they were written: their documents are compared.
    std::unique_ptr<juce::XmlElement> a, b;
    ASSERT_EQ(tessmar::presets::decode_preset_text(left.loadFileAsString(), {}, a), tessmar::presets::LOAD_OK);
    ASSERT_EQ(tessmar::presets::decode_preset_text(direct.loadFileAsString(), {}, b), tessmar::presets::LOAD_OK);
    EXPECT_EQ(a->toString(), b->toString());
}

namespace
{

// What a plug-in wrapper hears from the processor while presets load: edits of single parameters
// (with their gestures) and program changes.
struct WrapperEar : juce::AudioProcessorListener
{
    std::atomic<int> edits { 0 }, gestures { 0 }, program_changes { 0 };
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++edits; }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        program_changes += details.programChanged ? 1 : 0;
    }
};

struct HostValues : PresetCommands
{
    WrapperEar ear;
    FakePlayHead head;

    void SetUp() override
    {
        PresetCommands::SetUp();
        p.Create_factory_presets_from_bundle(false);
        head.info.setBpm(120.0);
        head.info.setIsPlaying(true);
        p.setPlayHead(&head);
        p.prepareToPlay(48000.0, 512);
        render(2);
        p.addListener(&ear);
    }
    void TearDown() override
    {
        p.removeListener(&ear);
        p.setPlayHead(nullptr);
        PresetCommands::TearDown();
    }

    // Loads a preset as the preset bar asks for it, and plays until it is in.
    void load_from_bar(const juce::String& name)
    {
        auto* load = make_post(PostCode::load_preset);
        load->text = text_copy(presets.getChildFile(name + ".txt").getFullPathName().toRawUTF8());
        load->payload = text_copy(name.toRawUTF8());
        run(load);
        render(40);
        ASSERT_FALSE(p.is_preset_load_running());
    }

    // The tree's value of host parameter i (its master's), and the value its structure generator
    // plays (which the chaos walk moves for Morph).
    float engine_value(size_t i)
    {
        return master((*root().HOST_PARAM_vector)[i]->master_index)->data->SG_GUI_POS_CURRENT_IN;
    }
    float played(size_t i)
    {
        const SG_Data& m = *master((*root().HOST_PARAM_vector)[i]->master_index)->data;
        return root().get_SG(m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG)->data->SG_GUI_POS_CURRENT_IN;
    }
    // Every host parameter shows the tree's value (a float to its 0.01 step of 0..100, a choice at
    // the entry the value falls on).
    void expect_host_shows_the_engines_values()
    {
        const auto& records = *root().HOST_PARAM_vector;
        for (size_t i = 0; i < records.size(); ++i)
        {
            SCOPED_TRACE(records[i]->name);
            const float v = engine_value(i), shown = host_value(records[i]);
            if (records[i]->is_choice)
            {
                // The entry a value falls on, as the tree reads it.
                const int n = records[i]->choice_count;
                const auto entry = [n](float x) {
                    return x >= 1.0f   ? n - 1
                           : x <= 0.0f ? 0
                                       : int(std::floor((x + 0.5f / float(n - 1)) * float(n - 1)));
                };
                EXPECT_EQ(entry(shown), entry(v));
            }
            else
            {
                EXPECT_NEAR(shown, v, 5.1e-5f);
            }
        }
    }
    int moved_from(const std::vector<float>& before)
    {
        const auto now = host_values();
        int moved = 0;
        for (size_t i = 0; i < now.size(); ++i)
            moved += now[i] != before[i] ? 1 : 0;
        return moved;
    }
    std::vector<float> host_values()
    {
        std::vector<float> out;
        for (const auto* rec : *root().HOST_PARAM_vector)
            out.push_back(host_value(rec));
        return out;
    }
};

} // namespace

// A preset loaded from the bar, a state the host restores and the command that pushes every value
// reach the wrapper as one program change each (on which it makes its host read every value), with
// no edit of single parameters, which a host would record as automation; afterwards every host
// parameter shows the tree's value.
TEST_F(HostValues, ALoadOrRestoreReachesTheWrapperAsOneProgramChange)
{
    const auto init = host_values();
    load_from_bar("GAUGE TEST 6dB");
    EXPECT_EQ(ear.program_changes.load(), 1);
    EXPECT_EQ(ear.edits.load(), 0);
    EXPECT_EQ(ear.gestures.load(), 0);
    expect_host_shows_the_engines_values();
    EXPECT_GE(moved_from(init), 3) << "the preset changes what the host shows";

    juce::MemoryBlock state;
    p.getStateInformation(state);
    load_from_bar("INIT");
    EXPECT_EQ(ear.program_changes.load(), 2);
    EXPECT_EQ(host_values(), init);

    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(ear.program_changes.load(), 3);
    render(1); // the tree takes the host's values in, as every block
    expect_host_shows_the_engines_values();
    EXPECT_GE(moved_from(init), 3) << "the restored state changes what the host shows";

    run(make_post(PostCode::push_host_values));
    p.message_timer().timerCallback(); // the processor's timer tells the host
    EXPECT_EQ(ear.program_changes.load(), 4);
    EXPECT_EQ(ear.edits.load(), 0);
    EXPECT_EQ(ear.gestures.load(), 0);
}

// What the callback's commands raise for the host (every value pushed, a preset load asked for, the
// shape editor closed) reaches the wrapper from the message thread, when the processor's timer
// comes, and never from the audio thread: JUCE takes its listener lock to tell the host, and a
// wrapper may post a message there.
TEST_F(HostValues, NoticesOfTheCallbacksCommandsReachTheWrapperOnTheMessageThread)
{
    struct ThreadEar : juce::AudioProcessorListener
    {
        std::atomic<int> elsewhere { 0 }, programs { 0 }, states { 0 };
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            elsewhere += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
            programs += details.programChanged ? 1 : 0;
            states += details.nonParameterStateChanged ? 1 : 0;
        }
    } heard;
    ASSERT_TRUE(juce::MessageManager::existsAndIsCurrentThread());
    SG* s = stored_sg();
    ASSERT_NE(s, nullptr);
    const SG_Data& d = *s->data;
    p.addListener(&heard);
    send(make_post(PostCode::push_host_values));
    auto* load = make_post(PostCode::load_preset);
    load->text = text_copy(presets.getChildFile("INIT.txt").getFullPathName().toRawUTF8());
    send(load);
    send(make_sg_post(PostCode::open_shape_editor, d.ID_RK, d.ID_LV, d.ID_FX, d.ID_SG));
    send(make_post(PostCode::close_shape_editor));
    std::thread audio(
        [this]
        {
            juce::AudioBuffer<float> b(2, 512);
            juce::MidiBuffer midi;
            for (int i = 0; i < 2; ++i)
                p.processBlock(b, midi);
        });
    audio.join();
    EXPECT_EQ(heard.elsewhere.load(), 0);
    EXPECT_EQ(heard.programs.load() + heard.states.load(), 0) << "told before the timer came";

    p.message_timer().timerCallback();
    p.removeListener(&heard);
    EXPECT_EQ(heard.elsewhere.load(), 0);
    EXPECT_EQ(heard.programs.load(), 1);
    EXPECT_EQ(heard.states.load(), 1);
}

// While the host plays, the values a load pushed are not taken for the host's own: a second preset
// loaded within ten seconds sets every value of its own. A value the host itself moved just before
// a load keeps what the host shows, and the tree plays that value.
TEST_F(HostValues, LoadsInARowTakeEffectAndAValueTheHostJustMovedKeepsPlaying)
{
    const auto init = host_values();
    load_from_bar("CHAOS FAST Level 6dB");
    const auto chaos = host_values();
    int floats_moved = 0;
    for (size_t i = 0; i < init.size(); ++i)
        floats_moved += !(*root().HOST_PARAM_vector)[i]->is_choice && init[i] != chaos[i] ? 1 : 0;
    ASSERT_GE(floats_moved, 1);
    render(4);
    load_from_bar("INIT");
    EXPECT_EQ(host_values(), init);
    expect_host_shows_the_engines_values();

    // A float parameter the preset sets, moved by the host's automation between two blocks.
    const auto& records = *root().HOST_PARAM_vector;
    size_t at = 0;
    while (at < records.size() && (records[at]->is_choice || init[at] == chaos[at]))
        ++at;
    ASSERT_LT(at, records.size());
    SCOPED_TRACE(records[at]->name);
    auto* moved = p.getParameters()[static_cast<int>(at)];
    moved->setValueNotifyingHost(0.37f);
    render(2);
    load_from_bar("CHAOS FAST Level 6dB");
    EXPECT_NEAR(moved->getValue(), 0.37f, 5.1e-5f);
    EXPECT_NEAR(played(at), moved->getValue(), 1e-6f);
    expect_host_shows_the_engines_values();
}

TEST_F(PresetCommands, LoadRequestWithoutNameOrFileStillFades)
{
    p.prepareToPlay(44100.0, 512);
    auto* load = make_post(PostCode::load_preset);
    load->text = text_copy(presets.getChildFile("Missing.txt").getFullPathName().toRawUTF8());
    run(load);
    EXPECT_EQ(p.snapshot().preset_load_hold, 7497);
    EXPECT_EQ(p.snapshot().preset_load_name, "");
    render(40);
    EXPECT_FALSE(p.is_preset_load_running());

    // Without a path nothing is requested.
    run(make_post(PostCode::load_preset));
    EXPECT_FALSE(p.snapshot().preset_load_pending);
}

TEST_F(PresetCommands, PresetListHandOver)
{
    auto list = std::make_shared<juce::Array<PresetInfo>>();
    list->add({ "Pad", "A10", "/p/Pad.txt" });
    list->add({ "Lead", "A11", "/p/Lead.txt" });
    auto* post = make_post(PostCode::set_preset_list);
    post->payload = new PresetListHolder { list };
    run(post);
    // The list is kept as it came, uncopied: the engine thread only changes places with it.
    EXPECT_EQ(list.use_count(), 2);
    ASSERT_EQ(p.snapshot().preset_list.size(), 2);
    EXPECT_EQ(p.snapshot().preset_list[1].path, "/p/Lead.txt");

    // An empty list leaves the kept one; its holder goes back with the post, and is freed once the
    // message thread empties the bin.
    auto empty = std::make_shared<juce::Array<PresetInfo>>();
    post = make_post(PostCode::set_preset_list);
    post->payload = new PresetListHolder { empty };
    run(post);
    p.empty_post_bin();
    EXPECT_EQ(empty.use_count(), 1);
    EXPECT_EQ(p.snapshot().preset_list.size(), 2);

    // A new list replaces the kept one, which leaves with the post.
    auto next = std::make_shared<juce::Array<PresetInfo>>();
    next->add({ "Bass", "A12", "/p/Bass.txt" });
    post = make_post(PostCode::set_preset_list);
    post->payload = new PresetListHolder { next };
    run(post);
    p.empty_post_bin();
    EXPECT_EQ(list.use_count(), 1);
    ASSERT_EQ(p.snapshot().preset_list.size(), 1);
    EXPECT_EQ(p.snapshot().preset_list[0].path, "/p/Bass.txt");

    // A holder without a list, and a post without a holder.
    post = make_post(PostCode::set_preset_list);
    post->payload = new PresetListHolder {};
    run(post);
    run(make_post(PostCode::set_preset_list));
    EXPECT_EQ(p.snapshot().preset_list.size(), 1);
}

TEST_F(PresetCommands, CurrentPresetRecordAndLockMode)
{
    auto* name = make_post(PostCode::set_preset_name);
    name->text = text_copy("Warm Pad");
    run(name);
    for (const auto& [code, e] : std::vector<std::pair<int, int>> { { PostCode::preset_third_flag, 1 },
                                                                    { PostCode::preset_fourth_flag, 1 },
                                                                    { PostCode::set_preset_number, 12 },
                                                                    { PostCode::preset_modified, 1 },
                                                                    { PostCode::preset_favourite, 1 },
                                                                    { PostCode::set_lock_mode, 2 } })
        run(make_post(code, e));
    auto record = engine().current_preset();
    EXPECT_EQ(record.name, "Warm Pad");
    EXPECT_TRUE(record.first_flag && record.second_flag && record.third_flag && record.fourth_flag);
    EXPECT_EQ(record.number, 12);
    EXPECT_EQ(p.snapshot().lock_mode, 2);
    EXPECT_EQ(root().LOCK_MODE, 2);

    // "*" and "FV" are what the host state stores.
    juce::XmlElement xml("PRESET");
    root().fill_XML_KALP_PRESET(&xml, 0, true);
    EXPECT_EQ(xml.getFirstChildElement()->getStringAttribute("LP"), "*Warm Pad");
    EXPECT_EQ(xml.getFirstChildElement()->getIntAttribute("FV"), 1);

    for (const int code : { PostCode::preset_third_flag, PostCode::preset_fourth_flag, PostCode::preset_modified,
                            PostCode::preset_favourite })
        run(make_post(code, 2)); // only 1 sets a flag
    record = engine().current_preset();
    EXPECT_FALSE(record.first_flag || record.second_flag || record.third_flag || record.fourth_flag);
}

TEST_F(PresetCommands, ElementRefreshNeedsHostParameters)
{
    root().HOST_PARAM_create_vector();
    ASSERT_NE(root().HOST_PARAM_vector, nullptr);
    const Replies r = run(make_post(PostCode::refresh_elements));
    EXPECT_EQ(r.count(PostCode::show_hide_changed), 2);
    EXPECT_EQ(r.first(PostCode::show_hide_changed)->a, -1);
}
