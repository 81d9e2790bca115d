// MC_ZK_AutCommand (FB 99): the enable-type block through which an
// application commands the cam automat of one axis once the automat has
// been programmed. While enabled it keeps a drive bit block that packs the
// automat's status, the index of its actual state and that state's cam type
// into one word, reads that word and the actual cam data index cyclically,
// and turns rising edges of its command inputs into automat commands: start,
// restart, end, the online-change lock and the signal set and reset masks.
// It halts the slave with its own deceleration on Stop, on EndAutomat during
// automat motion and when it is disabled while the automat motion it
// started runs; a start in torque control leaves torque control first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_AUT_COMMAND = 99;

// The instance (120 bytes).
struct MC_ZK_AutCommand_typ {
  MOVIQAXIS_typ* Slave;         // 0: input
  float Deceleration;           // 4: input: user units/s^2, every halt of the block
  uint8_t ParLock;              // 8: input: online-change lock 0..2
  uint8_t reserved9;
  uint16_t ErrorID;             // 10: output
  uint8_t ActualStateIndex;     // 12: output
  uint8_t reserved13;
  uint16_t ActualCamDataIndex;  // 14: output
  MOVIQAXIS_typ* LatchedSlave;  // 16
  float ScaledDeceleration;     // 20: drive units/s^2
  uint32_t StatusWord;          // 24: the bit block's output: status, state index, cam type
  uint16_t ErrorNumber;         // 28
  uint16_t PendingError;        // 30: held until the stop path has run
  uint16_t BitSlot;             // 32: slot 0..7 of the bit-block resource
  uint16_t StatusOffset;        // 34: the status word in the read image
  uint16_t CamDataOffset;       // 36: the actual cam data index in the read image
  uint16_t InternalCamData;     // 38
  uint8_t Step;                 // 40
  uint8_t ParListToken;         // 41
  uint8_t CyclicToken;          // 42
  uint8_t StatusRecord;         // 43: read-channel work bytes
  uint8_t StatusPosition;       // 44
  uint8_t CamDataRecord;        // 45
  uint8_t CamDataPosition;      // 46
  uint8_t SetMask;              // 47
  uint8_t ResetMask;            // 48
  uint8_t LatchedParLock;       // 49
  uint8_t StatusByte;           // 50
  uint8_t CamType;              // 51
  uint8_t CommandCounter;       // 52: the owner counter of this block's last start or restart
  uint8_t LockPending;          // 53
  uint8_t StartPending;         // 54
  uint8_t OwnMotion;            // 55: a start or restart of this block runs
  uint8_t InternalValid;        // 56
  uint8_t InternalBusy;         // 57
  uint8_t InternalAborted;      // 58
  uint8_t InternalError;        // 59
  uint8_t InternalRunning;      // 60
  uint8_t InternalStandBy;      // 61
  uint8_t InternalParLockDone;  // 62
  uint8_t InternalInCam;        // 63
  uint8_t InternalInComp;       // 64
  uint8_t InternalStateIndex;   // 65
  uint8_t Previous[13];         // 66: the command inputs of the last call, in input order
  uint8_t Request[13];          // 79: latched rising edges, in input order
  uint8_t Enable;               // 92: input
  uint8_t Start;                // 93: input
  uint8_t Stop;                 // 94: input
  uint8_t Restart;              // 95: input
  uint8_t EndAutomat;           // 96: input
  uint8_t SetSignal1;           // 97: input
  uint8_t SetSignal2;           // 98: input
  uint8_t SetSignal3;           // 99: input
  uint8_t SetSignal4;           // 100: input
  uint8_t ResetSignal1;         // 101: input
  uint8_t ResetSignal2;         // 102: input
  uint8_t ResetSignal3;         // 103: input
  uint8_t ResetSignal4;         // 104: input
  uint8_t SetParLock;           // 105: input
  uint8_t Valid;                // 106: output
  uint8_t Busy;                 // 107: output
  uint8_t CommandAborted;       // 108: output
  uint8_t Error;                // 109: output
  uint8_t Running;              // 110: output: automat status 3
  uint8_t StandBy;              // 111: output: automat status 1
  uint8_t ParLockDone;          // 112: output
  uint8_t InCam;                // 113: output: active, cam type 0
  uint8_t InCompensation;       // 114: output: active, cam type not 0
  uint8_t reserved115[5];
};
static_assert(sizeof(MC_ZK_AutCommand_typ) == 120);
static_assert(offsetof(MC_ZK_AutCommand_typ, Deceleration) == 4);
static_assert(offsetof(MC_ZK_AutCommand_typ, ErrorID) == 10);
static_assert(offsetof(MC_ZK_AutCommand_typ, ActualCamDataIndex) == 14);
static_assert(offsetof(MC_ZK_AutCommand_typ, LatchedSlave) == 16);
static_assert(offsetof(MC_ZK_AutCommand_typ, StatusWord) == 24);
static_assert(offsetof(MC_ZK_AutCommand_typ, Step) == 40);
static_assert(offsetof(MC_ZK_AutCommand_typ, Previous) == 66);
static_assert(offsetof(MC_ZK_AutCommand_typ, Request) == 79);
static_assert(offsetof(MC_ZK_AutCommand_typ, Enable) == 92);
static_assert(offsetof(MC_ZK_AutCommand_typ, SetParLock) == 105);
static_assert(offsetof(MC_ZK_AutCommand_typ, Valid) == 106);
static_assert(offsetof(MC_ZK_AutCommand_typ, InCompensation) == 114);

extern "C" __attribute__((visibility("default"))) void MC_ZK_AutCommand(MC_ZK_AutCommand_typ* b);
