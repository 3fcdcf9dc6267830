# The chain engine: command posts, the effect tree, presets and host parameters.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_post.cpp)
