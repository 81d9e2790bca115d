// Test fixtures for the drive firmware: a configuration record with its
// interface and node descriptors and node buffers as the manager lays them
// out, a stand-in manager published in the OS anchor chain whose ncalloc
// hands the record out, and a fresh load of the module's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "moviq/kpd_records.h"
#include "oz/vc.h"

namespace drvtest {

// The buffers of one node as the manager lays them out in a channel block:
// the to-drive frame, its cyclic data 12 bytes after it, the from-drive frame
// 32 bytes after the to-drive frame with its cyclic data inside; then the
// node's mailbox.
struct NodeBuffers {
  CycFrameToDrv to_drv;
  uint8_t to_drv_cyc[kpdCYC_DATA_IN_FRAME];
  CycFrameFrDrv fr_drv;
  AcycMailbox mailbox;
};
static_assert(offsetof(NodeBuffers, to_drv_cyc) == 12);
static_assert(offsetof(NodeBuffers, fr_drv) == 32);

// A configuration record of interfaces with the given node numbers, for
// task class 1.
class TestKpdConfig {
 public:
  explicit TestKpdConfig(const std::vector<std::vector<uint16_t>>& node_numbers,
                         uint32_t cycle_time_us = 1000);
  TestKpdConfig(const TestKpdConfig&) = delete;
  TestKpdConfig& operator=(const TestKpdConfig&) = delete;

  KpdNcCfg cfg{};
  uint32_t system_time_us = 0;  // the manager's system time the record points to
  std::vector<KpdIfDesc> ifs;
  std::vector<std::vector<KpdNodeDesc>> nodes;
  std::vector<std::vector<NodeBuffers>> buffers;
  std::vector<std::vector<uint8_t>> broadcast;
};

// A manager published in the anchor chain: its ncalloc answers `answer` and,
// when that is 0, hands out `cfg` for the record of the build under test
// (0x8000, 0xFFFF, 0xFFF1 or, drive-over-I/O, 0xFFF0, 1); any other request
// is answered 10600.
class FakeManager {
 public:
  FakeManager(oz::Controller& vc, KpdNcCfg* cfg, uint16_t answer = 0);
  ~FakeManager();
  FakeManager(const FakeManager&) = delete;
  FakeManager& operator=(const FakeManager&) = delete;

  struct Request {
    uint16_t interface_code, node, type, index;
  };
  // Every ncalloc request so far.
  static const std::vector<Request>& requests();

 private:
  uint8_t* anchor_;
  alignas(4) uint8_t element_[62] = {};
};

// Puts the drive module's state back to that of a freshly loaded module.
void reset_drive_module();

// Starts the drive module as the manager does: loaded afresh in a controller
// of its own (task class 1 of `cycle_us`), booted, found through the anchor
// chain, and its start function called with a record of these nodes. The
// owners given are released first (the manager, the controller, the record,
// in that order) and then hold the new ones. The start function's answer.
uint16_t start_drive_module(const std::vector<std::vector<uint16_t>>& node_numbers,
                            uint32_t cycle_us, std::unique_ptr<TestKpdConfig>* config,
                            std::unique_ptr<oz::Controller>* vc,
                            std::unique_ptr<FakeManager>* manager);

// The logbook entries whose text is `text`.
std::vector<oz::LogEntry> entries_with_text(const oz::Controller& vc, const std::string& text);

}  // namespace drvtest
