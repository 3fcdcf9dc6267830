// The guard in front of JUCE's XML parser: documents that would exhaust the parser's stack or
// expand DOCTYPE entities are refused before parsing; ordinary shape documents pass.
#include "docs/xml_guard.h"
#include "juce_xml_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{

bool safe(const std::string& s, int depth = sgxml::max_xml_depth)
{
    return sgxml::xml_text_is_safe(s.data(), s.size(), depth);
}

std::string nest(int levels, const std::string& open, const std::string& close)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

std::string binary(const std::string& text, int declared_length)
{
    std::string b = "VC2!";
    const auto n = juce::uint32(declared_length);
    for (int i = 0; i < 4; ++i)
        b += char((n >> (8 * i)) & 0xFF);
    return b + text;
}

const std::string shape_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<OneShape><Shape nos=\"1\" ST=\"0.0\" "
    "SP=\"1.0\" LI=\"0\"><S0 a=\"0.0\" b=\"0.0\" e=\"64.0\" f=\"100000.0\"/></Shape></OneShape>";

TEST(XmlGuard, NestingIsCountedTheWayTheParserBuildsIt)
{
    struct Row
    {
        const char* name;
        std::string text;
        int limit;
        bool expected;
    };
    const Row rows[] = {
        { "shape document", shape_text, 3, true },
        { "shape document one level short", shape_text, 2, false },
        { "64 levels", nest(64, "<a>", "</a>"), 64, true },
        { "65 levels", nest(65, "<a>", "</a>"), 64, false },
        { "deep run-away nesting", nest(200000, "<a>", ""), 64, false },
        { "many siblings", "<r>" + nest(5000, "<s/>", "") + "</r>", 2, true },
        { "siblings with spaces before the slash", "<r>" + nest(500, "<s x='1' />", "") + "</r>", 2, true },
        { "quoted /> does not close", nest(10, "<a x=\"/>\">", ""), 5, false },
        { "quoted </ does not close", nest(10, "<a x='</a>'>", ""), 5, false },
        { "entity in a quote does not end it early", nest(10, "<a x=\"&amp;/>\">", ""), 5, false },
        { "tags inside comments are not elements", "<a><!-- <b><b><b> --></a>", 1, true },
        { "tags inside CDATA are not elements", "<a><![CDATA[<b><b><b>]]></a>", 1, true },
        { "comment between < and the name", nest(10, "< <!-- c -->a>", ""), 5, false },
        { "blank between < and the name", nest(10, "<  a>", ""), 5, false },
        { "unquoted value keeps counting", nest(10, "<a x=1>", ""), 5, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(safe(r.text, r.limit), r.expected);
    }
}

int depth_of(const juce::XmlElement* e)
{
    int d = 0;
    for (auto* c : e->getChildIterator())
        d = std::max(d, depth_of(c));
    return e->isTextElement() ? 0 : d + 1;
}

// The guard must never count fewer levels than JUCE's parser builds: for each text, a limit of
// one level below the parsed depth is refused.
TEST(XmlGuard, NeverCountsFewerLevelsThanTheParser)
{
    const std::string texts[] = {
        shape_text,
        "<a>" + nest(20, "<b x=\"'\" y='\"'>", "</b>") + "</a>",
        "<a>" + nest(20, "<b x=\"&#x3e;/>\">t&amp;<!-- </b> -->", "</b >") + "</a>",
        "<a>" + nest(20, "<b\n\tx\n=\n'1'\n>", "</b>") + "</a>",
        "<a>" + nest(20, "<b-1.x:y_ x='\xC3\xA9'><c/>", "</b-1.x:y_>") + "</a>",
        "<a>" + nest(20, "< b><![CDATA[</b>]]>", "</b>") + "</a>",
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.substr(0, 60));
        auto e = juce::parseXML(juce::String::fromUTF8(t.data(), int(t.size())));
        ASSERT_NE(e, nullptr);
        const int d = depth_of(e.get());
        EXPECT_TRUE(safe(t, d));
        EXPECT_FALSE(safe(t, d - 1));
    }
}

