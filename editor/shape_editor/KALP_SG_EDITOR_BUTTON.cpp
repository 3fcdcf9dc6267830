/*
 * Draws the shape editor's tool buttons and its close cross, and turns mouse events on them into
 * command messages for the parent component. One button class serves every kind of tool: the kind
 * picks the help text, the command and the icon from a table, and branches on the kind cover what
 * differs. A press maps the kind, the current state and the modifiers to an id, posts it, and only
 * then moves the state on and repaints. Painting goes from back to front: face and outline, label,
 * icon from the picture sheet, then a drawn glyph for kinds that have no sheet cell.
 */
#include "KALP_SG_EDITOR_BUTTON.h"

#include "gui_command_ids.h"

#include "gui/embedded_pictures.h"
#include "gui/fonts.h"

#include <algorithm>
#include <array>

namespace
{

// One row of the kind table. A cell of -1 means the sheet has no picture for the kind; otherwise
// it is the column in the sheet, counted from 0.
struct KindInfo
{
    const char* help;
    // Reaches the parent only through the default case of press_id. Kinds with a case of their own
    // there, such as snap or simplify, take their ids from that case, so changing this field alone
    // does not change what they post.
    int left_id;
    int cell;
};

// Indexed by the kind value, so the rows must stay in the order of the kind constants; a row put
// in the wrong place gives every kind after it the wrong help, command and icon.
constexpr std::array<KindInfo, KALP_SG_EDITOR_BUTTON::kinds> kKinds { {
    { "POINT EDITOR", GuiCommand::tool_point_editor, 3 },
    { "LINE PENCIL", GuiCommand::tool_line_pencil, 1 },
    { "STEP PENCIL", GuiCommand::tool_step_pencil, 2 },
    { "DECAY PENCIL", GuiCommand::tool_decay_pencil, -1 },
    { "ATTACK PENCIL", GuiCommand::tool_attack_pencil, -1 },
    { "SELECT - BLOCK EDITOR", GuiCommand::tool_block_editor, 11 },
    { "SNAP TO GRID", GuiCommand::snap_on, 7 },
    { "SNAP GRID X", GuiCommand::grid_x_down, 5 },
    { "X & Y GRID LINK", GuiCommand::grid_link_on, 4 },
    { "SNAP GRID Y", GuiCommand::grid_y_down, 6 },
    { "MORPH MODE", GuiCommand::morph_mode_smooth, -1 },
    { "RANDOM RE-ORDER", GuiCommand::op_random_reorder, -1 },
    { "RANDOM CURVE", GuiCommand::op_random_curve, -1 },
    { "RANDOM SEQUENCE", GuiCommand::op_random_sequence, -1 },
    { "RANDOMIZE", GuiCommand::op_randomize, -1 },
    { "SMOOTH", GuiCommand::op_smooth, 19 },
    { "NORMALIZE", GuiCommand::op_normalize, 18 },
    { "DOUBLE", GuiCommand::op_double, 12 },
    { "MIRROR", GuiCommand::op_mirror, 13 },
    { "SIMPLIFY / ALT=ALL", GuiCommand::op_simplify, -1 },
    { "OPTIMIZE MORPHS", GuiCommand::optimise_morphs, -1 },
    { "ROLL POINTS LEFT", GuiCommand::op_roll_left, 8 },
    { "ROLL POINTS RIGHT", GuiCommand::op_roll_right, 9 },
    { "FLIP VERTICAL", GuiCommand::op_flip_vertical, 10 },
    { "FLIP HORIZONTAL", GuiCommand::op_flip_horizontal, 11 },
    { "COPY", GuiCommand::copy_shape, 14 },
    { "PASTE", GuiCommand::paste_shape, 15 },
    { "LOAD MORPH", GuiCommand::load_morph, 16 },
    { "SAVE MORPH", GuiCommand::save_morph, 17 },
    { "UNDO", GuiCommand::undo, 20 },
    { "REDO", GuiCommand::redo, 21 },
} };

// Guards each table lookup; the test for negative values has to come before the cast to size_t,
// which would turn -1 into a huge index.
bool valid_kind(int kind) noexcept
{
    return kind >= 0 && kind < KALP_SG_EDITOR_BUTTON::kinds;
}

// Takes 0 for pure orange and 1 for pure yellow; 0.5 gives the even mix used by most glyphs.
juce::Colour orange_yellow(float towards_yellow)
{
    return juce::Colours::orange.interpolatedWith(juce::Colours::yellow, towards_yellow);
}

// Each channel moved 1.7 of the way from its distance to white towards white.
juce::Colour brightened(juce::Colour c)
{
    // Divides the distance to white by 2.7, so 255 stays 255, 120 becomes 255 - 135 / 2.7 = 205
    // and 0 becomes 160. The result stays within 160 to 255 and fits the byte.
    auto up = [](juce::uint8 v) { return static_cast<juce::uint8>(255.0f - (255.0f - static_cast<float>(v)) / 2.7f); };
    return juce::Colour(up(c.getRed()), up(c.getGreen()), up(c.getBlue()), c.getAlpha());
}

// Takes centre and radius where JUCE wants a corner and a size, and fills with whatever colour the
// caller has set.
void dot(juce::Graphics& g, float x, float y, float r)
{
    g.fillEllipse(x - r, y - r, 2.0f * r, 2.0f * r);
}

} // namespace

