/*
 * Runs the shape editor's tool panel: it lays out the controls, turns clicks, wheel steps and held
 * modifier keys into tool and grid changes, and keeps one preview tile per shape. Child controls
 * report by command id, a route table picks the handler, and the handler updates the buttons and
 * the local generator copy before or after it sends a post addressed by the generator's four ids.
 * Messages without data go to the parent window, which is told that something changed rather than
 * what. Binding a generator rebuilds the tiles and resets the buttons from its stored settings. A
 * counter raised by each rebuild cancels menus and boxes opened for an earlier strip.
 */
#include "KALP_SG_EDITOR_TOOLS.h"

#include "gui_command_ids.h"

#include "SG_Process_Context.h"

#include "SG.h"
#include "SHAPE_DRAW_Data.h"
#include "gui/async_boxes.h"
#include "gui/fonts.h"
#include "widgets/popup_menu.h"
#include "post_codes.h"
#include "gui/gui_clock.h"
#include "level_colours.h"
#include "preferences.h"
#include "shape_positions.h"

#include <algorithm>
#include <cmath>

namespace
{

using Button = KALP_SG_EDITOR_BUTTON;

// The grid counts that plain steps walk through, in ascending order. Both ladder functions rely on
// that order, because they return the first entry past the current count.
constexpr std::array<int, 11> kLadder { 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64 };

// Nearest integer, a half to the even neighbour.
int nearest(float x)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The layout uses this for most
    // positions, while several sizes there are truncated by a cast instead, so the two must not be
    // swapped freely.
    return static_cast<int>(std::nearbyint(x));
}

// Where the tool buttons sit: rows g0..g1 and columns f0..f1 of the button grid.
struct Cell
{
    // Doubles as the index into the layout's button array and the panel's own button array.
    int kind;
    float f0, f1, g0, g1;
};

// Fractions run across the tool column and down the area below the header. The band from 0.4 to
// 0.5 is left free for the help line, and the morph mode button has no row because it is placed as
// a bar at the top.
constexpr std::array<Cell, 30> kCells { {
    { Button::kind_undo, 0.0f, 0.375f, 0.0f, 0.1f },
    { Button::kind_snap, 0.375f, 0.625f, 0.0f, 0.1f },
    { Button::kind_redo, 0.625f, 1.0f, 0.0f, 0.1f },
    { Button::kind_grid_x, 0.0f, 0.375f, 0.1f, 0.2f },
    { Button::kind_grid_link, 0.375f, 0.625f, 0.1f, 0.2f },
    { Button::kind_grid_y, 0.625f, 1.0f, 0.1f, 0.2f },
    { Button::kind_decay_pencil, 0.0f, 0.25f, 0.2f, 0.3f },
    { Button::kind_point_editor, 0.25f, 0.75f, 0.2f, 0.3f },
    { Button::kind_line_pencil, 0.75f, 1.0f, 0.2f, 0.3f },
    { Button::kind_attack_pencil, 0.0f, 0.25f, 0.3f, 0.4f },
    { Button::kind_block_editor, 0.25f, 0.75f, 0.3f, 0.4f },
    { Button::kind_step_pencil, 0.75f, 1.0f, 0.3f, 0.4f },
    { Button::kind_smooth, 0.0f, 0.25f, 0.5f, 0.6f },
    { Button::kind_normalize, 0.25f, 0.5f, 0.5f, 0.6f },
    { Button::kind_flip_vertical, 0.5f, 0.75f, 0.5f, 0.6f },
    { Button::kind_randomize, 0.75f, 1.0f, 0.5f, 0.6f },
    { Button::kind_double, 0.0f, 0.25f, 0.6f, 0.7f },
    { Button::kind_mirror, 0.25f, 0.5f, 0.6f, 0.7f },
    { Button::kind_flip_horizontal, 0.5f, 0.75f, 0.6f, 0.7f },
    { Button::kind_random_sequence, 0.75f, 1.0f, 0.6f, 0.7f },
    { Button::kind_roll_left, 0.0f, 0.25f, 0.7f, 0.8f },
    { Button::kind_roll_right, 0.25f, 0.5f, 0.7f, 0.8f },
    { Button::kind_simplify, 0.5f, 0.75f, 0.7f, 0.8f },
    { Button::kind_random_curve, 0.75f, 1.0f, 0.7f, 0.8f },
    { Button::kind_copy, 0.0f, 0.25f, 0.8f, 0.9f },
    { Button::kind_paste, 0.25f, 0.5f, 0.8f, 0.9f },
    { Button::kind_optimise_morphs, 0.5f, 0.75f, 0.8f, 0.9f },
    { Button::kind_random_reorder, 0.75f, 1.0f, 0.8f, 0.9f },
    { Button::kind_load_morph, 0.0f, 0.5f, 0.9f, 1.0f },
    { Button::kind_save_morph, 0.5f, 1.0f, 0.9f, 1.0f },
} };

// Legend columns m (times a tenth of the width) and rows; legend 4 has a place of its own.
constexpr std::array<int, KALP_SG_EDITOR_TOOLS::kKnobs> kLegendColumn { 1, 3, 5, 7, 0, 7, 9, 1, 3,
                                                                        5, 1, 3, 5, 7, 9, 7, 5, 9 };

} // namespace

// Gives the next higher grid count, wrapping from 64 to 2. From 10 a plain step gives 12 and a
// shift step gives 11. The wrap is tested before shift, so even a fine step cannot pass 64.
int KALP_SG_EDITOR_TOOLS::ladder_up(int n, bool shift) noexcept
{
    if (n > 63)
        return 2;
    if (shift)
        return n + 1;
    if (n < 3)
        return 3;
    // Skips to the first rung above n, so a count left between rungs by a fine step joins the
    // ladder again: 17 goes to 24.
    for (const int v : kLadder)
        if (v > n)
            return v;
    return 64;
}

// The mirror of ladder_up: counts below 3 wrap to 64, a shift step subtracts one, and other steps
// go to the next lower rung. From 10 the result is 8, or 9 with shift; from 50 it is 48.
int KALP_SG_EDITOR_TOOLS::ladder_down(int n, bool shift) noexcept
{
    if (n < 3)
        return 64;
    if (shift)
        return n - 1;
    if (n > 48)
        return 48;
    // Walks the ladder backwards, so the first entry below n is also the nearest one.
    for (auto it = kLadder.rbegin(); it != kLadder.rend(); ++it)
        if (*it < n)
            return *it;
    return 2;
}

// Shortens a stored name for display by cutting first at the last underscore and then at the first
// colon. "a_b:c_d" becomes "a_b:c", then "a_b", and is shown as "A_B". Cutting at the colon first
// would leave the final underscore cut to remove "_b" as well.
juce::String KALP_SG_EDITOR_TOOLS::title_of(const juce::String& name)
{
    juce::String t = name;
    if (const int u = t.lastIndexOfChar('_'); u >= 0)
        t = t.substring(0, u);
    if (const int c = t.indexOfChar(':'); c >= 0)
        t = t.substring(0, c);
    return t.toUpperCase();
}

