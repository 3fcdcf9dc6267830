// The selector's list operations, stepping and random picks, run on the widget under a parent that
// records what it posts.
#include "gui/gui_clock.h"
#include "recording_parent.h"
#include "widgets/selector.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{

using tessmar::gui::KALP_SG_SELECTOR;
using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

constexpr int kCommand = 77; // not the bar's 5126, so the whole-list random pick's own id shows
constexpr int kPrev = KALP_SG_SELECTOR::id_previous;
constexpr int kNext = KALP_SG_SELECTOR::id_next;
constexpr int kRandom = KALP_SG_SELECTOR::id_random_forward;
constexpr int kRandomBack = KALP_SG_SELECTOR::id_random_backward;

// A selector of the given kind inside a recording parent; its timer is stopped.
struct Fixture
{
    // The timer is stopped before the selector joins the parent, so the ids a test reads come from
    // the commands and clicks it makes itself.
    explicit Fixture(int kind, int command = kCommand)
        : selector(command, kind)
    {
        selector.stopTimer();
        parent.setSize(400, 40);
        parent.addAndMakeVisible(selector);
        selector.setBounds(0, 0, 400, 40);
    }

    // Handles one command as if a child had posted it, and returns what reached the parent.
    Ids command(int id)
    {
        // The handler runs at once, but what it posts to the parent is queued, so the posts must
        // be delivered before they are read. Taking them also empties the record: later calls in
        // the same test expect just their own ids.
        selector.handleCommandMessage(id);
        tessmar_test::deliver_posts();
        return parent.take();
    }

    // The parent is declared before the selector, so it is built first and destroyed last.
    // Swapping the two would leave the selector as a child of a parent that is already being torn
    // down.
    RecordingParent parent;
    KALP_SG_SELECTOR selector;
};

// Presets "P0(A00)" … with the given indices tagged as favourites, "(A01)".
juce::StringArray presets(int count, std::initializer_list<int> favourites = {})
{
    // presets(4, { 1 }) gives P0(A00), P1(A01), P2(A00), P3(A00).
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add("P" + juce::String(i) + "(A00)");
    // The indices must lie below count: StringArray::set appends when the index is past the end,
    // so a larger one would lengthen the list instead of retagging an item.
    for (const int i : favourites)
        items.set(i, "P" + juce::String(i) + "(A01)");
    return items;
}

// Two packs, "A" with Lead and Pad, "B" with Kick, Lead and Snare; A's Lead comes first in the list.
void add_packs(KALP_SG_SELECTOR& s)
{
    // Items 0 and 1 belong to A, 2 to 4 to B, and 5 to no pack. The tests below rely on these
    // indices.
    s.items = { "A/Lead(A00)", "A/Pad(A00)", "B/Kick(A00)", "B/Lead(A00)", "B/Snare(A00)", "Solo(A00)" };
    for (const auto& [name, names] :
         { std::pair<const char*, std::vector<const char*>> { "A", { "Lead", "Pad" } },
           std::pair<const char*, std::vector<const char*>> { "B", { "Kick", "Lead", "Snare" } } })
    {
        // The order of the packs matters, because a position code names a pack by its place here:
        // A's entries start at 110000 and B's at 120000.
        auto* pack = s.packs.add(new PRESET_PACK());
        // The order of the names matters too, since the low digits of a code count them. B's Snare
        // is name 2, code 120002, while its item index is 4.
        for (const char* n : names)
            pack->blind_add_preset(name, juce::String("/p/") + name + "/", n);
    }
}

TEST(Selector, AddSelectionPutsInitFirst)
{
    KALP_SG_SELECTOR s(kCommand, KALP_SG_SELECTOR::kind_preset);
    // A name that is exactly INIT goes to the front, ahead of an INIT already there, so (B11) ends
    // before (A00). "Init" differs in case and is appended like any other name, and an empty tag
    // leaves the bare name.
    s.add_selection("Bass", "(A00)");
    s.add_selection("INIT", "(A00)");
    s.add_selection("Init", "(A00)");
    s.add_selection("INIT", "(B11)");
    s.add_selection("Lead", "");
    EXPECT_EQ(s.items, juce::StringArray({ "INIT(B11)", "INIT(A00)", "Bass(A00)", "Init(A00)", "Lead" }));
}

