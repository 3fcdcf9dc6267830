// The panel's popup menus. They open asynchronously: each keeps the panel's menu flag up while it or
// its question is open (the visual tick waits meanwhile), and its choice is carried out only while
// the panel and the element list that the menu was opened on are still there.
#include "panel_menus.h"

#include "gui_command_ids.h"

#include "KALP_FINAL_FX_PANEL.h"
#include "element_kinds.h"
#include "gui/async_boxes.h"
#include "user_lock_file.h"
#include "widgets/popup_menu.h"

#include "KALP_SHAPE_Store.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace layout = tessmar::panel::layout;
namespace redraw_request = tessmar::panel::redraw_request;

namespace tessmar::panel
{

// ---- items and arithmetic ----

void build_lock_menu(juce::PopupMenu& menu, bool lock_mode)
{
    // lock_menu_chosen switches on these ids. JUCE reports a dismissed menu as 0, so no item may
    // use that number.
    menu.addItem(11, "Lock All");
    menu.addItem(12, "Lock None");
    menu.addItem(4, "Lock Invert");
    menu.addSeparator();
    menu.addItem(13, "Exit Lock Mode", lock_mode);
    menu.addSeparator();
    menu.addItem(14, juce::String("Same as Lock ") + "1");
}

// Decides which elements "Same as Lock 1" locks; the marks layer in panel_marks.cpp tests the same
// groups.
bool same_as_lock_1(int lock_group) noexcept
{
    return lock_group == 0 || lock_group == 3 || lock_group == 4 || lock_group == 6;
}

// A submenu's choice comes back as a bare id, so the ids must be unique across the whole menu.
// morph_menu_chosen subtracts 20 or 13 from a template's id to get its number, so each template
// group must stay consecutive and in order.
void build_morph_menu(juce::PopupMenu& menu, bool retime, bool ranged, bool can_insert, bool can_remove)
{
    juce::PopupMenu templates;
    if (!retime)
    {
        templates.addItem(20, "Unipolar 0 to 1");
        templates.addItem(21, "Unipolar 0 to Sine");
        templates.addItem(22, "Unipolar 0 to Triangle");
        templates.addItem(23, "Unipolar 0 to Square");
        templates.addSeparator();
        templates.addItem(24, "Bipolar Center to Sine");
        templates.addItem(25, "Bipolar Center to Triangle");
        templates.addItem(26, "Bipolar Center to Square");
        menu.addSubMenu("Create Basic Morphs", templates);
    }
    else
    {
        templates.addItem(13, "Basic Groove");
        templates.addSeparator();
        templates.addItem(14, "Inverted Groove");
        templates.addSeparator();
        templates.addItem(15, "Basic Reverse");
        templates.addSeparator();
        templates.addItem(16, "Basic Forward/Reverse");
        menu.addSubMenu("Create Basic Retime", templates);
    }
    menu.addSeparator();
    menu.addItem(1, "Insert This Morph", can_insert);
    menu.addItem(2, "Remove This Morph", can_remove);
    menu.addSeparator();
    menu.addItem(3, "Start With This Morph");
    if (ranged)
        menu.addItem(4, "Start With This Morph (Ranged)");
    menu.addSeparator();
    // Reversing needs at least two shapes, just as removing does, so it shares that flag.
    menu.addItem(5, "Reverse Shape Order", can_remove);
    if (ranged)
    {
        menu.addSeparator();
        menu.addItem(6, "Apply Range To All Shapes");
    }
}

namespace
{
// The nearest of the steps 0..last to a position 0..1; the ends hold below 0 and above 1.
int nearest_step(float p, int last) noexcept
{
    if (last <= 0 || p <= 0.0f)
        return 0;
    if (p >= 1.0f)
        return last;
    // Adding a half and rounding down picks the nearest step: with last = 4, position 0.6 gives
    // 2.9 and so step 2, while 0.63 gives 3.02 and so step 3.
    return juce::jlimit(0, last, static_cast<int>(std::floor(p * static_cast<float>(last) + 0.5f)));
}
} // namespace

// The steps are the n - 1 gaps between neighbouring shapes, numbered 0 to n - 2. With 4 shapes,
// position 0.5 gives gap 1, between the second and third shape. A single shape has no gap and
// gives 0.
int morph_insert_index(int n, float p) noexcept
{
    return n < 2 ? 0 : nearest_step(p, n - 2);
}

// Where the new shape lies once n + 1 shapes are spread evenly over 0 to 1: it becomes number
// index + 1 out of 0 to n. Gap 1 of 4 shapes gives 2 / 4 = 0.5; a lone shape gets its new
// neighbour at 1.
float morph_insert_position(int n, int index) noexcept
{
    if (n < 2)
        return 1.0f;
    return juce::jlimit(0.0f, 1.0f, static_cast<float>(index + 1) / static_cast<float>(n));
}

int morph_remove_index(int n, float p) noexcept
{
    return n < 2 ? 0 : nearest_step(p, n - 1);
}

// A negative value means that nothing is linked; the defaults here and in band_offset then give
// the full, centred band, which changes no shape.
float band_range(float linked) noexcept
{
    return linked < 0.0f ? 1.0f : linked;
}

float band_offset(float linked) noexcept
{
    return linked < 0.0f ? 0.5f : linked;
}

// Squeezes the shape in place into a band of height range, which offset slides from the bottom (0)
// to the top (1). A shape without segments is left as it is.
void apply_band(KALP_SHAPE_Store& shape, float range, float offset)
{
    if (shape.segments == nullptr)
        return;
    // With range 0.5 and offset 1 the centre is 0.25 + 0.5 = 0.75, so heights 0 to 1 land on 0.5
    // to 1; with offset 0 they land on 0 to 0.5. At range 1 the offset drops out and the heights
    // stay as they were.
    const float centre = 0.5f * range + (1.0f - range) * offset;
    const auto squeeze = [=](float y) { return juce::jlimit(0.0f, 1.0f, centre + range * (y - 0.5f)); };
    for (auto* segment : *shape.segments)
        if (segment != nullptr)
        {
            segment->y0 = squeeze(segment->y0);
            segment->y1 = squeeze(segment->y1);
        }
}

void build_knob_menu(juce::PopupMenu& menu, const juce::StringArray& names, int current)
{
    // Ids start at 1 because 0 stands for a dismissed menu; choice_value takes the 1 off again.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem(i + 1, names[i], true, i == current);
}

int choice_index(float value, int names) noexcept
{
    return names < 1 ? 0 : nearest_step(juce::jlimit(0.0f, 1.0f, value), names - 1);
}

// The reverse of choice_index for an item's id: of 5 names, id 3 gives 2 / 4 = 0.5, which
// choice_index turns back into index 2. An id beyond the list counts as the last one.
float choice_value(int id, int names) noexcept
{
    const int k = std::min(id, names) - 1;
    // Tested before the lower end, so a list with a single name gives 1. Returning both ends
    // directly also keeps them free of rounding.
    if (k == names - 1)
        return 1.0f;
    if (k <= 0)
        return 0.0f;
    return static_cast<float>(k) / static_cast<float>(names - 1);
}

// ---- open menus ----

// Holds the panel's menu flag up from the menu's opening until close() or its last owner goes.
struct MenuHold
{
    explicit MenuHold(KALP_FINAL_FX_PANEL& p)
        : panel(&p)
        , generation(p.model.List_Generation)
    {
        // The flag is a plain bool and not a count, so only one hold at a time can rely on it.
        p.menus.Panel_Menu_Open = true;
    }
    ~MenuHold() { close(); }
    MenuHold(const MenuHold&) = delete;
    MenuHold& operator=(const MenuHold&) = delete;

