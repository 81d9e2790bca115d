// Stand-in until the issue "Manager: NC services ncalloc and ncaccess, and
// parameter lists" replaces it: the two entries the manager publishes in its
// anchor element. They hand out only what the drive modules and the
// manager's own tools ask for at start-up; no NC object is handed out yet.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_MANAGER_IN_ERROR = 10600;
inline constexpr uint16_t ncERR_NO_OBJECT = 10703;

// Interface 0x8000, node 0xFFFF: type 0xFFFF index 0xFFFF the NcList, 0xFFFE
// its two version words, 0xFFFB the NC-test link block, 0xFFF5
// EnterErrorRecord; type 0xFFF1 index 1 the simulation KpdNcCfg, type 0xFFF0
// index 1 or 2 a drive-over-I/O KpdNcCfg. While the manager error is set the
// result is handed out and the answer is 10600. Everything else: 10703.
uint16_t ncalloc_hw(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                    uint32_t* result, void* nc_list);
// No object is found by name yet: 10600 while the manager error is set,
// else 10703.
uint16_t ncaccess_hw(uint8_t mode, const char* access_name, uint32_t* result, void* nc_list);

}  // namespace man
