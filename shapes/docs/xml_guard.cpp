// Guarded parsing of outside XML (see xml_guard.h).
//
// The scan below walks the text the way juce::XmlDocument does (its tag, attribute, quoted-string,
// entity, comment, processing-instruction and CDATA rules) and counts open elements. Where the
// parser would report an error and carry on one level up, the scan keeps its count, so it can only
// count too many levels, never too few.
#include "docs/xml_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sgxml
{

namespace
{

using CP = juce::String::CharPointerType;

// Entities in attribute values: how many, and the sum over values of entities x value length (the
// bytes the parser copies while it grows such values).
constexpr std::int64_t max_value_entities = 65536;
constexpr std::int64_t max_value_copy_cost = std::int64_t(16) << 20;

// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF). JUCE's lenient decoder can
// step past the end of a buffer that ends inside a sequence; a valid text never does.
bool is_valid_utf8(const unsigned char* s, std::size_t n) noexcept
{
    std::size_t i = 0;
    while (i < n)
    {
        // Runs of ASCII eight bytes at a time.
        while (i + 8 <= n)
        {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            cp = c & 0x1F;
            min = 0x80;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            cp = c & 0x0F;
            min = 0x800;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            cp = c & 0x07;
            min = 0x10000;
        }
        else
            return false;
        if (n - i <= std::size_t(extra))
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned d = s[i + std::size_t(k)];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// The parser's identifier rule: ASCII letters, digits, '_', '-', ':', '.'; nothing in 128..159;
// above that, whatever the C library calls alphanumeric.
bool is_identifier_char(juce::juce_wchar c) noexcept
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit(c);
}

class Scanner
{
public:
    Scanner(CP text, int limit)
        : _in(text)
        , _limit(limit)
    {
        _names.reserve(256);
    }

    // False when the nesting or one of the counts exceeds its limit, or the text holds something
    // the parser would read past its end.
    bool run()
    {
        // The XML declaration is the one processing instruction a document may hold.
        _in.incrementToEndOfWhitespace();
        if (starts_with("<?xml"))
            skip_past("?>");
        // Running out of data does not stop the parser at once (a text block is read on to its
        // end), so the scan goes on to the end of the text whatever happened before.
        while (!_bad && !_in.isEmpty())
            text_step();
        return !_bad;
    }


private:
    CP _in;
    int _limit;
    int _depth = 0;
    bool _out = false; // the parser has run out of data (it stays so; quoted strings then stop)
    bool _bad = false;
    int _count = 0; // elements, text blocks and attributes, weighted as max_xml_count says
    std::int64_t _value_bytes = 0;
    bool _text_counted = false; // the text block being read has been counted
    std::unordered_set<std::string_view> _names;
    std::int64_t _value_entities = 0;
    std::int64_t _value_copy_cost = 0;

    const char* address() const noexcept { return _in.getAddress(); }

    // Moves to the next of three ASCII characters or to the terminating zero. The text is valid
    // UTF-8, where no byte of a longer sequence equals an ASCII character, so a byte scan lands
    // where a character-by-character walk would.
    void skip_to_any_of(char a, char b, char c) noexcept
    {
        const char* p = address();
        while (*p != 0 && *p != a && *p != b && *p != c)
            ++p;
        _in = CP(p);
    }

    // Most names repeat; a name seen lately at its slot skips the hash set.
    std::string_view _recent[64];

    void add_name(const char* start)
    {
        const std::string_view name(start, std::size_t(address() - start));
        auto& recent = _recent[(std::size_t(name.empty() ? 0 : (unsigned char)name.back()) * 7 + name.size()) & 63];
        if (recent == name)
            return;
        recent = name;
        _names.insert(name);
        if (_names.size() > std::size_t(max_xml_names))
            _bad = true;
    }

    void add_count(int n) noexcept
    {
        _count += n;
        if (_count + _value_bytes / xml_value_bytes_per_count > max_xml_count)
            _bad = true;
    }

    // Elements, CDATA sections and text blocks that are not blank all become element objects.
    void count_element() noexcept { add_count(xml_element_count); }

    // A text block that holds more than blanks becomes a text element (blank ones are dropped).
    void count_text(const char* p) noexcept
    {
        if (_text_counted)
            return;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (*p == '<' || *p == 0)
            return;
        _text_counted = true;
        count_element();
    }

    bool starts_with(const char* lit) const noexcept
    {
        return juce::CharacterFunctions::compareUpTo(_in, juce::CharPointer_ASCII(lit), int(std::strlen(lit))) == 0;
    }

    void skip_past(const char* lit) noexcept
    {
        const int at = _in.indexOf(juce::CharPointer_ASCII(lit));
        if (at < 0)
        {
            _out = true;
            return;
        }
        _in += at + int(std::strlen(lit));
    }

    void open_element() noexcept
    {
        count_element();
        if (++_depth > _limit)
            _bad = true;
    }

    // XmlDocument::skipNextWhiteSpace: blanks, comments and processing instructions.
    void skip_ws() noexcept
    {
        for (;;)
        {
            // ASCII blanks are blanks in any locale and printable ASCII characters are not: the
            // common cases, decided without the C library ('<' is looked at below).
            auto c = static_cast<unsigned char>(*address());
            while (c == ' ' || (c >= '\t' && c <= '\r'))
            {
                ++_in;
                c = static_cast<unsigned char>(*address());
            }
            if (c > 0x20 && c < 0x7F && c != '<')
                return;
            if (c != '<')
                _in.incrementToEndOfWhitespace();
            if (_in.isEmpty())
            {
                _out = true;
                return;
            }
            if (*_in == '<')
            {
                if (_in[1] == '!' && _in[2] == '-' && _in[3] == '-')
                {
                    _in += 4;
                    skip_past("-->");
                    if (_out)
                        return;
                    continue;
                }
                if (_in[1] == '?')
                {
                    _bad = true; // see text_step()
                    return;
                }
            }
            return;
        }
    }

    // XmlDocument::readEntity, positioned on '&'; `in_text` outside a quoted value.
    void entity(bool in_text = false) noexcept
    {
        ++_in;
        if (_in.compareIgnoreCaseUpTo(juce::CharPointer_ASCII("amp;"), 4) == 0)
            _in += 4;
        else if (_in.compareIgnoreCaseUpTo(juce::CharPointer_ASCII("quot;"), 5) == 0 ||
                 _in.compareIgnoreCaseUpTo(juce::CharPointer_ASCII("apos;"), 5) == 0)
            _in += 5;
        else if (_in.compareIgnoreCaseUpTo(juce::CharPointer_ASCII("lt;"), 3) == 0 ||
                 _in.compareIgnoreCaseUpTo(juce::CharPointer_ASCII("gt;"), 3) == 0)
            _in += 3;
        else if (*_in == '#')
        {
            ++_in;
            if (*_in == 'x' || *_in == 'X')
            {
                ++_in;
                int n = 0;
                while (*_in != ';')
                {
                    // The parser steps over the character that ends a bad hex escape, the
                    // terminating zero included: refuse rather than let it read past the text.
                    if (*_in == 0)
                    {
                        _bad = true;
                        return;
                    }
                    if (juce::CharacterFunctions::getHexDigitValue(*_in) < 0 || ++n > 8)
                        break;
                    ++_in;
                }
                ++_in;
            }
            else if (*_in >= '0' && *_in <= '9')
            {
                int n = 0;
                for (;;)
                {
                    const auto c = *_in;
                    if (c == 0)
                    {
                        _out = true;
                        return;
                    }
                    if (c == ';')
                        break;
                    if (++n > 12)
                        break;
                    ++_in;
                }
                if (*_in == 0)
                {
                    _bad = true;
                    return;
                }
                ++_in;
            }
            // else: the parser reports an error and reads on after the '#'.
        }
        else
        {
            const int semi = _in.indexOf(juce::juce_wchar(';'));
            if (semi < 0)
                _out = true;
            else if (in_text && *_in == '<' && semi >= 2)
            {
                // An unknown entity comes back as its own name, and in text the parser reads a name
                // that starts with '<' again as markup, from a copy this scan never sees (an escape
                // cut short there reads past the copy's end): refuse it.
                _bad = true;
            }
            else
                _in += semi + 1;
        }
    }

    // XmlDocument::readQuotedString, positioned on the opening quote. The parser grows the value by
    // exactly what each entity and each run between entities adds, copying it every time: a value
    // costs about its length for each entity in it.
    void quoted()
    {
        const auto quote = _in.getAndAdvance();
        const char* start = address();
        std::int64_t entities = 0;
        while (!_out && !_bad)
        {
            const auto c = *_in;
            if (c == 0)
            {
                _out = true;
                break;
            }
            if (c == quote)
                break;
            if (c == '&')
            {
                ++entities;
                entity();
            }
            else
                skip_to_any_of(char(quote), '&', char(quote));
        }
        _value_bytes += address() - start;
        add_count(0);
        if (entities > 0)
        {
            _value_entities += entities;
            _value_copy_cost += entities * std::int64_t(address() - start);
            if (_value_entities > max_value_entities || _value_copy_cost > max_value_copy_cost)
                _bad = true;
        }
        if (!_out && !_bad)
            ++_in;
    }

    // After "<": XmlDocument::readNextElement.
    void tag()
    {
        ++_in;
        if (!is_identifier_char(*_in))
        {
            skip_ws();
            if (_out || !is_identifier_char(*_in))
                return; // no tag name: the parser gives up on this level and reads on from here
        }
        const char* name = address();
        while (is_identifier_char(*_in))
            ++_in;
        add_name(name);
        open_element();
        for (;;)
        {
            if (_bad)
                return;
            skip_ws();
            if (_out)
                return;
            const auto c = *_in;
            if (c == '/' && _in[1] == '>')
            {
                _in += 2;
                --_depth;
                return;
            }
            if (c == '>')
            {
                ++_in;
                return; // children follow
            }
            if (!is_identifier_char(c))
                return; // illegal character: the element ends here, counted as still open
            const char* attribute = address();
            while (is_identifier_char(*_in))
                ++_in;
            add_name(attribute);
            add_count(1);
            skip_ws();
            if (_out)
                return;
            if (_in.getAndAdvance() != '=')
                return; // the parser consumed that character and gave up on the element
            skip_ws();
            if (_out)
                return;
            if (*_in == '"' || *_in == '\'')
            {
                quoted();
                continue;
            }
            return; // no quote: the element ends without children, counted as still open
        }
    }

    // One step of XmlDocument::readChildElements, the text-block branch included.
    void text_step()
    {
        const auto c = *_in;
        if (c == '<')
        {
            if (!starts_with("<!--"))
                _text_counted = false; // comments do not end a text block
            if (starts_with("<!--"))
            {
                _in += 4;
                skip_past("-->");
            }
            else if (_in[1] == '?')
            {
                // The parser skips a processing instruction as blank space, then steps back over
                // it when text follows and never gets past it (it loops forever on "<a><?p?>x").
                _bad = true;
            }
            else if (_in[1] == '/')
            {
                const int close = _in.indexOf(juce::juce_wchar('>'));
                if (close < 0)
                {
                    _out = true;
                    _in += 2;
                }
                else
                    _in += close + 1;
                if (_depth > 0)
                    --_depth;
            }
            else if (starts_with("<![CDATA["))
            {
                count_element();
                _in += 9;
                skip_past("]]>");
            }
            else
                tag();
        }
        else
        {
            count_text(address());
            if (c == '&')
                entity(true);
            else
                skip_to_any_of('<', '&', '<');
        }
    }
};

// XmlDocument::readEntity for the entities it reads without an error: at the '&' of `p`, appends
// the character to `out` and moves `p` past the entity; false for any other.
bool read_entity(const char*& p, std::string& out)
{
    const char* e = p + 1;
    auto named = [&](const char* key, char c)
    {
        const std::size_t n = std::strlen(key);
        for (std::size_t i = 0; i < n; ++i)
            if (e[i] == 0 || std::tolower(static_cast<unsigned char>(e[i])) != key[i])
                return false;
        out += c;
        p = e + n;
        return true;
    };
    if (named("amp;", '&') || named("quot;", '"') || named("apos;", '\'') || named("lt;", '<') || named("gt;", '>'))
        return true;
    if (*e != '#')
        return false;
    ++e;
    std::uint32_t code = 0;
    int digits = 0;
    if (*e == 'x' || *e == 'X')
    {
        for (++e; *e != ';'; ++e)
        {
            const int v = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(*e));
            if (v < 0 || ++digits > 6)
                return false;
            code = (code << 4) | std::uint32_t(v);
        }
    }
    else
    {
        for (; *e != ';'; ++e)
        {
            if (*e < '0' || *e > '9' || ++digits > 7)
                return false;
            code = code * 10 + std::uint32_t(*e - '0');
        }
    }
    if (digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    char utf8[4];
    const auto n = juce::CharPointer_UTF8::getBytesRequiredFor(static_cast<juce::juce_wchar>(code));
    juce::CharPointer_UTF8(utf8).write(static_cast<juce::juce_wchar>(code));
    out.append(utf8, n);
    p = e + 1;
    return true;
}


// A linear reader for the plain documents this program writes: elements, attributes in quotes,
// the five named entities and numeric ones, blanks, comments and processing instructions between
// elements. It reads them into a PlainDocument without changing the text and gives up (false) on
// anything else, which then goes to JUCE's parser: text blocks, CDATA, a damaged tag or entity, names
// outside ASCII. Anything after the root is ignored, as the parser ignores it.
//
// While reading it counts what the guard's scan counts. For a document of elements, quoted values
// without entities, the blanks the scan passes over uncounted (space, tab, CR, LF) and at most a
// leading XML declaration, the scan walks the same tags and counts the same: within_guard() then
// gives its verdict without the scan. Anything else leaves the verdict to the scan.
class PlainDocumentReader
{
public:
    PlainDocumentReader(const char* text, std::size_t size, PlainDocument& doc)
        : _p(text)
        , _end(text + size)
        , _doc(doc)
    {
    }

    bool read()
    {
        if (!read_root())
            return false;
        for (const char* q = _p; q != _end && _within_guard; ++q)
            _within_guard = *q == ' ' || *q == '\t' || *q == '\n' || *q == '\r';
        return true;
    }

    // True when the guard's scan is known to let the document through.
    bool within_guard() const { return _within_guard && names_within_guard(); }

private:
    static constexpr std::uint32_t none = PlainDocument::none;
    const char* _p;
    const char* _end;
    PlainDocument& _doc;
    bool _within_guard = true;
    std::int64_t _value_bytes = 0;

    static bool is_name_char(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }
    static bool is_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // Distinct element and attribute names, as many as the guard allows at most. Counted in a table
    // of twice that size, so a probe ends soon.
    bool names_within_guard() const
    {
        if (_doc.nodes.size() + _doc.attributes.size() <= std::size_t(max_xml_names))
            return true;
        constexpr std::size_t slots = 65536;
        static_assert(slots >= 2 * std::size_t(max_xml_names + 1));
        std::vector<std::string_view> table(slots);
        int distinct = 0;
        const auto add = [&](const char* name, std::uint32_t length)
        {
            std::uint32_t h = 2166136261u;
            for (std::uint32_t i = 0; i < length; ++i)
                h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
            const std::string_view key(name, length);
            for (std::size_t i = (h ^ (h >> 16)) & (slots - 1);; i = (i + 1) & (slots - 1))
            {
                if (table[i].data() == nullptr)
                {
                    table[i] = key;
                    return ++distinct <= max_xml_names;
                }
                if (table[i] == key)
                    return true;
            }
        };
        for (const auto& n : _doc.nodes)
            if (!add(n.tag, n.tag_length))
                return false;
        for (const auto& a : _doc.attributes)
            if (!add(a.name, a.name_length))
                return false;
        return true;
    }

    // Blanks and comments; false where the parser would do something else (the end of the text, a
    // comment or processing instruction without end).
    bool skip_blanks() noexcept
    {
        for (;;)
        {
            while (is_blank(*_p))
            {
                if (*_p == '\v' || *_p == '\f')
                    _within_guard = false; // the scan counts them as text
                ++_p;
            }
            if (_p[0] == '<' && _p[1] == '!' && _p[2] == '-' && _p[3] == '-')
            {
                _within_guard = false;
                const char* end = std::strstr(_p + 4, "-->");
                if (end == nullptr)
                    return false;
                _p = end + 3;
                continue;
            }
            if (_p[0] == '<' && _p[1] == '?')
            {
                // The scan passes the XML declaration only where a document begins.
                if (!_doc.nodes.empty() || _seen_instruction || std::strncmp(_p, "<?xml", 5) != 0)
                    _within_guard = false;
                _seen_instruction = true;
                const char* end = std::strstr(_p + 2, "?>");
                if (end == nullptr)
                    return false;
                _p = end + 2;
                continue;
            }
            return *_p != 0;
        }
    }
    bool _seen_instruction = false;

    bool read_root()
    {
        if (!skip_blanks() || *_p != '<')
            return false;
        struct Open
        {
            std::uint32_t node, last_child;
        };
        std::vector<Open> open;
        for (;;)
        {
            // At '<' of an element or of a close tag.
            if (_p[1] == '/')
            {
                if (open.empty())
                    return false;
                const char* close = std::strchr(_p, '>');
                if (close == nullptr)
                    return false;
                _p = close + 1;
                open.pop_back();
                if (open.empty())
                    return true; // the parser reads no further than the root
            }
            else
            {
                // The scan counts an element's own level as it opens, a childless one included. It
                // counts at least as much as this reader: beyond a limit, reading on is no use.
                if (open.size() + 1 > std::size_t(max_xml_depth))
                    return false;
                bool has_children = false;
                const std::uint32_t node = start_tag(has_children);
                if (node == none || std::int64_t(_doc.nodes.size()) * xml_element_count +
                                            std::int64_t(_doc.attributes.size()) +
                                            _value_bytes / xml_value_bytes_per_count >
                                        max_xml_count)
                    return false;
                if (!open.empty())
                {
                    auto& parent = open.back();
                    (parent.last_child == none ? _doc.nodes[parent.node].first_child
                                               : _doc.nodes[parent.last_child].next_sibling) = node;
                    parent.last_child = node;
                }
                if (has_children)
                    open.push_back({ node, none });
                else if (open.empty())
                    return true;
            }
            if (!skip_blanks() || *_p != '<')
                return false;
        }
    }

    // At '<' of an element: its name and attributes; none where the reader gives up.
    std::uint32_t start_tag(bool& has_children)
    {
        const char* name = ++_p;
        while (is_name_char(*_p))
            ++_p;
        if (_p == name)
            return none;
        const auto name_length = std::uint32_t(_p - name);
        const auto first = std::uint32_t(_doc.attributes.size());
        for (;;)
        {
            while (is_blank(*_p))
                ++_p;
            if (_p[0] == '/' && _p[1] == '>')
            {
                has_children = false;
                _p += 2;
                break;
            }
            if (_p[0] == '>')
            {
                has_children = true;
                ++_p;
                break;
            }
            const char* attribute = _p;
            while (is_name_char(*_p))
                ++_p;
            if (_p == attribute)
                return none;
            const auto attribute_length = std::uint32_t(_p - attribute);
            while (is_blank(*_p))
                ++_p;
            if (*_p++ != '=')
                return none;
            while (is_blank(*_p))
                ++_p;
            const char quote = *_p;
            if (quote != '"' && quote != '\'')
                return none;
            const char* value = ++_p;
            std::string ignored;
            while (*_p != quote)
            {
                if (*_p == 0)
                    return none;
                if (*_p == '&')
                {
                    _within_guard = false; // the scan weighs entities its own way
                    ignored.clear();
                    if (!read_entity(_p, ignored))
                        return none;
                }
                else
                    ++_p;
            }
            // More attributes on one element than the guard takes names: the scan decides, soon.
            if (_doc.attributes.size() - first >= std::size_t(max_xml_names))
                return none;
            _doc.attributes.push_back({ attribute, value, attribute_length, std::uint32_t(_p - value) });
            _value_bytes += _p - value;
            ++_p;
        }
        _doc.nodes.push_back({ name, name_length, first, std::uint32_t(_doc.attributes.size()) - first, none, none });
        return std::uint32_t(_doc.nodes.size() - 1);
    }
};

// A value as it stands in a plain document's text, decoded into `out`; false (and `out` untouched)
// when it holds no entity.
bool decode_entities(const char* value, std::uint32_t length, std::string& out)
{
    if (std::memchr(value, '&', length) == nullptr)
        return false;
    out.clear();
    for (const char* q = value; q != value + length;)
    {
        if (*q == '&')
            read_entity(q, out);
        else
            out += *q++;
    }
    return true;
}

// Decodes each value of a document read from `doc.text` in place and ends it with a zero where its
// closing quote was.
void finish_values(PlainDocument& doc)
{
    std::string decoded;
    for (auto& attribute : doc.attributes)
    {
        char* value = const_cast<char*>(attribute.value);
        const std::uint32_t length = attribute.value_length;
        if (decode_entities(value, length, decoded))
        {
            std::memcpy(value, decoded.data(), decoded.size()); // never longer than the text
            value[decoded.size()] = 0;
        }
        else
            value[length] = 0;
    }
}

// The tree juce::XmlDocument builds for a plain document just read (values as they stand in the
// text), without its per-character decoding and name pool look-ups: tag and attribute names come
// from the same name pool, attribute order is kept, children are prepended backwards so building
// stays linear.
class TreeBuilder
{
public:
    explicit TreeBuilder(const PlainDocument& doc)
        : _doc(doc)
    {
        _ids.reserve(256);
    }

    // Null where the parser must read the whole text.
    std::unique_ptr<juce::XmlElement> build()
    {
        // Each node's children follow it: built from the last node back, a node finds them made.
        std::vector<std::unique_ptr<juce::XmlElement>> made(_doc.nodes.size());
        std::vector<std::uint32_t> children;
        for (std::size_t i = _doc.nodes.size(); i-- > 0;)
        {
            const auto& n = _doc.nodes[i];
            auto element = start_tag(n);
            if (element == nullptr)
                return nullptr;
            children.clear();
            for (auto c = n.first_child; c != PlainDocument::none; c = _doc.nodes[c].next_sibling)
                children.push_back(c);
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                element->prependChildElement(made[*c].release());
            made[i] = std::move(element);
        }
        return made.empty() ? nullptr : std::move(made[0]);
    }

private:
    const PlainDocument& _doc;
    std::unordered_map<std::string_view, juce::Identifier> _ids;
    std::string _decoded;

    // setAttribute looks for the name first: fine for the few attributes of this program's elements.
    // Many, or a name given twice (the parser keeps both where setAttribute replaces), go to the
    // parser, that start tag alone.
    std::unique_ptr<juce::XmlElement> start_tag(const PlainDocument::Node& n)
    {
        constexpr std::uint32_t few = 32;
        const auto* a = _doc.attributes.data() + n.first_attribute;
        bool repeated = n.attributes > few;
        for (std::uint32_t i = 0; i < n.attributes && !repeated; ++i)
            for (std::uint32_t k = 0; k < i && !repeated; ++k)
                repeated =
                    std::string_view(a[i].name, a[i].name_length) == std::string_view(a[k].name, a[k].name_length);
        if (!repeated)
        {
            auto element = std::make_unique<juce::XmlElement>(identifier(n.tag, n.tag_length));
            for (std::uint32_t k = 0; k < n.attributes; ++k)
                element->setAttribute(identifier(a[k].name, a[k].name_length), value(a[k].value, a[k].value_length));
            return element;
        }
        // From '<' to the '/' or '>' that ends the tag, past the last value's closing quote.
        const auto& last = a[n.attributes - 1];
        const char* end = last.value + last.value_length + 1;
        while (*end == ' ' || (*end >= '\t' && *end <= '\r'))
            ++end;
        const char* tag = n.tag - 1;
        return juce::parseXML(juce::String::fromUTF8(tag, int(end - tag)) + "/>");
    }

    // Most names repeat: one seen lately at its slot skips the hash map.
    struct Recent
    {
        std::string_view name;
        const juce::Identifier* id = nullptr;
    };
    Recent _recent[64];

    const juce::Identifier& identifier(const char* start, std::uint32_t length)
    {
        const std::string_view name(start, length);
        auto& recent = _recent[(std::size_t(static_cast<unsigned char>(name.back())) * 7 +
                                std::size_t(static_cast<unsigned char>(name.front())) * 3 + name.size()) &
                               63];
        if (recent.id != nullptr && recent.name == name)
            return *recent.id;
        auto found = _ids.find(name);
        if (found == _ids.end())
            found = _ids.emplace(name, juce::Identifier(juce::String::fromUTF8(start, int(length)))).first;
        recent = { name, &found->second };
        return found->second;
    }

    // Short values repeat (curve positions, flags, zeros): a value seen lately at its slot is shared
    // rather than allocated again.
    struct RecentValue
    {
        std::string_view text;
        juce::String value;
    };
    RecentValue _values[256];

    juce::String value(const char* start, std::uint32_t length)
    {
        if (decode_entities(start, length, _decoded))
            return juce::String::fromUTF8(_decoded.data(), int(_decoded.size()));
        if (length == 0 || length > 24)
            return juce::String::fromUTF8(start, int(length));
        std::uint32_t h = 2166136261u;
        for (std::uint32_t i = 0; i < length; ++i)
            h = (h ^ static_cast<unsigned char>(start[i])) * 16777619u;
        auto& slot = _values[(h ^ (h >> 16)) & 255];
        const std::string_view text(start, length);
        if (slot.text != text)
            slot = { text, juce::String::fromUTF8(start, int(length)) };
        return slot.value;
    }
};

bool contains_doctype(const char* s, std::size_t n) noexcept
{
    static constexpr char key[] = "!doctype";
    constexpr std::size_t len = sizeof(key) - 1;
    const char* end = s + n;
    for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)))) != nullptr; ++p)
    {
        if (std::size_t(end - p - 1) < len)
            return false;
        std::size_t k = 0;
        while (k < len && char(std::tolower((unsigned char)p[1 + k])) == key[k])
            ++k;
        if (k == len)
            return true;
    }
    return false;
}

