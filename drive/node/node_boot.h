// The boot loader and identity of a drive on a POWERLINK node: what a real
// drive answers before (and beside) its NC operating system. It holds the
// boot state (16 at power-on and after a SW reset, 32 once the NC operating
// system was started) and serves the system-administration ParIDs that the
// drive firmware does not have: the compact identification data (1438),
// the installed modules (1001 boot loader, 1002 NC operating system) with
// their version (1010), date (1011), description section (1013) and the
// segmented read of that section or of the identification data (1063,
// 1064, 1060, 1061, 1062), and the download of a new boot loader or NC
// operating system: a write of 1001/1002 with the length opens it, the
// segments follow as 1070 and 1071 (1070 also on the network's broadcast
// channel, unanswered), 1072 aborts it, 1053 burns it and 1054 reports the
// burn. The image is checked before it is burnt; a SW reset (or a power
// cycle) after a finished burn makes it the installed module, which the
// node keeps across power cycles. The node never runs what it received.
// Every other request is for the firmware.
// 1064, 1060, 1061, 1062), and the type plates of the motors (1547, per
// channel, read in segments). Every other request is for the firmware.
//
// A request and its answer are ParID messages without their two header
// bytes: ParID, then the data. The layer knows no transport: the node
// hands it what arrived on the cyclic parameter channel (6 data bytes) or
// on the acyclic channel (up to 252), with the room the answer may take.
#pragma once

#include <cstdint>
#include <vector>

namespace drv::node {

inline constexpr uint16_t kBootStateLoader = 16;     // after power-on and a SW reset
inline constexpr uint16_t kBootStateOperating = 32;  // the NC operating system runs

inline constexpr uint16_t kParSwReset = 1050;
inline constexpr uint16_t kParChangeBootState = 1051;
inline constexpr uint16_t kParBootState = 1052;
inline constexpr uint16_t kParBurn = 1053;
inline constexpr uint16_t kParBurnStatus = 1054;
inline constexpr uint16_t kParWriteSegment = 1070;
inline constexpr uint16_t kParWriteLastSegment = 1071;
inline constexpr uint16_t kParWriteAbort = 1072;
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
inline constexpr uint16_t kParMotorData = 1547;

inline constexpr uint16_t kErrAnswerParId = 0xFFFF;
// Drive errors of the layer.
inline constexpr uint16_t kErrInvalidParId = 1;        // "Invalid parameter ID"
inline constexpr uint16_t kErrNoUpload = 2;            // "Data block for upload is not available"
inline constexpr uint16_t kErrReadAlreadyOpen = 8;     // "Data block read access already initialized"
inline constexpr uint16_t kErrReadNotOpen = 10;        // "Data block read access not initialized"
inline constexpr uint16_t kErrWriteNotOpen = 11;       // "Data block write access not initialized"
// "The data segment is already the last when writing the data block"
inline constexpr uint16_t kErrWriteAlreadyLast = 17;
// "The data segment is not yet the last when writing the data block"
inline constexpr uint16_t kErrWriteNotLast = 19;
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

// Downloads: the longest module a node takes, and the bytes of one segment.
inline constexpr uint32_t kDownloadMax = 8u << 20;
inline constexpr uint32_t kSegmentSize = 252;

// ParID 1054: the burn status. Running while it is neither done nor has
// bit 7; an error carries the reason in its low bits.
inline constexpr uint8_t kBurnIdle = 0;
inline constexpr uint8_t kBurnRunning = 1;
inline constexpr uint8_t kBurnDone = 16;
inline constexpr uint8_t kBurnError = 0x80;
enum BurnReason : uint8_t {
  kBurnFailed = 1,        // the flash refused it (fault on purpose)
  kBurnNoModule = 2,      // no 'O' header, or one whose description cannot be read
  kBurnWrongParId = 3,    // made for the other ParID
  kBurnWrongLength = 4,   // received, announced and header length differ
  kBurnWrongHardware = 5, // its ranges do not cover the node
};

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
  bool burn_fails = false;       // every burn ends with an error
  bool burn_never_ends = false;  // every burn keeps running
  uint32_t lost_segment = 0;     // this segment (1 the first) is answered but not kept
  uint32_t burn_polls = 3;       // reads of 1054 that a burn takes
};

// The type plate of the motor on a channel, in the form of its data block
// (ParID 1547, 48 bytes): the serial text at byte 0, the order text at
// byte 16, neither terminated when it fills its field. An empty plate is a
// block of zeros (no motor plate).
inline constexpr uint32_t kMotorPlates = 3;
inline constexpr uint32_t kMotorSerialChars = 16;
inline constexpr uint32_t kMotorOrderChars = 32;
struct NodeMotorPlate {
  char serial[kMotorSerialChars] = {};
  char order[kMotorOrderChars] = {};
};
static_assert(sizeof(NodeMotorPlate) == 48);

struct NodeBootConfig {
  NodeIdentity identity;
  NodeBootFaults faults;
  NodeMotorPlate motors[kMotorPlates];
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
  // The open download: the ParID it was opened with (0 none), the length
  // announced, what arrived, the segments counted and the sequence byte of
  // the last broadcast segment taken.
  uint16_t download = 0;
  uint32_t download_length = 0;
  std::vector<uint8_t> received;
  uint32_t segments = 0;
  bool broadcast_seen = false;
  uint8_t broadcast_sequence = 0;
  // The burn: its status (1054), the reads of it left until it ends, the
  // module it burns and for which ParID.
  uint8_t burn_status = kBurnIdle;
  uint32_t burn_polls_left = 0;
  uint16_t burnt_par_id = 0;
  NodeSysModule burnt;
  NodeMotorPlate motor_block;  // the motor plate being read
};

// Power-on: boot state 16, nothing open.
void node_boot_power_on(NodeBoot* boot, const NodeBootConfig& config);
// Power off and on again: as power-on, with the modules installed so far
// (a finished burn becomes installed now).
void node_boot_power_cycle(NodeBoot* boot);

// A segment on the network's broadcast channel (ParID, data; `sequence`
// the broadcast counter): only 1070 of an open download is taken, a repeat
// of the sequence byte just taken is not; nothing is answered.
void node_boot_broadcast(NodeBoot* boot, uint8_t sequence, uint16_t par_id, const uint8_t* data,
                         uint32_t length);

// Serves a request (ParID `par_id`, `write` or read, `length` data bytes)
// or hands it on. An answer is ParID then data into `answer` (room for
// `capacity` data bytes behind the ParID), its data length into
// `*answer_length`; an error answer is ParID 0xFFFF, u16 error, u32 info.
// A call without room for an error answer (capacity below 6), or without
// the data its length names, is not served. `channel` is the drive
// channel the request came on (the motor of 1547).
NodeServed node_boot_serve(NodeBoot* boot, uint16_t par_id, bool write, const uint8_t* data,
                           uint32_t length, uint8_t* answer, uint32_t capacity,
                           uint32_t* answer_length, uint8_t channel = 0);

}  // namespace drv::node
