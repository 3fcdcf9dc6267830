// Taking payloads and texts off the engine's posts. A handler that takes one owns it from then on:
// the post no longer points to it, so the editor's post deleter, which frees what a post still
// carries, cannot free it a second time.
#pragma once

#include "command_post.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tessmar::editor
{

inline std::unique_ptr<char[]> take_text(POST_RECORD& p) noexcept
{
    std::unique_ptr<char[]> text(p.text);
    p.text = nullptr;
    return text;
}

template <typename T>
T* take_payload(POST_RECORD& p) noexcept
{
    auto* payload = static_cast<T*>(p.payload);
    p.payload = nullptr;
    return payload;
}

// A payload taken off a post and freed as its kind when it goes out of scope, unless released.
template <typename T, PostPayload kind>
struct TakenPayload
{
    explicit TakenPayload(POST_RECORD& p) noexcept
        : payload(take_payload<T>(p))
    {
    }
    ~TakenPayload() { free_post_payload(kind, payload); }
    TakenPayload(const TakenPayload&) = delete;
    TakenPayload& operator=(const TakenPayload&) = delete;

    T* release() noexcept
    {
        T* p = payload;
        payload = nullptr;
        return p;
    }

    T* payload;
};

// A post's text as a string; empty without one.
inline juce::String text_of(const char* text)
{
    return text != nullptr ? juce::String::fromUTF8(text) : juce::String();
}

} // namespace tessmar::editor
