// The preset selector's menu: built from lists of different lengths and walked entry by entry, then
// each kind of id carried out under a parent and a frame that record what the selector posts.
#include "platform_paths.h"
#include "recording_parent.h"
#include "test_home.h"
#include "widgets/preset_menu.h"
#include "widgets/selector.h"

#include "launcher.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using tessmar::gui::KALP_SG_SELECTOR;
using tessmar_test::RecordingParent;
namespace menu_ids = tessmar::gui::preset_menu;
using Ids = std::vector<int>;

// One entry of a built menu: its path of submenu labels ("All Presets (3)/B/Bass"), id, states.
struct Row
{
    juce::String path;
    int id = 0;
    bool enabled = false;
    bool ticked = false;
    bool icon = false;
    bool submenu = false;
};

// Walks depth first: an item's row goes in before the rows of its submenu, so rows keep the order
// a user meets them in. The prefix is empty at the top and ends in "/" below it.
void walk(const juce::PopupMenu& menu, const juce::String& prefix, std::vector<Row>& rows)
{
    // The iterator stays on one level by default, so the recursion below does the descending and
    // can extend the path as it goes.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        // A separator has no entry to choose; a row for it would upset the child counts and the
        // check for distinct ids.
        if (item.isSeparator)
            continue;
        // The row copies text and states, since the menu is a local of build() and is gone by the
        // time a test reads the rows.
        Row row { prefix + item.text, item.itemID,           item.isEnabled,
                  item.isTicked,      item.image != nullptr, item.subMenu != nullptr };
        rows.push_back(row);
        // The prefix comes from the local row, not from the element in rows, which may move when
        // the recursion makes the vector grow.
        if (item.subMenu != nullptr)
            walk(*item.subMenu, row.path + "/", rows);
    }
}

juce::File preferences()
{
    juce::String path;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(path);
    return juce::File(path);
}

// Fixture with a selector inside a bar inside a frame. build() reads the options and lists the
// menu; choose() hands those same options to the selector, so a test builds before it chooses.
struct Menu : testing::Test
{
    Menu()
    {
        frame.addAndMakeVisible(bar);
        bar.addAndMakeVisible(selector);
        // With the timer stopped, its callback can't change the selector while choose() delivers
        // messages.
        selector.stopTimer();
        selector.setBounds(0, 0, 300, 30);
        // The markers are files and outlive a test, so both are removed here; otherwise a test
        // that leaves one behind would change the next test's menu.
        preferences().getChildFile(menu_ids::organise_marker).deleteFile();
        preferences().getChildFile(menu_ids::midi_marker).deleteFile();
    }

    // Returns no rows when no menu is to be shown. The modifier flag stands in for a held key and
    // adds the favourites export entry.
    std::vector<Row> build(bool modifier = false)
    {
        // The options are read again for each build, so a marker written or deleted since the last
        // one shows up here.
        options = menu_ids::read_options(preferences(), modifier);
        juce::PopupMenu menu;
        std::vector<Row> rows;
        if (menu_ids::build(selector, selector.current_preset_name, options, menu))
            walk(menu, {}, rows);
        return rows;
    }
    // Gives the first row with exactly this path, or null. The pointer refers into rows: with
    // find(build(), ...) the temporary vector lasts to the end of that full expression, so the
    // result has to be used there and not stored.
    static const Row* find(const std::vector<Row>& rows, const juce::String& path)
    {
        for (const auto& r : rows)
            if (r.path == path)
                return &r;
        return nullptr;
    }
    // Lists direct children by label, in menu order. Under "All Presets (3)" the path "All Presets
    // (3)/B" gives "B", while "All Presets (3)/B/Bass" is left out because a slash remains after
    // the parent is cut off.
    static std::vector<juce::String> children(const std::vector<Row>& rows, const juce::String& parent)
    {
        std::vector<juce::String> out;
        for (const auto& r : rows)
            if (r.path.startsWith(parent + "/") && !r.path.substring(parent.length() + 1).containsChar('/'))
                out.push_back(r.path.substring(parent.length() + 1));
        return out;
    }
    // Carries out `id` and returns what reached the bar and the frame.
    std::pair<Ids, Ids> choose(int id)
    {
        // The choice posts its messages, so they have to be delivered before the two recorders are
        // read.
        selector.carry_out_menu_choice(id, options);
        tessmar_test::deliver_posts();
        return { bar.take(), frame.take() };
    }
    // Replaces the whole list: fill(3) gives P0(A00), P1(A00), P2(A00). Expectations on counts
    // rely on nothing being left from an earlier call.
    void fill(int count, const juce::String& stem = "P")
    {
        selector.items.clearQuick();
        for (int i = 0; i < count; ++i)
            selector.items.add(stem + juce::String(i) + "(A00)");
    }

