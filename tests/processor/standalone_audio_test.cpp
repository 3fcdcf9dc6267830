// The Standalone's audio settings on Linux: JACK is offered beside ALSA, and on a machine with a
// JACK server and no sound card the device manager the Standalone uses opens JACK and plays.
#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

juce::StringArray type_names(juce::AudioDeviceManager& manager)
{
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add(type->getTypeName());
    return names;
}

// jackd with its dummy driver under a server name of this process alone, stopped at the end.
class DummyJackServer
{
public:
    explicit DummyJackServer(const juce::String& name)
    {
        const std::string server = name.toStdString();
        const char* argv[] = { "/usr/bin/jackd", "-n", server.c_str(), "-d",   "dummy", "-r",
                               "48000",          "-p", "256",          nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&_pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DummyJackServer()
    {
        if (_pid <= 0)
            return;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    bool started() const { return _pid > 0; }

    DummyJackServer(const DummyJackServer&) = delete;
    DummyJackServer& operator=(const DummyJackServer&) = delete;

private:
    pid_t _pid = -1;
};

struct CountingCallback : juce::AudioIODeviceCallback
{
    std::atomic<int> calls { 0 };
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* out, int channels, int samples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < channels; ++ch)
            if (out[ch] != nullptr)
                juce::FloatVectorOperations::clear(out[ch], samples);
        calls.fetch_add(1);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

} // namespace

TEST(StandaloneAudio, TheDeviceManagerOffersJackBesideAlsa)
{
    juce::AudioDeviceManager manager;
    const auto names = type_names(manager);
    EXPECT_TRUE(names.contains("JACK")) << names.joinIntoString(", ");
    EXPECT_TRUE(names.contains("ALSA")) << names.joinIntoString(", ");
}

TEST(StandaloneAudio, AJackServerWithoutASoundCardPlays)
{
    if (!juce::File("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "no jackd";
    const juce::String server = "tessmar-standalone-" + juce::String(static_cast<int>(::getpid()));
    // The JACK library reads the server's name from the environment when the device type opens it.
    ::setenv("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    DummyJackServer jack(server);
    ASSERT_TRUE(jack.started());

    juce::AudioDeviceManager manager;
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : manager.getAvailableDeviceTypes())
        if (t->getTypeName() == "JACK")
            type = t;
    ASSERT_NE(type, nullptr);
    // The server takes a moment to come up, longer on a loaded machine.
    juce::StringArray devices;
    for (int i = 0; i < 1200 && devices.isEmpty(); ++i)
    {
        juce::Thread::sleep(50);
        type->scanForDevices();
        devices = type->getDeviceNames(false);
    }
    ASSERT_FALSE(devices.isEmpty()) << "JACK server " << server << " not found";

    manager.setCurrentAudioDeviceType("JACK", true);
    EXPECT_TRUE(manager.initialise(2, 2, nullptr, false).isEmpty());
    ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ(manager.getCurrentAudioDevice()->getTypeName(), "JACK");
    CountingCallback callback;
    manager.addAudioCallback(&callback);
    for (int i = 0; i < 6000 && callback.calls.load() < 20; ++i)
        juce::Thread::sleep(10);
    manager.removeAudioCallback(&callback);
    manager.closeAudioDevice();
    EXPECT_GE(callback.calls.load(), 20);
}
