// The boot loader and identity of a drive on a POWERLINK node: what a real
// drive answers before (and beside) its NC operating system. It holds the
// boot state (16 at power-on and after a SW reset, 32 once the NC operating
// system was started) and serves the system-administration ParIDs that the
// drive firmware does not have: the compact identification data (1438),
// the installed modules (1001 boot loader, 1002 NC operating system) with
// their version (1010), date (1011), description section (1013) and the
// segmented read of that section or of the identification data (1063,
// 1064, 1060, 1061, 1062). Every other request is for the firmware.
//
// A request and its answer are ParID messages without their two header
// bytes: ParID, then the data. The layer knows no transport: the node
// hands it what arrived on the cyclic parameter channel (6 data bytes) or
// on the acyclic channel (up to 252), with the room the answer may take.
#pragma once

#include <cstdint>

namespace drv::node {

inline constexpr uint16_t kBootStateLoader = 16;     // after power-on and a SW reset
inline constexpr uint16_t kBootStateOperating = 32;  // the NC operating system runs

inline constexpr uint16_t kParSwReset = 1050;
inline constexpr uint16_t kParChangeBootState = 1051;
inline constexpr uint16_t kParBootState = 1052;
inline constexpr uint16_t kParBurnStatus = 1054;
inline constexpr uint16_t kParModBsl = 1001;
inline constexpr uint16_t kParModNcSys = 1002;
inline constexpr uint16_t kParModVersion = 1010;
inline constexpr uint16_t kParModDate = 1011;
inline constexpr uint16_t kParModSection = 1013;
inline constexpr uint16_t kParReadOffset = 1063;
inline constexpr uint16_t kParReadRemaining = 1064;
inline constexpr uint16_t kParReadSegment = 1060;
inline constexpr uint16_t kParReadLastSegment = 1061;
inline constexpr uint16_t kParReadAbort = 1062;
inline constexpr uint16_t kParIdentData = 1438;

inline constexpr uint16_t kErrAnswerParId = 0xFFFF;
// Drive errors of the layer.
inline constexpr uint16_t kErrInvalidParId = 1;        // "Invalid parameter ID"
inline constexpr uint16_t kErrNoUpload = 2;            // "Data block for upload is not available"
inline constexpr uint16_t kErrReadAlreadyOpen = 8;     // "Data block read access already initialized"
inline constexpr uint16_t kErrReadNotOpen = 10;        // "Data block read access not initialized"
inline constexpr uint16_t kErrOutOfRange = 1002;       // "Parameter outside the valid range"

// The identification data: the first 28 bytes of ParID 1438.
inline constexpr uint32_t kIdentDataSize = 28;
// The longest identification block a node may be given (data beyond the
// 28 bytes that a newer drive appends).
inline constexpr uint32_t kIdentBlockMax = 512;
// A module's description section; its byte 29 is the NC hardware type,
// byte 32 the NC hardware version.
inline constexpr uint32_t kDescriptionSize = 64;
inline constexpr uint32_t kDescHwTypeAt = 29;
inline constexpr uint32_t kDescHwVersionAt = 32;

// One system module installed on the drive (length 0: none).
struct NodeSysModule {
  uint32_t length = 0;  // bytes
  uint16_t version = 0;
  uint8_t date[6] = {};  // date and time; the manager takes the first 5
  uint8_t hw_type = 0;     // description byte 29
  uint8_t hw_version = 0;  // description byte 32
};

// What the node is and what it holds.
struct NodeIdentity {
  uint8_t vantor_id = 0;
  uint8_t hw_version = 0;
  NodeSysModule bsl;     // the boot loader
  NodeSysModule nc_sys;  // the NC operating system
};

// Faults on purpose: drives of older generations and misbehaving ones.
struct NodeBootFaults {
  bool no_ident_data = false;  // ParID 1438 unknown (error 1)
  bool no_section = false;     // ParID 1013 unknown (error 1): an old boot loader
  uint32_t ident_extra = 0;    // bytes the 1438 block carries behind its 28
};

struct NodeBootConfig {
  NodeIdentity identity;
  NodeBootFaults faults;
};

// What the layer did with a request.
enum class NodeServed : uint8_t { answered, firmware };

// The layer of one node.
struct NodeBoot {
  NodeBootConfig config;
  uint16_t boot_state = kBootStateLoader;
  uint8_t opened = 0;  // 0 none, 1 boot loader, 2 NC operating system (by 1001/1002)
  // The open upload: 0 none, 1 the identification block, 2 the opened
  // module's description section.
  uint8_t upload = 0;
  uint32_t upload_total = 0;
  uint32_t upload_pos = 0;
  uint8_t ident_block[kIdentBlockMax] = {};
  uint8_t description[kDescriptionSize] = {};
};

// Power-on: boot state 16, nothing open.
void node_boot_power_on(NodeBoot* boot, const NodeBootConfig& config);

// Serves a request (ParID `par_id`, `write` or read, `length` data bytes)
// or hands it on. An answer is ParID then data into `answer` (room for
// `capacity` data bytes behind the ParID), its data length into
// `*answer_length`; an error answer is ParID 0xFFFF, u16 error, u32 info.
// A call without room for an error answer (capacity below 6), or without
// the data its length names, is not served.
NodeServed node_boot_serve(NodeBoot* boot, uint16_t par_id, bool write, const uint8_t* data,
                           uint32_t length, uint8_t* answer, uint32_t capacity,
                           uint32_t* answer_length);

}  // namespace drv::node
