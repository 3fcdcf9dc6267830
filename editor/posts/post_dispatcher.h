// The main frame's dispatcher of the engine's posts (the codes from panel_proportion on): a table of one handler per
// code, and the loop that runs a tick's posts through it. The editor window executes the shape
// previews (the three codes before) itself, after this. Message thread only.
#pragma once

#include "posts/post_receivers.h"

#include <span>
#include <vector>

namespace tessmar::editor
{

// Executes one post; false for the codes that do nothing (the post is then left as it came).
using PostHandler = bool (*)(PostReceivers& receivers, POST_RECORD& post);

struct PostRoute
{
    int32_t code;
    PostHandler handler;
};

// One row per code the main frame executes, in order.
std::span<const PostRoute> editor_post_routes() noexcept;

// Runs the posts in their order: null entries, inactive posts and codes outside those rows are
// skipped; an executed post is made inactive. Posts are neither removed nor deleted, and a payload
// that a receiver adopts or a handler frees is taken off its post (see post_payloads.h).
void execute_engine_posts(PostReceivers& receivers, std::vector<POST_RECORD*>* posts);

} // namespace tessmar::editor
