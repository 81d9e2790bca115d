// Helpers shared by the parts of the POWERLINK stand-in: name parsing,
// records, state scripts, and the node services that plAction dispatches to.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "oz/plk.h"
#include "plk_state.h"

namespace oz {
namespace plk {

constexpr uint32_t kIdentTag = 0x504C0000u;       // "PL" in the high half of every ident
constexpr uint32_t kTreeHandleTag = 0x48540000u;  // "HT" in the high half of every tree handle
constexpr uint32_t kNodeMax = 253;                // highest node number
constexpr uint32_t kBroadcastNode = 255;
constexpr uint32_t kErrorReportNode = 252;
constexpr uint32_t kNodeChannel = 253;
constexpr uint32_t kErrorReportChannel = 252;
constexpr size_t kInterfaceNameMax = 31;
constexpr size_t kDataPointNameMax = 63;

// Reads a caller's name of 1..max characters, never beyond max + 1 of them.
bool read_name(const char* name, size_t max, std::string* out);

// Walks a name from left to right.
class Cursor {
 public:
  explicit Cursor(const std::string& text, size_t at = 0) : s_(text), i_(at) {}
  bool literal(const char* t) {
    const size_t n = std::strlen(t);
    if (s_.compare(i_, n, t) != 0) return false;
    i_ += n;
    return true;
  }
  // A decimal number of 1..9 digits without a leading zero (except "0").
  bool number(uint32_t* value);
  bool end() const { return i_ == s_.size(); }
  size_t at() const { return i_; }

 private:
  const std::string& s_;
  size_t i_;
};

inline uint32_t make_ident(uint32_t bus, uint32_t node) { return kIdentTag | (bus << 8) | node; }
inline uint32_t make_tree_handle(uint32_t bus, uint32_t node) {
  return kTreeHandleTag | (bus << 8) | node;
}

// An interface name the stack takes: 1..kInterfaceNameMax characters of
// A-Z a-z 0-9 _ and '.', not beginning with "KPD." (the drive-over-I/O
// interfaces' prefix).
bool valid_interface_name(const std::string& name);

// "<IF>.ST<n>" (n 1..253), optionally followed by "." and a module name when
// `module` is not null: the interface name, the node and the module ("" when
// none). The interface name is the text before the last ".ST<n>" that is
// followed by the end or by '.'.
bool parse_module_name(const std::string& text, std::string* interface_name, uint32_t* node,
                       std::string* module = nullptr);

// The state of a script begun at `start` at time `now`.
uint16_t script_state(const std::vector<uint16_t>& script, uint32_t step_us, uint64_t start,
                      uint64_t now);

template <typename T>
bool read_record(const void* buffer, uint32_t length, T* record) {
  if (buffer == nullptr || length < sizeof(T)) return false;
  std::memcpy(record, buffer, sizeof(T));
  return true;
}

template <typename T>
void write_record(void* buffer, const T& record) {
  std::memcpy(buffer, &record, sizeof(T));
}

uint32_t take_handle(PlkState& st);

// True when a node's device has any entry set.
inline bool has_device(const PlkDevice& d) {
  return d.power != nullptr || d.cycle != nullptr || d.frame != nullptr;
}

// True for the plAction codes the stand-in answers.
bool known_action(uint32_t code);

// True when a node's script state allows acyclic traffic.
bool acyclic_state(uint16_t state);

// ---- nodes (plk_nodes.cpp) ----

// Checks the nodes and data points of an interface's configuration.
bool valid_nodes(const PlkInterfaceConfig& config);
// Whether `point` may be added to the data points of `node`.
bool valid_node_data_point(const PlkNodeConfig& node, const PlkDataPointConfig& point);
// The same for a data point added to the interface itself.
bool valid_interface_data_point(const PlkInterfaceConfig& config, const PlkDataPointConfig& point);
// Builds the nodes of a new interface from its configuration (moved out of
// config.nodes), their scripts beginning at `now`.
void build_nodes(PlkInterface* i, uint64_t now);
// plState of a configured node.
uint16_t node_state(const PlkNode& n, uint64_t now);
// Station flags of node `node` (configured or not) of interface `i`.
uint32_t station_flags(const PlkInterface& i, uint32_t node);

// plAction services on records already read whole; each answers its
// status and writes *r only where its code says so (mutex held).
uint16_t action_node_value(PlkState& st, uint32_t device, PlActionNodeValue* r);
uint16_t action_data_point(PlkState& st, PlActionDataPoint* r);
uint16_t action_pdo_info(PlkState& st, PlActionPdoInfo* r);
uint16_t action_tree_prepare(PlkState& st, uint32_t device, PlActionTreeNode* r);
// Code 23 takes the mutex itself: the hardware tree has its own calls.
uint16_t action_pnp_plugged(uint32_t device, const PlActionPnpPlugged& r);

}  // namespace plk
}  // namespace oz
