// The preset bar's command switch on its own (no engine): the posts of loads, auto-saves, panels and
// meters in their order, and the file commands read back from disk: save, replace, export, delete
// into the trash, and moves between packs. Boxes are answered as a user would.
#include "gui/async_boxes.h"
#include "gui/gui_clock.h"
#include "platform_paths.h"
#include "post_fixtures.h"
#include "preset_text.h"
#include "presets/KALP_GUI_PRESET.h"
#include "recording_parent.h"
#include "gui_command_ids.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

using tessmar::gui::AsyncBoxes;
using namespace tessmar_test;

// Creating this namespace-scope constant registers the environment during static initialisation,
// so googletest sets it up before the first test of the program. googletest takes ownership of the
// object; the pointer exists only to give the call a place to run, and must not be deleted.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

// This name goes both into the header of the preset files made here and into the bar through
// set_device_name. The two must agree: a file made for "Other Thing" is found on disk, yet its
// load is posted without an element.
constexpr const char* kDevice = "TORV Tessmar";

// What the bar posted, copied out of the post.
struct Sent
{
    int code = 0;
    int flag = 0;
    // What these numbers mean depends on the code. On preset_favourite and preset_modified e is
    // the new state. On save_preset g is 0 for a name that is not on disk yet and 1 for a
    // replacement or an auto-save.
    int a = 0, e = 0, f = 0, g = 0;
    // On save_preset this is 1 when the target lies in a pack and 0 when it lies directly in the
    // presets folder or is an export.
    float v1 = 0.0f;
    juce::String text;
    juce::String element; // tag name of the second payload, empty when null
};

// Builds the text of a valid preset file. The display name and the tag follow the ":END" marker,
// so "Pad" with the default tag ends in ":ENDPad(A10)". A preset inside a pack carries its folder
// with a leading slash, as in "/Pack1/Song", while the selector shows it as "Pack1/Song".
juce::String preset_text(const juce::String& display, const juce::String& tag = "A10",
                         const juce::String& device = kDevice)
{
    juce::XmlElement preset("PRESET");
    preset.createNewChildElement("Preset_Data")->setAttribute("SHO", 1);
    return tessmar::presets::encode_preset_text(device + "_PRESET", "x.xml", preset, display, "(" + tag + ")");
}

// Returns what stands between the first and the second colon. Base64 has no colon in its alphabet,
// so the second one always closes the data: "X_PRESET:QUJD:ENDPad(A10)" gives "QUJD". Colons in
// the display name come later and do no harm.
juce::String base64_field(const juce::String& text)
{
    return text.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false);
}

// Wraps any zip content in an otherwise well-formed preset text, so that a test can break one
// layer at a time: no entries at all, an entry that is not binary XML, or one that is too large.
juce::String archive_text(const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder b;
    for (const auto& [name, bytes] : entries)
        b.addEntry(new juce::MemoryInputStream(bytes.getData(), bytes.getSize(), true), 9, name, juce::Time());
    juce::MemoryOutputStream out;
    b.writeToStream(out, nullptr);
    return juce::String(kDevice) + "_PRESET:" + juce::Base64::toBase64(out.getData(), out.getDataSize()) + ":ENDX(A10)";
}

// Gives each test an empty presets folder and a fresh bar inside a recording parent. The bar's
// output has two ways out: posts for the engine, read with take(), and command ids for the frame,
// which reach parent only once deliver_posts has run the messages.
struct Commands : testing::Test
{
    void SetUp() override
    {
        // The box on show is state shared by the whole process. One left behind by a failed test
        // would otherwise be answered in place of the box the next test expects.
        close_all_boxes();
        folder = KALP_GUI_PRESET::presets_folder();
        // Tests compare whole lists and exact neighbours, so a preset left from an earlier run
        // would change the results.
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory().wasOk());
        // The delete test looks for the file under its own name in the trash, so nothing of that
        // name may be there beforehand.
        home().getChildFile(".local/share/Trash").deleteRecursively();
        bar = std::make_unique<KALP_GUI_PRESET>(keys);
        parent.setSize(1200, 44);
        parent.addAndMakeVisible(*bar);
        // The height matters to the meter test, which expects a single meter to fill all 44
        // pixels.
        bar->setBounds(0, 0, 1200, 44);
        bar->set_device_name(kDevice);
    }
    void TearDown() override
    {
        // The answer to a box acts on the bar, for example by deleting or saving, so the boxes
        // have to go before the bar does.
        close_all_boxes();
        // Frees the posts that the test did not read. It needs the bar, so it comes before the
        // reset.
        take();
        bar.reset();
        home().getChildFile(".local/share/Trash").deleteRecursively();
        folder.deleteRecursively();
    }

    // The trash and the Desktop folder that the tests create and delete lie below this folder, so
    // a run needs a home directory of its own.
    static juce::File home() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }

    // Writes the file behind the bar's back and makes the pack folder on the way. The bar does not
    // know the preset until the cache is rebuilt, which list() does, or until the path is added
    // with preset_cache_add_or_delete.
    juce::File write(const juce::String& relative, const juce::String& text)
    {
        const auto file = folder.getChildFile(relative);
        file.getParentDirectory().createDirectory();
        // Without UTF-16, header bytes or line-ending conversion the file holds exactly the given
        // text, which the later comparisons of the content rely on.
        EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr));
        return file;
    }
    // The presets on disk listed and shown, with `name` selected.
    void list(const char* name = nullptr)
    {
        // The order matters: rebuilding the cache reads the disk but leaves the selector's items
        // alone, and the refresh then fills the items from the cache.
        bar->rebuildCacheFromDisk();
        bar->refresh_preset_list(const_cast<char*>(name));
    }
    // The selector showing exactly one item.
    void select_item(const juce::String& item)
    {
        // Puts the item straight into the selector, past the cache and the disk. This lets a test
        // choose names that no listing would produce, such as "../../evil/x(A10)". The item
        // carries its tag in parentheses, while the selected name is read back without it.
        auto& s = bar->selector();
        s.items.clearQuick();
        s.items.add(item);
        s.selected_index = 0;
        s.position_code = 0;
    }
    // Empties the bar's queue and returns copies in posting order. A second call returns only what
    // was posted since, which is why tests also call it just to discard earlier posts.
    std::vector<Sent> take()
    {
        std::vector<POST_RECORD*> posts;
        bar->fill_all_posts(&posts);
        std::vector<Sent> out;
        for (auto* p : posts)
        {
            // Posts of the preset list are left out, so the tests can compare exact sequences of
            // the other codes. An empty result therefore does not prove that the list was not
            // posted.
            if (p->code != PostCode::set_preset_list)
            {
                Sent s { p->code, p->flag, p->a, p->e, p->f, p->g, p->val1, {}, {} };
                if (p->text != nullptr)
                    s.text = juce::String::fromUTF8(p->text);
                // Every second payload that gets this far is read as an XmlElement. A post that
                // carries another type there needs its own case before this cast.
                if (p->payload2 != nullptr)
                    s.element = static_cast<juce::XmlElement*>(p->payload2)->getTagName();
                out.push_back(s);
            }
            // Each record is freed here, the skipped ones too. Text and tag name had to be copied
            // above, since the record's pointers are not to be used after this.
            POST_RECORD_delete(p);
        }
        return out;
    }
    static std::vector<int> codes(const std::vector<Sent>& sent)
    {
        std::vector<int> out;
        for (const auto& s : sent)
            out.push_back(s.code);
        return out;
    }
    // Ask for the title or message only while a box is showing; the tests first wait for
    // AsyncBoxes::showing() to be non-null.
    static juce::String box_title() { return AsyncBoxes::showing_options().getTitle(); }
    static juce::String box_message() { return AsyncBoxes::showing_options().getMessage(); }
    // The paths come from the bar's cache, not from the selector's items. The two are separate
    // lists, so tests of deleting and moving check both.
    juce::StringArray cache_paths() const
    {
        juce::StringArray paths;
        for (const auto& p : bar->cache().presets)
            paths.add(p.path);
        return paths;
    }

    juce::File folder;
    // The bar is built on this keyboard state and is a child of parent. Members are destroyed in
    // reverse order, so with bar declared last both outlive it even if TearDown did not reset it.
    juce::MidiKeyboardState keys;
    RecordingParent parent;
    std::unique_ptr<KALP_GUI_PRESET> bar;
};

