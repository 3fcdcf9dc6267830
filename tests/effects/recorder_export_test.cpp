// The recorder's export: WAV and AIFF files at 16 and 24 bits, mono and stereo, in a dated folder,
// read back with sox and with a reader; a second export in the same second never appends; a second
// press within 2 s asks for the folder to be opened.
#include "Export_Folder.h"
#include "Folder_Open_Request.h"
#include "recorder_fixture.h"
#include "test_home.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace recorder_test;

namespace
{

// Stands in for the wall clock through the recorder's `clock` pointer, so the names of exported
// folders and files can be written out in the tests. JUCE counts months from 0, so 11 is December
// and the names carry "14 Dec" or "2026 12 14".
juce::Time fixed_time()
{
    return juce::Time(2026, 11, 14, 4, 5, 6, 0, true);
}

// A fresh export folder under the test's HOME.
juce::File fresh_export_folder()
{
    // The counter gives each call a different folder name within one run. The export folder is a
    // process-wide setting, so a test must call this before it presses export, or the files land
    // where the previous test pointed.
    static int count = 0;
    const juce::File f(juce::String(tessmar_test::fresh_home()) + "/exports-" + juce::String(++count));
    f.createDirectory();
    _set_Export_Folder(f.getFullPathName());
    return f;
}

// Asks sox's `soxi` for one header field and returns the bare text. If the tool cannot be started
// the result is "no soxi", which matches none of the expected values, so the comparison fails with
// a readable reason.
juce::String soxi(const char* option, const juce::File& file)
{
    juce::ChildProcess p;
    if (!p.start(juce::StringArray { "soxi", option, file.getFullPathName() }))
        return "no soxi";
    const juce::String out = p.readAllProcessOutput().trim();
    p.waitForProcessToFinish(5000);
    return out;
}

// The frames an export keeps of a slot: trailing silence and leading near-silence cut.
std::pair<int64_t, int64_t> kept_range(const Turnix_FX_DAD2& fx, const DAD_Slot& s, bool stereo)
{
    // Works in frames of two interleaved floats and returns a half-open range. The tail is cut
    // only where both channels are exactly zero, even for mono, while the head is cut below 1e-5
    // and looks at the right channel only for stereo. With a slot of 100 to 110 whose frames 107
    // to 109 are zero, the end becomes 107. A fully silent slot gives start equal to end.
    const float* f = fx.frames();
    int64_t end = s.end;
    while (end > s.start && f[(end - 1) * 2] == 0.0f && f[(end - 1) * 2 + 1] == 0.0f)
        --end;
    int64_t start = s.start;
    while (start < end && std::fabs(f[start * 2]) < 1e-5f && (!stereo || std::fabs(f[start * 2 + 1]) < 1e-5f))
        ++start;
    return { start, end };
}

// A recorder that already holds two captures, 440 Hz in slot 1 and 660 Hz in slot 2, with the
// fixed clock installed and recording switched off. The count is checked with EXPECT because a
// fatal ASSERT cannot be used in a constructor.
struct Recorded : Rec
{
    explicit Recorded(bool stereo)
        : Rec(stereo)
    {
        fx.clock = &fixed_time;
        silence(3000);
        burst({ 0.5f, 440.0, 7000 });
        burst({ 0.7f, 660.0, 4000 });
        EXPECT_EQ(used_count(), 2);
        in.on[Turnix_FX_DAD2::p_record] = false;
    }

    void options(bool aif, bool bits24)
    {
        in.on[Turnix_FX_DAD2::p_aif] = aif;
        in.on[Turnix_FX_DAD2::p_24bit] = bits24;
        silence(64); // export options count from the block after they are set
    }
};

// Pending requests outlive a single test, so one left by an earlier test would satisfy or break a
// later `take` check. Taking until it returns false empties them.
void drain_requests()
{
    juce::String ignored;
    while (folder_request::take(ignored))
    {
    }
}

} // namespace