TEST(Selector, SetCurrentSelectionClampsAndClearsTheEnteredFlag)
{
    KALP_SG_SELECTOR s(kCommand, KALP_SG_SELECTOR::kind_preset);
    s.name_entered = true;
    s.set_current_selection(3); // empty list: nothing
    EXPECT_EQ(s.selected_index, -1);
    EXPECT_TRUE(s.name_entered);

    // Four items make 3 the highest index, so 9 is cut to 3 and -5 is raised to 0. The position
    // code is set to a value unrelated to those picks to show that selecting by index leaves it
    // alone; move_position_to_selection is what brings it into line.
    s.items = presets(4);
    s.position_code = 20001;
    for (const auto& [asked, got] : { std::pair { 2, 2 }, { 9, 3 }, { -5, 0 }, { 3, 3 } })
    {
        s.name_entered = true;
        s.set_current_selection(asked);
        EXPECT_EQ(s.selected_index, got) << asked;
        EXPECT_FALSE(s.name_entered);
    }
    EXPECT_EQ(s.position_code, 20001);
}

TEST(Selector, SelectionFromPresetNamePrefersAnExactName)
{
    KALP_SG_SELECTOR s(kCommand, KALP_SG_SELECTOR::kind_preset);
    s.set_current_selection_from_preset_name("Bass"); // before the list is built: only shown
    EXPECT_EQ(s.displayed_name, "Bass");
    EXPECT_EQ(s.selected_index, -1);

    // "Bass" must skip three earlier items that contain it. "Pack/Bass" is no exact match, because
    // the folder counts as part of the name, so the pick is "bass" at index 3, compared without
    // its tag.
    s.items = { "INIT(A00)", "Bass Drum(A00)", "Pack/Bass(A01)", "bass(A10)", "Sub Bass" };
    struct Case
    {
        const char* name;
        int selected;
    };
    // The cases share one selector and run in order. "Nothing" expects 2 because the "(A01)" case
    // before it left the selection there.
    for (const auto& c : { Case { "Bass", 3 },      // exact, ignoring case, before "Bass Drum"
                           Case { "pack/bass", 2 }, // exact with its pack folder
                           Case { "Sub Bass", 4 },  // an item without a tag
                           Case { "Dru", 1 },       // no exact name: the first that holds it
                           Case { "(A01)", 2 },     // the tag is part of the text
                           Case { "Nothing", 2 } }) // no such item: unchanged
    {
        s.set_current_selection_from_preset_name(c.name);
        EXPECT_EQ(s.selected_index, c.selected) << c.name;
    }
}

