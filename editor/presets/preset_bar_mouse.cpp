// The preset bar's own controls under the pointer: hover help, the MIDI-learn button and its keep
// option, the undo and redo pair, the three-state lock, the logo (about view, factory presets), the
// links strip and the favourite star, whose flag is rewritten in the preset file's tag.
#include "KALP_GUI_PRESET.h"

#include "gui_command_ids.h"

#include "post_text.h"
#include "gui/async_boxes.h"
#include "gui/maker_texts.h"
#include "file_failures.h"
#include "gui/utf8_copy.h"
#include "launcher.h"
#include "platform_paths.h"
#include "post_codes.h"
#include "presets/preset_files.h"

#include <cerrno>
#include <cmath>

namespace
{

using tessmar::gui::AsyncBoxes;

constexpr int id_help_off = GuiCommand::hover_leave;
constexpr int id_help_logo = GuiCommand::hover_logo;
constexpr int id_help_links = GuiCommand::hover_links;
constexpr int id_help_star = GuiCommand::hover_star;
constexpr int id_help_lock = GuiCommand::hover_lock;
constexpr int id_help_midi_learn = GuiCommand::hover_midi_learn;
constexpr int id_help_undo = GuiCommand::hover_undo;
constexpr int id_help_redo = GuiCommand::hover_redo;
constexpr int id_about = GuiCommand::toggle_about;
constexpr int id_learn_off = GuiCommand::midi_learn_off;
constexpr int id_learn_on = GuiCommand::midi_learn_on;
constexpr int id_lock_off = GuiCommand::lock_off;
constexpr int id_lock_on = GuiCommand::lock_on;
constexpr int id_lock_user = GuiCommand::lock_user;

// Nearest integer of a single-precision product, ties to even (the default rounding mode).
int R(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// Half-open integer box test.
bool inside(int px, int py, int x0, int y0, int w, int h)
{
    return px >= x0 && px < x0 + w && py >= y0 && py < y0 + h;
}

enum class PairHalf
{
    none,
    undo,
    redo
};

// The undo/redo pair: the left half undoes, the right half redoes.
PairHalf pair_half(const juce::Rectangle<float>& pair, int x, int y)
{
    const int pair_x = static_cast<int>(pair.getX());
    const int pair_w = static_cast<int>(pair.getWidth());
    if (!inside(x, y, pair_x, static_cast<int>(pair.getY()), pair_w, static_cast<int>(pair.getHeight())))
        return PairHalf::none;
    return x < pair_x + pair_w / 2 ? PairHalf::undo : PairHalf::redo;
}

struct Zones
{
    int W, H;
    bool logo(int x, int y) const
    {
        return inside(x, y, 0, 0, R(0.08f * static_cast<float>(W)), R(0.8f * static_cast<float>(H)));
    }
    bool links(int x, int y) const
    {
        return inside(x, y, R(0.086f * static_cast<float>(W)), 0, R(0.017f * static_cast<float>(W)), H);
    }
    bool star(int x, int y) const
    {
        return inside(x, y, R(0.176f * static_cast<float>(W)), 0, R(0.02f * static_cast<float>(W)), H);
    }
};

bool plain_click(const juce::ModifierKeys& m)
{
    return !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown() && !m.isCommandDown() && !m.isRightButtonDown();
}

} // namespace

void KALP_GUI_PRESET::post_to_parent(int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_GUI_PRESET::mouseMove(const juce::MouseEvent& event)
{
    const Zones zones { getWidth(), getHeight() };
    const int x = event.x;
    const int y = event.y;
    bool entered = false;

    if (const bool on = zones.logo(x, y); on != logo_hover)
    {
        logo_hover = on;
        post_to_parent(on ? id_help_logo : id_help_off);
        entered = entered || on;
        repaint();
    }

    if (const bool on = zones.links(x, y); on != links_hover)
    {
        links_hover = on;
        if (on)
        {
            post_to_parent(id_help_links);
            setMouseCursor(juce::MouseCursor::PointingHandCursor);
            entered = true;
        }
        else if (!entered)
        {
            post_to_parent(id_help_off);
            setMouseCursor(juce::MouseCursor::NormalCursor);
        }
        repaint();
    }

    if (const auto half = pair_half(undo_redo_area, x, y); half == PairHalf::none)
    {
        undo_hover = false;
        redo_hover = false;
    }
    else
    {
        const bool left = half == PairHalf::undo;
        bool& on = left ? undo_hover : redo_hover;
        if (!on)
        {
            on = true;
            post_to_parent(left ? id_help_undo : id_help_redo);
            entered = true;
            repaint();
        }
        (left ? redo_hover : undo_hover) = false;
    }

    // The timer fades these two, so no repaint here.
    const auto square = [&](bool& flag, const juce::Rectangle<float>& area, int help)
    {
        const bool on = area.contains(event.position);
        if (on == flag)
            return;
        flag = on;
        if (on)
        {
            post_to_parent(help);
            entered = true;
        }
        else if (!entered)
            post_to_parent(id_help_off);
    };
    square(lock_hover, lock_area, id_help_lock);
    square(midi_learn_hover, midi_learn_area, id_help_midi_learn);

    if (zones.star(x, y))
    {
        if (!favorite_hover)
        {
            favorite_hover = true;
            post_to_parent(id_help_star);
            repaint();
        }
    }
    // Another control has just shown its help: the star's flag goes at the next move.
    else if (!entered && favorite_hover)
    {
        favorite_hover = false;
        post_to_parent(id_help_off);
        repaint();
    }
}

void KALP_GUI_PRESET::mouseExit(const juce::MouseEvent&)
{
    if (favorite_hover)
    {
        favorite_hover = false;
        repaint();
    }
    post_to_parent(id_help_off);
    lock_hover = false;
    midi_learn_hover = false;
    for (bool* flag : { &logo_hover, &links_hover })
        if (*flag)
        {
            *flag = false;
            setMouseCursor(juce::MouseCursor::NormalCursor);
            repaint();
        }
    for (bool* flag : { &undo_hover, &redo_hover })
        if (*flag)
        {
            *flag = false;
            repaint();
        }
}

void KALP_GUI_PRESET::mouseDown(const juce::MouseEvent& event)
{
    const Zones zones { getWidth(), getHeight() };
    const auto mods = event.mods;
    const int x = event.x;
    const int y = event.y;
    const bool plain = plain_click(mods);

    if (midi_learn_area.contains(event.position))
    {
        if (plain)
        {
            midi_learn_on = !midi_learn_on;
            post_to_parent(midi_learn_on ? id_learn_on : id_learn_off);
        }
        else
        {
            keep_midi_learn = !keep_midi_learn;
            send(posts::keep_midi_learn { .value = keep_midi_learn ? 1 : 0 });
            repaint();
        }
    }

    if (const auto half = pair_half(undo_redo_area, x, y); half != PairHalf::none)
    {
        // Posted even with nothing to undo: the engine's list is the judge.
        const bool undo = half == PairHalf::undo;
        if (undo)
            send(posts::signal<PostCode::knob_undo> {});
        else
            send(posts::signal<PostCode::knob_redo> {});
        if (undo)
            undo_pressed = undo_available;
        else
            redo_pressed = redo_available;
    }

    if (lock_area.contains(event.position))
    {
        repaint();
        click_lock(mods.isRightButtonDown());
        resized();
        return;
    }

    if (zones.logo(x, y))
    {
        if (mods.isShiftDown() && mods.isLeftButtonDown())
            ask_factory_presets(false);
        else if (mods.isAltDown() && mods.isLeftButtonDown())
            ask_factory_presets(true);
        else
            post_to_parent(id_about);
    }

    if (zones.links(x, y))
    {
        tessmar::gui::Launcher::open(plain ? tessmar::gui::kMakerWebAddress : tessmar::gui::kMakerVideoAddress);
        resized();
        repaint();
        return;
    }

    // The star's flag can outlive a move straight onto another control; only a click on the star
    // itself toggles the favourite.
    if (favorite_hover && zones.star(x, y))
    {
        toggle_favorite();
        repaint();
    }
}

void KALP_GUI_PRESET::click_lock(bool right_button)
{
    int id = id_lock_off;
    if (lock_state == 2)
        lock_state = 0;
    else if (right_button || lock_state == 1)
    {
        lock_state = 2;
        id = id_lock_user;
    }
    else if (!lock_on_at_load)
    {
        lock_state = 1;
        id = id_lock_on;
    }
    if (id == id_lock_off)
        lock_on_at_load = false;
    post_to_parent(id);
}

void KALP_GUI_PRESET::ask_factory_presets(bool restore)
{
    const juce::String product = tessmar::gui::kPluginName;
    const juce::String title = restore ? "Restore Factory Presets ?" : "Install New Factory Presets ?";
    const juce::String message =
        restore ? "This operation will remove all current presets and perform a clean reinstallation of the factory "
                  "presets.\n\nProceed?"
                : "This action will install or re-install all factory presets.\n\nIf there are new factory presets "
                  "available in this version, they will be installed. \n\nAll your user presets will remain "
                  "intact.\n\nProceed?";
    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, juce::translate(title), juce::translate(message),
        [safe] { return safe != nullptr; },
        [safe, restore, product](bool ok)
        {
            if (!ok)
                return;
            if (restore)
            {
                // A missing folder is no error. Links inside are removed, not followed, and each
                // folder is entered once, so nothing outside the presets folder goes.
                _delete_folder_tree(presets_folder());
            }
            safe->send(posts::signal<PostCode::write_factory_presets> {});
            AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, juce::translate("Done !"),
                                     juce::translate("All " + product + " factory preset have been " +
                                                     (restore ? "re-installed." : "installed.")));
        });
}