TEST(XmlGuard, RefusesDoctypeBadEncodingAndEscapesThatRunPastTheText)
{
    EXPECT_FALSE(safe("<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>"));
    EXPECT_FALSE(safe("<a/><!doctype b>"));
    EXPECT_FALSE(safe("<a x=\"\xFF\"/>"));
    EXPECT_FALSE(safe("<a x=\"\xE2\x82"));     // cut inside a character
    EXPECT_FALSE(safe("<a x=\"\xC0\xAF\"/>")); // overlong form
    EXPECT_FALSE(safe("<a>&#x"));
    // An entity without ';' makes the parser run out of data, but it reads the text block on and
    // steps past the end at the unfinished escape.
    EXPECT_FALSE(safe("<a>x&y &#x1F"));
    EXPECT_FALSE(safe("<a><\" &q &#x1F"));
    // In text an unknown entity whose name starts with '<' is parsed again as markup, from a copy
    // of the name: an escape cut short there steps past the copy, and elements there nest unseen.
    EXPECT_FALSE(safe("<m>&<a>&#x;"));
    EXPECT_FALSE(safe("<m>&<a><b><c/></b></a>;</m>"));
    EXPECT_TRUE(safe("<m>&<;</m>"));
    EXPECT_TRUE(safe("<m x=\"&<a>;\"/>"));
    // JUCE's parser never returns from a processing instruction followed by text in an element.
    EXPECT_FALSE(safe("<a><?p?>x</a>"));
    EXPECT_FALSE(safe("<a x='1' <?p?> y='2'/>"));
    EXPECT_TRUE(safe("  <?xml version=\"1.0\"?><a/>"));
    EXPECT_TRUE(safe("<a x=\"&#x41;&#65;&lt;\">&amp;&#x3c;</a>"));
    EXPECT_TRUE(safe("<a x=\"\xE2\x82\xAC\"/>"));
    // Text after a zero byte is never parsed, so it is not checked either.
    EXPECT_TRUE(safe(std::string("<a/>\0\xFF", 6)));
}

// Counts the parser pays for per element, attribute and new name, and values it copies again for
// every entity: each limit is met by a document exactly at it and exceeded by one more.
TEST(XmlGuard, RefusesDocumentsBeyondTheCountsTheParserPaysFor)
{
    auto repeat = [](int n, auto piece)
    {
        std::string s = "<r>";
        for (int i = 0; i < n; ++i)
            s += piece(i);
        return s + "</r>";
    };
    const int most_elements = sgxml::max_xml_count / sgxml::xml_element_count;
    auto elements = [&](int n) { return repeat(n - 1, [](int) { return std::string("<e/>"); }); };
    auto cdata = [&](int n) { return repeat(n - 1, [](int) { return std::string("<![CDATA[x]]>"); }); };
    // Elements of eight empty attributes (twelve each, counted together) and the rest on the root.
    auto attributes = [](int count)
    {
        const int per_element = 8 + sgxml::xml_element_count;
        const int rest = (count - sgxml::xml_element_count) % per_element;
        std::string s = "<r";
        for (int i = 0; i < rest; ++i)
            s += " r" + std::to_string(i) + "=''";
        s += ">";
        for (int i = 0; i < (count - sgxml::xml_element_count) / per_element; ++i)
            s += "<e a='' b='' c='' d='' e='' f='' g='' h=''/>";
        return s + "</r>";
    };
    // Text between elements: elements and text blocks, four each, on a root and one more element.
    auto texts = [&](const std::string& first)
    { return "<r>" + first + repeat(most_elements / 2 - 1, [](int) { return std::string("<e/>x"); }).substr(3); };
    // One attribute value of 64 bytes per count, on a root with most_elements - 1000 children.
    auto value = [&](int counts)
    {
        const std::string children = repeat(most_elements - 1001, [](int) { return std::string("<e/>"); });
        return "<r a='" + std::string(std::size_t(counts) * sgxml::xml_value_bytes_per_count, 'v') + "'>" +
               children.substr(3);
    };
    // Distinct names: the root's and n - 1 more.
    auto names = [&](int n) { return repeat(n - 1, [](int i) { return "<e" + std::to_string(i) + "/>"; }); };
    auto attribute_names = [](int n)
    {
        std::string s = "<r";
        for (int i = 0; i < n - 1; ++i)
            s += " a" + std::to_string(i) + "='1'";
        return s + "/>";
    };
    // One value of 4 + 5k bytes holding k entities costs k x (5k + 4) in copies.
    auto entities = [](int k)
    {
        std::string v;
        for (int i = 0; i < k; ++i)
            v += "&amp;";
        return "<r x='abcd" + v + "'/>";
    };
    int k = 1;
    while (std::int64_t(k + 1) * (5 * (k + 1) + 4) <= (std::int64_t(16) << 20))
        ++k;

    struct Row
    {
        const char* name;
        std::string at_limit;
        std::string beyond;
    };
    const Row rows[] = {
        { "elements", elements(most_elements), elements(most_elements + 1) },
        { "CDATA sections count as elements", cdata(most_elements), cdata(most_elements + 1) },
        { "attributes and elements together", attributes(sgxml::max_xml_count), attributes(sgxml::max_xml_count + 1) },
        { "text blocks count as elements", texts("<e/>"), texts("<e/>x") },
        { "attribute values", value(3999), value(4000) },
        { "distinct element names", names(sgxml::max_xml_names), names(sgxml::max_xml_names + 1) },
        { "distinct attribute names", attribute_names(sgxml::max_xml_names),
          attribute_names(sgxml::max_xml_names + 1) },
        { "entities in one long value", entities(k), entities(k + 1) },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(safe(r.at_limit));
        EXPECT_FALSE(safe(r.beyond));
    }
    // Blank text between elements, as JUCE writes documents, makes no text element.
    EXPECT_TRUE(safe(repeat(most_elements - 1, [](int) { return std::string("\n  <e/>"); })));
    // Entities in many short values are cheap: many of them pass.
    EXPECT_TRUE(safe(repeat(20000, [](int) { return std::string("<e x='&amp;&lt;'/>"); })));
}

