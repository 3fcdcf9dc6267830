#include "docs/shape_element.h"

#include "KALP_SHAPE_Store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace sgxml
{

namespace
{

// Heights and controls are written as whole hundred-thousandths below the value. A value that
// was itself read from such a number reads back from it exactly, but its float can sit a hair
// below the number, so a plain floor would lower it by 0.00001 at every save; take the number that
// reads back to the same float when there is one.
double hundred_thousandths(float v) noexcept
{
    const float k = std::floor(v * 100000.0f);
    if (float((double(k) + 1.0) * 0.00001) == v)
        return double(k) + 1.0;
    return double(k);
}

// The attributes of one segment element, in writing order; "c" and "d" only when their control is
// not exactly 0.5. Positions are products in single precision (exact: a power of two), written as
// doubles. An exact height is the float times 100000 in double precision, which holds it whole.
struct SegmentNumbers
{
    double values[6];
    const char* names[6];
    int count = 0;

    SegmentNumbers(const KALP_SHAPE_SEGMENT_Store& s, Heights heights) noexcept
    {
        const auto height = [heights](float v)
        { return heights == Heights::exact ? double(v) * 100000.0 : hundred_thousandths(v); };
        add("a", double(s.x0 * 64.0f));
        add("b", height(s.y0));
        if (s.c1 != 0.5f)
            add("c", height(s.c1));
        if (s.c2 != 0.5f)
            add("d", height(s.c2));
        add("e", double(s.x1 * 64.0f));
        add("f", height(s.y1));
    }
    void add(const char* name, double v) noexcept
    {
        names[count] = name;
        values[count++] = v;
    }
};

} // namespace

juce::XmlElement* make_shape_element(const juce::String& tag, float st, float sp, bool li,
                                     const KALP_SHAPE_SEGMENT_Store* segments, std::size_t count, Heights heights)
{
    if (count == 0)
        return nullptr;
    auto* el = new juce::XmlElement(tag);
    el->setAttribute("nos", int(count));
    el->setAttribute("ST", double(st));
    el->setAttribute("SP", double(sp));
    el->setAttribute("LI", li ? 1 : 0);
    // Built from the last segment back, each prepended: appending walks the whole child list every
    // time, which made a long curve quadratic.
    for (std::size_t j = count; j-- > 0;)
    {
        auto* seg = new juce::XmlElement("S" + juce::String(int(j)));
        const SegmentNumbers numbers(segments[j], heights);
        for (int k = 0; k < numbers.count; ++k)
            seg->setAttribute(numbers.names[k], numbers.values[k]);
        el->prependChildElement(seg);
    }
    return el;
}

std::size_t format_xml_double(char* buffer, double value)
{
    const double a = std::abs(value);
    if (!(a > 1.0e-5 && a < 1.0e6))
    {
        // Zero, the very small and the very large, and what is not finite: JUCE's own formatter
        // (juce::var writes doubles as XmlElement::setAttribute does).
        const juce::String text = juce::var(value).toString();
        const auto bytes = std::min<std::size_t>(text.getNumBytesAsUTF8(), kMaxDoubleText);
        std::memcpy(buffer, text.toRawUTF8(), bytes);
        return bytes;
    }
    if (value == double(int(value)))
    {
        // One decimal for whole numbers.
        auto r = std::to_chars(buffer, buffer + kMaxDoubleText, int(value));
        *r.ptr++ = '.';
        *r.ptr++ = '0';
        return std::size_t(r.ptr - buffer);
    }
    // JUCE's choice of decimals by magnitude, printed as printf prints them in the "C" locale, then
    // the zeros after the last significant decimal dropped.
    const int places = a < 1.0e-4   ? 20
                       : a < 1.0e-3 ? 19
                       : a < 1.0e-2 ? 18
                       : a < 1.0e-1 ? 17
                       : a < 1.0    ? 16
                       : a < 1.0e1  ? 15
                       : a < 1.0e2  ? 14
                       : a < 1.0e3  ? 13
                       : a < 1.0e4  ? 12
                       : a < 1.0e5  ? 11
                                    : 10;
    auto r = std::to_chars(buffer, buffer + kMaxDoubleText, value, std::chars_format::fixed, places);
    char* end = r.ptr;
    while (end[-1] == '0' && end[-2] != '.')
        --end;
    return std::size_t(end - buffer);
}

void write_xml_double(juce::OutputStream& out, double value)
{
    char buffer[kMaxDoubleText];
    out.write(buffer, format_xml_double(buffer, value));
}

namespace
{

// Appends text to a segment's buffer.
char* put(char* p, const char* text) noexcept
{
    while (*text != 0)
        *p++ = *text++;
    return p;
}

} // namespace

void write_shape_element(juce::OutputStream& out, const juce::String& tag, float st, float sp, bool li,
                         const KALP_SHAPE_SEGMENT_Store* segments, std::size_t count, Heights heights)
{
    if (count == 0)
        return;
    out << "<" << tag << " nos=\"" << int(count) << "\" ST=\"";
    write_xml_double(out, double(st));
    out << "\" SP=\"";
    write_xml_double(out, double(sp));
    out << "\" LI=\"" << (li ? 1 : 0) << "\">";
    // One segment element at a time in a buffer; a segment's start is mostly the last one's end,
    // whose text is then copied instead of formatted again.
    char x_text[kMaxDoubleText];
    std::size_t x_length = 0;
    float x_of_text = 0.0f;
    char element[32 + 6 * (8 + kMaxDoubleText)];
    for (std::size_t j = 0; j < count; ++j)
    {
        const SegmentNumbers numbers(segments[j], heights);
        char* p = put(element, "<S");
        p = std::to_chars(p, p + 24, j).ptr;
        for (int k = 0; k < numbers.count; ++k)
        {
            *p++ = ' ';
            *p++ = numbers.names[k][0];
            p = put(p, "=\"");
            const char name = numbers.names[k][0];
            if (name == 'a' || name == 'e')
            {
                const float x = name == 'a' ? segments[j].x0 : segments[j].x1;
                if (x_length == 0 || x != x_of_text)
                {
                    x_length = format_xml_double(x_text, numbers.values[k]);
                    x_of_text = x;
                }
                std::memcpy(p, x_text, x_length);
                p += x_length;
            }
            else
                p += format_xml_double(p, numbers.values[k]);
            *p++ = '"';
        }
        p = put(p, "/>");
        out.write(element, std::size_t(p - element));
    }
    out << "</" << tag << ">";
}

} // namespace sgxml
