# The libraries' faces: a library's own sources see its whole folder, whoever links it sees only the
# headers it hands out. A face is a folder of forwarding headers in the build tree, at the same
# relative paths as the headers they stand for, so the include lines stay as they are and an include
# of any other header of the library fails to compile. Headers that a face's header includes by a
# path from the library's root join the face by themselves (the compiler has to find them).
#
# tessmar_library_face(<library> [FACE <name>] HEADERS <header>...)
#   Without FACE: the library's own face, which every target linking it gets. With FACE: an extra,
#   narrower face as the INTERFACE target <name>, which links the library's code but not its face
#   (the engine hands the editor fewer headers than the processor). The face's own dependencies are
#   the caller's to link (target_link_libraries(<name> INTERFACE ...)).
function(tessmar_library_face library)
  cmake_parse_arguments(ARG "" "FACE" "HEADERS" ${ARGN})
  set(name ${library})
  if(ARG_FACE)
    set(name ${ARG_FACE})
  endif()
  get_target_property(root ${library} SOURCE_DIR)
  set(face ${CMAKE_BINARY_DIR}/faces/${name})

  # The listed headers and the ones they reach by a root path, through the headers they reach by a
  # path from their own folder.
  set(public ${ARG_HEADERS})
  set(todo ${ARG_HEADERS})
  set(seen "")
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${header})
    if(NOT EXISTS ${root}/${header})
      message(FATAL_ERROR "The face ${name} names ${header}, which ${root} does not hold")
    endif()
    get_filename_component(folder ${header} DIRECTORY)
    file(STRINGS ${root}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${root}/${folder}/${included})
        # Found beside the header itself: no forwarder needed, but its own includes count.
        set(next ${folder}/${included})
      elseif(EXISTS ${root}/${included})
        set(next ${included})
        list(APPEND public ${included})
      else()
        continue()
      endif()
      cmake_path(NORMAL_PATH next)
      list(APPEND todo ${next})
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES public)

  # One forwarding header per public header; forwarders left from an earlier face go.
  set(wanted "")
  foreach(header ${public})
    get_filename_component(folder ${face}/${header} DIRECTORY)
    file(RELATIVE_PATH target ${folder} ${root}/${header})
    file(CONFIGURE OUTPUT ${face}/${header}
         CONTENT "// ${header} of ${library}, as its face ${name} hands it out (see cmake/Layers.cmake).\n#include \"${target}\"\n")
    list(APPEND wanted ${face}/${header})
  endforeach()
  file(GLOB_RECURSE present ${face}/*)
  foreach(file ${present})
    if(NOT file IN_LIST wanted)
      file(REMOVE ${file})
    endif()
  endforeach()

  if(ARG_FACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${face})
    target_link_libraries(${name} INTERFACE $<LINK_ONLY:${library}>)
  else()
    target_include_directories(${library} PRIVATE ${root} INTERFACE ${face})
  endif()
endfunction()

# The libraries' folders, one static library each (tools/check-layering.sh lists their order).
set(TESSMAR_LIBRARY_FOLDERS dsp shapes common engine effect_algorithms effects processor editor plugin)

# A quoted include is looked for beside the including file before any include folder, so a relative
# path ("../../engine/Engine_FX_Chain.h") would reach past every face, and neither GCC nor Clang can
# be told not to look there. Every compile from here on goes through cmake/include_guard.py, which
# reads the compile's dependency file and fails the compile on such a path.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter itself: a version manager's shim found first on PATH would add a script run to
# every compile.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE TESSMAR_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# -I -S: the guard needs the standard library alone, and starts in half the time without site.
set(TESSMAR_INCLUDE_GUARD
  ${TESSMAR_PYTHON} -I -S ${PROJECT_SOURCE_DIR}/cmake/include_guard.py --root ${PROJECT_SOURCE_DIR}
  ${TESSMAR_LIBRARY_FOLDERS} --)
set(CMAKE_C_COMPILER_LAUNCHER ${TESSMAR_INCLUDE_GUARD} ${CMAKE_C_COMPILER_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${TESSMAR_INCLUDE_GUARD} ${CMAKE_CXX_COMPILER_LAUNCHER})

# tessmar_sees_internals([<target>...]): tests, benchmarks and tools look inside the libraries: the
# targets see every library's whole folder (without targets: every target of the calling folder and
# the folders below it, from here on).
function(tessmar_sees_internals)
  set(folders "")
  foreach(library common dsp shapes engine effect_algorithms effects processor editor)
    list(APPEND folders ${PROJECT_SOURCE_DIR}/${library})
  endforeach()
  if(ARGN)
    foreach(target ${ARGN})
      target_include_directories(${target} PRIVATE ${folders})
    endforeach()
  else()
    include_directories(${folders})
  endif()
endfunction()
