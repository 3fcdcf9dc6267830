/*
 * Turns the preset list into a menu tree in which the id of an entry tells where it came from. The
 * flags are read from marker files first, then build fills the submenus from the inside out:
 * presets into letters, letters into sections, sections and packs into the caller's menu, and the
 * options after them. Submenus are moved into their parents, so each must be complete before it is
 * added. The marker files are the lasting state: what set_marker creates or deletes shows up at
 * the next read_options.
 */
#include "widgets/preset_menu.h"

#include "platform_paths.h"

#include <array>

namespace tessmar::gui::preset_menu
{
namespace
{

constexpr int kCodeStride = code_stride;
constexpr int kSections = 3;
constexpr juce::int64 kPackIconHash = 0x54a3c6b1e0f2d001;

// The letter submenu of a display name: "B".."Z" by an upper-case first letter, "A" for the rest.
int letter_of(const juce::String& text)
{
    const juce::juce_wchar c = text[0];
    // The result is 0 to 25, in range for the 26 letter menus. "Bass" gives 1, while "bass", "808"
    // and an empty name give 0.
    return c >= 'B' && c <= 'Z' ? static_cast<int>(c - 'A') : 0;
}

juce::Image draw_pack_icon()
{
    // A closed box seen from the front, light on transparent, in the menu's grey.
    juce::Image image(juce::Image::ARGB, 64, 64, true);
    juce::Graphics g(image);
    const juce::Colour ink(0xffd8d8d8);
    g.setColour(ink.withAlpha(0.25f));
    g.fillRoundedRectangle(8.0f, 22.0f, 48.0f, 34.0f, 4.0f);
    g.setColour(ink);
    g.drawRoundedRectangle(8.0f, 22.0f, 48.0f, 34.0f, 4.0f, 3.0f);
    g.fillRoundedRectangle(4.0f, 10.0f, 56.0f, 14.0f, 3.0f);
    g.setColour(juce::Colour(0xff0a0c0e));
    g.fillRoundedRectangle(24.0f, 30.0f, 16.0f, 6.0f, 2.0f);
    return image;
}

} // namespace

Options read_options(const juce::File& preferences, bool modifier)
{
    Options o;
    o.organise = preferences.getChildFile(organise_marker).existsAsFile();
    o.midi = preferences.getChildFile(midi_marker).existsAsFile();
    o.modifier = modifier;
    return o;
}

juce::Image pack_icon()
{
    // The cache may drop a picture that nothing has used for a while, so a null image is normal
    // here and the box is drawn again.
    auto image = juce::ImageCache::getFromHashCode(kPackIconHash);
    if (image.isNull())
    {
        image = draw_pack_icon();
        juce::ImageCache::addImageToCache(image, kPackIconHash);
    }
    return image;
}

void set_marker(const juce::File& marker, bool on)
{
    if (on)
        _write_text_file_replacing(marker, "On");
    else
        marker.deleteFile();
}

bool build(PRESET_SELECTOR_LIST& list, const juce::String& current_name, Options& options, juce::PopupMenu& menu)
{
    const int n = list.items.size();
    if (n < 1)
        return false;
    options.letters_on = options.organise || n > always_grouped_items;
    // With the organise marker set and 150 items, letters_on is true but the list stays flat, and
    // the option to organise is not offered below either.
    const bool grouping = options.letters_on && n >= min_grouped_items;
    // Indices past this would make ids of the next section.
    const int listed = std::min(n, kCodeStride);

    std::array<juce::PopupMenu, kSections> sections;
    std::array<int, kSections> counts {};
    std::array<juce::PopupMenu, 26> letters;
    for (int s = 0; s < kSections; ++s)
        for (int i = 0; i < listed; ++i)
        {
            juce::String text = list.items.getReference(i);
            if (!PRESET_SELECTOR_LIST::check_if_tagged(text, s, true))
                continue;
            // Index 37 of section 2 has code 20037 and id 20038. The id is one more than the code
            // because the first code is 0, and a result of 0 means dismissed.
            const int code = s * kCodeStride + i;
            // The entry of the name the bar shows, and the one the position code names.
            const bool ticked = text.equalsIgnoreCase(current_name) || code == list.position_code;
            // Only the first section is grouped, and INIT stays directly in it instead of going
            // under I.
            auto& target = s == 0 && grouping && text != "INIT" ? letters[static_cast<size_t>(letter_of(text))]
                                                                : sections[static_cast<size_t>(s)];
            target.addItem(code + 1, text, true, ticked);
            ++counts[static_cast<size_t>(s)];
        }
    if (grouping)
        for (int l = 0; l < 26; ++l)
            sections[0].addSubMenu(juce::String::charToString(static_cast<juce::juce_wchar>('A' + l)),
                                   std::move(letters[static_cast<size_t>(l)]));

    const int ticked_section = list.position_code / kCodeStride;
    const juce::String labels[kSections] = { "All Presets (" + juce::String(n) + ")", "User", "Favorites" };
    for (int s = 0; s < kSections; ++s)
    {
        // Must be read before the next statement moves the entries away. When grouping, the 26
        // letter menus count as items themselves.
        const bool filled = sections[static_cast<size_t>(s)].getNumItems() > 0;
        menu.addSubMenu(labels[s], std::move(sections[static_cast<size_t>(s)]), filled, juce::Image(),
                        s == ticked_section);
    }

    auto& packs = list.packs;
    // Must come before the ids are given, as they are made from the index: pack k of the menu has
    // to be packs[k] when its id is carried out.
    if (packs.size() > 1)
        std::stable_sort(packs.begin(), packs.end(),
                         [](const PRESET_PACK* a, const PRESET_PACK* b)
                         { return a != nullptr && b != nullptr && a->name.compareIgnoreCase(b->name) < 0; });
    const auto icon = packs.isEmpty() ? juce::Image() : pack_icon();
    for (int k = 0; k < packs.size(); ++k)
    {
        if (k == 0)
            menu.addSeparator();
        const auto* pack = packs[k];
        if (pack == nullptr)
            continue;
        juce::PopupMenu names;
        // k also counts the null records skipped above, so the id still leads to the right index.
        // The third preset of pack k = 2 has code 130002 and id 130003.
        const int base = first_pack_id + k * kCodeStride;
        const int count = std::min(static_cast<int>(pack->preset_names.size()), kCodeStride);
        for (int j = 0; j < count; ++j)
            names.addItem(base + j, pack->preset_names[static_cast<size_t>(j)], true,
                          list.position_code == base - 1 + j);
        // The menu's look draws no tick over an icon: the chosen pack shows its tick instead.
        const bool chosen = ticked_section == 11 + k;
        menu.addSubMenu(pack->name, std::move(names), true, chosen ? juce::Image() : icon, chosen);
    }

    juce::PopupMenu more;
    more.addItem(id_reveal, "Reveal Presets Location...");
    if (n >= min_grouped_items)
    {
        more.addSeparator();
        more.addItem(id_organise, "Organize All Presets in Submenus", true, options.letters_on);
    }
    more.addSeparator();
    more.addItem(id_import_packs, "Import Pack(s) Manually...");
    more.addSeparator();
    more.addItem(id_midi_default, "Set Current MIDI Mapping as Default", true, options.midi);
    menu.addSeparator();
    menu.addSubMenu("Options", std::move(more));

    if (options.modifier)
    {
        menu.addSeparator();
        // Enabled only if the loop above listed at least one preset in the third section.
        menu.addItem(id_export_favorites, "Export Favorite as Pack...", counts[2] > 0);
        menu.addSeparator();
        menu.addItem(id_auto_save, "Start/Stop Auto Save Session...");
    }
    return true;
}

} // namespace tessmar::gui::preset_menu
