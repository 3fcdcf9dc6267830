# JUCE compiled once per configuration and shared.
#
# juce_lib       the plug-in's own JUCE: processor, editor, shapes, engine and their tests link it.
# juce_host_lib  a second copy with plug-in hosting switched on (VST3 + LV2), for the render tool
#                and the host-level test. Hosting options change declarations, so it cannot be the
#                same library; no binary ever links both.
#
# Each library links the juce:: module targets PRIVATE (the module sources compile there and only
# there) and re-exports its own definitions and include folders to whoever links it.
if(NOT TESSMAR_PLUGIN)
  return()
endif()

find_package(JUCE CONFIG REQUIRED)

function(tessmar_make_juce_library name)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;MODULES" ${ARGN})
  add_library(${name} STATIC)
  add_library(tessmar::${name} ALIAS ${name})
  target_link_libraries(${name}
    PRIVATE
      ${ARG_MODULES}
    PUBLIC
      juce::pkgconfig_JUCE_IMG_LINUX_DEPS)   # Debian's system libpng/libjpeg
  target_compile_definitions(${name}
    PUBLIC
      JUCE_WEB_BROWSER=0
      JUCE_USE_CURL=0
      JUCE_USE_FLAC=0
      JUCE_USE_OGGVORBIS=0
      JUCE_VST3_CAN_REPLACE_VST2=0
      JUCE_DISPLAY_SPLASH_SCREEN=0
      JUCE_REPORT_APP_USAGE=0
      JUCE_MODAL_LOOPS_PERMITTED=0
      ${ARG_DEFINITIONS}
    INTERFACE
      $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # JUCE's own sources are not ours to warn about.
  target_compile_options(${name} PRIVATE -w)
endfunction()

tessmar_make_juce_library(juce_lib
  MODULES juce::juce_audio_utils juce::juce_audio_formats juce::juce_dsp juce::juce_gui_extra)
# Hosting needs no DSP module and no audio devices: fewer modules, a shorter build.
tessmar_make_juce_library(juce_host_lib
  MODULES juce::juce_audio_processors juce::juce_audio_formats
  DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