    // Members are destroyed in reverse order, so the selector goes first, then the bar, then the
    // frame; a child never outlives its parent here.
    RecordingParent frame;
    RecordingParent bar;
    KALP_SG_SELECTOR selector { KALP_SG_SELECTOR::id_preset_selector, KALP_SG_SELECTOR::kind_preset };
    menu_ids::Options options;
};

TEST_F(Menu, LetterGroupingNeedsALongListAndTheMarkerOrMoreThan1400Items)
{
    EXPECT_TRUE(build().empty()); // an empty list shows no menu

    struct Case
    {
        int items;
        bool marker;
        // Whether "All Presets" is split into INIT and the letters.
        bool letters;
        // Whether the options offer the grouping entry, which can be there while grouping is off,
        // as with 201 items and no marker.
        bool organise_entry;
    };
    // The cases sit on the edges: 200 items ignore the marker, 201 obey it, and 1401 are grouped
    // without it.
    for (const auto& c : { Case { 200, true, false, false }, Case { 201, false, false, true },
                           Case { 201, true, true, true }, Case { 1401, false, true, true } })
    {
        SCOPED_TRACE(juce::String(c.items) + (c.marker ? " with marker" : " without marker"));
        // One fewer than the total, since INIT is put in front: 201 items are INIT and P0 to P199.
        fill(c.items - 1);
        selector.items.insert(0, "INIT(F00)");
        const auto marker = preferences().getChildFile(menu_ids::organise_marker);
        if (c.marker)
            ASSERT_TRUE(marker.replaceWithText("On"));
        else
            marker.deleteFile();
        const auto rows = build();
        const juce::String all = "All Presets (" + juce::String(c.items) + ")";
        const auto top = children(rows, all);
        if (c.letters)
        {
            // INIT plus 26 letters. Each name but INIT starts with P, so this also proves that
            // letters without presets still get a submenu.
            ASSERT_EQ(top.size(), 27u);
            EXPECT_EQ(top[0], "INIT");
            for (int l = 0; l < 26; ++l)
                EXPECT_EQ(top[static_cast<size_t>(l + 1)], juce::String::charToString(juce::juce_wchar('A' + l)));
            EXPECT_EQ(children(rows, all + "/P").size(), static_cast<size_t>(c.items - 1));
        }
        else
            EXPECT_EQ(top.size(), static_cast<size_t>(c.items));
        const Row* organise = find(rows, "Options/Organize All Presets in Submenus");
        ASSERT_EQ(organise != nullptr, c.organise_entry);
        if (organise != nullptr)
        {
            EXPECT_EQ(organise->id, menu_ids::id_organise);
            // The tick follows the grouping in effect, not the file: at 1401 items it is set with
            // no marker there.
            EXPECT_EQ(organise->ticked, c.letters);
        }
    }

    // Ticked without the marker, the entry deletes nothing and stays ticked.
    preferences().getChildFile(menu_ids::organise_marker).deleteFile();
    // The list still holds the 1401 items of the last case. This build also refreshes the options
    // that the next choice is given.
    ASSERT_TRUE(build().size() > 1);
    EXPECT_EQ(choose(menu_ids::id_organise), (std::pair<Ids, Ids> {}));
    EXPECT_FALSE(preferences().getChildFile(menu_ids::organise_marker).exists());
    EXPECT_TRUE(find(build(), "Options/Organize All Presets in Submenus")->ticked);

    // Below 1401 items the entry writes the marker and removes it again.
    fill(300);
    // 300 lies between the two limits, so the marker alone decides, and this build reads it as
    // absent.
    build();
    choose(menu_ids::id_organise);
    EXPECT_EQ(preferences().getChildFile(menu_ids::organise_marker).loadFileAsString(), "On");
    // This build also re-reads the marker, so the second choice gets options that say it is set
    // and removes it.
    EXPECT_FALSE(children(build(), "All Presets (300)/P").empty());
    choose(menu_ids::id_organise);
    EXPECT_FALSE(preferences().getChildFile(menu_ids::organise_marker).exists());
}

