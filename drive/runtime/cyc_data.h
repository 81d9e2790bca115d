// Cyclic data configuration: the to-drive and from-drive cyclic ParID lists,
// the monitors and the life-sign monitor of an axis, configured entry by
// entry through ParIDs and applied by the communication cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr unsigned kToDrvEntries = 10;
inline constexpr unsigned kFrDrvRecords = 8;
inline constexpr unsigned kFrDrvEntries = 12;
inline constexpr unsigned kMonitorSlots = 4;
// Upper bound of the life-sign time, µs.
inline constexpr int32_t kLifeSignMaxUs = 100000;
// Elapsed value after a reported time-out: reported once until the counter
// changes again.
inline constexpr uint32_t kLifeSignReported = 0x80000001u;

inline constexpr uint16_t kErrCycWrParId = 1018;    // "Invalid parameter ID for cyclic write access"
inline constexpr uint16_t kErrCycRdParId = 1017;    // "Invalid parameter ID for cyclic read access"
inline constexpr uint16_t kErrCycDataTooLong = 7401;
inline constexpr uint16_t kErrLifeSignTimeout = 1022;  // "Timeout in life sign monitoring of cyclic data to drive"

// One to-drive entry: the ParID (in the record) and where its value goes.
struct ToDrvEntry {
  ParIdWrHandler handler;  // the target's write handler; the empty one for an empty entry
  ParIdWrRec rec;          // ParID, value slot, function-block reference
  uint8_t width;           // bytes of the value in the packed data
  uint8_t unused33[3];
};

// One from-drive entry: the variable and its width; width 0 ends the record.
struct FrDrvEntry {
  const uint8_t* source;
  uint32_t width;
};

struct MonitorSlot {
  uint32_t parid;
  const uint8_t* source;  // 4 bytes
};

struct DrvCycData {
  ToDrvEntry to_drv[kToDrvEntries];
  uint32_t to_drv_width;  // bytes of the entries up to the first empty one
  uint32_t to_drv_index;  // ParID 232
  FrDrvEntry fr_drv[kFrDrvRecords][kFrDrvEntries + 1];
  uint32_t fr_drv_rec_config;    // ParID 234: record being configured
  uint32_t fr_drv_entry_config;  // ParID 235
  MonitorSlot monitor[kMonitorSlots];
  uint32_t monitor_index;  // ParID 787
  int32_t life_sign_time_us;  // ParID 198, 0 = off
  uint32_t life_sign_counter;
  uint32_t life_sign_elapsed_us;
  CycFctEl life_sign_el;
};

// Default lists and monitors of the axis.
void init_msg_first();
// Applies the to-drive list from the packed values at cob_rd_dat_ptr
// (`length` bytes there).
void msg_cyclic_data_todrv(uint16_t length);
// Fills the active from-drive record into the packed values at
// cob_wr_dat_ptr (room for `length` bytes there).
void msg_cyclic_data_frdrv(uint16_t length);
// The life-sign monitor, once per position sub-cycle.
void todrv_t_ctrl_cyc_fct(void* argument);
// The handler of ParID 234 when it arrives in the to-drive list: switches
// the active from-drive record.
void online_cyc_frdrv_rec_index(ParIdWrRec* rec);


}  // namespace drv
