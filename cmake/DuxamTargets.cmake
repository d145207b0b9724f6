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
# DLL_NAME.dll, with its import libraries beside the other import libraries:
# DLL_NAME.dll.a for MinGW's linker, and DLL_NAME.lib for MSVC's, made from
# DEF_FILE by llvm-dlltool (MinGW's linker makes only the former). Its
# exports are exactly those of DEF_FILE: without a .def file
# the linker would export every symbol, and a __stdcall export would be
# decorated. It carries a version resource naming it by DESCRIPTION, and
# ships stripped: its debug information goes to DLL_NAME.dll.debug beside
# it, which the DLL names in its debug link, so a debugger still finds it.
function(duxam_windows_dll target dll_name def_file description)
  set(DUXAM_DLL_NAME ${dll_name})
  set(DUXAM_DLL_DESCRIPTION ${description})
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${dll_name}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${def_file} ${resource})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${dll_name} PREFIX "" IMPORT_PREFIX "" DUXAM_DEF_FILE ${def_file})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${DUXAM_MINGW_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${DUXAM_MINGW_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
            ${DUXAM_MINGW_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    COMMENT "Stripping ${dll_name}.dll, its debug information to ${dll_name}.dll.debug"
    VERBATIM)
  set(msvc_import_library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${dll_name}.lib)
  add_custom_command(OUTPUT ${msvc_import_library}
    COMMAND ${DUXAM_LLVM_DLLTOOL} -m ${DUXAM_DLLTOOL_MACHINE} -d ${def_file} -l ${msvc_import_library}
    DEPENDS ${def_file}
    COMMENT "Making ${dll_name}.lib, the import library for MSVC, from ${dll_name}'s .def file"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${msvc_import_library})
  set_target_properties(${target} PROPERTIES DUXAM_MSVC_IMPORT_LIBRARY ${msvc_import_library})
endfunction()

# One of the host platform's stand-in libraries, built as a shared library
# of its own: lib<output_name>.so on Linux; on Windows <OUTPUT_NAME>.dll in
# upper case, exporting what <output_name>/<output_name>.def lists.
# Integrators link it as duxam::<output_name>, with the public headers.
function(duxam_platform_library target output_name description)
  add_library(${target} SHARED ${ARGN})
  add_library(duxam::${output_name} ALIAS ${target})
  duxam_defaults(${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${output_name})
  if(WIN32)
    string(TOUPPER ${output_name} dll_name)
    duxam_windows_dll(${target} ${dll_name} ${CMAKE_CURRENT_SOURCE_DIR}/${output_name}/${output_name}.def
                      "${description}")
  else()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name})
    # Each names the C library, even one that calls none of it (kvrt):
    # a shared library without it is taken by Debian's checks for one
    # linked wrongly.
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
  endif()
endfunction()

# A module other than the built one, for the batch host's tests and
# benchmarks: a shared library over the platform's headers that exports
# DUXAM alone, as the real module does.
function(duxam_stand_in_module target source)
  add_library(${target} SHARED ${source})
  duxam_defaults(${target})
  target_link_libraries(${target} PRIVATE zd90 kvrt hostrt)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/module/duxam.map -Wl,--no-undefined)
endfunction()