TEST_F(Menu, NamesGoToTheLetterOfAnUpperCaseFirstLetterElseToA)
{
    // 250 fillers and the nine names below make 259, enough for the marker to turn on the letters.
    fill(250, "x");
    for (const char* name : { "b(A00)", "1(A00)", "Apple(A00)", "Bass(A00)", "Zed(A00)", "(A00)",
                              "\xc3\x89t\xc3\xa9(A00)", "INIT(F00)", "Pack/Cello(A00)" })
        selector.items.add(juce::String::fromUTF8(name));
    ASSERT_TRUE(preferences().getChildFile(menu_ids::organise_marker).replaceWithText("On"));
    const auto rows = build();
    const juce::String all = "All Presets (259)";
    const auto in = [&](const char* letter)
    {
        auto names = children(rows, all + "/" + letter);
        // The fillers start with a lower-case x and so land under A too; they are dropped to leave
        // the names being tested.
        names.erase(std::remove_if(names.begin(), names.end(), [](const juce::String& s) { return s.startsWith("x"); }),
                    names.end());
        return names;
    };
    // Entries keep list order and aren't sorted. The empty string is the preset "(A00)", whose
    // name is empty once its code is cut off. An accented capital counts as outside A to Z.
    EXPECT_EQ(in("A"),
              (std::vector<juce::String> { "b", "1", "Apple", "", juce::CharPointer_UTF8("\xc3\x89t\xc3\xa9") }));
    EXPECT_EQ(in("B"), (std::vector<juce::String> { "Bass" }));
    // The pack prefix is cut off before the letter is picked, so "Pack/Cello" goes to C and not to
    // P.
    EXPECT_EQ(in("C"), (std::vector<juce::String> { "Cello" }));
    EXPECT_EQ(in("Z"), (std::vector<juce::String> { "Zed" }));
    EXPECT_NE(find(rows, all + "/INIT"), nullptr);
}

TEST_F(Menu, SectionsTicksAndFavourites)
{
    // The expectations below show how the codes count: the first digit puts a preset in "User",
    // the second in "Favorites". Lead (11) is in both, Pad (10) in "User" alone, Bass (00) in
    // neither.
    selector.items = { "INIT(F00)", "Bass(A00)", "Lead(B11)", "Pad(C10)" };
    // Differs from the item "Lead" in case, so the ticks below also prove that names are matched
    // without regard to case.
    selector.current_preset_name = "LEAD";
    selector.position_code = -1;
    auto rows = build(true);
    // The user favourite is listed in all three sections with three ids, each ticked by name.
    for (const auto& [path, id] : { std::pair<const char*, int> { "All Presets (4)/Lead", 3 },
                                    std::pair<const char*, int> { "User/Lead", 10003 },
                                    std::pair<const char*, int> { "Favorites/Lead", 20003 } })
    {
        const Row* r = find(rows, path);
        ASSERT_NE(r, nullptr) << path;
        // An id is section * 10000 + item index + 1. Lead has index 2, which gives 3, 10003 and
        // 20003.
        EXPECT_EQ(r->id, id);
        EXPECT_TRUE(r->ticked && r->enabled);
    }
    EXPECT_EQ(children(rows, "User"), (std::vector<juce::String> { "Lead", "Pad" })); // never INIT
    // Code -1 ticks "All Presets" and no entry by code.
    EXPECT_TRUE(find(rows, "All Presets (4)")->ticked);
    EXPECT_FALSE(find(rows, "User")->ticked);
    EXPECT_FALSE(find(rows, "All Presets (4)/INIT")->ticked);
    EXPECT_TRUE(find(rows, "Export Favorite as Pack...")->enabled);
    EXPECT_EQ(find(rows, "Start/Stop Auto Save Session...")->id, menu_ids::id_auto_save);

    // A code ticks its entry and its section.
    selector.current_preset_name = "none";
    // A code is the id less one: 10002 is section 1, "User", with item index 2, Lead. The name
    // "none" matches nothing, so the ticks below come from the code alone.
    selector.position_code = 10002;
    rows = build();
    EXPECT_TRUE(find(rows, "User")->ticked);
    EXPECT_TRUE(find(rows, "User/Lead")->ticked);
    EXPECT_FALSE(find(rows, "All Presets (4)/Lead")->ticked);

    // A code and a name that disagree tick both entries: the name's in every section, the code's in
    // its own.
    selector.current_preset_name = "Pad";
    rows = build();
    EXPECT_TRUE(find(rows, "User/Lead")->ticked);
    EXPECT_TRUE(find(rows, "User/Pad")->ticked);
    EXPECT_TRUE(find(rows, "All Presets (4)/Pad")->ticked);
    EXPECT_FALSE(find(rows, "All Presets (4)/Lead")->ticked);
    EXPECT_EQ(find(rows, "Export Favorite as Pack..."), nullptr); // only with a modifier

    // Without favourites the section and the export are disabled.
    selector.items = { "INIT(F00)", "Bass(A00)", "Pad(C10)" };
    // Lead was the one favourite; Pad is still a user preset, so "User" stays enabled.
    rows = build(true);
    EXPECT_FALSE(find(rows, "Favorites")->enabled);
    EXPECT_FALSE(find(rows, "Export Favorite as Pack...")->enabled);
    EXPECT_TRUE(find(rows, "User")->enabled);
}

