// NC data modules: OS modules of type 'F' written by the engineering tool
// (configuration, init parameters, error texts, data blocks for drives,
// deployment tables). Section 0 of such a module carries, behind the OS's
// own header information, the NC kind and sub-kind.
#pragma once

#include <cstddef>
#include <cstdint>

// Section 0 of an NC data module, as far as the manager reads it.
struct NcDataModuleHeader {
  uint8_t os_info[28];  // 0..27: the OS's header information
  uint8_t kind;         // 28: NcDataModuleKind
  uint8_t sub_kind;     // 29: 128 motion package; for deployment tables the owner (128 or 144)
};

static_assert(sizeof(NcDataModuleHeader) == 30);
static_assert(offsetof(NcDataModuleHeader, kind) == 28);
static_assert(offsetof(NcDataModuleHeader, sub_kind) == 29);

enum NcDataModuleKind : uint8_t {
  ncMOD_KIND_CONFIG = 11,      // NC configuration "moviqcfg"
  ncMOD_KIND_INIT_PAR = 12,    // init parameters
  ncMOD_KIND_ERROR_TEXT = 13,  // error texts
  ncMOD_KIND_DATA_BLOCK = 15,  // data blocks for drives
  ncMOD_KIND_DEPLOYMENT = 28,  // deployment tables "MOVIQMAP", "TRONXMAP"
};

inline constexpr uint8_t ncMOD_SUB_KIND_MOTION = 128;
inline constexpr uint8_t ncMOD_SUB_KIND_CNC = 144;

// Module type character of NC data modules.
inline constexpr uint8_t ncMOD_TYPE_NC_DATA = 'F';

// The section table of a module image: from byte 32, one big-endian u32 per
// section with the section's offset from the start of the module.
inline constexpr uint32_t ncMOD_SECTION_TABLE = 32;
