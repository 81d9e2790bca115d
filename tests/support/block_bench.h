// The block bench: a test double of the manager side for function-block
// tests. It holds one drive channel with its axis and virtual axis, their
// NC object headers, object data records and axis objects, as the manager
// and the axis start-up leave them once the axis is ready for blocks, and
// binds the library to them. The manager's library entry is scripted: every
// NC action a block issues is recorded and answered as the test says, and
// parameter lists, ParID service requests and stops end when the test
// completes them; data types and lengths of ParIDs come from a descriptor
// table the test fills.
// The drive's status (controller on, movement status, in position, actual
// velocity) and the simulated time are set by the test. Block errors and
// trace events are recorded.
//
// One bench at a time: it takes over the library's globals while it lives.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "mc_globals.h"
#include "mc_list.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"

namespace fixtures {

// One NC action a block issued.
struct BenchAction {
  MOVIQAXIS_typ* axis;
  uint16_t subject;
  uint16_t action;
  uint16_t fb;
  uint16_t result;  // the answer the block got
  // A parameter list: its entries, format and flags as sent.
  std::vector<ParListEntry> entries;
  uint16_t format = 0;
  uint16_t flags = 0;
  uint16_t requested_par_id = 0;  // a ParID read
  std::vector<uint16_t> read_par_ids;  // a read list (format 0): its ParIDs
};

// The ParIDs of a list's entries as sent, and an entry's 4-byte value.
std::vector<uint16_t> par_ids(const BenchAction& list);
float entry_f32(const ParListEntry& e);
int32_t entry_i32(const ParListEntry& e);

// One event the library traced.
struct BenchTrace {
  MOVIQAXIS_typ* axis;  // null for the network-global object
  uint16_t event;
  uint16_t fb;
  uint32_t info;
};

enum class ListOutcome : uint8_t { kDone, kError, kRefused };

struct BenchOptions {
  int32_t period = 0;    // drive units, 0 none
  uint32_t factor = 1;   // drive units per user unit
  float max_speed = 100000.0f;  // drive units/s, both directions
  float max_acc = 400000.0f;    // drive units/s^2, acceleration and deceleration
  float basis_speed = 50000.0f;
  float basis_acc = 200000.0f;
};

class BlockBench;

// The bench's drive channel with a POWERLINK telegram set up, as the axis
// start-up leaves it: both axis objects reach the channel's POWERLINK
// layout through `entry`, which the caller keeps while the bench lives.
void plk_telegram_up(BlockBench& bench, mc::McModEntry& entry);

class BlockBench {
 public:
  explicit BlockBench(const BenchOptions& options = {});
  BlockBench(const BlockBench&) = delete;
  BlockBench& operator=(const BlockBench&) = delete;
  ~BlockBench();

  MOVIQAXIS_typ* real();
  MOVIQAXIS_typ* virt();
  static mc::McObj* obj(MOVIQAXIS_typ* axis);
  // The manager's object data record of the axis.
  static uint8_t* data(MOVIQAXIS_typ* axis);
  NcList* list();