// Computes every rectangle of the panel from its size and shape count without touching a
// component; resized() applies the result. An empty size gives a default layout. The sample
// numbers below use a width of 1000, a height of 800 and a strip sized for ten tiles.
KALP_SG_EDITOR_TOOLS::Layout KALP_SG_EDITOR_TOOLS::layout_for(int w, int h, int shapes)
{
    Layout l;
    if (w < 1 || h < 1)
        return l;
    // Height of the title band, 7 percent of the panel in whole pixels: 56 at a height of 800.
    // paint() repeats this formula, so both must change together.
    const int T = 7 * h / 100;
    const int n = std::max(shapes, kPreviews);
    // Strip width, chosen so that n stacked tiles filling the height below the band are each one
    // and a half times as wide as high. For ten tiles, 1.5 * 744 / 10 gives 111. Using at least
    // kPreviews tiles keeps the width constant until the shape count exceeds it.
    const int S = static_cast<int>(1.5f * static_cast<float>(h - T) / static_cast<float>(n));
    const auto A = static_cast<float>(w - S);
    const auto hf = static_cast<float>(h);
    const auto wf = static_cast<float>(w);
    l.echo = { 0.005f * hf, 0.005f * hf, 0.037f * hf, 0.037f * hf };

    const int G = 15 * h / 100;
    const auto H2 = static_cast<float>(h - G);
    const float L = 0.03f * A;
    const float W2 = A - 1.6f * L;
    // X and Y turn the fractions of the button table into pixels, inside the width left of the
    // strip and below a header of 15 percent of the height.
    auto X = [&](float f) { return L + W2 * f; };
    auto Y = [&](float g) { return static_cast<float>(G) + H2 * g; };
    // Below these sizes the cells would be too small to use, so the button rectangles stay empty
    // and resized() checks this flag before applying them.
    l.grid = H2 >= 40.0f && W2 >= 10.0f;
    auto cell = [&](float f0, float f1, float g0, float g1)
    {
        // The padding is taken from the cell's height for both directions, so side gaps do not
        // grow with the panel's width. Subtracting twice the inset from each size keeps the button
        // centred in its cell.
        const float pad = 0.015f * (Y(g1) - Y(g0));
        return juce::Rectangle<int>(nearest(X(f0) + pad), nearest(Y(g0) + 1.2f * pad),
                                    std::max(0, nearest(X(f1) - X(f0) - 2.0f * pad)),
                                    std::max(0, nearest(Y(g1) - Y(g0) - 2.4f * pad)));
    };
    if (l.grid)
    {
        for (const auto& c : kCells)
            l.buttons[static_cast<size_t>(c.kind)] = cell(c.f0, c.f1, c.g0, c.g1);
    }
    l.close = { w - T + 4, 4, std::max(0, T - 9), std::max(0, T - 9) };
    l.strip = { w - S, T, S, h - T };
    l.title = { nearest(0.01f * wf), nearest(0.15f * hf), nearest(0.4f * wf), nearest(0.06f * hf) };
    l.kind_selector = { 0, 0, nearest(0.233f * wf), nearest(0.029f * hf) };
    l.help = { 0, nearest(Y(0.4f)), nearest(A), nearest(Y(0.5f) - Y(0.4f)) };

    // Legends are sized from half the strip width, so they scale with the tiles. With a strip of
    // 111 this is 55.
    const int K = S / 2;
    const float Kf = static_cast<float>(K);
    for (int i = 0; i < kKnobs; ++i)
    {
        const int m = kLegendColumn[static_cast<size_t>(i)];
        // Slots from 15 on go into a second row, one legend height lower, and reuse columns of the
        // first row.
        const bool second_row = i >= 15;
        // The width is divided before the multiplication, so columns stand at equal whole-pixel
        // steps. At width 1000, column 3 gives 300 - 33 = 267.
        const int x = static_cast<int>(static_cast<float>(w / 10 * m) - 0.6f * Kf);
        const int y = second_row ? static_cast<int>(static_cast<float>(w / 100 + T) + 1.7f * Kf) : w / 100 + T;
        l.legends[static_cast<size_t>(i)] = { x, y, static_cast<int>(1.4f * Kf), static_cast<int>(1.7f * Kf) };
    }
    const int d1 = static_cast<int>(0.2f * Kf);
    const int d2 = static_cast<int>(0.35f * Kf);
    // Must follow the loop, since it replaces the rectangle the loop wrote for this slot. The
    // legend is widened by d1 and heightened by d2 on both sides, which is why the origin moves
    // back by the same amounts.
    l.legends[SGC_MORPH] = { nearest(0.037f * wf) - d1, T - d2 - nearest(0.0079f * hf), std::max(0, K + 2 * d1),
                             std::max(0, K + 2 * d2) };

    const int bar_h = static_cast<int>(0.625f * static_cast<float>(S));
    // P and Q are the horizontal limits of the morph bar. With a strip of 111 the bar height is
    // 69, P is 60 + 69 - 19 = 110 and Q is 1000 - 111 - 90 = 799.
    const int P = 3 * nearest(0.02f * wf) + bar_h - nearest(0.019f * wf);
    const int Q = w - S - 30 * S / 37;
    const int gap = nearest(0.009f * hf);
    // The start is shifted right by S / 21 while the width stays Q - P, so the bar ends that much
    // past Q. In the sample it starts at 115 and is 689 wide and 55 high.
    l.morph_bar = { S / 21 + P, T + gap, Q - P, bar_h - 2 * gap };

    const int k = 2 * S / 3;
    const float f = 0.1f * static_cast<float>(k);
    // Grown by f, a tenth of its height, on every side. In the sample k is 74 and f is 7.4, which
    // gives a button of 126 by 89 at 755, 49.
    l.add_button = { nearest(static_cast<float>(Q - (S - S / 3) / 2) - f), nearest(static_cast<float>(T) - f),
                     nearest(std::max(0.0f, static_cast<float>(S) + 2.0f * f)),
                     nearest(std::max(0.0f, static_cast<float>(k) + 2.0f * f)) };
    l.divider_y = T + nearest(0.0443f * hf);
    l.title_band = T;
    return l;
}

// Creates the children first and binds the generator near the end, because binding reaches through
// the buttons, the slot knobs and the pencil knobs without checking them for null.
KALP_SG_EDITOR_TOOLS::KALP_SG_EDITOR_TOOLS(SG* sg_, fast_Bezier* curves_)
    : sg(sg_)
    , curves(curves_)
    , message_label(std::make_unique<KALP_SG_EDITOR_TOOLS_LABEL>())
    , close_button(std::make_unique<KALP_SG_EDITOR_CLOSE>())
    , kind_selector(
          std::make_unique<tessmar::gui::KALP_SG_SELECTOR>(kind_selector_id, tessmar::gui::KALP_SG_SELECTOR::kind_list))
    , add_button(std::make_unique<tessmar::gui::KALP_FX_LOAD>())
    , help_line(std::make_unique<tessmar::gui::KALP_HELP>())
{
    message_label->setComponentID("title_label");
    addChildComponent(message_label.get());
    close_button->setComponentID("close");
    addAndMakeVisible(close_button.get());
    // The order matters: binding a generator passes its SG_MODE as the index into this list.
    for (const char* kind : { "FLW", "LFO", "SEQ", "ENV", "WAV", "OUT", "MET" })
        kind_selector->add_selection(kind, {});
    kind_selector->setComponentID("kind_selector");
    addAndMakeVisible(kind_selector.get());
    // A button's place in the array is its kind, which lets handlers, layout and help texts share
    // one index.
    for (int k = 0; k < kButtons; ++k)
    {
        auto& b = buttons[static_cast<size_t>(k)];
        b = std::make_unique<KALP_SG_EDITOR_BUTTON>(k);
        b->setComponentID("tool_" + juce::String(k));
        addAndMakeVisible(b.get());
    }
    shape_strip.setComponentID("shape_strip");
    addAndMakeVisible(shape_strip);
    add_button->clickable = 1;
    add_button->setComponentID("add_shape");
    addAndMakeVisible(add_button.get());
    help_line->always_listening = 1;
    help_line->setComponentID("help_line");
    addAndMakeVisible(help_line.get());
    message_label->setComponentID("label_strip");
    addChildComponent(message_label.get());
    for (int i = 0; i < kKnobs; ++i)
    {
        auto& legend = knobs[static_cast<size_t>(i)];
        legend = std::make_unique<KALP_KNOB_SHOW>(KALP_KNOB_SHOW::value_id_base + i, KALP_KNOB_SHOW::click_id_base + i,
                                                  KALP_KNOB_SHOW::release_id_base + i, i);
        addChildComponent(legend.get());
    }
    pencil = std::make_unique<SHAPE_DRAW_Data>();
    for (size_t i = 0; i < pencil_knobs.size(); ++i)
    {
        // Each pencil knob points at a model the panel owns, so the model is created before the
        // pointer is handed over.
        pencil_models[i] = std::make_unique<SG_GUI>();
        pencil_knobs[i] = std::make_unique<KALP_SG_KNOB>();
        pencil_knobs[i]->record = pencil_models[i].get();
        pencil_knobs[i]->setComponentID("pencil_" + juce::String(static_cast<int>(i)));
        addChildComponent(pencil_knobs[i].get());
    }
    // The models start from the pencil's own lengths. Update_SHAPE_DRAW copies in the other
    // direction, so without this its first call would overwrite the pencil's defaults with the
    // models' initial values.
    pencil_models[0]->value = pencil_models[0]->shown_value = pencil->attack_length;
    pencil_models[1]->value = pencil_models[1]->shown_value = pencil->decay_length;
    update_SG_Current(sg_);
    startTimer(timer_ms);
}

KALP_SG_EDITOR_TOOLS::~KALP_SG_EDITOR_TOOLS()
{
    // The timer stops before anything is torn down, and the strip lets go of its tiles while the
    // previews it points to still exist.
    stopTimer();
    shape_strip.clear_tiles();
}

