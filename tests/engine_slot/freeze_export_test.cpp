// The volume slot's freeze recording: bar alignment, hand-over to the writer thread, the WAV file
// read back (sox for its header, JUCE's reader for the samples), and the failure paths.
#include "slot_rig.h"
#include "volume_slot.h"

#include "Export_Folder.h"
#include "Turnix_FX_Volume_Pedal.h"
#include "WR_Export_Class.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

using slot_test::VolumeSlot;
using enum slot_test::VolumeParam;

namespace
{

// Returns the command's standard output with surrounding white space trimmed. The exit status is
// ignored, so a command that cannot run shows up as an empty string and fails the caller's
// comparison.
std::string run_command(const std::string& cmd)
{
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, f) != nullptr)
        out += buf;
    pclose(f);
    return juce::String(out).trim().toStdString();
}

// The path is quoted because the export names contain spaces and a '#'. Error output is dropped,
// leaving only the value to compare.
std::string soxi(const juce::File& f, const char* option)
{
    return run_command(std::string("soxi ") + option + " '" + f.getFullPathName().toStdString() + "' 2>/dev/null");
}

// A fresh export folder under the test's temporary home.
juce::File fresh_folder(const char* name)
{
    // Files left by an earlier run would upset the file counts, so the folder is emptied first.
    auto dir = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

juce::Array<juce::File> wav_files(const juce::File& dir)
{
    return dir.findChildFiles(juce::File::findFiles, false, "*.wav");
}

// A volume slot with WET_REC already on, so a test only has to raise EXPORT to record.
struct FreezeRig : VolumeSlot
{
    explicit FreezeRig(double rate = 44100.0)
        : VolumeSlot(rate)
    {
        set(WET_REC, 1.0f);
        rate_ = rate;
    }

    // Sub-blocks of a constant 0.25 / -0.5 input, host time advancing.
    void blocks(int count, int n = 64)
    {
        // n may be at most 64, the size of the local buffers. Time moves on after the run, so the
        // first sub-block sees exactly the position the test set.
        for (int b = 0; b < count; ++b)
        {
            float l[64], r[64];
            std::fill(l, l + 64, 0.25f);
            std::fill(r, r + 64, -0.5f);
            run(l, r, n);
            pos.timeInSeconds += n / rate_;
        }
    }

    // Returns at once when no writer exists. It must be called before reading the file or the
    // writer's fields, which the thread may still be changing. A failed assertion here leaves only
    // this helper, not the calling test.
    void wait_for_writer()
    {
        if (auto* w = slot->FX_VOLUME->writer)
        {
            ASSERT_TRUE(w->waitForThreadToExit(20000));
        }
    }

    double rate_ = 44100.0;
};

} // namespace

