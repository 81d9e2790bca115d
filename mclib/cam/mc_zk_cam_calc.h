// The application's cam calculation blocks: MC_ZK_CalcCamFromSections
// (FB 73) computes a CamPolyData in controller memory from a section list
// (see mc_cam_sections.h) in the call that sees Execute, and holds Done or
// the error, with the point or section the error refers to, until Execute
// falls. MC_ZK_CalcSectionsFromCam (FB 122) describes a named cam data
// object polynomial by polynomial as a section list (a straight line where
// a polynomial is one, else a 5th-order polynomial) that the calculation
// from sections turns back into the profile. Neither uses an axis or
// commands a drive.
//
// MC_ZK_CalcCamFromPoints (FB 93) computes a CamPolyData from point tables
// under the library's equation-system lock: while another task holds it the
// block stays Busy and tries again in its next call. MC_ZK_CalcPointsFromCam
// (FB 123) gives the slave positions of a named profile at given or
// equidistant master positions, and options with which the calculation
// from points reproduces the profile's end derivatives.
// MC_ZK_GetCamSlavePosition (FB 85) and MC_ZK_GetCamMasterPosition (FB 86)
// evaluate a named profile or one in memory; with axes the positions are
// converted between the axes' units and drive units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_cam_points.h"
#include "mc_cam_sections.h"
#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_CALC_CAM_FROM_SECTIONS = 73;
inline constexpr uint16_t mcFB_CALC_SECTIONS_FROM_CAM = 122;
inline constexpr uint16_t mcFB_CALC_CAM_FROM_POINTS = 93;
inline constexpr uint16_t mcFB_CALC_POINTS_FROM_CAM = 123;
inline constexpr uint16_t mcFB_GET_CAM_SLAVE_POSITION = 85;
inline constexpr uint16_t mcFB_GET_CAM_MASTER_POSITION = 86;

// MC_ZK_CalcCamFromSections's instance (24 bytes).
struct MC_ZK_CalcCamFromSections_typ {
  const mc::CamSectionPoint* Sections;  // 0: input: the section list
  CamPolyData* CamData;                 // 4: input: the output profile (room for 128 polynomials)
  uint16_t ErrorID;                     // 8: output
  uint16_t ErrorIndex;                  // 10: output: point or section of the error
  uint16_t ErrorNumber;                 // 12
  uint16_t ErrorIndexInternal;          // 14
  uint8_t Step;                         // 16: 0 idle, 1 calculate, 30 done, 255 error
  uint8_t Execute;                      // 17: input
  uint8_t Done;                         // 18: output
  uint8_t Busy;                         // 19: output
  uint8_t Error;                        // 20: output
  uint8_t ErrorLatch;                   // 21
  uint8_t reserved22[2];
};
static_assert(sizeof(MC_ZK_CalcCamFromSections_typ) == 24);
static_assert(offsetof(MC_ZK_CalcCamFromSections_typ, CamData) == 4);
static_assert(offsetof(MC_ZK_CalcCamFromSections_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_CalcCamFromSections_typ, ErrorIndexInternal) == 14);
static_assert(offsetof(MC_ZK_CalcCamFromSections_typ, Step) == 16);
static_assert(offsetof(MC_ZK_CalcCamFromSections_typ, Execute) == 17);
static_assert(offsetof(MC_ZK_CalcCamFromSections_typ, ErrorLatch) == 21);

// MC_ZK_CalcSectionsFromCam's instance (56 bytes). The output array must
// hold the profile's polynomial count + 1 elements (at most 129).
struct MC_ZK_CalcSectionsFromCam_typ {
  char DataObjectName[16];                // 0: input: at most 12 characters
  mc::CamSectionPoint* Sections;          // 16: input: the output list
  uint16_t ErrorID;                       // 20: output
  uint8_t DoneInternal;                   // 22
  uint8_t BusyInternal;                   // 23
  uint8_t ErrorInternal;                  // 24
  uint8_t reserved25;
  uint16_t ErrorNumber;                   // 26
  mc::CamSectionPoint* LatchedSections;   // 28
  const CamPolyData* Profile;             // 32
  char LatchedName[13];                   // 36
  uint8_t Step;                           // 49: 0 idle, 1 describe, 200 done, 255 error
  uint8_t Execute;                        // 50: input
  uint8_t Done;                           // 51: output
  uint8_t Busy;                           // 52: output
  uint8_t Error;                          // 53: output
  uint8_t reserved54[2];
};
static_assert(sizeof(MC_ZK_CalcSectionsFromCam_typ) == 56);
static_assert(offsetof(MC_ZK_CalcSectionsFromCam_typ, Sections) == 16);
static_assert(offsetof(MC_ZK_CalcSectionsFromCam_typ, ErrorNumber) == 26);
static_assert(offsetof(MC_ZK_CalcSectionsFromCam_typ, LatchedSections) == 28);
static_assert(offsetof(MC_ZK_CalcSectionsFromCam_typ, LatchedName) == 36);
static_assert(offsetof(MC_ZK_CalcSectionsFromCam_typ, Step) == 49);
static_assert(offsetof(MC_ZK_CalcSectionsFromCam_typ, Error) == 53);