// The cell is looked up once here and paint reads the stored value; an unknown kind gets -1 and so
// no icon. Both initialisers use the parameter, so they do not depend on the order of the members.
KALP_SG_EDITOR_BUTTON::KALP_SG_EDITOR_BUTTON(int kind_)
    : kind(kind_)
    , icon_cell(icon_cell_of(kind_))
{
}

const char* KALP_SG_EDITOR_BUTTON::help_title(int k) noexcept
{
    return valid_kind(k) ? kKinds[static_cast<size_t>(k)].help : "";
}

int KALP_SG_EDITOR_BUTTON::icon_cell_of(int k) noexcept
{
    return valid_kind(k) ? kKinds[static_cast<size_t>(k)].cell : -1;
}

// Expects the state from before the press: snap at 0 yields snap_on, at 1 snap_off. An unknown
// kind yields 0.
int KALP_SG_EDITOR_BUTTON::press_id(int k, int from_state, bool right, bool shift, bool alt) noexcept
{
    if (!valid_kind(k))
        return 0;
    switch (k)
    {
        case kind_snap:
            return from_state == 0 ? GuiCommand::snap_on : GuiCommand::snap_off;
        case kind_grid_link:
            return from_state == 0 ? GuiCommand::grid_link_on : GuiCommand::grid_link_off;
        case kind_morph_mode:
            // Cycles off, smooth, linear, off. mouseDown steps the state through 0, 1, 2, 0 in the
            // same order, and label() names the state reached, so the three must change together.
            return from_state == 0   ? GuiCommand::morph_mode_smooth
                   : from_state == 1 ? GuiCommand::morph_mode_linear
                                     : GuiCommand::morph_mode_off;
        case kind_grid_x:
            return right ? GuiCommand::grid_x_up : GuiCommand::grid_x_down;
        case kind_grid_y:
            return right ? GuiCommand::grid_y_up : GuiCommand::grid_y_down;
        case kind_double:
            return right ? GuiCommand::op_double_right : GuiCommand::op_double;
        case kind_simplify:
            // Shift is tested first, so Shift and Alt together give the on-grid variant.
            return shift ? GuiCommand::op_simplify_on_grid : alt ? GuiCommand::simplify_all : GuiCommand::op_simplify;
        default:
            return kKinds[static_cast<size_t>(k)].left_id;
    }
}

juce::String KALP_SG_EDITOR_BUTTON::label() const
{
    switch (kind)
    {
        case kind_point_editor:
            return "Points";
        case kind_block_editor:
            return "Select\n& Rate";
        case kind_grid_x:
        case kind_grid_y:
            return juce::String(value);
        case kind_morph_mode:
            return state == 1 ? "SMOOTH" : state == 2 ? "LINEAR" : "OFF";
        case kind_load_morph:
            return "Load";
        case kind_save_morph:
            return "Save";
        case kind_undo:
            return "Undo";
        case kind_redo:
            return "Redo";
        default:
            return {};
    }
}

// postCommandMessage only queues the id; the parent handles it later from the message loop, when
// the calling mouse handler has already finished its changes. Without a parent nothing is sent.
void KALP_SG_EDITOR_BUTTON::post(int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id);
}

void KALP_SG_EDITOR_BUTTON::mouseEnter(const juce::MouseEvent&)
{
    if (is_operation(kind))
        post(id_operation_enter);
    else if (is_clipboard(kind))
        post(id_clipboard_enter);
    // Posted before hover is set, yet the parent already finds hover at 1, because the message is
    // delivered after this handler returns.
    post(id_hover_changed);
    hover = 1;
    repaint();
}

