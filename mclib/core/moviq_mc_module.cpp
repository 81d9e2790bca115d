// The entries by which the OS loads and removes the function-block library
// (with the blocks later, the only names the module exports).
#include <cstdint>

#include "mc_init.h"

extern "C" __attribute__((visibility("default"))) uint32_t MOVIQ_MC_init(uint32_t phase) __asm__(
    "__ZUK__ENTRY_INIT__");
extern "C" __attribute__((visibility("default"))) uint32_t MOVIQ_MC_exit(uint32_t phase) __asm__(
    "__ZUK__ENTRY_EXIT__");

extern "C" uint32_t MOVIQ_MC_init(uint32_t phase) { return mc::mc_init(phase); }

extern "C" uint32_t MOVIQ_MC_exit(uint32_t phase) { return mc::exitMCLibrary(phase); }
