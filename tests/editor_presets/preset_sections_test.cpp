// The selector's list: section membership and display text of an item, the current section's name,
// the favourite flag, and the pack records.
#include "presets/preset_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// Both functions are put to the same question for sections -1 to 11 and must agree.
// check_if_tagged also edits the string it is given, so its result and the text left behind are
// checked separately.
TEST(PresetSections, CheckIfTaggedTellsTheSectionAndLeavesTheDisplayText)
{
    struct Row
    {
        const char* text;
        // Drops everything up to the slash from the display text. The two "Pack/Bass(B01)" rows
        // show that it has no effect on membership.
        bool strip_folder;
        const char* display;        // the text afterwards (where the section test ran)
        std::vector<int> member_of; // of the sections -1..11
    };
    // A three-character tag gives up to three memberships besides section 0, which takes every
    // row. The capital letter picks the category (A is 3, B is 4, H is 10), a "1" in second place
    // means user (section 1) and a "1" in third place means favourite (section 2). So "User(H11)"
    // is in 0, 1, 2 and 10. A shorter tag such as "(B1)" gives no membership beyond 0 but is still
    // cut from the display text.
    const Row rows[] = {
        { "INIT(A11)", false, "INIT", { 0, 2, 3 } },
        { "Bass(B01)", false, "Bass", { 0, 2, 4 } },
        { "Pack/Bass(B01)", true, "Bass", { 0, 2, 4 } },
        { "Pack/Bass(B01)", false, "Pack/Bass", { 0, 2, 4 } },
        { "Bass", false, "Bass", { 0 } },
        { "Bass(B1)", false, "Bass", { 0 } },
        { "Bass()", false, "Bass", { 0 } },
        // The tag is the first group; every copy of it goes, in any letter case.
        { "Bass(A01)(B10)", false, "Bass(B10)", { 0, 2, 3 } },
        { "Bass(h10)x(H10)", false, "Bassx", { 0, 1 } },
        // Without ")" the tag is the rest of the text, and nothing is removed.
        { "Bass(C11", false, "Bass(C11", { 0, 1, 2, 5 } },
        { "User(H11)", false, "User", { 0, 1, 2, 10 } },
        { "init(A10)", false, "init", { 0, 1, 3 } }, // only "INIT" in capitals is never a user preset
    };
    for (const auto& row : rows)
        for (int section = -1; section <= 11; ++section)
        {
            SCOPED_TRACE(juce::String(row.text) + " in section " + juce::String(section));
            // A fresh copy for each section, because check_if_tagged would otherwise see text
            // already stripped by the previous round.
            juce::String text = row.text;
            const bool member = PRESET_SELECTOR_LIST::check_if_tagged(text, section, row.strip_folder);
            EXPECT_EQ(member, std::find(row.member_of.begin(), row.member_of.end(), section) != row.member_of.end());
            EXPECT_EQ(PRESET_SELECTOR_LIST::is_in_section(row.text, section), member);
            // An "INIT" text asked for the user section is not looked at.
            const bool untouched = section == 1 && juce::String(row.text).startsWith("INIT");
            // The tag goes even when the answer is no: in section -1, which has no members,
            // "Bass(B01)" still becomes "Bass".
            EXPECT_EQ(text, untouched ? juce::String(row.text) : juce::String(row.display));
        }

    // A tag counts its characters, and its flags are read byte by byte: "é01" is three characters
    // whose second byte is not "1"; "A1é" is a user preset of category A.
    struct Utf8
    {
        const char* text;
        std::vector<int> member_of;
    };
    // The first literal is split because a hex escape takes in every hex digit that follows, so
    // "01" would become part of \xa9. In bytes, the third one of that tag is "0", so it is no
    // favourite, though its third character is "1". The last tag has four bytes but only two
    // characters, so it counts as too short.
    for (const auto& row : { Utf8 { "Bass(\xc3\xa9"
                                    "01)",
                                    { 0 } },
                             Utf8 { "Bass(A1\xc3\xa9)", { 0, 1, 3 } }, Utf8 { "Bass(\xc3\xa9\xc3\xa9)", { 0 } } })
        for (int section = -1; section <= 11; ++section)
        {
            // Decoding as UTF-8 makes each é one character, which the length rule depends on.
            juce::String text = juce::String::fromUTF8(row.text);
            const bool want = std::find(row.member_of.begin(), row.member_of.end(), section) != row.member_of.end();
            EXPECT_EQ(PRESET_SELECTOR_LIST::is_in_section(text, section), want) << section;
            EXPECT_EQ(PRESET_SELECTOR_LIST::check_if_tagged(text, section, false), want) << section;
        }
}

