# Shape documents: curves as XML and shape files, and the shape-generator elements of the
# structure document and of presets.
target_sources(shapes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/docs/xml_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docs/xml_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docs/regular_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docs/staged_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docs/shape_element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docs/SG_shape_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/docs/SG_element_xml.cpp)
