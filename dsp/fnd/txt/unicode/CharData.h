// Compact Unicode character table: simple case mappings and the general category of every code point
// U+0000..U+10FFFF, in three constant tables generated from the Unicode Character Database by
// tools/gen_unicode_chardata.py (CharData_tables.gen.cpp, which records the Unicode version).
// A lookup is two table reads (page, then record index) and one record read.
#pragma once

#include <cstdint>

namespace fnd
{
namespace txt
{
namespace unicode
{

class CharData
{
public:
    // Major class of the general category (high nibble of the category byte).
    enum Categ : int
    {
        Categ_LETTER = 0,
        Categ_MARK,
        Categ_NUMBER,
        Categ_PUNCTUATION,
        Categ_SYMBOL,
        Categ_SEPARATOR,
        Categ_OTHER
    };

    // Full general categories: major class << 4 | index within the class, in the database's order.
    enum GenCateg : uint8_t
    {
        GenCateg_Lu = 0x00,
        GenCateg_Ll,
        GenCateg_Lt,
        GenCateg_Lm,
        GenCateg_Lo,
        GenCateg_Mn = 0x10,
        GenCateg_Mc,
        GenCateg_Me,
        GenCateg_Nd = 0x20,
        GenCateg_Nl,
        GenCateg_No,
        GenCateg_Pc = 0x30,
        GenCateg_Pd,
        GenCateg_Ps,
        GenCateg_Pe,
        GenCateg_Pi,
        GenCateg_Pf,
        GenCateg_Po,
        GenCateg_Sm = 0x40,
        GenCateg_Sc,
        GenCateg_Sk,
        GenCateg_So,
        GenCateg_Zs = 0x50,
        GenCateg_Zl,
        GenCateg_Zp,
        GenCateg_Cc = 0x60,
        GenCateg_Cf,
        GenCateg_Cs,
        GenCateg_Co,
        GenCateg_Cn
    };

    struct Info
    {
        int32_t _upper; // simple upper-case mapping, 0 = none
        int32_t _lower; // simple lower-case mapping, 0 = none
        int32_t _title; // simple title-case mapping, 0 = none
        uint8_t _categ; // GenCateg
    };

    static constexpr int _page_size = 256;
    static constexpr int _nbr_pages = 0x110000 / _page_size;

    // Code points above U+10FFFF get the record of an unassigned character.
    static const Info& use_info(char32_t c) noexcept
    {
        int rec = 0;
        if (c < char32_t(_nbr_pages * _page_size))
        {
            const uint16_t page = _index_page_list[c >> 8];
            rec =
                ((page & 0x8000u) != 0) ? int(page & 0x7FFFu) : int(_index_info_list[page * _page_size + (c & 0xFFu)]);
        }
        return _info_unique_list[rec];
    }

    static GenCateg get_gen_categ(char32_t c) noexcept { return GenCateg(use_info(c)._categ); }
    static Categ get_categ(char32_t c) noexcept { return Categ(use_info(c)._categ >> 4); }
    // The mapped character, or c itself when it has no mapping.
    static char32_t to_upper(char32_t c) noexcept { return map_or_keep(use_info(c)._upper, c); }
    static char32_t to_lower(char32_t c) noexcept { return map_or_keep(use_info(c)._lower, c); }
    static char32_t to_title(char32_t c) noexcept { return map_or_keep(use_info(c)._title, c); }

    static const char _unicode_version[];

private:
    static char32_t map_or_keep(int32_t mapped, char32_t c) noexcept { return mapped != 0 ? char32_t(mapped) : c; }

    static const uint16_t _index_page_list[_nbr_pages];
    static const int16_t _index_info_list[];
    static const Info _info_unique_list[];
};

} // namespace unicode
} // namespace txt
} // namespace fnd