TEST_F(Commands, IdsGoToTheFrameOrDoNothing)
{
    // These ids are passed on to the parent unchanged. They travel as messages, so parent sees
    // nothing before deliver_posts, and the vector comparison checks their order as well.
    for (const int id : { 5114, 5117, 5134, 5135, 5198 })
        bar->handleCommandMessage(id);
    deliver_posts(20);
    EXPECT_EQ(parent.take(), (std::vector<int> { 5114, 5117, 5134, 5135, 5198 }));
    // Neighbours of the forwarded ids, along with 0 and -1, must reach neither the frame nor the
    // engine. Both outputs are checked after the messages have run.
    for (const int id : { 5113, 5118, 5119, 5199, 5262, 0, -1 })
        bar->handleCommandMessage(id);
    deliver_posts(20);
    EXPECT_TRUE(parent.take().empty());
    EXPECT_TRUE(take().empty());

    // The MIDI-auto marker changed: the engine reads it again.
    bar->handleCommandMessage(GuiCommand::midi_auto_marker);
    const auto sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, PostCode::store_default_midi_map);
    EXPECT_EQ(sent[0].flag, 1);
    EXPECT_EQ(sent[0].a, -1);
}

// The handler reads the state of the help and gear buttons instead of changing it, so each row
// sets both before sending the id. The same id gives different posts: 5092 with the gear on posts
// settings 1 and then help 0, with the gear off only help 0.
TEST_F(Commands, PanelIdsPostTheirStatesInRowOrderAndHelpOffRemovesTheMarker)
{
    using Pairs = std::vector<std::pair<int, int>>;
    struct Row
    {
        int id;
        bool help_button_on, gear_on;
        Pairs posts;
    };
    // The names of these two codes do not show their use here: the third flag carries the state of
    // help and the fourth that of the settings panel, both in e.
    const int help = PostCode::preset_third_flag;
    const int settings = PostCode::preset_fourth_flag;
    const Row rows[] = {
        { 5092, false, true, { { settings, 1 }, { help, 0 } } },
        { 5092, false, false, { { help, 0 } } },
        { 5093, true, true, { { help, 1 }, { settings, 0 } } },
        { 5094, true, false, { { help, 1 }, { settings, 0 } } },
        { 5094, false, false, { { settings, 0 } } },
        { 5095, true, true, { { help, 0 }, { settings, 1 } } },
    };
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    // The folder part is joined without a slash, so the path returned above has to end in one.
    const juce::File marker(plugin + "Preferences/helpactive.txt");
    for (const auto& row : rows)
    {
        ASSERT_TRUE(marker.getParentDirectory().createDirectory().wasOk());
        // The marker is written again for each row because help_off deletes it; otherwise a later
        // row would find it missing for the wrong reason.
        ASSERT_TRUE(marker.replaceWithText("x"));
        PresetBarAccess::help_toggle(*bar).on = row.help_button_on ? 1 : 0;
        PresetBarAccess::gear(*bar).on = row.gear_on ? 1 : 0;
        bar->handleCommandMessage(row.id);
        Pairs got;
        // Collected in posting order, so a row fails if its two states arrive the wrong way round,
        // even when the values are right.
        for (const auto& s : take())
            got.emplace_back(s.code, s.e);
        const auto where = testing::Message()
                           << "id " << row.id << " help " << row.help_button_on << " gear " << row.gear_on;
        EXPECT_EQ(got, row.posts) << where;
        deliver_posts(20);
        EXPECT_EQ(parent.take(), std::vector<int> { row.id }) << where;
        EXPECT_EQ(marker.existsAsFile(), row.id != GuiCommand::help_off) << where;
    }
}

// The help line animates only while help is on: opening help (by the "?" or by closing the gear
// with the "?" on) restarts its icon from the current time, closing it stops the line's timer.
TEST_F(Commands, HelpModeRunsTheHelpLineOnlyWhileOn)
{
    EXPECT_TRUE(PresetBarAccess::help_toggle(*bar).isOpaque());
    // With a clock that moves only when told to, last_tick can be compared for equality instead of
    // within a tolerance.
    tessmar::gui::ManualGuiClock clock(5000);
    struct Row
    {
        int id;
        bool help_button_on, gear_on;
        bool runs;
    };
    // Both buttons count. Closing the gear with 5094 starts the line because the "?" is on,
    // opening the settings with 5095 stops it although the "?" is on, and 5092 stops it whatever
    // the gear shows.
    const Row rows[] = {
        { 5093, true, false, true }, { 5092, false, false, false }, { 5094, true, false, true },
        { 5095, true, true, false }, { 5092, false, true, false },  { 5093, true, true, true },
    };
    for (const auto& row : rows)
    {
        // Each row gets its own time, and last_tick is cleared below, so a matching value can only
        // have been set by the command of this row.
        clock.advance(250);
        // A value other than 0 shows that the command resets the fade. The reset is expected in
        // the closing rows as well, while last_tick is checked only where the line runs.
        bar->help_line().icon_fade = 0.5f;
        bar->help_line().last_tick = 0;
        PresetBarAccess::help_toggle(*bar).on = row.help_button_on ? 1 : 0;
        PresetBarAccess::gear(*bar).on = row.gear_on ? 1 : 0;
        bar->handleCommandMessage(row.id);
        take();
        const auto where = testing::Message() << "id " << row.id << " help " << row.help_button_on;
        EXPECT_EQ(bar->help_line().isTimerRunning(), row.runs) << where;
        EXPECT_EQ(bar->help_line().help_on, row.runs ? 1 : 0) << where;
        EXPECT_EQ(bar->help_line().icon_fade, 0.0f) << where;
        if (row.runs)
        {
            EXPECT_EQ(bar->help_line().getTimerInterval(), 10) << where;
            EXPECT_EQ(bar->help_line().last_tick, clock.now()) << where;
        }
    }
    deliver_posts(20);
    parent.take();
}

