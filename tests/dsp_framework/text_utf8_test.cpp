// Text utilities: the Unicode table against the database it was generated from, bounded UTF-8 copy
// and concatenation, case-insensitive search and the integer reader.
#include "fnd/Err.h"
#include "fnd/snprintf4all.h"
#include "fnd/txt/unicode/CharData.h"
#include "fnd/txt/utf8/ConvNum.h"
#include "fnd/txt/utf8/utf8.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using fnd::txt::unicode::CharData;
namespace utf8 = fnd::txt::utf8;

// Reads UnicodeData.txt directly and checks every code point's mappings and category.
TEST(CharData, MatchesTheUnicodeDatabase)
{
    std::ifstream in("/usr/share/unicode/UnicodeData.txt");
    if (!in)
    {
        GTEST_SKIP() << "unicode-data is not installed";
    }
    // The row index is the major class and the column the minor one. Shorter rows are filled up
    // with null pointers by aggregate initialisation, which is what stops the inner loop of
    // code_of; the P row has no null at all and needs the bound of 7.
    const char* cat_names[7][7] = { { "Lu", "Ll", "Lt", "Lm", "Lo" },
                                    { "Mn", "Mc", "Me" },
                                    { "Nd", "Nl", "No" },
                                    { "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po" },
                                    { "Sm", "Sc", "Sk", "So" },
                                    { "Zs", "Zl", "Zp" },
                                    { "Cc", "Cf", "Cs", "Co", "Cn" } };
    // Packs the major class into the high nibble and the minor one into the low nibble, so "Lu"
    // gives 0x00, "Nd" 0x20 and "Cn" 0x64. A name that is not in the table gives -1.
    auto code_of = [&](const std::string& name)
    {
        for (int major = 0; major < 7; ++major)
        {
            for (int minor = 0; minor < 7 && cat_names[major][minor] != nullptr; ++minor)
            {
                if (name == cat_names[major][minor])
                {
                    return (major << 4) | minor;
                }
            }
        }
        return -1;
    };

    // The default values stand for a code point the database does not list: 0 for no mapping, and
    // the code of "Cn" as the category.
    struct Expect
    {
        int32_t upper = 0, lower = 0, title = 0;
        int categ = 0x64; // unassigned
    };
    std::vector<Expect> expect(0x110000);
    std::string line;
    long range_start = -1;
    while (std::getline(in, line))
    {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';'))
        {
            f.push_back(field);
        }
        // getline yields no field after a final semicolon, so a line whose title mapping is empty
        // splits into 14 fields. Resizing to 15 makes f[14] a valid empty string.
        f.resize(15);
        const long cp = std::stol(f[0], nullptr, 16);
        Expect e;
        e.upper = f[12].empty() ? 0 : int32_t(std::stol(f[12], nullptr, 16));
        e.lower = f[13].empty() ? 0 : int32_t(std::stol(f[13], nullptr, 16));
        // An empty title field means the title form is the same as the upper-case form, so it
        // falls back to e.upper and not to 0.
        e.title = f[14].empty() ? e.upper : int32_t(std::stol(f[14], nullptr, 16));
        e.categ = code_of(f[2]);
        // Large blocks are given as two lines, one marked First and one marked Last. The First
        // line just records where the block starts, and the Last line fills it. For Hangul
        // syllables the pair is AC00 and D7A3, and all code points between them get the Last
        // line's values.
        if (f[1].find(", First>") != std::string::npos)
        {
            range_start = cp;
            continue;
        }
        // For an ordinary line first equals cp, so the loop below fills a single entry.
        const long first = (f[1].find(", Last>") != std::string::npos) ? range_start : cp;
        for (long c = first; c <= cp; ++c)
        {
            expect[size_t(c)] = e;
        }
    }
    int nbr_bad = 0;
    // Stops after ten mismatches, so that a table that is wrong throughout does not flood the log
    // with a million failures.
    for (char32_t c = 0; c < 0x110000 && nbr_bad < 10; ++c)
    {
        const auto& info = CharData::use_info(c);
        const auto& e = expect[c];
        if (info._upper != e.upper || info._lower != e.lower || info._title != e.title || info._categ != e.categ)
        {
            ADD_FAILURE() << "U+" << std::hex << uint32_t(c);
            ++nbr_bad;
        }
    }
    // Values past U+10FFFF lie outside the code space and have to be reported as unassigned.
    EXPECT_EQ(CharData::get_gen_categ(0x110000), CharData::GenCateg_Cn);
    EXPECT_EQ(CharData::get_gen_categ(0xFFFFFFFF), CharData::GenCateg_Cn);
    // The loop above compares against whichever database is installed, so a system with another
    // Unicode version can show differences there even when the table is right for 15.0.0.
    EXPECT_STREQ(CharData::_unicode_version, "15.0.0");
}

