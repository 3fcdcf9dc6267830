#include "Export_Folder.h"

namespace
{
juce::SpinLock folder_lock;
juce::String folder_text;
} // namespace

void _set_Export_Folder(const juce::String& folder)
{
    // Build the copy outside the lock so the engine thread never waits on an allocation.
    juce::String copy(folder);
    const juce::SpinLock::ScopedLockType lock(folder_lock);
    folder_text.swapWith(copy);
}

juce::String _get_Export_Folder()
{
    const juce::SpinLock::ScopedLockType lock(folder_lock);
    return folder_text;
}
