# The chain engine: command posts, the effect tree, presets and host parameters.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_post.cpp
  ${CMAKE_CURRENT_LIST_DIR}/post_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_rebuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_structure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_midi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_preset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Engine_FX_Chain_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drawn_curves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preset_text.cpp)

# The default structure document, kept readable in resources/ and encoded into the library here. A
# test build may embed another (tools/ardour-exports.sh --slot builds one with a further effect).
set(TESSMAR_STRUCTURE_DOCUMENT ${PROJECT_SOURCE_DIR}/resources/default_structure.xml CACHE FILEPATH
    "The structure document every new instance builds its effects from")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TESSMAR_STRUCTURE_CPP ${CMAKE_CURRENT_BINARY_DIR}/default_structure_data.gen.cpp)
add_custom_command(
  OUTPUT ${TESSMAR_STRUCTURE_CPP}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/structure/embed_structure.py
          ${TESSMAR_STRUCTURE_DOCUMENT} ${TESSMAR_STRUCTURE_CPP}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/structure/embed_structure.py ${TESSMAR_STRUCTURE_DOCUMENT}
  COMMENT "Encoding the default structure document"
  VERBATIM)
target_sources(engine PRIVATE ${TESSMAR_STRUCTURE_CPP})
