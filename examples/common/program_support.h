// What the example programs share: a block (or any function) found by its
// exported name in the controller's symbol table, as an application finds
// it, the name of a PLCopen axis state for the logbook, an axis found by
// its name with its library object and state, and the drive values that
// cyclic read channels bring into the process variable <axis>_trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mc_list.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/pv.h"

namespace example {

// The function exported under `name`: false while no loaded module exports it.
template <class F>
bool bind(const char* name, F* function) {
  void* address = nullptr;
  if (sysSymFindByName(name, &address) != 0 || address == nullptr) return false;
  *function = reinterpret_cast<F>(address);
  return true;
}

inline const char* state_name(uint16_t s) {
  switch (s) {
    case 0: return "not started";
    case 256: return "Disabled";
    case 512: return "Standstill";
    case 768: return "Homing";
    case 1024: return "Errorstop";
    case 1280: return "Stopping";
    case 1536: case 1537: case 1538: return "DiscreteMotion";
    case 1792: case 1793: case 1794: case 1795: return "ContinuousMotion";
    default: return s >= 2048 && s < 2560 ? "SynchronizedMotion" : "?";
  }
}

// The axis structure of the NC object `name` (ncaccess), null while there
// is none.
inline MOVIQAXIS_typ* find_axis(const char* name) {
  constexpr uint8_t kAccessLookUp = 0x40;  // the object's user structure only
  uint32_t user = 0;
  if (ncaccess(kAccessLookUp, name, &user) != 0 || user == 0) return nullptr;
  return reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
}

// The library's object of an axis, null before the library has started it.
inline const mc::McObj* axis_object(const MOVIQAXIS_typ* a) {
  return a != nullptr && a->nc_obj != nullptr ? static_cast<const mc::McObj*>(a->nc_obj->mc_obj)
                                              : nullptr;
}

inline uint16_t axis_state(const MOVIQAXIS_typ* a) {
  const mc::McObj* obj = axis_object(a);
  return obj != nullptr ? obj->PLCopenAxisState : 0;
}

// The axis limit "lag error for stop of a movement" (ParID 98, axis byte
// 424), in drive units.
inline float lag_stop_limit(const MOVIQAXIS_typ* a) {
  float limit = 0.0f;
  std::memcpy(&limit, a->limits + (424 - offsetof(MOVIQAXIS_typ, limits)), sizeof limit);
  return limit;
}

// Severities of the programs' logbook rows (event 10561, "information",
// with the program's step as info).
inline constexpr uint8_t kLogInformation = 3;
inline constexpr uint8_t kLogError = 1;
inline void log_row(uint8_t step, uint8_t severity, const char* text) {
  constexpr uint16_t kEvent = 10561;
  ER_write_string(kEvent, step, severity, 0, text);
}

// The drive values read through cyclic channels, as they arrive, into the
// process variable <axis>_trace: the layout moviq-vc's --trace records,
// little-endian.
struct TraceValues {
  int32_t set_pos;  // ParID 113, drive units
  float set_vel;    // ParID 114, drive units/s
  float set_iq;     // ParID 213, A
  float act_iq;     // ParID 214, A
  float lag;        // ParID 112, drive units
};
static_assert(sizeof(TraceValues) == 20);
static_assert(offsetof(TraceValues, set_vel) == 4);
static_assert(offsetof(TraceValues, lag) == 16);

inline constexpr uint16_t kTypeI32 = 4;
inline constexpr uint16_t kTypeF32 = 8;
// MC_ZK_InitCyclicRead's Mode 0: each value has a place in one record of the
// drive's read telegram and arrives once per rotation through the records in
// use; the telegram has no room for all five values in every record (Mode 1).
inline constexpr uint16_t kOncePerRotation = 0;
struct ReadChannel {
  uint16_t par_id;
  uint16_t type;
  size_t offset;  // in TraceValues
};

// The process variable <axis>_trace when the project declares it with the
// size of TraceValues, else `own`.
inline TraceValues* trace_values(const char* axis, TraceValues* own) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_trace", axis);
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access(name, &address, &size, nullptr) == 0 && address != nullptr &&
      size >= sizeof(TraceValues)) {
    return static_cast<TraceValues*>(address);
  }
  return own;
}

// Asks for the `count` read channels `reads` of an axis into `values`
// (the blocks `blocks`, called by the program); true when all are set up.
inline bool set_up_reads(MC_ZK_InitCyclicRead_typ* blocks, const ReadChannel* reads, size_t count,
                         TraceValues* values) {
  bool done = true;
  for (size_t k = 0; k < count; ++k) {
    MC_ZK_InitCyclicRead_typ& r = blocks[k];
    r.ParID = reads[k].par_id;
    r.DataType = reads[k].type;
    r.Mode = kOncePerRotation;
    r.DataAddress = reinterpret_cast<uint8_t*>(values) + reads[k].offset;
    r.Execute = 1;
    done = done && r.Done != 0;
  }
  return done;
}

}  // namespace example
