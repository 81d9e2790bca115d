// The application's cam calculation blocks: MC_ZK_CalcCamFromSections
// (FB 73) computes a CamPolyData in controller memory from a section list
// (see mc_cam_sections.h) in the call that sees Execute, and holds Done or
// the error, with the point or section the error refers to, until Execute
// falls. MC_ZK_CalcSectionsFromCam (FB 122) describes a named cam data
// object polynomial by polynomial as a section list (a straight line where
// a polynomial is one, else a 5th-order polynomial) that the calculation
// from sections turns back into the profile. Neither uses an axis or
// commands a drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_cam_sections.h"

inline constexpr uint16_t mcFB_CALC_CAM_FROM_SECTIONS = 73;
inline constexpr uint16_t mcFB_CALC_SECTIONS_FROM_CAM = 122;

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

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_CalcCamFromSections(MC_ZK_CalcCamFromSections_typ* b);
__attribute__((visibility("default"))) void MC_ZK_CalcSectionsFromCam(MC_ZK_CalcSectionsFromCam_typ* b);
}
