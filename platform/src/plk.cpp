// The POWERLINK stack stand-in: interfaces with scripted states, identities,
// the plAction codes the package asks, cyclic entries and acyclic channels.
#include "oz/plk.h"

#include <cstring>
#include <memory>
#include <string>

#include "kernel.h"
#include "plk_state.h"

namespace oz {
namespace {

constexpr uint32_t kIdentTag = 0x504C0000u;  // "PL" in the high half of every ident
constexpr uint32_t kNodeMax = 253;           // highest node number
constexpr uint32_t kBroadcastNode = 255;
constexpr uint32_t kErrorReportNode = 252;
constexpr uint32_t kNodeChannel = 253;
constexpr uint32_t kErrorReportChannel = 252;
constexpr size_t kInterfaceNameMax = 31;
constexpr size_t kDataPointNameMax = 63;

// Reads a caller's name of 1..max characters, never beyond max + 1 of them.
bool read_name(const char* name, size_t max, std::string* out) {
  if (name == nullptr) return false;
  const size_t n = strnlen(name, max + 1);
  if (n == 0 || n > max) return false;
  out->assign(name, n);
  return true;
}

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
  bool number(uint32_t* value) {
    const size_t start = i_;
    uint32_t v = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      if (i_ - start == 9) return false;
      v = v * 10 + static_cast<uint32_t>(s_[i_] - '0');
      ++i_;
    }
    if (i_ == start || (s_[start] == '0' && i_ - start > 1)) return false;
    *value = v;
    return true;
  }
  bool end() const { return i_ == s_.size(); }

 private:
  const std::string& s_;
  size_t i_;
};

uint32_t make_ident(uint32_t bus, uint32_t node) { return kIdentTag | (bus << 8) | node; }

// "<IF>.ST<n>": the interface name and node n (1..253).
bool parse_module_name(const std::string& text, std::string* interface_name, uint32_t* node) {
  const size_t at = text.rfind(".ST");
  if (at == std::string::npos || at == 0) return false;
  Cursor c(text, at + 3);
  uint32_t n = 0;
  if (!c.number(&n) || !c.end() || n == 0 || n > kNodeMax) return false;
  *interface_name = text.substr(0, at);
  *node = n;
  return true;
}

// A data point name of plCECreate, into the entry's kind and place.
bool parse_data_point(const std::string& text, PlkCyclicEntry* e) {
  if (text == "%ID.SYSTIME") {
    e->kind = PlkEntryKind::system_time;
    e->length = 4;
    return true;
  }
  Cursor c(text);
  if (c.literal("%IDPL")) {
    e->kind = PlkEntryKind::net_time;
    e->length = 4;
    return c.number(&e->bus) && c.literal(".") && c.number(&e->node) && c.literal(".NETTIME") &&
           c.end() && e->node >= 1 && e->node <= kNodeMax;
  }
  if (c.literal("%IBPL")) {
    e->kind = PlkEntryKind::input;
  } else if (c.literal("%QBPL") || c.literal("%RBPL")) {
    e->kind = PlkEntryKind::output;
  } else {
    return false;
  }
  if (!(c.number(&e->bus) && c.literal(".") && c.number(&e->node) && c.literal(".") &&
        c.number(&e->offset) && c.literal(":SINT[") && c.number(&e->length) && c.literal("]") &&
        c.end())) {
    return false;
  }
  return e->node >= 1 && e->node <= kNodeMax && e->length >= 1 && e->length <= PLK_IMAGE_MAX &&
         e->offset <= PLK_IMAGE_MAX - e->length;
}

