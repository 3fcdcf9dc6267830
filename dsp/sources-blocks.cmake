# Waveshapers, IIR and half-band filters, reverberation cores, FFTs, sample player.
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/pi/cdsp/ShaperBag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/shape/DistAttract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/shape/DistRandWalk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/iir/Biquad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/iir/Oversampler16x.cpp
  ${CMAKE_CURRENT_LIST_DIR}/halfband/PolyphaseIir2Designer.cpp
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/spat/fv/DelayComb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/spat/fv/FreeverbCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/revmodel/revmodel.cpp
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mfx/dsp/spat/ReverbDattorro.cpp
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FFTReal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffft/FFTRealFixLen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffft/FFTRealSimd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffft/FFTRealWide.cpp
)
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rsplold/MipMapFlt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsplold/InterpPack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsplold/ResamplerFlt.cpp
)
