// The preset bar's own controls without an engine: which zone a click or move lands in, the hover
// help ids in their order, MIDI learn, undo and redo, the lock's states, the logo's boxes, the links
// opener, and the favourite star rewriting the preset file's tag. Boxes are answered as a user would.
#include "gui/async_boxes.h"
#include "launcher.h"
#include "platform_paths.h"
#include "post_fixtures.h"
#include "preset_text.h"
#include "presets/KALP_GUI_PRESET.h"
#include "recording_parent.h"
#include "gui_command_ids.h"
#include "preset_bar_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using tessmar::gui::AsyncBoxes;
using namespace tessmar_test;

// Initialised before main runs the tests, so the X error handler is in place before the first
// window opens. The pointer is there to make the call at namespace scope; GoogleTest owns the
// environment and deletes it.
const auto* const host_x = testing::AddGlobalTestEnvironment(new HostX);

// Goes into the header of the written presets and into the bar's device name, and comes back in
// the text of the factory preset boxes.
constexpr const char* kDevice = "TORV Tessmar";
// The tests work out the zones from these two: the logo, links, star and undo pair start at
// fractions of W, while the buttons at the right end are H wide and counted back from W.
constexpr int W = 1200;
constexpr int H = 44;

// Rounds to the nearest whole pixel with ties to even in the default rounding mode, so R(2.5) is
// 2. With W = 1200 the logo is R(96.0) = 96 wide and the undo pair starts at R(508.8) = 509.
int R(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// A copy of the post fields the tests look at. It owns its text, so it stays usable after take()
// has deleted the post.
struct Sent
{
    int code = 0;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    float v1 = 0.0f;
    juce::String text;
};

// Uses the program's own encoder, so the files have the form the bar reads: encoded data up to
// ":END", then the display name and the tag in brackets, such as "Bass(A10)".
juce::String preset_text(const juce::String& display, const juce::String& tag = "A10")
{
    juce::XmlElement preset("PRESET");
    preset.createNewChildElement("Preset_Data")->setAttribute("SHO", 1);
    return tessmar::presets::encode_preset_text(juce::String(kDevice) + "_PRESET", "x.xml", preset, display,
                                                "(" + tag + ")");
}

// Puts a real bar in a recording parent, on an emptied presets folder. What a control does shows
// in three places: command ids at the parent, read with ids(), posts queued in the bar, read with
// take(), and the files, compared with folder_digest().
struct Controls : testing::Test
{
    void SetUp() override
    {
        // The boxes are shared by the whole program, so one left by an earlier test would take the
        // answers meant for this one.
        close_all_boxes();
        folder = KALP_GUI_PRESET::presets_folder();
        // The folder that presets_folder() names is wiped before and after each test, so it must
        // not hold presets that anyone wants to keep.
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory().wasOk());
        bar = std::make_unique<KALP_GUI_PRESET>(keys);
        parent.setSize(W, H);
        parent.addAndMakeVisible(*bar);
        bar->setBounds(0, 0, W, H);
        bar->set_device_name(kDevice);
    }
    // Boxes are closed and queued posts collected while the bar still exists, as both need it;
    // take() also deletes the posts it collects.
    void TearDown() override
    {
        close_all_boxes();
        take();
        bar.reset();
        folder.deleteRecursively();
    }

    juce::File write(const juce::String& relative, const juce::String& text)
    {
        const auto file = folder.getChildFile(relative);
        file.getParentDirectory().createDirectory();
        // Written as UTF-8 with the line ends left alone. EXPECT is used because the function
        // returns a value, which the ASSERT macros do not allow.
        EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr));
        return file;
    }
    // The cache has to be rebuilt first, or files written since the bar was made would not be in
    // the list. name becomes the selected preset, with its folder in front for one in a pack, as
    // in "Pack/Bass".
    void list(const char* name)
    {
        bar->rebuildCacheFromDisk();
        bar->refresh_preset_list(const_cast<char*>(name));
    }
    void move(int x, int y) { bar->mouseMove(mouse_at(*bar, static_cast<float>(x), static_cast<float>(y))); }
    // Presses without moving first, so the hover flags stay as they were. The star acts on its
    // flag, which is why tests that use it go through press() or an earlier move.
    void click(int x, int y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        bar->mouseDown(mouse_at(*bar, static_cast<float>(x), static_cast<float>(y), mods));
    }
    // Hover then click, as the pointer does.
    void press(int x, int y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        move(x, y);
        click(x, y, mods);
    }
    // Command ids reach the parent as messages, so the queue is run before they are read. Tests
    // also call this just to discard the ids of a set-up step.
    std::vector<int> ids()
    {
        deliver_posts(50);
        return parent.take();
    }
    // Hands back the posts queued since the last call, in order, and deletes them. The list posts
    // are left out, as they come with refreshing the list and would blur the codes a test
    // compares.
    std::vector<Sent> take()
    {
        std::vector<POST_RECORD*> posts;
        bar->fill_all_posts(&posts);
        std::vector<Sent> out;
        for (auto* p : posts)
        {
            if (p->code != PostCode::set_preset_list)
            {
                EXPECT_EQ(p->flag, 1);
                Sent s { p->code, p->a, p->b, p->c, p->d, p->e, p->f, p->g, p->val1, {} };
                // The text is copied here because the post is deleted a few lines further on.
                if (p->text != nullptr)
                    s.text = juce::String::fromUTF8(p->text);
                out.push_back(s);
            }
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
    static bool box_up()
    {
        return pump_until_true([] { return AsyncBoxes::showing() != nullptr; }, 2000);
    }
    static juce::String box_title() { return AsyncBoxes::showing_options().getTitle(); }
    static juce::String box_message() { return AsyncBoxes::showing_options().getMessage(); }
    // A failed ASSERT leaves this helper but not the test that called it. answer_box waits for a
    // box by itself, so a box_up() before it is needed only to read the title or message.
    static void answer(bool ok) { ASSERT_TRUE(tessmar_test::answer_box(ok)); }
    // Every file under the presets folder with its bytes, as one text.
    juce::String folder_digest() const
    {
        juce::String out;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, true))
        {
            struct stat st
            {
            };
            // A pipe must not be opened: reading one with no writer would block the test. Such
            // entries are listed by name alone.
            if (stat(f.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISREG(st.st_mode))
            {
                out << f.getRelativePathFrom(folder) << ": not a regular file\n";
                continue;
            }
            // Written as hex, so a change in any byte of a file shows. Folders are not listed, so
            // an empty one makes no difference.
            juce::MemoryBlock m;
            f.loadFileAsData(m);
            out << f.getRelativePathFrom(folder) << ":" << juce::String::toHexString(m.getData(), (int)m.getSize())
                << "\n";
        }
        return out;
    }
    // Reads the bar's cache and not the file, so comparing it with the file's tag shows whether
    // the two were updated together.
    juce::String rank_of(const juce::File& file) const
    {
        for (const auto& p : bar->cache().presets)
            if (juce::File(p.path) == file)
                return p.rank;
        return "missing";
    }

    juce::File folder;
    juce::MidiKeyboardState keys;
    RecordingParent parent;
    std::unique_ptr<KALP_GUI_PRESET> bar;
};

