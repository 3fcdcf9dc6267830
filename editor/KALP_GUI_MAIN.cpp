/*
 * Runs the editor frame from three inputs: a timer, the command ids of its children, and the
 * engine's posts. Layout is a pure function of size and ratio, which resized() applies and the
 * timer rechecks, so the two must keep using compute_layout(). The cover is one number that events
 * raise and the timer lowers; the frame, panel, bar and shape editor draw from it. Commands go out
 * as posts and are mirrored at once on the panel and the bar. The frame owns the edited SG, to
 * which the shape editor only points, so replacement and teardown depend on order.
 */
#include "KALP_GUI_MAIN.h"

#include "gui_command_ids.h"

#include "gui/gui_clock.h"
#include "launcher.h"
#include "panel/panel_paint.h"
#include "platform_paths.h"
#include "posts/post_dispatcher.h"
#include "widgets/preset_menu.h"
#include "window/window_size.h"

#include "SG.h"

#include <algorithm>
#include <cmath>

// In help mode the help line also explains the bar's own controls (the star, the preset name, the
// lock ...), not only the panel's elements: their texts go to the line under indices past the
// panel's, and the panel forgets its hovered element so that the next one it hovers is offered again.
void KALP_GUI_MAIN::show_bar_item_help(int item)
{
    auto& line = preset_bar->help_line();
    if (item >= 0)
    {
        // An item without a text leaves the line as it is. Otherwise item 3, say, goes in under
        // 256 + 3 = 259, which cannot be taken for a panel element.
        const auto text = tessmar::panel::help_text(item, panel->packs_exist());
        if (text.isEmpty())
            return;
        line.set_Current_Help(text, kBarItemHelpIndex + item);
        panel->forget_help();
    }
    // The leave id comes through the bar, after the panel may already have offered its own text.
    else if (line.last_index >= kBarItemHelpIndex)
    {
        // Reached only while the line holds a bar text; a text that the panel has just offered has
        // an index below 256 and stays.
        line.set_Current_Help(juce::String(), -1);
    }
}

KALP_GUI_MAIN::KALP_GUI_MAIN(juce::MidiKeyboardState& keyboard_state)
    : keyboard(keyboard_state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    setComponentID("frame");
    keyboard.setComponentID("keyboard");
    setOpaque(false);
    edited_SG = new SG();
    edited_SG->init_SG();
    // The first tick measures its elapsed time from here; left at 0, it would take the whole clock
    // value as one step and could end the cover at once.
    last_tick_ms = tessmar::gui::GuiClock::now_ms();

    panel = std::make_unique<KALP_FINAL_FX_PANEL>();
    // addChildComponent() neither shows the child nor takes ownership. The panel and the bar stay
    // hidden until the first resized() with a real size shows them.
    addChildComponent(panel.get());
    panel->setVisible(false);

    preset_bar = std::make_unique<KALP_GUI_PRESET>(keyboard_state);
    addChildComponent(preset_bar.get());
    preset_bar->setVisible(false);
    preset_bar->setEnabled(false);

    addChildComponent(keyboard);
    keyboard.setVisible(false);

    // Started after the children exist, because timerCallback() uses the panel and the bar without
    // a null check.
    startTimer(kTimerMs);
    setOpaque(true);
}

KALP_GUI_MAIN::~KALP_GUI_MAIN()
{
    // The timer stops first so that no tick can reach a child that is already gone. The shape
    // editor goes before the SG it was given a pointer to.
    stopTimer();
    _pack_chooser.reset();
    shape_editor.reset();
    panel.reset();
    delete edited_SG;
    edited_SG = nullptr;
    preset_bar.reset();
}

KALP_GUI_MAIN::Layout KALP_GUI_MAIN::compute_layout(int width, int height, float ratio)
{
    Layout layout;
    // The ratio comes from the engine: a zero, negative or non-finite one gives no panel instead of
    // an undefined conversion.
    const double p = static_cast<double>(width) / static_cast<double>(ratio);
    // The cap at 1e9 keeps the conversion to int in range for a tiny ratio. Width 1300 at ratio
    // 6.5 gives a panel 200 high.
    const int panel_height = std::isfinite(p) && p > 0.0 ? static_cast<int>(std::min(p, 1.0e9)) : 0;
    layout.layout_ratio = static_cast<float>(width) / static_cast<float>(panel_height);
    layout.panel = { 0, height - panel_height, width, panel_height };
    // The bar gets what the panel leaves. With width 1300 and a 200 high panel, height 250 leaves
    // 50, which stays as 1300 / 50 = 26; height 300 leaves 100, which is cut to 1300 / 25 = 52,
    // and the 48 rows between bar and panel show the frame's black.
    int bar = height - panel_height;
    // The bar is never taller than 1/25 of the width; a bar of 0 stays 0.
    if (bar != 0 && static_cast<float>(width) / static_cast<float>(bar) < 25.0f)
        bar = static_cast<int>(static_cast<float>(width) / 25.0f);
    layout.bar = { 0, 0, width, bar };
    return layout;
}

