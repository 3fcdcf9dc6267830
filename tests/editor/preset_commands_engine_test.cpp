// The preset bar's commands with the real engine behind an open editor, its audio thread stepped by
// the test: a chosen preset reaches a host parameter, an auto-save replaces the left file only when
// the engine writes it, a failed replace keeps the old file, an export lands on the Desktop (or
// HOME) and stays out of the list, a whole long path reaches the engine, and names from host state
// never lead out of the presets folder.
#include "../processor/loader_wait.h"
#include <algorithm>
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "gui/async_boxes.h"
#include "gui/x11_host.h"
#include "open_editor.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "post_fixtures.h"
#include "preferences.h"
#include "preset_text.h"
#include "recording_parent.h"
#include "root_engine.h"
#include "widgets/preset_menu.h"
#include "writes_fail.h"
#include "gui_command_ids.h"

#include "Engine_FX_Chain.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{

using tessmar::gui::AsyncBoxes;
using tessmar_test::answer_box;

struct Seen
{
    std::vector<POST_RECORD> posts;
    std::vector<juce::String> texts;
};

void record(void* self, const POST_RECORD& p)
{
    auto* seen = static_cast<Seen*>(self);
    seen->posts.push_back(p);
    seen->texts.push_back(p.text != nullptr ? juce::String::fromUTF8(p.text) : juce::String());
}

juce::String base64_of(const juce::File& f)
{
    return f.loadFileAsString().fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false);
}

juce::MemoryBlock bytes_of(const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData(m);
    return m;
}

// The preset entries the preset menu ticks, as "Submenu/Entry" (options and submenus left out).
std::vector<juce::String> ticked_presets(tessmar::gui::KALP_SG_SELECTOR& selector)
{
    namespace menu = tessmar::gui::preset_menu;
    juce::PopupMenu built;
    auto options = menu::read_options(juce::File::getSpecialLocation(juce::File::tempDirectory), false);
    std::vector<juce::String> ticked;
    if (!menu::build(selector, selector.get_current_preset_name(), options, built))
        return ticked;
    const std::function<void(const juce::PopupMenu&, const juce::String&)> walk =
        [&](const juce::PopupMenu& m, const juce::String& path)
    {
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                walk(*item.subMenu, path + item.text + "/");
            else if (item.isTicked && item.itemID < menu::id_reveal)
                ticked.push_back(path + item.text);
        }
    };
    walk(built, {});
    return ticked;
}

class BarCommandsWithEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        tessmar_test::close_all_boxes();
        presets = KALP_GUI_PRESET::presets_folder();
        processor.prepareToPlay(48000.0, 256);
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
        ASSERT_NE(open->editor, nullptr);
        round_trip();
        run_blocks(4);
    }
    void TearDown() override
    {
        tessmar_test::close_all_boxes();
        processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
        chmod(presets.getFullPathName().toRawUTF8(), 0755);
        open.reset();
        presets.deleteRecursively();
    }

    KALP_GUI_PRESET& bar() { return *open->editor->main_frame->preset_bar; }

    // The bar's posts go to the engine, which runs them and finishes its file writes; the replies
    // come back to the editor.
    void round_trip()
    {
        tessmar_test::deliver_posts();
        open->editor->timerCallback();
        processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        ASSERT_TRUE(processor.finish_file_writes());
        processor.COMMAND_RING_Main_POST_Routine_ENGINE(false);
        open->editor->timerCallback();
        tessmar_test::deliver_posts();
    }
    void run_blocks(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            tessmar_test::block_then_loads(processor, buffer, midi);
        }
    }
    // A host parameter that presets store.
    juce::AudioProcessorParameter& param(const char* name = "Out Ch")
    {
        for (auto* q : processor.getParameters())
            if (q->getName(100) == name)
                return *q;
        throw std::runtime_error("no \"" + std::string(name) + "\" parameter");
    }
    void set_param(float v, const char* name = "Out Ch")
    {
        param(name).setValueNotifyingHost(v);
        run_blocks(4);
    }
    // One block with `message` in it, the loads it starts, and the replies on to the editor.
    void send_midi(const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(message, 0);
        tessmar_test::block_then_loads(processor, buffer, midi);
        run_blocks(4);
        round_trip();
    }
    // Saves the engine's state under `name` through the bar's typed-name save; "Pack/Name" saves into
    // that pack.
    juce::File save_as(const juce::String& name)
    {
        auto& s = bar().selector();
        s.entered_name = name.fromLastOccurrenceOf("/", false, false);
        s.is_in_pack = name.containsChar('/');
        s.section_name = name.upToLastOccurrenceOf("/", false, false);
        s.section_changed = false;
        bar().handleCommandMessage(GuiCommand::name_accepted);
        if (AsyncBoxes::showing() != nullptr || AsyncBoxes::queued() > 0)
            answer_box(true);
        round_trip();
        return presets.getChildFile(name + ".txt");
    }
    // Chooses the preset `name` in the preset menu's "User" submenu, as a click there does, and lets
    // the engine load it.
    void choose_in_user_menu(const juce::String& name)
    {
        auto& s = bar().selector();
        bar().rebuildCacheFromDisk();
        bar().refresh_preset_list(nullptr);
        const int item = s.items.indexOf(name + "(A10)");
        ASSERT_GE(item, 0) << name;
        s.carry_out_menu_choice(tessmar::gui::preset_menu::code_stride + item + 1, {});
        round_trip();
        run_blocks(60);
    }
    // Whether the bar's preset name reads `text` (edited marks included): its picture against a
    // selector of its size that shows only that text.
    bool bar_shows(const juce::String& text)
    {
        auto& s = bar().selector();
        tessmar::gui::KALP_SG_SELECTOR plain(s.command_id, s.kind);
        plain.stopTimer();
        plain.setSize(s.getWidth(), s.getHeight());
        plain.displayed_name = text;
        const auto picture = [](juce::Component& c)
        {
            juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
            juce::Graphics g(image);
            c.paint(g);
            return image;
        };
        const auto shown = picture(s), wanted = picture(plain);
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                if (shown.getPixelAt(x, y) != wanted.getPixelAt(x, y))
                    return false;
        return shown.isValid() && s.getWidth() > 0;
    }
    juce::String engine_preset_name()
    {
        return static_cast<tessmar::RootEngine*>(processor.get_engine())->root()->PRESET_NAME.to_string();
    }
    void choose(const juce::String& name)
    {
        bar().rebuildCacheFromDisk();
        bar().refresh_preset_list(const_cast<char*>(name.toRawUTF8()));
        ASSERT_EQ(bar().selector().get_Current_Selected_char(), name);
        bar().handleCommandMessage(GuiCommand::preset_chosen);
    }
    KALPAudioProcessor processor;
    std::unique_ptr<tessmar_test::OpenEditor> open;
    juce::File presets;
};

TEST_F(BarCommandsWithEngine, AChosenPresetReachesTheHostParameterOnceTheEngineRan)
{
    set_param(0.2f);
    const auto low = save_as("Low");
    ASSERT_TRUE(low.existsAsFile());
    EXPECT_TRUE(low.loadFileAsString().endsWith(":ENDLow(A10)")) << low.loadFileAsString();
    set_param(0.8f);
    save_as("High");
    ASSERT_NEAR(param().getValue(), 0.8f, 1e-3f);

    Seen seen;
    processor.editor_to_engine_ring().set_observer(&record, &seen);
    choose("Low");
    round_trip();
    processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
    std::vector<int> codes;
    for (const auto& p : seen.posts)
        if (p.code != PostCode::set_preset_list)
            codes.push_back(p.code);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[0], PostCode::load_preset);
    EXPECT_EQ(codes[1], PostCode::set_preset_name);
    EXPECT_EQ(codes.back(), PostCode::preset_modified);
    run_blocks(60);
    EXPECT_FALSE(processor.snapshot().preset_load_pending);
    EXPECT_EQ(processor.snapshot().preset_load_path, low.getFullPathName());
    EXPECT_NE(base64_of(low), base64_of(presets.getChildFile("High.txt")));
    EXPECT_NEAR(param().getValue(), 0.2f, 1e-3f);
}