TEST(RecorderExport, EveryFormatOpensInSoxWithItsLengthAndContent)
{
    struct Case
    {
        bool aif;
        bool bits24;
        bool stereo;
    };
    const Case cases[] = { { false, false, false }, { false, false, true }, { false, true, false },
                           { false, true, true },   { true, false, false }, { true, false, true },
                           { true, true, false },   { true, true, true } };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(juce::String(c.aif ? "aif " : "wav ") + (c.bits24 ? "24 " : "16 ") +
                     (c.stereo ? "stereo" : "mono"));
        // The clock is frozen, so every case exports to the same dated name. Without a new base
        // folder the files of earlier cases would pile up and the count of two would fail.
        const juce::File base = fresh_export_folder();
        Recorded rec(c.stereo);
        rec.options(c.aif, c.bits24);
        rec.press(Turnix_FX_DAD2::p_export);

        const juce::File folder = base.getChildFile("DAD 14 Dec-4h5m6");
        ASSERT_TRUE(folder.isDirectory());
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2);
        for (int slot = 0; slot < 2; ++slot)
        {
            const juce::File file =
                folder.getChildFile("DAD Slot " + juce::String(slot + 1) + (c.aif ? ".aif" : ".wav"));
            ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
            const auto [start, end] = kept_range(rec.fx, rec.fx.slots[static_cast<size_t>(slot)], c.stereo);
            EXPECT_EQ(soxi("-t", file), c.aif ? "aiff" : "wav");
            EXPECT_EQ(soxi("-c", file), c.stereo ? "2" : "1");
            EXPECT_EQ(soxi("-b", file), c.bits24 ? "24" : "16");
            EXPECT_EQ(soxi("-r", file), "48000");
            // `soxi -s` counts samples per channel, so the frame count fits mono and stereo alike.
            EXPECT_EQ(soxi("-s", file), juce::String(end - start));

            std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
            ASSERT_NE(reader, nullptr);
            juce::AudioBuffer<float> back(static_cast<int>(reader->numChannels), static_cast<int>(end - start));
            reader->read(&back, 0, static_cast<int>(end - start), 0, true, true);
            // Allows two quantisation steps: 2/32768 = 1/16384 at 16 bits and 2/8388608 =
            // 1/4194304 at 24 bits.
            const float step = c.bits24 ? 1.0f / 4194304.0f : 1.0f / 16384.0f;
            for (int t = 0; t < back.getNumSamples(); t += 13)
                for (int ch = 0; ch < back.getNumChannels(); ++ch)
                    ASSERT_NEAR(back.getSample(ch, t), rec.fx.frames()[(start + t) * 2 + ch], step) << t;
        }
        EXPECT_TRUE(rec.fx.folder_ready.load());
        EXPECT_EQ(rec.fx.export_folder, folder.getFullPathName());
    }
}

TEST(RecorderExport, WithEverySlotUsedAll128AreExported)
{
    const juce::File base = fresh_export_folder();
    Rec rec;
    rec.fx.clock = &fixed_time;
    // Levels rise by 0.004 per slot, from 0.1 in the first to 0.608 in the last.
    rec.fill_every_slot([](int k) { return 0.1f + 0.004f * static_cast<float>(k); });
    ASSERT_TRUE(rec.fx.slots_full);
    rec.press(Turnix_FX_DAD2::p_export);

    const juce::File folder = base.getChildFile("DAD 14 Dec-4h5m6");
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 128);
    const juce::File last = folder.getChildFile("DAD Slot 128.wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(last));
    ASSERT_NE(reader, nullptr) << last.getFullPathName();
    const auto [start, end] = kept_range(rec.fx, rec.fx.slots[127], false);
    ASSERT_EQ(reader->lengthInSamples, end - start);
    juce::AudioBuffer<float> back(1, static_cast<int>(end - start));
    reader->read(&back, 0, back.getNumSamples(), 0, true, false);
    float peak = 0.0f;
    for (int t = 0; t < back.getNumSamples(); ++t)
    {
        ASSERT_NEAR(back.getSample(0, t), rec.fx.frames()[(start + t) * 2], 1.0f / 16384.0f) << t;
        peak = std::max(peak, std::fabs(back.getSample(0, t)));
    }
    // The tolerance spans about two level steps, so the peak only rules out more distant slots;
    // the frame comparison above is what ties the file to slot 128.
    EXPECT_NEAR(peak, 0.1f + 0.004f * 127.0f, 0.01f); // the last capture's sound
}