TEST(FreezeExport, BarAlignedRecordingWrittenAsFloatWav)
{
    const juce::File dir = fresh_folder("export_a");
    _set_Export_Folder(dir.getFullPathName());
    FreezeRig rig;
    // A bar lasts 2 s at this tempo, so 3.0 s is bar position 1.5: the recording belongs to the
    // bar that began at 2.0 s, one second earlier.
    rig.pos.timeInSeconds = 3.0; // 120 bpm 4/4: bar index 1, half way through
    rig.set(EXPORT, 1.0f);
    rig.blocks(100);
    Turnix_FX_Volume_Pedal& vol = *rig.slot->FX_VOLUME;
    EXPECT_TRUE(vol.recording);
    EXPECT_EQ(vol.start_bar, 1.0);
    // 60 s at 44,100 Hz.
    EXPECT_EQ(vol.capacity, 2646000);

    rig.set(EXPORT, 0.0f);
    // The two clock readings bracket the hand-over, and the number in the file name must fall
    // between them.
    const int64_t before = juce::Time::currentTimeMillis();
    rig.blocks(1); // ends the recording; this block is still recorded
    EXPECT_TRUE(vol.recording_ready);
    EXPECT_EQ(vol.writer, nullptr) << "handed over on the next sub-block, not this one";
    rig.blocks(1);
    const int64_t after = juce::Time::currentTimeMillis();
    ASSERT_NE(vol.writer, nullptr);
    // The sample buffers have gone to the writer, so the effect no longer holds them.
    EXPECT_EQ(vol.record_left, nullptr);
    EXPECT_FALSE(vol.recording_ready);
    rig.wait_for_writer();

    const auto files = wav_files(dir);
    ASSERT_EQ(files.size(), 1);
    const juce::File f = files[0];
    const juce::String name = f.getFileName();
    // The name counts bars from 1, so start_bar 1.0 gives "BAR 2".
    ASSERT_TRUE(name.startsWith("FREEZE #") && name.endsWith(" - BAR 2.wav")) << name;
    const int64_t number =
        name.fromFirstOccurrenceOf("#", false, false).upToFirstOccurrenceOf(" ", false, false).getLargeIntValue();
    // The number is the millisecond clock modulo 1,000,000. If the clock passes a multiple of that
    // between the readings, lo might be 999990 and hi 5, and the range check would mean nothing.
    const int64_t lo = before % 1000000, hi = after % 1000000;
    if (lo <= hi) // the six digits did not wrap during the test
    {
        EXPECT_TRUE(number >= lo && number <= hi) << number;
    }

    // The half bar before the start is 1 s, or 44,100 frames; with 6,464 recorded frames that
    // makes 50,564.
    const int64_t frames = 44100 + 101 * 64; // silence up to the start, then 101 recorded sub-blocks
    EXPECT_EQ(soxi(f, "-r"), "44100");
    EXPECT_EQ(soxi(f, "-c"), "2");
    EXPECT_EQ(soxi(f, "-s"), std::to_string(frames));
    EXPECT_EQ(soxi(f, "-b"), "32");
    EXPECT_EQ(soxi(f, "-e"), "Floating Point PCM");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(f.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> buf(2, static_cast<int>(frames));
    ASSERT_TRUE(reader->read(&buf, 0, static_cast<int>(frames), 0, true, true));
    // Frame 44099 is the last of the padding and 44100 the first recorded one. Exact comparison
    // works because 0.25 and -0.5 have exact float forms and the file stores floats.
    EXPECT_EQ(buf.getSample(0, 44099), 0.0f);
    EXPECT_EQ(buf.getSample(0, 44100), 0.25f);
    EXPECT_EQ(buf.getSample(1, 44100), -0.5f);
    EXPECT_EQ(buf.getSample(1, static_cast<int>(frames) - 1), -0.5f);
}

TEST(FreezeExport, DeletingTheEffectDuringAnExportCompletesTheFile)
{
    const juce::File dir = fresh_folder("export_b");
    _set_Export_Folder(dir.getFullPathName());
    {
        // The inner scope matters: the rig's destructor has to run before the folder is listed,
        // and no explicit wait is made, so the destructor alone must see the file completed.
        FreezeRig rig(48000.0);
        rig.pos.bpm = 0.0; // no bar arithmetic: the file starts with the recording
        rig.set(EXPORT, 1.0f);
        rig.blocks(50);
        EXPECT_EQ(rig.slot->FX_VOLUME->start_bar, 0.0);
        rig.set(EXPORT, 0.0f);
        rig.blocks(2);
        ASSERT_NE(rig.slot->FX_VOLUME->writer, nullptr);
    } // the slot goes while its writer may still be writing
    const auto files = wav_files(dir);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].getFileName().endsWith(" - BAR 1.wav"));
    EXPECT_EQ(soxi(files[0], "-r"), "48000");
    // 50 sub-blocks plus the one that ends the recording, 3,264 frames; the last sub-block only
    // hands over.
    EXPECT_EQ(soxi(files[0], "-s"), std::to_string(51 * 64));
}

TEST(FreezeExport, AnExistingFileIsNeverAppendedTo)
{
    const juce::File dir = fresh_folder("export_c");
    const juce::File taken = dir.getChildFile("FREEZE #42 - BAR 2.wav");
    ASSERT_TRUE(taken.replaceWithText("an earlier recording"));
    // The writer is driven directly, without a slot, because the test needs to choose a target
    // name that is already taken.
    WR_Export_Class writer;
    writer.target_path = taken.getFullPathName();
    writer.sample_rate = 44100;
    // The writer takes ownership of this array and frees it; the null pointer checked below shows
    // that.
    writer.left = new float[300]();
    // Without a right channel the file is written as mono.
    writer.right = nullptr;
    writer.frame_count = 300;
    ASSERT_TRUE(writer.startThread());
    ASSERT_TRUE(writer.waitForThreadToExit(10000));
    EXPECT_EQ(taken.loadFileAsString(), "an earlier recording");
    EXPECT_EQ(writer.left, nullptr);
    // The path really used is reported here, since it can differ from target_path.
    const juce::File sibling = writer.written_file;
    EXPECT_NE(sibling, taken);
    EXPECT_EQ(sibling.getParentDirectory(), dir);
    EXPECT_TRUE(sibling.getFileName().startsWith("FREEZE #42 - BAR 2(") && sibling.hasFileExtension("wav"))
        << sibling.getFileName();
    EXPECT_EQ(soxi(sibling, "-c"), "1");
    EXPECT_EQ(soxi(sibling, "-s"), "300");
}

TEST(FreezeExport, MissingOrUnwritableFolderDropsTheRecordingOnly)
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const juce::File read_only = fresh_folder("export_ro");
    read_only.setReadOnly(true);
    // Root ignores the permission bits, so the read-only row could not fail as intended and is
    // skipped below.
    const bool can_write_anyway = ::access(read_only.getFullPathName().toRawUTF8(), W_OK) == 0; // root
    struct Row
    {
        const char* what;
        juce::String folder;
    };
    const Row rows[] = {
        { "missing", home.getChildFile("no/such/folder").getFullPathName() },
        { "read-only", read_only.getFullPathName() },
        { "unset", juce::String() },
    };
    for (const Row& row : rows)
    {
        if (row.folder == read_only.getFullPathName() && can_write_anyway)
            continue;
        SCOPED_TRACE(row.what);
        _set_Export_Folder(row.folder);
        FreezeRig rig;
        rig.set(EXPORT, 1.0f);
        rig.blocks(10);
        rig.set(EXPORT, 0.0f);
        rig.blocks(2);
        rig.wait_for_writer();
        WR_Export_Class* w = rig.slot->FX_VOLUME->writer;
        ASSERT_NE(w, nullptr);
        // The writer is started even when the folder is unusable; an empty written_file is how the
        // failure shows.
        EXPECT_EQ(w->written_file, juce::File());
        EXPECT_EQ(w->left, nullptr) << "buffers freed";
        // The effect goes on processing and recording.
        rig.set(EXPORT, 1.0f);
        rig.blocks(3);
        EXPECT_TRUE(rig.slot->FX_VOLUME->recording);
    }
    EXPECT_EQ(read_only.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    read_only.setReadOnly(false);
}