// From mode 0 a click selects its own meter, 1 for 5267 and 2 for 5268. From 1 or 2 either click
// goes back to 0, so mode 2 with 5267 gives 0, not 1. A mode outside 0 to 2 is left alone and
// nothing is posted.
TEST_F(Commands, MeterClicksFollowTheSelectionTable)
{
    struct Row
    {
        // A post of -1 means that no post is expected; other values are the mode expected in e of
        // the post.
        int before, id, post, after;
    };
    const Row rows[] = {
        { 1, 5267, 0, 0 }, { 2, 5267, 0, 0 },  { 1, 5268, 0, 0 },    { 0, 5267, 1, 1 },
        { 0, 5268, 2, 2 }, { 3, 5267, -1, 3 }, { -1, 5268, -1, -1 },
    };
    for (const auto& row : rows)
    {
        PresetBarAccess::set_meter_mode(*bar, row.before);
        // Both marks are cleared first, so the marks checked below are the work of this command
        // and not of the previous row.
        PresetBarAccess::meter_in(*bar).is_selected = PresetBarAccess::meter_out(*bar).is_selected = false;
        bar->handleCommandMessage(row.id);
        const auto sent = take();
        const auto where = testing::Message() << "mode " << row.before << " id " << row.id;
        if (row.post < 0)
        {
            EXPECT_TRUE(sent.empty()) << where;
        }
        else
        {
            ASSERT_EQ(sent.size(), 1u) << where;
            EXPECT_EQ(sent[0].code, PostCode::set_preset_number) << where;
            EXPECT_EQ(sent[0].e, row.post) << where;
            EXPECT_EQ(sent[0].flag, 1) << where;
        }
        EXPECT_EQ(PresetBarAccess::meter_mode(*bar), row.after) << where;
        if (row.post >= 0)
        {
            EXPECT_EQ(PresetBarAccess::meter_in(*bar).is_selected, row.after == 1) << where;
            EXPECT_EQ(PresetBarAccess::meter_out(*bar).is_selected, row.after == 2) << where;
        }
    }
    // One meter takes the whole height.
    PresetBarAccess::set_meter_mode(*bar, 0);
    // Starting from mode 0 this selects the output meter alone, so it gets the bar's 44 pixels and
    // the input meter is hidden.
    bar->handleCommandMessage(GuiCommand::meter_out_press);
    EXPECT_EQ(PresetBarAccess::meter_out(*bar).getHeight(), 44);
    EXPECT_FALSE(PresetBarAccess::meter_in(*bar).isVisible());
}

TEST_F(Commands, AnEmptyListIsFilledBeforeTheSelectorActs)
{
    write("Alpha.txt", preset_text("Alpha"));
    write("Beta.txt", preset_text("Beta"));
    bar->rebuildCacheFromDisk();
    auto& s = bar->selector();
    // What the selector posts after the bar let it act.
    RecordingParent probe;
    // Moves the selector out of the bar, so the ids it sends are recorded here. Under the bar they
    // would be handled as commands and load a preset. The bar still refers to the selector, and
    // the last line of the test gives it back before probe goes out of scope.
    probe.addAndMakeVisible(s);
    ASSERT_TRUE(s.items.isEmpty());
    // The displayed name tells the selector where it stands once the list is filled. From "Alpha"
    // the next entry is "Beta"; without it there would be no known place to step from.
    s.displayed_name = "Alpha";
    bar->handleCommandMessage(GuiCommand::empty_list_next);
    ASSERT_EQ(s.items.size(), 2);
    EXPECT_EQ(s.get_Current_Selected_char(), "Beta");
    deliver_posts(20);
    EXPECT_EQ(probe.take(), std::vector<int> { 5126 });

    s.items.clearQuick();
    s.displayed_name = "Beta";
    bar->handleCommandMessage(GuiCommand::empty_list_previous);
    EXPECT_EQ(s.get_Current_Selected_char(), "Alpha");
    deliver_posts(20);
    EXPECT_EQ(probe.take(), std::vector<int> { 5126 });

    // Both random directions come back as a forward pick.
    s.items.clearQuick();
    // Only the cursor is compared, since the pick itself is random. One step up means that the
    // request was carried out once and forwards.
    const int cursor = s.random_cursor;
    bar->handleCommandMessage(GuiCommand::empty_list_random);
    EXPECT_EQ(s.random_cursor, cursor + 1);

    // The click on the name: the position follows the selection before the menu opens.
    s.items.clearQuick();
    // A value that no selection has, so the equality below shows that the command really set it.
    s.position_code = -5;
    bar->handleCommandMessage(GuiCommand::empty_list_click);
    EXPECT_EQ(s.position_code, s.selected_index);

    // With no preset at all the request ends there instead of coming back for ever.
    folder.deleteRecursively();
    folder.createDirectory();
    bar->rebuildCacheFromDisk();
    deliver_posts(20);
    // Drops what the random pick and the click sent, so that the loop below sees only its own ids.
    probe.take();
    // An empty list makes the selector ask the bar, and the bar fills the list and lets the
    // selector act again. With no preset the list stays empty, so the bar has to stop there or the
    // two would call each other without end.
    for (const int id : { 5129, 5130, 5131 })
    {
        s.items.clearQuick();
        bar->handleCommandMessage(id);
        deliver_posts(20);
        EXPECT_TRUE(probe.take().empty()) << id;
    }
    EXPECT_TRUE(take().empty());
    bar->addAndMakeVisible(s);
}