TEST_F(Menu, PacksAreSortedIgnoringCaseAndCarryTheIcon)
{
    selector.items = { "zeta/One(A00)", "Alpha/Two(A00)", "beta/Three(A00)", "beta/Four(A00)" };
    for (const auto& [pack, name] : { std::pair<const char*, const char*> { "zeta", "One" },
                                      { "Alpha", "Two" },
                                      { "beta", "Three" },
                                      { "beta", "Four" } })
    {
        bool taken = false;
        // A pack reports whether it took the preset, and the search stops offering it once one
        // has. Four presets thus make three packs, with both beta names in one.
        for (auto* p : selector.packs)
            taken = taken || p->blind_add_preset(pack, "", name);
        if (!taken)
            selector.packs.add(new PRESET_PACK())->blind_add_preset(pack, "", name);
    }
    // Pack codes start at 110000 and go up by 10000 per pack: 110000 + 1 * 10000 + 1 is the second
    // name of the second pack, beta/Four. Its menu id is one higher, 120002.
    selector.position_code = 120001; // pack 1 after sorting, name 1
    const auto rows = build();
    // The main menu's submenus between the sections and the options are the packs.
    std::vector<juce::String> packs;
    bool past_sections = false;
    for (const auto& r : rows)
    {
        if (r.path == "Options")
            break;
        // A path without a slash is a top-level entry. The flag is updated after this test, so
        // "Favorites" itself isn't taken for a pack.
        if (past_sections && r.submenu && !r.path.contains("/"))
            packs.push_back(r.path);
        past_sections = past_sections || r.path == "Favorites";
    }
    EXPECT_EQ(packs, (std::vector<juce::String> { "Alpha", "beta", "zeta" }));
    EXPECT_EQ(selector.packs[1]->name, "beta"); // the sorted order stays for later choices
    EXPECT_TRUE(find(rows, "beta")->ticked);
    EXPECT_FALSE(find(rows, "Alpha")->ticked);
    // The look draws no tick over an icon: the chosen pack shows its tick in the icon's place.
    EXPECT_TRUE(find(rows, "Alpha")->icon && find(rows, "zeta")->icon);
    EXPECT_FALSE(find(rows, "beta")->icon);
    EXPECT_EQ(find(rows, "beta/Four")->id, 120002);
    EXPECT_TRUE(find(rows, "beta/Four")->ticked);
    EXPECT_EQ(find(rows, "zeta/One")->id, 130001);

    const auto icon = menu_ids::pack_icon();
    EXPECT_EQ(icon.getWidth(), 64);
    EXPECT_EQ(icon.getHeight(), 64);
}

