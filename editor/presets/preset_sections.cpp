/*
 * Reads and rewrites the short tag in a preset's text, and names the section that the list's
 * position stands in. check_if_tagged asks is_in_section before it cuts the tag away, so
 * membership is judged on the full text. get_preset_section works apart from the tags, on the
 * position code and the pack records. set_is_favorite_and_kind writes the flag that section 2
 * reads.
 */
#include "presets/preset_sections.h"

#include <cstring>

namespace
{

constexpr int kPackSections = 11;
constexpr int kCodeStride = 10000;

} // namespace

// For "Bass(C10)" section 5 is true ('A' + 2 is 'C') and so is section 1, while section 2 is
// false.
bool PRESET_SELECTOR_LIST::is_in_section(const juce::String& text, int section)
{
    if (section == 1 && text.startsWith("INIT"))
        return false;
    if (section == 0)
        return true;
    // The tag runs from the first "(" to the next ")" or the end, and must be three characters;
    // its flags are single ASCII bytes of its UTF-8 form. Read in place: the selector asks this of
    // every item on each step through a section.
    const char* open = std::strchr(text.toRawUTF8(), '(');
    if (open == nullptr)
        return false;
    const char* tag = open + 1;
    const char* close = std::strchr(tag, ')');
    const char* end = close != nullptr ? close : tag + std::strlen(tag);
    int chars = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a letter of two bytes is one
    // character.
    for (const char* p = tag; p < end; ++p)
        chars += (static_cast<unsigned char>(*p) & 0xc0) != 0x80 ? 1 : 0;
    if (chars != 3)
        return false;
    if (section == 1)
        return tag[1] == '1';
    if (section == 2)
        return tag[2] == '1';
    if (section >= 3 && section <= 10)
        return tag[0] == char('A' + (section - 3));
    return false;
}

bool PRESET_SELECTOR_LIST::check_if_tagged(juce::String& text, int section, bool strip_folder)
{
    if (section == 1 && text.startsWith("INIT"))
        return false;
    const bool member = is_in_section(text, section);

    juce::String tag;
    if (const int open = text.indexOfChar('('); open >= 0)
    {
        const int close = text.indexOfChar(open + 1, ')');
        tag = close < 0 ? text.substring(open + 1) : text.substring(open + 1, close);
    }
    text = text.replace("(" + tag + ")", "", true);
    if (strip_folder && text.containsChar('/'))
        text = text.fromLastOccurrenceOf("/", false, false);
    return member;
}

juce::String PRESET_SELECTOR_LIST::get_preset_section()
{
    if (section_changed && selected_index != -1)
    {
        // Cleared here, so later calls return the stored name until the next menu choice.
        section_changed = false;
        const int code = position_code;
        if (code < kCodeStride)
        {
            is_in_pack = false;
            section_name = "All Presets";
        }
        else if (code >= kPackSections * kCodeStride)
        {
            // Code 120003 gives 12 - 11 = 1, which is packs[1]. A number without a record leaves
            // the name and the flag as they were.
            const int k = code / kCodeStride - kPackSections;
            if (k < packs.size() && packs[k] != nullptr)
            {
                section_name = packs[k]->name;
                is_in_pack = true;
            }
        }
        else
        {
            is_in_pack = false;
            const int section = code / kCodeStride;
            if (section == 1)
                section_name = "User";
            else if (section == 2)
                section_name = "Favorites";
        }
    }
    return section_name;
}

void PRESET_SELECTOR_LIST::set_is_favorite_and_kind(int index, bool favorite, juce::String& old_text,
                                                    juce::String& new_text, juce::String& plain_name)
{
    const int i = index == -1 ? selected_index : index;
    if (i < 0 || items.isEmpty() || i >= items.size())
        return;
    const juce::String item = items[i];
    old_text << item;
    plain_name << item;
    if (const int cut = plain_name.lastIndexOfChar('('); cut >= 0)
        plain_name = plain_name.substring(0, cut);

    if (item.containsChar('(') && item.containsChar(')'))
    {
        // Unlike the section test, the tag here is the last "(...)" group.
        const juce::String after = item.fromLastOccurrenceOf("(", false, false);
        const int close = after.lastIndexOfChar(')');
        const juce::String tag = close < 0 ? after : after.substring(0, close);
        if (tag.length() != 3)
            return;
        // The first two characters are kept and the third is rewritten: "Bass(C10)" made a
        // favourite becomes "Bass(C11)".
        new_text << plain_name << "(" << tag.substring(0, 2) << (favorite ? "1" : "0") << ")";
    }
    else
        new_text << plain_name << (favorite ? "(A01)" : "(A00)");

    // old_text and new_text must have come in empty: they are the search and replacement strings
    // here, and earlier content in old_text would keep the item from being found.
    items.set(i, item.replace(old_text, new_text));
}
