// The POWERLINK stack stand-in: interfaces with scripted states, identities,
// the plAction dispatch and the interface codes, cyclic entries and their
// copies at the task-class boundaries.
#include "oz/plk.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "kernel.h"
#include "plk_internal.h"
#include "plk_state.h"

namespace oz {
namespace plk {

bool read_name(const char* name, size_t max, std::string* out) {
  if (name == nullptr) return false;
  const size_t n = strnlen(name, max + 1);
  if (n == 0 || n > max) return false;
  out->assign(name, n);
  return true;
}

bool Cursor::number(uint32_t* value) {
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

namespace {

// "<IF>.ST<n>" exactly.
bool split_station(const std::string& text, std::string* interface_name, uint32_t* node) {
  const size_t at = text.rfind(".ST");
  if (at == std::string::npos || at == 0) return false;
  Cursor c(text, at + 3);
  uint32_t n = 0;
  if (!c.number(&n) || !c.end() || n == 0 || n > kNodeMax) return false;
  *interface_name = text.substr(0, at);
  *node = n;
  return true;
}

bool word_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}

}  // namespace

bool valid_interface_name(const std::string& name) {
  if (name.empty() || name.size() > kInterfaceNameMax || name.compare(0, 4, "KPD.") == 0) {
    return false;
  }
  for (char ch : name) {
    if (!word_char(ch) && ch != '.') return false;
  }
  return true;
}

bool parse_module_name(const std::string& text, std::string* interface_name, uint32_t* node,
                       std::string* module) {
  if (split_station(text, interface_name, node)) {
    if (module != nullptr) module->clear();
    return true;
  }
  if (module == nullptr) return false;
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot + 1 == text.size()) return false;
  for (size_t i = dot + 1; i < text.size(); ++i) {
    if (!word_char(text[i])) return false;
  }
  if (!split_station(text.substr(0, dot), interface_name, node)) return false;
  *module = text.substr(dot + 1);
  return true;
}

uint16_t script_state(const std::vector<uint16_t>& script, uint32_t step_us, uint64_t start,
                      uint64_t now) {
  const uint64_t last = script.size() - 1;
  uint64_t step = last;
  if (step_us != 0) step = (now - start) / step_us;
  return script[step < last ? step : last];
}

uint32_t take_handle(PlkState& st) {
  while (st.next_handle == 0 || st.cyclic.count(st.next_handle) != 0 ||
         st.acyclic.count(st.next_handle) != 0) {
    ++st.next_handle;
  }
  return st.next_handle++;
}

bool known_action(uint32_t code) {
  switch (code) {
    case PL_ACTION_GET_IDENT:
    case PL_ACTION_GET_IF_VALUE:
    case PL_ACTION_DEV_TO_BUS_NR:
    case PL_ACTION_GET_IF_PARAMETERS:
    case PL_ACTION_GET_STATIONFLAG:
    case PL_ACTION_GET_NODE_VALUE:
    case PL_ACTION_GET_IF_MUXPRESCALE:
    case PL_ACTION_GET_PROTOCOL_VERSION:
    case PL_ACTION_GET_DATAPOINT:
    case PL_ACTION_GET_PDO_INFO:
    case PL_ACTION_PNP_PLUGGED:
    case PL_ACTION_PREPARE_TREE_NODE:
    case PL_ACTION_GET_TC_INFO:
      return true;
    default:
      return false;
  }
}

bool acyclic_state(uint16_t state) {
  return state == PLK_STATE_ACYCLIC || state == PLK_STATE_OPERATIONAL || state == 7 || state == 8;
}

namespace {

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

uint16_t interface_state(const PlkInterface& i, uint64_t now) {
  return script_state(i.config.state_script, i.config.script_step_us, i.script_start_us, now);
}

uint16_t action_ident(PlkState& st, PlActionIdent* r) {
  std::string name;
  if (!read_name(r->name, kDataPointNameMax, &name)) return PLK_ERR_PARAM;
  Cursor c(name);
  uint32_t bus = 0;
  if (c.literal("PL") && c.number(&bus)) {
    uint32_t node = 0;
    const bool plain = c.end();
    if (!plain && !(c.literal("/") && c.number(&node) && c.end() && node >= 1 &&
                    (node <= kNodeMax || node == kBroadcastNode))) {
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
  const PlkInterface* i = st.interface_by_name(interface_name);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  if (i->nodes.count(node) == 0) return PLK_ERR_NO_NODE;
  r->ident = make_tree_handle(i->config.bus, node);
  return PLK_OK;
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

// The codes answered from an interface's own configuration (device = bus).
uint16_t action_interface(const PlkInterface& i, uint32_t code, void* buffer,
                          PlActionStationFlag* flag) {
  const PlkInterfaceConfig& c = i.config;
  switch (code) {
    case PL_ACTION_GET_IF_PARAMETERS: {
      PlActionIfParameters p{};
      p.cycle_us = c.cycle_us;
      p.task_class = c.bus;
      p.cycle_time_mode = c.cycle_time_mode;
      p.node_count = static_cast<uint32_t>(i.nodes.size());
      bool multiplexed = c.multiplexed;
      for (const auto& [number, n] : i.nodes) {
        multiplexed |= (n.config.station_flags & PLK_STATIONFLAG_MULTIPLEXED) != 0;
      }
      p.multiplexed = multiplexed ? 1 : 0;
      write_record(buffer, p);
      return PLK_OK;
    }
    case PL_ACTION_GET_STATIONFLAG:
      if (flag->node == 0 || flag->node > kNodeMax) return PLK_ERR_PARAM;
      flag->flags = station_flags(i, flag->node);
      write_record(buffer, *flag);
      return PLK_OK;
    case PL_ACTION_GET_IF_VALUE:
      write_record(buffer, PlActionValue{c.interface_value});
      return PLK_OK;
    default: {
      const uint32_t value =
          code == PL_ACTION_GET_IF_MUXPRESCALE ? c.mux_prescale : c.protocol_version;
      if (value == 0) return PLK_ERR_NOT_IMPLEMENTED;
      write_record(buffer, PlActionValue{value});
      return PLK_OK;
    }
  }
}

// The network time of an interface now: the µs counter at the start of its
// latest POWERLINK cycle.
uint32_t network_time(const Kernel* k, const PlkInterface& i) {
  const uint64_t now = k->now();
  const uint64_t since = now - i.script_start_us;
  const uint64_t cycle_start = now - since % i.config.cycle_us;
  return static_cast<uint32_t>(k->config().usec_counter_start + cycle_start);
}

}  // namespace
}  // namespace plk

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

PlkNode* PlkState::node(uint32_t bus, uint32_t number) {
  PlkInterface* i = interface_by_bus(bus);
  if (i == nullptr) return nullptr;
  auto it = i->nodes.find(number);
  return it == i->nodes.end() ? nullptr : &it->second;
}

const std::vector<PlkCyclicEntry*>& PlkState::entries_of(uint32_t task_class) {
  if (entries_changed) {
    // Nodes never move within their interface's map, but the interfaces
    // may have moved when one was added.
    for (std::vector<PlkCyclicEntry*>& list : class_entries) list.clear();
    for (auto& [handle, e] : cyclic) {
      const bool node_entry = e.kind == PlkEntryKind::input || e.kind == PlkEntryKind::output;
      e.at = node_entry ? node(e.bus, e.node) : nullptr;
      if (e.task_class < class_entries.size()) class_entries[e.task_class].push_back(&e);
    }
    entries_changed = false;
  }
  return class_entries[task_class < class_entries.size() ? task_class : 0];
}

PlkState& plk_state_locked(Kernel* k) { return k->plk; }

void plk_cycle_start_locked(Kernel* k, uint32_t task_class) {
  PlkState& st = plk_state_locked(k);
  for (PlkCyclicEntry* e : st.entries_of(task_class)) {
    switch (e->kind) {
      case PlkEntryKind::system_time: {
        const uint32_t now = k->usec_counter();
        std::memcpy(e->buffer, &now, sizeof now);
        break;
      }
      case PlkEntryKind::net_time: {
        const PlkInterface* i = st.interface_by_bus(e->bus);
        if (i == nullptr) break;
        const uint32_t t = plk::network_time(k, *i);
        std::memcpy(e->buffer, &t, sizeof t);
        break;
      }
      case PlkEntryKind::input: {
        if (e->at != nullptr) std::memcpy(e->buffer, e->at->input.data() + e->offset, e->length);
        break;
      }
      case PlkEntryKind::output:
        break;
    }
  }
}

void plk_devices_cycle_locked(Kernel* k, uint32_t task_class) {
  PlkInterface* i = plk_state_locked(k).interface_by_bus(task_class);
  if (i == nullptr) return;
  const uint64_t due = (k->now() - i->script_start_us) / i->config.cycle_us + 1;
  if (due <= i->device_cycles) return;
  const uint32_t bus = i->config.bus;
  // Catching up after a long class cycle: each cycle runs on the outputs of
  // the last class cycle, and the last one's inputs count. The nodes and
  // their images stay where they are while the devices run (nodes live in
  // a map, images never change size), so they are reached directly.
  std::vector<PlkNode*>& runs = i->device_runs;
  for (uint64_t c = i->device_cycles; c < due; ++c) {
    runs.clear();
    for (auto& [number, n] : i->nodes) {
      if (n.device_on && n.device.cycle != nullptr) runs.push_back(&n);
    }
    if (runs.empty()) break;
    k->unlock();
    for (PlkNode* n : runs) {
      const PlkDeviceCycle cyc{bus,
                               n->config.node,
                               c,
                               n->output.data(),
                               static_cast<uint32_t>(n->output.size()),
                               n->input.data(),
                               static_cast<uint32_t>(n->input.size())};
      n->device.cycle(n->device.context, cyc);
    }
    k->lock();
  }
  i->device_cycles = due;
}

bool set_plk_device(uint32_t bus, uint32_t node, const PlkDevice& device) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  PlkDevice old;
  bool old_on = false;
  {
    KernelGuard g(k);
    PlkNode* n = plk_state_locked(k).node(bus, node);
    if (n == nullptr) return false;
    old = n->device;
    old_on = n->device_on;
    n->device = device;
    n->device_on = plk::has_device(device);
  }
  if (old_on && old.power != nullptr) old.power(old.context, false);
  if (plk::has_device(device) && device.power != nullptr) device.power(device.context, true);
  return true;
}

bool set_plk_device_power(uint32_t bus, uint32_t node, bool on) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  PlkDevice d;
  {
    KernelGuard g(k);
    PlkNode* n = plk_state_locked(k).node(bus, node);
    if (n == nullptr || !plk::has_device(n->device)) return false;
    if (n->device_on == on) return true;
    n->device_on = on;
    d = n->device;
  }
  if (d.power != nullptr) d.power(d.context, on);
  return true;
}

void plk_cycle_end_locked(Kernel* k, uint32_t task_class) {
  PlkState& st = plk_state_locked(k);
  for (PlkCyclicEntry* e : st.entries_of(task_class)) {
    if (e->kind == PlkEntryKind::output && e->at != nullptr) {
      std::memcpy(e->at->output.data() + e->offset, e->buffer, e->length);
    }
  }
  // The broadcast frame leaves with the interface's cycle.
  PlkInterface* i = st.interface_by_bus(task_class);
  if (i != nullptr) i->broadcast_pending = false;
}

bool add_plk_interface(const PlkInterfaceConfig& config) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || !plk::valid_interface_name(config.name) || config.bus == 0 ||
      config.bus > OZ_TASKCLASS_COUNT || config.cycle_us == 0 || config.state_script.empty() ||
      !plk::valid_nodes(config)) {
    return false;
  }
  KernelGuard g(k);
  if (k->task_class(config.bus) == nullptr) return false;
  PlkState& st = plk_state_locked(k);
  if (st.interface_by_name(config.name) != nullptr || st.interface_by_bus(config.bus) != nullptr) {
    return false;
  }
  PlkInterface i;
  i.config = config;
  i.script_start_us = k->now();
  plk::build_nodes(&i, k->now());
  st.interfaces.push_back(std::move(i));
  st.entries_changed = true;
  return true;
}