const auto shift = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto alt = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);

// Zones include their first column and row and exclude the one past the end: the logo covers x 0
// to 95 and y 0 to 34, undo x 509 to 552 and redo 553 to 596. At the right end the lock starts at
// 1024 and MIDI learn at 1068.
TEST_F(Controls, ClicksLandInTheirZonesAtTheEdges)
{
    const int logo_w = R(0.08f * W);
    const int pair = R(0.424f * W);
    struct Row
    {
        const char* what;
        int x, y;
        std::vector<int> ids;
        std::vector<int> codes;
    };
    const Row rows[] = {
        { "last logo column", logo_w - 1, 0, { 5087 }, {} },
        { "first column past the logo", logo_w, 0, {}, {} },
        { "logo column below the logo", 0, R(0.8f * H), {}, {} },
        { "last row of the logo", 0, R(0.8f * H) - 1, { 5087 }, {} },
        { "lock's last column", W - 3 * H - 1, 0, { 5115 }, {} },
        { "MIDI learn's first column", W - 3 * H, 0, { 5090 }, {} },
        { "MIDI learn's last column", W - 2 * H - 1, H - 1, { 5090 }, {} },
        { "help button", W - 2 * H, 0, {}, {} },
        { "left of the lock", W - 4 * H - 1, 0, {}, {} },
        { "first column of undo", pair, 0, {}, { PostCode::knob_undo } },
        { "last column of undo", pair + H - 1, H - 1, {}, { PostCode::knob_undo } },
        { "middle of the pair", pair + H, 0, {}, { PostCode::knob_redo } },
        { "last column of redo", pair + 2 * H - 1, 0, {}, { PostCode::knob_redo } },
        { "past the pair", pair + 2 * H, 0, {}, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Clicks on the lock and on MIDI learn change their state and with it the id of the next
        // click, so each row starts with both off.
        bar->set_lock_state(0);
        bar->set_midi_state(false, false, false, 0);
        click(row.x, row.y);
        EXPECT_EQ(ids(), row.ids);
        EXPECT_EQ(codes(take()), row.codes);
    }
}

// The steps build on each other: the ids depend on the control the pointer comes from as well as
// on the one it reaches, so a row cannot be moved or left out alone. 5134 is the id posted on
// leaving a control.
TEST_F(Controls, HoverPostsHelpOnEnteringAndLeavingInOrder)
{
    const int pair = R(0.424f * W);
    const int star = R(0.176f * W);
    struct Step
    {
        int x, y;
        std::vector<int> ids;
    };
    const Step steps[] = {
        { 10, 10, { 5159 } },                 // logo
        { R(0.086f * W), 5, { 5134, 5160 } }, // onto the links strip: the logo's help goes first
        { 300, 5, { 5134 } },                 // empty
        { pair + 2, 5, { 5173 } },            // undo
        { pair + H + 2, 5, { 5174 } },        // redo
        { 300, 5, {} },                       // leaving the pair posts nothing
        { W - 4 * H + 2, 5, { 5169 } },       // lock
        { W - 3 * H + 2, 5, { 5134, 5172 } }, // MIDI learn
        { star + 1, 5, { 5134, 5161 } },      // star
        { W - 4 * H + 2, 5, { 5169 } },       // star to lock in one move: no 5134
        { 300, 5, { 5134, 5134 } },           // the lock's help, then the star's late flag
    };
    int i = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(i++);
        move(s.x, s.y);
        EXPECT_EQ(ids(), s.ids);
    }
    move(R(0.086f * W), 5);
    EXPECT_EQ(bar->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    // Drops the id posted on entering the links, so the single 5134 below belongs to the exit.
    ids();
    bar->mouseExit(mouse_at(*bar, -5, -5));
    EXPECT_EQ(ids(), std::vector<int> { 5134 });
    EXPECT_EQ(bar->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    EXPECT_FALSE(PresetBarAccess::links_hovered(*bar) || PresetBarAccess::logo_hovered(*bar) ||
                 PresetBarAccess::favorite_hovered(*bar) || PresetBarAccess::lock_hovered(*bar));
}

// Moving from the star straight onto the logo or the undo pair leaves the star's flag set (the other
// control's help has just gone up); a click there must act on that control only.
TEST_F(Controls, AStarFlagLeftSetDoesNotToggleTheFavouriteElsewhere)
{
    const int star = R(0.176f * W) + 1;
    const int pair = R(0.424f * W);
    struct Row
    {
        const char* what;
        int x, y;
        juce::ModifierKeys mods;
        std::vector<int> codes;
    };
    const Row rows[] = {
        { "right click on the logo", 10, 10, right, {} },
        { "click on undo", pair + 2, 5, juce::ModifierKeys::leftButtonModifier, { PostCode::knob_undo } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        move(star, 5);
        move(row.x, row.y);
        // Makes sure the flag really is still set; without it the click below would prove nothing.
        ASSERT_TRUE(PresetBarAccess::favorite_hovered(*bar));
        ids();
        click(row.x, row.y, row.mods);
        EXPECT_EQ(codes(take()), row.codes);
        EXPECT_FALSE(PresetBarAccess::is_favorite(*bar));
        // A move to an empty place clears the star's flag before the next row.
        move(300, 5);
        ids();
    }
}

TEST_F(Controls, StarZoneRoundsTiesToEven)
{
    // At W = 125 the star is R(22.0) = 22 wide R(2.5) = 2: x = 24 is already outside.
    bar->setBounds(0, 0, 125, 10);
    // The star covers x 22 and 23. Rounding halves up would make it 3 wide, and x = 24 would still
    // lie on it.
    move(23, 5);
    EXPECT_EQ(ids(), std::vector<int> { 5161 });
    move(24, 5);
    EXPECT_EQ(ids(), std::vector<int> { 5134 });
}

// Two plain clicks switch learn on (5090) and off (5089) and queue no post. The four modified
// clicks send no id and post keep_midi_learn with e going 1, 0, 1, 0, while learn itself stays
// off.
TEST_F(Controls, MidiLearnPlainClickSwitchesLearnOtherClicksToggleKeep)
{
    const int x = W - 3 * H + 5;
    click(x, 5);
    click(x, 5);
    EXPECT_EQ(ids(), (std::vector<int> { 5090, 5089 }));
    for (const auto mods : { shift, right, ctrl, alt })
        click(x, 5, mods);
    EXPECT_TRUE(ids().empty());
    EXPECT_FALSE(PresetBarAccess::midi_learn_on(*bar));
    const auto sent = take();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].code, PostCode::keep_midi_learn);
        EXPECT_EQ(sent[i].e, i % 2 == 0 ? 1 : 0);
    }
}