// The four ids that name the generator to the engine, in the order rack, level, effect, generator
// fields as sg_target() and the previews take them; four zeros when nothing is bound.
std::array<int32_t, 4> KALP_SG_EDITOR_TOOLS::sg_identity() const
{
    if (sg == nullptr || sg->data == nullptr)
        return {};
    return { sg->data->ID_RK, sg->data->ID_LV, sg->data->ID_FX, sg->data->ID_SG };
}

// Queues a bare command for the parent. The message carries an id and nothing else, so callers set
// the field it concerns before posting. Without a parent nothing is sent.
void KALP_SG_EDITOR_TOOLS::post_to_window(int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

// Addresses a post by ids instead of by pointer. Methods that send several posts take the target
// once, so the whole group goes to the same generator.
PostTarget KALP_SG_EDITOR_TOOLS::sg_target() const
{
    const auto id = sg_identity();
    return { id[0], id[1], id[2], id[3] };
}

// Applies layout_for() and then settles visibility. An empty panel is left untouched, so children
// keep their last bounds until there is a real size.
void KALP_SG_EDITOR_TOOLS::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    // The shape count can alter the strip width, so a change in the number of shapes needs another
    // pass through here, as binding a generator makes.
    const auto l = layout_for(w, h, sg != nullptr ? sg->shape_count() : 0);
    echo_area = l.echo;
    auto place = [](juce::Component* c, juce::Rectangle<int> r)
    {
        if (c != nullptr)
            c->setBounds(r.withWidth(std::max(0, r.getWidth())).withHeight(std::max(0, r.getHeight())));
    };
    // A panel too small for the grid keeps its buttons where they were.
    if (l.grid)
        for (int k = 0; k < kButtons; ++k)
            if (k != KALP_SG_EDITOR_BUTTON::kind_morph_mode)
                place(buttons[static_cast<size_t>(k)].get(), l.buttons[static_cast<size_t>(k)]);
    help_line->setVisible(true);
    place(close_button.get(), l.close);
    place(&shape_strip, l.strip);
    place(message_label.get(), l.title);
    place(kind_selector.get(), l.kind_selector);
    place(help_line.get(), l.help);
    for (int i = 0; i < kKnobs; ++i)
        place(knobs[static_cast<size_t>(i)].get(), l.legends[static_cast<size_t>(i)]);
    // This button is passed over by the grid loop above and gets its bar even when the panel is
    // too small for the grid.
    place(buttons[KALP_SG_EDITOR_BUTTON::kind_morph_mode].get(), l.morph_bar);
    place(add_button.get(), l.add_button);
    update_visible_elements();
    // The label strip is a child of the panel but stays hidden.
    message_label->setVisible(false);
}

// Sets the visibility of the child controls from the bound generator alone. It overrides what a
// caller may have shown or hidden before, so a control that should appear in some new state has to
// be handled here.
void KALP_SG_EDITOR_TOOLS::update_visible_elements()
{
    for (auto& b : buttons)
        b->setVisible(true);
    // Only the MORPH knob is ever shown, and only for kinds below envelopes; the tool does not matter.
    const bool morph_knob = sg != nullptr && sg->data != nullptr && sg->data->SG_MODE < 3;
    for (int i = 0; i < kKnobs; ++i)
    {
        auto& legend = *knobs[static_cast<size_t>(i)];
        // Both conditions must hold, which leaves every legend hidden and disabled when no
        // generator is bound.
        const bool shown = i == SGC_MORPH && morph_knob;
        legend.setVisible(shown);
        legend.setEnabled(shown);
    }
    shape_strip.setVisible(true);
    add_button->setVisible(true);
    buttons[KALP_SG_EDITOR_BUTTON::kind_morph_mode]->setVisible(true);
    // A zero entry means that the generator has no colour of its own, and the block editor button
    // then falls back to green.
    const uint32_t own = sg != nullptr && sg->data != nullptr ? sg->data->SG_COLOR_[12] : 0u;
    buttons[KALP_SG_EDITOR_BUTTON::kind_block_editor]->base = own != 0 ? juce::Colour(own) : juce::Colour(0xff008000);
    for (auto& k : pencil_knobs)
        k->setVisible(false);
    close_button->setVisible(true);
    kind_selector->setVisible(false);
    message_label->setVisible(false);
}

// Draws the echo icon, the title and the divider under the morph bar; the rest of the panel is
// drawn by its children.
void KALP_SG_EDITOR_TOOLS::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 1 || h < 1)
        return;
    g.fillAll(juce::Colours::black);
    const auto wf = static_cast<float>(w);
    const auto hf = static_cast<float>(h);

    if (echo_available)
    {
        // An active echo stays white even under the pointer, since the state is tested before the
        // hover.
        g.setColour(echo_state == 1 ? juce::Colours::white
                    : echo_hover    ? juce::Colours::grey
                                    : juce::Colours::darkgrey);
        // The fixed seed makes the bar heights the same on each repaint, so the icon does not
        // flicker.
        juce::Random random(24);
        const float bar = echo_area.getWidth() / 17.0f;
        const float mid = echo_area.getY() + echo_area.getHeight() / 2.0f;
        for (int i = 0; i < 17; ++i)
        {
            // Half a bar's length, from 40 to 100 percent of half the icon height, so no bar
            // disappears entirely.
            const float d = echo_area.getHeight() / 2.0f * (0.4f + 0.6f * random.nextFloat());
            const float x = echo_area.getX() + static_cast<float>(i) * bar;
            g.drawLine(x, mid - d, x, mid + d, 0.9f * bar);
        }
    }

    const int T = 7 * h / 100;
    juce::String title;
    // A nonzero gesture value takes the place of the name and is shown with two decimals, 1.5 as
    // "1.50"; a value of zero leaves the name in view. The name's length is bounded by strnlen, so
    // a full buffer without a terminator is not read past its end.
    if (title_value_shown && title_value != 0.0f)
        title = juce::String(title_value, 2);
    else if (sg != nullptr && sg->data != nullptr)
        title = title_of(
            juce::String::fromUTF8(sg->data->SG_NAME, static_cast<int>(strnlen(sg->data->SG_NAME, SG_TEXT_SIZE))));
    // The floor keeps the font height positive on a panel so low that the title band rounds down
    // to zero.
    g.setFont(tessmar::gui::font("Tahoma", std::max(0.1f, 0.67f * static_cast<float>(T))));
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xe0)));
    // A long name is cut short of the echo icon on both sides, so it stays centred where a short one is.
    const int inset = echo_available ? static_cast<int>(std::ceil(echo_area.getRight())) : 0;
    // Besides the two insets, 10 * T / 6 is kept free at the right for the close button. At 1000
    // by 800 with the echo icon the inset is 34, so the text gets 1000 - 93 - 68 = 839 pixels.
    g.drawText(title.toUpperCase(), inset, 0, w - 10 * T / 6 - 2 * inset, T, juce::Justification::centred, true);

    if (buttons[KALP_SG_EDITOR_BUTTON::kind_morph_mode]->isVisible())
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x66)));
        // The height offset is the same expression as the layout's divider_y and has to stay equal
        // to it.
        g.fillRect(0.12f * wf, static_cast<float>(T + nearest(0.0443f * hf)), 0.83f * wf, 1.0f);
    }
}

void KALP_SG_EDITOR_TOOLS::paintOverChildren(juce::Graphics& g)
{
    // Written as a negated comparison so that a cover that is not a number also draws nothing.
    if (getWidth() < 1 || getHeight() < 1 || !(cover > 0.0f))
        return;
    // Values above 1 are clamped before the conversion, because a larger result would wrap in
    // eight bits. A cover of 0.5 gives 127.5, which rounds to 128.
    g.fillAll(juce::Colours::black.withAlpha(static_cast<juce::uint8>(nearest(255.0f * std::min(cover, 1.0f)))));
}

// Includes the left and top edges and excludes the right and bottom ones, so an empty area
// contains no point.
bool KALP_SG_EDITOR_TOOLS::in_echo_area(juce::Point<float> pos) const
{
    return pos.x >= echo_area.getX() && pos.x < echo_area.getRight() && pos.y >= echo_area.getY() &&
           pos.y < echo_area.getBottom();
}