TEST_F(Commands, ChoosingAPresetPostsLoadNameFavouriteAndNotEditedInOrder)
{
    // The last digit of the tag marks a favourite: "A11" makes the load post state 1, while the
    // pack preset below with "A10" posts 0.
    const auto lead = write("Lead.txt", preset_text("Lead", "A11"));
    const auto song = write("Pack1/Song.txt", preset_text("/Pack1/Song"));
    list("Lead");
    // The favourite post is sent only when the state changes. Starting from false, the first
    // choice of "Lead" posts it, the second does not, and "Pack1/Song" posts it again because the
    // state goes back to 0.
    PresetBarAccess::mark_favorite(*bar, false);
    bar->selector().is_edited = true;
    // The lock state at the moment of loading is remembered with the load, which the check of
    // lock_on_at_load below reads.
    bar->set_lock_state(1);
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    auto sent = take();
    ASSERT_EQ(codes(sent), (std::vector<int> { PostCode::load_preset, PostCode::set_preset_name,
                                               PostCode::preset_favourite, PostCode::preset_modified }));
    EXPECT_EQ(sent[0].flag, 1);
    EXPECT_EQ(sent[0].e, 3);
    EXPECT_EQ(sent[0].text, lead.getFullPathName());
    EXPECT_EQ(sent[0].element, "PRESET");
    EXPECT_EQ(sent[1].text, "Lead");
    EXPECT_EQ(sent[2].e, 1);
    EXPECT_EQ(sent[3].e, 0);
    EXPECT_FALSE(bar->selector().is_edited);
    EXPECT_TRUE(PresetBarAccess::lock_on_at_load(*bar));
    // The full path is kept at load time as the target of a later auto-save, since by then the
    // selector already shows the next preset.
    EXPECT_EQ(PresetBarAccess::autosave_preset_path(*bar), lead.getFullPathName());
    EXPECT_FALSE(PresetBarAccess::autosave_in_pack(*bar));

    // Again: the flag is already set, so no 1035.
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_EQ(codes(take()),
              (std::vector<int> { PostCode::load_preset, PostCode::set_preset_name, PostCode::preset_modified }));

    // A pack's preset: its name with the pack, and it counts as in a pack; no longer a favourite.
    list("Pack1/Song");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    sent = take();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].text, song.getFullPathName());
    EXPECT_EQ(sent[1].text, "Pack1/Song");
    EXPECT_EQ(sent[2].code, PostCode::preset_favourite);
    EXPECT_EQ(sent[2].e, 0);
    EXPECT_TRUE(PresetBarAccess::autosave_in_pack(*bar));
}

// The engine's loader tells the user why such a file does not load; the preset it keeps stays the
// one the selector shows, with its name and edited mark.
TEST_F(Commands, AnyFileThatIsNoPresetGivesALoadWithoutElementAndKeepsTheShownPreset)
{
    write("Good.txt", preset_text("Good"));
    list("Good");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    take();
    bar->selector().is_edited = true;

    const juce::String good = preset_text("Bad");
    juce::MemoryBlock huge;
    // One kilobyte above the limit for a single entry and filled with zeros, so it compresses to
    // very little: the file itself is small and only the unpacked size breaks the limit.
    huge.setSize(size_t(tessmar::presets::kMaxEntryBytes) + 1024, true);
    juce::MemoryBlock xml_entry;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("PRESET"), xml_entry);
    struct Row
    {
        const char* what;
        juce::String text; // empty: made below
    };
    // The rows go from the outside in: length, device name, end marker, Base64, archive, entry
    // content and entry size, followed by two paths that are no regular files. Each is meant to
    // fail at a different stage and still give the same single post.
    const Row rows[] = {
        { "too short", "TORV:END" },
        { "another device", preset_text("Bad", "A10", "Other Thing") },
        { "no END after the data", good.replace(":END", ":XND") },
        { "bad Base64", juce::String(kDevice) + "_PRESET:not*base64!:ENDBad(A10)" },
        { "empty zip", archive_text({}) },
        { "entry no binary XML", archive_text({ { "a.xml", juce::MemoryBlock("plain text", 10) } }) },
        { "entry above 16 MiB", archive_text({ { "a.xml", huge } }) },
        { "folder", {} },
        { "fifo", {} },
    };
    const auto file = folder.getChildFile("Bad.txt");
    for (const auto& row : rows)
    {
        const juce::String what = row.what;
        // The same path is a file, a folder or a fifo in turn, so whatever the previous row left
        // has to go before the next kind can be made.
        file.deleteRecursively();
        if (what == "folder")
        {
            ASSERT_TRUE(file.createDirectory().wasOk());
        }
        else if (what == "fifo")
        {
            // Opening a fifo for reading normally blocks until someone opens the other end to
            // write, and nobody does here. The bar has to notice that this is no regular file
            // before it opens it, or the message thread would hang.
            ASSERT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
        }
        else
        {
            ASSERT_TRUE(file.replaceWithText(row.text, false, false, nullptr));
        }
        select_item("Bad(A10)");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bar->handleCommandMessage(GuiCommand::preset_chosen);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        const auto sent = take();
        // The load is still posted, so that the engine can report the failure, but no name,
        // favourite or modified post follows it, because the shown preset has not changed.
        ASSERT_EQ(codes(sent), std::vector<int> { PostCode::load_preset }) << what;
        EXPECT_EQ(sent[0].text, file.getFullPathName()) << what;
        // An empty tag name stands for a null second payload: the path was sent without a decoded
        // preset.
        EXPECT_EQ(sent[0].element, "") << what;
        EXPECT_EQ(bar->selector().get_Current_Selected_char(), "Good") << what;
        EXPECT_TRUE(bar->selector().is_edited) << what;
        EXPECT_LT(elapsed, 2000.0) << what << ": the read stalled";
    }
    file.deleteRecursively();
    // A failed load does not become the auto-save target. If it did, the edits of "Good" would
    // later be written over the broken file.
    EXPECT_EQ(PresetBarAccess::autosave_preset_path(*bar), folder.getChildFile("Good.txt").getFullPathName());

    // Names that the text format and the list make awkward still load.
    write("Pad:x.txt", preset_text("Pad:x"));
    // Only the last pair of parentheses is the tag: the item "Pad (soft)(A10)" has to give the
    // name "Pad (soft)", not "Pad".
    write("Pad (soft).txt", preset_text("Pad (soft)"));
    select_item("Pad:x(A10)");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_EQ(take()[0].element, "PRESET") << "Pad:x";
    list("Pad (soft)");
    ASSERT_EQ(bar->selector().get_Current_Selected_char(), "Pad (soft)");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_EQ(take()[0].element, "PRESET") << "Pad (soft)";

    // A name leading out of the presets folder loads nothing; no name loads nothing.
    select_item("../../evil/x(A10)");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    select_item("(A10)");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_TRUE(take().empty());
}

// A listed preset whose file went since the list was read (the menu was open, or the file was
// removed where the list did not see it) leaves the list when chosen, with a box that says so;
// nothing is loaded and the preset that plays stays shown.
TEST_F(Commands, AListedPresetWhoseFileIsGoneLeavesTheListWithABox)
{
    write("Good.txt", preset_text("Good"));
    const auto gone = write("Gone.txt", preset_text("Gone"));
    list("Good");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    take();
    auto& s = bar->selector();
    // Deleted after list(), so the cache and the selector still hold the entry. Calling list()
    // again would remove it and miss the case.
    ASSERT_TRUE(gone.deleteFile());
    // The tag belongs to the item text, so a search for the bare name would return -1.
    s.selected_index = s.items.indexOf("Gone(A10)");
    ASSERT_GE(s.selected_index, 0);
    bar->handleCommandMessage(GuiCommand::preset_chosen);

    EXPECT_TRUE(take().empty()) << "no load";
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Preset Not Found");
    EXPECT_EQ(box_message(), "The file of preset Gone is no longer in the presets folder (moved or deleted "
                             "elsewhere), so it has been removed from the list.");
    ASSERT_TRUE(answer_box(true));
    EXPECT_FALSE(s.items.contains("Gone(A10)"));
    EXPECT_FALSE(cache_paths().contains(gone.getFullPathName()));
    // The entry has to leave the cache file on disk too, or it could return when the cache is read
    // from there.
    EXPECT_FALSE(bar->cache().cacheFile.loadFileAsString().contains("Gone"));
    EXPECT_EQ(s.get_Current_Selected_char(), "Good");
}

