#include "ring_pump.h"

namespace tessmar::editor
{

bool host_alive(const RingPumpLink& link, uint32_t now_ms) noexcept
{
    if (link.closing() || link.suspended())
        return false;
    // Signed: the audio thread may have stamped its block after `now_ms` was read, which is alive too.
    return static_cast<int32_t>(now_ms - link.last_callback_ms()) <= static_cast<int32_t>(kAliveMs);
}

void delete_posts(std::vector<POST_RECORD*>& posts) noexcept
{
    for (auto*& p : posts)
    {
        POST_RECORD_delete(p);
        p = nullptr;
    }
    posts.clear();
}

} // namespace tessmar::editor
