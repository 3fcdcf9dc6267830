// Curves as XML: the shape element and the all-shapes element, shape files and the clipboard file.
//
// Shape elements hold x positions in 64ths and heights and curvature controls in whole
// hundred-thousandths, written as JUCE doubles ("64.0"); writing a curve that was read changes
// nothing, so saving again never wears a curve down. Files, the shared clipboard and presets
// are outside input: a number that is not finite takes the attribute's default and segment values
// are clamped to 0..1, so a curve read here can always be evaluated through the tables. A curve
// without segments never enters a generator's curve list, and a list that would end up empty gets
// the straight default curve.
#include "SG.h"
#include "docs/shape_element.h"
#include "docs/shape_files.h"
#include "docs/staged_files.h"
#include "docs/xml_guard.h"
#include "docs/xml_values.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace
{

float clamp01(double v) noexcept
{
    return v <= 0.0 ? 0.0f : v >= 1.0 ? 1.0f : float(v);
}

// A double attribute stored as float; outside the float range counts as not finite.
float finite_float(const sgxml::AttrReader& r, const char* name, float def) noexcept
{
    const double v = r.read_double(name, def);
    return std::abs(v) <= double(std::numeric_limits<float>::max()) ? float(v) : def;
}

// One segment attribute: the raw number (its default when missing or not finite), scaled in double
// precision and clamped to 0..1.
float segment_value(const sgxml::AttrReader& r, const char* name, double raw_default, double scale) noexcept
{
    return clamp01(r.read_double(name, raw_default) * scale);
}

} // namespace

KALP_SHAPE_Store* SG::load_XML_LFO_SHAPE(sgxml::Element e)
{
    if (!e)
        return nullptr;
    // Shape elements use the same keys in short- and long-key documents.
    const sgxml::AttrReader r(e, false);
    const int n = r.read_int("nos", 1);
    if (n > max_segments_per_curve)
        return nullptr;
    auto store = std::make_unique<KALP_SHAPE_Store>();
    store->ST = finite_float(r, "ST", 0.0f);
    store->SP = finite_float(r, "SP", 1.0f);
    store->LI = r.read_bool("LI", false);
    if (n < 1)
        return store.release();

    const sgxml::IndexedChildren segments(e, "S");
    for (int j = 0; j < n; ++j)
    {
        const auto s = segments.get(j);
        if (!s)
            return nullptr; // fewer segments than promised: no curve
        const sgxml::AttrReader a(s, false);
        constexpr double x_scale = 0.015625;
        constexpr double v_scale = 0.00001;
        store->push_segment(new KALP_SHAPE_SEGMENT_Store(
            segment_value(a, "a", 0.0, x_scale), segment_value(a, "b", 0.0, v_scale),
            segment_value(a, "c", 50000.0, v_scale), segment_value(a, "d", 50000.0, v_scale),
            segment_value(a, "e", 64.0, x_scale), segment_value(a, "f", 100000.0, v_scale)));
    }
    return store.release();
}

void SG::fill_XML_LFO_SHAPE(juce::XmlElement* parent, int index, const juce::String& tag)
{
    if (parent == nullptr || SG_LFO_SHAPE == nullptr || index < 0 || index >= shape_count())
        return;
    const auto* shape = (*SG_LFO_SHAPE)[size_t(index)];
    if (shape == nullptr || shape->segments == nullptr)
        return;
    std::vector<KALP_SHAPE_SEGMENT_Store> segments;
    segments.reserve(shape->segments->size());
    for (const auto* s : *shape->segments)
        if (s != nullptr)
            segments.push_back(*s);
    if (auto* el = sgxml::make_shape_element(tag, shape->ST, shape->SP, shape->LI, segments.data(), segments.size()))
        parent->addChildElement(el);
}

void SG::load_XML_ALL_LFO_SHAPE(sgxml::Element e)
{
    if (!e)
        return;
    if (SG_LFO_SHAPE == nullptr)
        SG_LFO_SHAPE = new_shape_list();
    clear_SG_LFO_SHAPE();

    // A generator tied to a master keeps its stored curves only when it shows as kind 5.
    const bool master_tied = data != nullptr && data->SG_IS_CONNECTED_TO_MASTER != 0 && data->SG_GUI_SHOWS_AS != 5;
    if (!master_tied)
    {
        const sgxml::AttrReader r(e, false);
        int count = r.read_int("shape_size", -1);
        if (count == -1)
            count = r.read_int("HS", 0);
        const sgxml::IndexedChildren shapes(e, "SH");
        for (int i = 0; i < count; ++i)
        {
            const auto child = shapes.get(i);
            if (!child)
                break;
            auto* store = load_XML_LFO_SHAPE(child);
            if (store == nullptr)
                continue; // a broken curve is skipped; the rest still load
            if (store->size() == 0)
            {
                delete store;
                continue;
            }
            SG_LFO_SHAPE->push_back(store);
        }
    }
    if (SG_LFO_SHAPE->empty())
        SG_LFO_SHAPE->push_back(new_default_shape());
}

bool SG::Save_Shape_to_Path(juce::String& path, int index)
{
    if (index < 0 || index >= shape_count() || !juce::File::isAbsolutePath(path))
        return false;
    juce::XmlElement root("OneShape");
    fill_XML_LFO_SHAPE(&root, index, "Shape");
    // A curve without segments would write a file that loads as nothing; keep the old file instead.
    if (root.getNumChildElements() == 0)
        return false;
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(root, bytes);
    return sgxml::replace_file_contents(juce::File(path), bytes);
}

KALP_SHAPE_Store* SG::Load_Current_Shape_from_Path(juce::String& path)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return nullptr;
    juce::MemoryBlock bytes;
    if (!sgxml::read_regular_file(juce::File(path), sgxml::max_shape_file_bytes, bytes))
        return nullptr;
    return sgxml::read_shape_file_bytes(bytes.getData(), bytes.getSize());
}

KALP_SHAPE_Store* SG::Load_Current_Shape_from_Clipboard(const juce::File& shapesFolder)
{
    auto path = shapesFolder.getChildFile("Clipboard.xml").getFullPathName();
    return Load_Current_Shape_from_Path(path);
}

namespace sgxml
{

KALP_SHAPE_Store* read_shape_file_bytes(const void* data, std::size_t size)
{
    const auto root = parse_binary_xml(data, size);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase("OneShape"))
        return nullptr;
    juce::XmlElement* first = nullptr;
    for (auto* c : root->getChildIterator())
        if (!c->isTextElement())
        {
            first = c;
            break;
        }
    auto* store = SG::load_XML_LFO_SHAPE(first);
    if (store != nullptr && store->size() == 0)
    {
        delete store;
        store = nullptr;
    }
    return store;
}

bool replace_file_contents(const juce::File& target, const juce::MemoryBlock& bytes, int* error)
{
    return write_file_staged(target, bytes.getData(), bytes.getSize(), true, Placing::replace, error);
}

} // namespace sgxml