// Packs are added in the order of the names, so a name's place in the argument is its pack index.
// Each record gets its name from its first blind_add_preset call.
PRESET_SELECTOR_LIST with_packs(std::initializer_list<const char*> names)
{
    PRESET_SELECTOR_LIST list;
    for (const char* name : names)
    {
        auto* pack = list.packs.add(new PRESET_PACK());
        pack->blind_add_preset(name, juce::String("/p/") + name + "/", "Kick");
    }
    return list;
}

TEST(PresetSections, GetPresetSectionFollowsTheChosenPositionCode)
{
    struct Row
    {
        const char* what;
        int position_code;
        int selected_index;
        bool section_changed;
        const char* name; // starting from "Old" in a pack
        bool in_pack;
        bool still_changed;
    };
    // Pack codes start at 110000 and step by 10000 per pack, with the remainder ignored: 120003
    // gives index 1, "Lead". A code that leads to no usable pack keeps the old name but still uses
    // up the change flag. With nothing selected, the flag stays set for a later call.
    const Row rows[] = {
        { "category section 3", 30005, 0, true, "Old", false, false },
        { "user section", 10004, 0, true, "User", false, false },
        { "favourites", 20000, 0, true, "Favorites", false, false },
        { "all presets", 5, 0, true, "All Presets", false, false },
        { "no position", -1, 0, true, "All Presets", false, false },
        { "pack 1", 120003, 0, true, "Lead", true, false },
        { "pack 0", 110000, 0, true, "Bass", true, false },
        { "pack beyond the list", 110000 + 10000 * 3, 0, true, "Old", true, false },
        { "a missing pack record", 110000 + 10000 * 2, 0, true, "Old", true, false },
        { "nothing selected", 5, -1, true, "Old", true, true },
        { "no new choice", 5, 0, false, "Old", true, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        PRESET_SELECTOR_LIST list = with_packs({ "Bass", "Lead" });
        // The null record takes index 2 and brings the list to three entries, so index 3 is the
        // first one past the end.
        list.packs.add(nullptr);
        list.section_name = "Old";
        // Starting from true lets the rows that expect false prove that the call clears the flag.
        list.is_in_pack = true;
        list.position_code = row.position_code;
        list.selected_index = row.selected_index;
        list.section_changed = row.section_changed;
        // This call must come first, since it also updates the fields checked below it.
        EXPECT_EQ(list.get_preset_section(), row.name);
        EXPECT_EQ(list.section_name, row.name);
        EXPECT_EQ(list.is_in_pack, row.in_pack);
        EXPECT_EQ(list.section_changed, row.still_changed);
    }
    EXPECT_EQ(PRESET_SELECTOR_LIST().get_preset_section(), "All Presets");
}

TEST(PresetSections, SetIsFavoriteRewritesTheLastTagsThirdCharacter)
{
    struct Row
    {
        const char* item; // item 1 of three; item 1 is selected
        // -1 stands for the selected item; other values outside the list change nothing.
        int index;
        bool favorite;
        const char* old_text;
        const char* new_text;
        const char* plain_name;
        const char* stored;
    };
    // Here the last group counts, whereas the section test reads the first: "Bass(A01)(B10)"
    // becomes "Bass(A01)(B11)". Text without a tag gains "(A01)" or "(A00)". A tag that is too
    // short, as in "Bass(B1)", still yields the old text and plain name, but the new text is empty
    // and the item stays as it was.
    const Row rows[] = {
        { "Bass(B10)", 1, true, "Bass(B10)", "Bass(B11)", "Bass", "Bass(B11)" },
        { "Bass(B11)", 1, false, "Bass(B11)", "Bass(B10)", "Bass", "Bass(B10)" },
        { "Bass", 1, true, "Bass", "Bass(A01)", "Bass", "Bass(A01)" },
        { "Bass", 1, false, "Bass", "Bass(A00)", "Bass", "Bass(A00)" },
        { "Bass(B1)", 1, true, "Bass(B1)", "", "Bass", "Bass(B1)" },
        { "Bass(A01)(B10)", 1, true, "Bass(A01)(B10)", "Bass(A01)(B11)", "Bass(A01)", "Bass(A01)(B11)" },
        { "Pack/Bass(C00)", -1, true, "Pack/Bass(C00)", "Pack/Bass(C01)", "Pack/Bass", "Pack/Bass(C01)" },
        { "Bass(B10)", 3, true, "", "", "", "Bass(B10)" },
        { "Bass(B10)", -2, true, "", "", "", "Bass(B10)" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.item);
        PRESET_SELECTOR_LIST list;
        list.items = { "First(A00)", row.item, "Last(A00)" };
        list.selected_index = 1;
        juce::String old_text, new_text, plain_name;
        list.set_is_favorite_and_kind(row.index, row.favorite, old_text, new_text, plain_name);
        EXPECT_EQ(old_text, row.old_text);
        EXPECT_EQ(new_text, row.new_text);
        EXPECT_EQ(plain_name, row.plain_name);
        // Comparing the whole array also proves that the neighbouring items are left alone.
        EXPECT_EQ(list.items, (juce::StringArray { "First(A00)", row.stored, "Last(A00)" }));
    }

    // No selection, or no items: nothing happens.
    for (const bool empty : { false, true })
    {
        PRESET_SELECTOR_LIST list;
        if (!empty)
            list.items = { "Bass(B10)" };
        juce::String old_text, new_text, plain_name;
        // The first round asks for the selected item while none is selected; the second asks for
        // index 0 of an empty list.
        list.set_is_favorite_and_kind(empty ? 0 : -1, true, old_text, new_text, plain_name);
        EXPECT_TRUE(old_text.isEmpty() && new_text.isEmpty() && plain_name.isEmpty());
        EXPECT_EQ(list.items.size(), empty ? 0 : 1);
    }
}

TEST(PresetPack, BlindAddTakesThePacksPresetsOnceIgnoringCase)
{
    struct Step
    {
        const char* pack;
        const char* preset;
        // Tells whether the preset belongs to this pack, not whether a name was added: the repeat
        // "kick" is accepted, yet the list keeps only "Kick".
        bool taken;
        std::vector<const char*> names;
    };
    const Step steps[] = {
        { "Bass", "Kick", true, { "Kick" } },           { "Bass", "kick", true, { "Kick" } },
        { "bass", "Snare", true, { "Kick", "Snare" } }, { "Lead", "Pad", false, { "Kick", "Snare" } },
        { "Bass", "SNARE", true, { "Kick", "Snare" } },
    };
    // One record runs through all the steps, so their order matters. The first step fixes the name
    // and path, which is why "bass" later matches without changing either and "Lead" is refused.
    PRESET_PACK pack;
    EXPECT_FALSE(pack.in_use);
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.pack) + "/" + step.preset);
        EXPECT_EQ(pack.blind_add_preset(step.pack, juce::String("/p/") + step.pack + "/", step.preset), step.taken);
        EXPECT_TRUE(pack.in_use);
        EXPECT_EQ(pack.name, "Bass");
        EXPECT_EQ(pack.path, "/p/Bass/");
        EXPECT_EQ(pack.preset_names, std::vector<juce::String>(step.names.begin(), step.names.end()));
    }

    // A fresh record takes whatever it is offered first.
    PRESET_PACK fresh;
    // Even empty strings are accepted, and the empty preset name is stored as an entry.
    EXPECT_TRUE(fresh.blind_add_preset("", "", ""));
    EXPECT_EQ(fresh.preset_names, std::vector<juce::String> { "" });
}

} // namespace