TEST_F(BarCommandsWithEngine, AutoSaveReplacesTheLeftFileOnlyWhenTheEngineWritesIt)
{
    set_param(0.3f);
    const auto a = save_as("A");
    save_as("B");
    choose("A");
    round_trip();
    run_blocks(60);
    PresetBarAccess::set_autosave(bar(), true);
    const juce::String tail = a.loadFileAsString().fromLastOccurrenceOf(":", true, false);

    // Edited, then B chosen: the bar has posted the save but A is untouched until the engine runs.
    set_param(0.6f);
    bar().selector().is_edited = true;
    const juce::MemoryBlock before = bytes_of(a);
    choose("B");
    EXPECT_EQ(bytes_of(a), before);

    // Without the save on its way (taken out of the posts) the old file stays as it was.
    std::vector<POST_RECORD*> posts;
    bar().fill_all_posts(&posts);
    bool had_save = false;
    for (auto* p : posts)
    {
        if (p->code == PostCode::save_preset)
        {
            had_save = true;
            POST_RECORD_delete(p);
            continue;
        }
        ASSERT_TRUE(processor.editor_to_engine_ring().push(p));
    }
    ASSERT_TRUE(had_save);
    round_trip();
    run_blocks(60);
    EXPECT_EQ(bytes_of(a), before);

    // With it, the engine writes the edited state into A, under the same tail.
    choose("A");
    round_trip();
    run_blocks(60);
    set_param(0.6f);
    bar().selector().is_edited = true;
    choose("B");
    round_trip();
    EXPECT_NE(bytes_of(a), before);
    EXPECT_EQ(a.loadFileAsString().fromLastOccurrenceOf(":", true, false), tail);
    choose("A");
    round_trip();
    run_blocks(60);
    EXPECT_NEAR(param().getValue(), 0.6f, 1e-3f);
}

TEST_F(BarCommandsWithEngine, AReplaceThatTheEngineCannotWriteKeepsTheOldFile)
{
    const auto old = save_as("My Lead");
    ASSERT_TRUE(old.existsAsFile());
    const juce::MemoryBlock bytes = [&]
    {
        juce::MemoryBlock m;
        old.loadFileAsData(m);
        return m;
    }();
    set_param(0.9f);
    bar().selector().entered_name = "My Lead";
    bar().handleCommandMessage(GuiCommand::name_accepted);
    ASSERT_TRUE(answer_box(true));
    {
        // A read-only folder does not stop root: every write of the process fails instead.
        ASSERT_EQ(chmod(presets.getFullPathName().toRawUTF8(), 0555), 0);
        const tessmar_test::ScopedWritesFail full_disk;
        round_trip();
        ASSERT_EQ(chmod(presets.getFullPathName().toRawUTF8(), 0755), 0);
    }
    juce::MemoryBlock after;
    ASSERT_TRUE(old.loadFileAsData(after));
    EXPECT_EQ(after, bytes);
}

// A save the engine cannot write shows why, and the bar and the engine stay with the edited preset
// they had: nothing is listed, the edited mark comes back and the engine keeps its preset's name.
TEST_F(BarCommandsWithEngine, AFailedSaveShowsWhyAndKeepsTheEditedMarkAndTheName)
{
    ASSERT_TRUE(save_as("Old").existsAsFile());
    auto& s = bar().selector();
    s.is_edited = true;
    const auto blocked = presets.getChildFile("New.txt");
    ASSERT_TRUE(blocked.createDirectory().wasOk());
    s.entered_name = "New";
    s.is_in_pack = false;
    bar().handleCommandMessage(GuiCommand::name_accepted);
    EXPECT_FALSE(s.is_edited) << "cleared while the engine writes";
    round_trip();
    ASSERT_TRUE(tessmar_test::pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(AsyncBoxes::showing_options().getTitle(), "Failed to Save...");
    EXPECT_EQ(AsyncBoxes::showing_options().getMessage(),
              "There was an error saving this file, a folder already has this name.(error 7)");
    EXPECT_TRUE(s.is_edited);
    EXPECT_TRUE(blocked.isDirectory());
    EXPECT_EQ(static_cast<tessmar::RootEngine*>(processor.get_engine())->current_preset().name, "Old");
    for (const auto& p : bar().cache().presets)
        EXPECT_NE(p.path, blocked.getFullPathName());
    ASSERT_TRUE(answer_box(true));

    // The same name once the folder has gone saves, and the mark stays cleared.
    ASSERT_TRUE(blocked.deleteRecursively());
    s.is_edited = true;
    bar().handleCommandMessage(GuiCommand::name_accepted);
    round_trip();
    EXPECT_TRUE(blocked.existsAsFile());
    EXPECT_FALSE(s.is_edited);
    EXPECT_EQ(static_cast<tessmar::RootEngine*>(processor.get_engine())->current_preset().name, "New");
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
}

TEST_F(BarCommandsWithEngine, AnExportLandsOnTheDesktopOrHomeAndStaysOutOfTheList)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto desktop = home.getChildFile("Desktop");
    ASSERT_TRUE(presets.getChildFile("Pack1").createDirectory().wasOk());
    auto& s = bar().selector();
    s.entered_name = "Song";
    s.is_in_pack = true;
    s.section_name = "Pack1";
    s.section_changed = false;
    bar().handleCommandMessage(GuiCommand::name_accepted);
    round_trip();
    ASSERT_TRUE(presets.getChildFile("Pack1/Song.txt").existsAsFile());
    choose("Pack1/Song");
    round_trip();

    for (const bool with_desktop : { false, true })
    {
        desktop.deleteRecursively();
        if (with_desktop)
        {
            ASSERT_TRUE(desktop.createDirectory().wasOk());
        }
        const auto target = (with_desktop ? desktop : home).getChildFile("Song.txt");
        target.deleteFile();
        bar().handleCommandMessage(GuiCommand::name_alt);
        ASSERT_TRUE(answer_box(true));
        round_trip();
        ASSERT_TRUE(target.existsAsFile()) << with_desktop;
        const juce::String text = target.loadFileAsString();
        EXPECT_TRUE(text.startsWith("TORV Tessmar_PRESET:"));
        EXPECT_TRUE(text.endsWith(":ENDSong(A10)")) << text;
        EXPECT_EQ(desktop.exists(), with_desktop);
        for (const auto& p : bar().cache().presets)
            EXPECT_TRUE(p.path.startsWith(presets.getFullPathName())) << p.path;
    }
    desktop.deleteRecursively();
    home.getChildFile("Song.txt").deleteFile();
}

