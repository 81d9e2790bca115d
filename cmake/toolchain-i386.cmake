# The controller is a 32-bit machine with an IEEE FPU: everything is built as
# ILP32 code with SSE arithmetic (no x87 excess precision), no fused
# multiply-add, unsigned plain char and wrapping signed arithmetic.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(MOVIQ_TARGET_FLAGS "-m32 -msse2 -mfpmath=sse -ffp-contract=off -funsigned-char -fwrapv")
set(CMAKE_C_FLAGS_INIT "${MOVIQ_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${MOVIQ_TARGET_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Debian's i386 packages (Google Benchmark) live under the multiarch folder.
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