// Fixed samples that need no installed database, so they still run where the test above is
// skipped. U+01C6 is there because its title form U+01C5 differs from its upper-case form U+01C4,
// and U+4E64 because it lies inside a First/Last block.
TEST(CharData, TypicalCharacters)
{
    EXPECT_EQ(CharData::to_upper(U'a'), U'A');
    EXPECT_EQ(CharData::to_upper(U'A'), U'A');
    EXPECT_EQ(CharData::to_upper(U'\u00E9'), U'\u00C9');
    EXPECT_EQ(CharData::to_lower(U'\u03A3'), U'\u03C3');
    EXPECT_EQ(CharData::to_title(U'\u01C6'), U'\u01C5');
    EXPECT_EQ(CharData::get_gen_categ(U'\u00A0'), CharData::GenCateg_Zs);
    EXPECT_EQ(CharData::get_gen_categ(U'\u2028'), CharData::GenCateg_Zl);
    EXPECT_EQ(CharData::get_gen_categ(U'\t'), CharData::GenCateg_Cc);
    EXPECT_EQ(CharData::get_gen_categ(U'\u4E00' + 100), CharData::GenCateg_Lo);
    EXPECT_EQ(CharData::get_categ(U'7'), CharData::Categ_NUMBER);
}

TEST(Utf8Copy, NeverCutsACharacter)
{
    const char euro[] = "\xE2\x82\xAC"; // one 3-byte character
    struct Row
    {
        const char* src;
        size_t size;
        const char* expect;
    };
    // The size counts the terminating zero: the 3-byte euro sign needs size 4, and with size 3 the
    // result is empty, not a partial character.
    const Row rows[] = {
        { euro, 3, "" },
        { euro, 4, euro },
        { "ab\xE2\x82\xAC", 4, "ab" },
        { "ab\xE2\x82\xAC"
          "c",
          6, "ab\xE2\x82\xAC" },
        { "abc", 1, "" },
        { "abc", 100, "abc" },
        { "a\x80z", 10, "a" }, // a byte that cannot start a character ends the copy
        { "a\xFFz", 10, "a" },
        { "ab\xE2\x82", 10, "ab" }, // a character cut short by the end of the text
        { "\xF0\x9F\x8E\xB5x", 5, "\xF0\x9F\x8E\xB5" },
        { "\xF0\x9F\x8E\xB5x", 4, "" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.src) + " size " + std::to_string(row.size));
        char dst[16];
        // The fill makes a write at or beyond dst[size] visible in the loop below. For size 100
        // that loop has nothing to check, as the size exceeds dst, and the three-letter source
        // keeps the copy inside it.
        std::memset(dst, 'Z', sizeof(dst));
        utf8::strncpy_0(dst, row.src, row.size);
        EXPECT_STREQ(dst, row.expect);
        EXPECT_LT(std::strlen(dst), row.size);
        for (size_t k = row.size; k < sizeof(dst); ++k)
        {
            ASSERT_EQ(dst[k], 'Z') << "write past the given size";
        }
    }
    // With size 0 there is no room even for the terminator, so the destination must keep its first
    // byte.
    char untouched[4] = "xyz";
    utf8::strncpy_0(untouched, "abc", 0);
    EXPECT_STREQ(untouched, "xyz");
}

TEST(Utf8Concat, AppendsWholeCharactersWithinSize)
{
    char buf[12];
    std::strcpy(buf, "ab");
    utf8::strncat_0(buf, "\xC3\xA9\xC3\xA9", 5); // room 3: one 2-byte character fits
    EXPECT_STREQ(buf, "ab\xC3\xA9");
    std::strcpy(buf, "ab");
    utf8::strncat_0(buf, "cdef", 12);
    EXPECT_STREQ(buf, "abcdef");

    // Length already equal to size: unchanged, and no zero added.
    char full[6] = { 'a', 'b', 'c', 'd', 'Q', 'R' };
    // The array holds no zero at all, so the existing length has to be searched for within the
    // first 4 bytes; an unbounded scan would run off the end.
    utf8::strncat_0(full, "x", 4);
    EXPECT_EQ(std::string(full, 6), std::string("abcdQR", 6));
}

