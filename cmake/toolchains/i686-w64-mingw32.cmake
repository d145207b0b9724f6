# Cross-build for the module's real target: 32-bit Windows, with Debian's
# mingw-w64 compilers, and the programs run under wine.
#
# The -posix compilers: the default (win32 thread model) ones cannot compile
# std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(DUXAM_MINGW_TRIPLE i686-w64-mingw32)
find_program(CMAKE_C_COMPILER ${DUXAM_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${DUXAM_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${DUXAM_MINGW_TRIPLE}-windres)
find_program(DUXAM_MINGW_OBJDUMP ${DUXAM_MINGW_TRIPLE}-objdump REQUIRED)
# The DLLs ship stripped, their debug information in files of their own.
find_program(DUXAM_MINGW_OBJCOPY ${DUXAM_MINGW_TRIPLE}-objcopy REQUIRED)
find_program(DUXAM_MINGW_STRIP ${DUXAM_MINGW_TRIPLE}-strip REQUIRED)
# The import libraries for MSVC hosts (MinGW's linker makes only its own
# .dll.a), and the tool that reads them back (tests/packaging).
find_program(DUXAM_LLVM_DLLTOOL llvm-dlltool REQUIRED)
set(DUXAM_DLLTOOL_MACHINE i386)
find_program(DUXAM_LLVM_READOBJ llvm-readobj REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${DUXAM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# REAL arithmetic in SSE2 registers, as on x86-64: x87 arithmetic would keep
# 80-bit intermediates and change results in the last bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The C++ runtime, libgcc and winpthread linked in, so that each DLL and
# program needs only the system's DLLs and ours. A missing runtime DLL makes
# wine exit with status 53 and, under WINEDEBUG=-all, no message at all.
set(DUXAM_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${DUXAM_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${DUXAM_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${DUXAM_MINGW_STATIC_RUNTIME}")

# Programs built here run under wine, in a prefix of the build's own so that
# no user's prefix is touched. The prefix is made once by the build
# (tests/CMakeLists.txt), so that no test pays for it.
set(DUXAM_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix in which the Windows programs run")
find_program(DUXAM_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${DUXAM_WINEPREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${DUXAM_WINE})
