// Drives on POWERLINK nodes for tests of the manager's start-up: each one
// answers on the stack's acyclic channel of its module as a drive does
// (ParIDs 1050 and 1051 change its boot state, 1052 and 1054 report it and
// its burn status, other ParIDs give scripted values) and reports a node
// state. Bound into an NcList's POWERLINK functions, they take the place of
// the stack: a read that finds no answer yet costs the caller one tick of
// the simulated clock (and moves the list's OS tick copy with it). Writes
// on the broadcast channel (handle kBroadcastHandle) reach the boot loader
// of every drive that has one and are never answered; the channel's state
// shows a frame pending for a number of reads after each write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "drive/node/node_boot.h"
#include "moviq/nc_list.h"

namespace fixtures {

struct PlkDrive {
  uint16_t boot_state = 32;
  uint16_t after_reset = 16;    // what 1050 leaves
  uint16_t after_start = 32;    // what 1051 leaves
  bool reset_silently = false;  // 1050 resets the drive before it answers
  uint32_t failed_reads = 0;    // 1052 reads answered with an error first
  uint8_t burn_status = 0;
  // Read answers of other ParIDs, one per read; the last one repeats.
  std::map<uint16_t, std::vector<uint32_t>> values;
  // ParIDs answered with a drive error before anything else (by default a
  // drive without the compact identification data).
  std::map<uint16_t, uint16_t> refused{{1438, 1}};
  // ParIDs whose requests the stack fails to send (plAcycWrite's error).
  std::set<uint16_t> send_fails;
  // Called after the boot loader served a SW reset.
  std::function<void(PlkDrive&)> on_reset;
  // The node state: `state_before` until the tick `state_until`, then `state_after`.
  uint16_t state_before = 5;
  uint16_t state_after = 5;
  uint32_t state_until = 0;

  struct Request {
    uint16_t par_id;
    uint8_t kind;  // 1 write, 0 read
    std::vector<uint8_t> data;
  };
  std::vector<Request> requests;
  std::vector<uint16_t> par_ids() const;

  // A drive with a boot loader: the node's boot-loader and identity layer
  // answers what it serves (boot states included), without refusals of
  // its own; the rest as above.
  bool with_boot_loader = false;
  drv::node::NodeBoot boot;
  void boot_loader(const drv::node::NodeBootConfig& config) {
    with_boot_loader = true;
    refused.clear();
    drv::node::node_boot_power_on(&boot, config);
  }

  // The pending answer.
  std::array<uint8_t, 256> response{};
  uint32_t response_length = 0;
};

// The drives of the modules of one NcList, each on the acyclic handle (and
// node ident) 100 + its index in the list. Binds the list's POWERLINK
// functions while it lives.
class PlkDrives {
 public:
  explicit PlkDrives(NcList* list);
  ~PlkDrives();
  PlkDrives(const PlkDrives&) = delete;
  PlkDrives& operator=(const PlkDrives&) = delete;

  PlkDrive& drive(uint32_t index) { return drives_[kHandleBase + index]; }
  // The handles in the order their drives received requests.
  const std::vector<uint32_t>& order() const { return order_; }
  // What plAction 13 answers for every node.
  uint32_t node_value = 0x00010203;
  static constexpr uint32_t kHandleBase = 100;
  // The broadcast channel: its handle, the ident plAction GET_IDENT gives
  // for "PL<bus>/255", the frames written to it (sequence byte, ParID) and
  // the reads of its state that show each one pending.
  static constexpr uint32_t kBroadcastHandle = 99;
  static constexpr uint32_t kBroadcastIdent = 0x504C01FF;
  struct BroadcastFrame {
    uint8_t sequence;
    uint16_t par_id;
    uint32_t time_us;  // of the list's µs clock when it was written
  };
  std::vector<BroadcastFrame> broadcasts;
  uint32_t broadcast_pending_reads = 0;

 private:
  static uint16_t write(uint32_t handle, const void* message, uint32_t length, uint32_t* written);
  static uint16_t read(uint32_t handle, void* buffer, uint32_t length, uint32_t* read_length);
  static uint16_t state(uint32_t ident);
  static uint16_t action(uint32_t device, uint32_t code, void* buffer, uint32_t length);

  NcList* list_;
  uint32_t pending_left_ = 0;
  std::map<uint32_t, PlkDrive> drives_;
  std::vector<uint32_t> order_;
};

}  // namespace fixtures
