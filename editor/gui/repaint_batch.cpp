#include "repaint_batch.h"

#include <cstdint>
#include <vector>

namespace tessmar::gui::repaint_batch
{

namespace
{

// Two requests in one window become one area while that paints at most this many pixels more than
// the two apart: a few microseconds of filling against a copy to the screen and its reply.
constexpr int64_t kMergeSlackPixels = 16384;

int64_t pixels(const juce::Rectangle<int>& r) noexcept
{
    return static_cast<int64_t>(r.getWidth()) * r.getHeight();
}

struct Pending
{
    juce::Component::SafePointer<juce::Component> window;
    juce::Rectangle<int> area;
};

struct Batch
{
    Batch() { pending.reserve(16); }
    std::vector<Pending> pending;
    int depth = 0;
    Painter painter = nullptr;
    PainterDone done = nullptr;
};

Batch& batch()
{
    static Batch b;
    return b;
}

// The area component.repaint(area) would hand to its top-level component `top`, clipped to each
// component's bounds on the way and told to the cached images there, as JUCE does; empty when it
// would paint nothing (a hidden component, or a cached image that keeps the request).
juce::Rectangle<int> area_in_top(juce::Component& component, juce::Rectangle<int> area, juce::Component*& top)
{
    juce::Component* c = &component;
    for (;;)
    {
        if (!c->isVisible())
            return {};
        area = area.getIntersection(c->getLocalBounds());
        if (area.isEmpty())
            return {};
        juce::Component* parent = c->getParentComponent();
        if (parent == nullptr)
            break;
        if (auto* cached = c->getCachedComponentImage(); cached != nullptr && !cached->invalidate(area))
            return {};
        // A child's own coordinates are its parent's moved by its position, unless it is transformed.
        area = c->isTransformed() ? parent->getLocalArea(c, area) : area + c->getPosition();
        c = parent;
    }
    top = c;
    return area;
}

} // namespace

void set_painter(Painter painter, PainterDone done) noexcept
{
    batch().painter = painter;
    batch().done = painter != nullptr ? done : nullptr;
}

void open() noexcept
{
    ++batch().depth;
}

void close()
{
    Batch& b = batch();
    if (b.depth == 0 || --b.depth > 0)
        return;
    if (b.pending.empty())
        return;
    for (const auto& p : b.pending)
        if (auto* window = p.window.getComponent())
            if (b.painter == nullptr || !b.painter(*window, p.area))
                window->repaint(p.area);
    b.pending.clear();
    if (b.done != nullptr)
        b.done();
}

void repaint(juce::Component& component, juce::Rectangle<int> area)
{
    Batch& b = batch();
    if (b.depth == 0)
    {
        component.repaint(area);
        return;
    }
    juce::Component* top = nullptr;
    const auto r = area_in_top(component, area, top);
    if (r.isEmpty())
        return;
    for (auto& p : b.pending)
    {
        if (p.window.getComponent() != top)
            continue;
        const auto both = p.area.getUnion(r);
        if (pixels(both) <= pixels(p.area) + pixels(r) + kMergeSlackPixels)
        {
            p.area = both;
            return;
        }
    }
    b.pending.push_back(Pending { top, r });
}

} // namespace tessmar::gui::repaint_batch
