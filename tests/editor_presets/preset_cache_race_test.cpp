// Plug-in instances in processes of their own on one HOME, saving presets at the same moment: every
// save that was acknowledged is in the cache file at the end, also when the cache's lock file cannot
// be had.
#include "platform_paths.h"
#include "test_home.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace
{

// Starts one racer per tag (through `prefix`, a command that runs the rest, when given), lets them
// go together once all have opened their lists, and returns the files whose saves they acknowledged.
std::set<juce::String> race(const juce::StringArray& tags, int saves, const juce::File& go,
                            const juce::StringArray& prefix = {}, const juce::String& program = TESSMAR_CACHE_RACER)
{
    std::set<juce::String> acknowledged;
    juce::OwnedArray<juce::ChildProcess> racers;
    for (const auto& tag : tags)
    {
        auto* racer = racers.add(new juce::ChildProcess());
        juce::StringArray command = prefix;
        command.addArray({ program, tag, juce::String(saves), go.getFullPathName() });
        if (!racer->start(command, juce::ChildProcess::wantStdOut))
        {
            ADD_FAILURE() << "cannot start " << command.joinIntoString(" ");
            return acknowledged;
        }
    }
    const auto ready = [&]
    {
        for (const auto& tag : tags)
            if (!go.getSiblingFile(go.getFileName() + "." + tag + ".ready").exists())
                return false;
        return true;
    };
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!ready() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    EXPECT_TRUE(ready());
    EXPECT_TRUE(go.create().wasOk());
    for (auto* racer : racers)
    {
        juce::StringArray lines;
        lines.addLines(racer->readAllProcessOutput());
        EXPECT_TRUE(racer->waitForProcessToFinish(120000));
        EXPECT_EQ(racer->getExitCode(), 0u);
        for (const auto& line : lines)
            if (line.startsWith("saved "))
                acknowledged.insert(line.substring(6));
    }
    return acknowledged;
}

juce::File cache_file()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return juce::File(prefs + "presets_cache.json");
}

juce::File presets_folder()
{
    juce::String presets;
    juce::String unused;
    _get_path_TORV_CURRENT_PLUGIN_Presets(presets, unused);
    return juce::File(presets);
}

// The acknowledged saves the cache file does not list.
int lost_from_cache(const std::set<juce::String>& acknowledged)
{
    const juce::var cache = juce::JSON::parse(cache_file().loadFileAsString());
    if (!cache.isArray())
    {
        ADD_FAILURE() << "the cache holds no list";
        return static_cast<int>(acknowledged.size());
    }
    std::set<juce::String> listed;
    for (const auto& entry : *cache.getArray())
        listed.insert(entry["path"].toString());
    int lost = 0;
    for (const auto& path : acknowledged)
        if (listed.count(path) == 0)
            ++lost;
    return lost;
}

// Each round from an empty library, so that every round races as hard as the first.
void empty_library()
{
    cache_file().deleteFile();
    for (const auto& f : presets_folder().findChildFiles(juce::File::findFiles, false, "*.txt"))
        f.deleteFile();
}

// Unlocked, about two rounds in three lose an entry.
TEST(PresetCacheAcrossProcesses, EveryAcknowledgedSaveOfTwoRacingInstancesIsInTheCache)
{
    constexpr int kSaves = 200;
    constexpr int kRounds = 3;
    const juce::File home(juce::String(tessmar_test::fresh_home()));
    ASSERT_TRUE(cache_file().getFullPathName().startsWith(home.getFullPathName()));
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE("round " + juce::String(round));
        empty_library();
        const juce::StringArray tags { "One " + juce::String(round), "Two " + juce::String(round) };
        const auto acknowledged = race(tags, kSaves, home.getChildFile("race-go-" + juce::String(round)));
        ASSERT_EQ(acknowledged.size(), size_t(2 * kSaves));
        EXPECT_EQ(lost_from_cache(acknowledged), 0);
    }
}

// A HOME of its own for the racers, restored at the end.
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& home)
        : _old(std::getenv("HOME"))
    {
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv("HOME", _old.toRawUTF8(), 1); }

private:
    juce::String _old;
};

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : _name(name)
    {
        if (value != nullptr)
            setenv(name, value, 1);
    }
    ~ScopedEnv() { unsetenv(_name); }