TEST(Selector, DisplayedPresetBeforeTheListIsRebuilt)
{
    struct Case
    {
        const char* name;
        bool in_pack;
        const char* section; // after the call; "All Presets" when untouched
        const char* shown;
    };
    // One folder, with or without a single leading slash, counts as a pack and becomes the section
    // name. Deeper paths, "." and "..", an empty folder and a folder with a backslash do not: then
    // the section name stays and just the part after the last slash is shown. "Pack1/" is still a
    // pack, with an empty name.
    const Case cases[] = {
        { "/Pack1/Song", true, "Pack1", "Song" }, // the form a pack save reports
        { "Pack1/Song", true, "Pack1", "Song" },   { "Song", false, "All Presets", "Song" },
        { "/Song", false, "All Presets", "Song" }, { "../../x/y", false, "All Presets", "y" },
        { "../y", false, "All Presets", "y" },     { "./y", false, "All Presets", "y" },
        { "a\\b/y", false, "All Presets", "y" },   { "//y", false, "All Presets", "y" },
        { "Pack1/", true, "Pack1", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KALP_SG_SELECTOR s(kCommand, KALP_SG_SELECTOR::kind_preset);
        // The flag starts at the opposite of the expected value, so the check fails unless the
        // call writes it in both directions.
        s.is_in_pack = !c.in_pack;
        s.set_Displayed_preset_when_not_refreshed_yet(c.name);
        EXPECT_EQ(s.is_in_pack, c.in_pack);
        EXPECT_EQ(s.section_name, c.section);
        EXPECT_EQ(s.displayed_name, c.shown);
    }
}

TEST(Selector, DisplayedPresetReportsAChangeAgainstTheNameShown)
{
    KALP_SG_SELECTOR s(kCommand, KALP_SG_SELECTOR::kind_preset);
    // Nothing shown yet and an empty list: compared with the empty name.
    EXPECT_TRUE(s.set_Displayed_preset_when_not_refreshed_yet("Song"));
    // The folder is split off before the comparison, so "Song" inside Pack1 equals the "Song"
    // already shown and counts as no change.
    EXPECT_FALSE(s.set_Displayed_preset_when_not_refreshed_yet("/Pack1/Song"));
    EXPECT_TRUE(s.set_Displayed_preset_when_not_refreshed_yet("Other"));

    // With a list, against the selected item without its tag, folder included.
    s.items = { "Song(A00)", "Pack1/Song(A00)" };
    // The name shown is "Other" by now, yet "Song" is reported as unchanged: once an item is
    // selected, that item is the reference and not the displayed name.
    s.selected_index = 0;
    EXPECT_FALSE(s.set_Displayed_preset_when_not_refreshed_yet("Song"));
    s.selected_index = 1;
    // The item side keeps its folder while the new name has lost it, so "Pack1/Song" is compared
    // with "Song" and a change is reported.
    EXPECT_TRUE(s.set_Displayed_preset_when_not_refreshed_yet("/Pack1/Song"));
    EXPECT_EQ(s.displayed_name, "Song");
}

TEST(Selector, CurrentSelectedText)
{
    struct Case
    {
        int kind;
        juce::StringArray items;
        int selected;
        const char* want;
    };
    // An empty list or a selection of -1 falls back to the displayed name, but an index past the
    // end of a filled list gives an empty text. For presets just the last bracket is cut, so "Warm
    // (soft)(B01)" keeps "(soft)". Kind 0 has no tags, and "LFO(x)" stays whole.
    const Case cases[] = {
        { 3, {}, 2, "shown" },
        { 3, { "A(A00)" }, -1, "shown" },
        { 3, { "Pack/Warm (soft)(B01)" }, 0, "Pack/Warm (soft)" },
        { 3, { "No tag" }, 0, "No tag" },
        { 3, { "A(A00)" }, 5, "" },
        { 3, { "A(A00)" }, 110000, "" },
        { 0, { "FLW", "LFO(x)" }, 1, "LFO(x)" },
    };
    for (const auto& c : cases)
    {
        KALP_SG_SELECTOR s(kCommand, c.kind);
        s.items = c.items;
        s.selected_index = c.selected;
        s.displayed_name = "shown";
        EXPECT_EQ(s.get_Current_Selected_char(), c.want) << c.items.joinIntoString(",") << " " << c.selected;
    }
}

TEST(Selector, SaveNameFollowsTheSelectionWithoutAPaint)
{
    KALP_SG_SELECTOR s(kCommand, KALP_SG_SELECTOR::kind_preset);
    s.setSize(300, 40);
    // The old text shows that the call overwrites its argument even when it returns false.
    juce::String out = "old";
    s.displayed_name = "Shown";
    EXPECT_FALSE(s.get_File_Save_As_Text(out));
    EXPECT_EQ(out, "Shown");

    s.items = { "Pad(A00)", "Pack1/Lead(B01)" };
    s.selected_index = 0;
    {
        // Painting into an image runs paint() without a window. It sets current_preset_name to
        // "Pad", which gives the next steps a stale name to replace.
        juce::Image image(juce::Image::ARGB, 300, 40, true);
        juce::Graphics g(image);
        s.paint(g);
    }
    EXPECT_EQ(s.current_preset_name, "Pad");

    // No paint follows this selection, so a save name taken from the last painted state would
    // still be "Pad".
    s.set_current_selection(1);
    s.is_in_pack = true;
    s.section_name = "Pack1";
    EXPECT_TRUE(s.get_File_Save_As_Text(out));
    EXPECT_EQ(out, "Pack1/Lead");
    EXPECT_EQ(s.get_Current_Selected_char(), "Pack1/Lead");
    EXPECT_EQ(s.current_preset_name, "Lead");

    // The return value and the folder in the text both follow is_in_pack. With the same item
    // selected, clearing the flag turns "Pack1/Lead" and true into "Lead" and false.
    s.is_in_pack = false;
    EXPECT_FALSE(s.get_File_Save_As_Text(out));
    EXPECT_EQ(out, "Lead");
}

// ---- stepping ----------------------------------------------------------------------------------------

struct StepCase
{
    const char* name;
    // In these tables 0 is the plain list, 1 the toggle and 3 the preset selector.
    int kind;
    std::function<void(KALP_SG_SELECTOR&)> setup;
    int selected;
    // A code of -1 names no entry and 0 to 9999 an item of the whole list. A section's code is its
    // number times 10000 plus the item index, so 20003 is item 3 among the favourites. From 110000
    // on it is a pack and the place of a name within it.
    int code;
    int command;
    int want_selected;
    int want_code;
    // Empty means that the parent hears nothing, which is how a refused step is told apart from
    // one that selects the same item again.
    Ids want_posts;
};

void run_steps(const std::vector<StepCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own selector, so no cursor, flag or selection carries over to the
        // next.
        Fixture f(c.kind);
        c.setup(f.selector);
        // Index and code are written directly, after setup has filled the list. The setter would
        // clamp the index, and some cases need an index beyond the list or a code that disagrees
        // with it.
        f.selector.selected_index = c.selected;
        f.selector.position_code = c.code;
        EXPECT_EQ(f.command(c.command), c.want_posts);
        EXPECT_EQ(f.selector.selected_index, c.want_selected);
        EXPECT_EQ(f.selector.position_code, c.want_code);
    }
}