TEST_F(Menu, TenThousandAndFiveItemsGiveDistinctIdsAndNoneForIndicesPast9999)
{
    // More than 1400 items, so the paths below go through the letter P although no marker is set.
    fill(10005);
    selector.items.set(10003, "P10003(A11)"); // a user favourite past the coded range
    selector.items.set(5, "P5(A11)");
    const auto rows = build(true);
    std::set<int> ids;
    int presets = 0;
    for (const auto& r : rows)
        if (!r.submenu)
        {
            EXPECT_TRUE(ids.insert(r.id).second) << r.path;
            // Counting presets this way relies on their ids lying below id_auto_save and on the
            // option ids not doing so.
            presets += r.id < menu_ids::id_auto_save ? 1 : 0;
        }
    // Index 9999 gives id 10000, the last one before "User" starts at 10001. One index more would
    // collide with the first id of that section.
    EXPECT_EQ(find(rows, "All Presets (10005)/P/P9999")->id, 10000);
    EXPECT_EQ(presets, 10000 + 2); // P0..P9999 in "All Presets", P5 in User and in Favorites
    EXPECT_EQ(find(rows, "All Presets (10005)/P/P10003"), nullptr);
    EXPECT_EQ(children(rows, "User"), (std::vector<juce::String> { "P5" }));
}

TEST_F(Menu, PresetChoicesSetCodeIndexAndSectionAndPostTheCommandId)
{
    fill(30);
    selector.items.set(17, "P17(A10)");
    build();
    // Id 10018 less one is 10017: section 1, index 17. The bar gets the selector's command id
    // once, and the frame gets nothing.
    EXPECT_EQ(choose(10018), (std::pair<Ids, Ids> { { KALP_SG_SELECTOR::id_preset_selector }, {} }));
    EXPECT_EQ(selector.position_code, 10017);
    EXPECT_EQ(selector.selected_index, 17);
    EXPECT_EQ(selector.get_preset_section(), "User");

    // A popup menu returns 0 when it is dismissed, so this must post nothing and leave the
    // selection as it was.
    EXPECT_EQ(choose(0), (std::pair<Ids, Ids> {}));
    EXPECT_EQ(selector.position_code, 10017);

    choose(4);
    EXPECT_EQ(selector.position_code, 3);
    EXPECT_EQ(selector.selected_index, 3);
    EXPECT_EQ(selector.get_preset_section(), "All Presets");
}

TEST_F(Menu, APackEntrySelectsThatPacksPresetAndAMissingPackOnlyMovesTheCode)
{
    selector.items = { "A/Lead(A00)", "A/Pad(A00)", "B/Kick(A00)", "B/Lead(A00)", "B/Snare(A00)" };
    // B is added before A, so the ids below hold only if the build has sorted the packs.
    for (const auto& [pack, names] :
         { std::pair<const char*, std::vector<const char*>> { "B", { "Kick", "Lead", "Snare" } },
           std::pair<const char*, std::vector<const char*>> { "A", { "Lead", "Pad" } } })
    {
        auto* p = selector.packs.add(new PRESET_PACK());
        for (const char* n : names)
            p->blind_add_preset(pack, "", n);
    }
    const auto rows = build(); // sorts the packs: A first, then B
    const Row* lead = find(rows, "B/Lead");
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->id, 120002);
    EXPECT_EQ(choose(lead->id).first, (Ids { KALP_SG_SELECTOR::id_preset_selector }));
    // The code counts within the pack (pack 1, name 1), while the index refers to the full item
    // list, where B/Lead is item 3.
    EXPECT_EQ(selector.selected_index, 3); // B's Lead, though A's comes first
    EXPECT_EQ(selector.position_code, 120001);
    EXPECT_EQ(selector.get_preset_section(), "B");

    choose(120003); // pack 1, name 2
    EXPECT_EQ(selector.selected_index, 4);
    EXPECT_EQ(selector.items[selector.selected_index], "B/Snare(A00)");
    EXPECT_TRUE(find(build(), "B")->ticked);

    // Both packs hold a "Lead": with B's chosen, "All Presets" ticks every entry of that name, and
    // the packs' submenus tick by the code alone, so only B's.
    selector.current_preset_name = "Lead";
    choose(120002);
    const auto ticks = build();
    std::vector<int> ticked_in_all;
    for (const auto& r : ticks)
        if (r.path.startsWith("All Presets (5)/") && r.ticked)
            ticked_in_all.push_back(r.id);
    EXPECT_EQ(ticked_in_all, (std::vector<int> { 1, 4 })); // items 0 and 3, A's and B's Lead
    EXPECT_TRUE(find(ticks, "B/Lead")->ticked);
    EXPECT_FALSE(find(ticks, "A/Lead")->ticked);

    // No such pack: the code and index take the id as it is, and the id is posted all the same.
    EXPECT_EQ(choose(150004).first, (Ids { KALP_SG_SELECTOR::id_preset_selector }));
    // Code 150003 would be pack 4, name 3, but there are just two packs.
    EXPECT_EQ(selector.position_code, 150003);
    EXPECT_EQ(selector.selected_index, 150003);
}

