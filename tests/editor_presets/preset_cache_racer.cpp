// One plug-in instance's preset saves, as a process of its own: it opens the preset list as an
// editor does, waits until the file named by its third argument exists, then saves `count` presets
// one after another, each written to the presets folder and added to the list. It prints "saved "
// and the file's path once a save has returned, as the bar acknowledges one.
//   tessmar-preset-cache-racer TAG COUNT GO_FILE
// Its ready mark is GO_FILE + "." + TAG + ".ready". Paths come from HOME, as the plug-in's do.
//
// With TESSMAR_RACER_FLOCK set to "files", every flock on a regular file fails with ENOLCK, as on a
// file system that keeps no locks for files; with "all", every flock does.
#include "presets/preset_cache.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Linked into this program ahead of the C library's, so the cache's own calls come here.
extern "C" int flock(int fd, int operation) noexcept
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    static const char* const mode = std::getenv("TESSMAR_RACER_FLOCK");
    if (mode != nullptr)
    {
        struct stat st
        {
        };
        const bool all = std::strcmp(mode, "all") == 0;
        const bool file = std::strcmp(mode, "files") == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (all || file)
        {
            errno = ENOLCK;
            return -1;
        }
    }
    return real(fd, operation);
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s TAG COUNT GO_FILE\n", argv[0]);
        return 2;
    }
    const juce::String tag = juce::String::fromUTF8(argv[1]);
    const int count = juce::String(argv[2]).getIntValue();
    const juce::File go(juce::String::fromUTF8(argv[3]));

    PresetCacheManager cache;
    cache.loadCache();
    if (!go.getSiblingFile(go.getFileName() + "." + tag + ".ready").create().wasOk())
        return 3;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!go.exists())
    {
        if (std::chrono::steady_clock::now() > give_up)
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    for (int i = 0; i < count; ++i)
    {
        const juce::String name = tag + " " + juce::String(i);
        const juce::File file = cache.presetsFolder.getChildFile(name + ".txt");
        if (!file.replaceWithText("TORV Tessmar_PRESET:AAAA:END" + name + "(A10)"))
            return 5;
        cache.addNewPreset(file);
        std::printf("saved %s\n", file.getFullPathName().toRawUTF8());
        std::fflush(stdout);
    }
    return 0;
}
