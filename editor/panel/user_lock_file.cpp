/*
 * Saves and loads the 256 lock flags as text, finding the preferences folder anew on each call, so
 * no state is kept between them.
 */
#include "user_lock_file.h"

#include "docs/shape_files.h"
#include "platform_paths.h"

void _TORV_set_all_lock_user(const bool* locks)
{
    if (locks == nullptr)
        return;
    juce::String folder;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(folder);
    juce::MemoryBlock text(256);
    auto* c = static_cast<char*>(text.getData());
    for (size_t i = 0; i < 256; ++i)
        c[i] = locks[i] ? '1' : '0';
    (void)sgxml::replace_file_contents(juce::File(folder).getChildFile("userlock.txt"), text);
}

void _TORV_get_all_lock_user(bool* locks)
{
    if (locks == nullptr)
        return;
    juce::String folder;
    _get_path_TORV_CURRENT_PLUGIN_Preferences(folder);
    juce::MemoryBlock text;
    const bool read = sgxml::read_regular_file(juce::File(folder).getChildFile("userlock.txt"), 4096, text);
    const auto* c = static_cast<const char*>(text.getData());
    // The size test guards the read of c. A file holding "101" gives locked, unlocked, locked,
    // then unlocked for the rest; characters other than "1" count as unlocked.
    for (size_t i = 0; i < 256; ++i)
        locks[i] = !read || (i < text.getSize() && c[i] == '1');
}