// Tracks the pointer over the echo icon, which is painted by the panel and has no component to
// report its own hover. The help text is set on every move inside, while messages and repaints
// happen only on a transition.
void KALP_SG_EDITOR_TOOLS::mouseMove(const juce::MouseEvent& event)
{
    if (!echo_available)
        return;
    if (in_echo_area(event.position))
    {
        help_line->set_Current_Help(juce::translate("ECHO DISPLAY") + "\n" + juce::translate("(Echoes Wave Displays)"),
                                    echo_help_index);
        if (hovered_operation != echo_help_index)
        {
            hovered_operation = echo_help_index;
            post_to_window(id_hovered_operation);
        }
        if (!echo_hover)
        {
            echo_hover = true;
            repaint();
        }
    }
    else
    {
        // Clears the index only if the icon had set it, so a caption belonging to a button is not
        // removed.
        if (hovered_operation == echo_help_index)
        {
            hovered_operation = -1;
            post_to_window(id_hovered_operation);
        }
        if (echo_hover)
        {
            echo_hover = false;
            repaint();
        }
    }
}

void KALP_SG_EDITOR_TOOLS::mouseExit(const juce::MouseEvent&)
{
    hovered_operation = -1;
    post_to_window(id_hovered_operation);
}

// Toggles the echo when its icon is clicked. Switching on queues two window messages and switching
// off one, and the post then carries the new state as 1 or 0.
void KALP_SG_EDITOR_TOOLS::mouseDown(const juce::MouseEvent& event)
{
    if (!echo_available || !in_echo_area(event.position))
        return;
    if (echo_state == 0)
    {
        echo_state = 1;
        post_to_window(id_echo_toggled);
        post_to_window(id_echo_on);
    }
    else
    {
        echo_state = 0;
        post_to_window(id_echo_toggled);
    }
    send(posts::editor_display_option { .value = echo_state == 1 ? 1 : 0 });
    repaint();
}

void KALP_SG_EDITOR_TOOLS::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The factor sets the wheel's sensitivity: a deltaY of 0.1 counts as half a step.
    float delta = 5.0f * wheel.deltaY;
    if (wheel.isReversed)
        delta = -delta;
    if (!wheel_direction_preference)
        delta = -delta;
    // A value that is not finite would stay in the accumulator and spoil every later sum, so it is
    // rejected before the addition.
    if (!std::isfinite(delta))
        return;
    wheel_accumulator += delta;
    const int count = buttons[KALP_SG_EDITOR_BUTTON::kind_grid_x]->value;
    bool stepped = false;
    // Negative totals raise the count and positive ones lower it, after the reversals above. Both
    // comparisons are strict, so a total of exactly 1 waits for the next event.
    if (wheel_accumulator < -1.0f)
    {
        wheel_accumulator += 1.0f;
        set_grid_x(ladder_up(count, shift_held));
        stepped = true;
    }
    else if (wheel_accumulator > 1.0f)
    {
        wheel_accumulator -= 1.0f;
        set_grid_x(ladder_down(count, shift_held));
        stepped = true;
    }
    if (stepped)
        post_to_window(id_grid_changed);
}

void KALP_SG_EDITOR_TOOLS::set_grid_x(int v)
{
    set_grid(true, v);
}

void KALP_SG_EDITOR_TOOLS::set_grid_y(int v)
{
    set_grid(false, v);
}

// The common path for grid changes on either axis. The button, the post and the local generator
// copy are updated together, so the next step starts from the new count before the engine has
// answered. Callers post the window message themselves, once per change.
void KALP_SG_EDITOR_TOOLS::set_grid(bool x_axis, int v)
{
    const auto target = sg_target();
    auto show = [&](bool x)
    {
        // The buttons hold the count that the next wheel or button step reads, so this value is
        // state as well as display.
        auto& b = *buttons[x ? KALP_SG_EDITOR_BUTTON::kind_grid_x : KALP_SG_EDITOR_BUTTON::kind_grid_y];
        b.value = v;
        b.repaint();
        if (x)
            send_to(target, posts::set_grid_x { .index = v });
        else
            send_to(target, posts::set_grid_y { .index = v });
        if (sg != nullptr && sg->data != nullptr)
            (x ? sg->data->SG_GRID_X : sg->data->SG_GRID_Y) = v;
    };
    show(x_axis);
    // With the link on, the other axis takes the same count instead of moving by its own step, so
    // the two end up equal whatever they were.
    if (sg != nullptr && sg->data != nullptr && sg->data->SG_GRID_XY_LINK == 1)
        show(!x_axis);
}

// Makes the six tool buttons behave as a radio group; a kind outside their range releases them
// all. tool_index is left alone, so a modifier key can light another tool for a while and the
// stored one can come back.
void KALP_SG_EDITOR_TOOLS::press_tool_button(int kind)
{
    for (int k = Button::kind_point_editor; k <= Button::kind_block_editor; ++k)
    {
        auto& b = *buttons[static_cast<size_t>(k)];
        const int state = k == kind ? 1 : 0;
        if (b.state != state)
        {
            b.state = state;
            b.repaint();
        }
    }
}

bool KALP_SG_EDITOR_TOOLS::tool_button_on(int kind) const
{
    return kind >= 0 && kind < kButtons && buttons[static_cast<size_t>(kind)]->state != 0;
}

// Passes block editing on to the tiles. Switching on also presses the block editor button, but
// switching off leaves the buttons as they are, so the caller has to choose the next tool.
void KALP_SG_EDITOR_TOOLS::set_block_editing(bool on)
{
    if (on)
        press_tool_button(Button::kind_block_editor);
    block_flag = on;
    // The strip's count is capped by the number of preview slots before it is used as an index
    // into them.
    const int tiles = std::min(shape_strip.tile_count(), kPreviews);
    for (int k = 0; k < tiles; ++k)
    {
        auto& p = previews[static_cast<size_t>(k)];
        if (p == nullptr)
            continue;
        // A speed being typed keeps its tile as it is until the edit ends.
        if (!on && p->rate_control() != nullptr && p->rate_control()->is_being_edited())
            continue;
        p->set_block_editing(on);
    }
}

// Shows a number in place of the generator's name. Repeated calls with the same values return
// early, so a gesture that reports often repaints only on a change.
void KALP_SG_EDITOR_TOOLS::show_title_value(bool show, float value)
{
    if (title_value_shown == show && title_value == value)
        return;
    title_value_shown = show;
    title_value = value;
    repaint();
}

void KALP_SG_EDITOR_TOOLS::mark_dice_for_pencil(bool pencil_chosen)
{
    for (int k = Button::kind_first_die; k <= Button::kind_last_die; ++k)
    {
        auto& die = *buttons[static_cast<size_t>(k)];
        // Compares as true or false, so any nonzero step counts as already marked and causes no
        // repaint.
        if ((die.step != 0) != pencil_chosen)
        {
            die.step = pencil_chosen ? 1 : 0;
            die.repaint();
        }
    }
}

// Polls the modifier keys and acts on changes, so a held key fires once. Alt and command borrow a
// pencil: with the decay pencil stored, holding alt lights the step pencil, and releasing it
// lights the decay pencil again.
void KALP_SG_EDITOR_TOOLS::timerCallback()
{
    // Key changes are not followed while the panel is hidden or disabled; the remembered flags are
    // compared again on the first tick after that.
    if (!isVisible() || !isEnabled())
        return;
    const auto mods = tessmar::gui::GuiClock::modifiers();
    if (const bool shift = mods.isShiftDown(); shift != shift_held)
    {
        shift_held = shift;
        auto& snap = *buttons[KALP_SG_EDITOR_BUTTON::kind_snap];
        snap.state = shift ? 1 : 0;
        snap.repaint();
        post_to_window(shift ? id_snap_on : id_snap_off);
    }
    if (const bool alt = mods.isAltDown(); alt != alt_held)
    {
        alt_held = alt;
        if (alt)
        {
            press_tool_button(Button::kind_step_pencil);
            post_to_window(id_step_pencil);
        }
        else
        {
            // If the borrowed tool is also the stored one, restoring it would leave it lit, so
            // release falls back to the point editor.
            if (tool_index == Button::kind_step_pencil)
                tool_index = Button::kind_point_editor;
            restore_from_clicked();
        }
    }
    // Checked after alt, so when both keys go down within one tick the line pencil is the one left
    // lit.
    if (const bool command = mods.isCommandDown(); command != command_held)
    {
        command_held = command;
        if (command)
        {
            press_tool_button(Button::kind_line_pencil);
            post_to_window(id_line_pencil);
        }
        else
        {
            if (tool_index == Button::kind_line_pencil)
                tool_index = Button::kind_point_editor;
            restore_from_clicked();
        }
    }
}