// A preset whose ".txt" is in capitals (as an archive may bring it) is that preset everywhere: it is
// listed, loads, a save under its name replaces it rather than writing a second file beside it, and
// it goes to the trash.
TEST_F(Commands, APresetWithAnUpperCaseExtensionLoadsIsReplacedAndDeleted)
{
    const auto loud = write("LOUD.TXT", preset_text("LOUD"));
    // Adding a single path also selects it, so no list() is needed before the preset is chosen.
    bar->preset_cache_add_or_delete(loud.getFullPathName(), true);
    EXPECT_TRUE(cache_paths().contains(loud.getFullPathName()));
    auto& s = bar->selector();
    ASSERT_EQ(s.get_Current_Selected_char(), "LOUD");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    auto sent = take();
    ASSERT_EQ(codes(sent),
              (std::vector<int> { PostCode::load_preset, PostCode::set_preset_name, PostCode::preset_modified }));
    EXPECT_EQ(sent[0].text, loud.getFullPathName());
    EXPECT_EQ(sent[0].element, "PRESET");
    EXPECT_EQ(sent[1].text, "LOUD");

    // Typed without an extension. The replace question shows that the bar matched the name to
    // "LOUD.TXT" instead of looking only for "LOUD.txt", which is another file on a case-sensitive
    // file system.
    s.entered_name = "LOUD";
    bar->handleCommandMessage(GuiCommand::name_accepted);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Replace Preset ?");
    ASSERT_TRUE(answer_box(true));
    sent = take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].code, PostCode::save_preset);
    // The save goes to the file's own spelling, so the engine overwrites it and does not create a
    // second one.
    EXPECT_EQ(sent[0].text, loud.getFullPathName());

    bar->handleCommandMessage(GuiCommand::name_shift);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Delete Preset ?");
    ASSERT_TRUE(answer_box(true));
    EXPECT_FALSE(loud.exists());
    EXPECT_FALSE(cache_paths().contains(loud.getFullPathName()));
}

TEST_F(Commands, AutoSaveSessionSavesTheEditedPresetBeforeTheNextLoadAndDeletesNothing)
{
    const auto a = write("A.txt", preset_text("A"));
    const auto b = write("Pack1/B.txt", preset_text("/Pack1/B"));
    const juce::String a_text = a.loadFileAsString();

    bar->handleCommandMessage(GuiCommand::autosave_toggle);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Start Auto-Save Session?");
    EXPECT_EQ(box_message(), "Until you close the GUI, any modification made to a preset will be auto-saved when "
                             "loading a new one, allowing you to make global changes more efficiently. \n\nThe "
                             "preset browser border will turn reddish to indicate that you are in an Auto-Save "
                             "session.");
    ASSERT_TRUE(answer_box(false));
    EXPECT_FALSE(PresetBarAccess::autosave_on(*bar));
    bar->handleCommandMessage(GuiCommand::autosave_toggle);
    ASSERT_TRUE(answer_box(true));
    EXPECT_TRUE(PresetBarAccess::autosave_on(*bar));

    // Nothing loaded through the selector yet: nothing to save.
    list("A");
    // The edited mark alone is not enough: auto-save needs a preset loaded through the selector,
    // as only that sets the path to save to.
    bar->selector().is_edited = true;
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_EQ(take()[0].code, PostCode::load_preset);

    // Edited, then B chosen: A is saved first, without a reply, and stays on disk untouched.
    PresetBarAccess::mark_favorite(*bar, true);
    bar->selector().is_edited = true;
    // The selection moves to B while the edits still belong to A. The save therefore has to use
    // the path remembered at the last load, not the name now shown, and has to be posted before
    // the load replaces the engine's state.
    list("Pack1/B");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    auto sent = take();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, PostCode::save_preset);
    EXPECT_EQ(sent[0].text, a.getFullPathName());
    EXPECT_EQ(sent[0].v1, 0.0f);
    EXPECT_EQ(sent[0].e, 1);
    EXPECT_EQ(sent[0].f, 1);
    EXPECT_EQ(sent[0].g, 1);
    EXPECT_EQ(sent[1].code, PostCode::load_preset);
    EXPECT_EQ(sent[1].text, b.getFullPathName());
    // The bar only posts the save. With no engine here, the unchanged text shows that the bar
    // neither wrote nor deleted the file itself.
    EXPECT_EQ(a.loadFileAsString(), a_text);

    // The same preset again while edited: saved into its pack, then loaded again.
    bar->selector().is_edited = true;
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    sent = take();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, PostCode::save_preset);
    EXPECT_EQ(sent[0].text, b.getFullPathName());
    EXPECT_EQ(sent[0].v1, 1.0f);
    EXPECT_EQ(sent[1].code, PostCode::load_preset);

    // Not edited: no save.
    list("A");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_EQ(take()[0].code, PostCode::load_preset);
    // The left file gone meanwhile (renamed by hand): the edits go into its name again, and a box
    // says so.
    bar->selector().is_edited = true;
    // The remembered path now points to nothing. The save is still posted with the old path, so
    // "Moved.txt" stays as it is and "A" is created again.
    ASSERT_TRUE(a.moveFileTo(folder.getChildFile("Moved.txt")));
    list("Pack1/B");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    sent = take();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, PostCode::save_preset);
    EXPECT_EQ(sent[0].text, a.getFullPathName());
    EXPECT_EQ(sent[1].code, PostCode::load_preset);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Preset Auto-Saved");
    EXPECT_EQ(box_message(), "A is no longer in the presets folder (moved or deleted elsewhere), so your changes "
                             "were saved as A again.");
    ASSERT_TRUE(answer_box(true));

    // The second 5121 ends the session without a question.
    bar->handleCommandMessage(GuiCommand::autosave_toggle);
    EXPECT_FALSE(PresetBarAccess::autosave_on(*bar));
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    // An edited preset followed by a load is exactly what saved during the session, so a plain
    // load as the first post shows that the session is over.
    bar->selector().is_edited = true;
    list("Moved");
    bar->handleCommandMessage(GuiCommand::preset_chosen);
    EXPECT_EQ(take()[0].code, PostCode::load_preset);
}

