/*
 * Turns a PresetState copy into the "PRESET" content in two forms, a juce::XmlElement tree and
 * JUCE's binary XML bytes written as a stream of text. Both forms draw their attributes from the
 * same three templates, each with its own Add callable, so a new attribute belongs in the template
 * and then shows up in both, in the same order. Generators and drawn entries hold no curves
 * themselves: they index into the flat curves list, and each curve indexes into the flat segments
 * list. The order is Preset_Data's attributes, the "PR" elements, then the drawn-curves element,
 * and the two writers must agree on it.
 */
#include "preset_state.h"

#include "drawn_curves.h"

#include "docs/shape_element.h"

#include <cmath>
#include <cstdint>

namespace tessmar
{

namespace
{

// Fractions are stored as integers x 100000.
juce::String fraction_text(double x)
{
    // Casting NaN or an infinity to int64_t would be undefined, so such a value is stored as 0.
    if (!std::isfinite(x))
        return "0";
    // Adding 0.5 before floor rounds to the nearest step: 0.123456 becomes 12345.6, then 12346.1,
    // and is written as 12346; -0.5 is written as -50000.
    return juce::String(int64_t(std::floor(x * 100000.0 + 0.5)));
}

// The attributes of a "PR" element in writing order, as (name, text) pairs.
template <typename Add>
void generator_attributes(const PresetState::Generator& g, Add&& add)
{
    if (g.write_position)
        add("PA", fraction_text(g.position));
    // Written with 0 as well as 1, unlike the grid, pencil and morph values below, which appear
    // only for a generator with shapes.
    add("HS", juce::String(g.has_shapes ? 1 : 0));
    if (g.has_shapes)
    {
        add("PI", juce::String(g.grid_link));
        add("PJ", juce::String(g.grid_x));
        add("PK", juce::String(g.grid_y));
        add("PL", juce::String(g.grid_snap));
        add("PM", juce::String(g.pencil));
        add("PU", juce::String(g.morph_mode));
    }
    if (g.midi_channel >= 1)
    {
        add("MCH", juce::String(g.midi_channel));
        add("MCC", juce::String(g.midi_cc));
    }
    // Values at their defaults (0.0, -1 and 0) are left out, so an absent attribute stands for the
    // default. PY0 is written as 1 whatever non-zero number meta_bool holds.
    if (g.meta)
    {
        if (g.meta_float != 0.0f)
            add("PW0", fraction_text(g.meta_float));
        if (g.meta_int != -1)
            add("PX0", juce::String(g.meta_int));
        if (g.meta_bool != 0)
            add("PY0", juce::String(1));
    }
}

// The attributes of a drawn-curves entry: the generator's identity in the structure document's short
// keys, its morph mode and its number of curves.
template <typename Add>
void drawn_attributes(const PresetState::Drawn& g, Add&& add)
{
    add("A", g.rk);
    add("B", g.lv);
    add("C", g.fx);
    add("D", g.sg);
    add("PU", g.morph_mode);
    add("HS", int(g.curves));
}

// Calls add(name, text) once for each attribute of "Preset_Data", with the text unescaped:
// setAttribute takes it as it is, while the text writer must pass it through escaped().
template <typename Add>
void data_attributes(const PresetState& state, int editor_height, bool with_name_and_favourite, Add&& add)
{
    add("SHO", juce::String(1));
    if (editor_height >= 1)
        add("GUIH", juce::String(editor_height));
    if (with_name_and_favourite)
    {
        // The star is part of the stored text: a modified preset named "Pad" is written as "*Pad".
        add("LP", (state.modified ? juce::String("*") : juce::String()) + state.name.to_string());
        add("FV", juce::String(state.favourite ? 1 : 0));
    }
}

// The shape elements "SH" + i of curves first .. first + count - 1 (none for a curve without
// segments), after the ">" that closes their parent's start tag once there is one; false when none.
bool write_curves(juce::OutputStream& text, const PresetState& state, std::size_t first, std::size_t count,
                  sgxml::Heights heights)
{
    // The caller leaves its start tag open. The first curve with segments closes it, and when the
    // result is false the caller still has to end the tag with "/>".
    bool any = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& c = state.curves[first + i];
        // A skipped curve keeps its number, so if curve 0 is empty and curve 1 is not, the only
        // child is "SH1".
        if (c.segments == 0)
            continue;
        text << (any ? "" : ">");
        any = true;
        sgxml::write_shape_element(text, "SH" + juce::String(int(i)), c.st, c.sp, c.li,
                                   state.segments.data() + c.first_segment, c.segments, heights);
    }
    return any;
}

// An attribute value escaped as JUCE's writer escapes it.
juce::String escaped(const juce::String& value)
{
    // JUCE does the escaping itself, on a throwaway element. For a&b the text is <v v="a&amp;b"/>,
    // and cutting 6 characters in front and 3 behind leaves a&amp;b.
    juce::XmlElement e("v");
    e.setAttribute("v", value);
    const juce::String text = e.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return text.substring(6, text.length() - 3); // inside <v v="..."/>
}

} // namespace

// Clearing a vector keeps its capacity, so a following copy can fill the lists without allocating.
// The needed_ counts are left alone, so make_room still works after a clear.
void PresetState::clear() noexcept
{
    has_masters = false;
    modified = false;
    name = {};
    favourite = false;
    generators.clear();
    drawn.clear();
    curves.clear();
    segments.clear();
}