// Tries the route table first. An id without a row is ignored unless it is one of the forwarded
// operations, which go to the window while the affected tiles flash here.
void KALP_SG_EDITOR_TOOLS::handleCommandMessage(int id)
{
    if (tessmar::gui::run_route<KALP_SG_EDITOR_TOOLS>(*this, command_routes(), id))
        return;
    if (!is_forwarded_operation(id))
        return;
    post_to_window(id);
    const auto now = tessmar::gui::GuiClock::now_ms();
    // Ids up to op_roll_right flash the current shape's tile and the later ones flash every tile,
    // so the numeric order of the operation ids carries meaning.
    if (id <= GuiCommand::op_roll_right)
    {
        // A generator can have more shapes than there are preview slots, so the current index is
        // tested before it is used.
        if (const int current = current_shape_index(); current < kPreviews)
            if (auto& p = previews[static_cast<size_t>(current)])
                p->flash_from(KALP_SHAPE_PREVIEW_CONTAINER::flash_start, now);
    }
    else
    {
        for (auto& p : previews)
            if (p != nullptr)
                p->flash_from(0.5f, now);
    }
}

std::span<const tessmar::gui::CommandRoute<KALP_SG_EDITOR_TOOLS>> KALP_SG_EDITOR_TOOLS::command_routes() noexcept
{
    using P = KALP_SG_EDITOR_TOOLS;
    using tessmar::gui::route;
    // Static storage is required, because the returned span points at this array after the
    // function has ended.
    static constexpr tessmar::gui::CommandRoute<P> routes[] = {
        route(0, &P::on_redraw_shape),
        route(2, &P::on_redraw_shape),
        route(KALP_SG_EDITOR_CLOSE::id_close, &P::on_pass_to_window),
        route(GuiCommand::operation_button_enter, &P::on_pass_to_window),
        route(GuiCommand::clipboard_button_enter, &P::on_pass_to_window),
        route(GuiCommand::tool_button_leave, &P::on_pass_to_window),
        route(GuiCommand::tool_point_editor, &P::on_tool),
        route(GuiCommand::tool_line_pencil, &P::on_tool),
        route(GuiCommand::tool_step_pencil, &P::on_tool),
        route(GuiCommand::tool_decay_pencil, &P::on_tool),
        route(GuiCommand::tool_attack_pencil, &P::on_tool),
        route(GuiCommand::tool_block_editor, &P::on_tool),
        route(GuiCommand::tool_block_editor_all, &P::on_tool),
        route(id_snap_on, &P::on_snap),
        route(id_snap_off, &P::on_snap),
        route(GuiCommand::grid_x_down, &P::on_grid_step),
        route(GuiCommand::grid_x_up, &P::on_grid_step),
        route(GuiCommand::grid_y_down, &P::on_grid_step),
        route(GuiCommand::grid_y_up, &P::on_grid_step),
        route(GuiCommand::grid_link_on, &P::on_grid_link),
        route(GuiCommand::grid_link_off, &P::on_grid_link),
        route(KALP_SG_EDITOR_BUTTON::id_hover_changed, &P::on_button_hover),
        route(GuiCommand::knob_legend_enter, &P::on_knob_legend_enter),
        route(GuiCommand::add_shape_enter, &P::on_add_shape_enter),
        route(GuiCommand::shape_strip_enter, &P::on_shape_strip_enter),
        route(GuiCommand::close_button_enter, &P::on_close_button_enter),
        route(GuiCommand::morph_mode_off, &P::on_morph_mode),
        route(GuiCommand::morph_mode_smooth, &P::on_morph_mode),
        route(GuiCommand::morph_mode_linear, &P::on_morph_mode),
        route(GuiCommand::plus_press, &P::on_plus_press),
        route(KALP_SHAPE_PREVIEW_CONTAINER::id_delete_morph_shape, &P::on_delete_flagged_shape),
        route(tessmar::gui::KALP_ARRAY::id_order_changed, &P::on_strip_order_changed),
        route(GuiCommand::strip_select, &P::on_strip_select),
        route(GuiCommand::strip_select_right, &P::on_strip_menu),
        route(GuiCommand::pencil_peak_on_grid, &P::on_pencil_peak),
        route(GuiCommand::pencil_peak_free, &P::on_pencil_peak),
        route(KALP_KNOB_SHOW::value_id_base + SGC_MORPH, &P::on_morph_knob),
        route(KALP_KNOB_SHOW::release_id_base + SGC_MORPH, &P::on_morph_knob),
        route(KALP_KNOB_SHOW::click_id_base + SGC_MORPH, &P::on_morph_knob_click),
        route(KALP_SHAPE_PREVIEW_CONTAINER::id_speed_changed, &P::on_shape_speeds_changed),
    };
    // A repeated id would leave one of its rows without effect, so duplicates stop the build.
    static_assert(tessmar::gui::routes_are_distinct(routes), "one row per command id");
    return routes;
}

void KALP_SG_EDITOR_TOOLS::on_redraw_shape(int id)
{
    // Id 2 also tells the window that the pencil changed; id 0 redraws without that message.
    Update_SHAPE_DRAW(id == 2);
}

void KALP_SG_EDITOR_TOOLS::on_pass_to_window(int id)
{
    post_to_window(id);
}

// Chooses a tool for good, unlike the modifier keys, by storing it in tool_index. The window gets
// the original id and the engine gets the curve view's number for the tool.
void KALP_SG_EDITOR_TOOLS::on_tool(int id)
{
    // The curve view numbers its tools in another order than the buttons.
    static constexpr std::array<int, 6> tool_numbers { 0, 1, 4, 2, 3, 5 };
    // The "all" variant has a higher id and is clamped to the block editor, so both press the same
    // button. Without this the index would run past tool_numbers.
    const int k = std::min(id, static_cast<int>(GuiCommand::tool_block_editor)) - id_tool_base;
    tool_index = k;
    press_tool_button(k);
    post_to_window(id);
    // Button 2, the step pencil, is sent as 4, and buttons 3 and 4 as 2 and 3. pencil_button_of()
    // holds the reverse mapping, so the tables must be changed as a pair.
    send_to(sg_target(), posts::set_pencil_mode { .index = tool_numbers[static_cast<size_t>(k)] });
    if (Button::is_pencil_template(k))
        Update_SHAPE_DRAW(true);
    update_visible_elements();
}

void KALP_SG_EDITOR_TOOLS::on_snap(int id)
{
    post_to_window(id);
    send_to(sg_target(), posts::set_grid_snap { .index = id == id_snap_on ? 1 : 0 });
}

// Handles the four arrow commands of the grid buttons. The X ids must not lie above grid_x_up and
// the Y ids must, as that comparison selects the axis.
void KALP_SG_EDITOR_TOOLS::on_grid_step(int id)
{
    const bool x = id <= GuiCommand::grid_x_up;
    const int count = buttons[x ? KALP_SG_EDITOR_BUTTON::kind_grid_x : KALP_SG_EDITOR_BUTTON::kind_grid_y]->value;
    const int v = (id == GuiCommand::grid_x_down || id == GuiCommand::grid_y_down) ? ladder_down(count, shift_held)
                                                                                   : ladder_up(count, shift_held);
    set_grid(x, v);
    post_to_window(id_grid_changed);
}

// Switches the axis link and records it locally at once, since set_grid() reads the flag from
// there. Linking copies the X count to Y: 16 and 6 become 16 and 16. Unlinking changes neither
// count.
void KALP_SG_EDITOR_TOOLS::on_grid_link(int id)
{
    const auto target = sg_target();
    const int on = id == GuiCommand::grid_link_on ? 1 : 0;
    send_to(target, posts::set_grid_link { .index = on });
    if (sg != nullptr && sg->data != nullptr)
        sg->data->SG_GRID_XY_LINK = on;
    buttons[KALP_SG_EDITOR_BUTTON::kind_grid_link]->state = on;
    buttons[KALP_SG_EDITOR_BUTTON::kind_grid_link]->repaint();
    if (on == 1)
    {
        const int v = buttons[KALP_SG_EDITOR_BUTTON::kind_grid_x]->value;
        auto& y = *buttons[KALP_SG_EDITOR_BUTTON::kind_grid_y];
        y.value = v;
        y.repaint();
        send_to(target, posts::set_grid_y { .index = v });
        if (sg != nullptr && sg->data != nullptr)
            sg->data->SG_GRID_Y = v;
    }
    post_to_window(id_grid_changed);
}

void KALP_SG_EDITOR_TOOLS::on_button_hover(int)
{
    show_button_help();
}

void KALP_SG_EDITOR_TOOLS::on_knob_legend_enter(int)
{
    // Only the morph legend has a help text. The argument includes the legend's children, so the
    // pointer may be on the knob inside it.
    if (knobs[SGC_MORPH]->isMouseOver(true))
        help(TRANS("SHAPE SELECT"), TRANS("Morph (SHIFT to see points)"), 43);
}

