// The selector widget: a list of texts with one of them shown, in three kinds.
//
//   0 list:   the selected text between a previous and a next arrow; a click opens a menu of all texts
//   1 toggle: a check box with a label (item 0); a click flips it
//   3 preset selector: the current preset's name with a pack button and two arrows on its left; steps
//             that stay in the current section or pack, random picks, and naming a preset in place
//
// Every change of selection is posted to the parent component as the selector's command id (and a
// few more ids as listed below); the selector talks to nothing else. Message thread only.
#pragma once

#include "gui_command_ids.h"
#include "command_post.h"
#include "gui/tick_timer.h"
#include "posts/post_receivers.h"
#include "presets/preset_sections.h"
#include "widgets/preset_menu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tessmar::gui
{

// A triangle arrow (mode 0) or the preset selector's round pack button (mode 1). Posts to its
// parent, the selector.
class KALP_SG_SELECTOR_ARROW : public juce::Component
{
public:
    static constexpr juce::uint32 arrow_argb = 0xff8c8c8c; // light grey at two thirds
    static constexpr juce::uint32 hover_argb = 0xffd3d3d3;
    static constexpr juce::uint32 pressed_argb = 0xffffffff;
    static constexpr juce::uint32 hover_stroke_argb = 0x80ffffff;
    static constexpr juce::uint32 pack_argb = 0xff808080;
    static constexpr juce::uint32 pack_dot_argb = 0xb2000000;

    // `direction`: false points left (previous), true right (next). `mode`: 0 arrow, 1 pack button.
    KALP_SG_SELECTOR_ARROW(bool direction, int mode);
    ~KALP_SG_SELECTOR_ARROW() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    bool direction;
    int mode;
    bool mouse_over = false;
    bool pressed = false;
    bool alive = false; // the host's audio callback runs
    juce::Path path_previous;
    juce::Path path_next;

private:
    void post(int id);
};

// The preset selector's name editor: Return hands the typed text to the selector and leaves the
// editor open (the selector hides it).
class mylabel : public juce::Label
{
public:
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

    juce::String entered_text;
};

class KALP_SG_SELECTOR : public juce::Component,
                         public POST_SENDER,
                         public PRESET_SELECTOR_LIST,
                         public juce::Label::Listener,
                         public TickTimer,
                         public editor::PresetSelectorReceiver
{
public:
    static constexpr int kind_list = 0;
    static constexpr int kind_toggle = 1;
    static constexpr int kind_preset = 3;

    // Ids the children post to the selector.
    static constexpr int id_previous = GuiCommand::select_previous;
    static constexpr int id_next = GuiCommand::select_next;
    static constexpr int id_name_typed = GuiCommand::selector_name_typed;
    static constexpr int id_random_forward = GuiCommand::random_forward;
    static constexpr int id_random_backward = GuiCommand::random_backward;
    static constexpr int id_pack_hover = GuiCommand::hover_pack;
    // Ids posted to the parent besides the command id.
    static constexpr int id_leave = GuiCommand::hover_leave;
    static constexpr int id_help_base = GuiCommand::hover_first; // + help_index on entering
    static constexpr int id_preset_selector = GuiCommand::preset_chosen;
    static constexpr int id_empty_click = GuiCommand::empty_list_click;
    static constexpr int id_empty_previous = GuiCommand::empty_list_previous;
    static constexpr int id_empty_next = GuiCommand::empty_list_next;
    static constexpr int id_empty_random = GuiCommand::empty_list_random;
    static constexpr int id_name_accepted = GuiCommand::name_accepted;
    static constexpr int id_name_alt = GuiCommand::name_alt;
    static constexpr int id_name_shift = GuiCommand::name_shift;

    static constexpr int timer_ms = 40;

    static constexpr juce::uint32 list_text_argb = 0xffe7e7e7;
    static constexpr juce::uint32 list_frame_argb = 0x2effffff;
    static constexpr juce::uint32 toggle_outline_argb = 0x8cffffff;
    static constexpr juce::uint32 toggle_off_argb = 0x8cffffff;
    static constexpr juce::uint32 toggle_on_argb = 0xf2ffffff;
    static constexpr juce::uint32 toggle_hover_argb = 0xccffffff;
    static constexpr juce::uint32 preset_background_argb = 0xff0a0c0e;
    static constexpr juce::uint32 preset_text_argb = 0xffcccccc;
    static constexpr juce::uint32 preset_marked_argb = 0xffffc355; // orange brightened, for names starting "="
    static constexpr juce::uint32 preset_frame_argb = 0x0fffffff;
    static constexpr juce::uint32 hint_argb = 0x66ffffff;

    KALP_SG_SELECTOR(int command_id, int kind);
    ~KALP_SG_SELECTOR() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseDoubleClick(const juce::MouseEvent&) override {}
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage(int id) override;
    void labelTextChanged(juce::Label* label) override;
    void timerCallback() override;

    // Adds label + suffix: first when label is exactly "INIT", else last.
    void add_selection(const juce::String& label, const juce::String& suffix);
    // Selects `index` clamped into the list (nothing with an empty list); posts nothing.
    void set_current_selection(int index);
    // Selects a preset by name: an item named exactly so (ignoring case) first, else the first
    // item whose text holds the name. With an empty list the name is only shown.
    void set_current_selection_from_preset_name(const juce::String& name) override;
    // Shows a preset by name ("name" or "pack/name", one leading "/" ignored) before the list is
    // rebuilt; true when the shown name changes. Only a plain single folder counts as a pack.
    bool set_Displayed_preset_when_not_refreshed_yet(const juce::String& name) override;
    // The selected item without its tag (with its folder): the name to save or rename under.
    juce::String get_Current_Selected_char() const;
    // The name to save the current preset under; "pack/name" and true for a pack preset.
    bool get_File_Save_As_Text(juce::String& out);
    // Starts naming a preset in place; with alt or shift held it only reports them to the parent.
    void Set_Edit_Name_For_Save();
    // Takes a typed name without the characters a file name cannot hold, and reports it.
    void User_entered_Text(const juce::String& text);
    // The menu of presets, sections and packs, opened by a click on the name; the choice is carried
    // out when the menu closes.
    virtual void show_preset_menu();
    // Carries out the preset menu's id `result` with the options the menu was opened with: selects
    // a preset and posts the command id, flips a marker, reveals the presets folder, or posts an
    // option's id to the bar (import_packs to the main frame). 0 does nothing.
    void carry_out_menu_choice(int result, const preset_menu::Options& options);
    // The preset name shown for the selection (tag and folder removed), kept in
    // `current_preset_name`; painting and every reader go through here. With nothing selected in a
    // filled list it is the displayed name (a preset that plays but is not listed).
    juce::String get_current_preset_name();
    // The position code moves to the selected item: its code in the section or pack the code names
    // now when it is a member there, else its place in the whole list (-1 past the coded indices).
    // Nothing is selected: no entry is named (-1).
    void move_position_to_selection();
    // The selected entry left the list (its preset was deleted) and nothing is selected now: the
    // arrows step from where it stood (`index` in the list and `code` its position code before),
    // in its section or pack, to the entry after it or the one before.
    void mark_removed_selection(int index, int code);

    int help_index = -1;
    // Called before the preset selector shows its menu, steps or picks at random, so that its owner
    // can make the list current first.
    std::function<void()> before_list_use;
    juce::Typeface::Ptr typeface;
    juce::Random random;
    int random_table[1024] = {};
    int random_cursor = 0;
    juce::String entered_name;
    juce::String current_preset_name;
    std::unique_ptr<mylabel> name_label;
    int command_id;
    int kind;
    bool mouse_over = false;
    bool is_edited = false;
    bool state = false;
    bool alive = false; // the host's audio callback runs
    char device_name[128] = {};
    bool name_entered = false;
    // Where the entry removed last stood while nothing is selected since; -1: nowhere.
    int removed_position = -1;
    juce::String displayed_name;
    std::unique_ptr<KALP_SG_SELECTOR_ARROW> pack_button;
    std::unique_ptr<KALP_SG_SELECTOR_ARROW> arrow_previous;
    std::unique_ptr<KALP_SG_SELECTOR_ARROW> arrow_next;

protected:
    // The embedded typeface of the preset name; null when it cannot be made (tried again next paint).
    virtual juce::Typeface::Ptr make_preset_typeface();

private:
    void post(int id);
    void step(bool next);
    void step_in_pack(bool next);
    // A step from the removed entry's place; false when there is no entry that way.
    bool step_from_removed(int code, bool next);
    void random_pick(bool forward);
    int random_step(bool forward);
    // Item i belongs to section s (1..10) and can be addressed by a position code.
    bool in_section(int i, int section) const;
    // Selects pack k's name j and sets the pack's position code.
    void select_pack_preset(int k, int j);
    // The item of pack `pack`'s preset `name`: that pack's own first, else the first of that name in
    // any folder; -1 when none.
    int find_pack_item(const juce::String& pack, const juce::String& name) const;
    const std::vector<juce::String>* pack_names(int k) const;
    // The code of the selected item in pack k, or -1 when it is not one of that pack's presets.
    int pack_code_of_selection(int k) const;

    void paint_list(juce::Graphics& g, int w, int h);
    void paint_toggle(juce::Graphics& g, int w, int h);
    void paint_preset(juce::Graphics& g, int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KALP_SG_SELECTOR)
};

} // namespace tessmar::gui
