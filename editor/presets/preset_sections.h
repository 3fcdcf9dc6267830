// The preset selector's list: its items, the current position and section, and the pack records,
// with the operations that read a preset's section from its tag. The selector holds it as its own
// members. Message thread only.
//
// An item is a display name + "(" tag ")", with the pack folder + "/" in front for a pack preset.
// The tag's three characters: the category letter "A".."H" (sections 3..10), the user flag and the
// favourite flag ("1" = set). Sections: 0 all, 1 user (never a text starting "INIT"), 2 favourites,
// 3..10 categories, 11 + k the presets of pack k. A position code is section * 10000 + index, where
// the index counts in the whole list for sections 0..10 and in pack k's names for a pack; -1 is
// none.
#pragma once

#include "presets/preset_pack.h"

#include <juce_core/juce_core.h>

struct PRESET_SELECTOR_LIST
{
    // True when `text` belongs to `section` (0..10; any other number gives false). Rewrites `text`
    // to its display form: the first "(...)" group removed wherever it recurs and, with
    // `strip_folder`, the pack folder too. An "INIT" text asked for section 1 is left as it is.
    static bool check_if_tagged(juce::String& text, int section, bool strip_folder);
    // The same membership, leaving the text as it is.
    static bool is_in_section(const juce::String& text, int section);

    // After a menu choice (`section_changed`, an item selected) brings `section_name` and
    // `is_in_pack` up to date from `position_code`; returns the section name.
    juce::String get_preset_section();

    // Sets or clears the favourite flag of item `index` (-1: the selected one) and appends to the
    // three strings the item's text before and after, and its name without the tag. An item
    // without a tag gets "(A01)" or "(A00)"; one whose tag is not three characters stays as it is.
    void set_is_favorite_and_kind(int index, bool favorite, juce::String& old_text, juce::String& new_text,
                                  juce::String& plain_name);

    juce::StringArray items;
    int selected_index = -1;
    int position_code = -1;
    bool section_changed = false;
    juce::String section_name = "All Presets";
    bool is_in_pack = false;
    juce::OwnedArray<PRESET_PACK> packs;
};