// The post goes out whether or not the bar shows undo or redo as available; availability decides
// only whether the button looks pressed. A release anywhere, here at 0, 0, ends both presses.
TEST_F(Controls, UndoAndRedoPostAlwaysAndPressOnlyWhenAvailable)
{
    const int pair = R(0.424f * W);
    for (const bool available : { false, true })
    {
        bar->set_undo_redo(available, available);
        click(pair + 1, 5);
        click(pair + H + 1, 5);
        const auto sent = take();
        ASSERT_EQ(codes(sent), (std::vector<int> { PostCode::knob_undo, PostCode::knob_redo }));
        for (const auto& s : sent)
            EXPECT_TRUE(s.a == -1 && s.b == -1 && s.c == -1 && s.d == -1);
        EXPECT_EQ(PresetBarAccess::undo_pressed(*bar), available);
        EXPECT_EQ(PresetBarAccess::redo_pressed(*bar), available);
        bar->mouseUp(mouse_at(*bar, 0, 0));
        EXPECT_FALSE(PresetBarAccess::undo_pressed(*bar) || PresetBarAccess::redo_pressed(*bar));
    }
}

// A left click goes from 0 to 1 to 2 and back to 0, with or without Shift. A right click goes to 2
// from 0 or 1, and to 0 from 2. With the at-load flag set, a left click in state 0 clears the flag
// and stays at 0 instead of going to 1.
TEST_F(Controls, LockCyclesThroughItsThreeStates)
{
    const int x = W - 4 * H + 3;
    struct Row
    {
        int before;
        bool at_load;
        juce::ModifierKeys mods;
        int after;
        int id;
    };
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const Row rows[] = {
        { 0, false, left, 1, 5115 }, { 1, false, left, 2, 5118 },  { 2, false, left, 0, 5114 },
        { 0, true, left, 0, 5114 },  { 0, false, right, 2, 5118 }, { 1, false, right, 2, 5118 },
        { 2, true, right, 0, 5114 }, { 0, false, shift, 1, 5115 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(juce::String(r.before) + (r.at_load ? " at load " : " ") + juce::String(r.mods.getRawFlags()));
        bar->set_lock_state(r.before);
        PresetBarAccess::set_lock_on_at_load(*bar, r.at_load);
        click(x, 5, r.mods);
        EXPECT_EQ(bar->lock_mode(), r.after);
        EXPECT_EQ(ids(), std::vector<int> { r.id });
        if (r.id == GuiCommand::lock_off)
        {
            EXPECT_FALSE(PresetBarAccess::lock_on_at_load(*bar));
        }
    }
    EXPECT_TRUE(take().empty());
}

// Right and Ctrl clicks send 5087. Shift asks about installing the factory presets and Alt about
// restoring them; after OK both post write_factory_presets, but the restore first deletes the
// presets folder.
TEST_F(Controls, LogoOpensAboutOrAsksForTheFactoryPresets)
{
    click(5, 5, right);
    click(5, 5, ctrl);
    EXPECT_EQ(ids(), (std::vector<int> { 5087, 5087 }));

    write("Mine.txt", preset_text("Mine"));
    write("Pack/Song.txt", preset_text("Song"));
    const auto before = folder_digest();

    // Shift wins over Alt; Cancel changes nothing.
    for (const auto mods : { shift, alt, juce::ModifierKeys(shift.getRawFlags() | juce::ModifierKeys::altModifier) })
    {
        click(5, 5, mods);
        ASSERT_TRUE(box_up());
        EXPECT_EQ(box_title(), mods == alt ? "Restore Factory Presets ?" : "Install New Factory Presets ?");
        answer(false);
        EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    }
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(folder_digest(), before);

    click(5, 5, shift);
    answer(true);
    ASSERT_TRUE(box_up());
    EXPECT_EQ(box_title(), "Done !");
    EXPECT_EQ(box_message(), "All TORV Tessmar factory preset have been installed.");
    answer(true);
    auto sent = take();
    ASSERT_EQ(codes(sent), std::vector<int> { PostCode::write_factory_presets });
    EXPECT_TRUE(sent[0].a == -1 && sent[0].d == -1);
    // Installing leaves the files to whoever receives the post, so the bar itself must not have
    // touched the folder.
    EXPECT_EQ(folder_digest(), before);

    // The restore removes links to the folder above and to a folder beside it, without following them.
    const juce::File above = folder.getParentDirectory();
    // Lies outside the presets folder, so TearDown does not remove it and the test does so itself.
    // Its file would be lost if the restore followed either link.
    const juce::File beside = above.getChildFile("Beside");
    ASSERT_TRUE(beside.createDirectory().wasOk() && beside.getChildFile("kept.txt").replaceWithText("kept"));
    ASSERT_TRUE(above.createSymbolicLink(folder.getChildFile("Up"), true));
    ASSERT_TRUE(beside.createSymbolicLink(folder.getChildFile("Pack/Beside"), true));
    click(5, 5, alt);
    answer(true);
    ASSERT_TRUE(box_up());
    EXPECT_EQ(box_message(), "All TORV Tessmar factory preset have been re-installed.");
    answer(true);
    EXPECT_EQ(codes(take()), std::vector<int> { PostCode::write_factory_presets });
    EXPECT_FALSE(folder.exists());
    EXPECT_EQ(beside.getChildFile("kept.txt").loadFileAsString(), "kept");
    beside.deleteRecursively();
    EXPECT_TRUE(ids().empty());
}

TEST_F(Controls, LinksStartTheOpenerWithOneAddressEach)
{
    // createTempFile only picks an unused name; the folder is made on the next line.
    const auto bin = juce::File::createTempFile("bin");
    ASSERT_TRUE(bin.createDirectory().wasOk());
    const auto record = bin.getChildFile("opened.txt");
    const auto opener = bin.getChildFile("xdg-open");
    opener.replaceWithText("#!/bin/sh\necho \"$#|$1\" >> '" + record.getFullPathName() + "'\n", false, false, nullptr);
    ASSERT_EQ(chmod(opener.getFullPathName().toRawUTF8(), 0755), 0);
    const juce::String old_path = std::getenv("PATH");
    // The folder goes in front of the old PATH, so the script is found before an installed
    // xdg-open and no browser starts.
    setenv("PATH", (bin.getFullPathName() + ":" + old_path).toRawUTF8(), 1);

    const int x = R(0.086f * W) + 1;
    click(x, 5);
    // The opener runs as a separate process, so the test waits for a whole line. Waiting before
    // the second click also fixes the order of the two lines.
    ASSERT_TRUE(pump_until_true([&] { return record.loadFileAsString().contains("\n"); }, 5000));
    click(x, 5, right);
    ASSERT_TRUE(pump_until_true(
        [&] { return juce::StringArray::fromLines(record.loadFileAsString().trim()).size() == 2; }, 5000));
    setenv("PATH", old_path.toRawUTF8(), 1);
    EXPECT_EQ(record.loadFileAsString(), "1|https://torv-audio.example/\n1|https://torv-audio.example/videos/\n");
    EXPECT_TRUE(ids().empty());
    bin.deleteRecursively();
}

// The bytes of a file up to its last ":END" and the text after it.
std::pair<juce::MemoryBlock, juce::String> split(const juce::File& file)
{
    juce::MemoryBlock m;
    file.loadFileAsData(m);
    const juce::String text = m.toString();
    // The file must contain ":END", and what comes before it must be plain ASCII, because the
    // character index is used as a byte count.
    const int end = text.lastIndexOf(":END") + 4;
    return { juce::MemoryBlock(m.getData(), static_cast<size_t>(end)), text.substring(end) };
}

TEST_F(Controls, StarRewritesTheTagOfAnUneditedPresetAndKeepsTheSelection)
{
    const int star = R(0.176f * W) + 1;
    const auto file = write("Bass.txt", preset_text("Bass"));
    write("Lead.txt", preset_text("Lead"));
    list("Bass");
    const auto [head, tail] = split(file);
    EXPECT_EQ(tail, "Bass(A10)");

    // The first press turns the favourite on (A11, e = 1) and the second turns it off (A10, e =
    // 0). The bytes up to ":END" stay the same, and the cached rank follows the file.
    for (const juce::String expected : { "A11", "A10" })
    {
        press(star, 5);
        EXPECT_EQ(AsyncBoxes::showing(), nullptr);
        const auto sent = take();
        ASSERT_EQ(codes(sent), std::vector<int> { PostCode::preset_favourite });
        EXPECT_EQ(sent[0].e, expected == "A11" ? 1 : 0);
        const auto [head_now, tail_now] = split(file);
        EXPECT_EQ(head_now, head);
        EXPECT_EQ(tail_now, "Bass(" + expected + ")");
        EXPECT_EQ(rank_of(file), expected);
        EXPECT_EQ(bar->selector().get_Current_Selected_char(), "Bass");
    }
}

TEST_F(Controls, StarOnAnEditedPresetAsksToSaveAndDeletesNothing)
{
    const int star = R(0.176f * W) + 1;
    const auto file = write("Bass.txt", preset_text("Bass"));
    list("Bass");
    const auto bytes = [&] { return file.loadFileAsString(); };

    bar->selector().is_edited = true;
    press(star, 5);
    ASSERT_TRUE(box_up());
    EXPECT_EQ(box_title(), "Save Favorite Preset ?");
    answer(true);
    const auto sent = take();
    // The favourite post goes first, then the save with the full path, the name, and
    // preset_modified with 0. Nothing here carries out the save post, so the A11 found in the file
    // is the bar's own rewriting of the tag.
    ASSERT_EQ(codes(sent), (std::vector<int> { PostCode::preset_favourite, PostCode::save_preset,
                                               PostCode::set_preset_name, PostCode::preset_modified }));
    EXPECT_EQ(sent[1].text, file.getFullPathName());
    EXPECT_TRUE(sent[1].e == 1 && sent[1].f == 1 && sent[1].g == 1 && sent[1].v1 == 0.0f);
    EXPECT_EQ(sent[2].text, "Bass");
    EXPECT_EQ(sent[3].e, 0);
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_TRUE(bytes().endsWith("Bass(A11)"));
    EXPECT_FALSE(bar->selector().is_edited);

    // Off on an edited preset: no box; Cancel on the way on: the tag is still rewritten.
    bar->selector().is_edited = true;
    // The pointer has not left the star since press(), so a click alone is enough.
    click(star, 5);
    EXPECT_EQ(AsyncBoxes::showing(), nullptr);
    EXPECT_TRUE(bytes().endsWith("Bass(A10)"));
    click(star, 5);
    answer(false);
    EXPECT_TRUE(bytes().endsWith("Bass(A11)"));
    EXPECT_EQ(codes(take()), (std::vector<int> { PostCode::preset_favourite, PostCode::preset_favourite }));
}

TEST_F(Controls, StarLeavesMissingForeignAndUnreadableFilesAlone)
{
    const int star = R(0.176f * W) + 1;
    struct Row
    {
        const char* what;
        juce::String item;     // as listed
        juce::String relative; // file written, empty for none
        juce::String content;
    };
    const Row rows[] = {
        { "missing file", "Gone(A10)", "", "" },
        { "no :END", "Plain(A10)", "Plain.txt", "just text (A10)" },
        { "outside the folder", "../x(A10)", "", "" },
        { "two folders up", "a/b/c(A10)", "", "" },
        { "a folder in the file's place", "Dir(A10)", "Dir.txt/inner.txt", "x:END Dir(A10)" },
        { "a pipe in the file's place", "Pipe(A10)", "", "" },
    };
    // The bar must look at what kind of file this is before opening it: a pipe without a writer
    // would block it and hang the test.
    ASSERT_EQ(mkfifo(folder.getChildFile("Pipe.txt").getFullPathName().toRawUTF8(), 0644), 0);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        juce::File file;
        if (r.relative.isNotEmpty())
            file = write(r.relative, r.content);
        auto& s = bar->selector();
        // The item is put into the selector directly, as a list read from disk would not hold
        // names such as "../x" or one whose file is missing.
        s.items.clearQuick();
        s.items.add(r.item);
        s.selected_index = 0;
        const auto digest = folder_digest();
        // Clears the flag so that the move in press() enters the star afresh.
        PresetBarAccess::hover_favorite(*bar, false);
        press(star, 5);
        take();
        EXPECT_EQ(folder_digest(), digest);
        EXPECT_FALSE(folder.getParentDirectory().getChildFile("x.txt").exists());
    }
}

