// The nodes of the POWERLINK stand-in: their configuration, state scripts
// and images, the harness calls that play them, and the plAction codes that
// describe them (node value, data points, PDO mapping, hardware tree).
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel.h"
#include "oz/hwtree.h"
#include "oz/plk.h"
#include "plk_internal.h"
#include "plk_state.h"

namespace oz {
namespace plk {
namespace {

constexpr size_t kModuleNameMax = 15;
constexpr size_t kAttributeMax = 32;
constexpr size_t kAttributeNameMax = 31;
constexpr size_t kAttributeTextMax = 127;
constexpr size_t kComponentNameMax = 15;

bool valid_word(const std::string& w, size_t longest) {
  if (w.empty() || w.size() > longest) return false;
  for (char ch : w) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                    (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_data_point(const PlkDataPointConfig& d, bool of_node) {
  // A module name is for points of a node, where empty means the node itself. An interface's own
  // point must leave it empty, which action_data_point relies on when it searches with "".
  if (of_node ? !(d.module.empty() || valid_word(d.module, kModuleNameMax)) : !d.module.empty()) {
    return false;
  }
  if (d.name.empty() || d.name.size() > kDataPointNameMax) return false;
  if (d.direction < PLK_DIRECTION_INPUT || d.direction > PLK_DIRECTION_OUTPUT_INPUT) return false;
  // action_data_point answers the station in one byte. For a point of a node it answers the node
  // number instead, which is at most 253, so this field is checked for interface points alone.
  if (!of_node && d.station > 0xFF) return false;
  // The length is checked first so that the subtraction cannot go below zero; adding offset and
  // length instead could wrap for a large offset and let it pass.
  if (d.length == 0 || d.length > PLK_IMAGE_MAX || d.offset > PLK_IMAGE_MAX - d.length) {
    return false;
  }
  // The width is answered in 16 bits. Zero is allowed and makes action_data_point derive the width
  // from the length.
  return d.bits <= 0xFFFF;
}

// Each (module, name) at most once in a list.
bool unique_points(const std::vector<PlkDataPointConfig>& points) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const PlkDataPointConfig& d : points) {
    if (!seen.emplace(d.module, d.name).second) return false;
  }
  return true;
}

bool valid_node(const PlkNodeConfig& n) {
  // An empty script is refused here as in set_plk_node_states, so a node has at least one state to
  // be in.
  if (n.node == 0 || n.node > kNodeMax || n.state_script.empty() || n.input_size > PLK_IMAGE_MAX ||
      n.output_size > PLK_IMAGE_MAX) {
    return false;
  }
  std::set<std::pair<uint16_t, uint8_t>> fields;
  for (const PlkPdoEntry& e : n.pdo_mapping) {
    // The same bound as for data points, counted in bits. Each (object, sub-index) may occur once,
    // because action_pdo_info answers with the first match and would hide a second one.
    if (e.bits == 0 || e.bits > 8 * PLK_IMAGE_MAX || e.bit_offset > 8 * PLK_IMAGE_MAX - e.bits ||
        !fields.emplace(e.object, e.sub_index).second) {
      return false;
    }
  }
  for (const PlkDataPointConfig& d : n.data_points) {
    if (!valid_data_point(d, true)) return false;
  }
  return unique_points(n.data_points);
}

const PlkDataPointConfig* find_point(const std::vector<PlkDataPointConfig>& points,
                                     const std::string& module, const std::string& name) {
  for (const PlkDataPointConfig& d : points) {
    if (d.module == module && d.name == name) return &d;
  }
  return nullptr;
}

// Copies text of at most `max` characters from a caller's pointer.
bool read_text(const char* text, size_t max, std::string* out) {
  if (text == nullptr) return false;
  // Looking at max + 1 characters tells a text that fits from one that is too long without running
  // on through an unterminated one. With max 127, 127 characters pass and a count of 128 is
  // refused. Unlike read_name, empty text is taken.
  const size_t n = strnlen(text, max + 1);
  if (n > max) return false;
  out->assign(text, n);
  return true;
}

}  // namespace

bool valid_nodes(const PlkInterfaceConfig& config) {
  std::set<uint32_t> numbers;
  for (const PlkNodeConfig& n : config.nodes) {
    // Node numbers must differ because build_nodes keys its map by them, and its emplace would
    // silently drop the second node of a number.
    if (!valid_node(n) || !numbers.insert(n.node).second) return false;
  }
  for (const PlkDataPointConfig& d : config.data_points) {
    if (!valid_data_point(d, false)) return false;
  }
  return unique_points(config.data_points);
}

bool valid_node_data_point(const PlkNodeConfig& node, const PlkDataPointConfig& point) {
  if (!valid_data_point(point, true)) return false;
  for (const PlkDataPointConfig& d : node.data_points) {
    if (d.module == point.module && d.name == point.name) return false;
  }
  return true;
}

bool valid_interface_data_point(const PlkInterfaceConfig& config,
                                const PlkDataPointConfig& point) {
  if (!valid_data_point(point, false)) return false;
  // The check above has made sure that the module is empty, so in effect the name alone decides
  // here.
  return find_point(config.data_points, point.module, point.name) == nullptr;
}

// Expects a configuration that valid_nodes accepts. Each node starts at the first step of its
// script with both images zeroed.
void build_nodes(PlkInterface* i, uint64_t now) {
  for (PlkNodeConfig& c : i->config.nodes) {
    PlkNode n;
    n.script = c.state_script;
    n.step_us = c.script_step_us;
    n.script_start_us = now;
    n.input.assign(c.input_size, 0);
    n.output.assign(c.output_size, 0);
    // The script and the image sizes are read before this move, which leaves `c` without its
    // contents.
    n.config = std::move(c);
    // The key is copied out first so that it does not refer into `n` while `n` is being moved into
    // the map.
    const uint32_t number = n.config.node;
    i->nodes.emplace(number, std::move(n));
  }
  // What remains are moved-from shells; clearing them leaves `nodes` as the one place that holds
  // node configurations.
  i->config.nodes.clear();
}

uint16_t node_state(const PlkNode& n, uint64_t now) {
  return script_state(n.script, n.step_us, n.script_start_us, now);
}

// The interface's multiplexed flag applies to any node number; a configured node adds its own
// flags, an unconfigured one adds nothing.
uint32_t station_flags(const PlkInterface& i, uint32_t node) {
  uint32_t flags = i.config.multiplexed ? PLK_STATIONFLAG_MULTIPLEXED : 0;
  auto it = i.nodes.find(node);
  if (it != i.nodes.end()) flags |= it->second.config.station_flags;
  return flags;
}

uint16_t action_node_value(PlkState& st, uint32_t device, PlActionNodeValue* r) {
  // The range is checked before the interface, so node 0 or 254 gives PLK_ERR_PARAM even on a bus
  // that does not exist. `device` is used as the bus number here.
  if (r->node == 0 || r->node > kNodeMax) return PLK_ERR_PARAM;
  if (st.interface_by_bus(device) == nullptr) return PLK_ERR_NOT_FOUND;
  const PlkNode* n = st.node(device, r->node);
  if (n == nullptr) return PLK_ERR_NO_NODE;
  r->value = n->config.node_value;
  return PLK_OK;
}

uint16_t action_data_point(PlkState& st, PlActionDataPoint* r) {
  std::string device;
  std::string name;
  if (!read_name(r->device, kDataPointNameMax, &device) ||
      !read_name(r->name, kDataPointNameMax, &name)) {
    return PLK_ERR_PARAM;
  }
  // Every out field is answered, also for "not found" (length 0).
  PlActionDataPoint out{};
  // The caller's two pointers are carried over because the whole record is overwritten next; the
  // texts themselves were copied above.
  out.device = r->device;
  out.name = r->name;
  *r = out;
  const PlkDataPointConfig* d = nullptr;
  uint32_t station = 0;
  // The whole text is tried as an interface name first. Interface names may contain dots, so an
  // interface called "IF1.ST2" takes precedence over node 2 of "IF1".
  if (const PlkInterface* i = st.interface_by_name(device); i != nullptr) {
    d = find_point(i->config.data_points, "", name);
    if (d != nullptr) station = d->station;
  } else {
    std::string interface_name;
    std::string module;
    uint32_t node = 0;
    // "IF3.ST5.X1" splits into interface IF3, node 5 and module X1; "IF3.ST5" leaves the module
    // empty and finds the node's own points.
    if (!parse_module_name(device, &interface_name, &node, &module)) return PLK_ERR_NOT_FOUND;
    const PlkInterface* owner = st.interface_by_name(interface_name);
    if (owner == nullptr) return PLK_ERR_NOT_FOUND;
    auto it = owner->nodes.find(node);
    if (it == owner->nodes.end()) return PLK_ERR_NOT_FOUND;
    d = find_point(it->second.config.data_points, module, name);
    station = node;
  }
  if (d == nullptr) return PLK_ERR_NOT_FOUND;
  // A point with bits 0 covers its whole length: length 4 gives 32 bits. At byte offset 6 its bit
  // offset below is 48.
  const uint32_t bits = d->bits != 0 ? d->bits : 8 * d->length;
  r->direction = static_cast<uint8_t>(d->direction);
  r->station = static_cast<uint8_t>(station);
  r->offset = static_cast<uint16_t>(d->offset);
  r->bit_offset = static_cast<uint16_t>(8 * d->offset);
  r->bits = static_cast<uint16_t>(bits);
  r->length = static_cast<uint16_t>(d->length);
  r->data_type = d->data_type;
  return PLK_OK;
}

uint16_t action_pdo_info(PlkState& st, PlActionPdoInfo* r) {
  std::string text;
  std::string interface_name;
  uint32_t node = 0;
  // No module argument is passed to the parser, so this service takes "<IF>.ST<n>" alone, and a
  // name with a module after it is a parameter error.
  if (!read_name(r->module, kDataPointNameMax, &text) ||
      !parse_module_name(text, &interface_name, &node)) {
    return PLK_ERR_PARAM;
  }
  const PlkInterface* i = st.interface_by_name(interface_name);
  if (i == nullptr) return PLK_ERR_NOT_FOUND;
  auto it = i->nodes.find(node);
  if (it == i->nodes.end()) return PLK_ERR_NO_NODE;
  const PlkNodeConfig& c = it->second.config;
  // The order of these checks decides the status: an inactive station is reported as such even if
  // it has no mapping either, and an object is looked for just when there is a mapping.
  if (!c.station_active) return PLK_ERR_STATION_NOT_ACTIVE;
  if (c.pdo_mapping.empty()) return PLK_ERR_NO_PDO_MAPPING;
  for (const PlkPdoEntry& e : c.pdo_mapping) {
    if (e.object == r->object && e.sub_index == r->sub_index) {
      r->bit_offset = e.bit_offset;
      r->bits = e.bits;
      return PLK_OK;
    }
  }
  return PLK_ERR_NOT_MAPPED;
}

namespace {

// The node of a tree handle, or null.
PlkNode* tree_node(PlkState& st, uint32_t handle, PlkInterface** owner) {
  // The tag tells tree handles from other numbers. 0x48540305 carries it and gives bus 3 and node
  // 5, the reverse of make_tree_handle. *owner is written just when the node is found.
  if ((handle & 0xFFFF0000u) != kTreeHandleTag) return nullptr;
  const uint32_t bus = (handle >> 8) & 0xFF;
  PlkInterface* i = st.interface_by_bus(bus);
  if (i == nullptr) return nullptr;
  auto it = i->nodes.find(handle & 0xFF);
  if (it == i->nodes.end()) return nullptr;
  *owner = i;
  return &it->second;
}

}  // namespace

uint16_t action_tree_prepare(PlkState& st, uint32_t device, PlActionTreeNode* r) {
  PlkInterface* i = nullptr;
  PlkNode* n = tree_node(st, device, &i);
  if (n == nullptr) return PLK_ERR_HANDLE;
  // action_pnp_plugged refuses a handle until this flag is set, so the prepare call has to come
  // first for each node.
  n->tree_prepared = true;
  r->bus = i->config.bus;
  r->node = n->config.node;
  return PLK_OK;
}

uint16_t action_pnp_plugged(uint32_t device, const PlActionPnpPlugged& r) {
  // The caller's record is read before the stack's state: names, texts and
  // attributes, each bounded.
  std::string component;
  if (r.component != nullptr && !read_name(r.component, kComponentNameMax, &component)) {
    return PLK_ERR_PARAM;
  }
  std::vector<std::pair<std::string, std::string>> attributes;
  if (r.attributes != nullptr) {
    // The list ends at the first null name. That test stands before the limit, so 32 attributes
    // followed by the end mark are accepted, while a 33rd name is refused.
    for (size_t n = 0;; ++n) {
      const PlPnpAttribute& a = r.attributes[n];
      if (a.name == nullptr) break;
      if (n == kAttributeMax) return PLK_ERR_PARAM;
      std::string key;
      std::string value;
      if (!read_name(a.name, kAttributeNameMax, &key)) return PLK_ERR_PARAM;
      // Text takes precedence; the number is used just when text is null and is stored in decimal,
      // so 42 becomes "42".
      if (a.text != nullptr) {
        if (!read_text(a.text, kAttributeTextMax, &value)) return PLK_ERR_PARAM;
      } else {
        value = std::to_string(a.value);
      }
      attributes.emplace_back(std::move(key), std::move(value));
    }
  }
  Kernel* k = Kernel::instance();
  if (k == nullptr) return PLK_ERR_HANDLE;
  std::string tree_name;
  {
    // This block ends before add_hw_node is called because that function locks the mutex itself.
    // The name is therefore built into a string that outlives the lock.
    KernelGuard g(k);
    PlkState& st = plk_state_locked(k);
    PlkInterface* i = nullptr;
    PlkNode* n = tree_node(st, device, &i);
    if (n == nullptr || !n->tree_prepared) return PLK_ERR_HANDLE;
    tree_name = i->config.name + ".ST" + std::to_string(n->config.node);
    // For node 5 of IF3, component "X" with sub-index 2 gives "IF3.ST5.X2"; without a component
    // the record stands for the station, "IF3.ST5", and the sub-index is ignored.
    if (r.component != nullptr) tree_name += "." + component + std::to_string(r.sub_index);
    for (const std::string& done : n->plugged) {
      if (done == tree_name) return PLK_OK;  // entered already: the first record stays
    }
  }
  // The hardware tree takes the kernel mutex itself.
  if (!add_hw_node(tree_name, r.product_code, attributes)) return PLK_ERR_PARAM;
  KernelGuard g(k);
  PlkInterface* i = nullptr;
  // The mutex was released in between, so the earlier node pointer may no longer hold. If the node
  // is gone, the call still answers PLK_OK, as the hardware-tree entry has been made.
  PlkNode* n = tree_node(plk_state_locked(k), device, &i);
  if (n != nullptr) n->plugged.push_back(tree_name);
  return PLK_OK;
}

}  // namespace plk

// ---- the harness playing the nodes ----

namespace {

// Runs `f` on node `node` of the interface on `bus` of the running
// controller, with the kernel mutex held; false when there is no such node
// or `f` answers false.
template <typename F>
bool with_node(uint32_t bus, uint32_t node, F f) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  PlkNode* n = plk_state_locked(k).node(bus, node);
  // `f` is not called for a missing node, so the callers' lambdas need no null check. They run
  // under the mutex and must not take it again.
  return n != nullptr && f(k, *n);
}

bool inside(const std::vector<uint8_t>& image, uint32_t offset, uint32_t length) {
  // The first test keeps the subtraction from going below zero. In an image of 8 bytes, offset 6
  // with length 2 fits and length 3 does not; length 0 is accepted up to offset 8.
  return offset <= image.size() && length <= image.size() - offset;
}

}  // namespace

