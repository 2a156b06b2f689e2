# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compiler (posix threads), against
# the static libraries that scripts/windows/build-deps.sh builds into its prefix:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DMARROWIN_WIN_PREFIX=$(sh scripts/windows/build-deps.sh --print-prefix)
#
# (MARROWIN_WIN_PREFIX may also come from the environment.) Only that prefix and the compiler's
# own Windows headers and libraries are searched; pkg-config sees only the prefix's .pc files,
# whose Libs already hold what static linking needs. Every program is linked -static (libgcc,
# libstdc++, winpthread), so that it runs without any DLL beside it. Programs that CMake runs
# on the build machine (tests through ctest) run under wine, through scripts/windows/wine-run.sh,
# with a wine prefix of their own in the build folder.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MARROWIN_WIN_HOST x86_64-w64-mingw32)

if(NOT MARROWIN_WIN_PREFIX AND DEFINED ENV{MARROWIN_WIN_PREFIX})
  set(MARROWIN_WIN_PREFIX "$ENV{MARROWIN_WIN_PREFIX}")
endif()
if(NOT MARROWIN_WIN_PREFIX)
  message(FATAL_ERROR "MARROWIN_WIN_PREFIX is not set: build the libraries with "
                      "scripts/windows/build-deps.sh and pass the prefix it prints")
endif()
if(NOT EXISTS "${MARROWIN_WIN_PREFIX}/lib/pkgconfig")
  message(FATAL_ERROR "${MARROWIN_WIN_PREFIX} holds no cross-built libraries "
                      "(run scripts/windows/build-deps.sh)")
endif()
# The checks CMake compiles during configuration read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MARROWIN_WIN_PREFIX)
set(ENV{MARROWIN_WIN_PREFIX} "${MARROWIN_WIN_PREFIX}")

# The -posix names, not the alternatives behind the plain names, which may point at the win32
# thread model (no std::thread).
set(CMAKE_C_COMPILER ${MARROWIN_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MARROWIN_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MARROWIN_WIN_HOST}-windres)
find_program(CMAKE_AR ${MARROWIN_WIN_HOST}-ar REQUIRED)
find_program(CMAKE_RANLIB ${MARROWIN_WIN_HOST}-ranlib REQUIRED)
find_program(CMAKE_NM ${MARROWIN_WIN_HOST}-nm)
find_program(CMAKE_OBJCOPY ${MARROWIN_WIN_HOST}-objcopy)
find_program(CMAKE_STRIP ${MARROWIN_WIN_HOST}-strip)

set(CMAKE_FIND_ROOT_PATH "${MARROWIN_WIN_PREFIX}" /usr/${MARROWIN_WIN_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: an import library would want its DLL beside the program.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_PREFIX_PATH "${MARROWIN_WIN_PREFIX}")

set(ENV{PKG_CONFIG_LIBDIR} "${MARROWIN_WIN_PREFIX}/lib/pkgconfig:${MARROWIN_WIN_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh" --prefix
    "${CMAKE_BINARY_DIR}/wine")
