// The drive's service ParIDs: boot state, user and test variables, run-time
// diagnosis, system-variable addresses, debug-memory access, the axis
// cross-link, ParID 777; the background memory requests; the readers of the
// EEPROM images that give a simulated drive its identity.
#pragma once

#include <cstdint>
#include <span>

#include "parid/drive_table.h"

namespace drv {

inline constexpr uint16_t kBootStateLoader = 16;
inline constexpr uint16_t kBootStateOperational = 32;
inline constexpr unsigned kSysVarCount = 10;
// Default guard value that unlocks one debug-memory write.
inline constexpr int32_t kDebugGuardDefault = 0x5A3C96E1;

struct DrvCrosslink {
  uint16_t axis_index;  // axis of the interface, 0 = none
  uint16_t channel;     // ParID 1197, 1..3
  uint16_t parid;       // ParID 1198
  uint8_t unused6[2];
};

struct DrvService {
  uint32_t boot_state;  // ParID 1052 (u16 in the low half): per drive
  int32_t user_i4[2];   // 584, 585
  float user_r4[2];     // 586, 587
  int32_t test_index;   // 648
  int32_t test_i4;      // 649
  float test_r4;        // 650
  uint32_t debug_address;  // 177
  uint32_t debug_type;     // 1577, 1..8
  int32_t debug_guard;     // 499
  int32_t debug_value;     // 414
  DrvCrosslink crosslink;
};

// Module-wide values.
extern int32_t interrupt_cputicks;      // 187
extern int32_t interrupt_max_cputicks;  // 188
extern uint32_t sysvar_addr[kSysVarCount];
extern uint32_t ma_cycle_time_factor;
extern uint32_t network_error_check;
// The setting that unlocks debug-memory writes (default kDebugGuardDefault).
extern int32_t debug_write_guard;

// [address, address + width) lies inside one axis record of the module:
// the memory that debug-memory, system-variable and trace addresses may
// reach.
bool own_memory(uintptr_t address, uint32_t width);
// Bytes of a memory variable of data type `type` (ParIdDataType 1..8).
uint32_t debug_width(uint32_t type);

// Start values of the parameter module of the axis.
void init_pmod_first();

// Background side of the memory requests: busy-waits until the cyclic side
// has served the request.
void* lowlevel_malloc(uint32_t size);
void lowlevel_free(void* pointer);
// Cyclic side: serves a pending request of the current axis.
void execute_memory_cycle();

// The two EEPROM images (row 0 control board, row 1 power section), 128
// bytes each; null while an image is not loaded.
inline constexpr unsigned kEpromImageSize = 128;
extern const uint8_t* eprom_image[2];

// An EEPROM image value by descriptor (bits 13-19 offset, 7-12 type, 0-6
// signed exponent); 0xFFFF without an image for the row. `out` receives 4
// bytes (an f32 for types 14 and 15).
void eprom2var(unsigned row, uint32_t descriptor, void* out);
uint16_t block_rd_word(const uint8_t* image, unsigned offset);
constexpr uint32_t eprom_desc(unsigned offset, unsigned type, int exponent) {
  return (uint32_t{offset} & 0x7Fu) << 13 | (uint32_t{type} & 0x3Fu) << 7 |
         (static_cast<uint32_t>(exponent) & 0x7Fu);
}


}  // namespace drv
