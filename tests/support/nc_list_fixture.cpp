// A small NcList for tests (see nc_list_fixture.h).
#include "nc_list_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_idle_msg.h"
#include "nc_list.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace fixtures {

namespace {

// Upper bound on add_depl calls per fixture. Objects and the list hold plain pointers into the
// record vector, so it is reserved once at this size and may never grow past it.
constexpr uint32_t kDeplCapacity = 64;
constexpr uint16_t kTracePerModule = 100;
constexpr uint32_t kTraceHeader16 = 16;
constexpr uint32_t kTraceEntry = 20;

// The interfaces of one kind: node lists by interface index.
std::vector<std::vector<uint16_t>> nodes_by_index(const std::vector<FixtureModule>& modules,
                                                  uint16_t if_code) {
  std::vector<std::vector<uint16_t>> out;
  for (const FixtureModule& m : modules) {
    if (m.if_code != if_code) continue;
    // Indexes that no module names still get an empty node list, so positions match interface
    // indexes: modules on indexes 0 and 2 give three lists, the middle one empty.
    if (out.size() <= m.if_index) out.resize(m.if_index + 1u);
    out[m.if_index].push_back(m.node);
  }
  // The configuration lists nodes in ascending order whatever order the test gave, which is why
  // module() searches by value and not by position.
  for (auto& nodes : out) std::sort(nodes.begin(), nodes.end());
  return out;
}

// Points the summary at the configuration's tables and counts their nodes,
// as the configuration reader does.
uint8_t* table(uint8_t* cfg, uint32_t count_at, const NcCfgIfLayout& layout, uint8_t* count,
               uint32_t* modules) {
  *count = cfg[count_at];
  // The records start right after the one-byte count.
  uint8_t* records = cfg + count_at + 1;
  for (uint32_t i = 0; i < *count; ++i) {
    uint8_t* r = records + i * layout.record_size;
    // Node slots are filled from the front and a zero slot ends them. The number found is written
    // back into the record and added to the running module total shared by the three tables.
    uint8_t n = 0;
    while (n < layout.max_nodes && nc_cfg_if_node(r, layout, n) != 0) ++n;
    r[layout.node_count_at] = n;
    *modules += n;
  }
  return records;
}

}  // namespace

// Builds a configuration section, derives from it the summary that sizes the list, and lets the
// manager's own code lay the list out. The order matters: the summary must be complete before
// nc_list_size, and the block must exist before nc_list_init.
NcListFixture::NcListFixture(const std::vector<FixtureModule>& modules, uint16_t man_version)
    : given_(modules), marked_(kDeplCapacity + 1) {
  depl_.reserve(kDeplCapacity);
  NcCfgSpec plan;
  plan.trace_per_module = kTracePerModule;
  for (const auto& nodes : nodes_by_index(modules, ncIF_CODE_BASE + ncIF_POWERLINK)) {
    plan.plk.push_back({"IF" + std::to_string(plan.plk.size()), nodes});
  }
  for (const auto& nodes : nodes_by_index(modules, ncIF_CODE_BASE + ncIF_KPD)) {
    plan.kpd.push_back({"KPD" + std::to_string(plan.kpd.size()), nodes});
  }
  cfg_ = nc_cfg_section(plan);

  NcCfgSummary& s = summary_;
  uint8_t* cfg = cfg_.data();
  uint32_t n = 0;
  NcCfgIfSummary& f = s.interfaces;
  f.can_table = table(cfg, ncCFG_CAN_COUNT, ncCFG_CAN_IF, &f.can_count, &n);
  // Each table's offset depends on the number of records before it: a count byte, the records,
  // then 3 more bytes. Hence the tables must be taken in the order CAN, POWERLINK, drive over I/O.
  const uint32_t plk_at = ncCFG_CAN_COUNT + 1 + uint32_t{ncCFG_CAN_IF.record_size} * f.can_count + 3;
  f.plk_table = table(cfg, plk_at, ncCFG_PLK_IF, &f.plk_count, &n);
  const uint32_t kpd_at = plk_at + 1 + uint32_t{ncCFG_PLK_IF.record_size} * f.plk_count + 3;
  f.kpd_table = table(cfg, kpd_at, ncCFG_KPD_IF, &f.kpd_count, &n);
  f.if_count = static_cast<uint16_t>(f.can_count + f.plk_count + f.kpd_count);
  s.module_count = static_cast<uint16_t>(n);
  // Nine objects per module and one more for the list: two modules give 19.
  s.object_count = static_cast<uint16_t>(9 * n + 1);
  s.cfg = cfg;
  // Two modules on one interface give 2 * (12 + 1) + 1 = 27 entries.
  s.directory_entries = 2 * (6 * n + f.if_count) + 1;
  s.trace_entries = n * kTracePerModule;
  s.trace_header_size = kTraceHeader16;
  s.directory_and_trace_size = ncDIR_HEADER_SIZE + ncDIR_ENTRY_SIZE * s.directory_entries +
                               kTraceHeader16 + kTraceEntry * s.trace_entries;
  // Still empty here, but the reserve above keeps this address valid when records are added.
  s.depl = depl_.data();
  s.marked_axes = reinterpret_cast<uint8_t*>(marked_.data());

  const uint32_t size = man::nc_list_size(cfg, &s);
  // Whole zeroed 32-bit words give the list its 4-byte alignment; the vector owns the memory, so
  // the list lives as long as the fixture.
  block_.assign(size / 4, 0);
  list_ = reinterpret_cast<NcList*>(block_.data());
  list_->size = size;
  list_->man_version = man_version;
  man::nc_list_init(list_, cfg, &s);
}

NcListFixture::~NcListFixture() = default;

