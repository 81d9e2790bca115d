// The two builds of the drive firmware. The build defines MOVIQ_DRIVE_VARIANT
// as MOVIQ_DRIVE_SIM (moviqsim: drives simulated on the controller) or
// MOVIQ_DRIVE_KPD (moviqkpd: other makers' drives through I/O modules); the
// source is one, and what differs between the builds is chosen here.
#pragma once

#include <cstdint>

#include "moviq/kpd_records.h"

#define MOVIQ_DRIVE_SIM 1
#define MOVIQ_DRIVE_KPD 2

#if !defined(MOVIQ_DRIVE_VARIANT)
#error "MOVIQ_DRIVE_VARIANT must name the drive firmware build"
#endif

namespace drv {

#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
inline constexpr bool kSimulationBuild = true;
// The configuration record the module asks the manager for.
inline constexpr uint16_t kCfgIdentifier = kpdCFG_ID_SIM;
// Start of the module's logger texts.
inline constexpr const char* kLogPrefix = "VtrSim";
// Entries of an interface's node map: simulated node numbers are
// channel x 256 + node, channels 0..2.
inline constexpr uint32_t kNodeMapSize = 768;
inline constexpr bool kHasBackgroundTask = true;
#elif MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
// The drive-over-I/O build: its start, cycle and interface bindings are its
// own and come with it; only the values below are shared with this source.
inline constexpr bool kSimulationBuild = false;
inline constexpr uint16_t kCfgIdentifier = kpdCFG_ID_KPD;
inline constexpr const char* kLogPrefix = "VtrKpd";
inline constexpr uint32_t kNodeMapSize = 256;
inline constexpr bool kHasBackgroundTask = false;
#else
#error "unknown MOVIQ_DRIVE_VARIANT"
#endif

}  // namespace drv
