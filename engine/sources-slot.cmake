# The effect slot: lifecycle, parameter feed, the MIDI effect and the visualiser feed.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/slot/Engine_FX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot/Engine_FX_MIDI_Output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot/Engine_FX_own.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot/Engine_FX_live_recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot/VISUALIZER_Structure.cpp)
# The library effects in their slots: the type table and the slot's hand-over to the wrappers.
target_sources(engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/slot/Engine_FX_Library.cpp)
# The freeze machine (types 16, 91), the seed effect (17) and the seed voice (18) in their slots.
target_sources(engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/slot/Engine_FX_seed.cpp)