void KALP_SG_EDITOR_TOOLS::on_add_shape_enter(int)
{
    help(TRANS("ADD NEW SHAPE"), TRANS("duplicate, or right-click(+alt,+shift) to init"), 42);
}

void KALP_SG_EDITOR_TOOLS::on_shape_strip_enter(int)
{
    help(TRANS("SHAPE MANAGER"), TRANS("(Drag to exchange)"), 40);
}

void KALP_SG_EDITOR_TOOLS::on_close_button_enter(int)
{
    help(TRANS("CLOSE"), TRANS("(Keyboard ESC if in pref)"), 41);
}

void KALP_SG_EDITOR_TOOLS::on_morph_mode(int id)
{
    // The mode is the distance from morph_mode_off, which requires the three ids to be consecutive
    // in the order off, smooth, linear.
    send_to(sg_target(), posts::set_morph_mode { .index = id - GuiCommand::morph_mode_off });
}

void KALP_SG_EDITOR_TOOLS::on_plus_press(int)
{
    add_shape();
}

// Deletes the shape whose tile asked for it. The command names no tile, so the flag is looked up
// among the previews. A single remaining shape cannot be deleted.
void KALP_SG_EDITOR_TOOLS::on_delete_flagged_shape(int)
{
    const int tiles = shape_strip.tile_count();
    if (tiles < 2)
        return;
    const int flagged = take_delete_request(previews, kPreviews);
    // The index is checked against the present tile count, as the message may arrive after the
    // strip has changed. An extra of 1 asks for an undo snapshot.
    if (flagged >= 0 && flagged < tiles)
        send_to(sg_target(), posts::delete_shape { .index = flagged, .extra = 1 });
}

// Sends the strip's new order after a drag. The count is clamped to the order array's size, and
// fewer than two tiles have nothing to reorder.
void KALP_SG_EDITOR_TOOLS::on_strip_order_changed(int)
{
    const int m = std::clamp(shape_strip.unit_count, 0, static_cast<int>(shape_strip.unit_order.size()));
    if (m < 2)
        return;
    // The post carries a bare pointer, so the order goes out in an array of its own, apart from
    // later moves in the strip.
    auto* order = new int[static_cast<size_t>(m)];
    std::copy_n(shape_strip.unit_order.begin(), m, order);
    send_to(sg_target(), posts::reorder_shapes { .index = m, .payload = order });
}

void KALP_SG_EDITOR_TOOLS::on_strip_select(int)
{
    // The selected index can be negative or out of date when the queued command arrives, so it is
    // checked before sending.
    if (shape_strip.selected_index >= 0 && shape_strip.selected_index < shape_strip.tile_count())
        send_to(sg_target(), posts::select_shape { .index = shape_strip.selected_index });
}

void KALP_SG_EDITOR_TOOLS::on_strip_menu(int)
{
    open_delete_menu();
}

void KALP_SG_EDITOR_TOOLS::on_pencil_peak(int id)
{
    pencil->peak_on_grid = id == GuiCommand::pencil_peak_on_grid;
    Update_SHAPE_DRAW(true);
}

// Movement and release share a handler because both send the knob's slot and value; the id decides
// which post is used.
void KALP_SG_EDITOR_TOOLS::on_morph_knob(int id)
{
    if (id == KALP_KNOB_SHOW::value_id_base + SGC_MORPH)
        send_to(sg_target(), posts::set_input_knob { .index = SGC_MORPH, .value = knobs[SGC_MORPH]->value });
    else
        send_to(sg_target(), posts::release_input_knob { .index = SGC_MORPH, .value = knobs[SGC_MORPH]->value });
}

void KALP_SG_EDITOR_TOOLS::on_morph_knob_click(int)
{
    send_to(sg_target(), posts::connect_modulator { .index = SGC_MORPH, .extra = knobs[SGC_MORPH]->toggled });
}

// The command does not say which tile changed, so each one is asked, and a post goes out for those
// that report a new speed.
void KALP_SG_EDITOR_TOOLS::on_shape_speeds_changed(int)
{
    const int tiles = shape_strip.tile_count();
    for (int k = 0; k < std::min(tiles, kPreviews); ++k)
        if (auto& p = previews[static_cast<size_t>(k)]; p != nullptr && p->take_speed_change())
            send_to(sg_target(), posts::set_shape_speed { .index = k, .value = p->shape_speed() });
}

// The item numbers 1 to 3 are the ones confirm_delete() and deletions_for() test for. "Before" is
// disabled on the first shape and "After" on the last; "Other" needs no test because the menu is
// opened for at least two shapes.
void KALP_SG_EDITOR_TOOLS::build_delete_menu(juce::PopupMenu& menu, int i, int c)
{
    menu.addItem(1, TRANS("Delete Before..."), i > 0);
    menu.addSeparator();
    menu.addItem(2, TRANS("Delete Other shapes..."), true);
    menu.addSeparator();
    menu.addItem(3, TRANS("Delete After..."), i < c - 1);
}

std::vector<KALP_SG_EDITOR_TOOLS::Deletion> KALP_SG_EDITOR_TOOLS::deletions_for(int item, int i, int c)
{
    // Each deletion moves the later shapes down, so the same index is deleted again and again; the
    // first one takes the snapshot that undoes them all.
    std::vector<Deletion> out;
    if (item == 2 || item == 3)
        for (int k = 0; k < c - i; ++k)
            out.push_back({ i + 1, k == 0 ? 1 : 0 });
    // The shapes in front go last, because removing them earlier would move the kept shape down
    // and make index i wrong for the ones behind it. With item 1 and i at 2 the entries are { 0, 1
    // } and { 0, 0 }. For item 2 the snapshot was already taken by the first entry above.
    if (item == 1 || item == 2)
        for (int k = 0; k < i; ++k)
            out.push_back({ 0, item == 1 && k == 0 ? 1 : 0 });
    return out;
}

void KALP_SG_EDITOR_TOOLS::open_delete_menu()
{
    const int c = shape_strip.tile_count();
    const int i = shape_strip.selected_index;
    if (i < 0 || i >= c)
        return;
    // Sent before the count is tested, so a right click selects the shape even when there is
    // nothing to delete and no menu opens.
    send_to(sg_target(), posts::select_shape { .index = i });
    if (c < 2)
        return;
    tessmar::gui::CustomPopupMenu menu;
    build_delete_menu(menu, i, c);
    // The menu answers later, when the panel may already be gone; the safe pointer then reads as
    // null.
    juce::Component::SafePointer<KALP_SG_EDITOR_TOOLS> safe(this);
    const auto generation = strip_generation;
    menu.show_async(juce::PopupMenu::Options(),
                    [safe, generation, i, c](int item)
                    {
                        // A choice about a strip that has changed since is about other shapes.
                        if (item != 0 && safe != nullptr && safe->strip_generation == generation)
                            safe->confirm_delete(item, i, c);
                    });
}

// Asks for confirmation of a menu choice. The number in the text comes from the index and count
// taken when the menu opened, which the generation check has shown to be still valid. An unknown
// item opens no box.
void KALP_SG_EDITOR_TOOLS::confirm_delete(int item, int i, int c)
{
    juce::String title, text;
    if (item == 1)
    {
        title = TRANS("Delete Before this shape ?");
        text = TRANS("The ") + juce::String(i) +
               TRANS(" shapes before this one will be deleted.\n\n Press OK to proceed.");
    }
    else if (item == 2)
    {
        title = TRANS("Delete Other shapes ?");
        text = TRANS("The ") + juce::String(c - 1) + TRANS(" other shapes will be deleted.\n\nPress OK to proceed.");
    }
    else if (item == 3)
    {
        title = TRANS("Delete After this shape ?");
        text = TRANS("The ") + juce::String(c - i - 1) +
               TRANS(" shapes after this one will be deleted.\n\n Press OK to proceed.");
    }
    else
    {
        return;
    }
    juce::Component::SafePointer<KALP_SG_EDITOR_TOOLS> safe(this);
    const auto generation = strip_generation;
    // Tells whether the panel still exists with the same strip. It is handed to the box and tested
    // once more on the answer, because a rebuild while the box is open gives the indices another
    // meaning.
    auto current = [safe, generation] { return safe != nullptr && safe->strip_generation == generation; };
    tessmar::gui::AsyncBoxes::show_ok_cancel(
        juce::MessageBoxIconType::NoIcon, title, text, current,
        [safe, current, deletions = deletions_for(item, i, c)](bool ok)
        {
            if (!ok || !current())
                return;
            // Taken once so that all deletions reach the same generator, even though each may
            // bring about a change of the strip.
            const auto target = safe->sg_target();
            for (const auto& d : deletions)
                safe->send_to(target, posts::delete_shape { .index = d.shape, .extra = d.snapshot });
        });
}

