// Library-effect parameters shown through the effect's own descriptor, with test descriptors in
// place of the library effects.
#include "catalogue/LibraryParamText.h"
#include "catalogue/UnitText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace
{

using namespace tessmar::catalogue;

std::atomic<int> g_live{0};
std::atomic<int> g_built{0};
std::atomic<int> g_last_index{-1};

// A descriptor whose parameters print like the library's own: signed and width-padded formats,
// a decimal comma, units with variants.
class TestDesc final : public LibraryParamDesc
{
public:
    explicit TestDesc(int nbr) : _nbr(nbr)
    {
        ++g_live;
        ++g_built;
    }
    ~TestDesc() override { --g_live; }

    int get_nbr_param() const override { return _nbr; }
    double conv_nrm_to_nat(int index, double nrm) const override
    {
        g_last_index = index;
        return nrm * 7.0;
    }
    std::string conv_nat_to_str(int index, double nat, int max_len) const override
    {
        char buf[64];
        switch (index)
        {
        case 0: // signed with a decimal comma, as a C library in a comma locale prints it
        {
            std::snprintf(buf, sizeof(buf), "%+.1f", nat);
            std::string s(buf);
            for (char& c : s)
                if (c == '.')
                    c = ',';
            return s.substr(0, static_cast<size_t>(max_len));
        }
        case 2: // width-padded, signed
            std::snprintf(buf, sizeof(buf), "%+7.1f", nat);
            return buf;
        case 3: // a very long text of two-byte characters
        {
            std::string s;
            for (int i = 0; i < 300; ++i)
                s += "\xc3\xa9";
            return s;
        }
        default: std::snprintf(buf, sizeof(buf), "%.1f", nat); return buf;
        }
    }
    std::string get_unit(int index, int max_len) const override
    {
        if (index == 1)
            return {};
        return max_len >= 12 ? "Decibels" : "dB";
    }

private:
    int _nbr;
};

std::unique_ptr<LibraryParamDesc> make_desc3()
{
    return std::make_unique<TestDesc>(3);
}
std::unique_ptr<LibraryParamDesc> make_desc14()
{
    return std::make_unique<TestDesc>(14);
}
std::unique_ptr<LibraryParamDesc> make_desc1()
{
    return std::make_unique<TestDesc>(1);
}
std::unique_ptr<LibraryParamDesc> make_desc46()
{
    return std::make_unique<TestDesc>(46);
}
std::unique_ptr<LibraryParamDesc> make_throwing()
{
    throw std::bad_alloc();
}

class LibraryText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set_library_desc_factory(65, &make_desc3);
        set_library_desc_factory(60, &make_desc14);
        set_library_desc_factory(67, &make_desc1);
        set_library_desc_factory(75, &make_desc46);
    }
    void TearDown() override
    {
        for (int t = library_type_first; t <= library_type_last; ++t)
            set_library_desc_factory(t, nullptr);
        EXPECT_EQ(g_live.load(), 0) << "every descriptor is destroyed before the call returns";
    }

    static std::string label(int code, float v)
    {
        juce::String s;
        UNIT_get_LABEL(false, s, code, v);
        return s.toStdString();
    }
};

TEST_F(LibraryText, CountsAndRejections)
{
    char buf[512];
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(59, 0, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(91, 0, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(60, 14, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(60, -1, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(67, 1, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(70, 0, 0.5f, buf), -1) << "no descriptor registered";
    EXPECT_EQ(buf[0], 'Z') << "a rejected call writes nothing";

    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(60, 13, 0.5f, buf), 14);
    EXPECT_NE(buf[0], 'Z');
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(67, 0, 0.5f, buf), 1);
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(65, 2, 0.5f, nullptr), 3) << "a null buffer returns the count";
    EXPECT_EQ(set_library_desc_factory(59, &make_desc1), false);
    EXPECT_EQ(set_library_desc_factory(91, &make_desc1), false);
}

TEST_F(LibraryText, TextThroughTheDescriptor)
{
    // Plus signs go, a decimal comma becomes a point, one space, the longest unit variant.
    EXPECT_EQ(label(library_unit_code(65, 0), 0.5f), "3.5 Decibels");
    // Padding stays, only the sign goes.
    EXPECT_EQ(label(library_unit_code(65, 2), 0.5f), "   3.5 Decibels");
    // An empty unit leaves the number and one space.
    EXPECT_EQ(label(library_unit_code(65, 1), 1.0f), "7.0 ");
    EXPECT_EQ(label(library_unit_code(65, 1), 0.0f), "0.0 ");
    // Index beyond the descriptor's parameters and types beyond 90: nothing.
    EXPECT_EQ(label(library_unit_code(65, 3), 0.5f), "");
    EXPECT_EQ(label(library_unit_code(91, 0), 0.5f), "");
    EXPECT_EQ(label(library_unit_code(65, 99), 0.5f), "");
    // The same text in the short form and in the allocation-free form.
    LabelText t;
    UNIT_get_LABEL(true, t, library_unit_code(65, 0), 0.5f);
    EXPECT_EQ(t.view(), "3.5 Decibels");
}

TEST_F(LibraryText, CodeDecoding)
{
    EXPECT_EQ(library_unit_code(75, 7), 10000 + 100 * 15 + 7);
    g_last_index = -1;
    EXPECT_EQ(label(10000 + 100 * 15 + 7, 1.0f), "7.0 Decibels");
    EXPECT_EQ(g_last_index.load(), 7);
    // A fresh descriptor for every conversion.
    const int before = g_built.load();
    label(library_unit_code(60, 2), 0.1f);
    label(library_unit_code(60, 2), 0.1f);
    EXPECT_EQ(g_built.load() - before, 2);
}

TEST_F(LibraryText, LongTextIsCutAtAWholeCharacter)
{
    set_library_desc_factory(65, &make_desc14);
    char buf[512];
    std::memset(buf, 'Z', sizeof(buf));
    ASSERT_EQ(UNIT_get_RZ_String_from_Norm(65, 3, 0.5f, buf), 14);
    const size_t n = std::strlen(buf);
    EXPECT_EQ(n, 510u) << "255 two-byte characters fit in 511 bytes";
    for (size_t i = 0; i < n; i += 2)
        ASSERT_EQ(std::memcmp(buf + i, "\xc3\xa9", 2), 0) << i;
    const juce::String s = juce::String::fromUTF8(buf);
    EXPECT_EQ(s.length(), 255);
}

TEST_F(LibraryText, FailuresWhileBuildingPropagate)
{
    set_library_desc_factory(88, &make_throwing);
    char buf[512];
    EXPECT_THROW(UNIT_get_RZ_String_from_Norm(88, 0, 0.5f, buf), std::bad_alloc);
}

} // namespace