TEST_F(BarCommandsWithEngine, AHomePathOf600CharactersReachesTheEngineWhole)
{
    const char* old_home = std::getenv("HOME");
    ASSERT_NE(old_home, nullptr);
    const juce::String saved_home = old_home;
    juce::String long_home = saved_home;
    while (long_home.length() < 600)
        long_home << "/" << juce::String::repeatedString("h", 90);
    long_home = long_home.substring(0, 600);
    ASSERT_TRUE(juce::File(long_home).createDirectory().wasOk());
    setenv("HOME", long_home.toRawUTF8(), 1);

    const auto folder = KALP_GUI_PRESET::presets_folder();
    ASSERT_TRUE(folder.getFullPathName().startsWith(long_home));
    const auto file = folder.getChildFile("Long.txt");
    ASSERT_TRUE(file.replaceWithText("TORV Tessmar_PRESET:x:ENDLong(A10)"));
    Seen seen;
    processor.editor_to_engine_ring().set_observer(&record, &seen);
    bar().selector().items = { "Long(A10)" };
    bar().selector().selected_index = 0;
    bar().handleCommandMessage(GuiCommand::preset_chosen);
    round_trip();
    processor.editor_to_engine_ring().set_observer(nullptr, nullptr);
    setenv("HOME", saved_home.toRawUTF8(), 1);

    bool found = false;
    for (size_t i = 0; i < seen.posts.size(); ++i)
        if (seen.posts[i].code == PostCode::load_preset)
        {
            found = true;
            EXPECT_EQ(seen.texts[i], file.getFullPathName());
        }
    EXPECT_TRUE(found);
    EXPECT_GT(file.getFullPathName().getNumBytesAsUTF8(), 600u);
    EXPECT_EQ(processor.snapshot().preset_load_path, file.getFullPathName());
    juce::File(saved_home)
        .getChildFile(long_home.substring(saved_home.length() + 1).upToFirstOccurrenceOf("/", false, false))
        .deleteRecursively();
}

// Every regular file below `root` written since `since`, outside the folders in `skip`.
juce::StringArray changed_since(const juce::File& root, juce::Time since, std::initializer_list<juce::File> skip)
{
    juce::StringArray out;
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "*", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        const bool skipped =
            std::any_of(skip.begin(), skip.end(), [&](const juce::File& d) { return f.isAChildOf(d); });
        if (!skipped && f.getLastModificationTime() >= since)
            out.add(f.getFullPathName());
    }
    return out;
}

