# Block mixing, interpolators, delay lines, envelopes and LFOs (and the fnd/ helpers they share).
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fnd/AllocAlign.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/Approx.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/DataAlign.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/FixedPoint.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/SingleObj.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/ToolsSimd.h
)
