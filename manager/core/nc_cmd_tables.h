// The fixed ParIDs of the object commands and where their data bytes come
// from, as data: one NcWriteSpec per request. The command machine builds
// each request from these tables alone, so the tables are the whole answer
// to "which ParID with which bytes".
#pragma once

#include <array>
#include <cstdint>

#include "moviq/nc_constants.h"

namespace man {

// Where the data bytes of a request come from, piece by piece, in order.
enum class NcDataSrc : uint8_t {
  kEnd,         // no further piece
  kArgument,    // the command argument, u16 little-endian
  kAxisBytes,   // `length` bytes of the axis structure from byte `at`
  kInputBits,   // one byte: bit k set where axis structure byte `at` + k is 1 (k = 0..4)
  kConst,       // one byte `at`
  kMoveMode,    // one byte: 0, 1 with subject bit 0x2000, 2 with 0x2000 and 0x1000
  kStopParam,   // the command record's four stop parameter bytes
};

struct NcDataPiece {
  NcDataSrc src = NcDataSrc::kEnd;
  uint16_t at = 0;  // axis-structure offset, or the constant
  uint8_t length = 0;
};

// One request: the ParID (0: no request) and its data pieces (6 bytes at most).
struct NcWriteSpec {
  uint16_t par_id = 0;
  std::array<NcDataPiece, 4> data{};
};

constexpr NcDataPiece arg16() { return {NcDataSrc::kArgument, 0, 2}; }
constexpr NcDataPiece bytes(uint16_t at, uint8_t length) {
  return {NcDataSrc::kAxisBytes, at, length};
}
constexpr NcDataPiece input_bits(uint16_t at) { return {NcDataSrc::kInputBits, at, 1}; }
constexpr NcDataPiece byte_value(uint8_t v) { return {NcDataSrc::kConst, v, 1}; }
constexpr NcDataPiece move_mode() { return {NcDataSrc::kMoveMode, 0, 1}; }
constexpr NcDataPiece stop_param() { return {NcDataSrc::kStopParam, 0, 4}; }

// Axis-structure bytes the commands read and write.
inline constexpr uint16_t ncAX_SIM_ON = 94;
inline constexpr uint16_t ncAX_DIG_IN_FORCE = 348;  // five bytes 348..352
inline constexpr uint16_t ncAX_CTRL_INITIALISED = 440;
inline constexpr uint16_t ncAX_CTRL_ON = 442;
inline constexpr uint16_t ncAX_MOVE_SUBJECT = 648;
inline constexpr uint16_t ncAX_MOVE_DETAIL = 650;
inline constexpr uint16_t ncAX_STOP_INDEX = 656;
inline constexpr uint16_t ncAX_HOMING_INITIALISED = 688;
inline constexpr uint16_t ncAX_HOMED = 692;
inline constexpr uint16_t ncAX_REF_PULSE_DISTANCE = 696;
inline constexpr uint16_t ncAX_HOMING_OFFSET = 700;
inline constexpr uint16_t ncAX_HOMING_POSITION = 704;
inline constexpr uint16_t ncAX_HOMING_MODE = 720;
inline constexpr uint16_t ncAX_HOMING_SWITCHES = 721;  // five bytes 721..725
inline constexpr uint16_t ncAX_BASIS_INITIALISED = 744;
inline constexpr uint16_t ncAX_OVERRIDE = 752;          // two u16 752..755
inline constexpr uint16_t ncAX_MOVE_DISTANCE = 756;     // target position or distance
inline constexpr uint16_t ncAX_SPEED_POSITIVE = 760;
inline constexpr uint16_t ncAX_SPEED_NEGATIVE = 764;
inline constexpr uint16_t ncAX_TRIGGER_STOP_INITIALISED = 784;
inline constexpr uint16_t ncAX_TRIGGER_STOP_MODE = 785;
inline constexpr uint16_t ncAX_TRIGGER_STOP_DISTANCE = 788;  // 788..791
inline constexpr uint16_t ncAX_CMD_ERROR_DONE = 1162;
inline constexpr uint16_t ncAX_CMD_ERROR_ERROR = 1163;

// One write of commands 100..106 and 417: the axis's and the virtual axis's
// request (ParID 0: none; the virtual axis of 100 and 101 sets a byte instead).
struct NcCmdWriteEntry {
  uint16_t command;
  NcWriteSpec axis;
  NcWriteSpec vaxis;
};

inline constexpr std::array<NcCmdWriteEntry, 7> ncCMD_WRITE_TABLE{{
    {100, {110, {arg16()}}, {}},                          // simulation mode command
    {101, {93, {arg16()}}, {}},                           // controller command
    {102, {185, {input_bits(ncAX_DIG_IN_FORCE)}}, {}},    // digital inputs: force function
    {103, {116, {bytes(ncAX_OVERRIDE, 4)}}, {782, {bytes(ncAX_OVERRIDE, 4)}}},  // override
    {105,
     {416,
      {bytes(ncAX_TRIGGER_STOP_DISTANCE, 4), bytes(ncAX_TRIGGER_STOP_MODE, 1), byte_value(0)}},
     {}},                                                 // mode "stop after trigger"
    {106, {1501, {arg16()}}, {1502, {arg16()}}},          // drive response to a failed command
    {417, {997, {byte_value(26), byte_value(1)}}, {}},    // controller setup command
}};

// The movement starts of commands 300 (subject 0 here) and 301 (by subject).
struct NcMoveEntry {
  uint16_t command;
  uint16_t obj_type;
  uint16_t subject;
  NcWriteSpec write;
};

inline constexpr std::array<NcMoveEntry, 16> ncMOVE_TABLE{{
    {300, ncAXIS, 0,
     {167,
      {bytes(ncAX_HOMING_POSITION, 4), bytes(ncAX_HOMING_MODE, 1),
       input_bits(ncAX_HOMING_SWITCHES)}}},
    {300, ncV_AXIS, 0, {577, {bytes(ncAX_HOMING_POSITION, 4)}}},
    {301, ncAXIS, 131, {168, {bytes(ncAX_MOVE_DISTANCE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 8323, {168, {bytes(ncAX_MOVE_DISTANCE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 12419, {168, {bytes(ncAX_MOVE_DISTANCE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 132, {115, {bytes(ncAX_MOVE_DISTANCE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 8324, {115, {bytes(ncAX_MOVE_DISTANCE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 12420, {115, {bytes(ncAX_MOVE_DISTANCE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 133, {170, {bytes(ncAX_SPEED_NEGATIVE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 8325, {170, {bytes(ncAX_SPEED_NEGATIVE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 134, {169, {bytes(ncAX_SPEED_POSITIVE, 4), move_mode(), byte_value(0)}}},
    {301, ncAXIS, 8326, {169, {bytes(ncAX_SPEED_POSITIVE, 4), move_mode(), byte_value(0)}}},
    {301, ncV_AXIS, 131, {401, {bytes(ncAX_MOVE_DISTANCE, 4), byte_value(0), byte_value(0)}}},
    {301, ncV_AXIS, 132, {400, {bytes(ncAX_MOVE_DISTANCE, 4), byte_value(0), byte_value(0)}}},
    {301, ncV_AXIS, 133, {403, {bytes(ncAX_SPEED_NEGATIVE, 4), byte_value(0), byte_value(0)}}},
    {301, ncV_AXIS, 134, {402, {bytes(ncAX_SPEED_POSITIVE, 4), byte_value(0), byte_value(0)}}},
}};

// The high-priority stop commands: 500 by stop variant (0; bit 0; any
// other), 501 halt and 503 setup stop.
inline constexpr NcWriteSpec ncSTOP_AXIS{176, {bytes(ncAX_STOP_INDEX, 1)}};
inline constexpr NcWriteSpec ncQUICKSTOP_AXIS{524, {}};
inline constexpr NcWriteSpec ncSTOP_PARAM_AXIS{1065, {stop_param()}};
inline constexpr NcWriteSpec ncSTOP_VAXIS{576, {bytes(ncAX_STOP_INDEX, 1)}};
inline constexpr NcWriteSpec ncSTOP_PARAM_VAXIS{1066, {stop_param()}};
inline constexpr NcWriteSpec ncHALT_AXIS{191, {}};
inline constexpr NcWriteSpec ncSETUP_STOP_AXIS{997, {byte_value(5), byte_value(1)}};
// Command 502: time for the network live-sign control, four bytes 255.
inline constexpr NcWriteSpec ncLIVE_SIGN{
    189, {byte_value(255), byte_value(255), byte_value(255), byte_value(255)}};

// Reads: command 200 (the drive's error record) and command 403 (homing
// results, in this order, into the axis structure).
inline constexpr uint16_t ncPAR_ERROR_RECORD_AXIS = 183;
inline constexpr uint16_t ncPAR_ERROR_RECORD_VAXIS = 632;
struct NcReadEntry {
  uint16_t par_id;
  uint16_t target;  // axis-structure offset of the 4 answer bytes
};
inline constexpr std::array<NcReadEntry, 2> ncHOMING_RESULT_READS{{
    {151, ncAX_REF_PULSE_DISTANCE},  // reference pulse distance
    {172, ncAX_HOMING_OFFSET},       // homing offset
}};
// Command 405: parameter-sequence initialisation.
inline constexpr uint16_t ncPAR_SEQU_INIT_AXIS = 752;
inline constexpr uint16_t ncPAR_SEQU_INIT_VAXIS = 636;

// Command 8: the simulation parameters of an axis, by group, each ParID
// with its axis-structure place and length.
struct NcListParam {
  uint16_t par_id;
  uint16_t at;
  uint8_t length;
};
inline constexpr uint16_t ncAX_SIM_INITIALISED = 92;
inline constexpr uint16_t ncAX_SIM_MODEL = 100;
inline constexpr NcListParam ncSIM_ADDITIVE_LOAD{664, 102, 2};
inline constexpr std::array<NcListParam, 3> ncSIM_MASS1{{
    {661, 104, 4}, {662, 108, 4}, {663, 112, 4}}};  // inertia, static and viscous friction
inline constexpr std::array<NcListParam, 5> ncSIM_COUPLING{{
    {1492, 116, 4}, {1493, 120, 4}, {1494, 124, 4}, {1496, 132, 4}, {1495, 128, 4}}};
inline constexpr std::array<NcListParam, 3> ncSIM_GEARBOX{{
    {1621, 136, 1}, {1619, 140, 4}, {1620, 144, 4}}};
inline constexpr NcListParam ncSIM_MODEL{660, ncAX_SIM_MODEL, 2};
inline constexpr uint16_t ncPAR_SIMULATION_CMD = 110;

}  // namespace man
