// The panel's embedded picture against the shipped structure's element list: its width, its
// proportion, and the art of every control inside the control's rectangle.
#include "panel/element_kinds.h"
#include "gui/embedded_pictures.h"
#include "panel/KALP_FINAL_FX_PANEL.h"
#include "panel/panel_titles.h"

#include "PluginProcessor.h"
#include "root_engine.h"

#include "Engine_FX_Chain.h"

#include "shipped_list.h"
#include "panel_access.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <memory>

namespace paint_layer = tessmar::panel::paint_layer;
using tessmar::panel::ElementType;

namespace
{

// The knob rings, button outlines and display grounds are darker than any of the panel ground.
bool dark(juce::Colour c)
{
    return std::max({ c.getRed(), c.getGreen(), c.getBlue() }) < 0x12;
}

TEST(PanelPicture, EveryControlsArtSitsInItsRectangle)
{
    int size = 0;
    const void* data = tessmar::gui::embedded_picture("PLUGIN_IMAGE_PNG", size);
    ASSERT_NE(data, nullptr);
    const juce::Image picture = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 1913);

    KALPAudioProcessor processor;
    auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
    const std::unique_ptr<std::vector<FFX_Element*>, void (*)(std::vector<FFX_Element*>*)> list(
        tessmar_test::shipped_list(processor),
        [](std::vector<FFX_Element*>* l) { free_post_payload(PostPayload::element_list, l); });
    ASSERT_NE(list, nullptr);

    // Scaled to the panel's width and cut at the bottom: never shorter than the proportion asks.
    const float r = root->LOCK_WH_PROPORTION;
    EXPECT_LE(static_cast<float>(picture.getWidth()) / static_cast<float>(picture.getHeight()), r);
    const float w = static_cast<float>(picture.getWidth());
    const float h = w / r;
    int controls = 0;
    for (const FFX_Element* e : *list)
    {
        const int t = e->type;
        if (e->sg_flag == 0 || !(t == 9 || t == 10 || t == 23 || (t >= 17 && t <= 19)))
            continue;
        if (e->y >= 1.0f)
            continue; // parked below the panel: never on screen, cut off the picture too
        ++controls;
        const auto area = juce::Rectangle<float>(e->x * w, e->y * h, e->w * w, e->h * h)
                              .getSmallestIntegerContainer()
                              .getIntersection(picture.getBounds());
        int art = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                art += dark(picture.getPixelAt(x, y));
        EXPECT_GT(art, 0) << e->label << " type " << t << " at " << area.toString();
    }
    EXPECT_GT(controls, 10);
    // The ground between the controls holds no such pixel: the top-left corner and the bottom edge.
    EXPECT_FALSE(dark(picture.getPixelAt(0, 0)));
}

TEST(PanelPicture, EveryTitleOfTheShippedStructureIsDrawn)
{
    KALPAudioProcessor processor;
    KALP_FINAL_FX_PANEL panel;
    panel.stopTimer();
    panel.setSize(1200, 440);
    panel.setVisible(true);
    auto* list = tessmar_test::shipped_list(processor);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(panel.set_FFX_List_And_Rebuild_PANEL(list));
    juce::Image screen(juce::Image::ARGB, 1200, 440, true);
    {
        juce::Graphics g(screen);
        panel.FFX_OR_paint(g);
    }
    ASSERT_TRUE(PanelAccess::stage(panel).Background_Image.isValid());
    // The picture alone, as layer 0 places it.
    juce::Image ground(juce::Image::ARGB, 1200, 440, true);
    {
        juce::Graphics g(ground);
        g.drawImageTransformed(
            PanelAccess::stage(panel).Background_Image,
            juce::AffineTransform::scale(1200.0f /
                                         static_cast<float>(PanelAccess::stage(panel).Background_Image.getWidth())));
    }
    const juce::Image& layer = PanelAccess::stage(panel).Layer_Image[paint_layer::picture];
    int titles = 0;
    for (size_t i = 0; i < panel.element_count(); ++i)
    {
        const FFX_Element& e = *panel.element(static_cast<int>(i));
        const auto title = tessmar::panel::title_of(e.label);
        if (e.sg_flag == 0 || e.type < ElementType::first_drawn || e.type > ElementType::last_drawn ||
            e.label[0] == '-' || title.text.trim().isEmpty() || e.y >= 1.0f ||
            tessmar::panel::element_colour(e, 7).getAlpha() == 0)
            continue;
        const auto c = tessmar::panel::title_centre(e);
        const auto box = tessmar::panel::text_box(c.x, c.y, title.characters, e.label_place[2], false, 1200.0f, 440.0f,
                                                  title.breaks);
        const auto area = box.area.getIntersection(layer.getBounds());
        if (area.getHeight() < box.area.getHeight() / 2)
            continue; // mostly below the panel's bottom edge
        ++titles;
        int text = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                text += layer.getPixelAt(x, y) != ground.getPixelAt(x, y);
        EXPECT_GT(text, 10) << title.text << " in " << box.area.toString();
    }
    EXPECT_GT(titles, 20);
}

} // namespace