bool valid_interface_name(const std::string& name) {
  if (name.empty() || name.size() > kInterfaceNameMax || name.compare(0, 4, "KPD.") == 0) {
    return false;
  }
  for (char ch : name) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                    (ch >= '0' && ch <= '9') || ch == '_' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

uint16_t script_state(const PlkInterface& i, uint64_t now) {
  const std::vector<uint16_t>& s = i.config.state_script;
  const uint64_t last = s.size() - 1;
  uint64_t step = last;
  if (i.config.script_step_us != 0) step = (now - i.script_start_us) / i.config.script_step_us;
  return s[step < last ? step : last];
}

uint32_t take_handle(PlkState& st) {
  while (st.next_handle == 0 || st.cyclic.count(st.next_handle) != 0 ||
         st.acyclic.count(st.next_handle) != 0) {
    ++st.next_handle;
  }
  return st.next_handle++;
}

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

uint16_t action_ident(PlkState& st, PlActionIdent* r) {
  std::string name;
  if (!read_name(r->name, kDataPointNameMax, &name)) return PLK_ERR_PARAM;
  Cursor c(name);
  uint32_t bus = 0;
  if (c.literal("PL") && c.number(&bus)) {
    uint32_t node = 0;
    const bool plain = c.end();
    if (!plain &&
        !(c.literal("/") && c.number(&node) && c.end() && node >= 1 && node <= kNodeMax)) {
      return PLK_ERR_PARAM;
    }
    if (bus == 0 || bus > 0xFF) return PLK_ERR_PARAM;
    if (st.interface_by_bus(bus) == nullptr) return PLK_ERR_NOT_FOUND;
    r->ident = make_ident(bus, node);
    return PLK_OK;
  }
  std::string interface_name;
  uint32_t node = 0;
  if (!parse_module_name(name, &interface_name, &node)) return PLK_ERR_PARAM;
  if (st.interface_by_name(interface_name) == nullptr) return PLK_ERR_NOT_FOUND;
  // Hardware-tree handles of nodes come with the nodes.
  return PLK_ERR_NO_NODE;
}

uint16_t action_tc_info(Kernel* k, PlkState& st, uint32_t device, PlActionTcInfo* r) {
  if (!st.time_available) return PLK_ERR_NOT_IMPLEMENTED;
  if (device != 0 && st.interface_by_bus(device) == nullptr) return PLK_ERR_NOT_FOUND;
  const uint32_t number = r->task_class == 0 ? 1 : r->task_class;
  TaskClass* tc = k->task_class(number);
  if (tc == nullptr) return PLK_ERR_TASK_CLASS;
  PlActionTcInfo out{};
  out.task_class = number;
  out.cycle_us = tc->config.cycle_us;
  out.tolerance_us = tc->config.tolerance_us;
  out.output_time_us = tc->config.output_displacement_us;
  for (uint32_t bus = 1; bus <= OZ_TASKCLASS_COUNT && out.plk_cycle_us == 0; ++bus) {
    const PlkInterface* i = st.interface_by_bus(bus);
    if (i != nullptr && out.cycle_us % i->config.cycle_us == 0) {
      out.synchronous = 1;
      out.plk_cycle_us = i->config.cycle_us;
    }
  }
  out.system_time_us = k->usec_counter();
  *r = out;
  return PLK_OK;
}

// The plState of a node: nodes are not modelled yet, none is configured.
uint16_t node_state(const PlkState&, uint32_t, uint32_t) { return PLK_STATE_NOT_EXISTING; }

}  // namespace

PlkInterface* PlkState::interface_by_name(const std::string& name) {
  for (PlkInterface& i : interfaces) {
    if (i.config.name == name) return &i;
  }
  return nullptr;
}

PlkInterface* PlkState::interface_by_bus(uint32_t bus) {
  for (PlkInterface& i : interfaces) {
    if (i.config.bus == bus) return &i;
  }
  return nullptr;
}

bool PlkState::node_configured(uint32_t, uint32_t) const { return false; }

PlkState& plk_state_locked(Kernel* k) { return k->plk; }

void plk_cycle_start_locked(Kernel* k, uint32_t task_class) {
  PlkState& st = plk_state_locked(k);
  for (auto& [handle, e] : st.cyclic) {
    if (e.task_class != task_class) continue;
    if (e.kind == PlkEntryKind::system_time) {
      const uint32_t now = k->usec_counter();
      std::memcpy(e.buffer, &now, sizeof now);
    }
    // Input images and network times come with the nodes; no such entry
    // can be created before.
  }
}

