# Evaluation of shape generators: processing-node graph, rate and sync, per-block evaluation,
# time-driven curves and the combination operators.
target_sources(shapes PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SG_Sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_Operators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_DelaySpares.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_Processor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_Processor_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_Processor_modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_Processor_settle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SG_Processor_time.cpp
)
