# Editable shapes: points, selection, picking and dragging, drawing tools, shape operations.
target_sources(shapes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_SEGMENT.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_pick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SHAPE_DRAW_Data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SHAPE_DRAW_Data_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_Store_edit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factory_shapes.cpp
)
