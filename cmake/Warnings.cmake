# Warnings for the project's own code (never for JUCE's).
function(tessmar_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
