// State of the POWERLINK stand-in of one controller, and the calls the
// kernel makes into it. It holds no kernel pointer and needs no kernel
// header, so that the kernel can own it as a member.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "oz/plk.h"

namespace oz {

class Kernel;

struct PlkInterface {
  PlkInterfaceConfig config;
  uint64_t script_start_us = 0;  // simulated time at which its state script began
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
};

enum class PlkAcycKind : uint8_t { node, broadcast, error_report };

struct PlkAcycChannel {
  std::string name;
  PlkAcycKind kind = PlkAcycKind::node;
  uint32_t bus = 0;
  uint32_t node = 0;
  uint32_t mode = 0;
  std::deque<std::vector<uint8_t>> received;  // frames for plAcycRead, oldest first
};

struct PlkState {
  std::vector<PlkInterface> interfaces;  // in the order they were added
  bool time_available = false;
  std::map<uint32_t, PlkCyclicEntry> cyclic;   // by handle = creation order
  std::map<uint32_t, PlkAcycChannel> acyclic;  // by handle
  uint32_t next_handle = 1;                    // cyclic and acyclic handles, never 0

  PlkInterface* interface_by_name(const std::string& name);
  PlkInterface* interface_by_bus(uint32_t bus);
  // Nodes are not modelled yet: none is configured.
  bool node_configured(uint32_t bus, uint32_t node) const;
};

// The stand-in's state of a kernel (mutex held).
PlkState& plk_state_locked(Kernel* k);
// The cyclic copies of a task class (mutex held): inputs at the cycle start,
// before the class's programs run; outputs at the cycle end, after them.
void plk_cycle_start_locked(Kernel* k, uint32_t task_class);
void plk_cycle_end_locked(Kernel* k, uint32_t task_class);

}  // namespace oz
