/*
 * Takes a snapshot of a generator's curves and morph mode, tells later whether the generator still
 * holds them, and can put them back. A snapshot keeps the segments of its curves end to end in one
 * vector, and each curve holds its start and count there. Taking and comparing both skip null
 * shapes and null segments, so a null entry alone does not count as a change.
 */
#include "drawn_curves.h"

#include "SG.h"

#include <cctype>
#include <cstring>

namespace tessmar
{

namespace
{

// The panel matches label tags ignoring case; read in place, as the state copy runs on the audio thread.
bool label_has(const char* label, std::size_t size, const char* tag) noexcept
{
    const std::size_t n = std::strlen(tag);
    // Bounds the scan to the array, so a label that fills it without a terminator is not read past
    // its end.
    const std::size_t length = strnlen(label, size);
    // Adding n on the left avoids an unsigned wrap: with an 8-character tag and a 3-character
    // label, 0 + 8 <= 3 fails at once, where length - n would be huge.
    for (std::size_t i = 0; i + n <= length; ++i)
    {
        std::size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(label[i + k])) ==
                            std::tolower(static_cast<unsigned char>(tag[k])))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

} // namespace

bool has_editable_curves(const SG_Data& m) noexcept
{
    if (m.SG_IS_PANEL_LAYER != 0)
        return false;
    // The display kinds the panel element feed shows as a curve (follow or morph mix).
    const bool display =
        m.SG_GUI_SHOWS_AS == 4 || (m.SG_GUI_SHOWS_AS == 5 && (m.SG_MODE == 0 || m.SG_MODE == 1 || m.SG_MODE == 4));
    return display && !label_has(m.SG_FINAL_LABEL, sizeof m.SG_FINAL_LABEL, ":NOEDIT:");
}

StructureCurves StructureCurves::of(const SG& s)
{
    // Needs s.data set; matches instead answers false without it.
    StructureCurves c;
    const SG_Data& d = *s.data;
    c.rk = d.ID_RK;
    c.lv = d.ID_LV;
    c.fx = d.ID_FX;
    c.sg = d.ID_SG;
    c.morph_mode = d.SG_SHAPE_MORPH_MODE;
    for (int i = 0; i < s.shape_count(); ++i)
    {
        const KALP_SHAPE_Store* shape = (*s.SG_LFO_SHAPE)[size_t(i)];
        if (shape == nullptr)
            continue;
        // The start is the vector's size before this curve's segments go in, and the count follows
        // from the growth: curves of 3 and 2 segments get start 0, count 3 and start 3, count 2.
        Curve k { shape->ST, shape->SP, shape->LI, c.segments.size(), 0 };
        if (shape->segments != nullptr)
            for (const KALP_SHAPE_SEGMENT_Store* seg : *shape->segments)
                if (seg != nullptr)
                    c.segments.push_back(*seg);
        k.segments = c.segments.size() - k.first_segment;
        c.curves.push_back(k);
    }
    return c;
}

bool StructureCurves::is_of(const SG_Data& d) const noexcept
{
    return d.ID_RK == rk && d.ID_LV == lv && d.ID_FX == fx && d.ID_SG == sg;
}

bool StructureCurves::matches(const SG& s) const noexcept
{
    if (s.data == nullptr || s.data->SG_SHAPE_MORPH_MODE != morph_mode)
        return false;
    // Counts non-null shapes apart from i: for A, null, B the shape B is compared with curves[1].
    std::size_t k = 0;
    for (int i = 0; i < s.shape_count(); ++i)
    {
        const KALP_SHAPE_Store* shape = (*s.SG_LFO_SHAPE)[size_t(i)];
        if (shape == nullptr)
            continue;
        if (k == curves.size())
            return false;
        const Curve& c = curves[k++];
        if (shape->ST != c.st || shape->SP != c.sp || shape->LI != c.li)
            return false;
        std::size_t j = 0;
        if (shape->segments != nullptr)
            for (const KALP_SHAPE_SEGMENT_Store* seg : *shape->segments)
            {
                if (seg == nullptr)
                    continue;
                if (j == c.segments)
                    return false;
                const KALP_SHAPE_SEGMENT_Store& t = segments[c.first_segment + j++];
                if (seg->x0 != t.x0 || seg->y0 != t.y0 || seg->c1 != t.c1 || seg->c2 != t.c2 || seg->x1 != t.x1 ||
                    seg->y1 != t.y1)
                    return false;
            }
        // Catches a shape with fewer segments than recorded; the test inside the loop catches one
        // with more.
        if (j != c.segments)
            return false;
    }
    return k == curves.size();
}

void StructureCurves::restore(SG& s) const
{
    if (s.SG_LFO_SHAPE == nullptr)
        s.SG_LFO_SHAPE = SG::new_shape_list();
    s.clear_SG_LFO_SHAPE();
    for (const Curve& c : curves)
    {
        auto* shape = new KALP_SHAPE_Store();
        shape->ST = c.st;
        shape->SP = c.sp;
        shape->LI = c.li;
        // Each segment is a fresh copy, so the snapshot stays intact and can be restored again.
        for (std::size_t j = 0; j < c.segments; ++j)
            shape->push_segment(new KALP_SHAPE_SEGMENT_Store(segments[c.first_segment + j]));
        s.SG_LFO_SHAPE->push_back(shape);
    }
    // A snapshot without curves leaves one default shape rather than an empty list.
    if (s.SG_LFO_SHAPE->empty())
        s.SG_LFO_SHAPE->push_back(SG::new_default_shape());
    s.data->SG_SHAPE_MORPH_MODE = morph_mode;
}

} // namespace tessmar