TEST(SelectorStep, ListAndWholePresetList)
{
    const auto five = [](KALP_SG_SELECTOR& s) { s.items = presets(5); };
    const auto one = [](KALP_SG_SELECTOR& s) { s.items = presets(1); };
    const auto none = [](KALP_SG_SELECTOR&) {};
    // A preset step without a code starts from the selected index and then sets the code, while
    // the plain list leaves its code at -1. An index of 8 in a list of five steps back to the last
    // item, 4. A single preset is posted again on either step, whereas the ends of a longer list
    // post nothing. An empty preset list reports its own id for each kind of request and keeps the
    // code, even 20003.
    run_steps({
        { "list: previous at the first item", 0, five, 0, -1, kPrev, 0, -1, {} },
        { "list: next at the last item", 0, five, 4, -1, kNext, 4, -1, {} },
        { "list: next", 0, five, 2, -1, kNext, 3, -1, { kCommand } },
        { "list: previous", 0, five, 2, -1, kPrev, 1, -1, { kCommand } },
        { "list: nothing selected, next", 0, five, -1, -1, kNext, 0, -1, { kCommand } },
        { "list: empty", 0, none, -1, -1, kNext, -1, -1, {} },
        { "list: a random pick is not a list command", 0, five, 2, -1, kRandom, 2, -1, {} },
        { "presets: next", 3, five, 2, 2, kNext, 3, 3, { kCommand } },
        { "presets: previous from no code", 3, five, 2, -1, kPrev, 1, 1, { kCommand } },
        { "presets: no wrap at the end", 3, five, 4, 4, kNext, 4, 4, {} },
        { "presets: no wrap at the start", 3, five, 0, 0, kPrev, 0, 0, {} },
        { "presets: an index beyond a shortened list", 3, five, 8, 8, kPrev, 4, 4, { kCommand } },
        { "presets: one item, next", 3, one, 0, 0, kNext, 0, 0, { kCommand } },
        { "presets: one item, previous", 3, one, 0, 7, kPrev, 0, 0, { kCommand } },
        { "presets: empty, previous", 3, none, -1, -1, kPrev, -1, -1, { KALP_SG_SELECTOR::id_empty_previous } },
        { "presets: empty, next", 3, none, -1, -1, kNext, -1, -1, { KALP_SG_SELECTOR::id_empty_next } },
        { "presets: empty, random", 3, none, -1, -1, kRandom, -1, -1, { KALP_SG_SELECTOR::id_empty_random } },
        { "presets: empty, random back",
          3,
          none,
          -1,
          20003,
          kRandomBack,
          -1,
          20003,
          { KALP_SG_SELECTOR::id_empty_random } },
        { "toggle ignores steps", 1, five, 2, -1, kNext, 2, -1, {} },
    });
}

TEST(SelectorStep, Sections)
{
    // Favourites (section 2) are items 0, 3 and 7.
    const auto eight = [](KALP_SG_SELECTOR& s) { s.items = presets(8, { 0, 3, 7 }); };
    const auto nine = [](KALP_SG_SELECTOR& s) { s.items = presets(9, { 0, 3, 7 }); };
    const auto pack_member = [](KALP_SG_SELECTOR& s)
    {
        // Items 1 and 3 are the favourites. The tag C01 counts as well as A01, so the letter does
        // not decide membership.
        s.items = presets(5, { 1 });
        s.items.set(3, "Pk/P3(C01)"); // a pack preset is a member too
    };
    // The walk starts from the code, not from the selected index: 20050 with item 2 selected lands
    // on item 7. With eight items the last favourite is also the last item, and next selects it
    // again. With nine, item 8 follows and is no favourite, so next finds no member and posts
    // nothing. No item here is in section 5, so 50004 cannot step.
    run_steps({
        { "next at the last member selects it again", 3, eight, 7, 20007, kNext, 7, 20007, { kCommand } },
        { "previous", 3, eight, 7, 20007, kPrev, 3, 20003, { kCommand } },
        { "previous again", 3, eight, 3, 20003, kPrev, 0, 20000, { kCommand } },
        { "previous at the first member selects it again", 3, eight, 0, 20000, kPrev, 0, 20000, { kCommand } },
        { "next", 3, eight, 0, 20000, kNext, 3, 20003, { kCommand } },
        { "next past the last member does nothing", 3, nine, 7, 20007, kNext, 7, 20007, {} },
        { "a code beyond the list, next", 3, eight, 2, 20050, kNext, 7, 20007, { kCommand } },
        { "a code beyond the list, previous", 3, nine, 2, 20050, kPrev, 7, 20007, { kCommand } },
        { "no member below", 3, nine, 0, 50004, kPrev, 0, 50004, {} },
        { "pack folder stripped", 3, pack_member, 1, 20001, kNext, 3, 20003, { kCommand } },
    });
}