TEST(FreezeExport, ShortRecordingsAreNeverWrittenAndWetRecOffPauses)
{
    const juce::File dir = fresh_folder("export_d");
    _set_Export_Folder(dir.getFullPathName());
    FreezeRig rig;
    rig.pos.bpm = 0.0;
    rig.set(LEVEL, 0.9f); // off the unity shortcut, which would skip the end of a paused recording
    rig.set(EXPORT, 1.0f);
    rig.blocks(1, 16);
    rig.set(EXPORT, 0.0f);
    // Only the first of these three records, giving 16 + 16 frames. The other two give a hand-over
    // the chance to happen, so its absence means something.
    rig.blocks(3, 16); // the sub-block that ends it still records: 32 frames in all
    EXPECT_EQ(rig.slot->FX_VOLUME->recorded_frames, 32);
    Turnix_FX_Volume_Pedal& vol = *rig.slot->FX_VOLUME;
    EXPECT_TRUE(vol.recording_ready);
    EXPECT_EQ(vol.writer, nullptr) << "100 frames or fewer are never exported";

    // A new recording drops it; "WET REC" off pauses the new one.
    rig.set(EXPORT, 1.0f);
    rig.blocks(2);
    // The count restarts from zero: two sub-blocks of 64, with nothing kept from the earlier 32
    // frames.
    EXPECT_EQ(vol.recorded_frames, 128);
    rig.set(WET_REC, 0.0f);
    rig.blocks(5);
    EXPECT_EQ(vol.recorded_frames, 128);
    rig.set(EXPORT, 0.0f);
    rig.blocks(1);
    EXPECT_TRUE(vol.recording_ready);
    EXPECT_EQ(vol.writer, nullptr) << "nothing is written until WET REC is on again";
    rig.set(WET_REC, 1.0f);
    // With WET_REC back on, one sub-block is enough to hand over the waiting 128 frames, which are
    // above the 100-frame limit.
    rig.blocks(1);
    rig.wait_for_writer();
    // One file only: the dropped 32-frame recording never reaches the folder.
    EXPECT_EQ(wav_files(dir).size(), 1);
}

TEST(FreezeExport, FullBufferStopsGrowingAndTheNextRecordingReusesTheWritersPair)
{
    const juce::File dir = fresh_folder("export_e");
    _set_Export_Folder(dir.getFullPathName());
    FreezeRig rig(8000.0); // 60 s at 8 kHz: 480,000 frames
    rig.pos.bpm = 0.0;
    rig.set(EXPORT, 1.0f);
    Turnix_FX_Volume_Pedal& vol = *rig.slot->FX_VOLUME;
    rig.blocks(1);
    ASSERT_EQ(vol.capacity, 480000);
    // 7,500 sub-blocks would fill the buffer exactly. With the one already run and 20 more, the
    // input goes 21 sub-blocks past the end, yet the count must stop at the capacity.
    rig.blocks(480000 / 64 + 20);
    EXPECT_TRUE(vol.recording) << "a full buffer keeps recording until the switch goes off";
    EXPECT_EQ(vol.recorded_frames, 480000);
    rig.set(EXPORT, 0.0f);
    rig.blocks(2);
    rig.wait_for_writer();
    const auto files = wav_files(dir);
    ASSERT_EQ(files.size(), 1);
    // A full buffer is written one frame short of its count, unlike the shorter recordings above,
    // whose frames all reach the file.
    EXPECT_EQ(soxi(files[0], "-s"), "479999");

    // The writer left a zeroed pair of the right length; the next recording starts in it.
    WR_Export_Class* w = vol.writer;
    // The allocation is 256 frames longer than the capacity, 480,256 in all.
    ASSERT_EQ(w->spare_frames, 480000 + 256);
    // The pointer is noted now because the next recording takes the pair away from the writer.
    const float* spare = w->spare_left;
    rig.set(EXPORT, 1.0f);
    rig.blocks(1);
    EXPECT_EQ(vol.record_left, spare);
    EXPECT_EQ(w->spare_left, nullptr);
    // One sub-block fills frames 0 to 63, so frame 64 is the first untouched one. The previous
    // recording held 0.25 there, so zero proves the pair was cleared before reuse.
    EXPECT_EQ(vol.record_left[64], 0.0f);
    EXPECT_EQ(vol.record_left[0], 0.25f);
}
