// tessmar-panel-picture: draws the visual panel's picture from the shipped structure's element list,
// the unlit look of every control (knob bodies, button faces, display frames) on the panel ground,
// without titles (the panel draws those). The picture is 1913 pixels wide and as high as the
// structure's width-to-height proportion asks (rounded up, so it is never short of the panel).
//   tessmar-panel-picture OUTPUT.png
#include "Engine_FX_Chain.h"
#include "SG_Processor.h"
#include "catalogue/UnitText.h"
#include "default_structure.h"
#include "fast_Bezier.h"
#include "panel/layout_steps.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// The width is fixed and the height follows from the structure's proportion: at 6.5 the panel is
// 1913 / 6.5 = 294.3 pixels high and the image gets 295 rows.
constexpr int kWidth = 1913;

// The element list the engine sends to the editor for the shipped structure, with its proportion.
struct Feed
{
    // Stays null when the structure does not load or no element list is posted, which main reports
    // as failure. Otherwise the caller owns the list and must free it.
    std::vector<FFX_Element*>* list = nullptr;
    float proportion = 6.5f;
};

Feed element_list(const juce::File& scratch)
{
    // Declared before the slots and the chain because both are given its address, so it must
    // outlive them.
    fast_Bezier bezier;
    std::vector<SG_Processor*> slots;
    for (int i = 0; i < 18; ++i)
        slots.push_back(SG_Processor::make_constant(0.0f, &bezier));
    Feed feed;
    {
        // The inner block ends the chain's life before the slots it was given are deleted below.
        Engine_FX_Chain root(0, 0, -1, &bezier, &slots, nullptr);
        // Nothing of the build reaches the user's folders.
        root.PREFERENCES_FOLDER = scratch;
        root.PRESETS_FOLDER = scratch;
        root.prepareToPlay(44100.0, 512);
        auto doc = default_structure_document();
        if (doc != nullptr && root.load_KFX_document(doc.get(), &slots))
        {
            root.Rebuild_FX_and_send_to_GUI(false);
            std::vector<POST_RECORD*> posts;
            // Posts are gathered both after the rebuild and after the explicit send, so the loop
            // below looks for the list among the records of both.
            root.fill_all_posts(&posts);
            root.PANEL_Send_FFX_Data();
            root.fill_all_posts(&posts);
            for (auto* p : posts)
            {
                if (p->code == PostCode::element_list && p->payload != nullptr && feed.list == nullptr)
                {
                    // Only the first list is kept. Clearing the payload detaches it from its
                    // record, so deleting the record cannot take the list with it.
                    feed.list = static_cast<std::vector<FFX_Element*>*>(p->payload);
                    p->payload = nullptr;
                }
                POST_RECORD_delete(p);
            }
            // Copied while the chain still exists; if loading failed, the default of 6.5 stays.
            feed.proportion = root.LOCK_WH_PROPORTION;
        }
    }
    for (auto* s : slots)
        delete s;
    return feed;
}

void draw_knob(juce::Graphics& g, juce::Rectangle<float> r)
{
    // The size follows the width alone, the height only places the centre: an element 100 pixels
    // wide gets a radius of 100 * 0.262 * 1.12 = 29.3.
    const float radius = r.getWidth() * 0.262f * 1.12f;
    const auto c = r.getCentre();
    const juce::Rectangle<float> body(c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour(juce::Colour(0xff0b0d10));
    // The dark disc goes first, 12% of the radius larger on every side, so the body painted over
    // it leaves a ring.
    g.fillEllipse(body.expanded(radius * 0.12f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4a525c), c.x, body.getY(), juce::Colour(0xff1c2026), c.x,
                                           body.getBottom(), false));
    g.fillEllipse(body);
    g.setColour(juce::Colour(0xff5c6670));
    g.drawEllipse(body, std::max(1.0f, radius * 0.04f));
}

void draw_button(juce::Graphics& g, juce::Rectangle<float> r)
{
    // Trims 6% from each side: 100 x 50 becomes 88 x 44, and the corner radius is 0.18 * 44 = 7.9.
    const auto face = r.reduced(r.getWidth() * 0.06f, r.getHeight() * 0.06f);
    const float corner = std::min(face.getWidth(), face.getHeight()) * 0.18f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a4049), face.getX(), face.getY(), juce::Colour(0xff22262c),
                                           face.getX(), face.getBottom(), false));
    g.fillRoundedRectangle(face, corner);
    g.setColour(juce::Colour(0xff0b0d10));
    g.drawRoundedRectangle(face, corner, std::max(1.0f, face.getHeight() * 0.04f));
}

