// The NC services the manager publishes in its anchor element: ncalloc_hw
// finds an NC object by interface, node, type and index, or hands out a
// manager service; ncaccess_hw finds an object by the AccessName of its
// deployment record. Handing out an object marks it as in use and enabled
// for commands. Also the two service entries handed out here:
// McNcaction_pParStruct and VantorHwInfoVersionIndependent.
//
// Answers: 0 handed out; 10600 while the manager (or the object's module)
// is in error, the address handed out all the same; 10703 no such object or
// service. Called from other modules' init phases and from application
// tasks: only the in-use marking takes "MoviqGlVarCritS", the enabled and
// retry bytes are single-byte writes.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_MANAGER_IN_ERROR = 10600;
inline constexpr uint16_t ncERR_NO_OBJECT = 10703;
inline constexpr uint16_t ncERR_ALLOC_NO_DRIVE = 10712;
inline constexpr uint16_t ncERR_ACCESS_NO_OBJECT = 10721;  // deployment record without object

// ncaccess mode that only looks the object up (no marking).
inline constexpr uint8_t ncACCESS_LOOK_UP = 0x40;

uint16_t ncalloc_hw(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                    uint32_t* result, void* nc_list);
uint16_t ncaccess_hw(uint8_t mode, const char* access_name, uint32_t* result, void* nc_list);

// The common end of both: an object without deployment record is marked in
// use (once, counted in its module); then 10600 for a module with a
// configuration error or while the manager is in error, 10712 for a channel
// without drive, else the object
// and its channel's module object are enabled (bit 0) and the answer is 0.
uint16_t ncalloc_standard_nc_obj(NcModRecord* module, NcObjRecord* object);

// The 8-byte hardware information of an axis or virtual axis structure
// (version 1): 0, or 10721, 10731, 10743, 10724, 10728, 10732.
uint16_t VantorHwInfoVersionIndependent(const void* axis, uint8_t* output, uint32_t size,
                                        uint16_t version);

// Requests with a request record: 301/341 create a data module (the idle
// task), 0xFFFF/1 the caller's task class, 0xFFFF/2 install a cyclic
// {function, argument} pair (the idle task), 16/268 a ParID's data type and
// length. 0, the idle FIFO's result, or 10729, 10730, 10728, 10723, 10722.
uint16_t McNcaction_pParStruct(NcList* list, void* request, uint32_t value, uint16_t subject,
                               uint16_t action, uint16_t fb_number);
uint16_t McNcaction_pParStruct_execute(NcList* list, void* request, uint32_t value,
                                       uint16_t subject, uint16_t action);

}  // namespace man