TEST_F(Menu, OptionsPostTheirIdsFlipTheMidiMarkerAndRevealThePresetsFolder)
{
    fill(3);
    build(true);
    // The first list is what the bar received, the second the frame: importing packs goes to the
    // frame, the other commands here to the bar.
    EXPECT_EQ(choose(menu_ids::id_import_packs), (std::pair<Ids, Ids> { {}, { 5082 } }));
    EXPECT_EQ(choose(menu_ids::id_auto_save), (std::pair<Ids, Ids> { { 5121 }, {} }));
    EXPECT_EQ(choose(menu_ids::id_export_favorites), (std::pair<Ids, Ids> { { 5120 }, {} }));

    const juce::File marker = preferences().getChildFile(menu_ids::midi_marker);
    EXPECT_FALSE(find(build(), "Options/Set Current MIDI Mapping as Default")->ticked);
    EXPECT_EQ(choose(menu_ids::id_midi_default), (std::pair<Ids, Ids> { { 5128 }, {} }));
    juce::MemoryBlock bytes;
    // Read as raw bytes so that a line end or byte order mark after or before "On" would show in
    // the size.
    ASSERT_TRUE(marker.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), "On");
    EXPECT_EQ(bytes.getSize(), 2u);
    EXPECT_TRUE(find(build(), "Options/Set Current MIDI Mapping as Default")->ticked);
    EXPECT_EQ(choose(menu_ids::id_midi_default), (std::pair<Ids, Ids> { { 5128 }, {} }));
    EXPECT_FALSE(marker.exists());

    // The reveal runs the opener on the presets folder.
    const juce::File home(juce::String(tessmar_test::fresh_home()));
    const juce::File log = home.getChildFile("reveal-argv.txt");
    const juce::File script = home.getChildFile("record-open.sh");
    // The script writes each argument on a line of its own to the log. Line ends are forced to
    // "\n", as a carriage return would break the "#!" line.
    ASSERT_TRUE(script.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.getFullPathName() + "'\n", false,
                                       false, "\n"));
    script.setExecutePermission(true);
    // The opener is set for the whole process, so the old one is kept and put back before the
    // result is checked.
    const auto program = tessmar::gui::Launcher::program();
    tessmar::gui::Launcher::set_program(script.getFullPathName());
    EXPECT_EQ(choose(menu_ids::id_reveal), (std::pair<Ids, Ids> {}));
    // The opener runs as a separate process. The loop polls every 10 ms for up to about 5 s; a log
    // that doesn't exist yet has size 0.
    for (int waited = 0; waited < 5000 && log.getSize() == 0; waited += 10)
        juce::Thread::sleep(10);
    tessmar::gui::Launcher::set_program(program);
    juce::String plugin;
    _get_path_TORV_CURRENT_PLUGIN(plugin);
    // The trim drops the newline added by the script. An extra argument would leave a second line
    // and fail the comparison.
    EXPECT_EQ(log.loadFileAsString().trim(), plugin + "Presets");
}

} // namespace