void KALP_SG_EDITOR_BUTTON::mouseExit(const juce::MouseEvent&)
{
    post(id_leave);
    post(id_hover_changed);
    hover = 0;
    repaint();
}

void KALP_SG_EDITOR_BUTTON::mouseDown(const juce::MouseEvent& event)
{
    const auto& mods = event.mods;
    // Must run before the state changes below, since press_id reads the old state; the other way
    // round, switching snap on would post snap_off.
    post(press_id(kind, state, mods.isRightButtonDown(), mods.isShiftDown(), mods.isAltDown()));
    if (kind == kind_snap || kind == kind_grid_link)
        state = state == 0 ? 1 : 0;
    else if (kind == kind_morph_mode)
        state = state == 0 ? 1 : state == 1 ? 2 : 0;
    else
        state = 1;
    repaint();
}

// Only momentary kinds spring back on release; the toggles and the other kinds keep the state that
// mouseDown gave them.
void KALP_SG_EDITOR_BUTTON::mouseUp(const juce::MouseEvent&)
{
    if (is_momentary(kind))
    {
        state = 0;
        repaint();
    }
}

void KALP_SG_EDITOR_BUTTON::paint(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // The inset is 5 % of the height on all four sides: a 100 x 40 button has p = 2 and a box of
    // 96 x 36. The clamps below keep the box from going negative when the button is much narrower
    // than tall.
    const float p = 0.05f * h;
    const float bw = std::max(w - 2.0f * p, 0.0f);
    const float bh = std::max(h - 2.0f * p, 0.0f);
    const juce::Rectangle<float> box(p, p, bw, bh);
    const bool on = state != 0;

    g.setFont(tessmar::gui::font("Tahoma", 0.34f * h));
    const juce::Colour face = !on                         ? juce::Colour(off_face)
                              : kind == kind_block_editor ? brightened(accent)
                                                          : juce::Colour(on_face);
    // A lit button draws its outline in the face colour, so the outline disappears and hovering
    // makes no visible difference; only an unlit one brightens under the mouse.
    const juce::Colour outline =
        !on ? juce::Colours::white.withAlpha(static_cast<juce::uint8>(hover != 0 ? 0xff : 0x70)) : face;
    const juce::Colour text = on ? juce::Colours::black : juce::Colours::white;

    if (is_circle(kind))
    {
        // The radius comes from the height alone, so a wide button shows a centred circle with
        // free space at both sides.
        const float r = 0.5f * bh;
        const auto centre = box.getCentre();
        g.setColour(face);
        g.fillEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
        g.setColour(outline);
        g.drawEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.0f);
        const float r2 = 0.85f * r;
        g.drawEllipse(centre.x - r2, centre.y - r2, 2.0f * r2, 2.0f * r2, 1.0f);
    }
    else
    {
        // More than half the box height of 0.9 h, which gives the morph mode button fully round
        // ends; other boxes have square corners.
        const float corner = kind == kind_morph_mode ? 0.48f * h : 0.0f;
        g.setColour(face);
        g.fillRoundedRectangle(box, corner);
        g.setColour(outline);
        g.drawRoundedRectangle(box, corner, 1.0f);
    }

    // The last comparison takes in every kind from kind_load_morph upwards, so it depends on the
    // order of the kind constants.
    const bool has_label = kind == kind_point_editor || kind == kind_block_editor || kind == kind_snap ||
                           kind == kind_grid_x || kind == kind_grid_y || kind == kind_morph_mode ||
                           kind >= kind_load_morph;
    if (has_label)
    {
        // Leaves room for the icon at the left: at 100 x 40 the text area starts at 2 + 0.73 * 36
        // = 28.28 and is 60 wide.
        juce::Rectangle<float> area(p + 0.73f * bh, p, std::max(bw - bh, 0.0f), bh);
        auto just = juce::Justification::centredRight;
        if (kind == kind_morph_mode)
        {
            area.setX(p + 0.6f * bh);
            just = juce::Justification::centred;
        }
        else if (is_history(kind))
        {
            // Widens the area by 0.14 bh at each end: in the 100 x 40 example it runs from 23.24
            // to 93.32 instead of 28.28 to 88.28.
            area = area.withX(area.getX() - 0.14f * bh).withWidth(area.getWidth() + 0.28f * bh);
        }
        g.setColour(text);
        // This label holds a line break and needs the call that can set two lines; the others stay
        // on one line and end in an ellipsis when too long.
        if (kind == kind_block_editor)
            g.drawFittedText(label(), area.toNearestInt(), just, 2);
        else
            g.drawText(label(), area, just, true);
    }

    if (icon_cell >= 0)
    {
        const float side = std::max(0.68f * bh, 0.0f);
        // On a round face the icon keeps its place in the circle when the button is wider than tall.
        const float shift = is_circle(kind) ? 0.5f * (bw - bh) : 0.0f;
        const float x = p + shift + (is_history(kind) ? 0.116f : 0.24f) * bh;
        const float y = p + 0.16f * bh;
        // Fetched at the first paint that needs an icon and then kept; while the image is invalid,
        // each such paint tries again and draws no picture.
        if (!_sheet.isValid())
            _sheet = tessmar::gui::tool_sheet();
        const juce::Image& sheet = _sheet;
        if (sheet.isValid())
        {
            // A sheet cell is an opaque square that reaches past the inner ring on the right: on a
            // round face it is clipped inside that ring, so both rings stay whole.
            juce::Graphics::ScopedSaveState keep(g);
            if (is_circle(kind))
            {
                const float r = 0.85f * 0.5f * bh - 1.5f;
                const auto centre = box.getCentre();
                juce::Path inside;
                inside.addEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
                g.reduceClipRegion(inside);
            }
            g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
            // The source is a 64 pixel square, with the lit pictures in the top row and the unlit
            // ones below: cell 20 unlit is read from x = 1280, y = 64.
            g.drawImage(sheet, juce::roundToInt(x), juce::roundToInt(y), juce::roundToInt(side), juce::roundToInt(side),
                        icon_cell * 64, on ? 0 : 64, 64, 64);
        }
        if (kind == kind_block_editor)
        {
            g.setColour(outline);
            g.drawRect(juce::Rectangle<float>(x, y, side, side), 1.0f);
        }
    }

    // Comes last so that the glyph lies on top, and outside the icon branch because the kinds it
    // draws have cell -1.
    paint_glyph(g, face);
}