// Checks the text up to its first zero. `text` points at that text, zero-terminated: in place when
// the bytes after it hold a zero (a block JUCE wrote does), else in `copy`; `size` becomes its length.
// The checks of safe_text that need no scan.
bool unscanned_checks(const char*& text, std::size_t& size, std::size_t available, std::string& copy)
{
    // The parser stops at the first zero; so does the check.
    const auto* nul = static_cast<const char*>(std::memchr(text, 0, size));
    if (nul != nullptr)
        size = std::size_t(nul - text);
    if (size > std::size_t(std::numeric_limits<int>::max()) ||
        !is_valid_utf8(reinterpret_cast<const unsigned char*>(text), size))
        return false;
    // Entities declared in a DOCTYPE can expand into elements and into themselves.
    if (contains_doctype(text, size))
        return false;
    if (size >= available || text[size] != 0)
    {
        copy.assign(text, size);
        text = copy.c_str();
    }
    return true;
}

bool safe_text(const char*& text, std::size_t& size, std::size_t available, int max_depth, std::string& copy)
{
    return unscanned_checks(text, size, available, copy) && Scanner(CP(text), max_depth).run();
}

} // namespace

bool is_valid_utf8_text(const char* text, std::size_t size) noexcept
{
    return is_valid_utf8(reinterpret_cast<const unsigned char*>(text), size);
}

