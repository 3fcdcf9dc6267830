# Curves and shape generators: the curve store and its evaluator tables, grid resampling, the
# mirrored repeat, the shape-generator record and morphing.
target_sources(shapes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fast_Bezier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_Store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_Store_resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KALP_SHAPE_Short.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_morph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/morph_supply.cpp)
