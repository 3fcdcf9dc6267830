// The curve view under a recording parent on the shared hand clock, for the curve view's tests.
#pragma once

#include "../editor/post_fixtures.h"
#include "curve_fixtures.h"
#include "fast_Bezier.h"
#include "gui/gui_clock.h"
#include "recording_parent.h"
#include "shape_editor/KALP_SG_EDITOR_CURVE_VIEW.h"

#include <memory>
#include <vector>
#include "curve_view_access.h"

namespace curve_view_fixture
{

using tessmar_test::RecordingParent;
using Ids = std::vector<int>;

// One hand clock for the whole run: views tick from it, each from its own last tick.
inline tessmar::gui::ManualGuiClock& shared_clock()
{
    static tessmar::gui::ManualGuiClock clock;
    return clock;
}

inline fast_Bezier& curves()
{
    return tessmar_test::shared_evaluator();
}

// A store of straight segments through the given points (x ascending), handles in the middle.
inline KALP_SHAPE_Store* store_through(const std::vector<std::pair<float, float>>& p)
{
    auto* s = new KALP_SHAPE_Store();
    for (size_t i = 0; i + 1 < p.size(); ++i)
        s->push_segment(
            new KALP_SHAPE_SEGMENT_Store(p[i].first, p[i].second, 0.5f, 0.5f, p[i + 1].first, p[i + 1].second));
    return s;
}

// A view of the given size bound to a one-shape generator (mode 1, identity 0/36/2/5), under a
// visible recording parent, its own timer stopped: the tests tick it by hand.
struct ViewFixture
{
    explicit ViewFixture(int w = 1000, int h = 600, KALP_SHAPE_Store* shape = nullptr)
        : sg(tessmar_test::make_sg(1, 1))
    {
        if (shape != nullptr)
        {
            delete (*sg->SG_LFO_SHAPE)[0];
            (*sg->SG_LFO_SHAPE)[0] = shape;
        }
        auto& d = *sg->data;
        d.ID_LV = 36;
        d.ID_FX = 2;
        d.ID_SG = 5;
        d.SG_GRID_X = 16;
        d.SG_GRID_Y = 16;
        d.SGC_GUI_CURRENT_IN[SGC_RATE] = 1.0f; // no bar shading unless a test asks
        view = std::make_unique<KALP_SG_EDITOR_CURVE_VIEW>(sg.get(), &curves());
        view->stopTimer();
        parent.setSize(w, h);
        parent.setVisible(true);
        parent.addAndMakeVisible(*view);
        view->setBounds(0, 0, w, h);
        view->update_SG_Current(sg.get());
        tick(0);
    }

    // One timer tick `ms` after the last.
    void tick(uint32_t ms)
    {
        clock.advance(ms);
        view->timerCallback();
    }
    void run(uint32_t ms, uint32_t step = 5)
    {
        for (uint32_t t = 0; t < ms; t += step)
            tick(step);
    }

    Ids posted()
    {
        tessmar_test::deliver_posts();
        return parent.take();
    }

    juce::Image paint()
    {
        juce::Image image(juce::Image::ARGB, std::max(1, view->getWidth()), std::max(1, view->getHeight()), true);
        juce::Graphics g(image);
        view->paint(g);
        return image;
    }

    const juce::Image& layer(int i) { return CurveViewAccess::layers(*view).layer(static_cast<size_t>(i)); }

    // Component pixels of a curve position (x, value).
    juce::Point<float> at(float x, float value) const
    {
        const auto& v = *view;
        const float W = static_cast<float>(v.getWidth()), H = static_cast<float>(v.getHeight());
        const float px = W * (((x - v.zoom_window().current()[0]) / v.zoom_window().span() - 0.5f) *
                                  tessmar::editor::CurveZoomWindow::display_factor_x +
                              0.5f);
        const float py = H * (((1.0f - value) - 0.5f) * v.zoom_window().display_factor_y() + 0.5f);
        return { px, py };
    }

    // A mouse event at p; a dragged one starts at the last press.
    juce::MouseEvent event(juce::Point<float> p, juce::ModifierKeys mods, int clicks = 1, bool dragged = false) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(),
                                now, dragged ? down : p, now, clicks, dragged);
    }

    tessmar::gui::ManualGuiClock& clock = shared_clock();
    std::unique_ptr<SG> sg;
    RecordingParent parent;
    std::unique_ptr<KALP_SG_EDITOR_CURVE_VIEW> view;
    juce::Point<float> down; // the last press, in component pixels
};

inline int alpha(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha();
}

} // namespace curve_view_fixture
