# The distribution's hardening in every optimised build (Release,
# RelWithDebInfo, MinSizeRel) of every target of the project, as Debian's
# dpkg-buildflags gives it with hardening=+all: position-independent
# executables, full RELRO with immediate binding, the stack protector and
# stack clash protection, _FORTIFY_SOURCE=2, format strings checked, and
# control-flow protection where the compiler has it.
#
# Off by default where it does not apply or conflicts: the Windows DLLs
# (RELRO and immediate binding are ELF's; MinGW's stack protector and
# fortified functions need libssp, which the host does not ship) and the
# sanitizer builds (AddressSanitizer and ThreadSanitizer replace the
# functions _FORTIFY_SOURCE checks, and fortified copies hide errors from
# them). Debug builds are never hardened: _FORTIFY_SOURCE needs optimisation.
include(CheckCCompilerFlag)
include(CheckPIESupported)

if(WIN32 OR "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=")
  set(duxam_hardening_default OFF)
else()
  set(duxam_hardening_default ON)
endif()
option(DUXAM_HARDENING "The distribution's hardening flags in optimised builds (not Windows, not the sanitizers)"
       ${duxam_hardening_default})
if(NOT DUXAM_HARDENING)
  return()
endif()
if(WIN32)
  message(FATAL_ERROR "DUXAM_HARDENING is for ELF targets: the Windows build cannot use it")
endif()

# With CMAKE_POSITION_INDEPENDENT_CODE, executables are then linked -pie.
check_pie_supported(LANGUAGES C CXX)
set(duxam_hardening_compile
  -fstack-protector-strong -fstack-clash-protection
  # A toolchain that defines its own level would otherwise warn of the
  # redefinition (an error under -Werror).
  -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2
  -Wformat -Werror=format-security)
check_c_compiler_flag(-fcf-protection duxam_has_cf_protection)
if(duxam_has_cf_protection)
  list(APPEND duxam_hardening_compile -fcf-protection)
endif()
set(duxam_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
add_compile_options("$<$<AND:${duxam_optimised},$<COMPILE_LANGUAGE:C,CXX>>:${duxam_hardening_compile}>")
add_link_options("$<${duxam_optimised}:LINKER:-z,relro,-z,now>")