bool is_valid_utf8_text(const juce::String& text) noexcept
{
    const char* raw = text.toRawUTF8();
    return is_valid_utf8_text(raw, std::strlen(raw));
}

bool xml_text_is_safe(const char* text, std::size_t size, int max_depth)
{
    std::string copy;
    return safe_text(text, size, size, max_depth, copy);
}

namespace
{

// The text of a JUCE binary XML block, as juce::AudioProcessor::getXmlFromBinary reads it, after the
// checks that need no scan (null when one fails): see safe_text.
const char* binary_text(const void* data, std::size_t size, std::size_t& n, std::string& copy)
{
    constexpr std::uint32_t magic = 0x21324356; // "VC2!"
    if (data == nullptr || size <= 8 || size > std::size_t(std::numeric_limits<int>::max()))
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magic)
        return nullptr;
    const int length = int(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return nullptr;
    const char* text = bytes + 8;
    n = std::min(size - 8, std::size_t(length));
    if (!unscanned_checks(text, n, size - 8, copy) || n == 0)
        return nullptr;
    return text;
}

// Reads the text into `doc` when it is plain (`plain`); true when the guard lets it through.
bool read_guarded(const char* text, std::size_t n, PlainDocument& doc, bool& plain)
{
    PlainDocumentReader reader(text, n, doc);
    plain = reader.read();
    return (plain && reader.within_guard()) || Scanner(CP(text), max_xml_depth).run();
}

std::unique_ptr<juce::XmlElement> tree_of(const char* text, std::size_t n, const PlainDocument& doc, bool plain)
{
    if (plain)
        if (auto tree = TreeBuilder(doc).build())
            return tree;
    return juce::parseXML(juce::String::fromUTF8(text, int(n)));
}

} // namespace

std::unique_ptr<juce::XmlElement> parse_binary_xml(const void* data, std::size_t size)
{
    std::size_t n = 0;
    std::string copy;
    const char* text = binary_text(data, size, n, copy);
    PlainDocument doc;
    bool plain = false;
    if (text == nullptr || !read_guarded(text, n, doc, plain))
        return nullptr;
    return tree_of(text, n, doc, plain);
}

Document read_binary_document(juce::MemoryBlock&& block)
{
    std::size_t n = 0;
    std::string copy;
    const char* text = binary_text(block.getData(), block.getSize(), n, copy);
    Document doc;
    doc.plain = std::make_unique<PlainDocument>();
    bool plain = false;
    if (text == nullptr || !read_guarded(text, n, *doc.plain, plain))
        return {};
    // Kept in place only where the block holds the text and its closing zero.
    if (plain && copy.empty())
    {
        finish_values(*doc.plain);
        doc.plain->text = std::move(block);
        return doc;
    }
    return { tree_of(text, n, *doc.plain, plain) };
}

} // namespace sgxml