TEST_F(BarCommandsWithEngine, ANameFromHostStateNeverLeadsOutOfThePresetsFolder)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto maker = presets.getParentDirectory().getParentDirectory();
    set_param(0.4f);
    save_as("Keep");
    choose("Keep");
    round_trip();
    run_blocks(60);

    // The host hands back a state whose preset name climbs out of the folder.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* data = xml->getChildByName("Preset_Data");
    ASSERT_NE(data, nullptr);
    data->setAttribute("LP", "*../../evil/x");
    juce::MemoryBlock evil;
    juce::AudioProcessor::copyXmlToBinary(*xml, evil);
    processor.setStateInformation(evil.getData(), static_cast<int>(evil.getSize()));
    run_blocks(20);
    round_trip();

    juce::Thread::sleep(1100); // file times are in whole seconds on some file systems
    const auto since = juce::Time::getCurrentTime();
    auto& s = bar().selector();
    s.items.clearQuick();
    bar().set_PRESET("../../evil/x", true, false, false, 0, 0, false, false);
    s.entered_name = {};
    bar().handleCommandMessage(GuiCommand::name_accepted); // save under the shown name
    if (AsyncBoxes::showing() != nullptr)
        answer_box(true);
    round_trip();
    bar().set_pack_list({ "All Presets", "../../evil" });
    bar().move_chosen_preset(2);
    bar().handleCommandMessage(GuiCommand::name_shift); // delete
    if (AsyncBoxes::showing() != nullptr)
        answer_box(true);
    PresetBarAccess::set_autosave(bar(), true);
    s.is_edited = true;
    s.items.clearQuick();
    bar().set_PRESET("../../evil/x", true, false, false, 0, 0, false, false);
    bar().handleCommandMessage(GuiCommand::preset_chosen);
    round_trip();
    run_blocks(60);

    // A delete puts the file and its record into the desktop's trash, the one place outside the
    // presets folder it may write.
    const auto trash = _get_user_trash_folder();
    for (const auto& f : changed_since(home, since, { presets, trash }))
        EXPECT_TRUE(f.startsWith(maker.getFullPathName() + "/TORV Tessmar/Preferences")) << f;
    EXPECT_FALSE(home.getChildFile("evil").exists());
    EXPECT_FALSE(maker.getChildFile("evil").exists());
    EXPECT_FALSE(maker.getParentDirectory().getChildFile("evil").exists());
    EXPECT_TRUE(presets.getChildFile("Keep.txt").existsAsFile());
}

} // namespace

// The bar names what the engine plays. Save "A", choose it in the User submenu, save "B": the
// position code moves to B's entry and the menu ticks B alone. Choose A again and delete it: the
// engine still plays A, so the bar names A with the edited mark (no file holds it now), "+" offers
// to save it as A, the engine keeps the mark for the next editor, and a reopened editor's first
// click on the empty list (which opens the menu) still names A, not INIT.
TEST_F(BarCommandsWithEngine, TheBarNamesWhatTheEnginePlaysThroughSaveLoadAndDelete)
{
    auto& s = bar().selector();
    set_param(0.2f);
    const auto a = save_as("A");
    ASSERT_TRUE(a.existsAsFile());
    choose_in_user_menu("A");
    EXPECT_EQ(s.position_code, tessmar::gui::preset_menu::code_stride + s.items.indexOf("A(A10)"));
    set_param(0.8f);
    save_as("B");
    EXPECT_EQ(engine_preset_name(), "B");
    EXPECT_TRUE(bar_shows("B"));
    EXPECT_EQ(s.position_code, tessmar::gui::preset_menu::code_stride + s.items.indexOf("B(A10)"));
    EXPECT_EQ(ticked_presets(s),
              (std::vector<juce::String> { "All Presets (" + juce::String(s.items.size()) + ")/B", "User/B" }));

    choose_in_user_menu("A");
    ASSERT_EQ(engine_preset_name(), "A");
    ASSERT_NEAR(param().getValue(), 0.2f, 1e-3f);
    bar().handleCommandMessage(GuiCommand::name_shift);
    ASSERT_TRUE(answer_box(true));
    round_trip();
    run_blocks(4);
    ASSERT_FALSE(a.exists());
    EXPECT_EQ(engine_preset_name(), "A");
    EXPECT_NEAR(param().getValue(), 0.2f, 1e-3f) << "the engine still plays A's sound";
    EXPECT_TRUE(bar_shows("* A *"));
    EXPECT_EQ(s.get_Current_Selected_char(), "A") << "the name a save takes";
    EXPECT_TRUE(ticked_presets(s).empty()) << "no listed entry plays";
    EXPECT_TRUE(static_cast<tessmar::RootEngine*>(processor.get_engine())->root()->PRESET_MODIFIED);
    bar().handleCommandMessage(GuiCommand::plus_press); // "+": the name label opens on the preset that plays
    EXPECT_EQ(s.name_label->getText(), "A");
    s.name_label->hideEditor(true);

    open.reset();
    open = std::make_unique<tessmar_test::OpenEditor>(processor);
    ASSERT_NE(open->editor, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        run_blocks(2);
        round_trip();
    }
    auto& reopened = bar().selector();
    EXPECT_TRUE(bar_shows("* A *"));
    // A click on the name with the list not yet built fills it and opens the menu.
    reopened.items.clear();
    const juce::Point<float> at(0.6f * static_cast<float>(reopened.getWidth()), 0.5f * reopened.getHeight());
    const auto now = juce::Time::getCurrentTime();
    reopened.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                                        juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                        0.0f, 0.0f, 0.0f, 0.0f, &reopened, &reopened, now, at, now, 1, false));
    tessmar_test::deliver_posts();
    EXPECT_FALSE(reopened.items.isEmpty());
    EXPECT_TRUE(bar_shows("* A *"));
    EXPECT_EQ(engine_preset_name(), "A");
    juce::PopupMenu::dismissAllActiveMenus();
    tessmar_test::deliver_posts();
}

