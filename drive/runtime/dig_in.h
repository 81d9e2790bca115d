// The drive's five digital inputs with a fixed meaning: reference switch,
// positive and negative end switch, trigger 1 and trigger 2.
//
// The three switches take their level from an integer drive variable named
// by ParID (944..946), every input can be forced (184, 185), the switches
// have an active level (186), one input can be the quick-stop input (583),
// and the edges of the reference switch and of the triggers are
// time-stamped in drive system time (µs), never twice with the same stamp,
// so that homing, 'stop after trigger' and latches find the position at the
// edge.
//
// An input's status holds its bit value while it is active and 0 otherwise;
// the same bit is set in the axis status word (ParID 179). The five status
// words are the set value generator's (ParIDs 460..464 in SgenRecord),
// which reads them for its limit-switch checks.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

// Input bits: force enable and force function bits, status values and the
// bits of the axis status word.
inline constexpr uint32_t kDinRefSwitch = 0x1;
inline constexpr uint32_t kDinPosEndSwitch = 0x2;
inline constexpr uint32_t kDinNegEndSwitch = 0x4;
inline constexpr uint32_t kDinTrigger1 = 0x8;
inline constexpr uint32_t kDinTrigger2 = 0x10;
inline constexpr uint32_t kDinAllInputs = 0x1F;
inline constexpr unsigned kDinSwitches = 3;

// Trigger-event codes: a time-stamped edge.
inline constexpr int32_t kTrigNone = 0;
inline constexpr int32_t kTrig1Rising = 20;
inline constexpr int32_t kTrig1Falling = 21;
inline constexpr int32_t kTrig2Rising = 22;
inline constexpr int32_t kTrig2Falling = 23;
inline constexpr int32_t kTrigRefRising = 106;
inline constexpr int32_t kTrigRefFalling = 107;

// Edge time stamps in this order (µs of drive system time).
inline constexpr unsigned kEdgeTrig1Rising = 0;   // ParID 789
inline constexpr unsigned kEdgeTrig1Falling = 1;  // ParID 790
inline constexpr unsigned kEdgeTrig2Rising = 2;   // ParID 791
inline constexpr unsigned kEdgeTrig2Falling = 3;  // ParID 792
inline constexpr unsigned kEdgeRefRising = 4;
inline constexpr unsigned kEdgeRefFalling = 5;
inline constexpr unsigned kEdgeStamps = 6;

inline constexpr uint8_t kDinActiveLevelDefault = 31;
inline constexpr uint8_t kDinQuickstopDefault = 16;  // trigger 2
// ParID 794 at start.
inline constexpr int32_t kDinStatusEnableStart = 32;

// Errors of the digital inputs.
inline constexpr uint16_t kErrQuickstopInput = 1011;  // "Quickstop input active"

// A switch whose level comes from a source ParID.
struct DinSwitch {
  const uint8_t* source;   // the source variable; the constant zero while unbound
  uint8_t width;           // bytes of the source value (1, 2 or 4)
  uint8_t unused5;
  uint16_t parid;          // ParIDs 944..946
  uint32_t value_set;      // status for a non-zero source
  uint32_t value_clear;    // status for a zero source
  CycFctEl el;             // its cyclic function, listed while bound and not forced
};
static_assert(sizeof(DinSwitch) == 32);

// The digital inputs of an axis.
struct DigInRecord {
  uint8_t force_enable;     // ParID 184
  uint8_t force_function;   // ParID 185
  uint8_t active_level;     // ParID 186
  uint8_t quickstop_bits;   // ParID 583
  uint16_t trigger_parid[2];  // ParIDs 1507, 1508
  uint8_t trigger_index[2];   // 0..3: the DIO input value they name
  uint8_t unused10[2];
  uint32_t edge_time[kEdgeStamps];  // kEdge*
  DinSwitch sw[kDinSwitches];       // reference, positive end, negative end switch
  const int32_t* quickstop_source;  // a status word, or the constant zero
  int32_t quickstop_last;
  CycFctEl quickstop_el;
};

// Start values (from the parameter module's start-up).
void init_pmod_digio_first();
// Applies the forced levels of the forced inputs (after 184 and 185).
void update_forced_dig_input();
// Lists the switch functions of the bound, unforced switches and removes
// the others (after 184 and 944..946).
void update_switch_fct_ptr();
// The cyclic functions of the switches (front system segment) and of the
// quick stop (system segment).
void reference_switch_id_fct(void* argument);
void pos_limit_switch_id_fct(void* argument);
void neg_limit_switch_id_fct(void* argument);
void quickstop_cyc_fct(void* argument);
// Selects the quick-stop input (0, 1, 2, 4, 8, 16): 0, or 1 after 1002.
uint16_t set_quickstop_ptr(uint8_t bits);

// The time-stamp word of trigger-event code `code` into `out` (null for
// code 0): 0, or 1 after 1006.
uint16_t set_trig_ts_ptr(const uint32_t** out, int32_t code);
// The actual position at drive time `time_stamp` (µs), extrapolated from
// the position controller's actual position and speed.
int32_t get_trig_latch_pos(uint32_t time_stamp);

// The ParID rows of the digital inputs.
std::span<const ParIdBinding> dig_in_bindings();

}  // namespace drv
