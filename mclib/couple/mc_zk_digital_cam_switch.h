// MC_ZK_DigitalCamSwitch: a switch track with five records of up to 64
// switch points, programmed into a cam controller of the drive that carries
// the signal (mc_cam_switch.h). All records go into the drive at enabling;
// single records are loaded and selected on request. The track's signal is
// packed with those of the other instances of the drive channel into one
// byte by a shared bit block (read back for TrackState), and gated by
// further shared bit blocks for a digital output and/or a ParID that takes
// the signal (an input selector of another drive block).
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

struct McZkCamRecord {  // 512 bytes
  float FirstOnPosition[64];  // master user units
  float LastOnPosition[64];   // 256
};
static_assert(sizeof(McZkCamRecord) == 512);

// The inputs up to Slave, as the block copies them at enabling.
struct McZkCamSwitchInputs {  // 2576 bytes
  MOVIQAXIS_typ* Master;
  float Period;
  float IntervalStart;
  McZkCamRecord Records[5];
  uint16_t MasterParID;
  uint8_t reserved2574[2];
};
static_assert(sizeof(McZkCamSwitchInputs) == 2576);

// The track options as latched (5 words).
struct McZkCamTrackOptions {
  float OnCompensation;   // s
  float OffCompensation;  // s
  float FilterTime;       // s
  float Hysteresis;       // master user units
  uint32_t PositiveDirectionOnly;
};
static_assert(sizeof(McZkCamTrackOptions) == 20);

