// A small NcList built by the list build itself, for tests of the manager
// parts that work on it: one POWERLINK or drive-over-I/O interface per
// interface index the modules name ("IF<i>" and "KPD<i>"), per module its
// record and nine objects with their user structures, error sections and
// error FIFOs, and deployment records added afterwards that name objects.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "moviq/moviq_axis.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_list.h"

// Error records compare and print as a whole in tests.
inline bool operator==(const NcErrRecord& a, const NcErrRecord& b) {
  return a.par_id == b.par_id && a.error == b.error && a.info == b.info;
}
inline std::ostream& operator<<(std::ostream& os, const NcErrRecord& r) {
  return os << "{" << r.par_id << ", " << r.error << ", " << r.info << "}";
}

namespace fixtures {

struct FixtureModule {
  uint16_t if_code = 0x8001;  // POWERLINK, or 0x8081 drive over I/O
  uint8_t node = 1;
  uint8_t if_index = 0;
};

class NcListFixture {
 public:
  explicit NcListFixture(const std::vector<FixtureModule>& modules, uint16_t man_version = 0x5082);
  NcListFixture(const NcListFixture&) = delete;
  NcListFixture& operator=(const NcListFixture&) = delete;
  ~NcListFixture();

  NcList* list() { return list_; }
  // The record of the i-th module given to the constructor.
  NcModRecord* module(size_t i);
  // Type ncAXIS, ncV_AXIS or ncMODULE, channel 0..2.
  NcObjRecord* object(size_t module, uint16_t type, uint16_t channel);
  MOVIQAXIS_typ* axis(size_t module, uint16_t type, uint16_t channel);

  // A deployment record that names `object` (its deployment pointer is set)
  // and, when not empty, the init-parameter module `init_module`.
  NcDeplRecord* add_depl(NcObjRecord* object, const std::string& init_module);

 private:
  std::vector<FixtureModule> given_;
  std::vector<uint8_t> cfg_;
  NcCfgSummary summary_{};
  std::vector<uint32_t> block_;  // the NcList, 4-aligned
  NcList* list_ = nullptr;
  std::vector<NcDeplRecord> depl_;
  std::vector<uint32_t> marked_;
  std::deque<std::string> texts_;
};

// Creates the list's critical section `which` under `name` in a booted
// controller; one task holds it for 1 ms while a second runs `request`.
// Returns what `unchanged` answered while the section was still held.
bool unchanged_while_held(NcList* list, NcCritSectionIndex which, const char* name,
                          const std::function<void()>& request,
                          const std::function<bool()>& unchanged);

// Runs `body` in phase 0 of a booted controller, once the idle task's
// message FIFO of `list` ("MoviqMsgFifo", 8 messages) exists.
void with_idle_fifo(NcList* list, const std::function<void()>& body);

// The records of an object's error list in order: the displayed one, then
// those in its FIFO.
std::vector<NcErrRecord> error_list(const NcObjRecord* object);

// An ordinary command put into the object's record as the dispatcher
// queues it.
inline void queue_command(NcObjRecord* object, uint16_t command, uint16_t argument,
                          uint8_t mode = 0) {
  object->cmd = {};
  object->cmd.semaphore = 1;
  object->cmd.pending = 1;
  object->cmd.command = command;
  object->cmd.argument = argument;
  object->cmd.mode = mode;
}

}  // namespace fixtures
