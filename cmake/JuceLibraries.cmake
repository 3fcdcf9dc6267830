# JUCE compiled once per configuration and shared.
#
# juce_base_lib  the modules whose code is the same with hosting on or off: core, events, data
#                structures, graphics, GUI basics/extra, audio basics, audio formats. Only audio
#                processors reads the hosting switches, so everything else compiles once, here.
# juce_lib       the plug-in's own JUCE on top of juce_base_lib: audio processors (no hosting),
#                devices, utils, dsp. The processor, editor, shapes, engine and their tests link it.
# juce_host_lib  audio processors again, with plug-in hosting switched on (VST3 + LV2), on top of
#                juce_base_lib: for the render tool and the host-level test. Hosting options change
#                that module's declarations, so it cannot be shared; no binary ever links both
#                juce_lib and juce_host_lib.
#
# A JUCE module target carries its sources as a usage requirement: whoever links it compiles the
# module and every module it depends on. So the sources are taken off the module targets here and
# each module compiles in exactly one of our libraries. Each library links the module targets
# PRIVATE (definitions, include folders, system libraries) and re-exports its own definitions and
# include folders to whoever links it.
if(NOT TESSMAR_PLUGIN)
  return()
endif()

find_package(JUCE CONFIG REQUIRED)

set(TESSMAR_JUCE_BASE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_formats)
foreach(module ${TESSMAR_JUCE_BASE_MODULES} juce_audio_processors juce_audio_devices juce_audio_utils juce_dsp)
  get_target_property(sources ${module} INTERFACE_SOURCES)
  if(sources)
    set_property(GLOBAL PROPERTY TESSMAR_SOURCES_${module} "${sources}")
  endif()
  set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
endforeach()

function(tessmar_make_juce_library name)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;MODULES;SOURCES_OF;BASE" ${ARGN})
  add_library(${name} STATIC)
  add_library(tessmar::${name} ALIAS ${name})
  foreach(module ${ARG_SOURCES_OF})
    get_property(sources GLOBAL PROPERTY TESSMAR_SOURCES_${module})
    target_sources(${name} PRIVATE ${sources})
  endforeach()
  target_link_libraries(${name}
    PRIVATE
      ${ARG_MODULES}
    PUBLIC
      ${ARG_BASE}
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
  # Nor, where the sanitized build is to be quick (CI), ours to instrument: its largest units
  # compile several times slower with the sanitizers.
  if(TESSMAR_SANITIZE AND NOT TESSMAR_SANITIZE_JUCE)
    get_target_property(options ${name} COMPILE_OPTIONS)
    list(REMOVE_ITEM options -fsanitize=${TESSMAR_SANITIZE} -fno-sanitize-recover=all)
    set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS ${options})
  endif()
endfunction()

tessmar_make_juce_library(juce_base_lib
  MODULES juce::juce_gui_extra juce::juce_audio_formats
  SOURCES_OF ${TESSMAR_JUCE_BASE_MODULES})
# The Standalone offers JACK beside ALSA: JUCE loads libjack when the JACK type is used, so only the
# headers are needed to build (libjack-jackd2-dev).
tessmar_make_juce_library(juce_lib
  MODULES juce::juce_audio_utils juce::juce_audio_formats juce::juce_dsp juce::juce_gui_extra
  SOURCES_OF juce_audio_processors juce_audio_devices juce_audio_utils juce_dsp
  DEFINITIONS JUCE_JACK=1
  BASE juce_base_lib)
# Hosting needs no DSP module and no audio devices: fewer modules, a shorter build.
tessmar_make_juce_library(juce_host_lib
  MODULES juce::juce_audio_processors juce::juce_audio_formats
  SOURCES_OF juce_audio_processors
  DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1
  BASE juce_base_lib)

# A precompiled juce_lib header. Parsing JUCE is most of the compile time of a unit that includes
# the plug-in's JUCE headers, so targets made mostly of such units share one parse of it. It is made
# once per code model (libraries -fPIC, executables -fPIE: GCC refuses a header made with the
# other) and only for GCC, the compiler whose checks on reuse are known here. -Winvalid-pch says
# so in the build log when GCC falls back to parsing the headers. Targets on juce_host_lib or with
# the plug-in wrapper's definitions differ in definitions JUCE reads and do not use it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_pch_anchor.cpp CONTENT "// Only makes the header.\n")
  foreach(model pic pie)
    add_library(juce_pch_${model} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/juce_pch_anchor.cpp)
    target_link_libraries(juce_pch_${model} PRIVATE juce_lib)
    target_precompile_headers(juce_pch_${model} PRIVATE <juce_audio_utils/juce_audio_utils.h>)
  endforeach()
  set_target_properties(juce_pch_pie PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  # The libraries that reuse the -fPIC header go into the plug-in and keep their symbols hidden
  # (see the top-level CMakeLists.txt): their header is made so too.
  set_target_properties(juce_pch_pic PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(juce_pch_pie PRIVATE -fPIE)
  # The warning flags change predefined macros (-Wpedantic): the header's users must see the same.
  tessmar_warnings(juce_pch_pic juce_pch_pie)
endif()

# tessmar_use_juce_pch(<target>...): targets that do not exist in this configuration are skipped.
function(tessmar_use_juce_pch)
  if(NOT TARGET juce_pch_pic)
    return()
  endif()
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} REUSE_FROM juce_pch_pie)
    else()
      target_precompile_headers(${target} REUSE_FROM juce_pch_pic)
    endif()
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endforeach()
endfunction()