TEST(Utf8Search, CaseInsensitiveOverCodePoints)
{
    struct Row
    {
        const char* str;
        const char* sub;
        int ret;
        long pos;
    };
    // A malformed sequence takes priority over a match: "ab" followed by a lone lead byte reports
    // a truncated character although the "b" stands before it. Failures set the position to -1.
    const Row rows[] = {
        { "Off", "oF", 0, 0 },
        { "Modulation", "ULA", 0, 3 },
        { "\xC3\x89t\xC3\xA9", "\xC3\xA9", 0, 0 }, // e acute found in its upper-case form
        { "caf\xC3\x89", "\xC3\xA9", 0, 3 },
        { "Mix", "mixer", fnd::Err_VALUE_NOT_FOUND, -1 },
        { "", "a", fnd::Err_VALUE_NOT_FOUND, -1 },
        { "abc", "d", fnd::Err_VALUE_NOT_FOUND, -1 },
        { "a\xFF"
          "b",
          "b", fnd::Err_CHAR_OUT_OF_RANGE, -1 },
        { "abc", "\x80", fnd::Err_CHAR_OUT_OF_RANGE, -1 },
        { "ab\xC3", "b", fnd::Err_TRUNCATED_CHAR, -1 },
        { "a\xE2\x82z", "z", fnd::Err_TRUNCATED_CHAR, -1 },
        { "\xCE\xA3\xCE\xA3", "\xCF\x83", 0, 0 }, // sigma
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.str) + " / " + row.sub);
        // 77 is no expected position, so a call that leaves pos unwritten fails the row, including
        // the rows that expect an error.
        long pos = 77;
        EXPECT_EQ(utf8::strstr_ci(row.str, row.sub, pos), row.ret);
        EXPECT_EQ(pos, row.pos);
    }
    // An empty search text counts as found. The test leaves the position open for this case.
    long pos = 77;
    EXPECT_EQ(utf8::strstr_ci("abc", "", pos), 0);
}

TEST(ConvNum, ReadsDecimalIntegersAfterSpacesAndControls)
{
    struct Row
    {
        const char* txt;
        bool ok;
        long long val;
    };
    // Two kinds of failure leave different values: text without digits gives 0, and an overflow
    // gives the nearest limit, LLONG_MAX or LLONG_MIN. Characters after the number, like the x in
    // "+15x", do not make it fail.
    const Row rows[] = {
        { " \t42", true, 42 },
        { "\xC2\xA0-7", true, -7 },                   // no-break space
        { "\xE2\x80\xA8\xE2\x80\x83+15x", true, 15 }, // line separator, em space
        { "\x01\x1F"
          "9",
          true, 9 }, // controls
        { "\xEF\xBB\xBF"
          "3",
          true, 3 }, // format character (BOM)
        { "+a", false, 0 },
        { "", false, 0 },
        { "abc", false, 0 },
        { "\xFF"
          "12",
          false, 0 }, // invalid UTF-8 ends the skipping
        { "99999999999999999999", false, LLONG_MAX },
        { "-99999999999999999999", false, LLONG_MIN },
        { "9223372036854775807", true, LLONG_MAX },
        { "-9223372036854775808", true, LLONG_MIN },
        { "9223372036854775808", false, LLONG_MAX },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.txt);
        // The start value 1234 is in no row, so the output has to be written on failure too.
        long long val = 1234;
        EXPECT_EQ(utf8::ConvNum::conv_str_to_int64(val, row.txt, 10, nullptr), row.ok);
        EXPECT_EQ(val, row.val);
    }
    long stop = 0;
    long long val = 0;
    EXPECT_TRUE(utf8::ConvNum::conv_str_to_int64(val, "  12ab", 10, &stop));
    // The stop index is that of the first character not read: two spaces and two digits put it at
    // 4, on the "a".
    EXPECT_EQ(stop, 4);
}

TEST(Snprintf4all, BehavesAsVsnprintf)
{
    char buf[8];
    // The return value is the length the full text would have, 5 + 1 + 6 = 12, while the buffer
    // takes 7 characters and the zero.
    EXPECT_EQ(fnd::snprintf4all(buf, sizeof(buf), "%d-%s", 12345, "abcdef"), 12);
    EXPECT_STREQ(buf, "12345-a");
}

// Random byte soup never makes the text operations read or write out of bounds (run under the
// sanitizers this is the strong form); results stay within their contracts.
TEST(Utf8Robustness, RandomBytes)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(99);
    // Zero is excluded, so the text does not end before len.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int iter = 0; iter < 2000; ++iter)
    {
        char src[24];
        // Lengths run from 0 to 22, which keeps the terminator inside src, and many exceed the 9
        // characters dst can hold, so the cut is exercised as well.
        const int len = iter % 23;
        for (int k = 0; k < len; ++k)
        {
            src[k] = char(byte(rng));
        }
        src[len] = '\0';
        char dst[10];
        utf8::strncpy_0(dst, src, sizeof(dst));
        ASSERT_LT(std::strlen(dst), sizeof(dst));
        long pos = 0;
        const int ret = utf8::strstr_ci(src, "a", pos);
        ASSERT_TRUE(ret == 0 || ret == fnd::Err_VALUE_NOT_FOUND || ret == fnd::Err_CHAR_OUT_OF_RANGE ||
                    ret == fnd::Err_TRUNCATED_CHAR);
        long long val = 0;
        // The result is ignored because random text may or may not hold a number; the call just
        // has to finish without a bad access.
        utf8::ConvNum::conv_str_to_int64(val, src, 10, nullptr);
    }
}

} // namespace