TEST(XmlGuard, BinaryBlocksAreReadAsJuceWritesThem)
{
    const auto good = binary(shape_text, int(shape_text.size()));
    auto e = sgxml::parse_binary_xml(good.data(), good.size());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getTagName(), "OneShape");

    // A declared length beyond the data reads what is there, as JUCE does.
    const auto longer = binary(shape_text, int(shape_text.size()) + 1000);
    EXPECT_NE(sgxml::parse_binary_xml(longer.data(), longer.size()), nullptr);

    struct Row
    {
        const char* name;
        std::string bytes;
    };
    const Row refused[] = {
        { "empty", "" },
        { "header only", binary("", 0) },
        { "zero length", binary(shape_text, 0) },
        { "negative length", binary(shape_text, -5) },
        { "wrong magic", "VC3!" + good.substr(4) },
        { "plain text", shape_text },
        { "cut in the middle", good.substr(0, good.size() / 2) },
        { "cut in the header", good.substr(0, 6) },
        { "deep nesting", binary(nest(100000, "<a>", ""), 300000) },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(sgxml::parse_binary_xml(r.bytes.data(), r.bytes.size()), nullptr);
    }
    EXPECT_EQ(sgxml::parse_binary_xml(nullptr, 100), nullptr);
}

// A preset load counts what the guard counts while it reads a plain document, and skips the guard's
// own scan when that proves the scan would let the document through: at each limit, one more level,
// element, attribute or name, or a form the count does not cover, must still be refused where the
// scan refuses it.
TEST(XmlGuard, PresetDocumentsAreRefusedWhereTheScanRefusesThem)
{
    const auto open_close = [](int levels, const std::string& inner)
    { return nest(levels, "<a>", "") + inner + nest(levels, "", "</a>"); };
    const auto children = [](int n, const std::function<std::string(int)>& child)
    {
        std::string s = "<r>";
        for (int i = 0; i < n; ++i)
            s += child(i);
        return s + "</r>";
    };
    const auto attributes = [](int n)
    {
        std::string s = "<r";
        for (int i = 0; i < n; ++i)
            s += " n" + std::to_string(i) + "='1'";
        return s + "/>";
    };
    // Children of one attribute of one byte weigh five, and one more for every 64 of them.
    int most_weighed = 0;
    while (4 + 5 * (most_weighed + 1) + (most_weighed + 1) / 64 <= sgxml::max_xml_count)
        ++most_weighed;
    const int most_elements = sgxml::max_xml_count / sgxml::xml_element_count - 1;
    const int most_names = sgxml::max_xml_names - 1; // besides the root's
    struct Row
    {
        const char* name;
        std::string text;
        bool loads;
    };
    const Row rows[] = {
        { "64 levels", nest(64, "<a>", "</a>"), true },
        { "65 levels", nest(65, "<a>", "</a>"), false },
        { "childless element on level 64", open_close(63, "<b/>"), true },
        { "childless element on level 65", open_close(64, "<b/>"), false },
        { "most elements", children(most_elements, [](int) { return "<a/>"; }), true },
        { "one element more", children(most_elements + 1, [](int) { return "<a/>"; }), false },
        { "most weight of attributes and values", children(most_weighed, [](int) { return "<a b='1'/>"; }), true },
        { "one attribute more", children(most_weighed + 1, [](int) { return "<a b='1'/>"; }), false },
        { "most attribute names", attributes(most_names), true },
        { "one attribute name more", attributes(most_names + 1), false },
        { "most element names", children(most_names, [](int i) { return "<n" + std::to_string(i) + "/>"; }), true },
        { "one element name more", children(most_names + 1, [](int i) { return "<n" + std::to_string(i) + "/>"; }),
          false },
        { "declaration first", " \n<?xml version=\"1.0\"?>\r\n<a b='1'/>\n", true },
        { "instruction after the root's start", "<a><?p x?></a>", false },
        { "instruction other than the declaration first", "<?p x?><a/>", false },
        { "second declaration", "<?xml?><?xml?><a/>", false },
        { "comment", "<a><!-- c --></a>", true },
        { "vertical tab between elements", "<a>\v<b/></a>", true },
        { "vertical tab at the element limit, counted as text",
          children(most_elements, [](int i) { return i == 0 ? "\v<a/>" : "<a/>"; }), false },
        { "text after the root at the element limit", children(most_elements, [](int) { return "<a/>"; }) + "x",
          false },
        { "entities in a value", "<a b='&amp;&lt;&#65;'/>", true },
        { "one entity more than the guard takes", children(65537, [](int) { return "<a b='&amp;'/>"; }), false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(safe(r.text), r.loads);
        const auto bytes = xml_reference::binary_block(r.text) + '\0';
        juce::MemoryBlock block(bytes.data(), bytes.size());
        const auto doc = sgxml::read_binary_document(std::move(block));
        EXPECT_EQ(bool(doc), r.loads);
    }
}

// The reader builds the tree JUCE's parser builds, or hands the text to it: each document here is
// read both ways and must give the same tree, or both nothing.
TEST(XmlReader, BuildsTheTreeJucesParserBuilds)
{
    std::string many = "<r";
    for (int i = 0; i < 40; ++i)
        many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    many += "><c x=\"1\"/></r>";
    // Values that repeat, and more distinct ones than the reader keeps at hand.
    std::string repeats = "<r>";
    for (int i = 0; i < 3000; ++i)
        repeats += "<s a=\"" + std::to_string(i % 700) + ".5\" b=\"" + std::to_string(i % 3) + "\" c=\"" +
                   std::to_string(i) + "\"/>";
    repeats += "</r>";
    const std::string rows[] = {
        shape_text,
        "<a/>",
        "<a></a>",
        "  <!-- c -->\n<?xml version=\"1.0\"?><a x='1' y=\"2\"/>",
        "<?xml version=\"1.0\"?>\n<!-- before --><a><!-- inside --><b/> \t\r\n<c/><!--x--></a>",
        "<a x = \"1\"\ty\n=\n'2' / >",
        "<a x=\"1\" y=\"2\"  />",
        "<a x=\"&amp;&lt;&gt;&quot;&apos;\" y='&AMP;&Quot;' z=\"&#65;&#x42;&#X43;&#10;&#x1F600;&#233;\"/>",
        "<a x=\"tab\there, line\nbreak, <b> and > raw\" y='\"' z=\"'\"/>",
        "<a x=\"caf\xc3\xa9 \xe2\x82\xac\"><b y=\"\"/></a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x=\"1\" y=\"2\" x=\"3\"><b/></a>",
        many,
        repeats,
        "<a><b><c><d/></c></b><e/></a>",
        "<a><b></wrong></a>",
        "<a/>trailing text <b/>",
        "<a></a><b/>",
        "<a>text</a>",
        "<a> <b/> text </a>",
        "<a><![CDATA[x]]></a>",
        "<a>&amp;</a>",
        "<a x=\"&unknown;\"/>",
        "<a x=\"&#;\"/>",
        "<a x=\"&#0;\"/>",
        "<a x=\"&#12a;\"/>",
        "<a x=\"&#xD800;\"/>",
        "<a x=\"&#1114112;\"/>",
        "<a x=\"&#xFFFFFFFF;\"/>",
        "<a x=\"&\"/>",
        "<a x=1/>",
        "<a x/>",
        "<a x=\"1\"",
        "<a x=\"1",
        "<a><b>",
        "<a><b/>",
        "< a/>",
        "<a $/>",
        "<caf\xc3\xa9/>",
        "<a \xc3\xa9=\"1\"/>",
        "<a\xc2\xa0x=\"1\"/>",
        "<a><!-- unterminated </a>",
        "<a x=\"1\"><!--c--x=\"2\"/></a>",
        "</a>",
        "text",
        "   ",
        "<",
        "<a>\x1c<b/></a>",
        "<a\x0bx=\"1\"\x0c/>",
    };
    for (const auto& text : rows)
    {
        SCOPED_TRACE(text);
        EXPECT_TRUE(xml_reference::same_reading(text));
    }
}

// Every document under tests/data, the damaged ones included, reads as JUCE's parser reads it.
TEST(XmlReader, DataCorpusReadsAsJucesParserReadsIt)
{
    int checked = 0;
    const juce::File data(TESSMAR_TEST_DATA_DIR);
    for (const auto& file : data.findChildFiles(juce::File::findFiles, true, "*"))
    {
        SCOPED_TRACE(file.getFullPathName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        const std::string raw(static_cast<const char*>(bytes.getData()), bytes.getSize());
        if (file.hasFileExtension("bin"))
            EXPECT_TRUE(xml_reference::same_reading(raw.data(), raw.size()));
        else if (file.hasFileExtension("txt"))
        {
            juce::MemoryBlock inner;
            if (!xml_reference::preset_document(raw, inner))
                continue;
            EXPECT_TRUE(xml_reference::same_reading(inner.getData(), inner.getSize()));
        }
        else
            EXPECT_TRUE(xml_reference::same_reading(raw));
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

} // namespace