juce::uint8 KALP_GUI_MAIN::cover_alpha(float c)
{
    const float a = std::min(c, 1.0f);
    // Written as a negated test so that NaN, which std::min passes through here, also ends as 0
    // and never reaches the conversion to a byte.
    if (!(a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(std::nearbyint(a * 255.0f));
}

void KALP_GUI_MAIN::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;

    bool editor_shown = false;
    if (shape_editor != nullptr)
    {
        // isVisible() is the window's own flag, so whoever shows or hides the window must run
        // resized() afterwards to swap it with the panel and the bar.
        editor_shown = shape_editor->isVisible();
        shape_editor->setVisible(editor_shown);
        shape_editor->setEnabled(editor_shown);
        shape_editor->setBounds(getLocalBounds());
    }
    panel->setVisible(!editor_shown);
    panel->setEnabled(!editor_shown);
    preset_bar->setVisible(!editor_shown);
    preset_bar->setEnabled(!editor_shown);

    const Layout layout = compute_layout(w, h, panel_ratio);
    layout_ratio = layout.layout_ratio;
    // Set even while the shape editor hides them, so both have the right bounds when they come
    // back.
    panel->setBounds(layout.panel);
    keyboard.setVisible(false);
    preset_bar->setBounds(layout.bar);
}

// The frame is declared opaque, so it has to fill its whole area itself; the black also shows
// wherever no child lies.
void KALP_GUI_MAIN::paint(juce::Graphics& g)
{
    if (getWidth() >= 1 && getHeight() >= 1)
        g.fillAll(juce::Colour(0xff000000));
}

void KALP_GUI_MAIN::paintOverChildren(juce::Graphics& g)
{
    if (cover > 0.0f)
        g.fillAll(juce::Colour(juce::uint8(0), juce::uint8(0), juce::uint8(0), cover_alpha(cover)));
}

void KALP_GUI_MAIN::timerCallback()
{
    const uint32_t now = tessmar::gui::GuiClock::now_ms();
    // The unsigned difference stays right when the millisecond counter wraps past 32 bits.
    const float dt = static_cast<float>(now - last_tick_ms) * 0.001f;
    last_tick_ms = now;

    // The count starts at 3, so the first check falls on the third tick and then on every fifth,
    // about 25 ms apart. It catches a changed ratio or moved children, and lays out again only
    // when the bounds really differ.
    if (tick_count % 5 == 0 && getWidth() >= 1 && getHeight() >= 1)
    {
        const Layout layout = compute_layout(getWidth(), getHeight(), panel_ratio);
        layout_ratio = layout.layout_ratio;
        if (panel->getBounds() != layout.panel || preset_bar->getBounds() != layout.bar)
            resized();
    }
    ++tick_count;

    if (cover > 0.0f)
    {
        // Values above 1 are hold time: from 10 the cover stays fully black for 3 seconds, then
        // fades in a third of a second. The step uses real elapsed time, so late ticks don't slow
        // the fade. The tick that reaches 0 still passes 0 on, which leaves the children
        // uncovered.
        cover = juce::jlimit(0.0f, kCoverMax, cover - kCoverPerSecond * dt);
        const float c = juce::jlimit(0.0f, 1.0f, cover);
        panel->set_cover(c);
        panel->repaint();
        pass_cover_to_shape_editor();
        preset_bar->set_cover(c);
        repaint();
    }
}


void KALP_GUI_MAIN::set_lock_flags(int mode)
{
    // Mode 1 sets only the second flag and mode 2 only the first; mode 4 acts like mode 2, and 0
    // and 3 set neither.
    const int m = mode == 4 ? 1 : mode - 1;
    panel->set_lock_mode(m == 1, m == 0);
}

void KALP_GUI_MAIN::handleCommandMessage(int id)
{
    // Entering help or settings ends MIDI learn and the lock, through the same branch as switching
    // learn off.
    if (is_help_or_settings(id))
        id = GuiCommand::midi_learn_off;

    if (id == GuiCommand::midi_learn_off || id == GuiCommand::midi_learn_on)
    {
        send(posts::midi_learn_mode { .on = id == GuiCommand::midi_learn_on, .send_map = true });
        send(posts::set_lock_mode { .value = -1 });
        panel->set_lock_mode(false, false);
        preset_bar->set_lock_state(0);
    }
    else if (is_hover_help(id))
    {
        // Packs are scanned on the first hover of the plus item. A missing folder leaves the list
        // empty, so the next hover scans again; an existing folder without packs leaves the
        // heading in the list and ends the scanning.
        if (id == GuiCommand::hover_plus && pack_list.isEmpty() && REFRESH_PRESET_PACK())
        {
            panel->set_packs_exist(true);
            preset_bar->set_pack_list(pack_list);
        }
        const int k = hover_item(id);
        panel->hover_bar_item(k, id >= GuiCommand::hover_first);
        show_bar_item_help(k);
    }
    else if (id == GuiCommand::close_editor)
    {
        send_to(PostTarget::none(), posts::close_shape_editor {});
        cover = 1.0f;
        repaint();
    }
    else if (id == GuiCommand::panel_value_changed)
    {
        // The selector is marked and repainted only at the first change, while the post goes out
        // for each one.
        if (!preset_bar->selector().is_edited)
        {
            preset_bar->selector().is_edited = true;
            preset_bar->selector().repaint();
        }
        send(posts::preset_modified { .value = 1 });
    }
    else if (id == GuiCommand::panel_pressed)
    {
        cover = 1.0f;
        repaint();
    }
    else if (id == GuiCommand::panel_help_changed)
    {
        preset_bar->help_line().set_Current_Help(panel->help_text(), panel->help_element());
    }
    else if (id == GuiCommand::open_maker_page)
    {
        tessmar::gui::Launcher::open(kWebAddress);
    }
    else if (id == tessmar::gui::preset_menu::frame_import_packs)
    {
        open_pack_chooser();
    }
    else if (id == GuiCommand::toggle_about)
    {
        panel->toggle_about();
    }
    else if (id == GuiCommand::midi_learn_flash)
    {
        preset_bar->flash_midi_learn();
    }
    else if (is_lock_command(id))
    {
        // The engine's value is one below the command's offset: lock_off is offset 0 and posts -1,
        // the value the MIDI-learn branch sends too. The bar shows offsets of 2 and above as the
        // same state.
        const int j = id - GuiCommand::lock_off;
        send(posts::set_lock_mode { .value = j - 1 });
        if (id >= GuiCommand::lock_on)
            panel->set_midi_learn_mode(false);
        set_lock_flags(j);
        preset_bar->set_lock_state(std::min(j, 2));
        send(posts::midi_learn_mode { .on = false, .send_map = true });
    }
    else if (id == GuiCommand::repaint_panel)
    {
        panel->repaint();
    }
}

bool KALP_GUI_MAIN::REFRESH_PRESET_PACK()
{
    pack_list.clear();
    juce::String path;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(path, unused);
    const juce::File folder(path);
    if (folder.isDirectory())
    {
        for (const auto& sub : _find_child_files(folder, juce::File::findDirectories, false, "*"))
            pack_list.add(sub.getFileName());
        // Ascending by character code: "A" before "a" before "b".
        std::sort(pack_list.strings.begin(), pack_list.strings.end(),
                  [](const juce::String& x, const juce::String& y) { return x.compare(y) < 0; });
        // Inserted after the sort so that the heading stays at index 0 whatever the packs are
        // called.
        pack_list.insert(0, "All Presets");
    }
    // The heading counts as one entry, so one pack makes 2. An empty folder gives 1 and a missing
    // one 0, both false.
    return pack_list.size() > 1;
}

void KALP_GUI_MAIN::set_PRESET(juce::String name, bool edited, bool b2, bool b3, int i1, int lock_mode, bool learn,
                               bool b5)
{
    preset_bar->set_PRESET(name, edited, b2, b3, i1, lock_mode, learn, b5);

    if (lock_mode >= 1)
        panel->set_midi_learn_mode(false);
    set_lock_flags(lock_mode);
    // Comes last so that the panel ends with the engine's learn value, whatever the lock branch
    // above did.
    panel->set_midi_learn_mode(learn);
}

void KALP_GUI_MAIN::COMMAND_execute_GUI_POST(std::vector<POST_RECORD*>* posts)
{
    tessmar::editor::PostReceivers receivers { *this, panel.get(), preset_bar.get() };
    tessmar::editor::execute_engine_posts(receivers, posts);
}

void KALP_GUI_MAIN::set_panel_proportion(float ratio)
{
    panel_ratio = tessmar::editor::usable_panel_ratio(ratio);
    // Slightly above 1, so the cover stays fully black for about 17 ms, some three ticks, while
    // the new layout settles, and then fades.
    cover = 1.05f;
    repaint();
    resized();
}

void KALP_GUI_MAIN::adopt_edited_sg(SG* sg)
{
    // Adopting the copy already held must do nothing, or the delete below would free the object
    // about to be kept.
    if (sg == edited_SG)
        return;
    // The window and its parts only point to the copy; they are bound to the new one before
    // anything reads it.
    delete edited_SG;
    edited_SG = sg;
}

void KALP_GUI_MAIN::pass_cover_to_shape_editor()
{
    if (shape_editor == nullptr)
        return;
    const float c = juce::jlimit(0.0f, 1.0f, cover);
    if (shape_editor->curve_view != nullptr)
        shape_editor->curve_view->set_cover(c);
    if (shape_editor->tool_panel != nullptr)
        shape_editor->tool_panel->set_cover(c);
    shape_editor->repaint();
}

tessmar::editor::ShapeEditorReceiver& KALP_GUI_MAIN::create_shape_editor_window()
{
    // Replaces and destroys any earlier window. The new one has no size until resized() runs,
    // which also hides the panel and the bar behind it.
    shape_editor = std::make_unique<KALP_SG_EDITOR_WINDOW>(edited_SG, 0, 0, 0, 0, fast_bezier);
    shape_editor->setVisible(true);
    addChildComponent(shape_editor.get());
    // A window made after the frame's cover has faded must not keep its parts' covered start.
    pass_cover_to_shape_editor();
    // The window takes every preference but the visualiser's reveal after a recording.
    for (int i = 0; i < tessmar::kNumPreferences; ++i)
        if (i != tessmar::kPrefRevealRecord)
            shape_editor->take_preference(i, preferences[static_cast<size_t>(i)]);
    return *shape_editor;
}

juce::StringArray KALP_GUI_MAIN::chosen_pack_archives(const juce::Array<juce::File>& files)
{
    const juce::String prefix = juce::translate("TORV Tessmar") + "_PACK_";
    juce::StringArray packs;
    // Both name tests are case-sensitive: the prefix followed by "Bass.zip" passes, "Bass.ZIP"
    // does not. The chosen order is kept.
    for (const auto& file : files)
        if (file.existsAsFile() && file.getFileName().startsWith(prefix) && file.getFileName().endsWith(".zip"))
            packs.add(file.getFullPathName());
    return packs;
}

void KALP_GUI_MAIN::import_chosen_packs(const juce::Array<juce::File>& files)
{
    for (const auto& path : chosen_pack_archives(files))
        preset_bar->import_PRESET_Pack(path);
}

void KALP_GUI_MAIN::open_pack_chooser()
{
    // A chooser that still exists means its dialog is pending, so a second command is ignored.
    if (_pack_chooser != nullptr)
        return;
    // Held in a member because the chooser must outlive this function until its callback has run.
    _pack_chooser =
        std::make_unique<juce::FileChooser>(juce::translate("Load Packs"), _get_Desktop_folder(), "*.zip", true);
    const auto browser_flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                               juce::FileBrowserComponent::canSelectMultipleItems;
    juce::Component::SafePointer<KALP_GUI_MAIN> self(this);
    _pack_chooser->launchAsync(browser_flags,
                               [self](const juce::FileChooser& chooser)
                               {
                                   // The frame may have gone with its editor while the dialog was open.
                                   if (self == nullptr)
                                       return;
                                   const auto files = chooser.getResults();
                                   // Deferred to a later message because resetting the chooser
                                   // here would destroy it inside its own callback. The results
                                   // are copied first, and the frame is checked again as it may go
                                   // in between.
                                   juce::MessageManager::callAsync(
                                       [self, files]
                                       {
                                           if (self == nullptr)
                                               return;
                                           // Runs after a cancelled dialog too, where the file
                                           // list is empty and nothing is imported; without it the
                                           // chooser could not be opened again.
                                           self->_pack_chooser.reset();
                                           self->import_chosen_packs(files);
                                       });
                               });
}