// The last bracket is the tag, so "Pad (soft)" keeps its own brackets. Two presets named Bass show
// that the pack's file is changed and the one outside it left alone.
TEST_F(Controls, StarFindsBracketNamesAndPackPresetsOfTheirOwnFile)
{
    const int star = R(0.176f * W) + 1;
    const auto soft = write("Pad (soft).txt", preset_text("Pad (soft)"));
    const auto mine = write("Bass.txt", preset_text("Bass"));
    const auto packed = write("Pack/Bass.txt", preset_text("Bass"));

    list("Pad (soft)");
    press(star, 5);
    EXPECT_TRUE(soft.loadFileAsString().endsWith("Pad (soft)(A11)"));

    list("Pack/Bass");
    bar->selector().is_in_pack = true;
    bar->selector().section_name = "Pack";
    // The press on the first preset turned the star on; it is set back so that this click turns it
    // on again and writes A11.
    PresetBarAccess::mark_favorite(*bar, false);
    click(star, 5);
    EXPECT_TRUE(packed.loadFileAsString().endsWith("Bass(A11)"));
    EXPECT_TRUE(mine.loadFileAsString().endsWith("Bass(A10)"));
    EXPECT_EQ(rank_of(packed), "A11");
    EXPECT_EQ(bar->selector().get_Current_Selected_char(), "Pack/Bass");
}

