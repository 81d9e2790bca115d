// The application's cam calculation blocks: MC_ZK_CalcCamFromSections
// (FB 73) computes a CamPolyData in controller memory from a section list
// (see mc_cam_sections.h) in the call that sees Execute, and holds Done or
// the error, with the point or section the error refers to, until Execute
// falls. It uses no axis and commands no drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_cam_sections.h"

inline constexpr uint16_t mcFB_CALC_CAM_FROM_SECTIONS = 73;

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

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_CalcCamFromSections(MC_ZK_CalcCamFromSections_typ* b);
}