void plk_cycle_end_locked(Kernel*, uint32_t) {
  // Output entries go to node images, which come with the nodes; no output
  // entry can be created before.
}

bool add_plk_interface(const PlkInterfaceConfig& config) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || !valid_interface_name(config.name) || config.bus == 0 ||
      config.bus > OZ_TASKCLASS_COUNT || config.cycle_us == 0 || config.state_script.empty()) {
    return false;
  }
  KernelGuard g(k);
  if (k->task_class(config.bus) == nullptr) return false;
  PlkState& st = plk_state_locked(k);
  if (st.interface_by_name(config.name) != nullptr || st.interface_by_bus(config.bus) != nullptr) {
    return false;
  }
  st.interfaces.push_back(PlkInterface{config, k->now()});
  return true;
}

bool set_plk_time_available(bool available) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  plk_state_locked(k).time_available = available;
  return true;
}

void plk_task_class_cycle_start(uint32_t task_class) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return;
  KernelGuard g(k);
  plk_cycle_start_locked(k, task_class);
}

void plk_task_class_cycle_end(uint32_t task_class) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return;
  KernelGuard g(k);
  plk_cycle_end_locked(k, task_class);
}

}  // namespace oz

using oz::Kernel;
using oz::KernelGuard;
using oz::PlkState;