struct MC_ZK_DigitalCamSwitch_typ {  // FB 106
  MOVIQAXIS_typ* Master;             // 0
  float Period;                      // 4: master user units
  float IntervalStart;               // 8: master user units
  McZkCamRecord Records[5];          // 12
  uint16_t MasterParID;              // 2572: 0 = the master's set position
  uint8_t reserved2574[2];
  MOVIQAXIS_typ* Slave;              // 2576: the drive carrying the switch, null = the master's
  uint16_t OutputParID;              // 2580: takes the signal's ParID, 0 = none
  uint8_t Module;                    // 2582: 0 = no digital output
  uint8_t Channel;                   // 2583: 0 = no digital output
  float OnCompensation;              // 2584: s
  float OffCompensation;             // 2588: s
  float FilterTime;                  // 2592: s
  float Hysteresis;                  // 2596: master user units
  uint32_t PositiveDirectionOnly;    // 2600
  uint8_t RecordIndex;               // 2604: 0..4
  uint8_t reserved2605;
  uint16_t ErrorID;                  // 2606
  uint8_t ActiveRecord;              // 2608
  uint8_t reserved2609[3];
  McZkCamSwitchInputs InputCopy;     // 2612
  uint8_t LatchedRecordIndex;        // 5188
  uint8_t reserved5189[3];
  MOVIQAXIS_typ* LatchedSlaveInput;  // 5192: Slave as given at enabling
  uint16_t LatchedOutputParID;       // 5196
  uint8_t LatchedModule;             // 5198
  uint8_t LatchedChannel;            // 5199
  McZkCamTrackOptions LatchedOptions;  // 5200
  uint16_t InputParID;               // 5220: master position in the slave's drive
  uint8_t LatchedReadTrackState;     // 5222
  uint8_t SentParIDEnable;           // 5223
  uint8_t SentOutputEnable;          // 5224
  uint8_t SelectLatch;               // 5225
  uint8_t LoadLatch;                 // 5226
  uint8_t OptionsLatch;              // 5227
  uint8_t ValidInternal;             // 5228
  uint8_t BusyInternal;              // 5229
  uint8_t SelectedInternal;          // 5230
  uint8_t LoadedInternal;            // 5231
  uint8_t OptionsUpdatedInternal;    // 5232
  uint8_t ErrorInternal;             // 5233
  uint16_t ErrorNumber;              // 5234
  uint16_t PendingError;             // 5236
  uint8_t TrackStateInternal;        // 5238
  uint8_t ActiveRecordInternal;      // 5239
  uint8_t OwnerTag;                  // 5240
  uint8_t Step;                      // 5241
  uint8_t NextStep;                  // 5242: taken after a transferred list
  uint8_t MasterChannelKind;         // 5243: receive channel index
  uint8_t MasterChannel;             // 5244: send channel index
  uint8_t CyclicToken;               // 5245
  uint8_t SlaveListToken;            // 5246
  uint8_t MasterListToken;           // 5247
  uint8_t SendToken;                 // 5248
  uint8_t reserved5249;
  uint16_t ReadOffset1;              // 5250: active record in the read image
  uint16_t ReadOffset2;              // 5252: packed switch states
  uint16_t BitBlockSlot[3];          // 5254
  uint8_t BitNumber[3];              // 5260: this instance's input 1..8 per bit block
  uint8_t BitBlocksMissing;          // 5263
  uint8_t BitBlocksNeeded;           // 5264
  uint8_t PackedStates;              // 5265
  uint8_t SelectionMode;             // 5266: 4, or 2 without any period
  uint8_t RecordWriting;             // 5267
  uint16_t CamconSlot;               // 5268
  uint16_t NextPoint;                // 5270: where a record continues in the next list
  uint8_t UserSlot;                  // 5272: 0..7, 0xFF none
  uint8_t ReadRecord1;               // 5273
  uint16_t EntryCount;               // 5274: entries of the list being built
  uint8_t ReadRecord2;               // 5276
  uint8_t LoadRunning;               // 5277
  uint8_t SelectRunning;             // 5278
  uint8_t OptionsRunning;            // 5279
  uint8_t ParIDMaskChanged;          // 5280
  uint8_t OutputMaskChanged;         // 5281
  uint8_t ReceiveToken;              // 5282
  uint8_t ListOpen;                  // 5283: the slave's ParList and object lock are held
  uint8_t CreatePending;             // 5284: creations in the sent list: bit 0 cam controller, 1..3 bit blocks
  uint8_t ObjectLocked;              // 5285
  uint8_t reserved5286[2];
  MOVIQAXIS_typ* LatchedMaster;      // 5288
  MOVIQAXIS_typ* LatchedSlave;       // 5292
  uint8_t Enable;                    // 5296
  uint8_t ReadTrackState;            // 5297
  uint8_t EnableParIDOutput;         // 5298
  uint8_t EnableOutput;              // 5299
  uint8_t SelectRecord;              // 5300
  uint8_t LoadRecord;                // 5301
  uint8_t UpdateTrackOptions;        // 5302
  uint8_t Valid;                     // 5303
  uint8_t Busy;                      // 5304
  uint8_t Error;                     // 5305
  uint8_t RecordSelected;            // 5306
  uint8_t RecordLoaded;              // 5307
  uint8_t TrackOptionsUpdated;       // 5308
  uint8_t TrackState;                // 5309
  uint8_t reserved5310[2];
};
static_assert(sizeof(MC_ZK_DigitalCamSwitch_typ) == 5312);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, Records) == 12);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, MasterParID) == 2572);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, Slave) == 2576);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, OnCompensation) == 2584);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, PositiveDirectionOnly) == 2600);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, RecordIndex) == 2604);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, ErrorID) == 2606);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, ActiveRecord) == 2608);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, InputCopy) == 2612);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, LatchedOptions) == 5200);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, ErrorNumber) == 5234);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, Step) == 5241);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, BitBlockSlot) == 5254);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, CamconSlot) == 5268);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, EntryCount) == 5274);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, LatchedMaster) == 5288);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, Enable) == 5296);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, Valid) == 5303);
static_assert(offsetof(MC_ZK_DigitalCamSwitch_typ, TrackState) == 5309);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_DigitalCamSwitch(
    MC_ZK_DigitalCamSwitch_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_ZK_DIGITAL_CAM_SWITCH = 106;
inline constexpr uint16_t mcERR_MULTIPLE_COMMANDS = 29256;

enum McZkDigitalCamSwitchStep : uint8_t {
  mcZDCS_IDLE = 0,
  mcZDCS_MASTER_CHANNEL = 2,  // 2..5: the master send engine's steps
  mcZDCS_CYCLIC_READ = 6,     // 6..8: the read set-up's steps
  mcZDCS_CAMCON = 10,
  mcZDCS_BIT_ALLOC = 11,
  mcZDCS_BIT_NUMBERS = 12,
  mcZDCS_CONNECT = 14,
  mcZDCS_RECORDS = 15,
  mcZDCS_SEND = 16,
  mcZDCS_SEND_WAIT = 17,
  mcZDCS_WORKING = 18,
  mcZDCS_REQUESTS = 19,
  mcZDCS_SWITCH_OFF = 20,
  mcZDCS_ERROR = 255,
};

}  // namespace mc