bool set_plk_action_offered(uint32_t code, bool offered) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || !plk::known_action(code)) return false;
  KernelGuard g(k);
  std::set<uint32_t>& withheld = plk_state_locked(k).withheld_actions;
  if (offered) {
    withheld.erase(code);
  } else {
    withheld.insert(code);
  }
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
      !oz::plk::read_name(name, oz::plk::kDataPointNameMax, &text)) {
    return PLK_ERR_PARAM;
  }
  oz::PlkCyclicEntry e;
  if (!oz::plk::parse_data_point(text, &e)) return PLK_ERR_PARAM;
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  if (k->task_class(task_class) == nullptr) return PLK_ERR_TASK_CLASS;
  PlkState& st = oz::plk_state_locked(k);
  if (e.kind != oz::PlkEntryKind::system_time) {
    if (st.interface_by_bus(e.bus) == nullptr) return PLK_ERR_NOT_FOUND;
    const oz::PlkNode* n = st.node(e.bus, e.node);
    if (n == nullptr) return PLK_ERR_NO_NODE;
    if (e.kind == oz::PlkEntryKind::input || e.kind == oz::PlkEntryKind::output) {
      const size_t image = e.kind == oz::PlkEntryKind::input ? n->input.size() : n->output.size();
      if (e.offset + e.length > image) return PLK_ERR_NOT_FOUND;
    }
  }
  for (const auto& [h, other] : st.cyclic) {
    if (other.name == text) return PLK_ERR_EXISTS;
  }
  if (k->fault_locked("plk-cecreate", text.c_str())) return PLK_ERR_NO_MEMORY;
  e.name = text;
  e.task_class = task_class;
  e.buffer = static_cast<uint8_t*>(buffer);
  const uint32_t h = oz::plk::take_handle(st);
  st.cyclic.emplace(h, std::move(e));
  st.entries_changed = true;
  *handle = h;
  return PLK_OK;
}

