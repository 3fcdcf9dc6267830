# Editable shapes: points, selection, picking and dragging, drawing tools, shape operations.
target_sources(shapes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_SEGMENT.cpp
)