TEST_F(Commands, SavingUnderATypedNameAsksBeforeReplacingAndDeletesNothing)
{
    auto& s = bar->selector();
    // Stands for what the user typed in the name field; name_accepted then acts on it.
    s.entered_name = "My Lead";
    s.is_edited = true;
    PresetBarAccess::mark_favorite(*bar, true);
    bar->handleCommandMessage(GuiCommand::name_accepted);
    auto sent = take();
    ASSERT_EQ(codes(sent),
              (std::vector<int> { PostCode::save_preset, PostCode::set_preset_name, PostCode::preset_modified }));
    EXPECT_EQ(sent[0].text, folder.getFullPathName() + "/My Lead.txt");
    EXPECT_EQ(sent[0].v1, 0.0f);
    EXPECT_EQ(sent[0].e, 1);
    EXPECT_EQ(sent[0].f, 1);
    EXPECT_EQ(sent[0].g, 0);
    EXPECT_EQ(sent[1].text, "My Lead");
    EXPECT_FALSE(s.is_edited);
    // No question, since no such file exists. As no engine writes it in this test, the next save
    // into the pack does not find one either.
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);

    // Inside a pack the pack's folder is part of the name.
    s.is_in_pack = true;
    s.section_name = "Pack1";
    s.section_changed = false;
    bar->handleCommandMessage(GuiCommand::name_accepted);
    sent = take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, folder.getFullPathName() + "/Pack1/My Lead.txt");
    EXPECT_EQ(sent[0].v1, 1.0f);
    EXPECT_EQ(sent[1].text, "Pack1/My Lead");

    // A pack name from outside that would leave the folder saves nothing.
    s.section_name = "../..";
    bar->handleCommandMessage(GuiCommand::name_accepted);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);

    // An existing file: asked first; Cancel does nothing, OK saves without a reply.
    s.is_in_pack = false;
    // Made by hand, because the first save above only posted its path and left nothing on disk.
    const auto old = write("My Lead.txt", preset_text("My Lead"));
    const juce::String old_text = old.loadFileAsString();
    s.is_edited = true;
    bar->handleCommandMessage(GuiCommand::name_accepted);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Replace Preset ?");
    EXPECT_EQ(box_message(), "My Lead already exists.\n\nPress 'OK' to overwrite this preset ?");
    ASSERT_TRUE(answer_box(false));
    EXPECT_TRUE(take().empty());
    // Cancel must leave the edited mark set, or the user's changes would look saved.
    EXPECT_TRUE(s.is_edited);
    bar->handleCommandMessage(GuiCommand::name_accepted);
    ASSERT_TRUE(answer_box(true));
    sent = take();
    ASSERT_EQ(codes(sent),
              (std::vector<int> { PostCode::save_preset, PostCode::set_preset_name, PostCode::preset_modified }));
    EXPECT_EQ(sent[0].text, old.getFullPathName());
    EXPECT_EQ(sent[0].g, 1);
    EXPECT_FALSE(s.is_edited);
    EXPECT_EQ(old.loadFileAsString(), old_text) << "the engine replaces the file, not the bar";
}

TEST_F(Commands, ExportGoesToTheDesktopOrHomeWithoutThePackAndAsksBeforeReplacing)
{
    write("Pack1/Song.txt", preset_text("/Pack1/Song"));
    list("Pack1/Song");
    const auto desktop = home().getChildFile("Desktop");
    // Starts without the folder so that the fallback to the home folder is what gets tested.
    desktop.deleteRecursively();

    // No Desktop folder: the file goes to the home folder, and no Desktop is made.
    bar->handleCommandMessage(GuiCommand::name_alt);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Export Preset to Desktop?");
    EXPECT_EQ(box_message(), "Export preset called Song to desktop ?\n\nClick OK to export.");
    ASSERT_TRUE(answer_box(true));
    auto sent = take();
    // An export is a save and nothing more: no new name and no cleared edited mark, since the bar
    // goes on showing the preset in its pack. The pack is dropped from the file name and v1 is 0,
    // although the preset comes from "Pack1".
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, PostCode::save_preset);
    EXPECT_EQ(sent[0].text, home().getFullPathName() + "/Song.txt");
    EXPECT_EQ(sent[0].v1, 0.0f);
    EXPECT_EQ(sent[0].e, 1);
    EXPECT_EQ(sent[0].g, 0);
    EXPECT_FALSE(desktop.exists());

    // With a Desktop holding the name: a second question; Cancel writes nothing.
    ASSERT_TRUE(desktop.createDirectory().wasOk());
    ASSERT_TRUE(desktop.getChildFile("Song.txt").replaceWithText("mine"));
    bar->handleCommandMessage(GuiCommand::name_alt);
    ASSERT_TRUE(answer_box(true));
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Replace file ?");
    EXPECT_EQ(box_message(), "A preset called Song is already on desktop ?\n\nReplace file ?");
    ASSERT_TRUE(answer_box(false));
    EXPECT_TRUE(take().empty());
    bar->handleCommandMessage(GuiCommand::name_alt);
    // Two answers in a row: the first confirms the export, the second the replacement that the
    // first one brings up.
    ASSERT_TRUE(answer_box(true));
    ASSERT_TRUE(answer_box(true));
    sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, desktop.getFullPathName() + "/Song.txt");
    EXPECT_EQ(desktop.getChildFile("Song.txt").loadFileAsString(), "mine") << "the engine replaces it";
    // Cancel on the first question: nothing.
    bar->handleCommandMessage(GuiCommand::name_alt);
    ASSERT_TRUE(answer_box(false));
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(bar->selector().is_edited);
    desktop.deleteRecursively();
}

