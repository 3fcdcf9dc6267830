// The main frame's dispatcher of the engine's posts (codes 505 to 573): a table of one handler per
// code, and the loop that runs a tick's posts through it. The editor window executes the shape
// previews (502 to 504) itself, after this. Message thread only.
#pragma once

#include "posts/post_receivers.h"

#include <span>
#include <vector>

namespace tessmar::editor
{

// Executes one post; false for the codes that do nothing (the post is then left as it came).
using PostHandler = bool (*)(PostReceivers& receivers, COMMAND_POST& post);

struct PostRoute
{
    int32_t code;
    PostHandler handler;
};

// One row per code from 505 to 573, in order.
std::span<const PostRoute> editor_post_routes() noexcept;

// Runs the posts in their order: null entries, inactive posts and codes outside 505..573 are
// skipped; an executed post is made inactive. Posts are neither removed nor deleted, and a payload
// that a receiver adopts or a handler frees is taken off its post (see post_payloads.h).
void execute_engine_posts(PostReceivers& receivers, std::vector<COMMAND_POST*>* posts);

} // namespace tessmar::editor
