// The entries by which the OS loads and removes the motion manager (the only
// names the module exports).
#include <cstdint>

#include "nc_man_init.h"

extern "C" __attribute__((visibility("default"))) uint32_t MOVIQMAN_init(uint32_t phase) __asm__(
    "__ZUK__ENTRY_INIT__");
extern "C" __attribute__((visibility("default"))) uint32_t MOVIQMAN_exit(uint32_t phase) __asm__(
    "__ZUK__ENTRY_EXIT__");

extern "C" uint32_t MOVIQMAN_init(uint32_t phase) { return man::nc_man_init(phase); }

extern "C" uint32_t MOVIQMAN_exit(uint32_t /*phase*/) { return man::nc_man_exit(); }