// MC_ZK_CalcCamFromPoints's instance (80 bytes).
struct MC_ZK_CalcCamFromPoints_typ {
  const float* MasterPositions;       // 0: input: REAL[PointCount], may be null
  const float* SlavePositions;        // 4: input: REAL[PointCount]
  uint16_t PointCount;                // 8: input
  uint8_t reserved10[2];
  CamPolyData* CamData;               // 12: input: the output profile (room for 128 polynomials)
  mc::CamPointsOptions Options;       // 16: input
  uint16_t ErrorID;                   // 40: output
  uint8_t reserved42[2];
  mc::CamPointsOptions LatchedOptions;  // 44
  uint8_t Step;                       // 68: 0 idle, 1 calculate, 30 done, 255 error
  uint8_t LockToken;                  // 69
  uint8_t DoneInternal;               // 70
  uint8_t BusyInternal;               // 71
  uint8_t ErrorInternal;              // 72
  uint8_t reserved73;
  uint16_t ErrorNumber;               // 74
  uint8_t Execute;                    // 76: input
  uint8_t Done;                       // 77: output
  uint8_t Busy;                       // 78: output
  uint8_t Error;                      // 79: output
};
static_assert(sizeof(MC_ZK_CalcCamFromPoints_typ) == 80);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, CamData) == 12);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, Options) == 16);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, LatchedOptions) == 44);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, Step) == 68);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, ErrorNumber) == 74);
static_assert(offsetof(MC_ZK_CalcCamFromPoints_typ, Execute) == 76);

// MC_ZK_CalcPointsFromCam's instance (116 bytes). The output table must
// hold PointCount values.
struct MC_ZK_CalcPointsFromCam_typ {
  char DataObjectName[16];          // 0: input: at most 12 characters
  const float* MasterPositions;     // 16: input: REAL[PointCount], may be null
  float* SlavePositions;            // 20: input: the output REAL[PointCount]
  uint16_t PointCount;              // 24: input: at least 3
  uint16_t ErrorID;                 // 26: output
  mc::CamPointsOptions Options;     // 28: output
  uint8_t DoneInternal;             // 52
  uint8_t BusyInternal;             // 53
  uint8_t ErrorInternal;            // 54
  uint8_t reserved55;
  const float* LatchedMaster;       // 56
  float* LatchedSlave;              // 60
  uint16_t LatchedPointCount;       // 64
  uint16_t ErrorNumber;             // 66
  mc::CamPointsOptions OptionsInternal;  // 68
  char LatchedName[13];             // 92
  uint8_t Step;                     // 105: 0 idle, 1 evaluate, 200 done, 255 error
  uint8_t reserved106[2];
  const CamPolyData* Profile;       // 108
  uint8_t Execute;                  // 112: input
  uint8_t Done;                     // 113: output
  uint8_t Busy;                     // 114: output
  uint8_t Error;                    // 115: output
};
static_assert(sizeof(MC_ZK_CalcPointsFromCam_typ) == 116);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, PointCount) == 24);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, Options) == 28);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, LatchedMaster) == 56);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, OptionsInternal) == 68);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, LatchedName) == 92);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, Step) == 105);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, Profile) == 108);
static_assert(offsetof(MC_ZK_CalcPointsFromCam_typ, Execute) == 112);

