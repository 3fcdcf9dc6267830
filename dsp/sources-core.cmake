# Block mixing, interpolators, delay lines, envelopes and LFOs (and the fnd/ helpers they share).
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fnd/AllocAlign.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/Approx.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/DataAlign.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/FixedPoint.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/SingleObj.h
  ${CMAKE_CURRENT_LIST_DIR}/fnd/ToolsSimd.h
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/StereoLevel.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/MixOps.inc
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Fpu.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Fpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Simd.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Simd.hpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Generic.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Generic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Align.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Align.cpp
)