// Places everything by the full width and height, not the inset box. The face colour is passed in
// so that parts of a glyph can look cut out.
void KALP_SG_EDITOR_BUTTON::paint_glyph(juce::Graphics& g, juce::Colour face) const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const bool on = state != 0;
    const auto half_mix = orange_yellow(0.5f);
    if (is_pencil_template(kind))
    {
        const float lw = 0.046f * h;
        // The peak sits above one end of the base, which makes one of the two lines vertical: for
        // decay at w = 100 the path rises at x = 28, then falls to x = 72.
        const float peak_x = kind == kind_decay_pencil ? 0.28f * w : 0.72f * w;
        g.setColour(on ? juce::Colours::darkgrey : juce::Colours::lightgrey);
        g.drawLine(0.28f * w, 0.7f * h, peak_x, 0.3f * h, lw);
        g.drawLine(peak_x, 0.3f * h, 0.72f * w, 0.7f * h, lw);
        const float r = 0.0704f * w;
        g.setColour(face);
        // Blanks the middle of the slanted line, which passes through the button's centre, so the
        // ring drawn next looks hollow.
        dot(g, 0.5f * w, 0.5f * h, r);
        g.setColour(on ? juce::Colours::darkgrey : half_mix);
        g.drawEllipse(0.5f * w - r, 0.5f * h - r, 2.0f * r, 2.0f * r, 0.7f * lw);
    }
    else if (kind == kind_morph_mode)
    {
        const float r = 0.12f * h;
        for (const float cy : { 0.36f * h, 0.66f * h })
        {
            if (on)
            {
                g.setColour(juce::Colours::grey);
                dot(g, 0.22f * w, cy, r);
            }
            else
            {
                g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x4c)));
                g.drawEllipse(0.22f * w - r, cy - r, 2.0f * r, 2.0f * r, 0.03f * h);
            }
        }
    }
    else if (is_die(kind))
    {
        const float side = 0.5f * h;
        const juce::Colour body = on     ? juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xc7))
                                  : step ? half_mix.withAlpha(static_cast<juce::uint8>(0xe0))
                                         : juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xe0));
        g.setColour(body);
        g.fillRoundedRectangle(0.5f * w - 0.5f * side, 0.5f * h - 0.5f * side, side, side, 0.095f * h);
        // The pips take the face colour, so they look like holes through the die.
        g.setColour(face);
        const float cx = 0.5f * w, cy = 0.5f * h, dx = 0.1f * h, dy = 0.1175f * h, r = 0.043f * h;
        // One, two, four and six pips.
        if (kind == kind_random_reorder)
            dot(g, cx, cy, r);
        // The pips add up: each later die kind keeps those of the earlier ones from here on. This
        // relies on the order reorder, curve, sequence, randomize.
        if (kind >= kind_random_curve)
        {
            dot(g, cx - dx, cy - dy, r);
            dot(g, cx + dx, cy + dy, r);
        }
        if (kind >= kind_random_sequence)
        {
            dot(g, cx + dx, cy - dy, r);
            dot(g, cx - dx, cy + dy, r);
        }
        if (kind == kind_randomize)
        {
            dot(g, cx - dx, cy, r);
            dot(g, cx + dx, cy, r);
        }
    }
    else if (kind == kind_simplify)
    {
        const float c = 0.31f * h, r = 0.043f * h;
        // With h = 40, c is 12.4 and the five points lie 4.34 apart, from 8.68 left of the centre
        // to 8.68 right of it.
        const std::array<float, 5> xs { 0.5f * w - 0.7f * c, 0.5f * w - 0.35f * c, 0.5f * w, 0.5f * w + 0.35f * c,
                                        0.5f * w + 0.7f * c };
        const std::array<float, 5> ys { 0.5f * h - 0.5f * c, 0.5f * h + 0.1f * c, 0.5f * h - 0.3f * c,
                                        0.5f * h + 0.2f * c, 0.5f * h + 0.3f * c };
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x94)));
        for (const float x : xs)
            g.drawLine(x, 0.5f * h - 0.8f * c, x, 0.5f * h + 0.8f * c, 1.2f);
        g.setColour(orange_yellow(0.58f));
        // Stops one short because each step also reads the next point. The dots follow in their
        // own loop so that they cover the line joints.
        for (size_t i = 0; i + 1 < xs.size(); ++i)
            g.drawLine(xs[i], ys[i], xs[i + 1], ys[i + 1], 1.2f);
        for (size_t i = 0; i < xs.size(); ++i)
            dot(g, xs[i], ys[i], r);
    }
    else if (kind == kind_optimise_morphs)
    {
        const float r = 0.043f * h;
        g.setColour(half_mix);
        // Draws the same falling, then level line twice, one above the other; for h = 40 the upper
        // one goes from y = 12.6 down to 18.04 and stays there.
        for (const float y0 : { 0.4f * h, 0.6f * h })
        {
            const std::array<juce::Point<float>, 3> pts { juce::Point<float>(0.5f * w - 0.217f * h, y0 - 0.085f * h),
                                                          juce::Point<float>(0.5f * w, y0 + 0.051f * h),
                                                          juce::Point<float>(0.5f * w + 0.217f * h, y0 + 0.051f * h) };
            g.drawLine(juce::Line<float>(pts[0], pts[1]), 1.2f);
            g.drawLine(juce::Line<float>(pts[1], pts[2]), 1.2f);
            for (const auto& q : pts)
                dot(g, q.x, q.y, r);
        }
    }
}

