# Compile-only check of the macOS settings (cmake/platform.cmake's Apple branch) with clang on
# Linux, for VORLANE_MACOS_ARCH (x86_64 or arm64). No macOS SDK is here: Debian's C and C++
# library headers of the same processor stand in for its headers, so the objects are Mach-O with
# Apple's ABI and predefined macros; the link needs Apple's linker and is not made.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${VORLANE_MACOS_ARCH})
set(CMAKE_OSX_SYSROOT "/" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${VORLANE_MACOS_ARCH}-apple-macos11)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLANE_MACOS_ARCH)
if(VORLANE_MACOS_ARCH STREQUAL "arm64")
  set(vorlane_libc /usr/aarch64-linux-gnu/include)
  set(vorlane_cxx /usr/aarch64-linux-gnu/include/c++/12 /usr/aarch64-linux-gnu/include/c++/12/aarch64-linux-gnu)
else()
  set(vorlane_libc /usr/include/x86_64-linux-gnu /usr/include)
  set(vorlane_cxx /usr/include/c++/12 /usr/include/x86_64-linux-gnu/c++/12)
endif()
list(JOIN vorlane_cxx " -isystem " vorlane_cxx_flags)
list(JOIN vorlane_libc " -isystem " vorlane_libc_flags)
# Apple's clang predefines __nonnull (a nullability keyword), which glibc's headers use as a macro;
# _GNU_SOURCE gives glibc's headers the declarations they have on Linux (popen, as macOS has).
set(CMAKE_CXX_FLAGS_INIT "-U__nonnull -D_GNU_SOURCE -stdlib=libstdc++ -nostdinc++ -isystem ${vorlane_cxx_flags} -isystem ${vorlane_libc_flags}")