// A grid of buttons: one face per cell and, for the units whose grid names its choices, each cell's
// choice in dim grey (the lit cell is named again on its fill by the panel).
void draw_button_grid(juce::Graphics& g, const FFX_Element& e, float width, float height)
{
    const auto grid = tessmar::panel::button_grid(e.params);
    // The cells come back as fractions of the panel, like the element's own bounds, and are scaled
    // to pixels one by one below.
    const auto cells = tessmar::panel::button_cells(e.x, e.y, e.w, e.h, grid.columns, grid.rows, grid.extra,
                                                    e.params[tessmar::panel::layout::cell_pad_x],
                                                    e.params[tessmar::panel::layout::cell_pad_y]);
    const int n = static_cast<int>(cells.size());
    for (int s = 0; s < n; ++s)
    {
        const auto& c = cells[static_cast<size_t>(s)];
        const juce::Rectangle<float> r(c.x * width, c.y * height, c.w * width, c.h * height);
        draw_button(g, r);
        // The test for fewer than two cells also keeps n - 1 from being zero in the division
        // below.
        if (!tessmar::panel::unit_shows_choice_text(e.unit) || n < 2)
            continue;
        juce::String text;
        // Spreads the choices evenly over 0..1: five cells ask for 0, 0.25, 0.5, 0.75 and 1.
        UNIT_get_LABEL(true, text, e.unit, s == n - 1 ? 1.0f : static_cast<float>(s) / static_cast<float>(n - 1));
        g.setColour(juce::Colour(0xff8a929c));
        g.setFont(juce::Font(
            std::max(0.1f, r.getHeight() * 0.95f * e.params[tessmar::panel::layout::cell_text_size] + 1.0f)));
        g.drawFittedText(text, r.toNearestInt(), juce::Justification::centred, 2);
    }
}

void draw_display(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(juce::Colour(0xff07080a));
    g.fillRect(r);
    g.setColour(juce::Colour(0xff3c444e));
    g.drawRect(r, std::max(1.0f, r.getHeight() * 0.01f));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tessmar-panel-picture OUTPUT.png\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce_init;
    // createTempFile only picks an unused name, so the folder has to be made separately.
    const auto scratch = juce::File::createTempFile("panel-picture");
    scratch.createDirectory();
    const Feed feed = element_list(scratch);
    scratch.deleteRecursively();
    // Written as a negated comparison so that a NaN proportion is refused along with zero and
    // negative ones, before it is used as a divisor.
    if (feed.list == nullptr || !(feed.proportion > 0.0f))
    {
        std::fprintf(stderr, "tessmar-panel-picture: the structure gave no element list\n");
        return 1;
    }
    const float width = static_cast<float>(kWidth);
    const float height = width / feed.proportion; // the panel height the elements' fractions refer to
    // The image is not cleared on creation; the gradient fill below has to cover every pixel,
    // including the partial last row.
    juce::Image picture(juce::Image::RGB, kWidth, static_cast<int>(std::ceil(height)), false);
    {
        juce::Graphics g(picture);
        g.setGradientFill(
            juce::ColourGradient(juce::Colour(0xff2b3037), 0.0f, 0.0f, juce::Colour(0xff1a1d22), 0.0f, height, false));
        g.fillAll();
        for (const FFX_Element* e : *feed.list)
        {
            if (e == nullptr || e->sg_flag == 0)
                continue;
            const juce::Rectangle<float> r(e->x * width, e->y * height, e->w * width, e->h * height);
            // The type code picks the look, and types not listed here draw nothing. A type 23
            // element is a grid only with two or more cells, so that test must come before the
            // single button.
            if (e->type == 9 || e->type == 10)
                draw_display(g, r);
            else if (e->type >= 17 && e->type <= 19)
                draw_knob(g, r);
            else if (e->type == 23 && tessmar::panel::button_grid(e->params).cells() >= 2)
                draw_button_grid(g, *e, width, height);
            else if (e->type == 23)
                draw_button(g, r);
        }
    }
    // The list was taken out of its post, so it is freed here by payload kind, once nothing reads
    // the elements any more.
    free_post_payload(PostPayload::element_list, feed.list);
    juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    // FileOutputStream appends to an existing file, so without this a new picture would land
    // behind the old one's bytes.
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(picture, stream))
    {
        std::fprintf(stderr, "tessmar-panel-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
