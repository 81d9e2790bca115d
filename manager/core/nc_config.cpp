// Reading the NC configuration module.
#include "nc_config.h"

#include <cstdio>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_data_module.h"
#include "moviq/nc_depl.h"
#include "nc_deployment.h"
#include "nc_errors.h"
#include "oz/logger.h"
#include "oz_binding.h"

namespace man {

namespace {

// Without the big-trace option read_nc_cfg caps the entry count here. With the option a larger
// count is kept, and exceeding this value is also what selects the 28-byte header over the 16-byte
// one.
constexpr uint16_t kTraceEntriesMax16 = 65535;  // entries of the 16-bit trace layout
constexpr uint32_t kTraceHeader16 = 16;
constexpr uint32_t kTraceHeader32 = 28;
// The directory and trace sizes are bytes and enter only the sum in step 13 of read_nc_cfg.
constexpr uint32_t kDirectoryHeader = 24;
constexpr uint32_t kDirectoryEntry = 12;
constexpr uint32_t kTraceEntry = 20;
constexpr uint16_t kLengthInfo = 2;  // information of 32099

// One interface table of the configuration.
struct IfTable {
  const NcCfgIfLayout* layout;
  // Points into the manager's copy, never into the module's own section, so the helpers may write
  // counts, names, classes and sorted nodes through it.
  uint8_t* records;
  uint8_t count;
  uint16_t err_range;
  uint16_t err_repeated;
};

// Adding 3 and clearing the two low bits gives the next multiple of 4: 1001 becomes 1004, 1004
// stays 1004.
uint32_t round_up4(uint32_t n) { return (n + 3u) & ~3u; }

void log_error(const char* text) { ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, text); }

// Checks and counts the node list of one interface record; 0 or the error
// with its information.
NcCfgError count_nodes(uint8_t* record, const IfTable& table, uint32_t index, uint32_t* nodes) {
  // The list ends at its first zero or at max_nodes entries, whichever comes first. The bit set is
  // new for each call, so a node number may appear again on another interface but not twice on
  // this one.
  const NcCfgIfLayout& l = *table.layout;
  uint32_t bits[8] = {};
  uint32_t count = 0;
  for (; count < l.max_nodes; ++count) {
    const uint16_t node = nc_cfg_if_node(record, l, count);
    if (node == 0) break;
    // Node in the low byte, interface index above it: node 5 of the interface with index 2 reports
    // 517. The index restarts at 0 for each table, so the error number tells which table is meant.
    const auto info = static_cast<uint16_t>(node + 256 * index);
    // The range check has to come before the duplicate check, because node_nr_used answers 0 for
    // numbers beyond its set and would let them pass.
    if (node > l.max_nodes) return {table.err_range, info};
    if (node_nr_used(node, bits) != 0) return {table.err_repeated, info};
  }
  // The count found here replaces whatever the section held in this field; sorting, class checks
  // and the deployment rely on it afterwards.
  record[l.node_count_at] = static_cast<uint8_t>(count);
  *nodes = count;
  return {0, 0};
}

void sort_nodes(uint8_t* record, const NcCfgIfLayout& l) {
  // The stored node count must not exceed these 253 places; nothing is checked here.
  uint16_t nodes[253];
  const uint32_t count = nc_cfg_if_node_count(record, l);
  for (uint32_t i = 0; i < count; ++i) nodes[i] = nc_cfg_if_node(record, l, i);
  sort_node_nr(nodes, count);
  for (uint32_t i = 0; i < count; ++i) nc_cfg_if_set_node(record, l, i, nodes[i]);
}

// A drive-over-I/O interface made from the first POWERLINK interface whose
// name starts with "KPD.": named with the rest of that name.
void make_kpd_interface(uint8_t* kpd, const uint8_t* plk) {
  // Clearing the whole record first gives the new interface task class 0, no nodes and a
  // terminated name. The copy loop stops one byte before the end of the name field, so the last
  // zero survives.
  std::memset(kpd, 0, ncCFG_KPD_IF.record_size);
  const uint32_t prefix = static_cast<uint32_t>(std::strlen(ncCFG_KPD_PREFIX));
  for (uint32_t i = 0; i + 1 < ncCFG_KPD_IF.name_size && prefix + i < ncCFG_PLK_IF.name_size; ++i) {
    const uint8_t c = plk[prefix + i];
    if (c == 0) break;
    kpd[i] = c;
  }
}

bool has_kpd_prefix(const uint8_t* plk) {
  for (uint32_t i = 0; ncCFG_KPD_PREFIX[i] != '\0'; ++i) {
    if (plk[i] != static_cast<uint8_t>(ncCFG_KPD_PREFIX[i])) return false;
  }
  return true;
}

// The task classes of the drive-over-I/O interfaces: those in class 0 run in
// the manager's class, at most one other class is allowed and it must not be
// slower (numbered higher) than the manager's.
bool check_kpd_classes(const IfTable& kpd, uint8_t manager_class, NcCfgSummary* s) {
  // The first loop picks the class of the first interface with nodes that is neither 0 nor the
  // manager's; the second judges each interface against it. With manager class 4, the classes 0,
  // 2, 2 pass and the 0 becomes 4; adding a 3 is refused as a second foreign class, and a 5 as
  // slower than the manager.
  const NcCfgIfLayout& l = *kpd.layout;
  uint8_t other = 0;
  for (uint32_t i = 0; i < kpd.count; ++i) {
    const uint8_t* r = kpd.records + i * l.record_size;
    const uint8_t c = r[ncCFG_KPD_TASK_CLASS];
    if (nc_cfg_if_node_count(r, l) != 0 && c != 0 && c != manager_class) {
      other = c;
      break;
    }
  }
  for (uint32_t i = 0; i < kpd.count; ++i) {
    uint8_t* r = kpd.records + i * l.record_size;
    const uint8_t nodes = nc_cfg_if_node_count(r, l);
    // An interface without nodes carries no drive, so its class is neither checked nor replaced
    // and it adds nothing to the totals.
    if (nodes == 0) continue;
    const uint8_t c = r[ncCFG_KPD_TASK_CLASS];
    if (c == 0 || c == manager_class) {
      r[ncCFG_KPD_TASK_CLASS] = manager_class;
      s->kpd_class_in_manager = manager_class;
    } else if (c > manager_class) {
      char text[ER_TEXT_MAX + 1];
      std::snprintf(text, sizeof text,
                    "KPD IF TaskClassNumber > %u (NcMan TaskClassNumber) not allowed",
                    unsigned{manager_class});
      log_error(text);
      return false;
    } else if (c != other) {
      log_error("Only one KPD IF TaskClassNumber different to NcMan TaskClassNumber allowed");
      return false;
    }
    // These totals are added to, so they must be zero on entry; read_nc_cfg resets the interface
    // summary in step 7.
    s->interfaces.kpd_nodes = static_cast<uint16_t>(s->interfaces.kpd_nodes + nodes);
    s->interfaces.kpd_broadcast_bytes += moviq::get_u16le(r + ncCFG_KPD_BROADCAST_SIZE);
  }
  // Stays 0 when all interfaces with nodes run in the manager's class.
  s->kpd_class_other = other;
  return true;
}

}  // namespace