void KALP_SG_EDITOR_CLOSE::mouseEnter(const juce::MouseEvent&)
{
    hover = 1;
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id_enter);
    repaint();
}

void KALP_SG_EDITOR_CLOSE::mouseExit(const juce::MouseEvent&)
{
    hover = 0;
    repaint();
}

// Acts on the press, not the release, and only asks the parent to close; the button itself changes
// nothing.
void KALP_SG_EDITOR_CLOSE::mouseDown(const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage(id_close);
}

void KALP_SG_EDITOR_CLOSE::paint(juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float p = 0.05f * h;
    const float bw = std::max(w - 2.0f * p, 0.0f);
    const float bh = std::max(h - 2.0f * p, 0.0f);
    g.setColour(hover != 0 ? juce::Colours::white : juce::Colour(0xff808080));
    // The two diagonals of the inset box form the cross, with a stroke that grows with the height:
    // 4.5 pixels for a 40 pixel button.
    g.drawLine(p, p, p + bw, p + bh, bh / 8.0f);
    g.drawLine(p + bw, p, p, p + bh, bh / 8.0f);
}

namespace tessmar::gui
{
// Paint reads this picture as 64 pixel cells in two rows; the highest cell in the kind table is
// 21, so it has to cover 1408 x 128 pixels.
juce::Image tool_sheet()
{
    return embedded_image("alltools_png");
}
} // namespace tessmar::gui