TEST_F(Commands, DeleteMovesTheFileToTheTrashAndDropsItFromTheList)
{
    const auto init = write("INIT.txt", preset_text("INIT"));
    const auto pad = write("Pad.txt", preset_text("Pad"));
    const auto pack_init = write("Pack1/INIT.txt", preset_text("/Pack1/INIT"));
    const juce::String pad_text = pad.loadFileAsString();

    // The initial preset: no box, nothing happens.
    for (const char* item : { "INIT(A00)", "init(A00)" })
    {
        select_item(item);
        bar->handleCommandMessage(GuiCommand::name_shift);
        // Boxes appear asynchronously, so their absence means something only after the messages
        // have had time to run.
        pump_for(50);
        EXPECT_EQ(AsyncBoxes::showing(), nullptr) << item;
    }
    EXPECT_TRUE(init.existsAsFile());

    list("Pad");
    ASSERT_TRUE(cache_paths().contains(pad.getFullPathName()));
    bar->handleCommandMessage(GuiCommand::name_shift);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Delete Preset ?");
    EXPECT_EQ(box_message(), "Delete preset called Pad ?\n\nClick OK to move file to trash.");
    ASSERT_TRUE(answer_box(false));
    EXPECT_TRUE(pad.existsAsFile());

    // A trash that cannot take files (its folder is a file; permissions do not stop root): the
    // preset stays on disk and in the list.
    const auto trash = home().getChildFile(".local/share/Trash/files");
    // The parent is made as a folder and "files" inside it as a plain file, so making the trash's
    // own folder fails.
    ASSERT_TRUE(trash.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(trash.replaceWithText("not a folder"));
    bar->handleCommandMessage(GuiCommand::name_shift);
    ASSERT_TRUE(answer_box(true));
    // Nothing may be dropped from the list before the move has succeeded. A failed move leaves
    // file, cache entry and item as they were, and the reason is shown in a box of its own.
    EXPECT_EQ(pad.loadFileAsString(), pad_text);
    EXPECT_TRUE(cache_paths().contains(pad.getFullPathName()));
    EXPECT_TRUE(bar->selector().items.contains("Pad(A10)"));
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Failed to Delete...");
    EXPECT_EQ(box_message(), "Preset Pad could not be moved to the trash, the trash folder can't be made.");
    ASSERT_TRUE(answer_box(true));

    // The trash's folders are made when missing; the file arrives there whole, with the record a
    // file manager restores it from.
    home().getChildFile(".local/share/Trash").deleteRecursively();
    bar->handleCommandMessage(GuiCommand::name_shift);
    ASSERT_TRUE(answer_box(true));
    EXPECT_FALSE(pad.exists());
    EXPECT_EQ(trash.getChildFile("Pad.txt").loadFileAsString(), pad_text);
    const auto record = trash.getSiblingFile("info").getChildFile("Pad.txt.trashinfo").loadFileAsString();
    // The record holds the original path with spaces written as %20. Only the beginning is
    // compared, because the deletion date differs on each run.
    EXPECT_TRUE(
        record.startsWith("[Trash Info]\nPath=" + pad.getFullPathName().replace(" ", "%20") + "\nDeletionDate="))
        << record;
    EXPECT_FALSE(cache_paths().contains(pad.getFullPathName()));
    EXPECT_FALSE(bar->selector().items.contains("Pad(A10)"));
    EXPECT_TRUE(take().empty()) << "the engine is not told";

    // A pack's "INIT" is an ordinary preset.
    select_item("Pack1/INIT(A10)");
    bar->handleCommandMessage(GuiCommand::name_shift);
    ASSERT_TRUE(answer_box(true));
    EXPECT_FALSE(pack_init.exists());
    EXPECT_TRUE(init.existsAsFile());
}

// After the playing preset was deleted, "next" goes to the entry that followed it and "previous"
// to the one before, within the section or pack it was chosen from.
TEST_F(Commands, AfterADeleteTheArrowsStepFromWhereThePresetStood)
{
    namespace menu = tessmar::gui::preset_menu;
    write("INIT.txt", preset_text("INIT"));
    write("Amber.txt", preset_text("Amber"));
    write("Bass.txt", preset_text("Bass"));
    write("Bell.txt", preset_text("Bell", "A00")); // not a user preset
    write("Cello.txt", preset_text("Cello"));
    write("Pk/Dust.txt", preset_text("/Pk/Dust"));
    write("Pk/Echo.txt", preset_text("/Pk/Echo"));
    write("Pk/Flute.txt", preset_text("/Pk/Flute"));
    struct Row
    {
        const char* what;
        const char* deleted;
        int section; // the submenu it was chosen from: 0 all, 1 user, -1 its pack
        const char* next;
        const char* previous;
    };
    // The section decides who the neighbours are. After "Bass" comes "Bell" among all presets but
    // "Cello" among the user's, where "Bell" is left out. "Pk/Dust" has nothing before it in its
    // pack, although "Cello" precedes it in the full list. An empty name means that there is no
    // step that way.
    const Row rows[] = {
        { "all presets", "Bass", 0, "Bell", "Amber" },
        { "all presets, not a user preset", "Bell", 0, "Cello", "Bass" },
        { "user section", "Bass", 1, "Cello", "Amber" },
        { "pack", "Pk/Echo", -1, "Pk/Flute", "Pk/Dust" },
        { "first of a pack", "Pk/Dust", -1, "Pk/Echo", "" },
        { "last of the list", "Pk/Flute", 0, "", "Pk/Echo" },
    };
    for (const auto& row : rows)
        for (const bool next : { true, false })
        {
            SCOPED_TRACE(juce::String(row.what) + (next ? ", next" : ", previous"));
            const auto backup = folder.getSiblingFile("kept");
            backup.deleteRecursively();
            // The whole folder is copied because every round really deletes a file; the copy is
            // moved back into place at the end of the round.
            ASSERT_TRUE(folder.copyDirectoryTo(backup));
            list(row.deleted);
            auto& s = bar->selector();
            const int item = s.selected_index;
            ASSERT_EQ(s.get_Current_Selected_char(), row.deleted);
            // The menu code tells the selector which submenu was used. The full list uses the
            // item's index as it is, the user section adds one stride, and a pack counts from
            // first_pack_code by the position inside the pack.
            int code = item;
            if (row.section == 1)
                code = menu::code_stride + item;
            else if (row.section < 0)
            {
                // Called before packs is read below. The names in a pack come without the folder,
                // so "Pk/Echo" is looked up as "Echo".
                s.get_preset_section();
                ASSERT_EQ(s.packs.size(), 1);
                const auto& names = s.packs[0]->preset_names;
                const auto at = std::find(names.begin(), names.end(),
                                          juce::String(row.deleted).fromFirstOccurrenceOf("/", false, false));
                ASSERT_NE(at, names.end());
                code = menu::first_pack_code + static_cast<int>(at - names.begin());
            }
            // One above the code, because a popup menu returns 0 when it is closed without a
            // choice, so code 0 needs a result of 1.
            s.carry_out_menu_choice(code + 1, {});
            ASSERT_EQ(s.get_Current_Selected_char(), row.deleted);
            bar->handleCommandMessage(GuiCommand::name_shift);
            // The trash is not cleared between the rounds. "Bass" is deleted four times, so the
            // move also has to cope with a name that is already there.
            ASSERT_TRUE(answer_box(true));
            // With no selected index left, the arrows can only work from the place remembered at
            // the deletion.
            ASSERT_EQ(s.selected_index, -1) << "the deleted preset plays on, unlisted";

            s.handleCommandMessage(next ? tessmar::gui::KALP_SG_SELECTOR::id_next
                                        : tessmar::gui::KALP_SG_SELECTOR::id_previous);
            const char* expected = next ? row.next : row.previous;
            if (*expected == 0)
                EXPECT_EQ(s.selected_index, -1) << "nothing that way";
            else
                EXPECT_EQ(s.get_Current_Selected_char(), expected);
            deliver_posts(20);
            take();
            folder.deleteRecursively();
            ASSERT_TRUE(backup.moveFileTo(folder));
        }
}

TEST_F(Commands, MoveToKeepsTheDataAndRenamesOnlyTheDisplayName)
{
    // A Base64 field that happens to hold the old name must not change.
    const auto a_pad = write("A/Pad.txt", preset_text("/A/Pad"));
    // Kept so that the data can be compared byte for byte after each move; only the name behind
    // the end marker may differ.
    const juce::String data = base64_field(a_pad.loadFileAsString());
    write("B/Other.txt", preset_text("/B/Other"));
    // The number given to move_chosen_preset counts from 1 in this list: 1 is the presets folder
    // itself, 2 is "A" and 3 is "B".
    bar->set_pack_list({ "All Presets", "A", "B" });
    list("A/Pad");
    auto& s = bar->selector();
    s.is_in_pack = true;
    s.section_name = "A";
    s.section_changed = false;

    bar->move_chosen_preset(3);
    const auto b_pad = folder.getChildFile("B/Pad.txt");
    ASSERT_TRUE(b_pad.existsAsFile());
    EXPECT_FALSE(a_pad.exists());
    const juce::String moved = b_pad.loadFileAsString();
    EXPECT_EQ(base64_field(moved), data);
    EXPECT_TRUE(moved.endsWith(":END/B/Pad(A10)")) << moved;
    EXPECT_FALSE(cache_paths().contains(a_pad.getFullPathName()));
    EXPECT_TRUE(cache_paths().contains(b_pad.getFullPathName()));
    EXPECT_TRUE(s.items.contains("B/Pad(A10)"));
    // The engine's name follows the file, so a reopened editor shows the preset in its new pack.
    auto sent = take();
    // Moving posts only the new name. The engine keeps the sound it has, so there is neither a
    // load nor a save.
    ASSERT_EQ(codes(sent), std::vector<int> { PostCode::set_preset_name });
    EXPECT_EQ(sent[0].text, "B/Pad");
    // The bar follows the preset into "B", so that the next save under a typed name goes to the
    // new pack.
    EXPECT_TRUE(s.is_in_pack);
    EXPECT_EQ(s.get_preset_section(), "B");

    // Back to the presets folder itself: the name alone.
    list("B/Pad");
    s.is_in_pack = true;
    s.section_name = "B";
    bar->move_chosen_preset(1);
    const auto top = folder.getChildFile("Pad.txt");
    ASSERT_TRUE(top.existsAsFile());
    EXPECT_FALSE(b_pad.exists());
    EXPECT_EQ(base64_field(top.loadFileAsString()), data);
    EXPECT_TRUE(top.loadFileAsString().endsWith(":ENDPad(A10)")) << top.loadFileAsString();
    EXPECT_TRUE(cache_paths().contains(top.getFullPathName()));
    EXPECT_EQ(take().back().text, "Pad");

    // The bar left the pack with the preset: a save under a new name lands in the presets folder.
    EXPECT_FALSE(s.is_in_pack);
    s.entered_name = "Pad Two";
    bar->handleCommandMessage(GuiCommand::name_accepted);
    sent = take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].code, PostCode::save_preset);
    EXPECT_EQ(sent[0].text, folder.getFullPathName() + "/Pad Two.txt");
    EXPECT_EQ(sent[0].v1, 0.0f);
    EXPECT_EQ(sent[1].text, "Pad Two");

    // A source gone from disk moves nothing; a target leading out of the folder moves nothing.
    list("Pad");
    s.is_in_pack = false;
    const auto aside = folder.getChildFile("Pad.bak");
    // The list still shows "Pad", but its file is now under another extension, so the move has
    // nothing to read. It is put back afterwards for the next check.
    ASSERT_TRUE(top.moveFileTo(aside));
    PresetBarAccess::forget_autosave_file(*bar);
    bar->move_chosen_preset(2);
    EXPECT_FALSE(folder.getChildFile("A/Pad.txt").exists());
    ASSERT_TRUE(aside.moveFileTo(top));
    s.is_in_pack = false;
    // Entry 2 of the new list leads out of the presets folder. The preset has to stay where it is,
    // and no folder may appear outside.
    bar->set_pack_list({ "All Presets", "../evil" });
    bar->move_chosen_preset(2);
    EXPECT_TRUE(top.existsAsFile());
    EXPECT_FALSE(home().getChildFile("evil").exists());
    EXPECT_FALSE(folder.getParentDirectory().getChildFile("evil").exists());
}

