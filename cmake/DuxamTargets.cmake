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

# On Windows a library of the contract is the DLL the host knows by name,
# DLL_NAME.dll, with its import library DLL_NAME.dll.a beside the other import
# libraries. Its exports are exactly those of DEF_FILE: without a .def file
# the linker would export every symbol, and a __stdcall export would be
# decorated.
function(duxam_windows_dll target dll_name def_file)
  target_sources(${target} PRIVATE ${def_file})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${dll_name} PREFIX "" IMPORT_PREFIX "")
endfunction()

# One of the host platform's stand-in libraries, built as a shared library
# of its own: lib<output_name>.so on Linux; on Windows <OUTPUT_NAME>.dll in
# upper case, exporting what <output_name>/<output_name>.def lists.
function(duxam_platform_library target output_name)
  add_library(${target} SHARED ${ARGN})
  duxam_defaults(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  if(WIN32)
    string(TOUPPER ${output_name} dll_name)
    duxam_windows_dll(${target} ${dll_name} ${CMAKE_CURRENT_SOURCE_DIR}/${output_name}/${output_name}.def)
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
  endif()
endfunction()