private:
    const char* _name;
};

// Four instances saving at once where the lock file beside the cache cannot be had as it is meant
// to be: a folder or a link stands at its name, it is read-only for the user, or flock fails with
// another error than "busy" (a file system that keeps no locks). No acknowledged save leaves the
// cache, in any round.
TEST(PresetCacheAcrossProcesses, RacingSavesKeepEveryEntryWhenTheLockFileCannotBeHad)
{
    constexpr int kRacers = 4;
    constexpr int kSaves = 100;
    constexpr int kRounds = 3;
    constexpr uid_t kNobody = 65534;
    // A read-only file stops no one who runs as root: the racers then run as another user.
    const bool as_root = ::geteuid() == 0;

    struct Case
    {
        const char* what;
        const char* flock_mode; // the racers' TESSMAR_RACER_FLOCK
        bool read_only_user;
        std::function<void(const juce::File& lock)> make;
    };
    const Case cases[] = {
        { "a folder", nullptr, false, [](const juce::File& lock) { ASSERT_TRUE(lock.createDirectory().wasOk()); } },
        { "a link to a file", nullptr, false,
          [](const juce::File& lock)
          {
              const auto target = lock.getParentDirectory().getParentDirectory().getChildFile("elsewhere.lock");
              ASSERT_TRUE(target.replaceWithText(""));
              ASSERT_TRUE(target.createSymbolicLink(lock, true));
          } },
        { "a dangling link", nullptr, false,
          [](const juce::File& lock) { ASSERT_TRUE(lock.getSiblingFile("nowhere").createSymbolicLink(lock, true)); } },
        { "a read-only file", nullptr, true,
          [](const juce::File& lock)
          {
              ASSERT_TRUE(lock.replaceWithText(""));
              ASSERT_EQ(::chmod(lock.getFullPathName().toRawUTF8(), 0444), 0);
          } },
        { "flock failing on files", "files", false, [](const juce::File&) {} },
        { "flock failing everywhere", "all", false, [](const juce::File&) {} },
    };
    std::string shared = "/tmp/tessmar-race-XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    const juce::File shared_folder(shared);
    const struct Remove
    {
        juce::File folder;
        ~Remove() { folder.deleteRecursively(); }
    } remove_shared { shared_folder };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool other_user = c.read_only_user && as_root;
        // The other user's HOME lies outside the test's own, which only root may enter.
        const juce::File parent = other_user ? shared_folder : juce::File(juce::String(tessmar_test::fresh_home()));
        const juce::File home = parent.getChildFile("race " + juce::String(c.what).replace(" ", "-"));
        ASSERT_TRUE(home.createDirectory().wasOk());
        const ScopedHome racers_home(home);
        const ScopedEnv flock_mode("TESSMAR_RACER_FLOCK", c.flock_mode);
        const juce::File lock(cache_file().getFullPathName() + ".lock");
        presets_folder().createDirectory();
        c.make(lock);
        juce::StringArray prefix;
        juce::String program = TESSMAR_CACHE_RACER;
        if (other_user)
        {
            // The build folder may lie where the other user cannot reach (a checkout in a private
            // temporary folder): that user runs a copy from the shared folder.
            const juce::File copy = shared_folder.getChildFile("racer");
            ASSERT_TRUE(juce::File(TESSMAR_CACHE_RACER).copyFileTo(copy));
            ASSERT_EQ(::chmod(copy.getFullPathName().toRawUTF8(), 0755), 0);
            program = copy.getFullPathName();
            // The racers' user owns its HOME, as a user does.
            for (const auto& f :
                 home.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
                ASSERT_EQ(::lchown(f.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown(home.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
            prefix = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                       "--clear-groups",   "/usr/bin/env",  "HOME=" + home.getFullPathName() };
        }
        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE("round " + juce::String(round));
            empty_library();
            juce::StringArray tags;
            for (int r = 0; r < kRacers; ++r)
                tags.add("R" + juce::String(r) + " " + juce::String(round));
            const auto acknowledged =
                race(tags, kSaves, home.getChildFile("race-go-" + juce::String(round)), prefix, program);
            ASSERT_EQ(acknowledged.size(), size_t(kRacers * kSaves));
            EXPECT_EQ(lost_from_cache(acknowledged), 0);
        }
    }
}

} // namespace
