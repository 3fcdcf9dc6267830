// Room in a vector that is written once when it is made, off the audio thread.
#pragma once

#include <cstddef>
#include <vector>

namespace tessmar
{

// Room for `count` entries reserved and written once: reserved room is only an address range until
// something writes it, and the callback that first fills it then takes no page fault.
template <class T>
void reserve_written(std::vector<T>& v, size_t count)
{
    v.resize(count);
    v.clear();
}

} // namespace tessmar