TEST_F(Commands, MoveToKeepsAPresetOfTheSameNameInTheTarget)
{
    const auto a_pad = write("A/Pad.txt", preset_text("/A/Pad"));
    const auto b_pad = write("B/Pad.txt", preset_text("/B/Pad"));
    const juce::String kept = b_pad.loadFileAsString();
    const juce::String data = base64_field(a_pad.loadFileAsString());
    bar->set_pack_list({ "All Presets", "A", "B" });
    list("A/Pad");
    auto& s = bar->selector();
    s.is_in_pack = true;
    s.section_name = "A";
    s.section_changed = false;

    bar->move_chosen_preset(3);
    // The preset already in the target keeps its content; the arriving one gets a free name, so
    // both survive.
    EXPECT_EQ(b_pad.loadFileAsString(), kept);
    EXPECT_FALSE(a_pad.exists());
    const auto moved = folder.getChildFile("B").findChildFiles(juce::File::findFiles, false, "*.txt");
    ASSERT_EQ(moved.size(), 2);
    // The test does not fix how the free name is formed. It takes whichever file is not the old
    // one and then requires the display name inside it to match its file name.
    const juce::File other = moved[0] == b_pad ? moved[1] : moved[0];
    EXPECT_EQ(base64_field(other.loadFileAsString()), data);
    EXPECT_TRUE(other.loadFileAsString().endsWith(":END/B/" + other.getFileNameWithoutExtension() + "(A10)"))
        << other.loadFileAsString();
    EXPECT_TRUE(cache_paths().contains(b_pad.getFullPathName()));
    EXPECT_TRUE(cache_paths().contains(other.getFullPathName()));
}

TEST_F(Commands, MovingAnEditedPresetAsksToSaveFirstThenOpensTheName)
{
    write("Pad.txt", preset_text("Pad"));
    list("Pad");
    bar->set_pack_list({ "All Presets", "A" });
    bar->selector().is_edited = true;
    bar->handleCommandMessage(GuiCommand::plus_right_press);
    ASSERT_TRUE(pump_until_true([] { return AsyncBoxes::showing() != nullptr; }));
    EXPECT_EQ(box_title(), "Please save first");
    EXPECT_EQ(box_message(), "This preset has been edited, please save this edited preset before moving it.");
    // The name field must stay closed while the question is open. It opens only after the answer,
    // so the user can save the edits under a name, and the file has not been moved.
    EXPECT_FALSE(bar->selector().name_label->isVisible());
    ASSERT_TRUE(answer_box(true));
    EXPECT_TRUE(bar->selector().name_label->isVisible());
    EXPECT_TRUE(folder.getChildFile("Pad.txt").existsAsFile());
}

} // namespace
