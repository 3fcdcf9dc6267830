/*
 * Passes one path between threads through a fixed buffer guarded by an atomic state, which goes
 * from free to writing to ready and back to free.
 */
#include "Folder_Open_Request.h"

#include <atomic>
#include <cstring>

namespace folder_request
{
namespace
{

enum State
{
    free_slot,
    writing,
    ready
};

std::atomic<int> state { free_slot };
char slot_path[4096];

} // namespace

bool post(const char* utf8Path) noexcept
{
    if (utf8Path == nullptr)
        return false;
    const size_t length = std::strlen(utf8Path);
    if (length == 0 || length >= sizeof(slot_path))
        return false;
    int expected = free_slot;
    if (!state.compare_exchange_strong(expected, writing, std::memory_order_acquire))
        return false;
    std::memcpy(slot_path, utf8Path, length + 1);
    state.store(ready, std::memory_order_release);
    return true;
}

bool take(juce::String& path)
{
    if (state.load(std::memory_order_acquire) != ready)
        return false;
    path = juce::String::fromUTF8(slot_path);
    // The slot is released only after the copy, since a new post could otherwise overwrite the
    // path while it is read.
    state.store(free_slot, std::memory_order_release);
    return true;
}

} // namespace folder_request
