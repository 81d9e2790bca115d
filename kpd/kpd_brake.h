// The holding brake of a drive-over-I/O axis. The brake is switched through
// one output byte of the axis's drive interface: the brake task times its
// releasing and engaging by the delays of ParIDs 45 and 44 and reports the
// settled state to the controller's waits and in bit 4 of the status word
// (ParID 178). There is no brake test and no current supervision: the output
// state is all the module knows of the brake.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "parid/drive_table.h"

namespace drv {

struct ParIdWrRec;

// Brake output (BrakeOut).
inline constexpr uint8_t kBrakeOutEngaged = 0;
inline constexpr uint8_t kBrakeOutReleased = 1;  // output energised

// Brake status: settled and transient states.
inline constexpr int32_t kBrakeStateEngaged = 0;
inline constexpr int32_t kBrakeStateReleasing = 1;
inline constexpr int32_t kBrakeStateEngaging = 4;
inline constexpr int32_t kBrakeStateReleased = 5;
// The settled part of the status.
inline constexpr uint8_t kBrakeSettledEngaged = 0;
inline constexpr uint8_t kBrakeSettledReleased = 4;

// Mode (ParID 90): 76 = no brake control; bit 0 the controller switches the
// brake and waits for it, bit 1 manual commands are always allowed.
inline constexpr uint16_t kKpdBrakeModeNone = 76;
inline constexpr uint16_t kKpdBrakeModeSwitch = 0x1;
inline constexpr uint16_t kKpdBrakeModeManual = 0x2;
inline constexpr uint16_t kKpdBrakeModeMax = 127;

// Commands (ParID 86).
inline constexpr uint16_t kKpdBrakeCmdEngage = 258;
inline constexpr uint16_t kKpdBrakeCmdRelease = 259;

// Delays (ParIDs 44, 45), s.
inline constexpr float kKpdBrakeDelayMax = 1.0f;
inline constexpr float kKpdBrakeDelayDefault = 1.0f;

// Errors of the brake ParIDs.
inline constexpr uint16_t kErrKpdBrakeManual = 6027;  // "Holding brake: Manual operation not permitted"
inline constexpr uint16_t kErrKpdBrakeStopRamp =
    1025;  // "Value of parameter in connection with holding brake not allowed"
inline constexpr uint16_t kErrKpdCtrlOn = 1003;  // not while the position controller is on

// Status-word bit (ParID 178) set while the brake is settled engaged.
inline constexpr uint32_t kGeneralBitBrakeEngaged = 0x10;

// The brake's part of the drive-over-I/O block of the axis record.
struct KpdBrakeRecord {
  uint8_t out;          // BrakeOut: kBrakeOut*, written into the drive variable's brake byte
  uint8_t settled;      // kBrakeSettled*
  uint16_t mode;        // ParID 90
  float engage_delay;   // s, ParID 44
  float release_delay;  // s, ParID 45
  int32_t status;       // kBrakeState*
  int32_t engage_count;   // cycles engaged so far
  int32_t release_count;  // cycles released so far
  CycFctEl task_el;       // the brake task in the axis's cyclic system list
};
static_assert(sizeof(KpdBrakeRecord) == 40);

// Start values: mode 76, both delays 1 s, output engaged, task not entered.
void init_brake_var();
// Engage / release when the controller switches the brake (mode bit 0).
void brake_on();
void brake_off();
// Engage / release unconditionally.
void lca_brake_on();
void lca_brake_off();
// 1 while the brake is not yet settled engaged / still settled engaged; 0
// when the controller does not switch the brake.
uint16_t wait_brake_on();
uint16_t wait_brake_off();
// Whether a brake is configured (mode other than 76).
bool brake_is_configured();
// The brake task, once per cycle while entered.
void brake_task();
// Whether a manual command is allowed now: 0, or 1 after the error answer.
uint16_t chk_brake_cmd();
// The brake has no error of its own to report.
void brake_error_info();
// ParID handlers: the mode (90), the command (86), the delays (44, 45) and
// the drive output's direction (872: 0, or 255 reversed).
void brak_wr_brake_mode(ParIdWrRec* rec);
void brak_wr_cmd_brake(ParIdWrRec* rec);
void oem_wr_para(ParIdWrRec* rec);

// The brake's ParID rows.
std::span<const ParIdBinding> kpd_brake_bindings();

}  // namespace drv