    void close()
    {
        // The open member makes close() act once. Callbacks close the hold early and the
        // destructor closes it again; without this the second call could lower the flag for a menu
        // opened in between.
        if (open && panel != nullptr)
            panel->menus.Panel_Menu_Open = false;
        open = false;
    }
    // The panel is still there and shows the element list the menu was opened on.
    bool current() const { return panel != nullptr && panel->model.List_Generation == generation; }

    // Turns null when the panel is deleted, which lets callbacks that outlive it find out.
    juce::Component::SafePointer<KALP_FINAL_FX_PANEL> panel;
    uint32_t generation;
    bool open = true;
};

// A morph menu's request, taken over from the panel when the menu opens.
struct MorphMenuChoice : MenuHold
{
    using MenuHold::MenuHold;
    // Owned here until a post takes it with release(); after that it is null.
    std::unique_ptr<KALP_SHAPE_Store> shape;
    int32_t target = -1;
    int count = 1;
    float source_value = 0.0f;
    // A negative source means that no control is moved, since set_element_value ignores such an
    // index.
    int32_t source = -1;
};

} // namespace tessmar::panel

using tessmar::panel::MenuHold;
using tessmar::panel::MorphMenuChoice;

// Returns while the menu is still open. The callback runs later, so it must own what it uses and
// must not refer to the caller's locals.
void KALP_FINAL_FX_PANEL::show_panel_menu(tessmar::gui::CustomPopupMenu& menu, std::function<void(int)> on_result)
{
    menu.show_async(juce::PopupMenu::Options(), std::move(on_result));
    // An asynchronous menu is modal from here until it closes: remembered, so that it closes with
    // the panel instead of staying on screen after the editor has gone.
    auto* shown = juce::Component::getCurrentlyModalComponent();
    // The name is checked because another modal component could be in front if no menu came up;
    // close_panel_menu must not end that one.
    menus.Open_Menu_Window = shown != nullptr && shown->getName() == "menu" ? shown : nullptr;
}

