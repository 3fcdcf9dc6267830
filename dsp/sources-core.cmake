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
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Wide.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Wide.cpp
)
# The mixing loops are a few instructions each: where the linker happens to place one across a 32-byte
# fetch boundary it runs up to a third slower, so their speed would change with unrelated code.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Fpu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Generic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Align.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/mix/Wide.cpp
    PROPERTIES COMPILE_OPTIONS -falign-loops=32)
endif()
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/rspl/InterpolatorInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/rspl/InterpolatorBlock.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/rspl/InterpolatorHermite43.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/rspl/InterpolatorHermite43.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/rspl/InterpolatorLerp.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/rspl/InterpolatorLerp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/DelayLineData.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/DelayLineReadInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/DelayLine.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/DelayLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/DelayLineReader.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/DelayLineReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/RingBufVectorizer.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/dly/RingBufVectorizer.cpp
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/env/AdsrRc.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/env/AdsrRc.cpp
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/OscInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/LfoTools.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/PhaseGen.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/PhaseGen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/PhaseGenChaos.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/PhaseGenChaos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/PhaseDist.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/OscPhaseBase.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/OscNPhase.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/OscNPhase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/OscNoiseFlt.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/LfoModule.h
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/ctrl/lfo/LfoModule.cpp
)
