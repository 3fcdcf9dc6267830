// A software renderer behind a context that only hands calls on: painted through it, components
// take none of the editor's own pixel paths (which look for JUCE's renderer) and draw with JUCE's
// plain calls only.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tessmar_test
{

// Owns a JUCE software renderer and passes each drawing, clip and state call straight to it,
// handing back whatever it returns. Clip, transform, fill and font therefore live in the inner
// renderer alone, and saveState and restoreState have to be paired as on the renderer itself.
// Because the renderer is a member and not a base class, a cast of this context to the renderer's
// type fails, which is what sends components down their plain path.
struct PlainContext : juce::LowLevelGraphicsContext
{
    // juce::Image is a counted handle to shared pixels, so painting shows up in the caller's image
    // without copying anything back.
    explicit PlainContext(const juce::Image& image)
        : inner(image)
    {
    }

    bool isVectorDevice() const override { return inner.isVectorDevice(); }
    void setOrigin(juce::Point<int> o) override { inner.setOrigin(o); }
    void addTransform(const juce::AffineTransform& t) override { inner.addTransform(t); }
    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle(const juce::Rectangle<int>& r) override { return inner.clipToRectangle(r); }
    bool clipToRectangleList(const juce::RectangleList<int>& r) override { return inner.clipToRectangleList(r); }
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { inner.excludeClipRectangle(r); }
    void clipToPath(const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath(p, t); }
    void clipToImageAlpha(const juce::Image& i, const juce::AffineTransform& t) override
    {
        inner.clipToImageAlpha(i, t);
    }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects(r); }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }
    void saveState() override { inner.saveState(); }
    void restoreState() override { inner.restoreState(); }
    void beginTransparencyLayer(float opacity) override { inner.beginTransparencyLayer(opacity); }
    void endTransparencyLayer() override { inner.endTransparencyLayer(); }
    void setFill(const juce::FillType& f) override { inner.setFill(f); }
    void setOpacity(float o) override { inner.setOpacity(o); }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality(q); }
    void fillAll() override { inner.fillAll(); }
    void fillRect(const juce::Rectangle<int>& r, bool replace) override { inner.fillRect(r, replace); }
    void fillRect(const juce::Rectangle<float>& r) override { inner.fillRect(r); }
    void fillRectList(const juce::RectangleList<float>& r) override { inner.fillRectList(r); }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override { inner.fillPath(p, t); }
    void drawImage(const juce::Image& i, const juce::AffineTransform& t) override { inner.drawImage(i, t); }
    void drawLine(const juce::Line<float>& l) override { inner.drawLine(l); }
    void setFont(const juce::Font& f) override { inner.setFont(f); }
    // The reference points into the inner renderer, so it must not be kept longer than this
    // context.
    const juce::Font& getFont() override { return inner.getFont(); }
    void drawGlyph(int glyph, const juce::AffineTransform& t) override { inner.drawGlyph(glyph, t); }
    // The result has to be passed on: on false, AttributedString lays the text out and draws it
    // itself, so a fixed true would lose the text.
    bool drawTextLayout(const juce::AttributedString& s, const juce::Rectangle<float>& r) override
    {
        return inner.drawTextLayout(s, r);
    }

    juce::LowLevelGraphicsSoftwareRenderer inner;
};

} // namespace tessmar_test
