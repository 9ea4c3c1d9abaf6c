# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vorlane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vorlane_mingw}-gcc)
set(CMAKE_CXX_COMPILER ${vorlane_mingw}-g++)
set(CMAKE_RC_COMPILER ${vorlane_mingw}-windres)
set(CMAKE_DLLTOOL ${vorlane_mingw}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${vorlane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# The host's header is the same for every system (puredata-dev), outside the MinGW root.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
