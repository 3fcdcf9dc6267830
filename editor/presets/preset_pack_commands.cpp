// The preset bar's pack commands: installing a pack archive and exporting the favourites as a pack,
// with the boxes that report them.
#include "KALP_GUI_PRESET.h"

#include "gui/async_boxes.h"
#include "gui/maker_texts.h"
#include "platform_paths.h"
#include "presets/preset_files.h"
#include "presets/preset_pack_files.h"

namespace
{

using tessmar::gui::AsyncBoxes;
using tessmar::presets::PackInstall;

// The part after the last "/": "Mine/Lead" gives "Lead", and a text without a slash comes back
// whole.
juce::String last_component(const juce::String& text)
{
    return text.fromLastOccurrenceOf("/", false, false);
}

} // namespace

// Runs install_pack on the archive and reports its outcome. Only an installed pack reaches the
// cache rebuild below; the other outcomes return first, since they added no preset to the folder.
void KALP_GUI_PRESET::import_PRESET_Pack(juce::String path)
{
    if (!juce::File::isAbsolutePath(path))
        return;
    const auto result = tessmar::presets::install_pack(juce::File(path), preset_cache.presetsFolder);
    const auto none = juce::MessageBoxIconType::NoIcon;
    switch (result.outcome)
    {
        case PackInstall::Outcome::ignored:
            return;
        case PackInstall::Outcome::not_a_pack:
            AsyncBoxes::show_message(
                none, "Not a Preset PACK",
                juce::String("This file is not a Preset PACK. \n\nPlease choose another file.\n\n\n"
                             "Note : file name should start with \n\"") +
                    tessmar::presets::kPackPrefix + "\".");
            return;
        case PackInstall::Outcome::failed:
            // The error number is the one documented at PackInstall; `feature` is filled only for
            // error 8, so the other errors end with the number.
            AsyncBoxes::show_message(
                none, "Something went wrong when extracting.",
                "Extraction went wrong when trying to unzip to: \n\n" + result.folder.getFullPathName() + "/" +
                    "\n\nPlease check your pack file, maybe try to download it again. Please "
                    "send us an email at " +
                    tessmar::gui::kSupportEmail + " to get further help.\n\nError Code:" + juce::String(result.error) +
                    (result.feature.isEmpty() ? juce::String()
                                              : "\n\nThe pack uses " + result.feature + ", which is not supported."));
            return;
        case PackInstall::Outcome::installed:
            break;
    }
    // An archive without presets arrives here too and is reported as 0 presets added. The rebuild
    // has to come before refresh_preset_list, which fills the selector from the cache and does not
    // look at the folder.
    preset_cache.rebuildCacheFromDisk();
    // The bar may be deleted while the box is open; the pointer then turns null. The last lambda
    // uses it unchecked and relies on the check passed before it.
    juce::Component::SafePointer<KALP_GUI_PRESET> self(this);
    AsyncBoxes::show_message(
        none, result.pack_name + " PACK added !",
        juce::String(result.count) + " presets added to " + tessmar::gui::kPluginName + ".",
        [self] { return self != nullptr; }, [self] { self->refresh_preset_list(nullptr); });
}

void KALP_GUI_PRESET::Export_favorite_as_Pack()
{
    juce::Component::SafePointer<KALP_GUI_PRESET> self(this);
    AsyncBoxes::ask_text(
        "Set PACK Name...", "Please enter a name for PACK.", "Name", "Name Pack Here", "PACK NAME",
        [self] { return self != nullptr; },
        [self](bool ok, const juce::String& typed)
        {
            if (ok)
                self->export_favorites_named(typed);
        },
        "ok", "cancel");
}

// Clears the favourite mark of each favourite, moves their files into the pack folder and zips
// that folder to the desktop.
void KALP_GUI_PRESET::export_favorites_named(const juce::String& typed)
{
    // No ":", "/", "\" or brackets: they would make presets unloadable, nest folders or name the
    // presets folder itself.
    const juce::String name = tessmar::presets::clean_pack_name(typed);
    // A text made only of dropped characters, such as "..", ends here without a message.
    if (name.isEmpty())
        return;
    const juce::File presets = preset_cache.presetsFolder;
    const juce::File pack = presets.getChildFile(name);
    // An existing folder is reused. Its older presets are then retagged and archived along with
    // the favourites.
    if (!pack.isDirectory() && !pack.createDirectory().wasOk())
    {
        AsyncBoxes::show_message(juce::MessageBoxIconType::NoIcon, "Cant create folder for pack",
                                 "Cant create folder for pack");
        return;
    }

    auto& s = *preset_selector;
    juce::Array<juce::File> moved;
    for (int i = 0; i < s.items.size(); ++i)
    {
        juce::String relative = s.items[i];
        if (!PRESET_SELECTOR_LIST::check_if_tagged(relative, 2, false))
            continue;
        juce::String old_text, new_text, plain;
        s.set_is_favorite_and_kind(i, false, old_text, new_text, plain);
        const juce::File file = _get_preset_file(presets, relative);
        if (file == juce::File())
            continue;
        // The file's own text is changed before export_pack runs, because that reads the tag from
        // the file and not from the list.
        if (new_text.length() >= 2)
            tessmar::presets::replace_in_tail(file, last_component(old_text), last_component(new_text));
        // The order counts: of two favourites called "Lead.txt", the first takes the free name and
        // the second becomes "Lead2.txt".
        moved.add(file);
    }

    juce::String device = juce::String::fromUTF8(device_name);
    if (device.isEmpty())
        device = tessmar::gui::kPluginName;
    // With the device name "TORV Tessmar" and the pack name "Mine" the archive is "TORV
    // Tessmar_PACK_Mine.zip", which holds the prefix install_pack looks for.
    tessmar::presets::export_pack(moved, pack, name,
                                  _get_Desktop_folder().getChildFile(device + "_PACK_" + name + ".zip"));

    // The moved files have new paths: the list is read from the folder again.
    preset_cache.rebuildCacheFromDisk();
    refresh_preset_list(nullptr);
}

// Rewrites the text after the last ":END" and writes it to `destination`: with prefix "Mine", a
// file "Lead.txt" tagged "(1234)" ends in "Mine/Lead(1004)". The source is deleted unless both
// paths are equal ignoring case. The preset cache is not updated here.
void KALP_GUI_PRESET::Move_Change_TAGS_remove_User_And_Set_Prefix(juce::String source, juce::String destination,
                                                                  juce::String prefix)
{
    if (juce::File::isAbsolutePath(source) && juce::File::isAbsolutePath(destination))
        tessmar::presets::retag_preset_file(juce::File(source), juce::File(destination), prefix);
}