// Derives the current shape from the morph position, as the one nearest to it. Without a generator
// it returns 0, which callers use as a plain index.
int KALP_SG_EDITOR_TOOLS::current_shape_index() const
{
    if (sg == nullptr || sg->data == nullptr)
        return 0;
    return tessmar::nearest_shape_index(sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH], sg->shape_count());
}

void KALP_SG_EDITOR_TOOLS::help(const juce::String& title, const juce::String& detail, int index)
{
    help_line->set_Current_Help(title + "\n" + detail, index);
}

void KALP_SG_EDITOR_TOOLS::show_button_help()
{
    // The entries follow the button kinds, since the index of the hovered button selects the text.
    // A new kind needs its entry at the same place.
    static constexpr std::array<std::pair<const char*, const char*>, kButtons> texts { {
        { "POINT EDITOR", "(RIGHTCLICK on screen)" },
        { "LINE PENCIL", "(COMMAND)" },
        { "STEP PENCIL", "(ALT)" },
        { "DECAY PENCIL", "" },
        { "ATTACK PENCIL", "" },
        { "SELECT - BLOCK EDITOR", "(RIGHTCLICK on screen)" },
        { "SNAP TO GRID", "(SHIFT)" },
        { "SNAP GRID X", "Left=Down / Right=Up / Shift=fine" },
        { "X & Y GRID LINK", "" },
        { "SNAP GRID Y", "Left=Down / Right=Up / Shift=fine" },
        { "MORPH MODE", "(Off / Smooth / Linear)" },
        { "RANDOM RE-ORDER", "(STEP RANDOM KEEP)" },
        { "RANDOM CURVE", "(STEP RANDOM FEW)" },
        { "RANDOM SEQUENCE", "(STEP RANDOM MORE)" },
        { "RANDOMIZE", "(STEP RANDOM FULL)" },
        { "SMOOTH", "" },
        { "NORMALIZE", "" },
        { "DOUBLE", "" },
        { "MIRROR", "" },
        { "SIMPLIFY / ALT=ALL", "SHIFT=CHOP ON GRID X" },
        { "OPTIMIZE MORPHS", "SHIFT=GRID / ALT=ALL POINTS" },
        { "ROLL POINTS LEFT", "SHIFT=ROLL ON GRID" },
        { "ROLL POINTS RIGHT", "SHIFT=ROLL ON GRID" },
        { "FLIP VERTICAL", "" },
        { "FLIP HORIZONTAL", "" },
        { "COPY", "" },
        { "PASTE", "(can paste from other TORV)" },
        { "LOAD MORPH", "" },
        { "SAVE MORPH", "" },
        { "UNDO", "" },
        { "REDO", "" },
    } };
    // Takes the first button that reports a hover. If there is none, the help line keeps its last
    // text, but the caption index below is still cleared.
    int found = -1;
    for (int k = 0; k < kButtons && found < 0; ++k)
        if (buttons[static_cast<size_t>(k)] != nullptr && buttons[static_cast<size_t>(k)]->hover != 0)
            found = k;
    if (found >= 0)
    {
        const auto& [title, detail] = texts[static_cast<size_t>(found)];
        help(juce::translate(title), juce::translate(detail), found);
    }
    // Only the operation buttons (11..28) give the curve view a caption.
    const int operation = found >= 11 && found <= 28 ? found : -1;
    // Posts only when the index changes, so moving between buttons without a caption sends
    // nothing.
    if (operation != hovered_operation)
    {
        hovered_operation = operation;
        post_to_window(id_hovered_operation);
    }
}

// Adds a shape based on the current one, the mouse button deciding how. When every preview slot is
// in use it only signals a flash.
void KALP_SG_EDITOR_TOOLS::add_shape()
{
    if (shape_strip.tile_count() >= kPreviews)
    {
        send(posts::signal<PostCode::request_flash_reselect> {});
        return;
    }
    // The buttons as they are now: a click handled after its release adds nothing.
    const auto mods = tessmar::gui::GuiClock::modifiers_realtime();
    // The level tells the engine what to create: 0 for a left click, which duplicates, and for a
    // right click 1 plain, 1.5 with alt and 2 with shift. Shift wins over alt, and the left button
    // over the right. The initial -1 means that no button is down and no shape is added.
    float level = -1.0f;
    if (mods.isLeftButtonDown())
        level = 0.0f;
    else if (mods.isRightButtonDown())
        level = mods.isShiftDown() ? 2.0f : mods.isAltDown() ? 1.5f : 1.0f;
    if (level >= 0.0f)
    {
        send_to(sg_target(), posts::add_shape { .index = current_shape_index(), .value = level });
    }
    // Queued whether or not a shape was added, provided the strip was not full.
    post_to_window(GuiCommand::drawing_fade);
}

void KALP_SG_EDITOR_TOOLS::set_Preference(int index, bool on)
{
    // The wheel and the hidden pointer reach the slot knobs only, not the pencil knobs.
    if (index != tessmar::kPrefMouseWheel && index != tessmar::kPrefMouseHide)
        return;
    for (auto& legend : knobs)
        (index == tessmar::kPrefMouseWheel ? legend->knob->wheel_enabled : legend->knob->hide_cursor) = on;
}

// Finds the button for a stored pencil mode, the reverse of the table in on_tool(): mode 4 gives
// button 2, and button 2 sends mode 4. A mode outside 0 to 5 gives -1, which the caller reads as
// no button.
int KALP_SG_EDITOR_TOOLS::pencil_button_of(int mode) noexcept
{
    constexpr std::array<int, 6> button { 0, 1, 3, 4, 2, 5 };
    return mode >= 0 && mode < 6 ? button[static_cast<size_t>(mode)] : -1;
}

// Carries the two length knobs into the pencil and lets it recompute. The lengths must be stored
// before update_from_current_tools(), or that call would work with the previous ones. The flag
// decides whether the window hears of the change.
void KALP_SG_EDITOR_TOOLS::Update_SHAPE_DRAW(bool post)
{
    auto& first = *pencil_models[0];
    auto& second = *pencil_models[1];
    pencil->attack_length = first.value;
    pencil->decay_length = second.value;
    first.shown_value = first.value;
    second.shown_value = second.value;
    pencil->update_from_current_tools();
    repaint();
    if (post)
        post_to_window(id_pencil_changed);
    update_visible_elements();
}

// Lights the stored tool again and announces it, after a borrowed tool or a reset. An index
// outside the six tools changes nothing.
void KALP_SG_EDITOR_TOOLS::restore_from_clicked()
{
    if (tool_index < Button::kind_point_editor || tool_index > Button::kind_block_editor)
        return;
    press_tool_button(tool_index);
    post_to_window(id_tool_base + tool_index);
}

// Sets the morph knob to the generator's current position. The generator and its data must not be
// null; both callers test this first.
void KALP_SG_EDITOR_TOOLS::bind_morph_knob()
{
    auto& host = *knobs[SGC_MORPH];
    const float v = sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH];
    if (host.value != v)
    {
        // The legend, its record and the knob's last drag value are set together, so none of them
        // holds on to the earlier position.
        host.value = host.record->value = host.knob->last_drag_value = v;
        host.knob->repaint();
        host.repaint();
    }
}

// Replaces all tiles with new ones for the bound generator and leaves the strip empty when there
// is none.
void KALP_SG_EDITOR_TOOLS::rebuild_previews()
{
    // Makes a delete menu or box that is still open refer to a past strip, so its answer is
    // discarded.
    ++strip_generation;
    // Comes before the previews are released, because the strip holds plain pointers to them.
    shape_strip.clear_tiles();
    // A tile's flash and close button carry over to the new tile at its place.
    std::array<float, kPreviews> flashes {};
    std::array<bool, kPreviews> closes {};
    for (size_t i = 0; i < previews.size(); ++i)
        if (auto& p = previews[i])
        {
            flashes[i] = p->flash_level();
            closes[i] = p->close_shown();
            p.reset();
        }
    if (sg == nullptr)
        return;
    const auto id = sg_identity();
    // Room for ten: further shapes get no tile.
    const int n = std::min(sg->shape_count(), kPreviews);
    for (int k = 0; k < n; ++k)
    {
        auto& p = previews[static_cast<size_t>(k)];
        p = std::make_unique<KALP_SHAPE_PREVIEW_CONTAINER>(sg, id[0], id[1], id[2], id[3], k, curves);
        // The strip gets a plain pointer and the unique_ptr keeps ownership. The tile is bound
        // first and given the carried-over close button and flash afterwards, so binding cannot
        // undo them.
        shape_strip.COMP_ADD(p.get(), k);
        p->update_SG_Current(sg, true);
        p->show_close(closes[static_cast<size_t>(k)]);
        p->follow_speed_display(show_speeds);
        p->keep_flash(flashes[static_cast<size_t>(k)]);
    }
    // Done once after the loop, when the final number of tiles is known.
    shape_strip.refresh_comp_sizes();
}

