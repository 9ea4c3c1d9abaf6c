# Cross build for 32-bit ARM with hardware floats (Debian armhf: ARMv7, VFPv3-D16, Thumb-2); see
# cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VORLANE_CROSS_TRIPLE arm-linux-gnueabihf)
set(VORLANE_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