// Insertion sort: larger entries move up one place until the value fits, so 5, 2, 9 becomes 2, 5,
// 9. A null list or a count below 2 changes nothing.
void sort_node_nr(uint16_t* list, uint32_t count) {
  if (list == nullptr) return;
  for (uint32_t i = 1; i < count; ++i) {
    const uint16_t v = list[i];
    uint32_t j = i;
    for (; j > 0 && list[j - 1] > v; --j) list[j] = list[j - 1];
    list[j] = v;
  }
}

uint16_t node_nr_used(uint16_t node, uint32_t* bits) {
  if (bits == nullptr || node == 0 || node > 256) return 0;
  // Node 33 is bit 32, which is bit 0 of word 1; node 256 is the top bit of word 7.
  const uint32_t bit = node - 1u;
  const uint32_t mask = 1u << (bit % 32);
  if ((bits[bit / 32] & mask) != 0) return 1;
  bits[bit / 32] |= mask;
  return 0;
}

// All work is done on a local summary and one allocated block. Each failure after the argument
// check leaves through the fail lambda, which frees the block and reports the error, so the
// caller's summary changes only at the very end. The order of the steps matters: the tables must
// be located before their nodes are counted, the deployment adds nodes and classes to them, and
// only then can lists be sorted, classes checked and sizes computed.
uint16_t read_nc_cfg(const NcModProperties* manager, uint8_t** copy_out, NcCfgError* error_out,
                     NcCfgSummary* summary, uint32_t* length_out) {
  if (manager == nullptr || summary == nullptr) return ncCFG_FAILED;
  NcCfgSummary s = *summary;  // committed only when everything is read
  uint8_t* cfg = nullptr;
  uint32_t allocated = 0;
  auto fail = [&](uint16_t result, uint16_t error, uint32_t info) {
    if (cfg != nullptr) ncMemFree(cfg, allocated);
    if (error_out != nullptr) *error_out = {error, static_cast<uint16_t>(info)};
    return result;
  };

  // 1. The module, 2. of the manager's generation.
  const uint8_t* section = nullptr;
  uint32_t length = 0;
  NcErrRecord search{};
  NcModProperties module;
  if (search_nc_mod(&s.oz, ncCFG_MODULE_NAME, ncMOD_KIND_CONFIG, &search, ncCFG_SECTION, &section,
                    &length, &module) != 0) {
    return fail(ncCFG_FAILED, static_cast<uint16_t>(ncERR_CFG_SEARCH + search.error), search.info);
  }
  // Only the generation bits are compared; versions that differ in the other bits are accepted.
  if ((module.version & ncVERSION_GENERATION_MASK) !=
      (manager->version & ncVERSION_GENERATION_MASK)) {
    return fail(ncCFG_FAILED, ncERR_CFG_VERSION, module.version);
  }
  // 3. Header word and the room for three empty tables.
  s.cfg_module = module.address;
  // Two bytes are enough to judge the header word, so a short section with a wrong header is
  // reported as a header error and not as a length error.
  if (length < 2) return fail(ncCFG_FAILED, ncERR_CFG_LENGTH, kLengthInfo);
  const uint16_t header = moviq::get_u16le(section + ncCFG_HEADER);
  if (header != ncCFG_HEADER_WORD) return fail(ncCFG_FAILED, ncERR_CFG_HEADER, header);
  if (length <= ncCFG_MIN_LENGTH) return fail(ncCFG_FAILED, ncERR_CFG_LENGTH, kLengthInfo);

  // 4. The CNC product.
  NcModProperties cnc;
  // The CNC product is optional: a missing or too old module, or the ignore option, just leaves
  // the flag as it was.
  if (get_ncmod_properties_by_name(&s.oz, ncCNC_MODULE_NAME, &cnc) == 0 &&
      cnc.version >= ncCNC_MIN_VERSION &&
      (moviq::get_u16le(section + ncCFG_OPTIONS) & ncCFG_OPT_IGNORE_CNC) == 0) {
    s.cnc_present = 1;
  }

  // 5. The deployment records, 6. the copy with room behind it.
  const int32_t records = count_nc_obj_depl(&s);
  if (records < 0) return fail(ncCFG_FAILED, 0, 0);
  const uint32_t copy_length = round_up4(length);
  const uint32_t r = static_cast<uint32_t>(records);
  // One block holds the rounded copy, the reserve, r deployment records and 4 * (r + 1) bytes for
  // marked_axes. With a length of 1001 and r = 3 the copy takes 1004 bytes, the records start at
  // 1444 and 16 bytes follow them.
  allocated = copy_length + ncCFG_KPD_RESERVE + sizeof(NcDeplRecord) * r + 4 * (r + 1);
  void* memory = nullptr;
  if (ncMemAlloc(allocated, &memory) != 0) {
    allocated = 0;
    return fail(ncCFG_FAILED, ncERR_NO_MEMORY,
                copy_length + ncCFG_KPD_RESERVE + sizeof(NcDeplRecord) * r + 4 * (r + 1));
  }
  cfg = static_cast<uint8_t*>(memory);
  std::memset(cfg, 0, allocated);
  std::memcpy(cfg, section, length);

  // 7. The interface tables, each inside the section.
  IfTable can{&ncCFG_CAN_IF, cfg + ncCFG_CAN_COUNT + 1, cfg[ncCFG_CAN_COUNT], ncERR_CAN_NODE_RANGE,
              ncERR_CAN_NODE_REPEATED};
  // Each table is a count byte followed directly by its records; three bytes lie between the last
  // record and the next count byte. The position of a table therefore depends on the counts before
  // it, and each count byte must be proved inside the section before it is read.
  const uint32_t plk_count_at =
      ncCFG_CAN_COUNT + 1 + uint32_t{ncCFG_CAN_IF.record_size} * can.count + 3;
  if (length <= plk_count_at) return fail(ncCFG_FAILED, ncERR_CFG_LENGTH, kLengthInfo);
  IfTable plk{&ncCFG_PLK_IF, cfg + plk_count_at + 1, cfg[plk_count_at], ncERR_PLK_NODE_RANGE,
              ncERR_PLK_NODE_REPEATED};
  const uint32_t kpd_count_at =
      plk_count_at + 1 + uint32_t{ncCFG_PLK_IF.record_size} * plk.count + 3;
  if (length <= kpd_count_at) return fail(ncCFG_FAILED, ncERR_CFG_LENGTH, kLengthInfo);
  IfTable kpd{&ncCFG_KPD_IF, cfg + kpd_count_at + 1, cfg[kpd_count_at], ncERR_KPD_NODE_RANGE,
              ncERR_KPD_NODE_REPEATED};
  // Here equality is allowed, since the last table may end exactly where the section ends.
  if (length < kpd_count_at + 1 + uint32_t{ncCFG_KPD_IF.record_size} * kpd.count) {
    return fail(ncCFG_FAILED, ncERR_CFG_LENGTH, kLengthInfo);
  }
  uint32_t cfg_length = length;
  // Only the first POWERLINK interface is looked at. A configured drive-over-I/O table and one
  // made from the prefix exclude each other.
  if (plk.count > 0 && has_kpd_prefix(plk.records)) {
    if (kpd.count > 0) {
      log_error("KPD IF also in NC configuration");
      log_error("PLK IF with \"KPD.\" not allowed");
      return fail(ncCFG_FAILED, ncERR_KPD_PREFIX, 0);
    }
    make_kpd_interface(kpd.records, plk.records);
    kpd.count = 1;
    cfg[kpd_count_at] = 1;
    // The reported length grows by the reserve, because the new record may reach beyond the
    // section's own bytes.
    cfg_length += ncCFG_KPD_RESERVE;
  }
  // The local summary began as the caller's, so old totals have to be cleared before new ones are
  // added.
  s.interfaces = NcCfgIfSummary{};
  s.interfaces.if_count = static_cast<uint16_t>(can.count + plk.count + kpd.count);
  s.interfaces.can_count = can.count;
  s.interfaces.plk_count = plk.count;
  s.interfaces.kpd_count = kpd.count;
  s.interfaces.can_table = can.records;
  s.interfaces.plk_table = plk.records;
  s.interfaces.kpd_table = kpd.records;
  if (moviq::get_u16le(cfg + ncCFG_AREA9_SIZE) < ncCFG_AREA9_MIN) {
    moviq::put_u16le(cfg + ncCFG_AREA9_SIZE, ncCFG_AREA9_MIN);
  }

  // 8. The node lists: each node counts one module.
  uint32_t modules = 0;
  for (const IfTable* table : {&can, &plk, &kpd}) {
    for (uint32_t i = 0; i < table->count; ++i) {
      uint32_t nodes = 0;
      const NcCfgError e =
          count_nodes(table->records + i * table->layout->record_size, *table, i, &nodes);
      if (e.error != 0) return fail(ncCFG_FAILED, e.error, e.info);
      modules += nodes;
    }
  }
  // The module count is kept in 16 bits; a larger sum is refused here before it is narrowed.
  if (modules > UINT16_MAX) return fail(ncCFG_FAILED, ncERR_CFG_LENGTH, kLengthInfo);

  // 9. The deployment, behind the copy and its reserve.
  s.cfg = cfg;
  // Must be set before the deployment is read, which raises it by one for each axis node the
  // configuration does not list.
  s.module_count = static_cast<uint16_t>(modules);
  s.depl_count = r;  // the room; the reader leaves the number of records kept
  // The records are laid out in the block (4-aligned: the copy is rounded up).
  s.depl = static_cast<NcDeplRecord*>(static_cast<void*>(cfg + copy_length + ncCFG_KPD_RESERVE));
  s.marked_axes = cfg + copy_length + ncCFG_KPD_RESERVE + sizeof(NcDeplRecord) * r;
  if (read_nc_depl(&s) != 0) return fail(ncCFG_FAILED, 0, 0);

  // 10. Nothing to move.
  if (s.module_count == 0) {
    ER_write_string(ncEV_ERROR, 0, ncSEV_WARNING, 0, "MOVIQMAN: No axis configured");
    return fail(ncCFG_NO_AXIS, 0, 0);
  }

  // 11. Node lists in ascending order.
  for (const IfTable* table : {&can, &plk, &kpd}) {
    // Sorting waits until the deployment is read: new nodes are appended at the end, and the
    // deployment tells the configuration's own nodes from added ones by their position in the
    // list.
    for (uint32_t i = 0; i < table->count; ++i) {
      sort_nodes(table->records + i * table->layout->record_size, *table->layout);
    }
  }

  // 12. Task classes of the drive-over-I/O interfaces.
  const uint8_t manager_class = cfg[ncCFG_MANAGER_CLASS] == 0 ? 1 : cfg[ncCFG_MANAGER_CLASS];
  // The classes are checked only now because the deployment can still set them and add nodes to an
  // interface.
  if (!check_kpd_classes(kpd, manager_class, &s)) return fail(ncCFG_FAILED, 0, 0);

  // 13. The network trace and the NC object directory.
  const uint32_t n = s.module_count;
  uint32_t trace = n * moviq::get_u16le(cfg + ncCFG_TRACE_PER_MODULE);
  if (cfg[ncCFG_BIG_TRACE] == 0 && trace > kTraceEntriesMax16) trace = kTraceEntriesMax16;
  s.trace_entries = trace;
  s.trace_header_size = trace > kTraceEntriesMax16 ? kTraceHeader32 : kTraceHeader16;
  // Two modules and one interface give 2 * (12 + 1) + 1 = 27 directory entries. With 1000 trace
  // entries per module the size is 24 + 12 * 27 + 16 + 20 * 2000 = 40364 bytes, and the object
  // count is 19.
  s.directory_entries = 2 * (6 * n + s.interfaces.if_count) + 1;
  s.directory_and_trace_size = kDirectoryHeader + kDirectoryEntry * s.directory_entries +
                               s.trace_header_size + kTraceEntry * trace;
  s.object_count = static_cast<uint16_t>(9 * n + 1);

  *summary = s;
  // The block now passes to the caller. The summary's tables, deployment records and marked_axes
  // point into it, so it must live as long as the summary is used.
  if (copy_out != nullptr) *copy_out = cfg;
  if (length_out != nullptr) *length_out = cfg_length;
  if (error_out != nullptr) *error_out = {0, 0};
  return ncCFG_OK;
}

}  // namespace man
