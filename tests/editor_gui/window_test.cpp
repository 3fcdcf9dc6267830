// The window size rules and the remembered-height file.
#include "window/window_size.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace tessmar::editor;

TEST(WindowSize, FromDisplayRatioAndRememberedHeight)
{
    const double a = window_aspect(6.5f);
    // The ratio passed in is not the width-to-height factor itself: 6.5 becomes about 5.3235, and
    // the sizes expected below follow from that factor.
    EXPECT_NEAR(a, 5.3235, 1e-4);

    struct Case
    {
        WindowSize display;
        float ratio;
        // Zero stands for no remembered height, and unusable heights must give the same result as
        // zero.
        int remembered;
        WindowSize expected;
    };
    // Results are truncated. With no height, 1408 is 0.55 of 2560 and 1408 / 5.3235 = 264.5 gives
    // 264. A remembered 300 gives 300 x 5.3235 = 1597, under the limit of 0.777 x 2560 = 1989. A
    // remembered 500 would need 2661, so the width stops at 1989 and the height becomes 1989 /
    // 5.3235 = 373.
    const Case cases[] = {
        { { 2560, 1415 }, 6.5f, 0, { 1408, 264 } },    // no height file
        { { 2560, 1415 }, 6.5f, 300, { 1597, 300 } },  // fits 0.777 of the width
        { { 1440, 900 }, 6.5f, 1000, { 1118, 210 } },  // wider than 0.777 of the width
        { { 2560, 1415 }, 6.5f, 29, { 1408, 264 } },   // below 30: none
        { { 2560, 1415 }, 6.5f, 1001, { 1408, 264 } }, // above 1000: none
        { { 2560, 1415 }, 6.5f, -5, { 1408, 264 } },
        // Below the window's own minimum height of 200: none, the corner could not make it either.
        { { 2560, 1415 }, 6.5f, 30, { 1408, 264 } },
        { { 2560, 1415 }, 6.5f, 88, { 1408, 264 } },
        { { 2560, 1415 }, 6.5f, 199, { 1408, 264 } },
        { { 2560, 1415 }, 6.5f, 200, { 1064, 200 } },
        { { 2560, 1415 }, 2.7253f, 88, { 1408, 564 } },
        { { 2560, 1415 }, 6.5f, 500, { 1989, 373 } }, // a x 500 exceeds 1989: the limits
        { { 2560, 1415 }, 3.0f, 0, { 1408, 517 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(initial_window_size(c.display, window_aspect(c.ratio), c.remembered), c.expected)
            << c.display.width << " ratio " << c.ratio << " h " << c.remembered;

    // The minimum is set by the height: 200 x 5.3235 = 1064.7, truncated to 1064.
    EXPECT_EQ(minimum_window_size(a), (WindowSize { 1064, 200 }));
}

TEST(WindowSize, DisplayAreaIsTheTallestUsableArea)
{
    using R = juce::Rectangle<int>;
    EXPECT_EQ(display_area({ R(0, 0, 2560, 1415) }), (WindowSize { 2560, 1415 }));
    // The first of the tallest; empty areas ignored.
    EXPECT_EQ(display_area({ R(0, 0, 1920, 1000), R(1920, 0, 0, 0), R(1920, 0, 1280, 1400), R(0, 0, 3000, 1400) }),
              (WindowSize { 1280, 1400 }));
    // Each side has a floor of 400, applied separately: here only the width is raised, and the
    // height of 800 stays.
    EXPECT_EQ(display_area({ R(0, 0, 300, 800) }), (WindowSize { 400, 800 }));
    EXPECT_EQ(display_area({ R(0, 0, 1000, 400) }), (WindowSize { 1000, 400 }));
    // With no display, or only empty ones, both floors apply, so later sizing never starts from
    // zero.
    EXPECT_EQ(display_area({}), (WindowSize { 400, 400 }));
    EXPECT_EQ(display_area({ R(0, 0, 0, 0) }), (WindowSize { 400, 400 }));
    // Both results have a width of about 1.62 times the height, although the two displays have
    // quite different proportions.
    EXPECT_EQ(host_maximum_size({ 2560, 1415 }), (WindowSize { 2197, 1357 }));
    EXPECT_EQ(host_maximum_size({ 400, 400 }), (WindowSize { 400, 247 }));
}

TEST(WindowSize, DecimalTextReadsLikeAtoiAndSaturates)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is not a digit. Without a digit right after the sign the result is 0, as for "- 5". Numbers
    // too large for an int stop at its limits instead of wrapping.
    const Case cases[] = {
        { "300", 300 },
        { "  300\n", 300 },
        { "500xy", 500 },
        { "+30", 30 },
        { "-5", -5 },
        { "abc", 0 },
        { "", 0 },
        { "x300", 0 },
        { "- 5", 0 },
        { "\t42", 42 },
        { "99999999999", INT_MAX },
        { "-99999999999", INT_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_decimal(c.text, std::strlen(c.text)), c.value) << '"' << c.text << '"';
}

// Gives each test its own new folder. The file member is only a path in it, and nothing exists
// there until a test creates it.
class HeightFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder still has to be created. If that
        // fails, the ASSERT in SetUp keeps the test body from running.
        dir = juce::File::createTempFile("heights");
        ASSERT_TRUE(dir.createDirectory());
        file = dir.getChildFile("last_resized_H.txt");
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir;
    juce::File file;
};

TEST_F(HeightFile, TextCases)
{
    struct Case
    {
        const char* text;
        int height;
    };
    // Reading accepts 30 to 1000, so 30 comes back here even though the window size rules later
    // ignore heights under 200. The eleven-digit number must count as too large and not wrap round
    // into the accepted range.
    const Case cases[] = { { "300", 300 }, { "500xy", 500 }, { "1000", 1000 }, { "30", 30 }, { "29", 0 },
                           { "1001", 0 },  { "abc", 0 },     { "-5", 0 },      { "", 0 },    { "99999999999", 0 } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(file.replaceWithText(c.text));
        EXPECT_EQ(read_remembered_height(file), c.height) << '"' << c.text << '"';
    }
    // A missing file gives the same 0 as unusable text, so callers need no separate check for it.
    ASSERT_TRUE(file.deleteFile());
    EXPECT_EQ(read_remembered_height(file), 0);
}

TEST_F(HeightFile, AnythingButASmallRegularFileGivesNoHeightAtOnce)
{
    const auto path = file.getFullPathName().toStdString();
    struct Case
    {
        const char* what;
        // ASSERT macros return from the enclosing function without a value, which is why each step
        // is a callable returning void.
        std::function<void()> make;
    };
    // Opening a fifo for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end, so the kind of file must be settled before any plain read.
    const Case cases[] = {
        { "folder", [&] { ASSERT_TRUE(file.createDirectory()); } },
        { "fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); } },
        { "link to an endless device", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); } },
        { "huge sparse file",
          [&]
          {
              // The file begins with a valid height and is then extended to 1 GiB, so the expected
              // 0 has to come from its size and not from its text.
              ASSERT_TRUE(file.replaceWithText("300"));
              ASSERT_EQ(::truncate(path.c_str(), 1LL << 30), 0);
          } },
        { "link to a folder", [&] { ASSERT_EQ(::symlink(dir.getFullPathName().toRawUTF8(), path.c_str()), 0); } },
    };
    for (const auto& c : cases)
    {
        // Each step needs the path to be free. The unlink and rmdir ending the round see to that:
        // unlink removes a file, fifo or the link itself, and rmdir removes the folder.
        c.make();
        // The fastest of three reads, so a busy machine's scheduling does not count.
        auto fastest = std::chrono::steady_clock::duration::max();
        for (int i = 0; i < 3; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(read_remembered_height(file), 0) << c.what;
            fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
        }
        EXPECT_LT(fastest, std::chrono::milliseconds(10)) << c.what;
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
    }
    // A link to a regular file is read through.
    const auto target = dir.getChildFile("target.txt");
    ASSERT_TRUE(target.replaceWithText("321"));
    // Links as such are not refused; what counts is what they lead to. The same path that gave 0
    // as a link to a device or folder gives 321 here.
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), path.c_str()), 0);
    EXPECT_EQ(read_remembered_height(file), 321);
}

} // namespace
