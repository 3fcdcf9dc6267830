# Effect plug-in framework: the effect contract, parameter state and ramping, parameter descriptors
# and value maps, value display, and the text and change-notification toolbox they use.
target_sources(dsp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fnd/BitFieldSparse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fnd/util/NotificationFlagCascadeMixin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fnd/util/ObservableMultiMixin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fnd/util/ObservableSingleMixin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/pi/ParamDescSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/pi/ParamProcSimple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mfx/pi/ParamStateSet.cpp
)