// A preset switched by a MIDI program change is what plays for the bar in every respect, and the
// switch leaves an edited preset as a load from the bar does. With auto-save on: load A from the bar,
// edit it (or not), switch to B by MIDI, maybe edit B, load C from the bar. A's file takes A's edit
// before B loads, and only that; B's file changes only when B was edited after the switch, and then
// only by that edit (A's edit, on another parameter, is not in it). Without auto-save, or with A's
// file gone meanwhile, the switch writes nothing. The bar names B all along, with B's pack and
// favourite flag, and the engine holds B's name without the edited mark.
TEST_F(BarCommandsWithEngine, AMidiSwitchUnderAutoSaveSavesTheLeftPresetIntoItsOwnFile)
{
    struct Case
    {
        const char* what;
        const char* switched; // B, as the bar names it
        int program;
        bool autosave;
        bool edit_before_switch;
        bool edit_after_switch;
        bool a_gone = false;
    };
    const Case cases[] = {
        { "edited before and after the switch", "=1 Switched", 1, true, true, true },
        { "edited before the switch only", "=1 Switched", 1, true, true, false },
        { "in a pack, edited before and after the switch", "Pk/=0 Switched", 0, true, true, true },
        { "not edited before the switch", "=1 Switched", 1, true, false, true },
        { "without auto-save", "=1 Switched", 1, false, true, true },
        { "its file gone before the switch", "=1 Switched", 1, true, true, false, true },
    };
    processor.set_TORV_Preference(tessmar::kPrefMidiPresetSwitch, true, nullptr);
    ASSERT_TRUE(processor.finish_file_writes());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::String switched = c.switched;
        const bool in_pack = switched.containsChar('/');
        set_param(0.2f);
        set_param(0.0f, "Pan Law");
        const float pan_law_b = param("Pan Law").getValue();
        const auto a = save_as("A");
        const float value_a = param().getValue();
        set_param(0.5f);
        const float value_b = param().getValue();
        const auto b = save_as(switched);
        ASSERT_TRUE(b.existsAsFile());
        set_param(0.8f);
        const float value_c = param().getValue();
        const auto c_file = save_as("C");
        processor.ACTIVATOR_STORE_ALL_TEXTS();
        bar().rebuildCacheFromDisk();

        choose("A");
        round_trip();
        run_blocks(60);
        PresetBarAccess::set_autosave(bar(), c.autosave);
        const juce::MemoryBlock a_before = bytes_of(a);
        const juce::MemoryBlock b_before = bytes_of(b);
        // Edited as the user edits: a value moves on the panel, and the preset counts as edited.
        const auto edit = [this](float value, const char* name)
        {
            set_param(value, name);
            open->editor->main_frame->handleCommandMessage(GuiCommand::panel_value_changed);
            round_trip();
        };
        float pan_law_a = pan_law_b;
        if (c.edit_before_switch)
        {
            edit(1.0f, "Pan Law");
            pan_law_a = param("Pan Law").getValue();
            ASSERT_NE(pan_law_a, pan_law_b);
        }
        if (c.a_gone)
        {
            ASSERT_TRUE(a.deleteFile());
        }

        send_midi(juce::MidiMessage::programChange(2, c.program));
        // The switch loads once the writer has saved A.
        ASSERT_TRUE(processor.get_file_writer().wait_until_idle(10000));
        run_blocks(60);
        round_trip();
        ASSERT_EQ(engine_preset_name(), switched);
        EXPECT_FALSE(static_cast<tessmar::RootEngine*>(processor.get_engine())->root()->PRESET_MODIFIED);
        ASSERT_EQ(param().getValue(), value_b) << "B plays";
        ASSERT_EQ(param("Pan Law").getValue(), pan_law_b);
        const bool a_saved = c.autosave && c.edit_before_switch && !c.a_gone;
        EXPECT_EQ(a.existsAsFile(), !c.a_gone) << "a file gone is not made again";
        if (!c.a_gone)
        {
            EXPECT_EQ(bytes_of(a) != a_before, a_saved);
            EXPECT_EQ(a.loadFileAsString().fromLastOccurrenceOf(":", true, false),
                      juce::String(a_before.toString()).fromLastOccurrenceOf(":", true, false));
        }
        EXPECT_EQ(bytes_of(b), b_before) << "B's file holds B";
        auto& s = bar().selector();
        EXPECT_EQ(s.get_Current_Selected_char(), switched);
        EXPECT_TRUE(bar_shows(switched.fromLastOccurrenceOf("/", false, false))) << "named, not edited";
        if (c.autosave)
        {
            EXPECT_EQ(PresetBarAccess::autosave_preset_path(bar()), b.getFullPathName());
            EXPECT_EQ(PresetBarAccess::autosave_in_pack(bar()), in_pack);
        }
        EXPECT_EQ(s.is_in_pack, in_pack);
        EXPECT_EQ(bar().shown_pack_folder(), in_pack ? "Pk" : "");
        const juce::MemoryBlock a_after_switch = c.a_gone ? juce::MemoryBlock() : bytes_of(a);

        float value_edited = value_b;
        if (c.edit_after_switch)
        {
            edit(0.9f, "Out Ch");
            value_edited = param().getValue();
            ASSERT_NE(value_edited, value_b);
        }
        choose("C");
        round_trip();
        run_blocks(60);
        if (!c.a_gone)
        {
            EXPECT_EQ(bytes_of(a), a_after_switch) << "A is left alone by the loads after the switch";
        }
        EXPECT_EQ(bytes_of(b) == b_before, !(c.autosave && c.edit_after_switch));
        EXPECT_EQ(b.loadFileAsString().fromLastOccurrenceOf(":", true, false),
                  juce::String(b_before.toString()).fromLastOccurrenceOf(":", true, false));
        EXPECT_EQ(param().getValue(), value_c) << "C plays";

        // B holds what played when C was chosen.
        choose(switched);
        round_trip();
        run_blocks(60);
        EXPECT_EQ(param().getValue(), c.autosave ? value_edited : value_b);
        EXPECT_EQ(param("Pan Law").getValue(), pan_law_b) << "A's edit stays out of B";

        // A holds its edit where the switch saved it.
        if (!c.a_gone)
        {
            choose("A");
            round_trip();
            run_blocks(60);
            EXPECT_EQ(param().getValue(), value_a);
            EXPECT_EQ(param("Pan Law").getValue(), a_saved ? pan_law_a : pan_law_b);
        }

        PresetBarAccess::set_autosave(bar(), false);
        round_trip();
        for (const auto& f : { a, b, c_file })
            f.deleteFile();
        presets.getChildFile("Pk").deleteRecursively();
    }
}

