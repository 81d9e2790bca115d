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

// The NC module information at byte 28 of section 0, as far as the kinds
// below use it beyond kind and sub-kind.
inline constexpr uint32_t ncMOD_INFO = 28;
// Data-block modules (kind 15): the ParID that takes the data's length
// (big-endian u16 at information bytes 2..3) and the node the data are for
// (information byte 4).
inline constexpr uint32_t ncDBL_INFO_PAR_ID = 2;
inline constexpr uint32_t ncDBL_INFO_NODE = 4;
// Error-text modules (kind 13): the manager version they were made for, as
// high and low byte at section 0 bytes 36 and 37 (or, in older modules, 0 and 6).
inline constexpr uint32_t ncETX_VERSION_HIGH = 36;
inline constexpr uint32_t ncETX_VERSION_LOW = 37;
inline constexpr uint32_t ncETX_OLD_VERSION_HIGH = 0;
inline constexpr uint32_t ncETX_OLD_VERSION_LOW = 6;

// Init-parameter modules (kind 12), section 2: a u32 offset of the block
// list (counted from byte 4), then a header, then the blocks {u16 length,
// u16 offset into the object's user structure, data}; length 0 ends them.
inline constexpr uint32_t ncIPAR_LIST_OFFSET = 0;  // u32
inline constexpr uint32_t ncIPAR_HEADER = 4;       // the header starts here
inline constexpr uint32_t ncIPAR_HARDWARE = 4;     // u8 128: made for the motion manager
inline constexpr uint8_t ncIPAR_HARDWARE_MANAGER = 128;
inline constexpr uint32_t ncIPAR_VERSION = 6;  // big-endian u16 manager version
inline constexpr uint32_t ncIPAR_IF_CODE = 8;  // u16 interface code of a directly addressed object
inline constexpr uint32_t ncIPAR_IF_INDEX = 10;    // u8
inline constexpr uint32_t ncIPAR_OBJ_TYPE = 12;    // u8 NcObjType
inline constexpr uint32_t ncIPAR_CHANNEL = 13;     // u8
inline constexpr uint32_t ncIPAR_NODE = 14;        // u8 node of a directly addressed object, 0 none
inline constexpr uint32_t ncIPAR_HEADER_END = 16;  // the header fields end here
inline constexpr uint32_t ncIPAR_BLOCK_HEADER = 4;  // u16 length, u16 offset

// The upper 12 bits of a version word identify a manager generation: modules
// made for 0x5081 are read by 0x5082.
inline constexpr uint16_t ncVERSION_GENERATION_MASK = 0xFFF0;
