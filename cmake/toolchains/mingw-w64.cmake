# Cross-builds for 64-bit Windows with Debian's mingw-w64 and links the static libraries that
# scripts/build-mingw-deps makes:
#
#   prefix=$(scripts/build-mingw-deps)
#   cmake -S . -B build/mingw -G Ninja --toolchain cmake/toolchains/mingw-w64.cmake \
#         -DBRINKMOOR_MINGW_PREFIX="$prefix" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
#
# The programs link libgcc, libstdc++ and winpthread statically and so import only Windows' own
# DLLs: a program runs from its folder alone. Tests and build-time runs (gtest_discover_tests) go
# through scripts/wine-run, with a Wine prefix in the build folder.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers by name: the plain x86_64-w64-mingw32-g++ is the win32-thread variant,
# whose libstdc++ has no std::thread or std::mutex. ar, ranlib and the rest are found from the
# compiler's name prefix.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Where the static libraries are. CMAKE_PREFIX_PATH may name them instead (or more of them).
set(BRINKMOOR_MINGW_PREFIX "" CACHE PATH
    "Static Windows libraries, the folder that scripts/build-mingw-deps prints")
# try_compile() projects read this file again, and need the prefix as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRINKMOOR_MINGW_PREFIX CMAKE_PREFIX_PATH)

set(_brinkmoor_mingw_roots ${BRINKMOOR_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
if(NOT _brinkmoor_mingw_roots AND NOT CMAKE_IN_TRY_COMPILE)
  message(FATAL_ERROR "The Windows build needs its libraries: pass "
                      "-DBRINKMOOR_MINGW_PREFIX=\"$(scripts/build-mingw-deps)\"")
endif()

# Libraries, headers and CMake packages come from the prefix and the mingw sysroot only, never
# from this Linux system; programs (nasm, perl, pkg-config) are this system's.
set(CMAKE_FIND_ROOT_PATH ${_brinkmoor_mingw_roots} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config would otherwise answer with Linux libraries. PKG_CONFIG_PATH is searched
# before PKG_CONFIG_LIBDIR, so it is emptied too.
set(_brinkmoor_mingw_pkgconfig "")
foreach(_root IN LISTS _brinkmoor_mingw_roots)
  list(APPEND _brinkmoor_mingw_pkgconfig "${_root}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _brinkmoor_mingw_pkgconfig "${_brinkmoor_mingw_pkgconfig}")
set(ENV{PKG_CONFIG_LIBDIR} "${_brinkmoor_mingw_pkgconfig}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# -static links libgcc, libstdc++ and libwinpthread into each program and DLL: otherwise the
# compiler's runtime DLLs, which no Windows has, would have to travel with the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest, gtest_discover_tests and try_run() run the programs under Wine, in one Wine prefix per
# build folder, made by the first run (about 10 s; `scripts/wine-run --prefix BUILD/wine-prefix
# --init` makes it beforehand). -DCMAKE_CROSSCOMPILING_EMULATOR= turns it off (the library
# build does).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  cmake_path(SET _brinkmoor_checkout NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../..")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${_brinkmoor_checkout}scripts/wine-run;--prefix;${CMAKE_BINARY_DIR}/wine-prefix")
endif()
