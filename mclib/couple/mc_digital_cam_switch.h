// MC_DigitalCamSwitch: one switch track of up to 16 points drives a digital
// output of a drive by the position of a master axis. The block creates a
// cam controller, a logic block and a variable block in the output's drive,
// programs the cam controller (mc_cam_switch.h) and gates its value with
// the enable mask; the digital output follows the logic block. New switch
// positions go into the next free record and are selected there; the
// active record is read cyclically to confirm the change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

struct McCamSwitches {  // 136 bytes
  uint8_t reserved0[4];         // not evaluated
  float FirstOnPosition[16];    // 4: master user units
  float LastOnPosition[16];     // 68
  float Period;                 // 132: master user units
};
static_assert(sizeof(McCamSwitches) == 136);
static_assert(offsetof(McCamSwitches, Period) == 132);

struct McCamSwitchOutput {  // 8 bytes
  MOVIQAXIS_typ* Axis;  // the drive that carries the output
  uint8_t Module;       // 4: digital I/O module 1..4
  uint8_t Channel;      // 5: 1..10
  uint8_t reserved6[2];
};
static_assert(sizeof(McCamSwitchOutput) == 8);

struct McCamTrackOptions {  // 12 bytes
  uint32_t OnCompensation;   // ms
  uint32_t OffCompensation;  // 4: ms
  float Hysteresis;          // 8: master user units
};
static_assert(sizeof(McCamTrackOptions) == 12);

struct MC_DigitalCamSwitch_typ {  // FB 26, 380 bytes
  MOVIQAXIS_typ* Axis;               // 0: master
  McCamSwitches Switches;            // 4
  McCamSwitchOutput Outputs;         // 140
  McCamTrackOptions TrackOptions;    // 148
  uint32_t EnableMask;               // 160
  uint16_t ErrorID;                  // 164
  uint8_t reserved166[2];
  MOVIQAXIS_typ* LatchedMaster;      // 168
  MOVIQAXIS_typ* LatchedOutputAxis;  // 172
  McCamSwitches SwitchCopy;          // 176
  McCamSwitchOutput LatchedOutputs;  // 312
  McCamTrackOptions LatchedOptions;  // 320
  uint32_t LatchedMask;              // 332
  uint32_t SentMask;                 // 336
  uint8_t ConfirmedRecord;           // 340
  uint8_t WrittenRecord;             // 341
  uint8_t SelectionMode;             // 342: 4, or 2 without any period
  uint8_t SendToken;                 // 343: master send engine
  uint16_t ErrorNumber;              // 344
  uint16_t PendingError;             // 346
  uint16_t CamconSlot;               // 348
  uint16_t LogicSlot;                // 350
  uint16_t VariableSlot;             // 352
  uint16_t ReadOffset;               // 354: active record in the read image
  uint8_t ReadRecord;                // 356: read set-up
  uint8_t MasterListToken;           // 357
  uint8_t OutputListToken;           // 358
  uint8_t CyclicToken;               // 359
  uint8_t MasterChannel;             // 360: send channel index
  uint8_t MasterChannelKind;         // 361: receive channel index
  uint8_t Step;                      // 362
  uint8_t OwnerTag;                  // 363
  uint8_t ReceiveToken;              // 364: master send engine
  uint8_t Enable;                    // 365
  uint8_t UpdateSwitches;            // 366
  uint8_t UpdateTrackOptions;        // 367
  uint8_t InOperation;               // 368
  uint8_t Busy;                      // 369
  uint8_t SwitchesUpdated;           // 370
  uint8_t TrackOptionsUpdated;       // 371
  uint8_t Error;                     // 372
  uint8_t Configured;                // 373
  uint8_t ErrorInternal;             // 374
  uint8_t BusyInternal;              // 375
  uint8_t SwitchesRunning;           // 376
  uint8_t OptionsRunning;            // 377
  uint8_t RecordPending;             // 378: the new record is still to be sent
  uint8_t reserved379;
};
static_assert(sizeof(MC_DigitalCamSwitch_typ) == 380);
static_assert(offsetof(MC_DigitalCamSwitch_typ, Outputs) == 140);
static_assert(offsetof(MC_DigitalCamSwitch_typ, EnableMask) == 160);
static_assert(offsetof(MC_DigitalCamSwitch_typ, ErrorID) == 164);
static_assert(offsetof(MC_DigitalCamSwitch_typ, SwitchCopy) == 176);
static_assert(offsetof(MC_DigitalCamSwitch_typ, LatchedOutputs) == 312);
static_assert(offsetof(MC_DigitalCamSwitch_typ, SentMask) == 336);
static_assert(offsetof(MC_DigitalCamSwitch_typ, ErrorNumber) == 344);
static_assert(offsetof(MC_DigitalCamSwitch_typ, CamconSlot) == 348);
static_assert(offsetof(MC_DigitalCamSwitch_typ, ReadRecord) == 356);
static_assert(offsetof(MC_DigitalCamSwitch_typ, Step) == 362);
static_assert(offsetof(MC_DigitalCamSwitch_typ, Enable) == 365);
static_assert(offsetof(MC_DigitalCamSwitch_typ, OptionsRunning) == 377);

extern "C" {
__attribute__((visibility("default"))) void MC_DigitalCamSwitch(MC_DigitalCamSwitch_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_DIGITAL_CAM_SWITCH = 26;

enum McDigitalCamSwitchStep : uint8_t {
  mcDCS_IDLE = 0,
  mcDCS_MASTER_CHANNEL = 2,  // 2..5: the master send engine's steps
  mcDCS_CYCLIC_READ = 6,     // 6..8: the read set-up's steps
  mcDCS_CONFIGURE = 9,
  mcDCS_CONFIGURE_WAIT = 10,
  mcDCS_WORKING = 11,
  mcDCS_MASK = 12,
  mcDCS_SWITCH_OFF = 13,
  mcDCS_SWITCH_OFF_WAIT = 14,
  mcDCS_UPDATE = 15,
  mcDCS_UPDATE_WAIT = 16,
  mcDCS_ERROR = 255,
};

}  // namespace mc
