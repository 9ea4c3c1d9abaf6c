# Cross build for 64-bit ARM (Debian arm64); see cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORLANE_CROSS_TRIPLE aarch64-linux-gnu)
set(VORLANE_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
