// A one-slot request to open a folder, raised on the engine thread and served on the message thread.
//
// The engine thread never starts a process or touches the file system: it copies the folder's path
// into a preallocated slot and raises a flag. A message-thread timer takes the path, checks that the
// folder still exists and hands it to the desktop's opener. While a request waits, a new one is
// dropped.
#pragma once

#include <juce_core/juce_core.h>

namespace folder_request
{

// Engine thread: posts a UTF-8 path; false when the slot is taken, the path is empty or too long.
// No allocation, no lock.
bool post(const char* utf8Path) noexcept;

// Message thread: takes the waiting path, if any.
bool take(juce::String& path);

} // namespace folder_request
