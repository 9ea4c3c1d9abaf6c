# What both ARM toolchain files share: Debian's cross compiler for VORLANE_CROSS_TRIPLE, and the
# tests run under qemu-user in Debian's own host of that processor, unpacked into
# VORLANE_HOST_ROOT (scripts/cross/arm makes it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORLANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORLANE_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORLANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VORLANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's headers are the same for every processor (puredata-dev).
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLANE_HOST_ROOT)
if(NOT VORLANE_HOST_ROOT)
  message(FATAL_ERROR "VORLANE_HOST_ROOT: the folder with the host's packages unpacked (scripts/cross/arm)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLANE_QEMU} -L ${VORLANE_HOST_ROOT})
