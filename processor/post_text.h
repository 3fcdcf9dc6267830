// The text a post carries: a new zero-terminated copy, which the post's receiver deletes with it.
#pragma once

#include "command_post.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace tessmar::commands
{

// A new zero-terminated copy for a post's text: at least `min_size` bytes, never cut.
inline char* new_text(const juce::String& text, size_t min_size = 512)
{
    const size_t bytes = text.getNumBytesAsUTF8();
    const size_t size = std::max(min_size, bytes + 1);
    // From the engine's storage in the callback (zeroed), from the heap elsewhere.
    char* out = new_post_text(size);
    std::memcpy(out, text.toRawUTF8(), bytes);
    return out;
}

// The same for `bytes` bytes of UTF-8.
inline char* new_text(const char* utf8, size_t bytes, size_t min_size = 512)
{
    char* out = new_post_text(std::max(min_size, bytes + 1));
    std::memcpy(out, utf8, bytes);
    return out;
}

} // namespace tessmar::commands