void KALP_FINAL_FX_PANEL::close_panel_menu()
{
    // Gives null if the window has already gone. Leaving with 0 looks to the callback like a
    // dismissed menu.
    if (auto* window = menus.Open_Menu_Window.getComponent())
        window->exitModalState(0);
    menus.Open_Menu_Window = nullptr;
}

// A negative index stands for no element, so callers can pass an unset one.
void KALP_FINAL_FX_PANEL::set_element_value(int32_t index, float value)
{
    if (index >= 0)
        Set_Parameter_from_GUI({}, index, ParamGesture::inside_drag, value);
}

void KALP_FINAL_FX_PANEL::post_to_parent(int id)
{
    // The message is posted, not sent, so the parent handles it after the current call has
    // returned; without a parent it is dropped.
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_FINAL_FX_PANEL::request_lock_menu()
{
    // Only notes the request; open_lock_menu clears it and builds the menu.
    menus.Lock_Menu_Request = true;
}

void KALP_FINAL_FX_PANEL::request_knob_menu(int32_t index)
{
    menus.Knob_Menu_Request = true;
    // A second request before the menu opens replaces the first one's element.
    menus.Knob_Menu_Element = index;
}

void KALP_FINAL_FX_PANEL::request_morph_menu(int32_t target, int32_t source, float source_value)
{
    const FFX_Element* d = element(target);
    const KALP_SHAPE_Short* shape = target >= 0 ? model.FFX_Short_Shape[static_cast<size_t>(target)] : nullptr;
    if (d == nullptr || shape == nullptr)
        return;
    // The menu works on its own copy of the shape. The overload called below takes ownership of
    // it.
    auto* copy = new KALP_SHAPE_Store();
    copy->copy_from_short(shape);
    setMouseCursor(juce::MouseCursor::NormalCursor);
    request_morph_menu(target, copy, d->shape_count, source, source_value);
}

// Takes ownership of shape. A copy from an earlier request that was never opened is deleted first,
// so the pointer passed in must not be the one already stored.
void KALP_FINAL_FX_PANEL::request_morph_menu(int32_t target, KALP_SHAPE_Store* shape, int32_t count, int32_t source,
                                             float source_value)
{
    delete menus.Morph_Menu_Shape;
    menus.Morph_Menu_Shape = shape;
    menus.Morph_Menu_Request = true;
    menus.Morph_Menu_Target_Index = target;
    menus.Morph_Menu_Count = count;
    // An element holds at most ten shapes and keeps at least one: with 10 only removing is
    // offered, with 1 only inserting.
    menus.Morph_Menu_Can_Insert = count < 10;
    menus.Morph_Menu_Can_Remove = count > 1;
    menus.Morph_Menu_Source = source;
    menus.Morph_Menu_Source_Value = source_value;
}

void KALP_FINAL_FX_PANEL::open_lock_menu()
{
    menus.Lock_Menu_Request = false;
    tessmar::gui::CustomPopupMenu menu;
    tessmar::panel::build_lock_menu(menu, locks.Lock_Mode || locks.Lock_Mode_Alt);
    // A choice lowers this guard in the callback, but a dismissal (id 0) leaves it up for the next
    // press.
    press.Ignore_Next_Press = true;
    // Shared because the callback has to be copyable. If the callback is destroyed without being
    // run, the hold's destructor still lowers the menu flag.
    auto hold = std::make_shared<MenuHold>(*this);
    show_panel_menu(menu,
                    [hold](int id)
                    {
                        if (auto* panel = hold->panel.getComponent())
                        {
                            // A choice ends the press guard even when a new element list voids it.
                            if (id != 0)
                                panel->press.Ignore_Next_Press = false;
                            if (hold->current())
                                panel->lock_menu_chosen(id);
                        }
                        hold->close();
                    });
}

// The four items that change locks run on to the common end, which passes them on and redraws.
// Leaving lock mode, a dismissal and unknown ids return before it.
void KALP_FINAL_FX_PANEL::lock_menu_chosen(int id)
{
    switch (id)
    {
        case 11:
            locks.User_Lock.fill(true);
            break;
        case 12:
            locks.User_Lock.fill(false);
            break;
        case 4:
            for (auto& lock : locks.User_Lock)
                lock = !lock;
            break;
        case 14:
        {
            // Clearing first leaves empty entries and places beyond the element count unlocked.
            locks.User_Lock.fill(false);
            const size_t n = element_count();
            for (size_t i = 0; i < n; ++i)
                if (const FFX_Element* e = (*model.FFX_List)[i])
                    locks.User_Lock[i] = tessmar::panel::same_as_lock_1(e->lock_group);
            break;
        }
        case 13:
            post_to_parent(GuiCommand::lock_off);
            return;
        default:
            return;
    }
    // The whole array is handed over before the parent is told, and the marks layer is marked
    // because it draws from User_Lock.
    _TORV_set_all_lock_user(locks.User_Lock.data());
    post_to_parent(GuiCommand::lock_user);
    marks.Layer_Dirty[redraw_request::marks] = true;
    repaint();
}

void KALP_FINAL_FX_PANEL::open_morph_menu()
{
    menus.Morph_Menu_Request = false;
    auto choice = std::make_shared<MorphMenuChoice>(*this);
    choice->shape.reset(menus.Morph_Menu_Shape);
    // The choice owns the copy now; a pointer left here would be deleted a second time by the next
    // request_morph_menu.
    menus.Morph_Menu_Shape = nullptr;
    choice->target = menus.Morph_Menu_Target_Index;
    menus.Morph_Menu_Target_Index = -1;
    choice->count = menus.Morph_Menu_Count;
    choice->source_value = menus.Morph_Menu_Source_Value;
    choice->source = menus.Morph_Menu_Source;

    bool retime = false;
    bool ranged = false;
    // If the target has gone, the menu still opens with the plain items, but morph_menu_chosen
    // then finds no target and does nothing.
    if (FFX_Element* target = element(choice->target))
    {
        retime = std::strstr(target->label, "*TIME:NOTRAIL:") != nullptr;
        // Remembers the outcome of the label search: -2 means not looked up yet, and the reference
        // writes 1 or 0 back into the element, so the label is searched once.
        int& visual = target->props[34];
        if (visual == -2)
            visual = juce::String::fromUTF8(target->label).containsIgnoreCase(":VISUAL") ? 1 : 0;
        ranged = visual == 1;
    }
    tessmar::gui::CustomPopupMenu menu;
    tessmar::panel::build_morph_menu(menu, retime, ranged, menus.Morph_Menu_Can_Insert, menus.Morph_Menu_Can_Remove);
    press.Ignore_Next_Press = true;
    show_panel_menu(menu,
                    [choice](int id)
                    {
                        if (auto* panel = choice->panel.getComponent())
                            panel->morph_menu_chosen(choice, id);
                    });
}

void KALP_FINAL_FX_PANEL::morph_menu_chosen(const std::shared_ptr<MorphMenuChoice>& choice, int id)
{
    // Lowered for every answer, a dismissal included, unlike in the lock menu.
    press.Ignore_Next_Press = false;
    // The copy that no post takes goes with the last owner of the choice.
    FFX_Element* target = choice->current() ? element(choice->target) : nullptr;
    if (id == 0 || target == nullptr || choice->shape == nullptr)
    {
        choice->close();
        return;
    }
    const int n = choice->count;
    const float p = choice->source_value;
    const auto& link = links.Visual_Link_Values[static_cast<size_t>(choice->target)];
    const float range = tessmar::panel::band_range(link[1]);
    const float offset = tessmar::panel::band_offset(link[2]);
    switch (id)
    {
        case 1:
        {
            const int index = tessmar::panel::morph_insert_index(n, p);
            // The source control moves to the place the new shape will have, worked out from the
            // count before the insertion: with 4 shapes and p = 0.5 it is set to 0.5 for gap 1.
            set_element_value(choice->source, tessmar::panel::morph_insert_position(n, index));
            send_to(PostTarget::element(*target),
                    posts::insert_morph { .choice = index, .shape = choice->shape.release() });
            break;
        }
        case 2:
            send_to(PostTarget::element(*target),
                    posts::remove_morph { .choice = tessmar::panel::morph_remove_index(n, p) });
            break;
        case 3:
        case 4:
            // With a single shape the copy replaces it without a question.
            if (n > 1)
            {
                // The question keeps the menu flag up; Cancel or a voided target drops the copy.
                tessmar::gui::AsyncBoxes::show_ok_cancel(
                    juce::MessageBoxIconType::NoIcon, "Delete All Current Shapes?",
                    "Delete All Current Shapes and start with this morph shape?",
                    [choice] { return choice->current() && choice->panel->element(choice->target) != nullptr; },
                    [choice, ranged_item = id == 4](bool ok)
                    {
                        if (ok)
                            choice->panel->start_with_morph(*choice, ranged_item);
                        choice->close();
                    });
                // Returns past the close() at the end, because the question's callback closes the
                // hold when it is answered.
                return;
            }
            start_with_morph(*choice, id == 4);
            break;
        case 5:
            send_to(PostTarget::element(*target), posts::reverse_morphs {});
            break;
        case 6:
            apply_range_to_all_shapes(choice->target, range, offset);
            break;
        default:
            // The template's number is its distance from the first id of its group: id 24 posts
            // choice 4, and id 14 posts choice 1. The source control goes back to 0 in both
            // groups.
            if (id >= 20 && id <= 26)
            {
                set_element_value(choice->source, 0.0f);
                send_to(PostTarget::element(*target), posts::basic_morphs { .choice = id - 20 });
            }
            else if (id >= 13 && id <= 16)
            {
                set_element_value(choice->source, 0.0f);
                send_to(PostTarget::element(*target), posts::basic_retime { .choice = id - 13 });
            }
            break;
    }
    choice->close();
}

void KALP_FINAL_FX_PANEL::start_with_morph(MorphMenuChoice& choice, bool ranged_item)
{
    FFX_Element* target = element(choice.target);
    if (target == nullptr || choice.shape == nullptr)
        return;
    // The links are read again at this point, since their values may have changed while the
    // question was open.
    const auto& link = links.Visual_Link_Values[static_cast<size_t>(choice.target)];
    // Both "Start With" items post the squeezed copy; they differ only in the choice number sent
    // with it.
    tessmar::panel::apply_band(*choice.shape, tessmar::panel::band_range(link[1]),
                               tessmar::panel::band_offset(link[2]));
    set_element_value(knob_drag.Knob_Drag_Element, 0.0f);
    send_to(PostTarget::element(*target),
            posts::start_with_morph { .choice = ranged_item ? 1 : 0, .shape = choice.shape.release() });
}

// Moves the band from the two linked controls into the shapes: it posts range and offset and sets
// the controls to 1 and 0, where the band changes nothing, so the squeeze does not count twice.
void KALP_FINAL_FX_PANEL::apply_range_to_all_shapes(int32_t target_index, float range, float offset)
{
    const FFX_Element* target = element(target_index);
    const int32_t slot = links.Visual_Slot[static_cast<size_t>(target_index)];
    if (target == nullptr || (slot != 0 && slot != 1))
        return;
    const auto s = static_cast<size_t>(slot);
    displays.Visual_Range_Current = -1;
    displays.Visual_Offset_Current = -1;
    // The controls found for a slot are remembered; the search below runs only while one of them
    // is still unknown. If several elements qualify, the last one wins.
    if (links.Visual_Range_Source[s] >= 0 && links.Visual_Offset_Source[s] >= 0)
    {
        displays.Visual_Range_Current = links.Visual_Range_Source[s];
        displays.Visual_Offset_Current = links.Visual_Offset_Source[s];
    }
    else
    {
        for (int32_t j = 0; j < tessmar::panel::kElements; ++j)
        {
            if (links.Visual_Link_Target[static_cast<size_t>(j)] != slot)
                continue;
            if (links.Visual_Link_Kind[static_cast<size_t>(j)] == tessmar::panel::link_range)
                links.Visual_Range_Source[s] = displays.Visual_Range_Current = j;
            else if (links.Visual_Link_Kind[static_cast<size_t>(j)] == tessmar::panel::link_offset)
                links.Visual_Offset_Source[s] = displays.Visual_Offset_Current = j;
        }
    }
    // Both controls are needed. With only one of them, nothing is posted and no value is changed.
    if (displays.Visual_Range_Current < 0 || displays.Visual_Offset_Current < 0)
        return;
    // The caller read range and offset before this point; reading them from the links after these
    // two calls could give the reset values.
    set_element_value(displays.Visual_Range_Current, 1.0f);
    set_element_value(displays.Visual_Offset_Current, 0.0f);
    send_to(PostTarget::element(*target), posts::apply_range_to_shapes { .range = range, .offset = offset });
    marks.Layer_Dirty[redraw_request::grids] = true;
    marks.Layer_Dirty[redraw_request::curves] = true;
    repaint();
}

void KALP_FINAL_FX_PANEL::open_knob_menu()
{
    // Cleared before the tests, so a request for an unsuitable element is dropped and not tried
    // again.
    menus.Knob_Menu_Request = false;
    const int32_t index = menus.Knob_Menu_Element;
    const FFX_Element* e = element(index);
    if (e == nullptr)
        return;
    const float steps = e->params[layout::step_setting];
    // Only a stepped knob whose host parameter is a choice gets a menu; a step setting of 0, 1 or
    // beyond ends here.
    if (!(steps > 0.0f && steps < 1.0f))
        return;
    const KALP_HOST_PARAM* record = host_links.HOST_PARAM_List.at(e->host_param_position);
    if (record == nullptr || !record->is_choice || record->choice == nullptr)
        return;

    // A copy of the names. Their number goes along to the callback, so the chosen id is converted
    // with the same count the menu was built with.
    const juce::StringArray names = record->choice->choices;
    tessmar::gui::CustomPopupMenu menu;
    tessmar::panel::build_knob_menu(menu, names, tessmar::panel::choice_index(e->knob, names.size()));
    auto hold = std::make_shared<MenuHold>(*this);
    show_panel_menu(menu,
                    [hold, index, m = names.size()](int id)
                    {
                        if (auto* panel = hold->panel.getComponent())
                            panel->knob_menu_chosen(hold->current() ? index : -1, m, id);
                        hold->close();
                    });
}

void KALP_FINAL_FX_PANEL::knob_menu_chosen(int32_t index, int names, int id)
{
    if (id > 0 && index >= 0)
        set_element_value(index, tessmar::panel::choice_value(id, names));
    // Runs after a dismissal too, so the value texts are redrawn whether or not a value was set.
    marks.Layer_Dirty[redraw_request::value_texts] = true;
    repaint();
    marks.Layer_Dirty[redraw_request::value_texts_later] = true;
}
