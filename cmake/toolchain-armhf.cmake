# The controller's own processor: 32-bit ARMv7 with a VFPv3 FPU, hard-float
# ABI. clang cross-compiles against Debian's armhf cross libraries; the
# binaries run on the host under qemu-user. Same language flags as the host
# build, so that a record layout that holds here holds there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MOVIQ_ARM_TRIPLE arm-linux-gnueabihf)
set(MOVIQ_ARM_PREFIX /usr/${MOVIQ_ARM_TRIPLE})
set(MOVIQ_ARM_GCC_LIB /usr/lib/gcc-cross/${MOVIQ_ARM_TRIPLE}/12)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MOVIQ_ARM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MOVIQ_ARM_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${MOVIQ_ARM_TRIPLE})

set(MOVIQ_TARGET_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -ffp-contract=off -funsigned-char -fwrapv")
# The cross packages' headers, named one by one: their linker scripts hold
# absolute paths, so the prefix is not a sysroot.
set(MOVIQ_ARM_INCLUDES "-isystem ${MOVIQ_ARM_PREFIX}/include")
set(MOVIQ_ARM_CXX_INCLUDES "-nostdinc++ -isystem ${MOVIQ_ARM_PREFIX}/include/c++/12 -isystem ${MOVIQ_ARM_PREFIX}/include/c++/12/${MOVIQ_ARM_TRIPLE}")
set(CMAKE_C_FLAGS_INIT "${MOVIQ_TARGET_FLAGS} ${MOVIQ_ARM_INCLUDES}")
set(CMAKE_CXX_FLAGS_INIT "${MOVIQ_TARGET_FLAGS} ${MOVIQ_ARM_CXX_INCLUDES} ${MOVIQ_ARM_INCLUDES}")

# The compile flags come along to every link line, where -nostdinc++ has no use.
set(MOVIQ_ARM_LINK "-Wno-unused-command-line-argument -B${MOVIQ_ARM_GCC_LIB} -L${MOVIQ_ARM_GCC_LIB} -L${MOVIQ_ARM_PREFIX}/lib -fuse-ld=/usr/bin/${MOVIQ_ARM_TRIPLE}-ld")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${MOVIQ_ARM_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${MOVIQ_ARM_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${MOVIQ_ARM_LINK}")

set(CMAKE_FIND_ROOT_PATH ${MOVIQ_ARM_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${MOVIQ_ARM_PREFIX})