// Another instance changed, moved or deleted the preset being left since this bar loaded it: the
// auto-save keeps the edit beside it under a new name, in its new place, or under its name again,
// and a box says where; what the other wrote keeps every byte. The bar's own saves into that file
// (a replace, a reload while edited) are no change. Before, the edit replaced the other's, or was
// dropped.
TEST_F(BarCommandsWithEngine, AnAutoSaveKeepsAnEditWhoseFileChangedMovedOrWentElsewhere)
{
    struct Case
    {
        const char* what;
        std::function<void(const juce::File& a)> elsewhere; // what another instance does to A
        const char* kept;                                   // where the edit goes
        const char* box;                                    // the box's message, none when empty
    };
    juce::MemoryBlock others;
    const juce::File pack = presets.getChildFile("Pack");
    const Case cases[] = {
        { "saved over elsewhere",
          [&](const juce::File& a)
          {
              juce::XmlElement preset("PRESET");
              preset.createNewChildElement("Elsewhere");
              ASSERT_TRUE(a.replaceWithText(
                  tessmar::presets::encode_preset_text("TORV Tessmar_PRESET", "A.xml", preset, "A", "(A10)")));
              others = bytes_of(a);
          },
          "A2", "A was changed elsewhere since you loaded it, so your changes were saved beside it as A2." },
        { "moved into a pack elsewhere",
          [&](const juce::File& a)
          {
              ASSERT_TRUE(pack.createDirectory().wasOk());
              ASSERT_TRUE(a.moveFileTo(pack.getChildFile("A.txt")));
          },
          "Pack/A", "A was moved to Pack/A since you loaded it, so your changes were saved there." },
        { "deleted elsewhere", [](const juce::File& a) { ASSERT_TRUE(a.deleteFile()); }, "A",
          "A is no longer in the presets folder (moved or deleted elsewhere), so your changes were saved as A "
          "again." },
        { "saved over by this bar",
          [&](const juce::File&)
          {
              set_param(0.5f);
              bar().selector().is_edited = true;
              save_as("A");
              run_blocks(4);
          },
          "A", "" },
        { "loaded again by this bar while edited",
          [&](const juce::File&)
          {
              set_param(0.5f);
              bar().selector().is_edited = true;
              choose("A");
              round_trip();
              run_blocks(60);
          },
          "A", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        set_param(0.2f);
        const auto a = save_as("A");
        set_param(0.3f);
        save_as("B");
        choose("A");
        round_trip();
        run_blocks(60);
        PresetBarAccess::set_autosave(bar(), true);

        c.elsewhere(a);
        set_param(0.8f);
        const float edited = param().getValue();
        bar().selector().is_edited = true;
        choose("B");
        round_trip();
        run_blocks(60);
        if (juce::String(c.box).isNotEmpty())
        {
            ASSERT_TRUE(tessmar_test::pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
            EXPECT_EQ(AsyncBoxes::showing_options().getTitle(), "Preset Auto-Saved");
            EXPECT_EQ(AsyncBoxes::showing_options().getMessage(), c.box);
            ASSERT_TRUE(answer_box(true));
        }
        else
            EXPECT_EQ(AsyncBoxes::showing(), nullptr);
        if (juce::String(c.what) == "saved over elsewhere")
        {
            EXPECT_EQ(bytes_of(a), others) << "the other's save stays";
        }
        EXPECT_FALSE(presets.getChildFile(juce::String(c.kept) == "A2" ? "A3.txt" : "A2.txt").exists());

        // The edit is where the box said.
        PresetBarAccess::set_autosave(bar(), false);
        choose(c.kept);
        round_trip();
        run_blocks(60);
        EXPECT_NEAR(param().getValue(), edited, 1e-3f) << c.kept;

        for (const char* name : { "A", "A2", "B" })
            presets.getChildFile(juce::String(name) + ".txt").deleteFile();
        pack.deleteRecursively();
    }
}

// The engine keeps the meter the user chose and posts it with its preset state on every editor
// opening: a reopened editor shows that meter, and the rest of the bar's state stays as it was.
TEST_F(BarCommandsWithEngine, AReopenedEditorShowsTheMeterTheUserChose)
{
    struct Case
    {
        const char* what;
        int click;
        int mode;
    };
    const Case cases[] = { { "output only", KALP_VUMETER::id_press_out, 2 },
                           { "input only", KALP_VUMETER::id_press_in, 1 },
                           { "both", 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // From both meters, one click on a meter shows it alone.
        if (PresetBarAccess::meter_mode(bar()) != 0)
            bar().handleCommandMessage(KALP_VUMETER::id_press_in);
        if (c.click != 0)
            bar().handleCommandMessage(c.click);
        ASSERT_EQ(PresetBarAccess::meter_mode(bar()), c.mode);
        round_trip();
        run_blocks(4);

        open.reset();
        open = std::make_unique<tessmar_test::OpenEditor>(processor);
        ASSERT_NE(open->editor, nullptr);
        const auto name = bar().selector().get_Current_Selected_char();
        for (int i = 0; i < 3; ++i)
        {
            run_blocks(2);
            round_trip();
        }
        EXPECT_EQ(PresetBarAccess::meter_mode(bar()), c.mode);
        EXPECT_EQ(PresetBarAccess::meter_in(bar()).is_selected, c.mode == 1);
        EXPECT_EQ(PresetBarAccess::meter_out(bar()).is_selected, c.mode == 2);
        EXPECT_EQ(bar().selector().get_Current_Selected_char(), name);
    }
}
