#include "PluginEditor.h"

#include "command_ring.h"
#include "window/editor_constrainer.h"
#include "platform_paths.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"
#include "Turnix_FX_oldFilter.h"

namespace
{
constexpr size_t kListReserve = 2 * tessmar::CommandRing::kSlots;

// The lock proportion of the structure's root node; 6.5 without one.
float root_lock_proportion(KALPAudioProcessor& p)
{
    if (auto* engine = dynamic_cast<tessmar::RootEngine*>(p.get_engine()))
        if (auto* root = engine->root())
            return root->LOCK_WH_PROPORTION;
    return 6.5f;
}
} // namespace

KALPAudioProcessorEditor::KALPAudioProcessorEditor(KALPAudioProcessor& p)
    : juce::AudioProcessorEditor(p)
    , kalp_processor(p)
{
    // Frame, panel and preset bar; the frame's first layout shows the panel and the bar.
    main_frame = std::make_unique<KALP_GUI_MAIN>(p.keyboard_state);
    addAndMakeVisible(main_frame.get());

    float ratio = root_lock_proportion(p);
    // The proportion comes from the structure document: a broken one must not size the window.
    if (!std::isfinite(ratio) || ratio <= 0.0f)
        ratio = 6.5f;
    layout_ratio = ratio;
    size_window();

    engine_alive = false;
    outgoing_posts = new std::vector<COMMAND_POST*>();
    incoming_posts = new std::vector<COMMAND_POST*>();
    overflow_posts = new std::vector<COMMAND_POST*>();
    outgoing_posts->reserve(kListReserve);
    incoming_posts->reserve(kListReserve);
    overflow_posts->reserve(kListReserve);
    startTimer(kTimerMs);
    p.set_editor_open(true);
}

tessmar::editor::WindowSize KALPAudioProcessorEditor::current_display_area()
{
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.add(display.userArea);
    return tessmar::editor::display_area(areas);
}

void KALPAudioProcessorEditor::size_window()
{
    using namespace tessmar::editor;
    const WindowSize display = current_display_area();

    // JUCE's default constrainer first, as a host sees it; the own constrainer replaces it below.
    const WindowSize host_max = host_maximum_size(display);
    setResizeLimits(400, 247, host_max.width, host_max.height);

    own_constrainer = new tessmar::editor::EditorConstrainer();
    own_constrainer->setMinimumOnscreenAmounts(1, 1, 1, 1);
    own_constrainer->setMinimumWidth(400);
    own_constrainer->setMinimumHeight(400);
    setConstrainer(own_constrainer);
    setResizable(true, true);

    const double aspect = window_aspect(layout_ratio);
    const WindowSize minimum = minimum_window_size(aspect);
    own_constrainer->setFixedAspectRatio(aspect);
    own_constrainer->setMinimumWidth(minimum.width);
    own_constrainer->setMinimumHeight(minimum.height);

    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    const int remembered = read_remembered_height(juce::File(prefs + "last_resized_H.txt"));
    const WindowSize size = initial_window_size(display, aspect, remembered);
    setSize(size.width, size.height);
}

KALPAudioProcessorEditor::~KALPAudioProcessorEditor()
{
    stopTimer();
    Live_Key_State::shared().publish(false, false);
    COMMAND_RING_Main_POST_Routine_GUI();
    {
        // The audio thread may be running the engine: wait for it (one block at most).
        EngineOwner::Scope engine(kalp_processor.engine_owner(), true);
        std::vector<COMMAND_POST*> pending;
        kalp_processor.COMMAND_get_ENGINE_POST_To_GUI(&pending, true);
        delete_posts(pending);
    }
    COMMAND_send_and_get_All_POST();
    delete_posts(*incoming_posts);
    delete_posts(*outgoing_posts);
    delete_posts(*overflow_posts);
    delete incoming_posts;
    delete outgoing_posts;
    delete overflow_posts;
    incoming_posts = outgoing_posts = overflow_posts = nullptr;

    setConstrainer(nullptr);
    delete own_constrainer;
    own_constrainer = nullptr;

    main_frame.reset();
    gui_curve_table = nullptr;
    kalp_processor.set_editor_open(false);
}

void KALPAudioProcessorEditor::delete_posts(std::vector<COMMAND_POST*>& posts)
{
    for (auto* p : posts)
        COMMAND_POST_delete(p);
    posts.clear();
}

void KALPAudioProcessorEditor::resized()
{
    if (main_frame != nullptr)
        main_frame->setBounds(0, 0, getWidth(), getHeight());
}

void KALPAudioProcessorEditor::timerCallback()
{
    // A box or chooser callback run from inside the tick must not start a second one.
    if (_in_tick)
        return;
    _in_tick = true;
    // Live Control reads the keys on the engine thread, where asking the window system is unsafe.
    // Only a window on screen has a display connection to ask.
    const bool on_screen = getPeer() != nullptr;
    Live_Key_State::shared().publish(on_screen && juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::pageUpKey),
                                     on_screen && juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::pageDownKey));
    engine_alive = COMMAND_RING_Main_POST_Routine_GUI();
    if (main_frame != nullptr)
    {
        if (main_frame->preset_bar != nullptr)
        {
            if (main_frame->preset_bar->alive != engine_alive)
                main_frame->preset_bar->repaint();
            main_frame->preset_bar->selector.alive = engine_alive;
            main_frame->preset_bar->alive = engine_alive;
        }
        if (main_frame->panel != nullptr)
        {
            if (main_frame->panel->Engine_Alive != engine_alive)
                main_frame->panel->repaint();
            main_frame->panel->Engine_Alive = engine_alive;
        }
    }
    _in_tick = false;
}

bool KALPAudioProcessorEditor::COMMAND_RING_Main_POST_Routine_GUI()
{
    if (outgoing_posts == nullptr || kalp_processor.is_destroying() || kalp_processor.isSuspended())
        return false;

    incoming_posts->clear();
    kalp_processor.engine_to_editor_ring().drain(*incoming_posts);
    tessmar::apply_flood_rule(*incoming_posts, *overflow_posts);

    delete_posts(*outgoing_posts);
    COMMAND_send_and_get_All_POST();
    delete_posts(*incoming_posts);
    kalp_processor.editor_to_engine_ring().publish(*outgoing_posts);

    const uint32_t since = juce::Time::getMillisecondCounter() - kalp_processor.get_last_callback_ms();
    return since < 1001;
}

void KALPAudioProcessorEditor::COMMAND_send_and_get_All_POST()
{
    fill_all_posts(outgoing_posts);
    if (main_frame == nullptr)
        return;
    main_frame->COMMAND_execute_GUI_POST(incoming_posts);
    main_frame->fill_all_posts(outgoing_posts);
    if (main_frame->shape_editor != nullptr)
        main_frame->shape_editor->fill_all_posts(outgoing_posts);
    if (main_frame->panel != nullptr)
        main_frame->panel->fill_all_posts(outgoing_posts);
    if (main_frame->preset_bar != nullptr)
        main_frame->preset_bar->fill_all_posts(outgoing_posts);
}

// Dropped files: update archives, preset packs and presets are recognised by the drop handling;
// until it lands the editor accepts drags and does nothing with them.
bool KALPAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray&)
{
    return true;
}

void KALPAudioProcessorEditor::filesDropped(const juce::StringArray&, int, int) {}

void KALPAudioProcessorEditor::fileDragEnter(const juce::StringArray&, int, int) {}

void KALPAudioProcessorEditor::fileDragExit(const juce::StringArray&) {}
