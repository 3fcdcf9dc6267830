// The recorder's folder requests are served on the message thread by the desktop opener, started with
// the folder as one argument and no shell; messages placed past a block's end move to its last sample.
#include "Folder_Open_Request.h"
#include "PluginProcessor.h"
#include "folder_opener.h"
#include "launcher.h"
#include "message_dispatch.h"
#include "test_home.h"
#include "within_seconds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

// A stub "xdg-open" first on PATH that writes each argument on a line of `log`.
struct StubOpener
{
    StubOpener()
    {
        const juce::File home(juce::String(tessmar_test::fresh_home()));
        bin = home.getChildFile("stub-bin");
        bin.createDirectory();
        log = home.getChildFile("opener-argv.txt");
        log.deleteFile();
        const juce::File script = bin.getChildFile("xdg-open");
        // The whole list appears at once, so a reader never sees part of it.
        const juce::String part = log.getFullPathName() + ".part";
        script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + part + "'; done\nmv '" +
                                   part + "' '" + log.getFullPathName() + "'\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        const char* old = std::getenv("PATH");
        saved = old != nullptr ? old : "";
        setenv("PATH", (bin.getFullPathName() + ":" + saved).toRawUTF8(), 1);
        tessmar::gui::Launcher::set_program("xdg-open");
    }
    ~StubOpener() { setenv("PATH", saved.toRawUTF8(), 1); }

    juce::StringArray arguments(int timeoutMs = 60000) const
    {
        for (int waited = 0; waited < timeoutMs && !log.existsAsFile(); waited += 10)
            juce::Thread::sleep(10);
        juce::StringArray lines;
        lines.addLines(log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File bin;
    juce::File log;
    juce::String saved;
};

void drain()
{
    juce::String ignored;
    while (folder_request::take(ignored))
    {
    }
}

} // namespace

TEST(FolderOpener, AFolderNameHoldingShellCodeIsPassedAsOneArgumentAndRunsNothing)
{
    drain();
    StubOpener stub;
    const juce::File home(juce::String(tessmar_test::fresh_home()));
    const juce::File marker = home.getChildFile("pwned");
    const juce::File folder = home.getChildFile("DAD $(touch " + marker.getFullPathName() + ") `touch " +
                                                marker.getFullPathName() + "` \"q\"");
    ASSERT_TRUE(folder.createDirectory().wasOk());

    ASSERT_TRUE(folder_request::post(folder.getFullPathName().toRawUTF8()));
    EXPECT_FALSE(folder_request::post("/tmp")); // one request waits at a time
    EXPECT_TRUE(tessmar::serve_folder_request());
    const juce::StringArray argv = stub.arguments();
    ASSERT_EQ(argv.size(), 1);
    EXPECT_EQ(argv[0], folder.getFullPathName());
    juce::Thread::sleep(100);
    EXPECT_FALSE(marker.exists());
}

TEST(FolderOpener, MissingFoldersAndEmptyRequestsOpenNothing)
{
    drain();
    StubOpener stub;
    EXPECT_FALSE(tessmar::serve_folder_request());
    ASSERT_TRUE(folder_request::post("/no/such/folder/anywhere"));
    EXPECT_FALSE(tessmar::serve_folder_request());
    ASSERT_TRUE(folder_request::post("relative/path"));
    EXPECT_FALSE(tessmar::serve_folder_request());
    EXPECT_FALSE(folder_request::post(""));
    juce::Thread::sleep(100);
    EXPECT_FALSE(stub.log.exists());
}

// A host may end the plug-in on a thread of its own while the message thread fires the folder
// timer: no callback may run into the processor as it goes. Nor may the end wait for the message
// thread, which may be waiting for it.
TEST(FolderOpener, AProcessorEndedOffTheMessageThreadMeetsNoTimerCallback)
{
    drain();
    auto p = std::make_unique<KALPAudioProcessor>();
    tessmar_test::pump_for(250); // the timer fires here, on the message thread
    std::atomic<bool> ended { false };
    std::thread host(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // past another callback
            p.reset();
            ended = true;
        });
    while (!ended.load())
        tessmar_test::pump_for(5);
    host.join();
    tessmar_test::pump_for(150); // nothing is left to fire

    // Made and ended on another thread while the message thread only waits.
    tessmar_test::within_seconds(
        10, [] { KALPAudioProcessor other; }, "a processor ended while the message thread waits");
    tessmar_test::pump_for(150);
}

TEST(FolderOpener, MessagesPastTheBlockEndMoveToItsLastSampleInOrder)
{
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    const juce::uint8 a[3] = { 0xB0, 27, 127 }, b[3] = { 0xB0, 27, 0 }, c[3] = { 0x90, 0, 64 }, d[3] = { 0x80, 0, 64 };
    midi.addEvent(a, 3, 60);
    midi.addEvent(d, 3, 63);
    midi.addEvent(b, 3, 62);
    midi.addEvent(c, 3, 70);
    p.clamp_midi_to_block(midi, 64);
    std::vector<std::pair<int, int>> got;
    for (const auto m : midi)
        got.emplace_back(m.samplePosition, m.data[0] * 256 + m.data[2]);
    const std::vector<std::pair<int, int>> expected = {
        { 60, 0xB0 * 256 + 127 }, { 62, 0xB0 * 256 + 0 }, { 63, 0x80 * 256 + 64 }, { 63, 0x90 * 256 + 64 }
    };
    EXPECT_EQ(got, expected);
}
