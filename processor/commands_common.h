// Helpers shared by the dispatcher's command groups (commands_*.cpp).
#pragma once

#include "root_engine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace tessmar::commands
{

inline RootEngine* as_root_engine(ProcessorEngine* engine) noexcept
{
    return dynamic_cast<RootEngine*>(engine);
}

// A new zero-terminated copy for a reply's text: at least `min_size` bytes, never cut.
inline char* new_text(const juce::String& text, size_t min_size = 512)
{
    const size_t bytes = text.getNumBytesAsUTF8();
    const size_t size = std::max(min_size, bytes + 1);
    char* out = new char[size];
    std::memset(out, 0, size);
    std::memcpy(out, text.toRawUTF8(), bytes);
    return out;
}

} // namespace tessmar::commands
