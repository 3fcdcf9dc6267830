#include "ring_pump.h"

namespace tessmar::editor
{

void delete_posts(std::vector<COMMAND_POST*>& posts) noexcept
{
    for (auto*& p : posts)
    {
        COMMAND_POST_delete(p);
        p = nullptr;
    }
    posts.clear();
}

} // namespace tessmar::editor