extern "C" {

uint16_t plConfig(const char*, void*, uint32_t) { return PLK_ERR_NOT_IMPLEMENTED; }

uint16_t plCECreate(const char* name, void* buffer, uint32_t task_class, uint32_t* handle) {
  std::string text;
  if (buffer == nullptr || handle == nullptr ||
      !oz::read_name(name, oz::kDataPointNameMax, &text)) {
    return PLK_ERR_PARAM;
  }
  oz::PlkCyclicEntry e;
  if (!oz::parse_data_point(text, &e)) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  if (k->task_class(task_class) == nullptr) return PLK_ERR_TASK_CLASS;
  PlkState& st = oz::plk_state_locked(k);
  if (e.kind != oz::PlkEntryKind::system_time) {
    if (st.interface_by_bus(e.bus) == nullptr) return PLK_ERR_NOT_FOUND;
    if (!st.node_configured(e.bus, e.node)) return PLK_ERR_NO_NODE;
  }
  for (const auto& [h, other] : st.cyclic) {
    if (other.name == text) return PLK_ERR_EXISTS;
  }
  if (k->fault_locked("plk-cecreate", text.c_str())) return PLK_ERR_NO_MEMORY;
  e.name = text;
  e.task_class = task_class;
  e.buffer = static_cast<uint8_t*>(buffer);
  const uint32_t h = oz::take_handle(st);
  st.cyclic.emplace(h, std::move(e));
  *handle = h;
  return PLK_OK;
}

uint16_t plCEDelete(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  return oz::plk_state_locked(k).cyclic.erase(handle) == 1 ? PLK_OK : PLK_ERR_HANDLE;
}

uint16_t plState(uint32_t ident) {
  const uint32_t bus = (ident >> 8) & 0xFF;
  const uint32_t node = ident & 0xFF;
  if ((ident & 0xFFFF0000u) != oz::kIdentTag || bus == 0 || node > oz::kNodeMax) {
    return PLK_STATE_WRONG_IDENT;
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_STATE_NOT_EXISTING;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  const oz::PlkInterface* i = st.interface_by_bus(bus);
  if (i == nullptr) return PLK_STATE_NOT_EXISTING;
  if (node != 0) return oz::node_state(st, bus, node);
  return oz::script_state(*i, k->now());
}

uint16_t plAction(uint32_t device, uint32_t code, void* buffer, uint32_t length) {
  // The record of each code is read whole before the stack looks at it and
  // written back whole on success, so a short buffer is never overrun.
  PlActionIdent ident{};
  PlActionDevToBus dev{};
  PlActionStationFlag flag{};
  PlActionTcInfo tc{};
  bool ok = false;
  switch (code) {
    case PL_ACTION_GET_IDENT:
      ok = oz::read_record(buffer, length, &ident);
      break;
    case PL_ACTION_DEV_TO_BUS_NR:
      ok = oz::read_record(buffer, length, &dev);
      break;
    case PL_ACTION_GET_IF_PARAMETERS:
      ok = buffer != nullptr && length >= sizeof(PlActionIfParameters);
      break;
    case PL_ACTION_GET_STATIONFLAG:
      ok = oz::read_record(buffer, length, &flag);
      break;
    case PL_ACTION_GET_IF_MUXPRESCALE:
    case PL_ACTION_GET_PROTOCOL_VERSION:
      ok = buffer != nullptr && length >= sizeof(PlActionValue);
      break;
    case PL_ACTION_GET_TC_INFO:
      ok = oz::read_record(buffer, length, &tc);
      break;
    default:
      return PLK_ERR_NOT_IMPLEMENTED;
  }
  if (!ok) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  if (code == PL_ACTION_GET_IDENT) {
    const uint16_t status = oz::action_ident(st, &ident);
    if (status == PLK_OK) oz::write_record(buffer, ident);
    return status;
  }
  if (code == PL_ACTION_DEV_TO_BUS_NR) {
    std::string name;
    if (!oz::read_name(dev.name, oz::kInterfaceNameMax, &name)) return PLK_ERR_PARAM;
    const oz::PlkInterface* i = st.interface_by_name(name);
    if (i == nullptr) return PLK_ERR_NOT_FOUND;
    dev.bus = static_cast<uint8_t>(i->config.bus);
    oz::write_record(buffer, dev);
    return PLK_OK;
  }
  if (code == PL_ACTION_GET_TC_INFO) {
    const uint16_t status = oz::action_tc_info(k, st, device, &tc);
    if (status == PLK_OK) oz::write_record(buffer, tc);
    return status;
  }
  const oz::PlkInterface* i = st.interface_by_bus(device);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  const oz::PlkInterfaceConfig& c = i->config;
  switch (code) {
    case PL_ACTION_GET_IF_PARAMETERS: {
      PlActionIfParameters p{};
      p.cycle_us = c.cycle_us;
      p.task_class = c.bus;
      p.cycle_time_mode = c.cycle_time_mode;
      p.node_count = 0;
      p.multiplexed = c.multiplexed ? 1 : 0;
      oz::write_record(buffer, p);
      return PLK_OK;
    }
    case PL_ACTION_GET_STATIONFLAG:
      if (flag.node == 0 || flag.node > oz::kNodeMax) return PLK_ERR_PARAM;
      flag.flags = c.multiplexed ? PLK_STATIONFLAG_MULTIPLEXED : 0;
      oz::write_record(buffer, flag);
      return PLK_OK;
    default: {
      const uint32_t value =
          code == PL_ACTION_GET_IF_MUXPRESCALE ? c.mux_prescale : c.protocol_version;
      if (value == 0) return PLK_ERR_NOT_IMPLEMENTED;
      oz::write_record(buffer, PlActionValue{value});
      return PLK_OK;
    }
  }
}

uint16_t plAcycOpen(const char* name, uint32_t mode, uint32_t* handle) {
  std::string text;
  if (handle == nullptr || !oz::read_name(name, oz::kDataPointNameMax, &text)) {
    return PLK_ERR_PARAM;
  }
  oz::PlkAcycChannel ch;
  uint32_t channel = 0;
  oz::Cursor c(text);
  if (!(c.literal("PL") && c.number(&ch.bus) && c.literal("/") && c.number(&ch.node) &&
        c.literal("/") && c.number(&channel) && c.end())) {
    return PLK_ERR_PARAM;
  }
  bool mode_ok = false;
  if (channel == oz::kNodeChannel && ch.node >= 1 && ch.node <= oz::kNodeMax) {
    ch.kind = oz::PlkAcycKind::node;
    mode_ok = mode == 2 || mode == 66;
  } else if (channel == oz::kNodeChannel && ch.node == oz::kBroadcastNode) {
    ch.kind = oz::PlkAcycKind::broadcast;
    mode_ok = mode == 1 || mode == 17;
  } else if (channel == oz::kErrorReportChannel &&
             (ch.node == oz::kBroadcastNode || ch.node == oz::kErrorReportNode)) {
    ch.kind = oz::PlkAcycKind::error_report;
    mode_ok = mode == 1;
  }
  if (!mode_ok) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  const oz::PlkInterface* i = st.interface_by_bus(ch.bus);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  if (ch.kind == oz::PlkAcycKind::node && !st.node_configured(ch.bus, ch.node)) {
    return PLK_ERR_NO_NODE;
  }
  if (ch.kind == oz::PlkAcycKind::broadcast && !i->config.broadcast) {
    return PLK_ERR_NOT_IMPLEMENTED;
  }
  for (const auto& [h, other] : st.acyclic) {
    if (other.name == text) return PLK_ERR_EXISTS;
  }
  if (k->fault_locked("plk-acyc-open", text.c_str())) return PLK_ERR_NO_MEMORY;
  ch.name = text;
  ch.mode = mode;
  const uint32_t h = oz::take_handle(st);
  st.acyclic.emplace(h, std::move(ch));
  *handle = h;
  return PLK_OK;
}

uint16_t plAcycClose(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  return oz::plk_state_locked(k).acyclic.erase(handle) == 1 ? PLK_OK : PLK_ERR_HANDLE;
}

uint16_t plAcycRead(uint32_t handle, void* buffer, uint32_t length, uint32_t* read_length) {
  if (buffer == nullptr || read_length == nullptr) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  auto it = st.acyclic.find(handle);
  if (it == st.acyclic.end()) return PLK_ERR_HANDLE;
  auto& received = it->second.received;
  if (received.empty()) return PLK_ERR_NO_DATA;
  const std::vector<uint8_t>& frame = received.front();
  if (frame.size() > length) return PLK_ERR_PARAM;
  std::memcpy(buffer, frame.data(), frame.size());
  *read_length = static_cast<uint32_t>(frame.size());
  received.pop_front();
  return PLK_OK;
}

uint16_t plAcycInvite(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  return oz::plk_state_locked(k).acyclic.count(handle) == 1 ? PLK_OK : PLK_ERR_HANDLE;
}

uint16_t plAcycWrite(uint32_t handle, const void* message, uint32_t length,
                     uint32_t* written_length) {
  if (message == nullptr || written_length == nullptr || length == 0 ||
      length > PLK_ACYC_FRAME_MAX) {
    return PLK_ERR_PARAM;
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  if (st.acyclic.count(handle) == 0) return PLK_ERR_HANDLE;
  // Broadcast and error-report frames have no receiver while nodes are not
  // modelled, and node channels cannot be opened yet: the frame is sent.
  *written_length = length;
  return PLK_OK;
}

uint16_t plGetNodeInfo(const char* module_name, PlNodeInfo* info) {
  std::string text;
  std::string interface_name;
  uint32_t node = 0;
  if (info == nullptr || !oz::read_name(module_name, oz::kDataPointNameMax, &text) ||
      !oz::parse_module_name(text, &interface_name, &node)) {
    return PLK_ERR_PARAM;
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  const oz::PlkInterface* i = st.interface_by_name(interface_name);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  const uint32_t bus = i->config.bus;
  if (!st.node_configured(bus, node)) return PLK_ERR_NO_NODE;
  *info = PlNodeInfo{bus, node, oz::make_ident(bus, node), oz::node_state(st, bus, node)};
  return PLK_OK;
}

}  // extern "C"
