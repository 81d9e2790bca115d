// The drive trace of an axis: up to ten drive variables, given by ParID or
// by address, sampled at a multiple of the trace base time into the axis
// record's 32 KiB ring, started by command (ParID 137), triggered by a
// window or threshold condition on another variable or by the manager's
// common trigger, with a post-trigger delay or a pre-trigger history, and
// uploaded as one data block through ParID 1100.
//
// The recorder is a state function in the schedule's `trace_state` hook:
// called after each current-loop sub-cycle, or once per pass in PLC
// simulation. Everything it needs while recording is resolved when it is
// configured or started: sampling copies 32-bit words through pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/fb/fctblk.h"
#include "parid/drive_table.h"

namespace drv {

// Trace states (ParID 129).
inline constexpr uint8_t kTraceIdle = 1;        // ready; the data are valid for upload
inline constexpr uint8_t kTraceRecording = 2;   // recording after the trigger
inline constexpr uint8_t kTraceWaitTrigger = 3;
inline constexpr uint8_t kTraceHistory = 4;     // recording the pre-trigger history, waiting for the trigger
inline constexpr uint8_t kTraceRest = 5;        // recording the rest after the trigger into the ring
inline constexpr uint8_t kTraceDelay = 6;       // counting the post-trigger delay
inline constexpr uint8_t kTraceStarted = 20;    // waiting for the start of recording

// Commands (ParID 137).
inline constexpr uint16_t kTraceCmdStart = 260;
inline constexpr uint16_t kTraceCmdStop = 261;
inline constexpr uint16_t kTraceCmdStartSync = 280;       // starts on command-byte bit 6
inline constexpr uint16_t kTraceCmdStartSyncOwnTrigger = 289;  // ... and triggers on bit 7 only

// Trigger events (ParID 132).
inline constexpr uint8_t kTraceEventNone = 0;
inline constexpr uint8_t kTraceEventInside = 20;
inline constexpr uint8_t kTraceEventEnter = 24;
inline constexpr uint8_t kTraceEventOutside = 30;
inline constexpr uint8_t kTraceEventLeave = 34;
inline constexpr uint8_t kTraceEventAbove = 40;
inline constexpr uint8_t kTraceEventRise = 44;
inline constexpr uint8_t kTraceEventBelow = 50;
inline constexpr uint8_t kTraceEventFall = 54;

// Trigger status bit, ORed into ParID 179.
inline constexpr uint32_t kTraceTriggerSeen = 64;
// Bits of the to-drive command byte (ParID 1069).
inline constexpr uint8_t kCmdByteTraceStart = 0x40;
inline constexpr uint8_t kCmdByteTraceTrigger = 0x80;

inline constexpr uint16_t kErrTraceUpload = 2001;  // "Upload of trace data not allowed: Recording active"
inline constexpr uint16_t kErrTraceStart = 2003;   // "Trace start not allowed: Recording active"
inline constexpr uint16_t kErrTraceConfig = 2006;  // "Initialization of trace parameters not allowed: Recording active"

inline constexpr unsigned kTraceChannels = 10;
inline constexpr uint32_t kTraceBufferBytes = 32768;
inline constexpr uint32_t kTraceBufferWords = kTraceBufferBytes / 4;
inline constexpr unsigned kTraceHeaderWords = 15;
// Pseudo ParID of address channel i: kTraceAddressParId + i.
inline constexpr uint16_t kTraceAddressParId = 65500;
// Shortest recording and sampling time, s (one float step at 1).
inline constexpr float kTraceMinTime = 1.1920929e-7f;

// Words of the uploaded header (`DrvTraceData`, little endian).
inline constexpr unsigned kTraceHdrCount = 0;         // u32 samples per channel
inline constexpr unsigned kTraceHdrSampling = 1;      // R4 sampling time, s
inline constexpr unsigned kTraceHdrTriggerTime = 2;   // R4 time of the first sample relative to the trigger, s
inline constexpr unsigned kTraceHdrTimeStamp = 3;     // u32 system time of the first sample, µs
inline constexpr unsigned kTraceHdrPreLength = 4;     // u32 bytes recorded before the trigger
inline constexpr unsigned kTraceHdrChannels = 5;      // 10 x {u16 ParID, u8 type, u8 0}

struct DrvTraceRecord;
// How the trigger variable's word becomes the R4 trigger value.
inline constexpr uint8_t kTraceReadUnsigned = 0;
inline constexpr uint8_t kTraceReadSigned = 1;
inline constexpr uint8_t kTraceReadR4 = 2;
// A trigger condition on the trigger value; may replace itself (the
// entering variants arm the plain check once the opposite held).
using TraceTriggerCheck = bool (*)(DrvTraceRecord& t, float x);

struct DrvTraceRecord {
  uint32_t trigger_status;  // kTraceTriggerSeen
  uint8_t state;            // ParID 129
  uint8_t trigger_event;    // 132
  uint16_t trigger_parid;   // 131
  float trigger_threshold;  // 133
  float trigger_window;     // 134
  uint8_t test_type;        // 136
  uint8_t unused17;
  uint16_t test_index;      // 140
  float t_trace;            // 141, s
  float t_sampling;         // 142, s
  float t_delay;            // 143, s; negative: pre-trigger history
  uint32_t max_data_length;  // 144
  uint32_t ring[kTraceBufferWords];
  uint32_t header[kTraceHeaderWords];
  I4Source trigger_source;  // the trigger variable at its width
  uint8_t trigger_read;     // kTraceRead*
  uint8_t unused_read[3];
  TraceTriggerCheck active_check;
  TraceTriggerCheck configured_check;  // of the trigger event; null for event 0
  uint32_t countdown;      // calls until the next sample
  uint32_t write_index;    // words
  uint32_t ring_size;      // words: channel count x capacity
  uint32_t read_start;     // words
  float upper;             // threshold + window
  float lower;             // threshold - window
  const uint8_t* channel_source[kTraceChannels];  // configured variables, null = cleared
  const uint8_t* channel[kTraceChannels + 1];     // the recorded ones; null ends the list
  uint16_t channel_parid[kTraceChannels];      // descriptor ParIDs, 0 = cleared
  uint8_t channel_type[kTraceChannels];        // descriptor types
  uint32_t delay_samples;  // post-trigger delay still to run
  uint32_t pre_samples;    // history samples still missing
  uint32_t channel_count;
  uint32_t remaining;      // samples still to take
  uint32_t total;          // samples of the recording (N)
  uint32_t history;        // history samples asked for
  uint32_t count;          // samples taken
  uint32_t divider;        // samples every `divider` base periods
  uint32_t upload_phase;
  uint8_t one_shot;        // command 289: the own trigger only reports
  uint8_t trigger_address; // the trigger variable is an address
  uint8_t unused_flags[2];
  uint32_t base_us;        // base time
  float base_s;
};
static_assert(offsetof(DrvTraceRecord, ring) == 36);
static_assert(offsetof(DrvTraceRecord, header) == 36 + kTraceBufferBytes);
static_assert(sizeof(DrvTraceRecord) % 4 == 0);

// Start values (drive start-up): idle, maximum data length 32768, base and
// sampling time = the drive cycle time, divider 1, the trigger variable the
// constant zero, the state function idle.
void init_trac_first();
// PLC simulation mode 1: the base time is the drive cycle time; any other
// mode: one eighth of it (the recorder runs after each sub-cycle).
void trace_init_plc_simulation(uint32_t mode);

// The current axis' trigger status bits, for ParID 179.
uint32_t trace_status_bits();

// The ParID rows of the trace.
std::span<const ParIdBinding> drv_trace_bindings();

}  // namespace drv