// An index beyond the given modules throws from at(); null means the built list has no record with
// that interface code, node and index.
NcModRecord* NcListFixture::module(size_t i) {
  const FixtureModule& g = given_.at(i);
  for (NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
    if (m->if_code == g.if_code && m->node == g.node && m->if_index == g.if_index) return m;
  }
  return nullptr;
}

NcObjRecord* NcListFixture::object(size_t module_index, uint16_t type, uint16_t channel) {
  // A module's nine objects lie in groups of three: real axes at 0, virtual axes at 3, the
  // remaining type at 6. Channel 1 of a virtual axis is object 4; a channel above 2 would land in
  // the next group.
  const size_t base = type == ncAXIS ? 0 : type == ncV_AXIS ? 3 : 6;
  return &module(module_index)->first_object[base + channel];
}

MOVIQAXIS_typ* NcListFixture::axis(size_t module_index, uint16_t type, uint16_t channel) {
  return static_cast<MOVIQAXIS_typ*>(object(module_index, type, channel)->user);
}

NcDeplRecord* NcListFixture::add_depl(NcObjRecord* object, const std::string& init_module) {
  if (depl_.size() == kDeplCapacity) return nullptr;  // the records must not move
  NcDeplRecord r{};
  r.if_type = static_cast<uint16_t>(object->module->if_code - ncIF_CODE_BASE);
  r.if_index = object->module->if_index;
  r.node = object->module->node;
  r.obj_type = object->type;
  r.channel = object->channel;
  r.owner = 128;
  r.object = object;
  r.init_par_module = {nullptr, ncDEPL_TEXT_NOT_GIVEN};
  if (!init_module.empty()) {
    // The record keeps a bare pointer and length, so the text needs an owner that never moves it.
    // A deque leaves existing strings in place when it grows at the end.
    const std::string& text = texts_.emplace_back(init_module);
    r.init_par_module = {text.data(), static_cast<uint32_t>(text.size())};
  }
  depl_.push_back(r);
  object->depl = &depl_.back();
  object->mapped = 1;
  // The list's pointer and count are refreshed at every call, so the list sees a new record at
  // once.
  list_->depl = depl_.data();
  list_->depl_count = static_cast<uint32_t>(depl_.size());
  return &depl_.back();
}

std::vector<NcErrRecord> error_list(const NcObjRecord* object) {
  std::vector<NcErrRecord> out;
  const NcErrSection* s = object->err_section;
  // With all three counters at zero the displayed record is not an entry, so the list is empty.
  if (s == nullptr || (s->errors == 0 && s->warnings == 0 && s->fb_errors == 0)) return out;
  out.push_back(s->displayed);
  const NcFifo& h = object->err_fifo.header;
  uint16_t rd = h.rd_offset;
  // Equal read and write offsets mean either empty or full; only the state flag tells which. It
  // lets the first pass through and is then cleared, so a full FIFO is read exactly once round.
  bool full = (h.state & ncFIFO_FULL) != 0;
  while (h.entry_size != 0 && (rd != h.wr_offset || full)) {
    full = false;
    // Offsets count from the FIFO's start, with the entries beginning at 12. With an entry size of
    // 12, offset 36 is entry 2. A zero entry size never gets here, which avoids the division by
    // zero.
    out.push_back(object->err_fifo.entries[(rd - 12) / h.entry_size].record);
    rd = static_cast<uint16_t>(rd + h.entry_size);
    if (rd >= h.end_offset) rd = 12;
  }
  return out;
}

void with_idle_fifo(NcList* list, const std::function<void()>& body) {
  oz::Controller controller;
  controller.add_module("t", [&](uint32_t phase) {
    if (phase != 0) return;
    // A fatal assertion leaves only this lambda: `body` is skipped and the failure recorded, while
    // the caller runs on.
    ASSERT_EQ(RtkCreateFifo("MoviqMsgFifo", 8 * sizeof(NcIdleMsg), 0, &list->msg_fifo), 0);
    body();
  });
  controller.boot();
}

bool unchanged_while_held(NcList* list, NcCritSectionIndex which, const char* name,
                          const std::function<void()>& request,
                          const std::function<bool()>& unchanged) {
  struct Ctx {
    NcList* list;
    NcCritSectionIndex which;
    const std::function<void()>* request;
    const std::function<bool()>* unchanged;
    bool held_result;
  } ctx{list, which, &request, &unchanged, false};
  // Declared after `ctx`, so it is destroyed first and its tasks never outlive the data they point
  // to.
  oz::Controller controller;
  controller.add_module("t", [&ctx, name](uint32_t phase) {
    if (phase != 0) return;
    // On failure no task is created and the result stays false, so a broken set-up can't pass as
    // "unchanged".
    if (RtkCreateCriticalSection(name, &ctx.list->crit_sections[ctx.which]) != 0) return;
    RTK_IDENT task = 0;
    RtkCreateTask(
        "holder", 20, 8192, 0, 0,
        [](void* a) {
          auto* c = static_cast<Ctx*>(a);
          RtkEnterCriticalSection(c->list->crit_sections[c->which]);
          RtkSleepTaskUsec(1000);
          // Sampled after the sleep but before leaving the section: a request that respects the
          // section is still waiting here, while one that ignores it has had 1 ms to show its
          // change.
          c->held_result = (*c->unchanged)();
          RtkLeaveCriticalSection(c->list->crit_sections[c->which]);
        },
        &ctx, &task);
    RtkCreateTask(
        "requester", 10, 8192, 0, 0, [](void* a) { (*static_cast<Ctx*>(a)->request)(); }, &ctx,
        &task);
  });
  controller.boot();
  controller.run_for(5000);
  return ctx.held_result;
}

}  // namespace fixtures
