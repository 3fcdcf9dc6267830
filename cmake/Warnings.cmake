# Warnings for the project's own code, never for JUCE's: JUCE's recommended set, as errors, so a new
# warning in our code fails the build (TESSMAR_WERROR=OFF keeps them warnings, e.g. for a newer
# compiler with new checks). Without JUCE in the configuration, -Wall -Wextra.
option(TESSMAR_WERROR "Treat warnings in the project's own code as errors" ON)

function(tessmar_warnings)
  foreach(target ${ARGN})
    if(TARGET juce::juce_recommended_warning_flags)
      target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    else()
      target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
    if(TESSMAR_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endforeach()
endfunction()

# One own source file inside a target that also compiles JUCE's code (the plug-in's format wrappers).
function(tessmar_source_warnings)
  set(flags -Wall -Wextra)
  if(TARGET juce::juce_recommended_warning_flags)
    get_target_property(flags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
  endif()
  if(TESSMAR_WERROR)
    list(APPEND flags -Werror)
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