// MC_ZK_GetCamSlavePosition's instance (96 bytes).
struct MC_ZK_GetCamSlavePosition_typ {
  MOVIQAXIS_typ* Master;            // 0: input, may be null: positions in drive units
  MOVIQAXIS_typ* Slave;             // 4: input, may be null
  char DataObjectName[16];          // 8: input: empty: DataAddress
  const CamPolyData* DataAddress;   // 24: input
  float MasterPosition;             // 28: input
  uint32_t MasterFactor;            // 32: input
  int32_t SlaveFactor;              // 36: input
  uint16_t ErrorID;                 // 40: output
  uint8_t reserved42[2];
  float SlavePosition;              // 44: output
  MOVIQAXIS_typ* LatchedMaster;     // 48
  MOVIQAXIS_typ* LatchedSlave;      // 52
  uint8_t ExecuteLatch;             // 56
  uint8_t reserved57[3];
  const CamPolyData* Profile;       // 60
  float ConvertedMaster;            // 64
  uint32_t LatchedMasterFactor;     // 68
  int32_t LatchedSlaveFactor;       // 72
  uint8_t DoneInternal;             // 76
  uint8_t BusyInternal;             // 77
  uint8_t ErrorInternal;            // 78
  uint8_t reserved79;
  uint16_t ErrorNumber;             // 80
  uint8_t reserved82[2];
  float ResultInternal;             // 84
  uint8_t Step;                     // 88: 0 idle, 10 evaluate, 30 done, 255 error
  uint8_t Execute;                  // 89: input
  uint8_t Done;                     // 90: output
  uint8_t Busy;                     // 91: output
  uint8_t Error;                    // 92: output
  uint8_t reserved93[3];
};
static_assert(sizeof(MC_ZK_GetCamSlavePosition_typ) == 96);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, DataAddress) == 24);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, SlavePosition) == 44);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, Profile) == 60);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, ErrorNumber) == 80);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, Step) == 88);
static_assert(offsetof(MC_ZK_GetCamSlavePosition_typ, Error) == 92);

// MC_ZK_GetCamMasterPosition's instance (104 bytes).
struct MC_ZK_GetCamMasterPosition_typ {
  MOVIQAXIS_typ* Master;            // 0: input, may be null: positions in drive units
  MOVIQAXIS_typ* Slave;             // 4: input, may be null
  char DataObjectName[16];          // 8: input: empty: DataAddress
  const CamPolyData* DataAddress;   // 24: input
  float MasterStartPosition;        // 28: input: the search starts here
  float SlavePosition;              // 32: input
  uint32_t MasterFactor;            // 36: input
  int32_t SlaveFactor;              // 40: input
  uint16_t ErrorID;                 // 44: output
  uint8_t reserved46[2];
  float MasterPosition;             // 48: output
  MOVIQAXIS_typ* LatchedMaster;     // 52
  MOVIQAXIS_typ* LatchedSlave;      // 56
  uint8_t ExecuteLatch;             // 60
  uint8_t reserved61[3];
  const CamPolyData* Profile;       // 64
  float ConvertedStart;             // 68
  float ConvertedSlave;             // 72
  uint32_t LatchedMasterFactor;     // 76
  int32_t LatchedSlaveFactor;       // 80
  uint8_t DoneInternal;             // 84
  uint8_t BusyInternal;             // 85
  uint8_t ErrorInternal;            // 86
  uint8_t reserved87;
  uint16_t ErrorNumber;             // 88
  uint8_t reserved90[2];
  float ResultInternal;             // 92
  uint8_t Step;                     // 96: 0 idle, 10 evaluate, 30 done, 255 error
  uint8_t Execute;                  // 97: input
  uint8_t Done;                     // 98: output
  uint8_t Busy;                     // 99: output
  uint8_t Error;                    // 100: output
  uint8_t reserved101[3];
};
static_assert(sizeof(MC_ZK_GetCamMasterPosition_typ) == 104);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, SlavePosition) == 32);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, ErrorID) == 44);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, MasterPosition) == 48);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, Profile) == 64);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, ErrorNumber) == 88);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, Step) == 96);
static_assert(offsetof(MC_ZK_GetCamMasterPosition_typ, Error) == 100);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_CalcCamFromSections(MC_ZK_CalcCamFromSections_typ* b);
__attribute__((visibility("default"))) void MC_ZK_CalcSectionsFromCam(MC_ZK_CalcSectionsFromCam_typ* b);
__attribute__((visibility("default"))) void MC_ZK_CalcCamFromPoints(MC_ZK_CalcCamFromPoints_typ* b);
__attribute__((visibility("default"))) void MC_ZK_CalcPointsFromCam(MC_ZK_CalcPointsFromCam_typ* b);
__attribute__((visibility("default"))) void MC_ZK_GetCamSlavePosition(MC_ZK_GetCamSlavePosition_typ* b);
__attribute__((visibility("default"))) void MC_ZK_GetCamMasterPosition(MC_ZK_GetCamMasterPosition_typ* b);
}