void KALP_GUI_PRESET::toggle_favorite()
{
    is_favorite = !is_favorite;
    send(posts::preset_favourite { .value = is_favorite ? 1 : 0 });
    if (!(preset_selector->is_edited && is_favorite))
    {
        finish_favorite_toggle(false);
        return;
    }
    juce::Component::SafePointer<KALP_GUI_PRESET> safe(this);
    AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, juce::translate("Save Favorite Preset ?"),
        juce::translate("This favorite preset has been edited.\n\nPress 'OK' to save this preset."),
        [safe] { return safe != nullptr; }, [safe](bool ok) { safe->finish_favorite_toggle(ok); });
}

void KALP_GUI_PRESET::finish_favorite_toggle(bool save)
{
    auto& s = *preset_selector;
    // The whole save-as name, pack folder included: a plain name would pick a preset of that name in
    // another folder, whose tag and file would then be rewritten instead.
    juce::String name;
    s.get_File_Save_As_Text(name);
    char buffer[512];
    tessmar::gui::copy_utf8(buffer, sizeof(buffer), name.toRawUTF8());
    refresh_preset_list(buffer);
    if (s.items.isEmpty())
        refresh_preset_list(nullptr);

    juce::String old_text;
    juce::String new_text;
    juce::String plain_name;
    s.set_is_favorite_and_kind(-1, is_favorite, old_text, new_text, plain_name);
    if (new_text.length() < 2)
        return;

    // Refused when the name leads out of the presets folder and its packs.
    const juce::File file = tessmar::presets::existing_preset_file(_get_preset_file(presets_folder(), plain_name));
    if (file == juce::File())
        return;
    const auto last_part = [](const juce::String& t)
    { return t.containsChar('/') ? t.fromLastOccurrenceOf("/", false, false) : t; };
    // A missing file, or one that is no preset, is left alone; one that cannot be written takes the
    // star back.
    int error = 0;
    if (!tessmar::presets::replace_in_tail(file, last_part(old_text), last_part(new_text), &error) && error != ENOENT &&
        error != EINVAL)
    {
        is_favorite = !is_favorite;
        send(posts::preset_favourite { .value = is_favorite ? 1 : 0 });
        // The item's tag as the file still has it.
        refresh_preset_list(buffer);
        repaint();
        file_command_failed(
            "Failed to Save Favorite...",
            "Preset " + plain_name +
                (is_favorite ? " could not be removed from the favorites, " : " could not be marked as a favorite, ") +
                tessmar::file_failure_reason(error) + ".");
        return;
    }

    if (!save)
    {
        resave_cache_when_changing_rank(file.getFullPathName());
        tessmar::gui::copy_utf8(buffer, sizeof(buffer), plain_name.toRawUTF8());
        refresh_preset_list(buffer);
        return;
    }
    // The engine's writer replaces the file; nothing is deleted before it has.
    juce::String save_name;
    const bool in_pack = s.get_File_Save_As_Text(save_name);
    const juce::File target = tessmar::presets::existing_preset_file(_get_preset_file(presets_folder(), save_name));
    if (target != juce::File())
        save_as_current(target.getFullPathName(), save_name, in_pack, true);
    repaint();
    resave_cache_when_changing_rank(file.getFullPathName());
}
