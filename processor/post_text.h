// The text a post carries: a new zero-terminated copy, which the post's receiver deletes with it.
#pragma once

#include "command_post.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace tessmar::commands
{

// A new zero-terminated copy of `bytes` bytes of UTF-8 for a post's text: at least `min_size` bytes,
// never cut.
inline char* new_text(const char* utf8, size_t bytes, size_t min_size = 512)
{
    // From the engine's storage in the callback (zeroed), from the heap elsewhere.
    char* out = new_post_text(std::max(min_size, bytes + 1));
    std::memcpy(out, utf8, bytes);
    return out;
}

// The same for a string.
inline char* new_text(const juce::String& text, size_t min_size = 512)
{
    return new_text(text.toRawUTF8(), text.getNumBytesAsUTF8(), min_size);
}

} // namespace tessmar::commands