// Binds the panel to a generator, or to none, and brings each control to its stored state. It may
// also be called with a new copy of the same generator, so leftovers from the previous one are
// cleared rather than assumed absent.
void KALP_SG_EDITOR_TOOLS::update_SG_Current(SG* sg_)
{
    // A value the window showed in the title belonged to the gesture on the old copy.
    title_value_shown = false;
    if (sg_ != nullptr && sg_->data != nullptr)
        for (int j = 0; j < kKnobs; ++j)
        {
            auto& host = *knobs[static_cast<size_t>(j)];
            // A slot value of -1 means that no modulator is connected. The legend is laid out
            // again as well as repainted when this changes.
            const bool connected = sg_->data->SGC_P[j] != -1;
            if (connected != host.connected)
            {
                host.connected = connected;
                host.repaint();
                host.resized();
            }
        }
    sg = sg_;
    rebuild_previews();
    // Cleared before the early return, so a panel without a generator shows no echo icon and takes
    // no clicks on it.
    echo_available = false;
    if (sg == nullptr || sg->data == nullptr)
        return;
    const auto& d = *sg->data;
    kind_selector->set_current_selection(d.SG_MODE); // clamped to the items

    // A new generator starts with the point editor; its own pencil mode may pick another tool below.
    tool_index = Button::kind_point_editor;
    // A key that is still held is seen as newly pressed on the next timer tick, which applies its
    // tool to the new generator too.
    shift_held = alt_held = command_held = false;
    auto set_state = [](KALP_SG_EDITOR_BUTTON& b, int state)
    {
        if (b.state != state)
        {
            b.state = state;
            b.repaint();
        }
    };
    // The tool buttons, snap and the grid buttons.
    for (int k = Button::kind_point_editor; k <= Button::kind_grid_y; ++k)
        set_state(*buttons[static_cast<size_t>(k)], 0);

    // Falls back to the colour of the generator's level when it has none of its own. This is the
    // accent; the button's base colour is set in update_visible_elements().
    buttons[KALP_SG_EDITOR_BUTTON::kind_block_editor]->accent =
        d.SG_COLOR_[12] != 0 ? juce::Colour(d.SG_COLOR_[12]) : tessmar::editor::_get_Level_Color(d.SG_COLOR_DEFAULT);
    // A zero entry leaves the buttons with the background they already have.
    if (d.SG_COLOR_[3] != 0)
    {
        const auto c = juce::Colour(d.SG_COLOR_[3]).withSaturation(0.5f);
        // Divides each channel by 3.3 and drops the fraction, so 200 becomes 60. Alpha is passed
        // through unchanged.
        const auto dark = [](juce::uint8 v) { return static_cast<juce::uint8>(static_cast<float>(v) / 3.3f); };
        const juce::Colour background(dark(c.getRed()), dark(c.getGreen()), dark(c.getBlue()), c.getAlpha());
        for (auto& b : buttons)
        {
            b->background = background;
            b->repaint();
        }
    }
    bind_morph_knob();

    // A mode that maps to no button leaves all six tool buttons released. Otherwise the window is
    // told which tool is active, as after a click.
    if (const int kind = pencil_button_of(d.SG_PENCIL_MODE); kind >= 0)
    {
        set_state(*buttons[static_cast<size_t>(kind)], 1);
        post_to_window(id_tool_base + kind);
    }
    set_state(*buttons[KALP_SG_EDITOR_BUTTON::kind_snap], d.SG_GRID_SNAP == 1 ? 1 : 0);
    // Stored values other than 1 and 2 count as off.
    set_state(*buttons[KALP_SG_EDITOR_BUTTON::kind_morph_mode], d.SG_SHAPE_MORPH_MODE == 1   ? 1
                                                                : d.SG_SHAPE_MORPH_MODE == 2 ? 2
                                                                                             : 0);
    buttons[KALP_SG_EDITOR_BUTTON::kind_grid_x]->value = d.SG_GRID_X;
    buttons[KALP_SG_EDITOR_BUTTON::kind_grid_y]->value = d.SG_GRID_Y;
    buttons[KALP_SG_EDITOR_BUTTON::kind_grid_x]->repaint();
    buttons[KALP_SG_EDITOR_BUTTON::kind_grid_y]->repaint();
    set_state(*buttons[KALP_SG_EDITOR_BUTTON::kind_grid_link], d.SG_GRID_XY_LINK == 1 ? 1 : 0);
    update_visible_elements();
    // The echo is offered only if the final label contains this tag. The length is bounded as for
    // the title, so an unterminated buffer is not overrun.
    echo_available = juce::String::fromUTF8(d.SG_FINAL_LABEL, static_cast<int>(strnlen(d.SG_FINAL_LABEL, SG_TEXT_SIZE)))
                         .contains(":OUTVISU");
    // Needed after the rebuild, because the new shape count can change the strip width and
    // everything placed beside it.
    resized();
    repaint();
}

// Follows a change of morph position without rebuilding the tiles: the knob is updated if it is
// free, then the tiles and the strip are redrawn.
void KALP_SG_EDITOR_TOOLS::reset_SG_SHAPE_SELECT()
{
    auto& host = *knobs[SGC_MORPH];
    // The knob follows the morph position except while the user turns it.
    if (sg != nullptr && sg->data != nullptr && !host.knob->is_dragged())
    {
        bind_morph_knob();
        const float v = sg->data->SGC_GUI_CURRENT_IN[SGC_MORPH];
        // Compared on its own, because bind_morph_knob() does not write the shown value and
        // returns without effect when the legend already holds the position.
        if (host.record->shown_value != v)
        {
            host.record->shown_value = v;
            host.knob->repaint();
            host.repaint();
        }
    }
    for (int i = 0; i < shape_strip.tile_count(); ++i)
        if (auto* tile = shape_strip.tile_component(i))
            tile->repaint();
    shape_strip.repaint();
    shape_strip.resized();
}

// Returns to the point editor and tells the window, as a click on that button would; unlike
// on_tool(), it sends no post to the engine.
void KALP_SG_EDITOR_TOOLS::reset_tool()
{
    tool_index = Button::kind_point_editor;
    restore_from_clicked();
    repaint();
}

void KALP_SG_EDITOR_TOOLS::mode_changed()
{
    update_visible_elements();
    // The pencil is recomputed without a message to the window, since no pencil setting was
    // changed by the user.
    Update_SHAPE_DRAW(false);
    resized();
    repaint();
}

// Takes a snapshot of all slot values from the engine. Values are compared with those in the
// legends, so an unchanged snapshot causes no repaint.
void KALP_SG_EDITOR_TOOLS::take_knob_state(const SG_EDITOR_SGC_FOR_GUI_UPDATE& state)
{
    const bool has_mix = state.store_present != 0;
    for (int i = 0; i < kKnobs; ++i)
    {
        // The MORPH knob shows the mix position while the generator has a mix shape.
        if (i == SGC_MORPH && has_mix)
            continue;
        auto& legend = *knobs[static_cast<size_t>(i)];
        auto& knob = *legend.knob;
        const float value = state.slot_values[i];
        const float second = state.slot_display_values[i];
        bool changed = false;
        // While a knob is dragged the user's value stands. Afterwards the next snapshot that
        // differs is accepted again.
        if (!knob.is_dragged() && value != legend.value)
        {
            // The record gets both its value and its shown value, so the knob draws the new
            // position at once.
            legend.value = legend.record->value = legend.record->shown_value = value;
            changed = true;
        }
        // Taken even during a drag, because this value is separate from the one the user is
        // setting.
        if (second != legend.second_value)
        {
            legend.second_value = legend.record->second_value = second;
            changed = true;
        }
        // Only the knob draws these values: its own area, not the whole panel.
        if (changed)
            knob.repaint();
    }
}

// Replaces the text and restarts the label from full visibility, so a message that arrives while
// another is fading is not shown half faded.
void KALP_SG_EDITOR_TOOLS::show_message(const juce::String& text)
{
    if (message_label == nullptr)
        return;
    message_label->text = text;
    message_label->visibility = 4.0f;
    message_label->fade_in = 0;
}
