/*
 * Keeps one current entry out of a list, as a plain list with two arrows, a toggle, or a preset
 * chooser with a menu, random picks and naming in place, and reports the user's choices to the
 * parent as posted command ids. The arrow children post ids to the selector, where
 * handleCommandMessage turns them into step or random_pick. Two values must stay in accord:
 * selected_index is a place in items, while position_code also says whether stepping runs through
 * the whole list, one section or one pack. set_current_selection moves only the first, and
 * move_position_to_selection then brings the second along. removed_position remembers where a
 * removed entry stood, so that stepping can go on from there.
 */
#include "widgets/selector.h"

#include "gui_command_ids.h"

#include "gui/async_boxes.h"
#include "gui/fonts.h"
#include "gui/gui_clock.h"
#include "launcher.h"
#include "platform_paths.h"
#include "widgets/popup_menu.h"

#include <algorithm>
#include <vector>

namespace tessmar::gui
{

namespace
{

// A position code is section * stride + index: 30005 is item 5 seen through section 3, and codes
// below one stride are plain list indices.
constexpr int kCodeStride = preset_menu::code_stride;
// Position codes hold indices 0..9999; items and pack names beyond are reached only by stepping
// through the whole list.
constexpr int kMaxCodedIndex = kCodeStride - 1;
// From here on a code names a preset inside a pack: this value + k * stride + j. Decoding takes k
// as code / stride - 11, so the two agree only while this value is eleven strides.
constexpr int kFirstPackCode = preset_menu::first_pack_code;
// Length of the random cursor's cycle. random_step folds the cursor into 1024 table entries, so
// values repeat within one turn.
constexpr int kCursorSteps = 10000;

// Characters a preset file name cannot hold.
constexpr const char* kForbidden = "\\/:*?|<>\"";

// The item's text before its tag.
juce::String without_tag(const juce::String& text)
{
    // The last bracket is taken, so brackets in the name itself survive: "Pad (Warm)(Soft)" gives
    // "Pad (Warm)". Nothing is trimmed, and a space before the tag stays.
    const int cut = text.lastIndexOfChar('(');
    return cut < 0 ? text : text.substring(0, cut);
}

// The item's preset name: the text before its tag, after its pack folder.
juce::String preset_name_of(const juce::String& text)
{
    // The tag goes first, because a slash inside it would otherwise be taken for the folder's:
    // "Pack/Song(A/B)" becomes "Pack/Song", then "Song".
    const juce::String name = without_tag(text);
    const int slash = name.lastIndexOfChar('/');
    return slash < 0 ? name : name.substring(slash + 1);
}

// A pack is one plain folder right below the presets folder, as the presets-path guard takes it.
bool is_pack_folder(const juce::String& folder)
{
    return !folder.containsChar('/') && _get_preset_file(juce::File("/"), folder) != juce::File();
}

} // namespace

// ---- arrows and pack button --------------------------------------------------------------------------

KALP_SG_SELECTOR_ARROW::KALP_SG_SELECTOR_ARROW(bool direction_, int mode_)
    : direction(direction_)
    , mode(mode_)
{
}

KALP_SG_SELECTOR_ARROW::~KALP_SG_SELECTOR_ARROW() = default;

void KALP_SG_SELECTOR_ARROW::post(int id)
{
    // postCommandMessage delivers later on the message thread, so the caller finishes its own
    // state changes before the selector reacts.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_SG_SELECTOR_ARROW::mouseEnter(const juce::MouseEvent&)
{
    mouse_over = true;
    // Only the pack button announces its hover, yet mouseExit posts id_leave in both modes. A
    // selector of the list kind drops that id, as it handles just previous and next.
    if (mode == 1)
        post(KALP_SG_SELECTOR::id_pack_hover);
    repaint();
}

void KALP_SG_SELECTOR_ARROW::mouseExit(const juce::MouseEvent&)
{
    mouse_over = false;
    post(KALP_SG_SELECTOR::id_leave);
    repaint();
}

void KALP_SG_SELECTOR_ARROW::mouseDown(const juce::MouseEvent& event)
{
    // Mode 0 is a stepping arrow, where direction true means next. Any other mode is the pack
    // button: a right click walks back through the random picks, another button walks forward.
    if (mode == 0)
        post(direction ? KALP_SG_SELECTOR::id_next : KALP_SG_SELECTOR::id_previous);
    else
        post(event.mods.isRightButtonDown() ? KALP_SG_SELECTOR::id_random_backward
                                            : KALP_SG_SELECTOR::id_random_forward);
    pressed = true;
    repaint();
}

void KALP_SG_SELECTOR_ARROW::mouseUp(const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

void KALP_SG_SELECTOR_ARROW::resized()
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    if (w < 1.0f || h < 1.0f)
        return;
    // Corners are rounded to whole pixels. In a 10 by 10 button the previous triangle has corners
    // (8,2), (8,8) and (2,5), so it points left; the next one mirrors it.
    const auto r = [](float v) { return static_cast<float>(juce::roundToInt(v)); };
    path_previous.clear();
    path_previous.addTriangle(r(0.8f * w), r(0.2f * h), r(0.8f * w), r(0.8f * h), r(0.2f * w), r(0.5f * h));
    path_next.clear();
    path_next.addTriangle(r(0.2f * w), r(0.2f * h), r(0.2f * w), r(0.8f * h), r(0.8f * w), r(0.5f * h));
}

// ---- construction ------------------------------------------------------------------------------------

KALP_SG_SELECTOR::KALP_SG_SELECTOR(int command_id_, int kind_)
    : command_id(command_id_)
    , kind(kind_)
{
    // Drawn once per selector, so that random picks can be walked backward as well as forward. The
    // values are 0..stride - 1, which keeps them usable as indices within a position code.
    for (int& v : random_table)
        v = random.nextInt(kCodeStride);
    setOpaque(false);

    // A toggle gets no children at all, which is why later code tests arrow_previous and
    // name_label for null.
    if (kind == kind_list || kind == kind_preset)
    {
        arrow_previous = std::make_unique<KALP_SG_SELECTOR_ARROW>(false, 0);
        arrow_next = std::make_unique<KALP_SG_SELECTOR_ARROW>(true, 0);
        addAndMakeVisible(*arrow_previous);
        addAndMakeVisible(*arrow_next);
    }
    if (kind != kind_preset)
        return;

    pack_button = std::make_unique<KALP_SG_SELECTOR_ARROW>(false, 1);
    addAndMakeVisible(*pack_button);

    name_label = std::make_unique<mylabel>();
    name_label->setFont(font("Verdana", 15.0f));
    name_label->setJustificationType(juce::Justification::centred);
    // A single click does not edit, a double click does, and losing the focus discards the typed
    // text.
    name_label->setEditable(false, true, true);
    name_label->setColour(juce::Label::backgroundColourId, juce::Colours::black);
    name_label->setColour(juce::Label::textColourId, juce::Colours::black);
    name_label->setColour(juce::Label::outlineColourId, juce::Colours::black);
    name_label->setColour(juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    name_label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    name_label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::black);
    name_label->setColour(juce::TextEditor::highlightColourId, juce::Colour(0xff0000ffu));
    // Added hidden: Set_Edit_Name_For_Save shows it, and User_entered_Text or the timer hides it
    // again.
    addChildComponent(*name_label);
    name_label->addListener(this);
    // Only the preset kind needs the timer, whose one task is to hide the name label once its
    // editor has gone.
    startTimer(timer_ms);
}

KALP_SG_SELECTOR::~KALP_SG_SELECTOR()
{
    // Timer and listener are detached before the members are destroyed, so neither can call into a
    // half-destroyed selector.
    stopTimer();
    if (name_label != nullptr)
        name_label->removeListener(this);
}

void KALP_SG_SELECTOR::post(int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_SG_SELECTOR::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1 || arrow_previous == nullptr)
        return;
    // The margin is about a sixth of the height: h = 63 gives m = 10 and arrows of 43 pixels.
    const int m = (10 * h) / 63;
    const int s = std::max(h - 2 * m, 0);
    if (kind == kind_preset)
    {
        // The preset kind keeps its buttons at the left: the pack button in the first square, then
        // previous, then next. With h = 63 they start at x = 12, 53 and 91. The label's bounds
        // cover them all, leaving a 2 pixel rim.
        arrow_previous->setBounds(s + m, m, s, s);
        arrow_next->setBounds((39 * h) / 30 + m, m, s, s);
        const int p = h / 5;
        const int side = std::max(h - 2 * p, 0);
        pack_button->setBounds(p, p, side, side);
        name_label->setBounds(2, 2, w - 4, h - 4);
    }
    else
    {
        arrow_previous->setBounds(m, m, s, s);
        // The right arrow ends m pixels before the right edge, mirroring the left one.
        arrow_next->setBounds(w - h + m, m, s, s);
    }
    arrow_previous->setVisible(true);
    arrow_next->setVisible(true);
}

// ---- list --------------------------------------------------------------------------------------------

void KALP_SG_SELECTOR::add_selection(const juce::String& label, const juce::String& suffix)
{
    // INIT goes to the front whatever the order of calls, which moves the items already there up
    // by one index. Select an entry after the list is filled, not before.
    if (label == "INIT")
        items.insert(0, label + suffix);
    else
        items.add(label + suffix);
}

void KALP_SG_SELECTOR::set_current_selection(int index)
{
    if (items.isEmpty())
        return;
    // Out-of-range indices land on the nearest end: with 5 items, 9 becomes 4 and -1 becomes 0. A
    // real selection also ends any stepping from a removed entry. position_code is not touched
    // here.
    selected_index = std::clamp(index, 0, items.size() - 1);
    removed_position = -1;
    repaint();
    name_entered = false;
}

void KALP_SG_SELECTOR::set_current_selection_from_preset_name(const juce::String& name)
{
    if (items.isEmpty())
    {
        // With no list yet, the name is kept as text, and get_Current_Selected_char returns it
        // until items arrive and one is selected.
        displayed_name = name;
        repaint();
        return;
    }
    // An exact name first: with "Bass" asked for, "Bass Drum" earlier in the list is not it.
    for (int i = 0; i < items.size(); ++i)
        if (without_tag(items[i]).equalsIgnoreCase(name))
        {
            set_current_selection(i);
            return;
        }
    // The second pass searches the whole item text, folder and tag included, so "Bass" also finds
    // "Pack/Bass". The first hit wins; with none, the selection stays as it was.
    for (int i = 0; i < items.size(); ++i)
        if (items[i].containsIgnoreCase(name))
        {
            set_current_selection(i);
            return;
        }
}

bool KALP_SG_SELECTOR::set_Displayed_preset_when_not_refreshed_yet(const juce::String& name)
{
    is_in_pack = false;
    // A pack preset is reported as "/Pack/Song".
    const juce::String full = name.startsWithChar('/') ? name.substring(1) : name;
    // "/Pack/Song" is split into folder "Pack" and name "Song". With "A/B/Song" the folder is
    // refused as a pack, so is_in_pack stays false, but the short name is still "Song".
    juce::String short_name = full;
    if (const int slash = full.lastIndexOfChar('/'); slash >= 0)
    {
        const juce::String folder = full.substring(0, slash);
        short_name = full.substring(slash + 1);
        if (is_pack_folder(folder))
        {
            is_in_pack = true;
            section_name = folder;
        }
    }
    // The old name for the comparison comes from the current selection. Only when the list is
    // empty and a name is already held does that name count instead.
    if (!(items.isEmpty() && displayed_name.isNotEmpty()))
        displayed_name = get_Current_Selected_char();
    const bool changed = displayed_name != short_name;
    displayed_name = short_name;
    return changed;
}

juce::String KALP_SG_SELECTOR::get_Current_Selected_char() const
{
    if (items.isEmpty() || selected_index < 0)
        return displayed_name;
    if (kind == kind_preset && selected_index <= 109999)
        return without_tag(items[selected_index]);
    return items[selected_index];
}

// The result is also cached in current_preset_name, and an empty list gives the cached name back.
// With items but no selection, a non-empty displayed_name replaces the cache first.
juce::String KALP_SG_SELECTOR::get_current_preset_name()
{
    if (!items.isEmpty() && selected_index < 0 && displayed_name.isNotEmpty())
        current_preset_name = displayed_name;
    if (items.isEmpty() || selected_index < 0)
        return current_preset_name;
    int i = selected_index;
    if (i > kCodeStride)
        i = ((i - 1) % kCodeStride) + 1;
    i = std::clamp(i, 0, items.size() - 1);
    current_preset_name = preset_name_of(items[i]);
    return current_preset_name;
}

// Returns true when the preset lies in a pack, with out as "section/name"; otherwise false with
// the bare name. The displayed name fills in when no preset name is known.
bool KALP_SG_SELECTOR::get_File_Save_As_Text(juce::String& out)
{
    const bool in_pack = is_in_pack;
    juce::String name = get_current_preset_name();
    if (name.isEmpty())
        name = displayed_name;
    if (!in_pack)
    {
        out = name;
        return false;
    }
    out = get_preset_section() + "/" + name;
    return true;
}

// ---- mouse -------------------------------------------------------------------------------------------

void KALP_SG_SELECTOR::mouseEnter(const juce::MouseEvent&)
{
    mouse_over = true;
    if (help_index >= 0)
        post(id_help_base + help_index);
    repaint();
}

void KALP_SG_SELECTOR::mouseExit(const juce::MouseEvent&)
{
    mouse_over = false;
    if (help_index >= 0)
        post(id_leave);
    repaint();
}

void KALP_SG_SELECTOR::mouseDown(const juce::MouseEvent& event)
{
    if (kind == kind_list)
    {
        if (items.isEmpty())
            return;
        CustomPopupMenu menu;
        // Menu ids start at 1, since a result of 0 means the menu was dismissed; the callback
        // takes the 1 off again.
        for (int i = 0; i < items.size(); ++i)
            menu.addItem(i + 1, items[i], true, i == selected_index);
        const auto at = event.getScreenPosition();
        // The menu returns at once and the choice comes later, when the selector may be gone; the
        // SafePointer then reads as null.
        menu.show_async(juce::PopupMenu::Options().withTargetScreenArea({ at.x, at.y, 0, 0 }),
                        [safe = juce::Component::SafePointer<KALP_SG_SELECTOR>(this)](int result)
                        {
                            if (safe == nullptr || result < 1)
                                return;
                            safe->selected_index = result - 1;
                            safe->post(safe->command_id);
                            safe->repaint();
                        });
    }
    else if (kind == kind_toggle)
    {
        state = !state;
        repaint();
        post(command_id);
    }
    else if (kind == kind_preset)
    {
        // Clicks in the left quarter do not open the menu. Clicks on the arrows and the pack
        // button go to those children, not here.
        if (event.x <= getWidth() / 4)
            return;
        // Called before items is read, so changes it makes to the list count for the test and the
        // menu below.
        if (before_list_use)
            before_list_use();
        if (items.isEmpty())
            post(id_empty_click);
        else
            show_preset_menu();
    }
}

void KALP_SG_SELECTOR::show_preset_menu()
{
    juce::String preferences;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(preferences);
    auto options = preset_menu::read_options(juce::File(preferences),
                                             juce::ModifierKeys::getCurrentModifiers().isAnyModifierKeyDown());
    CustomPopupMenu menu;
    if (!preset_menu::build(*this, get_current_preset_name(), options, menu))
        return;
    // The options are captured by value, so a toggling choice inverts the state the menu was built
    // from, even if the markers change while it is open.
    menu.show_async(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                    [safe = juce::Component::SafePointer<KALP_SG_SELECTOR>(this), options](int result)
                    {
                        if (safe != nullptr)
                            safe->carry_out_menu_choice(result, options);
                    });
}

void KALP_SG_SELECTOR::carry_out_menu_choice(int r, const preset_menu::Options& options)
{
    juce::String preferences;
    // Fixed ids are taken out before a result is read as a position, so they must not equal any
    // position code + 1.
    switch (r)
    {
        case 0:
            return;
        case preset_menu::id_import_packs:
            // Importing is the frame's task, two levels up, so it bypasses the parent that post()
            // would reach.
            if (auto* parent = getParentComponent())
                if (auto* frame = parent->getParentComponent())
                    frame->postCommandMessage(preset_menu::frame_import_packs);
            return;
        case preset_menu::id_reveal:
        {
            juce::String presets;
            juce::String unused;
            _get_path_TORV_CURRENT_PLUGIN_Presets(presets, unused);
            Launcher::open(juce::File(presets).getFullPathName());
            return;
        }
        case preset_menu::id_organise:
            _get_path_TORV_CURRENT_PLUGIN_Preferences(preferences);
            // The marker's name is appended as plain text, with no separator added here. The new
            // state is the opposite of the one read when the menu opened.
            preset_menu::set_marker(juce::File(preferences + preset_menu::organise_marker), !options.letters_on);
            return;
        case preset_menu::id_midi_default:
            _get_path_TORV_CURRENT_PLUGIN_Preferences(preferences);
            preset_menu::set_marker(juce::File(preferences + preset_menu::midi_marker), !options.midi);
            post(preset_menu::bar_midi_auto_marker);
            return;
        case preset_menu::id_auto_save:
            post(preset_menu::bar_autosave);
            return;
        case preset_menu::id_export_favorites:
            post(preset_menu::bar_export_favorites);
            return;
        default:
            break;
    }
    if (r < 1)
        return;

    // Preset entries carry position code + 1. A result of 30006 gives code 30005, hence section 3
    // and item 5; up to one stride, code and index are the same.
    position_code = r - 1;
    selected_index = r <= kCodeStride || r > kFirstPackCode ? r - 1 : (r - 1) % kCodeStride;
    removed_position = -1;
    section_changed = true;
    if (r > kFirstPackCode)
    {
        // With the first pack code at 110000, result 120004 is code 120003: k = 12 - 11 = 1 and j
        // = 120003 - 110000 - 10000 = 3. The pack's name list gives the name, which is then looked
        // up in items to get a real index.
        const int k = (r - 1) / kCodeStride - 11;
        const int j = r - 1 - kFirstPackCode - k * kCodeStride;
        if (const auto* names = pack_names(k))
        {
            const juce::String name =
                j < static_cast<int>(names->size()) ? (*names)[static_cast<size_t>(j)] : juce::String();
            if (const int found = find_pack_item(packs[k]->name, name); found >= 0)
                selected_index = found;
        }
    }
    post(command_id);
    repaint();
}

// ---- commands ----------------------------------------------------------------------------------------

void KALP_SG_SELECTOR::handleCommandMessage(int id)
{
    if (kind == kind_list)
    {
        // A list answers only to its two arrows and passes nothing on to the parent.
        if (id == id_previous || id == id_next)
            step(id == id_next);
        return;
    }
    if (kind != kind_preset)
        return;
    switch (id)
    {
        case id_previous:
        case id_next:
            step(id == id_next);
            return;
        case id_name_typed:
            name_entered = true;
            // The text is read from the label, because a command message carries only an id.
            User_entered_Text(name_label->entered_text);
            return;
        case id_random_forward:
        case id_random_backward:
            random_pick(id == id_random_forward);
            return;
        default:
            break;
    }
    // What is not handled here, such as hover ids from the children, goes up only if it is on the
    // pass-through list.
    if (is_passed_to_frame(id))
        post(id);
}

// ---- stepping ----------------------------------------------------------------------------------------

bool KALP_SG_SELECTOR::in_section(int i, int section) const
{
    // The bound is tested first, as an index past it has no code within a section. getReference
    // does no range recovery, so callers must keep i within items.
    return i <= kMaxCodedIndex && is_in_section(items.getReference(i), section);
}

// The cases are tried in order: empty list, removed entry, whole list, pack, section. Stepping
// stops at the ends without wrapping round.
void KALP_SG_SELECTOR::step(bool next)
{
    if (kind == kind_preset && before_list_use)
        before_list_use();
    const int count = items.size();
    if (kind == kind_preset && count == 0)
    {
        post(next ? id_empty_next : id_empty_previous);
        return;
    }
    if (count == 0)
        return;
    if (kind == kind_preset && removed_position >= 0 && selected_index < 0)
    {
        // If there is nothing on that side, the mark is kept, so an arrow press the other way can
        // still use it.
        if (step_from_removed(removed_position, next))
            removed_position = -1;
        return;
    }

    // A code of -1 also lands here, so an item beyond the coded range is stepped from through the
    // whole list.
    if (kind == kind_list || position_code <= kMaxCodedIndex)
    {
        // A single preset leaves nowhere to go, but the command is still posted so that the parent
        // acts on it again. The list kind does not do this.
        if (kind == kind_preset && count == 1)
        {
            position_code = selected_index;
            post(command_id);
            repaint();
            return;
        }
        if (next)
        {
            if (selected_index >= count - 1)
                return;
            ++selected_index;
        }
        else
        {
            if (selected_index < 1)
                return;
            // An index left beyond a shortened list steps back onto its last item.
            selected_index = std::min(selected_index - 1, count - 1);
        }
        // Past index 9999 the code becomes -1, since the plain index would read as a code of
        // section 1.
        if (kind == kind_preset)
            position_code = selected_index <= kMaxCodedIndex ? selected_index : -1;
        post(command_id);
        repaint();
        return;
    }

    if (position_code >= kFirstPackCode)
    {
        step_in_pack(next);
        return;
    }

    // Code 30005 gives section 3 and j = 5, so next looks from item 6 upward and previous from
    // item 4 downward for a member of section 3. At the first or last item the scan tests that
    // item itself, and a j beyond a shortened list starts from its last coded item.
    const int section = position_code / kCodeStride;
    const int j = position_code - section * kCodeStride;
    const int last = std::min(count, kMaxCodedIndex + 1) - 1;
    int found = -1;
    if (next)
    {
        for (int i = j >= last ? last : j + 1; i <= last && found < 0; ++i)
            if (in_section(i, section))
                found = i;
    }
    else
    {
        for (int i = std::min(std::max(j - 1, 0), last); i >= 0 && found < 0; --i)
            if (in_section(i, section))
                found = i;
    }
    if (found < 0)
        return;
    selected_index = found;
    position_code = section * kCodeStride + found;
    post(command_id);
    repaint();
}

// Next therefore starts at j itself, not j + 1, and previous at j - 1. For a removed code 30005,
// next tests item 5 first and previous item 4. Returns false, with nothing changed or posted, when
// no entry is found.
bool KALP_SG_SELECTOR::step_from_removed(int code, bool next)
{
    // The entry after the removed one now stands at its place.
    if (code >= kFirstPackCode)
    {
        const int k = code / kCodeStride - 11;
        const int j = code - kFirstPackCode - kCodeStride * k;
        const auto* names = pack_names(k);
        const int target = next ? j : j - 1;
        if (names == nullptr || target < 0 || target >= std::min(static_cast<int>(names->size()), kMaxCodedIndex + 1))
            return false;
        select_pack_preset(k, target);
        return true;
    }
    const int section = code / kCodeStride;
    const int j = code - section * kCodeStride;
    const int last = std::min(items.size(), kMaxCodedIndex + 1) - 1;
    int found = -1;
    if (next)
    {
        for (int i = j; i <= last && found < 0; ++i)
            if (in_section(i, section))
                found = i;
    }
    else
    {
        for (int i = std::min(j - 1, last); i >= 0 && found < 0; --i)
            if (in_section(i, section))
                found = i;
    }
    if (found < 0)
        return false;
    selected_index = found;
    position_code = section * kCodeStride + found;
    post(command_id);
    repaint();
    return true;
}

// Section and pack codes are kept whole, so stepping stays inside them; otherwise the plain index
// is the code. An index that cannot be coded clears the mark. step uses the mark only while
// selected_index is negative.
void KALP_SG_SELECTOR::mark_removed_selection(int index, int code)
{
    if (kind != kind_preset)
        return;
    if (code >= kCodeStride)
        removed_position = code;
    else
        removed_position = index >= 0 && index <= kMaxCodedIndex ? index : -1;
}

// Null means no such pack. The pointer reaches into the pack's own record, so do not hold it
// across a change to packs.
const std::vector<juce::String>* KALP_SG_SELECTOR::pack_names(int k) const
{
    if (k < 0 || k >= packs.size() || packs[k] == nullptr)
        return nullptr;
    return &packs[k]->preset_names;
}

void KALP_SG_SELECTOR::step_in_pack(bool next)
{
    const int k = position_code / kCodeStride - 11;
    const int j = position_code - kFirstPackCode - kCodeStride * k;
    const auto* names = pack_names(k);
    if (names == nullptr)
        return;
    // Capped at one stride, since entry 10000 of pack k would carry the code of entry 0 in pack k
    // + 1.
    const int n = std::min(static_cast<int>(names->size()), kMaxCodedIndex + 1);
    int target = 0;
    if (next)
    {
        target = j + 1;
        if (target >= n)
            return;
    }
    else
    {
        if (j < 1)
            return;
        target = std::min(j, n) - 1;
    }
    select_pack_preset(k, target);
}

// Both k and j must be valid, as neither is checked here. The code moves to the pack entry even
// when no item matches; selected_index then keeps its old value.
void KALP_SG_SELECTOR::select_pack_preset(int k, int j)
{
    const auto& names = *pack_names(k);
    if (const int found = find_pack_item(packs[k]->name, names[static_cast<size_t>(j)]); found >= 0)
        selected_index = found;
    position_code = kFirstPackCode + kCodeStride * k + j;
    post(command_id);
    repaint();
}

// Finds the selected item's code within pack k, or -1 if the item lies outside it. selected_index
// must be valid, which move_position_to_selection checks before calling.
int KALP_SG_SELECTOR::pack_code_of_selection(int k) const
{
    const auto* names = pack_names(k);
    if (names == nullptr)
        return -1;
    const juce::String item = without_tag(items[selected_index]);
    if (!item.startsWithIgnoreCase(packs[k]->name + "/"))
        return -1;
    const juce::String name = item.fromLastOccurrenceOf("/", false, false);
    const int n = std::min(static_cast<int>(names->size()), kMaxCodedIndex + 1);
    for (int j = 0; j < n; ++j)
        if ((*names)[static_cast<size_t>(j)].equalsIgnoreCase(name))
            return kFirstPackCode + kCodeStride * k + j;
    return -1;
}

// Keeps the user's pack or section if the selected item still belongs to it: from 30005 with item
// 7 selected the code becomes 30007. Otherwise it falls back to the plain index 7 and
// section_changed is set. With no valid selection the code is -1.
void KALP_SG_SELECTOR::move_position_to_selection()
{
    if (kind != kind_preset)
        return;
    const int before = position_code;
    int code = -1;
    if (selected_index >= 0 && selected_index < items.size())
    {
        if (before >= kFirstPackCode)
            code = pack_code_of_selection(before / kCodeStride - 11);
        else if (const int section = before / kCodeStride; section >= 1 && in_section(selected_index, section))
            code = section * kCodeStride + selected_index;
        if (code < 0)
            code = selected_index <= kMaxCodedIndex ? selected_index : -1;
    }
    position_code = code;
    // The section's name follows a code that left its section or pack.
    if (code / kCodeStride != before / kCodeStride)
        section_changed = true;
}

int KALP_SG_SELECTOR::find_pack_item(const juce::String& pack, const juce::String& name) const
{
    // The pack's own preset first: another pack may hold one of the same name earlier in the list.
    const juce::String in_pack = pack + "/" + name;
    for (int i = 0; i < items.size(); ++i)
        if (without_tag(items[i]).equalsIgnoreCase(in_pack))
            return i;
    // The fallback compares names without their folders, so it may settle on an item outside the
    // pack. -1 means that neither pass found one.
    for (int i = 0; i < items.size(); ++i)
        if (preset_name_of(items[i]).equalsIgnoreCase(name))
            return i;
    return -1;
}

// ---- random picks ------------------------------------------------------------------------------------

int KALP_SG_SELECTOR::random_step(bool forward)
{
    if (forward)
        random_cursor = random_cursor > kCursorSteps - 2 ? 0 : random_cursor + 1;
    else
        random_cursor = random_cursor < 1 ? kCursorSteps - 1 : random_cursor - 1;
    // Because the cursor is a position and not a fresh draw, a backward step returns the value
    // before the last one: forward to 6, forward to 7, then back gives entry 6 again. It also
    // holds across the wrap between 9999 and 0.
    return random_table[random_cursor % 1024];
}

void KALP_SG_SELECTOR::random_pick(bool forward)
{
    if (before_list_use)
        before_list_use();
    removed_position = -1;
    const int count = items.size();
    if (count == 0)
    {
        post(id_empty_random);
        return;
    }

    if (position_code <= kMaxCodedIndex)
    {
        // In the whole list, index and code are the same number. The value is below one stride, so
        // the code cannot run into a section.
        selected_index = position_code = random_step(forward) % count;
        repaint();
        post(id_preset_selector);
        return;
    }

    if (position_code >= kFirstPackCode)
    {
        const int k = position_code / kCodeStride - 11;
        const auto* names = pack_names(k);
        if (names == nullptr)
            return;
        // The table's values stay below 10000, so every pick can be coded.
        const int v = random_step(forward);
        if (const int n = static_cast<int>(names->size()); n > 0)
            select_pack_preset(k, v % n);
        return;
    }

    const int section = position_code / kCodeStride;
    std::vector<int> members;
    const int end = std::min(count, kMaxCodedIndex + 1);
    for (int i = 0; i < end; ++i)
        if (in_section(i, section))
            members.push_back(i);
    const int size = static_cast<int>(members.size());
    // A lone member could only be picked again, so nothing is posted.
    if (size < 2)
        return;
    int pick = members[static_cast<size_t>(random_step(forward) % size)];
    // Another member is drawn within one turn of the cursor (bounded, whatever the table holds).
    for (int tries = 0; pick == selected_index && tries < kCursorSteps; ++tries)
        pick = members[static_cast<size_t>(random_step(forward) % size)];
    selected_index = pick;
    position_code = section * kCodeStride + pick;
    post(command_id);
    repaint();
}

// ---- naming in place ---------------------------------------------------------------------------------

void KALP_SG_SELECTOR::Set_Edit_Name_For_Save()
{
    if (name_label == nullptr)
        return;
    // Alt and Shift replace editing with a command of their own, and Alt wins if both are held.
    const auto mods = GuiClock::modifiers();
    if (mods.isAltDown())
    {
        post(id_name_alt);
        return;
    }
    if (mods.isShiftDown())
    {
        post(id_name_shift);
        return;
    }
    name_label->setVisible(true);
    // Keeps the editor in front of the arrows and the pack button, which lie within the label's
    // bounds.
    name_label->setAlwaysOnTop(true);
    const juce::String name = get_Current_Selected_char();
    // Only the part after the folder is offered for editing. Without a slash the search gives -1,
    // so the text is taken from 0, whole.
    name_label->setText(name.substring(name.lastIndexOfChar('/') + 1), juce::dontSendNotification);
    // The editor must open in the same call that shows the label, as the timer hides a visible
    // label that has no editor.
    name_label->showEditor();
    repaint();
}

void mylabel::textEditorReturnKeyPressed(juce::TextEditor& text_editor)
{
    // The text is stored before the message is posted, since the selector reads it on delivery.
    // The base Label handling is not called, so Return reaches the selector through id_name_typed
    // and not as a label change.
    entered_text = text_editor.getText();
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(KALP_SG_SELECTOR::id_name_typed);
}

void KALP_SG_SELECTOR::User_entered_Text(const juce::String& text)
{
    if (kind != kind_preset || name_label == nullptr)
        return;
    // Forbidden characters are dropped, not replaced: "Bass/Lead?" becomes "BassLead". A name made
    // only of them ends up empty and gets the message below.
    entered_name = text.removeCharacters(kForbidden);
    name_label->setVisible(false);
    repaint();
    // "." and ".." name folders, never a preset file.
    if (entered_name == "." || entered_name == "..")
        entered_name.clear();
    if (entered_name.isEmpty())
    {
        AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate("Preset Name too Short"),
                                 juce::translate("Preset Name is too short. Please enter at least 1 character."), {},
                                 [safe = juce::Component::SafePointer<KALP_SG_SELECTOR>(this)]
                                 {
                                     if (safe != nullptr)
                                         safe->repaint();
                                 });
        return;
    }
    // The parent is told only that a name was accepted; the cleaned text is in entered_name.
    post(id_name_accepted);
}

void KALP_SG_SELECTOR::labelTextChanged(juce::Label* label)
{
    // Edits that the label itself commits arrive here and go through the same cleaning as those
    // ended with Return.
    if (label != nullptr)
        User_entered_Text(label->getText());
}

void KALP_SG_SELECTOR::timerCallback()
{
    // An editor that closes without a new name, say by Escape, triggers no call to
    // User_entered_Text. The label would then stay up and cover the selector, so this poll takes
    // it down.
    if (name_label != nullptr && name_label->isVisible() && name_label->getCurrentTextEditor() == nullptr)
    {
        name_label->setVisible(false);
        repaint();
    }
}

} // namespace tessmar::gui
