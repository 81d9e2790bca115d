/*
 * Builds the configuration record in ordinary vectors and publishes a small fake manager whose
 * ncalloc callback gives the record's address to the drive module. The callback is a plain
 * function without an object, so the record, the answer and the request log sit in file-level
 * variables that one manager at a time can use. start_drive_module ties the parts together: it
 * drops the old owners, resets the module's globals, then builds record, controller and manager
 * before booting.
 */
#include "kpd_test_config.h"

#include <cstring>

#include "drive/runtime/kpd_module.h"
#include "drive/runtime/vtr_malloc.h"
#include "oz/anchor.h"
#include "oz/logger.h"

namespace drvtest {

namespace {

KpdNcCfg* g_cfg = nullptr;
uint16_t g_answer = 0;
std::vector<FakeManager::Request> g_requests;

// Least significant byte first: 0x12345678 is stored as 78 56 34 12.
void put_u32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Keeps the low 32 bits, so an address has to fit in them to be usable again.
uint32_t word_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint16_t fake_ncalloc(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                      uint32_t* result, void*) {
  // Logged before the answer is chosen, so refused requests are listed too.
  g_requests.push_back({interface_code, node, type, index});
  if (g_answer != 0) return g_answer;
  if (interface_code == 0x8000 && node == 0xFFFF && type == drv::kCfgIdentifier && index == 1) {
    *result = word_of(g_cfg);
    return 0;
  }
  return 10600;
}

}  // namespace

TestKpdConfig::TestKpdConfig(const std::vector<std::vector<uint16_t>>& node_numbers,
                             uint32_t cycle_time_us) {
  const size_t n_ifs = node_numbers.size();
  ifs.resize(n_ifs);
  nodes.resize(n_ifs);
  buffers.resize(n_ifs);
  broadcast.resize(n_ifs);
  uint16_t total = 0;
  for (size_t i = 0; i < n_ifs; ++i) {
    const size_t count = node_numbers[i].size();
    // All three are sized before an address is taken; growing them afterwards would leave the
    // descriptors' pointers dangling.
    nodes[i].resize(count);
    buffers[i].resize(count);
    broadcast[i].assign(kpdSIM_BROADCAST_SIZE, 0);
    for (size_t k = 0; k < count; ++k) {
      KpdNodeDesc& d = nodes[i][k];
      NodeBuffers& b = buffers[i][k];
      std::memset(&b, 0, sizeof b);
      d = KpdNodeDesc{};
      d.node_number = node_numbers[i][k];
      d.to_drv = &b.to_drv;
      d.fr_drv = &b.fr_drv;
      d.acyc_request = &b.mailbox.request;
      d.acyc_response = &b.mailbox.response;
      d.to_drv_cyc_capacity = kpdCYC_DATA_IN_FRAME;
      d.to_drv_cyc = reinterpret_cast<CycParData*>(b.to_drv_cyc);
      d.fr_drv_cyc_capacity = kpdCYC_DATA_IN_FRAME;
      d.fr_drv_cyc = reinterpret_cast<CycParData*>(b.fr_drv.cyc_data);
    }
    KpdIfDesc& f = ifs[i];
    f = KpdIfDesc{};
    f.if_number = static_cast<uint8_t>(i);
    f.node_count = static_cast<uint16_t>(count);
    f.nodes = count == 0 ? nullptr : nodes[i].data();
    f.broadcast_size = kpdSIM_BROADCAST_SIZE;
    f.broadcast = broadcast[i].data();
    // Sums nodes over the interfaces: {{1, 2}, {5}} gives if_count 2 and node_count 3.
    total = static_cast<uint16_t>(total + count);
  }
  cfg.task_class = 1;
  cfg.cycle_time_us = cycle_time_us;
  cfg.sys_time = &system_time_us;
  cfg.if_count = static_cast<uint16_t>(n_ifs);
  cfg.node_count = total;
  cfg.ifs = n_ifs == 0 ? nullptr : ifs.data();
}

FakeManager::FakeManager(oz::Controller& vc, KpdNcCfg* cfg, uint16_t answer)
    : anchor_(vc.anchor_block()) {
  g_cfg = cfg;
  g_answer = answer;
  g_requests.clear();
  element_[0] = 2;
  element_[OZ_ELEMENT_OWNER] = OZ_OWNER_MOTION;
  put_u32le(element_ + OZ_ELEMENT_NCALLOC, word_of(reinterpret_cast<void*>(&fake_ncalloc)));
  // Linked last, when the element and the answer state are complete.
  put_u32le(anchor_ + OZ_ANCHOR_CHAIN_HEAD, word_of(element_));
}

FakeManager::~FakeManager() {
  // The chain head holds the address of element_, which dies with this object. The write goes into
  // the controller's anchor block, so the controller must still exist.
  put_u32le(anchor_ + OZ_ANCHOR_CHAIN_HEAD, 0);
  g_cfg = nullptr;
}

const std::vector<FakeManager::Request>& FakeManager::requests() { return g_requests; }

// Only overwrites the variables; nothing they pointed to is freed.
void reset_drive_module() {
  using namespace drv;
  glax = nullptr;
  glob_ax = nullptr;
  glob_kpd_ptr = nullptr;
  pKPD_NcCfg = nullptr;
  kpd_if_cfg = KpdIfCfg{};
  logger_wr_fct = &ER_write_string;
  tc_cycle_time_us = 0;
  tc_cycle_time = 0.0f;
  inv_tc_cycle_time = 0.0f;
  sys_time = 0;
  pctrl_sys_time = 0;
  network_sys_time = 0;
  kpd_cycle_active = 0;
  low_prior_sw0_cycle = 0;
  low_prior_sw0_max_cycle = 0;
  cycle_time_error = 0;
  backtaskIdent = 0;
  segment_size = 0;
  heap = nullptr;
}

uint16_t start_drive_module(const std::vector<std::vector<uint16_t>>& node_numbers,
                            uint32_t cycle_us, std::unique_ptr<TestKpdConfig>* config,
                            std::unique_ptr<oz::Controller>* vc,
                            std::unique_ptr<FakeManager>* manager) {
  // The manager's destructor still writes to the old controller, hence it goes first.
  manager->reset();
  vc->reset();
  config->reset();
  reset_drive_module();
  *config = std::make_unique<TestKpdConfig>(node_numbers, cycle_us);
  oz::ControllerConfig c;
  // Matches the task class 1 that TestKpdConfig enters in the record.
  c.task_classes[1].cycle_us = cycle_us;
  *vc = std::make_unique<oz::Controller>(c);
  *manager = std::make_unique<FakeManager>(**vc, &(*config)->cfg);
  (*vc)->add_module(
      "moviqsim", [](uint32_t phase) { MOVIQKPD_init(phase); },
      [](uint32_t phase) { MOVIQKPD_exit(phase); });
  (*vc)->boot();
  // TestKpdConfig leaves start empty, so this call depends on boot() having had it filled in.
  return (*config)->cfg.start(&(*config)->cfg);
}

// Matches the whole text, not a part of it, and returns copies in logbook order.
std::vector<oz::LogEntry> entries_with_text(const oz::Controller& vc, const std::string& text) {
  std::vector<oz::LogEntry> found;
  for (const oz::LogEntry& e : vc.logbook()) {
    if (e.text == text) found.push_back(e);
  }
  return found;
}

}  // namespace drvtest
