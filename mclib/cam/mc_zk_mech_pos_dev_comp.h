// MC_ZK_MechPosDeviationComp (FB 147): the enable-type block that sets up
// and runs the drive's pitch-error and backlash compensation of a real
// axis. The mechanical deviation between motor and load side comes as
// tables of support points (position, deviation), one table for the modes
// that compensate both directions alike (3, 4) or one per direction for the
// backlash modes (1, 2, 5), or as a constant backlash. Each table becomes a
// spline cam profile, optionally kept as a named cam data object, which the
// block downloads into one of the drive cam data slots 16..20; two drive
// curve blocks evaluate the profiles over the axis position and their
// outputs are the compensation's arresters. A constant backlash is held in
// a drive variable block instead. One instance runs per drive channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_save_datmod.h"
#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_MECH_POS_DEV_COMP = 147;
inline constexpr uint16_t mcPBC_TABLE_POINTS = 1000;
inline constexpr uint32_t mcPBC_NAME_SIZE = 13;

// A table of support points: positions and deviations in user units.
struct McDeviationTable {
  const float* Positions;   // 0
  const float* Deviations;  // 4
  uint16_t Count;           // 8: at most 1000
  uint8_t reserved10[2];
};
static_assert(sizeof(McDeviationTable) == 12);

struct McPbcProfileInfo {
  uint16_t PositiveObjectIdent;  // 0
  uint16_t NegativeObjectIdent;  // 2
  float PositiveStart;           // 4: user units
  float NegativeStart;           // 8
  uint8_t ProfilesCreated;       // 12: CreateOnly finished
  uint8_t reserved13[3];
  float ProfileMasterPeriod;     // 16: user units, with CyclicProfile 1
};
static_assert(sizeof(McPbcProfileInfo) == 20);

// The parameters the block takes at its enabling: the inputs Mode ..
// CreateOnly, in the same layout.
struct McPbcParameters {
  uint16_t Mode;                     // 0: 1..5, or 257..261: motor-side tables
  uint16_t PositionSource;           // 2: 0 ParID 113, 1 ParID 1516, 2 the encoder's of ParID 230
  McDeviationTable Table;            // 4: modes 3 and 4
  float FilterCompensationTime;      // 16
  McDeviationTable TablePositive;    // 20: modes 1, 2, 5
  McDeviationTable TableNegative;    // 32
  uint16_t ModeOptions;              // 44
  uint8_t reserved46[2];
  float MaxFlangeChangeSpeed;        // 48: user units/s
  float CompensationTime;            // 52
  float NoiseLimit;                  // 56
  float BacklashInertia;             // 60
  float Backlash;                    // 64: user units, 0 from the tables
  uint8_t CyclicProfile;             // 68
  char PositiveObjectName[mcPBC_NAME_SIZE];  // 69
  char NegativeObjectName[mcPBC_NAME_SIZE];  // 82
  uint8_t reserved95;
  float PositiveStartPosition;       // 96: user units, of an existing profile
  float NegativeStartPosition;       // 100
  uint8_t CreateOnly;                // 104
  uint8_t reserved105[7];
};
static_assert(sizeof(McPbcParameters) == 112);

// The instance.
struct MC_ZK_MechPosDeviationComp_typ {
  MOVIQAXIS_typ* Axis;                 // 0: input: a real axis
  uint16_t Mode;                       // 4: input
  uint16_t PositionSource;             // 6: input
  McDeviationTable Table;              // 8: input
  float FilterCompensationTime;        // 20: input
  McDeviationTable TablePositive;      // 24: input
  McDeviationTable TableNegative;      // 36: input
  uint16_t ModeOptions;                // 48: input
  uint8_t reserved50[2];
  float MaxFlangeChangeSpeed;          // 52: input
  float CompensationTime;              // 56: input
  float NoiseLimit;                    // 60: input
  float BacklashInertia;               // 64: input
  float Backlash;                      // 68: input
  uint8_t CyclicProfile;               // 72: input
  char PositiveObjectName[mcPBC_NAME_SIZE];  // 73: input
  char NegativeObjectName[mcPBC_NAME_SIZE];  // 86: input
  uint8_t reserved99;
  float PositiveStartPosition;         // 100: input
  float NegativeStartPosition;         // 104: input
  uint8_t CreateOnly;                  // 108: input
  uint8_t reserved109;
  uint16_t ErrorID;                    // 110: output
  McPbcProfileInfo ProfileInfo;        // 112: output
  MOVIQAXIS_typ* LatchedAxis;          // 132
  uint8_t InternalActive;              // 136
  uint8_t InternalBusy;                // 137
  uint8_t InternalError;               // 138
  uint8_t ListToken;                   // 139
  uint8_t SemaphoreToken;              // 140: the drive channel's compensation semaphore
  uint8_t DownloadToken;               // 141
  uint16_t ErrorNumber;                // 142
  McPbcParameters Latched;             // 144
  McPbcProfileInfo InternalInfo;       // 256
  uint16_t StatusOffset;               // 276: ParID 1542 in the read image
  uint8_t CyclicToken;                 // 278
  uint8_t Step;                        // 279
  uint16_t EncoderParID;               // 280: the value of ParID 230
  uint8_t StatusRecord;                // 282
  uint8_t StatusPosition;              // 283
  uint16_t CurveSlot;                  // 284: the first of the two curve-block slots
  uint16_t VariableSlot;               // 286
  int32_t PositiveStart;               // 288: drive units
  int32_t NegativeStart;               // 292
  uint16_t PositiveSlot;               // 296: drive cam data slots 16..20
  uint16_t NegativeSlot;               // 298
  uint8_t PassesLeft;                  // 300: 2 while the negative table is still to do
  uint8_t ConstantBacklash;            // 301
  uint8_t Commanded;                   // 302: the compensation list was accepted
  uint8_t EquToken;                    // 303
  mc::SaveDatModRecord Save;           // 304: the data-object creation of a pass
  float MasterTable[mcPBC_TABLE_POINTS];  // 404
  float SlaveTable[mcPBC_TABLE_POINTS];   // 4404
  CamPolyData Profile;                 // 8404
  uint8_t Enable;                      // 13024: input
  uint8_t Active;                      // 13025: output: the drive reports the compensation running
  uint8_t Busy;                        // 13026: output
  uint8_t Error;                       // 13027: output
};
static_assert(sizeof(MC_ZK_MechPosDeviationComp_typ) == 13028);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, Mode) == 4);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, TableNegative) == 36);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, CyclicProfile) == 72);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, NegativeObjectName) == 86);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, CreateOnly) == 108);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, ErrorID) == 110);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, ProfileInfo) == 112);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, Latched) == 144);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, Save) == 304);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, Profile) == 8404);
static_assert(offsetof(MC_ZK_MechPosDeviationComp_typ, Enable) == 13024);

extern "C" __attribute__((visibility("default"))) void MC_ZK_MechPosDeviationComp(
    MC_ZK_MechPosDeviationComp_typ* b);
