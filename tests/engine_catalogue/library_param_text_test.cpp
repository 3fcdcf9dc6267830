// Library-effect parameters shown through the effect's own descriptor, with test descriptors in
// place of the library effects.
#include "catalogue/LibraryParamText.h"
#include "catalogue/UnitText.h"
#include "test_descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace
{

using namespace tessmar::catalogue;
using test_desc::ParamSpec;

// Describes one test parameter by its printf format. The default units hold two variants separated
// by a newline, a long and a short one, so a test can see which of them is chosen.
ParamSpec spec(const char* format, bool decimal_comma = false, const char* units = "Decibels\ndB")
{
    ParamSpec p;
    p.format = format;
    p.decimal_comma = decimal_comma;
    p.units = units;
    return p;
}

// Three parameters like type 65's: a signed number with a decimal comma, one without unit, one
// signed and width-padded.
class Desc3 final : public test_desc::Desc
{
public:
    // The order matters, because the text tests address these parameters as indices 0, 1 and 2 of
    // type 65.
    Desc3()
        : Desc({ spec("%+.1f", true), spec("%.1f", false, ""), spec("%+7.1f") })
    {
    }
};

// Parameters with default settings, for descriptors where the number of parameters is what counts.
std::vector<ParamSpec> plain(int n)
{
    return std::vector<ParamSpec>(static_cast<size_t>(n));
}

class Desc14 final : public test_desc::Desc
{
public:
    // Fourteen parameters make index 13 the last valid one and 14 the first refused. In the
    // catalogue, indices 14 and 15 of type 60 are the dry/wet and the on/off, which the descriptor
    // does not describe.
    Desc14()
        : Desc(plain(14))
    {
    }
};
class Desc1 final : public test_desc::Desc
{
public:
    Desc1()
        : Desc(plain(1))
    {
    }
};
class Desc46 final : public test_desc::Desc
{
public:
    Desc46()
        : Desc(plain(46))
    {
    }
};

// A parameter whose text is 300 two-byte characters.
class DescLong final : public test_desc::Desc
{
public:
    DescLong()
        : Desc(long_specs())
    {
    }

private:
    // Static because it runs to supply the base class's argument, before the object exists. The
    // text is 600 bytes long, more than the 512-byte buffers of the tests hold.
    static std::vector<ParamSpec> long_specs()
    {
        ParamSpec p;
        for (int i = 0; i < 300; ++i)
            p.fixed_text += "\xc3\xa9";
        return { p };
    }
};

// Has the signature of a descriptor factory but leaves by exception, as a construction that runs
// out of memory would.
std::unique_ptr<mfx::piapi::PluginDescInterface> make_throwing()
{
    throw std::bad_alloc();
}

class LibraryText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factories are shared by the whole program, so each test starts from these four
        // registrations. Types not listed, such as 70, have none, and the rejection test relies on
        // that.
        set_library_desc_factory(65, &make_library_desc<Desc3>);
        set_library_desc_factory(60, &make_library_desc<Desc14>);
        set_library_desc_factory(67, &make_library_desc<Desc1>);
        set_library_desc_factory(75, &make_library_desc<Desc46>);
    }
    void TearDown() override
    {
        // Clears the whole range and not just the four types from SetUp, because tests register
        // others or replace one; the last type is included.
        for (int t = library_type_first; t <= library_type_last; ++t)
            set_library_desc_factory(t, nullptr);
        EXPECT_EQ(test_desc::live.load(), 0) << "every descriptor is destroyed before the call returns";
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
    // The fill pattern shows whether a call wrote to the buffer: a rejected one must leave the 'Z'
    // in place.
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(59, 0, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(91, 0, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(60, 14, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(60, -1, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(67, 1, 0.5f, buf), -1);
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(70, 0, 0.5f, buf), -1) << "no descriptor registered";
    EXPECT_EQ(buf[0], 'Z') << "a rejected call writes nothing";

    // The return value is the descriptor's parameter count and not the length of the text: type 60
    // gives 14 for index 13. It is -1 for a refused call.
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(60, 13, 0.5f, buf), 14);
    EXPECT_NE(buf[0], 'Z');
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(67, 0, 0.5f, buf), 1);
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(UNIT_get_RZ_String_from_Norm(65, 2, 0.5f, nullptr), 3) << "a null buffer returns the count";
    // Registration is refused just below and just above the library range, 60 to 90.
    EXPECT_EQ(set_library_desc_factory(59, &make_library_desc<Desc1>), false);
    EXPECT_EQ(set_library_desc_factory(91, &make_library_desc<Desc1>), false);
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
    // A code is 10000 plus 100 times the distance from type 60 plus the index: type 75 and index 7
    // give 10000 + 1500 + 7 = 11507.
    EXPECT_EQ(library_unit_code(75, 7), 10000 + 100 * 15 + 7);
    // Reset first, so that an index left by an earlier conversion cannot satisfy the check below.
    test_desc::last_index = -1;
    EXPECT_EQ(label(10000 + 100 * 15 + 7, 1.0f), "7.0 Decibels");
    EXPECT_EQ(test_desc::last_index.load(), 7);
    // A fresh descriptor for every conversion.
    const int before = test_desc::built.load();
    // The same code is converted twice on purpose: a descriptor kept from the first call would
    // make the difference 1.
    label(library_unit_code(60, 2), 0.1f);
    label(library_unit_code(60, 2), 0.1f);
    EXPECT_EQ(test_desc::built.load() - before, 2);
}

TEST_F(LibraryText, LongTextIsCutAtAWholeCharacter)
{
    set_library_desc_factory(65, &make_library_desc<DescLong>);
    char buf[512];
    std::memset(buf, 'Z', sizeof(buf));
    ASSERT_EQ(UNIT_get_RZ_String_from_Norm(65, 0, 0.5f, buf), 1);
    const size_t n = std::strlen(buf);
    // One byte of the 512 is for the terminating zero. Filling the 511th byte would take half of
    // the 256th character, so the text stops at 510.
    EXPECT_EQ(n, 510u) << "255 two-byte characters fit in 511 bytes";
    for (size_t i = 0; i < n; i += 2)
        ASSERT_EQ(std::memcmp(buf + i, "\xc3\xa9", 2), 0) << i;
    const juce::String s = juce::String::fromUTF8(buf);
    EXPECT_EQ(s.length(), 255);
}

TEST_F(LibraryText, FailuresWhileBuildingPropagate)
{
    // SetUp does not register type 88, so the factory that throws is the one in use; TearDown
    // removes it again.
    set_library_desc_factory(88, &make_throwing);
    char buf[512];
    // The exception must reach the caller and not be turned into the -1 of a refused call.
    EXPECT_THROW(UNIT_get_RZ_String_from_Norm(88, 0, 0.5f, buf), std::bad_alloc);
}

} // namespace