  // ---- the manager ----
  // The next `times` calls of subject/action answer `result` (0 accepts;
  // non-zero results leave everything as it was).
  void answer(uint16_t subject, uint16_t action, uint16_t result, uint32_t times = 1);
  const std::vector<BenchAction>& actions() const { return actions_; }
  // The actions with this subject and action.
  std::vector<BenchAction> actions(uint16_t subject, uint16_t action) const;
  void clear_actions() { actions_.clear(); }
  // Ends the axis's accepted parameter list: done copies the values into
  // their shadows (format 255) and reports all entries transferred.
  void complete_list(MOVIQAXIS_typ* axis, ListOutcome outcome);
  // Answers the axis's outstanding ParID read with a 4-byte value.
  void answer_read(MOVIQAXIS_typ* axis, int32_t value);
  // Ends the axis's accepted ParID service request (reads, writes, either as
  // text): the answer word becomes `answer` (the echoed ParID, or 0xFFFF).
  void answer_service(MOVIQAXIS_typ* axis, uint16_t answer);
  // The manager's ParID descriptor table: the data type and length of a
  // ParID, given by 165/268 on an axis and by the parameter-structure entry's
  // 16/268 (0xFFFF and 0xFFFF for a ParID not described).
  void describe(uint16_t par_id, uint16_t type, uint16_t length);
  // The ParIDs of the parameter-structure entry's information requests, and
  // the FB number each came with.
  const std::vector<std::pair<uint16_t, uint16_t>>& info_requests() const { return infos_; }
  // The library's data-object request record (68 bytes). The parameter-
  // structure entry's 301/341 is recorded as an action without axis and
  // answered as answer() says; an accepted one clears the record's answer
  // (ident, done, error and error record), which the test then sets.
  uint8_t* data_obj_request();
  // Answers the axis's outstanding ParID write: the echoed ParID, or 0xFFFF
  // when the drive refused it.
  static void answer_write(MOVIQAXIS_typ* axis, bool accepted);
  // The manager's stop command of the axis ends: it clears the stop
  // variant, the commanded-stop byte and the stop-configuration lock.
  void finish_stop(MOVIQAXIS_typ* axis);
  // A controller-on action switches the controller on at once.
  bool controller_follows = true;
  // Answers an entry of the axis's accepted read list (format 0): the value
  // goes to the entry's destination.
  void answer_list_read(MOVIQAXIS_typ* axis, uint16_t par_id, const void* value, uint8_t length);

  // ---- the network-global object and the error lists ----
  ncNET_GLOBAL* net_global();
  NcObjRecord* net_global_header();
  // Enters a record into an object's error list (the section shows the
  // counts and the oldest record); subject 1 action 257 acknowledges the
  // oldest, action 271 starts its text (the test then sets the section's
  // done word or status).
  void push_error(NcObjRecord* object, const NcErrRecord& record);
  // The library's text request record and the calls of the manager's text
  // entry (the test then sets the request's lines or status).
  mc::McMsgTextRecord* msg_text();
  uint32_t text_calls() const { return text_calls_; }

  // ---- the drive ----
  // A movement runs: movement status word set, not in position.
  static void drive_moving(MOVIQAXIS_typ* axis);
  // The movement ended at its target: movement status 0, in position.
  static void drive_at_target(MOVIQAXIS_typ* axis);
  // The actual velocity (drive units/s), also as the last non-zero one.
  static void drive_velocity(MOVIQAXIS_typ* axis, float velocity);

  // ---- time ----
  // Simulated time passes: the NcList time word counts 10,000 µs units.
  void advance_us(uint32_t us);

  // ---- what the library reported ----
  const std::vector<BenchTrace>& traces() const { return traces_; }
  std::vector<uint16_t> errors(MOVIQAXIS_typ* axis) const;
  std::vector<uint16_t> net_global_errors() const;

 private:
  struct Records;
  static uint16_t action_entry(void* object, uint16_t subject, uint16_t action, uint16_t fb);
  static void trace_entry(NcList* list, NcObjRecord* const* handle, uint8_t kind, uint16_t event,
                          uint16_t fb, uint32_t info, uint32_t reserved);
  static uint16_t error_entry(NcList* list, NcObjRecord* const* handle, const NcErrRecord* rec);
  static void text_entry(NcList* list, NcMsgTextRequest* request, uint32_t mode);
  void show_errors(NcObjRecord* object);
  uint16_t on_action(NcObjRecord* header, uint16_t subject, uint16_t action, uint16_t fb);
  static uint16_t par_struct_entry(NcList* list, void* request, uint32_t value, uint16_t subject,
                                   uint16_t action, uint16_t fb);
  void describe_into(uint16_t par_id, uint16_t* type, uint16_t* length) const;

  std::unique_ptr<Records> r_;
  std::map<std::pair<uint16_t, uint16_t>, std::deque<uint16_t>> answers_;
  std::vector<BenchAction> actions_;
  std::vector<BenchTrace> traces_;
  std::map<const NcObjRecord*, std::vector<uint16_t>> errors_;
  std::map<uint16_t, std::pair<uint16_t, uint16_t>> descriptors_;
  std::vector<std::pair<uint16_t, uint16_t>> infos_;
  std::map<NcObjRecord*, std::deque<NcErrRecord>> lists_;
  uint32_t text_calls_ = 0;
  uint32_t time_rest_us_ = 0;
  mc::McGlobals saved_;
};

}  // namespace fixtures