TEST(SelectorStep, Packs)
{
    const auto packs = add_packs;
    const auto missing = [](KALP_SG_SELECTOR& s)
    {
        add_packs(s);
        // The slot stays in place and holds null, so 120000 still means the second pack and the
        // step has to cope with a missing record.
        s.packs.set(1, nullptr);
    };
    // A pack step moves along the pack's own names and then looks up the item by folder and name.
    // From 120000, name 1 is Lead, found as "B/Lead" at item 3. A place beyond the pack steps back
    // to its last name, so 120009 becomes 120002.
    run_steps({
        { "previous at a pack's first name", 3, packs, 2, 120000, kPrev, 2, 120000, {} },
        { "next at a pack's last name", 3, packs, 4, 120002, kNext, 4, 120002, {} },
        // B's Lead, although A's Lead comes first in the list.
        { "next selects the pack's own preset", 3, packs, 2, 120000, kNext, 3, 120001, { kCommand } },
        { "previous", 3, packs, 4, 120002, kPrev, 3, 120001, { kCommand } },
        { "previous from beyond the pack", 3, packs, 4, 120009, kPrev, 4, 120002, { kCommand } },
        { "first pack", 3, packs, 0, 110000, kNext, 1, 110001, { kCommand } },
        { "a pack beyond the list", 3, packs, 0, 130000, kNext, 0, 130000, {} },
        { "a missing pack record", 3, missing, 2, 120000, kNext, 2, 120000, {} },
    });

    // A pack name that no item carries: the code moves, the selection stays.
    Fixture f(3);
    add_packs(f.selector);
    f.selector.packs[0]->preset_names.push_back("Gone");
    f.selector.selected_index = 1;
    f.selector.position_code = 110001;
    // The command is still posted although no item could be selected, so the parent hears of the
    // step.
    EXPECT_EQ(f.command(kNext), Ids { kCommand });
    EXPECT_EQ(f.selector.selected_index, 1);
    EXPECT_EQ(f.selector.position_code, 110002);
}