TEST(RecorderExport, TwoExportsInOneSecondGiveTwoFilesAndASecondPressAsksForTheFolder)
{
    drain_requests();
    const juce::File base = fresh_export_folder();
    Recorded rec(true);
    rec.fx.slots[1].selected = true; // only slot 2
    rec.press(Turnix_FX_DAD2::p_export);
    const juce::File folder = base.getChildFile("DAD 14 Dec-4h5m6");
    const juce::File first = folder.getChildFile("DAD Slot 2.wav");
    ASSERT_TRUE(first.existsAsFile());
    // The length is noted now so that a later export appending to this file would show up as a
    // change.
    const juce::String frames = soxi("-s", first);

    // A second press within 2 s of audio opens the folder instead of exporting.
    rec.press(Turnix_FX_DAD2::p_export);
    juce::String requested;
    EXPECT_TRUE(folder_request::take(requested));
    EXPECT_EQ(requested, folder.getFullPathName());
    // Still one file, so the second press wrote nothing.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);
    // A third press: the folder was asked for once already.
    rec.press(Turnix_FX_DAD2::p_export);
    EXPECT_FALSE(folder_request::take(requested));

    // Later, in the same second by the clock: a sibling, never appended to the first.
    rec.silence(static_cast<int>(kRate * 2.1));
    // The 2 s window runs on processed audio while the names come from the frozen clock. After 2.1
    // s of silence the press exports again, and the name it wants is already taken.
    rec.press(Turnix_FX_DAD2::p_export);
    const juce::File second = folder.getChildFile("DAD Slot 2 (2).wav");
    ASSERT_TRUE(second.existsAsFile());
    EXPECT_EQ(soxi("-s", first), frames);
    EXPECT_EQ(soxi("-s", second), frames);
    EXPECT_EQ(first.getSize(), second.getSize());
}

TEST(RecorderExport, MeasuredNotesNameTheFiles)
{
    const juce::File base = fresh_export_folder();
    Recorded rec(true);
    rec.press(16); // reorder by note: 440 Hz first, then 660 Hz
    rec.press(Turnix_FX_DAD2::p_export);
    const juce::File folder = base.getChildFile("DAD 14 Dec-4h5m6");
    // Octaves are numbered so that 440 Hz is A5, which puts 660 Hz at E6. File names spell the
    // month as a number, whereas the folder uses "Dec".
    EXPECT_TRUE(folder.getChildFile(" Slot 1 - A5 - 2026 12 14 - 4 5 6.wav").existsAsFile());
    EXPECT_TRUE(folder.getChildFile(" Slot 2 - E6 - 2026 12 14 - 4 5 6.wav").existsAsFile());
}

TEST(RecorderExport, ExportWorksSwitchedOffAndNotWithoutSounds)
{
    // Switched off: the buttons still act.
    {
        const juce::File base = fresh_export_folder();
        Recorded rec(false);
        rec.in.on[Turnix_FX_DAD2::p_on] = false;
        rec.silence(1000);
        rec.press(Turnix_FX_DAD2::p_export);
        EXPECT_TRUE(base.getChildFile("DAD 14 Dec-4h5m6").getChildFile("DAD Slot 1.wav").existsAsFile());
    }
    // No sound recorded: nothing is written, only the countdown starts; the edge stays pending.
    {
        drain_requests();
        const juce::File base = fresh_export_folder();
        Rec rec;
        rec.fx.clock = &fixed_time;
        // The button is set directly instead of through `press`, so the state can be examined
        // after each single block of 64 frames.
        rec.in.on[Turnix_FX_DAD2::p_export] = true;
        rec.silence(64);
        EXPECT_DOUBLE_EQ(rec.fx.export_countdown, 2000.0);
        EXPECT_FALSE(rec.fx.previous[Turnix_FX_DAD2::p_export]);
        rec.silence(64);
        EXPECT_TRUE(rec.fx.previous[Turnix_FX_DAD2::p_export]);
        // Directories are counted too, so even an empty dated folder would fail here.
        EXPECT_EQ(base.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
        juce::String ignored;
        EXPECT_FALSE(folder_request::take(ignored));
    }
    // An export folder that cannot be made: nothing written, nothing reported ready.
    {
        // Directories cannot be created under /proc, whatever the user's rights. The setting stays
        // in place after this block, so a test that follows has to choose its own export folder.
        _set_Export_Folder("/proc/no-such-place");
        Recorded rec(true);
        rec.press(Turnix_FX_DAD2::p_export);
        EXPECT_FALSE(rec.fx.folder_ready.load());
    }
}
