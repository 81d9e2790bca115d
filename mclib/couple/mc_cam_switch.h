// The cam-controller programming of the digital cam switches: the entries
// that set up a drive cam-controller block (block type 21) for one switch
// track and write its switch records. A cam switch creates the block in the
// drive that carries the output; the block compares the master position with
// the first-on and last-on positions of the active record's switch points,
// repeated every interval from the start position.
//
// The checks here catch what the drive would take silently: a NaN or
// infinite switch position, period, hysteresis or a product with the master
// units factor that leaves the float range gives mcERR_INVALID_INPUT before
// any entry is built. Finite positions outside 0..2^31 drive units, or a last
// position below its first, are refused by the drive itself.
#pragma once

#include <cstdint>

#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_master_send.h"
#include "mc_move_list.h"

namespace mc {

inline constexpr uint16_t mcCAMCON_BLOCK_TYPE = 21;
inline constexpr uint8_t mcCAMCON_RECORDS = 5;       // records 0..4 in the drive
inline constexpr int32_t mcCAMCON_NO_PERIOD = 0x40000000;  // interval without any period

// Parameters of the cam-controller block.
enum CamconPar : uint8_t {
  kCamconMode = 0,         // u16: 0 off, 2 position cam, 18 position cam, positive direction only
  kCamconInput = 1,        // u16: master position ParID
  kCamconStart = 2,        // i32: start position, master drive units
  kCamconInterval = 3,     // i32: interval, master drive units
  kCamconOnDelay = 4,      // R4, s
  kCamconOffDelay = 5,     // R4, s
  kCamconFilter = 6,       // R4, s
  kCamconHysteresis = 7,   // R4, master drive units
  kCamconCount = 8,        // u16: allocation, then the points written
  kCamconIndex = 9,        // u16: point 1..count
  kCamconFirst = 10,       // R4: first-on position, drive units
  kCamconLast = 11,        // R4: last-on position, drive units
  kCamconValue = 12,       // u8: the block's output
  kCamconRecordWritten = 15,   // u8
  kCamconRecordSelected = 16,  // u8
  kCamconSelectionMode = 17,   // u8: 0 plain, 2 at once, 4 at the next interval boundary
  kCamconActiveRecord = 18,    // u8, read only
};

// Modes and selection modes written by the library.
inline constexpr uint16_t mcCAMCON_OFF = 0;
inline constexpr uint16_t mcCAMCON_POSITION = 2;
inline constexpr uint8_t mcCAMCON_SELECT_PLAIN = 0;
inline constexpr uint8_t mcCAMCON_SELECT_AT_ONCE = 2;
inline constexpr uint8_t mcCAMCON_SELECT_AT_BOUNDARY = 4;

// The ParID of parameter p of the cam controller of Vkl slot `slot` (0..7).
constexpr uint16_t camcon_par(uint16_t slot, uint8_t p) {
  return static_cast<uint16_t>(0x7800 + mcCAMCON_BLOCK_TYPE * 512 + 8 * p + slot);
}

// The switch intervals of a track: start position, interval and the
// selection mode later records use.
struct CamSwitchTiming {
  int32_t start;
  int32_t interval;
  uint8_t selection_mode;
};

// Start position and interval from the master and a period in its user
// units: a period above one drive unit gives the interval, else the
// master's period, else no period (mcCAMCON_NO_PERIOD, records switch at
// once). mcERR_INVALID_INPUT for a NaN or infinite period or an interval
// beyond the i32 range; 0 otherwise.
uint16_t cam_switch_timing(const McObj& master, float period, CamSwitchTiming* out);

// The switch points of one record, `first`/`last` in master user units, at
// most `max_points`: the points end at the first last-on position 0.
// mcERR_INVALID_INPUT when a point that would be written is not finite in
// drive units; 0 otherwise.
uint16_t check_switch_points(const float* first, const float* last, uint16_t max_points,
                             uint32_t factor);
// The entries of those points: cam index, first and last position each,
// then the cam count k - 1 at a point whose last-on position is 0; no count
// after `max_points` points (the count allocated stays).
void switch_point_entries(ListBuild& l, uint16_t slot, const float* first, const float* last,
                          uint16_t max_points, uint32_t factor);

// The track options: delays from ms, hysteresis from master user units.
// mcERR_INVALID_INPUT for a hysteresis that is not finite in drive units.
uint16_t check_track_options(float hysteresis, uint32_t factor);
void track_option_entries(ListBuild& l, uint16_t slot, uint32_t on_ms, uint32_t off_ms,
                          float hysteresis, uint32_t factor);

// A record selected: the selection mode first, since the drive applies a
// selection by the mode in force when the record is written (a selection
// in mode 0 is held and never taken).
void select_record_entries(ListBuild& l, uint16_t slot, uint8_t record, uint8_t selection_mode);

// The cam controller's first configuration: mode off, input ParID, start
// and interval, track options, every record allocated for `max_points`
// points, record 0 written with the switch points, selected and the mode
// `mode` (the list's command) last. The inputs are checked beforehand.
struct CamSwitchSetup {
  uint16_t slot;
  uint16_t input_par_id;
  CamSwitchTiming timing;
  uint32_t on_ms;
  uint32_t off_ms;
  float hysteresis;
  uint32_t factor;
  const float* first;
  const float* last;
  uint16_t max_points;
  uint16_t mode;
};
void camcon_config_entries(ListBuild& l, const CamSwitchSetup& s);

// A later record: selection mode plain (held while the record is written),
// the record written with its switch points, then selected with
// `selection_mode` (the list's command).
void camcon_record_entries(ListBuild& l, uint16_t slot, uint8_t record, const float* first,
                           const float* last, uint16_t max_points, uint32_t factor,
                           uint8_t selection_mode);

// The next record an update writes after `written`: 1, 2, 3, 0, 1, ...
// (0 after 3 and 4), the one after it when that is the active record.
uint8_t next_switch_record(uint8_t written, uint8_t active);

// "FB DIO: parameter ID of output" of a module's channel 1..10.
constexpr uint16_t cam_switch_output_par(uint8_t module, uint8_t channel) {
  return static_cast<uint16_t>(5776 + 8 * (channel - 1) + module);
}
inline constexpr uint16_t mcPARID_CONSTANT_ZERO = 292;

// The drive blocks of one cam switch and their wiring to the output, at
// the start of the first configuration: the cam controller, the logic block
// and the variable block created, ParID 97 = 2 for hardware types 5, 6 and
// 9 with channel 1..4, the output configuration of the module for every
// type except 12, the output following the logic block's result, the logic
// block (mode 8) combining the cam controller's value with the enable mask
// in the variable block. Module and channel are checked beforehand.
struct CamSwitchWiring {
  uint16_t camcon_slot;
  uint16_t logic_slot;
  uint16_t variable_slot;
  uint8_t hw_kind;
  uint8_t module;
  uint8_t channel;
  uint32_t enable_mask;
};
constexpr uint16_t logic_par(uint16_t slot, uint8_t p) {
  return static_cast<uint16_t>(0x7800 + 6 * 512 + 8 * p + slot);
}
constexpr uint16_t variable_par(uint16_t slot, uint8_t p) {
  return static_cast<uint16_t>(0x7800 + 8 * 512 + 8 * p + slot);
}
void cam_switch_wiring_entries(ListBuild& l, const CamSwitchWiring& w);
// The output's part of it: ParID 97 = 2 for hardware types 5, 6 and 9 with
// channel 1..4, the module's output configuration except for type 12.
void cam_switch_output_config_entries(ListBuild& l, uint8_t hw_kind, uint8_t module,
                                      uint8_t channel);

// Switching off: cam controller mode 0 and value 0, the output connected to
// the constant zero.
void camcon_off_entries(ListBuild& l, uint16_t slot, uint8_t module, uint8_t channel);

// The output configuration mask of a digital output channel 1..10, 0 for
// any other channel.
uint16_t cam_switch_output_mask(uint8_t channel);

// The switch points `from` .. of one record as cam index, first and last
// position, ending before the first last-on position 0 or after
// `max_points` points, or before a point once the list holds more than
// `list_limit` entries. The index at which it stopped.
uint16_t switch_point_run(ListBuild& l, uint16_t slot, const float* first, const float* last,
                          uint16_t from, uint16_t max_points, uint32_t factor,
                          uint16_t list_limit);
// The number of points of a record: those before the first last-on 0.
uint16_t switch_point_count(const float* last, uint16_t max_points);

// A master position in user units as a position in drive units (rounded to
// the nearest unit): mcERR_INVALID_INPUT when it is not finite or leaves the
// i32 range.
uint16_t master_drive_position(const McObj& master, float position, int32_t* out);

// The ParList of a cam switch's drive: taken with the object lock (false
// while one is refused), given back, sent, and its answer (1 done, -1
// failed, 0 not yet; the ParList lock goes back with the answer).
bool take_switch_list(McObj* o, uint8_t* token);
void release_switch_list(McObj* o, uint8_t* token);
// send_par_list (format 254, flags 0x8000, the library's action) and the
// object lock given back: the McNcaction result.
uint16_t post_switch_list(MOVIQAXIS_typ* axis, McObj* o, uint16_t count, uint16_t count_word,
                          uint16_t fb);
int switch_list_answer(McObj* o, uint8_t* token);

// The master send engine's steps 2..5 for a cam switch block: the request
// bound to the block's fields (LatchedMaster, Step, MasterChannel,
// MasterChannelKind, MasterListToken, SendToken, ReceiveToken, Enable,
// BusyInternal) and the carrier drive's ParList token. The engine's result.
template <class B>
uint16_t cam_switch_master_send(B* b, MOVIQAXIS_typ* carrier, uint8_t* carrier_token,
                                uint16_t par_id, uint16_t fb, uint16_t* error) {
  MasterSendRequest r{};
  r.master = b->LatchedMaster;
  r.slave = carrier;
  r.par_id = par_id;
  r.step = b->Step;
  r.send_index = b->MasterChannel;
  r.receive_index = b->MasterChannelKind;
  r.master_list_token = b->MasterListToken;
  r.slave_list_token = *carrier_token;
  r.send_token = b->SendToken;
  r.receive_token = b->ReceiveToken;
  r.enable = b->Enable;
  r.command = 1;
  r.latched_command = 1;
  r.busy = b->BusyInternal;
  const uint16_t result = MasterSendInit(&r, fb);
  b->Step = r.step;
  b->MasterChannel = r.send_index;
  b->MasterChannelKind = r.receive_index;
  b->MasterListToken = r.master_list_token;
  *carrier_token = r.slave_list_token;
  b->SendToken = r.send_token;
  b->ReceiveToken = r.receive_token;
  *error = r.error_id != 0 ? r.error_id : mcERR_PAR_LIST_TRANSFER;
  return result;
}

// The call of a cam switch block: the steps run one after the other while
// a step changes the step number and does not wait (kRun), and the call
// ends at the first that waits (kEnd).
enum class SwitchNext { kRun, kEnd };
inline constexpr uint8_t mcCAMSWITCH_ERROR_STEP = 255;

template <class B>
struct SwitchCall {
  B* b;
  uint16_t trace = 0;
  bool error_now = false;  // the error arose in this call
};

// An error: step 255 with the error traced.
template <class B>
SwitchNext switch_fail(SwitchCall<B>& c, uint16_t error) {
  c.b->ErrorNumber = error;
  c.b->Step = mcCAMSWITCH_ERROR_STEP;
  c.trace = McTraceFbError;
  c.error_now = true;
  return SwitchNext::kRun;
}

// An error once lists may have reached the drive: the switch goes off
// first (step `off_step`), the error shows after it.
template <class B>
SwitchNext switch_fail_after_off(SwitchCall<B>& c, uint16_t error, uint8_t off_step) {
  c.b->PendingError = error;
  c.b->Step = off_step;
  return SwitchNext::kRun;
}

// Step 255 once the locks went back: the error stays while Enable is TRUE,
// and shows for at least the call in which it arose.
template <class B>
SwitchNext switch_error_step(const SwitchCall<B>& c) {
  B* b = c.b;
  if (b->ErrorNumber == 0) b->ErrorNumber = b->PendingError;
  if (b->Enable != 0 || c.error_now) return SwitchNext::kEnd;
  b->ErrorNumber = b->PendingError = 0;
  b->ErrorInternal = 0;
  b->Step = 0;
  return SwitchNext::kRun;
}

// The read set-up's answer: ready → `working`; released (Enable FALSE),
// refused or failed → the locks back (`release`) and the switch off
// (`off`), which then reports the set-up's error (none when released, 29230
// when refused). The configuration is in the drive by then.
template <class B, class Release>
SwitchNext switch_read_answer(SwitchCall<B>& c, uint16_t answer, uint16_t error, uint8_t working,
                              uint8_t off, Release release) {
  switch (answer) {
    case mcCYC_READY:
      c.b->Step = working;
      return SwitchNext::kRun;
    case mcCYC_RELEASED:
      error = 0;
      break;
    case mcCYC_REFUSED:
      error = mcERR_PAR_LIST_TRANSFER;
      break;
    case mcCYC_ERROR:
      break;
    default:
      return SwitchNext::kEnd;
  }
  release(c.b);
  return switch_fail_after_off(c, error, off);
}

// The frame of a call: nothing while Enable, Busy and Error are all FALSE
// (false); the network check of both drives (a failure gives the locks
// back with `release`), the steps by `run`, the trace of an error and the
// internal Error/Busy by the error number. The caller then copies its
// outputs.
template <class B, class Release, class Run>
bool run_switch_frame(B* b, MOVIQAXIS_typ* carrier, uint16_t fb, Release release, Run run) {
  if (b->Enable == 0 && b->Busy == 0 && b->Error == 0) return false;
  SwitchCall<B> c{b};
  bool lost = false;
  if (b->Step != 0 && checkNWStatus(carrier, b->LatchedMaster, &b->BusyInternal,
                                    &b->ErrorInternal, &b->ErrorNumber, &b->Step, nullptr) == 0) {
    release(b);
    lost = true;
    c.trace = McTraceFbError;
  }
  // The bound keeps a fault from looping for ever.
  for (int guard = 0; !lost && guard < 32; ++guard) {
    const uint8_t before = b->Step;
    if (run(c) == SwitchNext::kEnd || b->Step == before) break;
  }
  if (c.trace != 0) writeNetTraceInfo(c.trace | (uint32_t{fb} << 16), carrier, b->ErrorNumber);
  if (b->ErrorNumber != 0) {
    b->ErrorInternal = 1;
    b->BusyInternal = 0;
  }
  return true;
}

// One value a cam switch reads back cyclically (1 byte).
struct SwitchReadItem {
  uint16_t par_id;
  uint16_t* image_offset;
  uint8_t* record;
};
// The read set-up's steps 6..8 for a cam switch block: bound to the
// block's Step, ErrorNumber, CyclicToken, Enable and BusyInternal and the
// carrier drive's ParList token. The set-up's answer; *error with
// mcCYC_ERROR.
template <class B, size_t N>
uint16_t cam_switch_cyclic_read(B* b, MOVIQAXIS_typ* carrier, uint8_t* carrier_token,
                                const SwitchReadItem (&items)[N], uint16_t fb,
                                uint16_t* error) {
  static_assert(N <= mcCYC_ENTRIES);
  CyclicChannelRequest q{};
  q.axis_input = carrier;
  q.axis = carrier;
  q.ErrorID = b->ErrorNumber;
  q.step = b->Step;
  for (size_t i = 0; i < N; ++i) {
    q.entries[i].par_id = items[i].par_id;
    q.entries[i].size = 1;
    q.entries[i].image_offset = items[i].image_offset;
    q.entries[i].record = items[i].record;
  }
  q.cycl_token = b->CyclicToken;
  q.par_list_token = *carrier_token;
  q.enable = b->Enable;
  q.latched_command = 1;
  q.busy = b->BusyInternal;
  const uint16_t answer = CyclicReadInit(&q, fb);
  b->Step = q.step;
  b->CyclicToken = q.cycl_token;
  *carrier_token = q.par_list_token;
  *error = q.ErrorID != 0 ? q.ErrorID : mcERR_PAR_LIST_TRANSFER;
  return answer;
}

}  // namespace mc