TEST_F(Controls, ClicksUnderTheCoverAndEveryModifierOnEveryZoneKeepTheBarSound)
{
    write("Bass.txt", preset_text("Bass"));
    list("Bass");
    bar->set_cover(1.0f);
    const int xs[] = { 5,
                       R(0.086f * W) + 1,
                       R(0.176f * W) + 1,
                       R(0.424f * W) + 1,
                       R(0.424f * W) + H + 1,
                       W - 4 * H + 1,
                       W - 3 * H + 1,
                       300,
                       W - 1 };
    const juce::ModifierKeys mods[] = { juce::ModifierKeys::leftButtonModifier,
                                        shift,
                                        alt,
                                        ctrl,
                                        right,
                                        juce::ModifierKeys(juce::ModifierKeys::middleButtonModifier) };
    // Launching an opener for each links click would start real programs; count them only.
    tessmar::gui::Launcher::set_program("true");
    for (const int x : xs)
        for (const auto m : mods)
        {
            press(x, 5, m);
            // Cancels one box after another, since a click may bring up a box that would take the
            // next answer, and goes on once none has come for 50 ms.
            while (pump_until_true([] { return AsyncBoxes::showing() != nullptr; }, 50))
                answer(false);
        }
    tessmar::gui::Launcher::set_program({});
    ids();
    take();
    EXPECT_TRUE(folder.getChildFile("Bass.txt").existsAsFile());
    EXPECT_GE(bar->lock_mode(), 0);
    EXPECT_LE(bar->lock_mode(), 2);
}

} // namespace
