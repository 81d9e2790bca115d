# The controller's 32-bit code built with clang instead of gcc, for what
# needs clang's instrumentation (the fuzz targets with libFuzzer): the target
# and language flags of toolchain-i386.cmake, whose 32-bit C and C++
# libraries (Debian's gcc multilib packages) clang takes as well.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-i386.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
