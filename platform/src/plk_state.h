// State of the POWERLINK stand-in of one controller, and the calls the
// kernel makes into it. It holds no kernel pointer and needs no kernel
// header, so that the kernel can own it as a member.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "oz/plk.h"
#include "oz/taskclass.h"

namespace oz {

class Kernel;

struct PlkNode {
  PlkNodeConfig config;
  // The state script it walks now: the configured one from when the
  // interface was added, or one the harness set later.
  std::vector<uint16_t> script;
  uint32_t step_us = 0;
  uint64_t script_start_us = 0;
  std::vector<uint8_t> input;        // from the node: read by 'I' entries
  std::vector<uint8_t> output;       // to the node: written by 'Q' and 'R' entries
  bool tree_prepared = false;        // plAction 25 was asked for its tree handle
  std::vector<std::string> plugged;  // hardware-tree names entered by plAction 23
  PlkDevice device;                  // the station's own code, if any
  bool device_on = false;
};

struct PlkInterface {
  PlkInterfaceConfig config;          // its nodes are held in `nodes`, not in config.nodes
  uint64_t script_start_us = 0;       // simulated time at which its state script began
  std::map<uint32_t, PlkNode> nodes;  // by node number
  bool broadcast_pending = false;     // a broadcast frame waits for the next cycle end
  uint64_t device_cycles = 0;         // POWERLINK cycles its devices have run
  std::vector<PlkNode*> device_runs;  // the devices of the running cycle (kept, not reallocated)
};

enum class PlkEntryKind : uint8_t {
  system_time,  // "%ID.SYSTIME": the µs counter, written at each cycle start
  input,        // "%IBPL...": node input image bytes, written at each cycle start
  output,       // "%QBPL..." / "%RBPL...": taken at each cycle end into the node output image
  net_time      // "%IDPL....NETTIME": the node's network time, written at each cycle start
};

struct PlkCyclicEntry {
  std::string name;
  PlkEntryKind kind = PlkEntryKind::system_time;
  uint32_t task_class = 0;
  uint8_t* buffer = nullptr;
  uint32_t bus = 0;  // node entries only
  uint32_t node = 0;
  uint32_t offset = 0;  // image offset of input / output entries
  uint32_t length = 4;  // bytes the buffer takes
  PlkNode* at = nullptr;  // the node of an input / output entry (PlkState::entries_of)
};

// An answer on its way to a channel: readable from `due_us` on.
struct PlkArrival {
  uint64_t due_us = 0;
  std::vector<uint8_t> frame;
};

struct PlkAcycChannel {
  std::string name;
  PlkChannelKind kind = PlkChannelKind::node;
  uint32_t bus = 0;
  uint32_t node = 0;  // the name's node number (255 or 252 for the other kinds)
  uint32_t mode = 0;
  std::deque<PlkArrival> received;  // in the order given; only the first may be read
};

struct PlkState {
  std::vector<PlkInterface> interfaces;  // in the order they were added
  bool time_available = false;
  std::map<uint32_t, PlkCyclicEntry> cyclic;   // by handle = creation order
  std::map<uint32_t, PlkAcycChannel> acyclic;  // by handle
  std::set<uint32_t> withheld_actions;         // plAction codes answered as not offered
  uint32_t next_handle = 1;                    // cyclic and acyclic handles, never 0
  // The cyclic entries of each task class in handle order, with their
  // nodes, which the cycle copies walk; made anew on the first cycle after
  // an entry or an interface was added or deleted (`entries_changed`).
  std::array<std::vector<PlkCyclicEntry*>, OZ_TASKCLASS_COUNT + 1> class_entries;
  bool entries_changed = true;

  PlkInterface* interface_by_name(const std::string& name);
  PlkInterface* interface_by_bus(uint32_t bus);
  PlkNode* node(uint32_t bus, uint32_t node);
  const std::vector<PlkCyclicEntry*>& entries_of(uint32_t task_class);
  bool node_configured(uint32_t bus, uint32_t node) { return this->node(bus, node) != nullptr; }
};

// The stand-in's state of a kernel (mutex held).
PlkState& plk_state_locked(Kernel* k);
// The cyclic copies of a task class (mutex held): inputs at the cycle start,
// before the class's programs run; outputs at the cycle end, after them,
// when also the broadcast frame of the interface whose bus is the class
// leaves.
void plk_cycle_start_locked(Kernel* k, uint32_t task_class);
// The POWERLINK cycles of the devices on the interfaces whose bus is the
// class that have come due (mutex held; released while a device runs).
void plk_devices_cycle_locked(Kernel* k, uint32_t task_class);
void plk_cycle_end_locked(Kernel* k, uint32_t task_class);

}  // namespace oz
