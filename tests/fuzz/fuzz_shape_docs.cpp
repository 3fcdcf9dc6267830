// Fuzz target for the shape documents: the shape-file reader (binary XML behind the parser guard)
// and, on inputs that read as XML text, the shape, all-shapes, structure and preset element
// readers, followed by a write and a second read.
//
// Besides crashes and sanitizer reports, the target stops on any broken promise of the readers:
// a curve list left empty, a curve without segments, a segment value outside 0..1 or not finite,
// a knob position outside 0..1, a curve value that is not finite, or a curve that a second
// write-and-read changes.
#include "SG.h"
#include "docs/shape_files.h"
#include "docs/xml_guard.h"
#include "fast_Bezier.h"
#include "juce_xml_reference.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

void fail(const char* what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

bool in01(float v)
{
    return v >= 0.0f && v <= 1.0f; // false for NaN
}

fast_Bezier& evaluator()
{
    static auto* fb = new fast_Bezier();
    return *fb;
}

void check_curve(KALP_SHAPE_Store* s)
{
    if (s == nullptr || s->segments == nullptr || s->size() == 0)
        fail("curve without segments");
    if (!std::isfinite(s->ST) || !std::isfinite(s->SP))
        fail("ST or SP not finite");
    for (const auto* g : *s->segments)
    {
        if (g == nullptr)
            fail("empty segment entry");
        if (!in01(g->x0) || !in01(g->y0) || !in01(g->c1) || !in01(g->c2) || !in01(g->x1) || !in01(g->y1))
            fail("segment value outside 0..1");
    }
    for (float x : { 0.0f, 0.1f, 0.37f, 0.5f, 0.99f, 1.0f })
        if (!std::isfinite(s->get_value_at_X_Position(x, &evaluator())))
            fail("curve value not finite");
}

void check_generator(SG& sg)
{
    if (sg.shape_count() < 1)
        fail("generator without curves");
    for (auto* s : *sg.SG_LFO_SHAPE)
        check_curve(s);
    const auto& d = *sg.data;
    for (float p : { d.SG_GUI_POS_CURRENT_IN, d.SG_GUI_POS_CURRENT_OUT, d.SG_GUI_POS_FOLLOW_OUT, d.SG_GUI_POS_DEFAULT })
        if (!in01(p))
            fail("position outside 0..1");
    for (int i = 0; i < SGC_COUNT; ++i)
        if (!in01(d.SGC_GUI_CURRENT_IN[i]) || !in01(d.SGC_GUI_CURRENT_OUT[i]) || !in01(d.SGC_GUI_FOLLOW_OUT[i]))
            fail("slot value outside 0..1");
    for (float v : d.FFX_PARAM)
        if (!std::isfinite(v))
            fail("panel parameter not finite");
    if (!std::isfinite(d.SG_SYNC_BAR_IN_SECOND) || !std::isfinite(d.METAFLOAT) || !std::isfinite(d.SG_GUI_X) ||
        !std::isfinite(d.SG_MASTER_GUI_X))
        fail("number not finite");
    bool changed = false;
    sg.Update_SG_LFO_SHAPE_MORPHED(&changed, true);
}

void write_all(SG& sg, juce::XmlElement& all)
{
    all.setAttribute("HS", sg.shape_count());
    for (int i = 0; i < sg.shape_count(); ++i)
        sg.fill_XML_LFO_SHAPE(&all, i, "SH" + juce::String(i));
}

bool same_curve(const KALP_SHAPE_Store* a, const KALP_SHAPE_Store* b)
{
    if (a->ST != b->ST || a->SP != b->SP || a->LI != b->LI || a->size() != b->size())
        return false;
    for (int j = 0; j < a->size(); ++j)
    {
        const auto* p = (*a->segments)[size_t(j)];
        const auto* q = (*b->segments)[size_t(j)];
        if (p->x0 != q->x0 || p->y0 != q->y0 || p->c1 != q->c1 || p->c2 != q->c2 || p->x1 != q->x1 || p->y1 != q->y1)
            return false;
    }
    return true;
}

// Writing and reading again is a projection onto the file format: doing it twice gives the same
// curves as doing it once (a curve read from a file never wears down by being saved again).
void check_rewrite(SG& sg)
{
    juce::XmlElement first("all_shapes");
    write_all(sg, first);
    std::unique_ptr<SG> once(SG::create_new());
    once->load_XML_ALL_LFO_SHAPE(&first);
    if (once->shape_count() != sg.shape_count())
        fail("curve count changed by a rewrite");
    juce::XmlElement second("all_shapes");
    write_all(*once, second);
    std::unique_ptr<SG> twice(SG::create_new());
    twice->load_XML_ALL_LFO_SHAPE(&second);
    if (twice->shape_count() != once->shape_count())
        fail("curve count changed by a second rewrite");
    for (int i = 0; i < once->shape_count(); ++i)
        if (!same_curve((*once->SG_LFO_SHAPE)[size_t(i)], (*twice->SG_LFO_SHAPE)[size_t(i)]))
            fail("curve changed by a second write");
}

struct SGDeleter
{
    void operator()(SG* sg) const { delete sg; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The shape-file path: bytes as a file holds them.
    if (auto* s = sgxml::read_shape_file_bytes(data, size))
    {
        check_curve(s);
        delete s;
    }

    // The element readers, on inputs that are XML text the guard lets through.
    if (size == 0 || !sgxml::xml_text_is_safe(reinterpret_cast<const char*>(data), size))
        return 0;
    // The parser reads up to the first zero byte, and only that much was checked.
    const auto text_size = ::strnlen(reinterpret_cast<const char*>(data), size);
    if (text_size == 0)
        return 0;
    const auto root = juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(data), int(text_size)));
    if (root == nullptr)
        return 0;
    const bool flag = (data[0] & 1) != 0;

    // The document a preset load reads holds the same tree, and its readers take it.
    const auto block_text = xml_reference::binary_block(std::string(reinterpret_cast<const char*>(data), text_size));
    juce::MemoryBlock block(block_text.data(), block_text.size() + 1); // JUCE's closing zero
    const auto doc = sgxml::read_binary_document(std::move(block));
    if (doc.plain != nullptr ? !xml_reference::same_node(*doc.plain, 0, root.get())
                             : doc.xml == nullptr || !doc.xml->isEquivalentTo(root.get(), false))
        fail("preset document differs from the parsed tree");
    if (doc.plain != nullptr)
    {
        delete SG::load_XML_LFO_SHAPE(doc.root());
        std::unique_ptr<SG, SGDeleter> plain(SG::create_new());
        plain->load_XML_ALL_LFO_SHAPE(doc.root());
        check_generator(*plain);
        for (auto child = doc.root().first_child(); child; child = child.next_sibling())
        {
            std::unique_ptr<SG, SGDeleter> preset(SG::create_new());
            preset->data->SG_MODE = 6;
            preset->load_XML_this_PRESET(child, flag, true);
            check_generator(*preset);
        }
    }

    if (auto* s = SG::load_XML_LFO_SHAPE(root.get()))
    {
        if (s->segments == nullptr)
            fail("shape element without a segment list");
        delete s; // may be empty: the element reader alone keeps empty curves
    }

    std::unique_ptr<SG, SGDeleter> all(SG::create_new());
    all->load_XML_ALL_LFO_SHAPE(root.get());
    check_generator(*all);
    check_rewrite(*all);

    std::unique_ptr<SG, SGDeleter> element(SG::create_new());
    element->load_XML_this(root.get(), flag);
    check_generator(*element);
    check_rewrite(*element);
    // The same element once more, on a generator that already holds its curves.
    element->load_XML_this(root.get(), !flag);
    check_generator(*element);

    for (auto* child : root->getChildIterator())
    {
        std::unique_ptr<SG, SGDeleter> preset(SG::create_new());
        preset->data->SG_IS_CONNECTED_TO_MASTER = 1;
        preset->data->SG_GUI_SHOWS_AS = 5;
        preset->data->SG_MODE = 6;
        preset->load_XML_this_PRESET(child, flag, true);
        check_generator(*preset);
    }
    return 0;
}