// The position code follows the current preset to its entry (after a save): in the section or pack
// it names when the preset is a member there, else in the whole list; with nothing selected (the
// current preset is no longer listed) it names no entry. The section's name follows a code that
// left its section.
TEST(SelectorStep, ThePositionCodeMovesToTheSelectedItem)
{
    struct Case
    {
        const char* name;
        std::function<void(KALP_SG_SELECTOR&)> setup;
        int selected;
        int code;
        int want_code;
        bool section_changed;
    };
    const auto eight = [](KALP_SG_SELECTOR& s) { s.items = presets(8, { 0, 3, 7 }); };
    // The tag A10 marks a user preset, so items 1 and 2 make up section 1.
    const auto users = [](KALP_SG_SELECTOR& s) { s.items = { "INIT(F00)", "A(A10)", "B(A10)", "Bass(A00)" }; };
    // Membership decides between the two outcomes. Item 6 has lost its favourite tag, so 20003
    // becomes plain 6. A's Lead is not taken for B's Lead: the folder must match, and 120000
    // becomes 0. A move within the whole list, 2 to 5, leaves no section and raises no flag.
    const Case cases[] = {
        { "a user preset in the User section", users, 2, 10001, 10002, false },
        { "a factory preset leaves the User section", users, 3, 10001, 3, true },
        { "a favourite in the Favorites", eight, 7, 20000, 20007, false },
        { "no longer a favourite", eight, 6, 20003, 6, true },
        { "the whole list", eight, 5, 2, 5, false },
        { "no code yet", eight, 4, -1, 4, false },
        { "a preset of the pack", add_packs, 4, 120000, 120002, false },
        { "the same name in another pack", add_packs, 0, 120000, 0, true },
        { "a preset outside the pack", add_packs, 5, 110000, 5, true },
        { "nothing selected", users, -1, 10002, -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f(KALP_SG_SELECTOR::kind_preset);
        c.setup(f.selector);
        f.selector.selected_index = c.selected;
        f.selector.position_code = c.code;
        // Cleared first, so that a raised flag can come only from the call under test.
        f.selector.section_changed = false;
        f.selector.move_position_to_selection();
        EXPECT_EQ(f.selector.position_code, c.want_code);
        EXPECT_EQ(f.selector.section_changed, c.section_changed);
        EXPECT_EQ(f.selector.selected_index, c.selected);
        EXPECT_TRUE(f.parent.take().empty()) << "nothing is loaded";
    }
}

TEST(SelectorStep, IdsFromTheChildrenPassToTheParent)
{
    Fixture preset(3);
    // The preset selector hands these ids up unchanged; those in the next loop stop at it.
    for (const int id : { 5134, 5162, 5165, 5198, 5114, 5117 })
        EXPECT_EQ(preset.command(id), Ids { id }) << id;
    for (const int id : { 5111, 5133, 5199, 5113 + 1000, 5118, 5107 })
        EXPECT_EQ(preset.command(id), Ids {}) << id;

    // The plain list and the toggle forward none of the ids that the preset selector passes on.
    Fixture list(0);
    Fixture toggle(1);
    for (const int id : { 5134, 5162, 5114 })
    {
        EXPECT_EQ(list.command(id), Ids {}) << id;
        EXPECT_EQ(toggle.command(id), Ids {}) << id;
    }
}

// ---- random picks ------------------------------------------------------------------------------------

TEST(SelectorRandom, WholeListWalksTheTableBothWays)
{
    Fixture f(3);
    auto& s = f.selector;
    s.items = presets(7);
    // Neighbouring entries differ by 37, so the item picked tells which entry was read.
    for (int i = 0; i < 1024; ++i)
        s.random_table[i] = (i * 37) % 10000;
    s.selected_index = 0;
    s.position_code = 0;

    // The cursor moves before the table is read: it goes from 0 to 1, entry 1 holds 37, and 37 % 7
    // picks item 2. The next pick reads 74 and gives item 4.
    EXPECT_EQ(f.command(kRandom), Ids { KALP_SG_SELECTOR::id_preset_selector });
    EXPECT_EQ(s.random_cursor, 1);
    EXPECT_EQ(s.selected_index, 37 % 7);
    EXPECT_EQ(s.position_code, 37 % 7);
    f.command(kRandom);
    EXPECT_EQ(s.selected_index, 74 % 7);
    EXPECT_EQ(f.command(kRandomBack), Ids { KALP_SG_SELECTOR::id_preset_selector });
    EXPECT_EQ(s.random_cursor, 1);
    EXPECT_EQ(s.selected_index, 37 % 7); // backward retraces the forward values

    // The cursor runs 0..9999 and reads the table modulo its 1024 entries.
    s.random_cursor = 0;
    // Stepping back from 0 wraps to 9999. That reads entry 783, whose value is 8971, and 8971 % 7
    // picks item 4.
    f.command(kRandomBack);
    EXPECT_EQ(s.random_cursor, 9999);
    EXPECT_EQ(s.selected_index, ((9999 % 1024) * 37 % 10000) % 7);
    f.command(kRandom);
    EXPECT_EQ(s.random_cursor, 0);
    EXPECT_EQ(s.selected_index, 0);

    // The table is drawn once, from 0 to 9999.
    KALP_SG_SELECTOR fresh(kCommand, 3);
    std::set<int> distinct;
    for (const int v : fresh.random_table)
    {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10000);
        distinct.insert(v);
    }
    // 1024 even draws from 10,000 values give about 973 different ones, so 900 leaves room for
    // chance and still catches a table that is constant or repeats a short run.
    EXPECT_GT(distinct.size(), 900u);
}

TEST(SelectorRandom, SectionPicksAnotherMember)
{
    Fixture f(3);
    auto& s = f.selector;

    // One member: nothing happens and the cursor stays.
    s.items = presets(6, { 4 });
    s.selected_index = 4;
    s.position_code = 20004;
    s.random_cursor = 17;
    EXPECT_EQ(f.command(kRandom), Ids {});
    EXPECT_EQ(f.command(kRandomBack), Ids {});
    EXPECT_EQ(s.random_cursor, 17);
    EXPECT_EQ(s.selected_index, 4);

    // Two members: every pick is the other one, whatever the table says.
    s.items = presets(6, { 1, 4 });
    // The state carries over from pick to pick, and the forward run is followed by a backward one.
    // The assertions stop the test at the first wrong pick, because the later ones build on it.
    for (const bool forward : { true, false })
        for (int i = 0; i < 300; ++i)
        {
            const int before = s.selected_index;
            ASSERT_EQ(f.command(forward ? kRandom : kRandomBack), Ids { kCommand });
            ASSERT_EQ(s.selected_index, before == 4 ? 1 : 4);
            ASSERT_EQ(s.position_code, 20000 + s.selected_index);
        }

    // A table whose every value picks the current member still ends.
    for (int& v : s.random_table)
        v = 3;
    s.selected_index = 4;
    EXPECT_EQ(f.command(kRandom), Ids { kCommand });
    EXPECT_EQ(s.selected_index, 4);
}

