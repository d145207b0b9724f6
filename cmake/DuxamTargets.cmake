# Project-wide defaults for every target: warnings on, and REAL formulas
# evaluated exactly as written (no fused multiply-add, no fast-math).
function(duxam_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>
    -ffp-contract=off)
  if(DUXAM_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One of the host platform's stand-in libraries, built as a shared library
# of its own with the given export name.
function(duxam_platform_library target output_name)
  add_library(${target} SHARED ${ARGN})
  duxam_defaults(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
endfunction()