bool plk_write_input(uint32_t bus, uint32_t node, uint32_t offset, const void* data,
                     uint32_t length) {
  if (data == nullptr && length != 0) return false;
  return with_node(bus, node, [&](Kernel*, PlkNode& n) {
    if (!inside(n.input, offset, length)) return false;
    // A zero length may come with a null pointer, which memcpy must not be given. The node and the
    // offset are still checked then.
    if (length != 0) std::memcpy(n.input.data() + offset, data, length);
    return true;
  });
}

bool plk_read_output(uint32_t bus, uint32_t node, uint32_t offset, void* data, uint32_t length) {
  if (data == nullptr && length != 0) return false;
  return with_node(bus, node, [&](Kernel*, PlkNode& n) {
    if (!inside(n.output, offset, length)) return false;
    if (length != 0) std::memcpy(data, n.output.data() + offset, length);
    return true;
  });
}

bool add_plk_node_data_point(uint32_t bus, uint32_t node, const PlkDataPointConfig& point) {
  return with_node(bus, node, [&](Kernel*, PlkNode& n) {
    if (!plk::valid_node_data_point(n.config, point)) return false;
    // Growing the vector can move its elements, which is why a pointer from find_point must not be
    // kept beyond the mutex.
    n.config.data_points.push_back(point);
    return true;
  });
}

bool add_plk_interface_data_point(uint32_t bus, const PlkDataPointConfig& point) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return false;
  KernelGuard g(k);
  PlkInterface* i = plk_state_locked(k).interface_by_bus(bus);
  // An interface's points are checked against each other alone; a node's point may have the same
  // name, as the two are looked up by different device names.
  if (i == nullptr || !plk::valid_interface_data_point(i->config, point)) return false;
  i->config.data_points.push_back(point);
  return true;
}

bool set_plk_node_states(uint32_t bus, uint32_t node, const std::vector<uint16_t>& script,
                         uint32_t step_us) {
  if (script.empty()) return false;
  return with_node(bus, node, [&](Kernel* k, PlkNode& n) {
    n.script = script;
    n.step_us = step_us;
    // The new script begins with its first state now, not at the old script's position. The
    // configured script, the images and the device settings stay as they are.
    n.script_start_us = k->now();
    return true;
  });
}

}  // namespace oz