uint16_t plCEDelete(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  if (st.cyclic.erase(handle) != 1) return PLK_ERR_HANDLE;
  st.entries_changed = true;
  return PLK_OK;
}

uint16_t plState(uint32_t ident) {
  const uint32_t bus = (ident >> 8) & 0xFF;
  const uint32_t node = ident & 0xFF;
  if ((ident & 0xFFFF0000u) != oz::plk::kIdentTag || bus == 0 ||
      (node > oz::plk::kNodeMax && node != oz::plk::kBroadcastNode)) {
    return PLK_STATE_WRONG_IDENT;
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_STATE_NOT_EXISTING;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  const oz::PlkInterface* i = st.interface_by_bus(bus);
  if (i == nullptr) return PLK_STATE_NOT_EXISTING;
  if (node == oz::plk::kBroadcastNode) {
    if (!i->config.broadcast) return PLK_STATE_NOT_EXISTING;
    const uint16_t state = oz::plk::interface_state(*i, k->now());
    return i->broadcast_pending ? static_cast<uint16_t>(state | PLK_BROADCAST_PENDING) : state;
  }
  if (node != 0) {
    const oz::PlkNode* n = st.node(bus, node);
    if (n == nullptr) return PLK_STATE_NOT_EXISTING;
    return oz::plk::node_state(*n, k->now());
  }
  return oz::plk::interface_state(*i, k->now());
}

uint16_t plAction(uint32_t device, uint32_t code, void* buffer, uint32_t length) {
  // The record of each code is read whole before the stack looks at it and
  // written back whole on success, so a short buffer is never overrun.
  PlActionIdent ident{};
  PlActionDevToBus dev{};
  PlActionStationFlag flag{};
  PlActionNodeValue node_value{};
  PlActionDataPoint point{};
  PlActionPdoInfo pdo{};
  PlActionTreeNode tree{};
  PlActionPnpPlugged plugged{};
  PlActionTcInfo tc{};
  if (!oz::plk::known_action(code)) return PLK_ERR_NOT_IMPLEMENTED;
  if (Kernel* k = Kernel::instance(); k != nullptr) {
    KernelGuard g(k);
    if (oz::plk_state_locked(k).withheld_actions.count(code) != 0) return PLK_ERR_NOT_IMPLEMENTED;
  }
  bool ok = false;
  switch (code) {
    case PL_ACTION_GET_IDENT:
      ok = oz::plk::read_record(buffer, length, &ident);
      break;
    case PL_ACTION_DEV_TO_BUS_NR:
      ok = oz::plk::read_record(buffer, length, &dev);
      break;
    case PL_ACTION_GET_IF_PARAMETERS:
      ok = buffer != nullptr && length >= sizeof(PlActionIfParameters);
      break;
    case PL_ACTION_GET_STATIONFLAG:
      ok = oz::plk::read_record(buffer, length, &flag);
      break;
    case PL_ACTION_GET_NODE_VALUE:
      ok = oz::plk::read_record(buffer, length, &node_value);
      break;
    case PL_ACTION_GET_IF_VALUE:
    case PL_ACTION_GET_IF_MUXPRESCALE:
    case PL_ACTION_GET_PROTOCOL_VERSION:
      ok = buffer != nullptr && length >= sizeof(PlActionValue);
      break;
    case PL_ACTION_GET_DATAPOINT:
      ok = oz::plk::read_record(buffer, length, &point);
      break;
    case PL_ACTION_GET_PDO_INFO:
      ok = oz::plk::read_record(buffer, length, &pdo);
      break;
    case PL_ACTION_PREPARE_TREE_NODE:
      ok = buffer != nullptr && length >= sizeof(PlActionTreeNode);
      break;
    case PL_ACTION_PNP_PLUGGED:
      ok = oz::plk::read_record(buffer, length, &plugged);
      break;
    case PL_ACTION_GET_TC_INFO:
      ok = oz::plk::read_record(buffer, length, &tc);
      break;
    default:
      return PLK_ERR_NOT_IMPLEMENTED;
  }
  if (!ok) return PLK_ERR_PARAM;
  if (code == PL_ACTION_PNP_PLUGGED) return oz::plk::action_pnp_plugged(device, plugged);
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  uint16_t status = PLK_OK;
  switch (code) {
    case PL_ACTION_GET_IDENT:
      status = oz::plk::action_ident(st, &ident);
      if (status == PLK_OK) oz::plk::write_record(buffer, ident);
      return status;
    case PL_ACTION_DEV_TO_BUS_NR: {
      std::string name;
      if (!oz::plk::read_name(dev.name, oz::plk::kInterfaceNameMax, &name)) return PLK_ERR_PARAM;
      const oz::PlkInterface* i = st.interface_by_name(name);
      if (i == nullptr) return PLK_ERR_NOT_FOUND;
      dev.bus = static_cast<uint8_t>(i->config.bus);
      oz::plk::write_record(buffer, dev);
      return PLK_OK;
    }
    case PL_ACTION_GET_TC_INFO:
      status = oz::plk::action_tc_info(k, st, device, &tc);
      if (status == PLK_OK) oz::plk::write_record(buffer, tc);
      return status;
    case PL_ACTION_GET_NODE_VALUE:
      status = oz::plk::action_node_value(st, device, &node_value);
      if (status == PLK_OK) oz::plk::write_record(buffer, node_value);
      return status;
    case PL_ACTION_GET_DATAPOINT:
      status = oz::plk::action_data_point(st, &point);
      // "Not found" also answers a record whose length is 0.
      if (status == PLK_OK || status == PLK_ERR_NOT_FOUND) oz::plk::write_record(buffer, point);
      return status;
    case PL_ACTION_GET_PDO_INFO:
      status = oz::plk::action_pdo_info(st, &pdo);
      if (status == PLK_OK) oz::plk::write_record(buffer, pdo);
      return status;
    case PL_ACTION_PREPARE_TREE_NODE:
      status = oz::plk::action_tree_prepare(st, device, &tree);
      if (status == PLK_OK) oz::plk::write_record(buffer, tree);
      return status;
    default:
      break;
  }
  const oz::PlkInterface* i = st.interface_by_bus(device);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  return oz::plk::action_interface(*i, code, buffer, &flag);
}

uint16_t plGetNodeInfo(const char* module_name, PlNodeInfo* info) {
  std::string text;
  std::string interface_name;
  uint32_t node = 0;
  if (info == nullptr || !oz::plk::read_name(module_name, oz::plk::kDataPointNameMax, &text) ||
      !oz::plk::parse_module_name(text, &interface_name, &node)) {
    return PLK_ERR_PARAM;
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_NOT_FOUND;
  KernelGuard g(k);
  PlkState& st = oz::plk_state_locked(k);
  const oz::PlkInterface* i = st.interface_by_name(interface_name);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  auto it = i->nodes.find(node);
  if (it == i->nodes.end()) return PLK_ERR_NO_NODE;
  const oz::PlkNode& n = it->second;
  const uint32_t bus = i->config.bus;
  PlNodeInfo out{};
  out.bus = bus;
  out.node = node;
  out.ident = oz::plk::make_ident(bus, node);
  out.state = oz::plk::node_state(n, k->now());
  out.input_size = static_cast<uint32_t>(n.input.size());
  out.output_size = static_cast<uint32_t>(n.output.size());
  out.station_flags = oz::plk::station_flags(*i, node);
  *info = out;
  return PLK_OK;
}

}  // extern "C"
