// The user-lock file: its exact bytes, read back by the engine, replaced without a moment in which
// a reader finds it missing or short, and kept when a write fails.
#include "panel/user_lock_file.h"

#include "PluginProcessor.h"
#include "platform_paths.h"
#include "root_engine.h"
#include "writes_fail.h"

#include "Engine_FX_Chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

juce::File lock_file()
{
    juce::String prefs;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(prefs);
    return juce::File(prefs).getChildFile("userlock.txt");
}

// Returns the raw bytes, so a byte-order mark or line end would show in a comparison. An
// unreadable file gives a marker text that matches no run of digits.
std::string bytes_of(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return "<unreadable>";
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Sets lock i when (i * 7 + seed) % 5 is 0 or 1. Seed 0 gives remainders 0, 2, 4, 1, 3 and so the
// repeating digits 10010; seed 1 gives 10100. Seeds equal modulo 5 give the same pattern.
std::array<bool, 256> pattern(int seed)
{
    std::array<bool, 256> locks {};
    for (size_t i = 0; i < locks.size(); ++i)
        locks[i] = ((i * 7 + static_cast<size_t>(seed)) % 5) < 2;
    return locks;
}

std::string text_of(const std::array<bool, 256>& locks)
{
    std::string s;
    for (const bool l : locks)
        s += l ? '1' : '0';
    return s;
}

TEST(UserLockFile, HoldsExactly256DigitsThatTheEngineReadsBack)
{
    // Without this, a file left by an earlier run could satisfy the first check.
    lock_file().deleteFile();
    const std::array<bool, 256> none {};
    _TORV_set_all_lock_user(none.data());
    EXPECT_EQ(bytes_of(lock_file()), std::string(256, '0'));

    KALPAudioProcessor processor;
    auto* root = static_cast<tessmar::RootEngine*>(processor.get_engine())->root();
    for (const int seed : { 0, 3 })
    {
        const auto locks = pattern(seed);
        _TORV_set_all_lock_user(locks.data());
        // No byte-order mark and no line end: the 256 characters and nothing else.
        EXPECT_EQ(bytes_of(lock_file()), text_of(locks));
        // Cleared in each round, so flags from the previous seed can't pass for a fresh read.
        bool read[256] = {};
        root->_TORV_get_all_lock_user(read);
        EXPECT_TRUE(std::equal(locks.begin(), locks.end(), read)) << seed;
    }
    // No flags, no write.
    _TORV_set_all_lock_user(nullptr);
    // Seed 3 was the last one written by the loop.
    EXPECT_EQ(bytes_of(lock_file()), text_of(pattern(3)));
}

TEST(UserLockFile, AReaderNeverFindsItMissingEmptyOrShort)
{
    const auto a = pattern(1);
    const auto b = pattern(2);
    // The file must exist before the reader starts, or its first open would report it missing.
    _TORV_set_all_lock_user(a.data());
    const std::string path = lock_file().getFullPathName().toStdString();
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::string bad;
    std::thread reader(
        [&]
        {
            // Larger than the 256 digits, so a file that is too long is noticed too.
            char buffer[512];
            while (!done.load())
            {
                // The descriptor stays on the file it opened even if the path is replaced
                // meanwhile, so one pass judges one file.
                const int fd = ::open(path.c_str(), O_RDONLY);
                if (fd < 0)
                {
                    bad = "missing";
                    return;
                }
                size_t got = 0;
                // A read may return only part of the data, so this repeats until end of file, an
                // error or a full buffer. An error's -1 adds nothing to the count.
                for (ssize_t n = 1; n > 0 && got < sizeof buffer; got += static_cast<size_t>(n > 0 ? n : 0))
                    n = ::read(fd, buffer + got, sizeof buffer - got);
                ::close(fd);
                const std::string text(buffer, got);
                if (text != text_of(a) && text != text_of(b))
                {
                    bad = "read " + std::to_string(got) + " bytes: " + text.substr(0, 16);
                    return;
                }
                ++reads;
            }
        });
    // Even rounds write b and odd ones a, so round 99 leaves a for the final check.
    for (int i = 0; i < 100 && bad.empty(); ++i)
        _TORV_set_all_lock_user((i % 2 == 0 ? b : a).data());
    // Let the reader see the last file at least once more.
    const int seen = reads.load();
    // Two more passes are needed: the first may have opened the file before the last write, the
    // second can't have.
    while (reads.load() < seen + 2 && bad.empty())
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(bad, "");
    EXPECT_GT(reads.load(), 2);
    EXPECT_EQ(bytes_of(lock_file()), text_of(a));
}

TEST(UserLockFile, AFailedWriteKeepsTheOldFile)
{
    const auto old_locks = pattern(4);
    _TORV_set_all_lock_user(old_locks.data());
    const auto folder = lock_file().getParentDirectory();
    {
        // A full disk: no byte can be written.
        const tessmar_test::ScopedWritesFail full(0);
        // All ones differs from the old pattern, so a write that got through would show.
        const std::array<bool, 256> all = []
        {
            std::array<bool, 256> l {};
            l.fill(true);
            return l;
        }();
        _TORV_set_all_lock_user(all.data());
    }
    EXPECT_EQ(bytes_of(lock_file()), text_of(old_locks));
    // No temporary file is left behind.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".userlock*").size(), 0);
}

} // namespace