TEST(SelectorRandom, PackPicks)
{
    Fixture f(3);
    auto& s = f.selector;
    add_packs(s);
    // Each entry holds its own index, so the value read equals the cursor.
    for (int i = 0; i < 1024; ++i)
        s.random_table[i] = i;
    s.selected_index = 2;
    s.position_code = 120000;
    s.random_cursor = 0;
    EXPECT_EQ(f.command(kRandom), Ids { kCommand }); // v 1: name 1 of pack B, B's Lead
    EXPECT_EQ(s.selected_index, 3);
    EXPECT_EQ(s.position_code, 120001);
    f.command(kRandom); // v 2: Snare
    EXPECT_EQ(s.selected_index, 4);
    // 3 % 3 is 0, the first name. Unlike a section pick, a pack pick does not look for a different
    // preset.
    f.command(kRandom); // v 3 of 3 names: Kick, the same pick allowed
    EXPECT_EQ(s.position_code, 120000);

    // The pack is looked up before the cursor moves, but whether it has names is checked after. So
    // a missing pack leaves the cursor at 3, and the emptied pack below moves it to 4 without a
    // post.
    s.position_code = 140000; // no such pack: the cursor stays
    EXPECT_EQ(f.command(kRandom), Ids {});
    EXPECT_EQ(s.random_cursor, 3);

    s.packs[1]->preset_names.clear(); // an empty pack takes the step and picks nothing
    s.position_code = 120000;
    EXPECT_EQ(f.command(kRandom), Ids {});
    EXPECT_EQ(s.random_cursor, 4);
}

TEST(SelectorRandom, ListsPastTheLastPositionCode)
{
    // 10,005 items; the user presets are 5, 9000 and 10,002, which no code can address.
    Fixture f(3);
    auto& s = f.selector;
    s.items = presets(10005);
    for (const int i : { 5, 9000, 10002 })
        s.items.set(i, "U" + juce::String(i) + "(A10)");

    // Whole-list codes end at 9999, because 10000 would already read as the User section. Items
    // past that are still reachable, but with the code at -1.
    s.selected_index = 9999;
    s.position_code = 9999;
    EXPECT_EQ(f.command(kNext), Ids { kCommand });
    EXPECT_EQ(s.selected_index, 10000);
    EXPECT_EQ(s.position_code, -1);
    f.command(kNext);
    EXPECT_EQ(s.selected_index, 10001);
    EXPECT_EQ(s.position_code, -1);
    // With no code to go by, the steps back count from the selected index: 10001, 10000, then
    // 9999, where the code returns.
    f.command(kPrev);
    f.command(kPrev);
    EXPECT_EQ(s.selected_index, 9999);
    EXPECT_EQ(s.position_code, 9999);

    // The next user preset is item 10002, whose code would be 20002 and so mean a favourite. The
    // step is refused, while the one back finds item 5.
    s.selected_index = 9000;
    s.position_code = 19000;
    EXPECT_EQ(f.command(kNext), Ids {});
    EXPECT_EQ(s.selected_index, 9000);
    EXPECT_EQ(f.command(kPrev), Ids { kCommand });
    EXPECT_EQ(s.selected_index, 5);

    // Forward and backward picks are mixed, and item 10002 must not come up in either direction.
    for (int i = 0; i < 200; ++i)
    {
        f.command(i % 3 == 0 ? kRandomBack : kRandom);
        ASSERT_TRUE(s.selected_index == 5 || s.selected_index == 9000) << s.selected_index;
        ASSERT_EQ(s.position_code, 10000 + s.selected_index);
    }

    // A pack of 10,005 names: no step past name 9,999.
    auto* pack = s.packs.add(new PRESET_PACK());
    pack->in_use = true;
    pack->name = "Big";
    for (int i = 0; i < 10005; ++i)
        pack->preset_names.push_back("P" + juce::String(i));
    // One step further would give 120000, the first name of a second pack, so the step stops here
    // and posts nothing.
    s.position_code = 110000 + 9999;
    EXPECT_EQ(f.command(kNext), Ids {});
    EXPECT_EQ(s.position_code, 119999);
}

// ---- naming in place, without a window ---------------------------------------------------------------