// reserve only grows a list: a count below the present capacity changes nothing, and the contents
// stay.
void PresetState::make_room()
{
    generators.reserve(needed_generators);
    drawn.reserve(needed_drawn);
    curves.reserve(needed_curves);
    segments.reserve(needed_segments);
}

// Builds the tree from the inside out; each element belongs to its parent once it is attached, and
// `preset` ends up owning all of it.
void add_preset_state_element(juce::XmlElement& preset, const PresetState& state, int editor_height,
                              bool with_name_and_favourite)
{
    if (!state.has_masters)
        return;
    auto* data = new juce::XmlElement("Preset_Data");
    data_attributes(state, editor_height, with_name_and_favourite,
                    [&](const char* name, const juce::String& value) { data->setAttribute(name, value); });
    // Prepended from the last one back: appending walks the child list each time.
    auto* drawn = new juce::XmlElement(kDrawnCurvesTag);
    for (auto g = state.drawn.rbegin(); g != state.drawn.rend(); ++g)
    {
        auto* entry = new juce::XmlElement(kDrawnGeneratorTag);
        drawn_attributes(*g, [&](const char* name, int value) { entry->setAttribute(name, value); });
        // The test comes before the decrement, so the unsigned counter stops without wrapping: 3
        // curves give i = 2, 1, 0, and no curves give no pass.
        for (std::size_t i = g->curves; i-- > 0;)
        {
            const auto& c = state.curves[g->first_curve + i];
            // A null result means there is no element for this curve, and the others keep their
            // numbers. Drawn curves ask for exact heights here, as they do in write_preset_state.
            if (auto* el = sgxml::make_shape_element("SH" + juce::String(int(i)), c.st, c.sp, c.li,
                                                     state.segments.data() + c.first_segment, c.segments,
                                                     sgxml::Heights::exact))
                entry->prependChildElement(el);
        }
        drawn->prependChildElement(entry);
    }
    // Goes in before the "PR" elements, which are then prepended in front of it, so it ends up as
    // the last child.
    data->prependChildElement(drawn);
    for (auto g = state.generators.rbegin(); g != state.generators.rend(); ++g)
    {
        auto* pr = new juce::XmlElement("PR" + juce::String(g->element));
        generator_attributes(*g, [&](const char* name, const juce::String& value) { pr->setAttribute(name, value); });
        if (g->has_shapes)
        {
            auto* shapes = new juce::XmlElement("all_shapes");
            shapes->setAttribute("HS", int(g->curves));
            for (std::size_t i = g->curves; i-- > 0;)
            {
                const auto& c = state.curves[g->first_curve + i];
                if (auto* el = sgxml::make_shape_element("SH" + juce::String(int(i)), c.st, c.sp, c.li,
                                                         state.segments.data() + c.first_segment, c.segments))
                    shapes->prependChildElement(el);
            }
            pr->addChildElement(shapes);
        }
        data->prependChildElement(pr);
    }
    preset.addChildElement(data);
}

// The block is laid out as a 4-byte marker, a 4-byte text length, the text and one zero byte. The
// length is only known at the end, so a 0 holds its place until then.
void write_preset_state(const PresetState& state, int editor_height, juce::MemoryBlock& out)
{
    out.reset();
    {
        // The stream lets the block grow ahead of what is written and trims it to size in its
        // destructor. The inner scope makes that happen before getSize() is read below.
        juce::MemoryOutputStream text(out, false);
        text.writeInt(0x21324356); // "VC2!"
        text.writeInt(0);          // the text's length, once known
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PRESET";
        if (!state.has_masters)
            text << "/>";
        else
        {
            text << "><Preset_Data";
            // The preset name is free text and may hold quotes or ampersands, so these values are
            // escaped.
            data_attributes(state, editor_height, true,
                            [&](const char* name, const juce::String& value)
                            { text << " " << name << "=\"" << escaped(value) << "\""; });
            text << ">";
            for (const auto& g : state.generators)
            {
                text << "<PR" << g.element;
                // No escaping is needed: generator_attributes yields only integers in text form.
                generator_attributes(g, [&](const char* name, const juce::String& value)
                                     { text << " " << name << "=\"" << value << "\""; });
                if (!g.has_shapes)
                {
                    text << "/>";
                    continue;
                }
                text << "><all_shapes HS=\"" << int(g.curves) << "\"";
                const bool any =
                    write_curves(text, state, g.first_curve, g.curves, sgxml::Heights::hundred_thousandths);
                text << (any ? "</all_shapes>" : "/>") << "</PR" << g.element << ">";
            }
            text << "<" << kDrawnCurvesTag << (state.drawn.empty() ? "/>" : ">");
            for (const auto& g : state.drawn)
            {
                text << "<" << kDrawnGeneratorTag;
                drawn_attributes(g,
                                 [&](const char* name, int value) { text << " " << name << "=\"" << value << "\""; });
                const bool any = write_curves(text, state, g.first_curve, g.curves, sgxml::Heights::exact);
                text << (any ? juce::String("</") + kDrawnGeneratorTag + ">" : juce::String("/>"));
            }
            if (!state.drawn.empty())
                text << "</" << kDrawnCurvesTag << ">";
            text << "</Preset_Data>";
            text << "</PRESET>";
        }
        text.writeByte(0);
    }
    // The 9 bytes taken off are the marker, the length field and the closing zero: a text of 100
    // bytes makes a block of 109 and a length of 100.
    const auto length = uint32_t(out.getSize() - 9);
    // Overwrites the placeholder at offset 4, between the marker and the text.
    out.copyFrom(&length, 4, 4);
}

} // namespace tessmar