TEST(SelectorNaming, TypedNamesLoseTheCharactersFileNamesCannotHold)
{
    struct Case
    {
        const char* typed;
        const char* kept;
    };
    // The characters are removed, not replaced, and the rest closes up. Losing the slash also
    // means that a typed name cannot point into a pack folder. Brackets and dots stay, so "x:..:y"
    // becomes "x..y".
    for (const auto& c : { Case { "Bass/Lead", "BassLead" }, Case { "a\\b:c*d?e|f<g>h\"i", "abcdefghi" },
                           Case { "Pad (soft)", "Pad (soft)" }, Case { "...", "..." }, Case { "x:..:y", "x..y" } })
    {
        Fixture f(3);
        // Shown by hand, so that the check below proves that accepting a name hides the editor.
        f.selector.name_label->setVisible(true);
        f.selector.User_entered_Text(c.typed);
        tessmar_test::deliver_posts();
        EXPECT_EQ(f.selector.entered_name, c.kept) << c.typed;
        EXPECT_EQ(f.parent.take(), Ids { KALP_SG_SELECTOR::id_name_accepted }) << c.typed;
        EXPECT_FALSE(f.selector.name_label->isVisible());
    }

    // "." and ".." name folders: refused with the box (the window test answers it).

    // Other kinds have no name editor.
    Fixture list(0);
    list.selector.User_entered_Text("Name");
    tessmar_test::deliver_posts();
    EXPECT_TRUE(list.parent.ids.empty());
    EXPECT_TRUE(list.selector.entered_name.isEmpty());
}

TEST(SelectorNaming, ModifiersReportInsteadOfOpeningTheEditor)
{
    struct Case
    {
        int mods;
        Ids posts;
    };
    using M = juce::ModifierKeys;
    // Alt wins over shift: with both held, just the alt id is posted.
    for (const auto& c : { Case { M::shiftModifier, { KALP_SG_SELECTOR::id_name_shift } },
                           Case { M::shiftModifier | M::altModifier, { KALP_SG_SELECTOR::id_name_alt } },
                           Case { M::altModifier, { KALP_SG_SELECTOR::id_name_alt } } })
    {
        // The clock supplies the modifier keys in place of the real keyboard. It is set before the
        // selector exists and outlives it, so the keys hold for the whole case.
        tessmar::gui::ManualGuiClock clock;
        clock.set_modifiers(M(c.mods));
        Fixture f(3);
        f.selector.Set_Edit_Name_For_Save();
        tessmar_test::deliver_posts();
        EXPECT_EQ(f.parent.take(), c.posts) << c.mods;
        EXPECT_FALSE(f.selector.name_label->isVisible());
    }
}

// ---- mouse -------------------------------------------------------------------------------------------

juce::MouseEvent mouse_at(juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now,
                            1, false);
}

TEST(SelectorMouse, ToggleFlipsOnAnyClick)
{
    Fixture f(1);
    f.selector.add_selection("Option", "");
    // Two points just inside opposite corners and the centre of the 400 by 40 area show that the
    // whole surface reacts. The press alone flips the state; no release is sent.
    for (const auto& [x, y] : { std::pair { 1.0f, 1.0f }, { 399.0f, 39.0f }, { 200.0f, 20.0f } })
    {
        const bool before = f.selector.state;
        f.selector.mouseDown(mouse_at(f.selector, x, y));
        tessmar_test::deliver_posts();
        EXPECT_EQ(f.selector.state, !before);
        EXPECT_EQ(f.parent.take(), Ids { kCommand });
    }
}

TEST(SelectorMouse, ArrowsAndPackButtonPostToTheSelector)
{
    Fixture f(3);
    f.selector.help_index = 30;
    f.selector.items = presets(3);
    f.selector.selected_index = 0;
    f.selector.position_code = 0;
    // With three items, a value of 2 in every entry picks item 2 wherever the cursor stands.
    for (int i = 0; i < 1024; ++i)
        f.selector.random_table[i] = 2;

    auto& next = *f.selector.arrow_next;
    next.mouseDown(mouse_at(next, 2, 2));
    EXPECT_TRUE(next.pressed);
    next.mouseUp(mouse_at(next, 2, 2));
    EXPECT_FALSE(next.pressed);
    // Posts are delivered only after the release, so the check covers press and release together:
    // one click makes one step.
    tessmar_test::deliver_posts();
    EXPECT_EQ(f.parent.take(), Ids { kCommand });
    EXPECT_EQ(f.selector.selected_index, 1);

    auto& pack = *f.selector.pack_button;
    pack.mouseEnter(mouse_at(pack, 2, 2));
    pack.mouseDown(mouse_at(pack, 2, 2, juce::ModifierKeys::rightButtonModifier));
    pack.mouseExit(mouse_at(pack, 2, 2));
    tessmar_test::deliver_posts();
    // The ids arrive in the order of the events: 5162 for entering, the whole-list pick for the
    // press and 5134 for leaving. The child posts to the selector, which passes the first and last
    // on and answers the press with its own id.
    EXPECT_EQ(f.parent.take(), Ids({ 5162, KALP_SG_SELECTOR::id_preset_selector, 5134 }));
    EXPECT_EQ(f.selector.random_cursor, 9999); // the right button picks backward
}

} // namespace
