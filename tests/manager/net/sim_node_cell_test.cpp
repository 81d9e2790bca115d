// The default cell in the virtual controller with its two simulated drives:
// the manager starts moviqsim through its configuration record, and ParID
// writes and reads of each node go over the cyclic channel and over the
// mailbox to the drive firmware and back, the drive serving one request per
// cycle; the network trace holds the requests and answers in order, and a
// drive module that is no longer cycled gives the time-out. The same cell
// with a drive-over-I/O interface of two nodes: moviqkpd started by the
// manager, its axes at phase 90 answering over both channels, also with the
// interface in another task class, served by the extra drive-over-I/O task,
// and with two interfaces in two classes, served by the module and its copy,
// each with its own node map and run-time maximum, the axes of both moving.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acyc_par_channel.h"
#include "cell_fixture.h"
#include "cyc_par_channel.h"
#include "kpd_extra_task.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "nc_list_fixture.h"
#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"
#include "trace_entries.h"

namespace {

constexpr uint16_t kParI4 = 584;  // "Function block: User I4 variable1"
constexpr uint16_t kParR4 = 586;  // "Function block: User R4 variable1"
constexpr uint8_t kRequester = 0x55;
constexpr uint8_t kChannel = 0;

// One node's round trips, stepped once per cycle of the manager's task
// class: a cyclic write and read of the I4 variable, then a mailbox write
// and read of the R4 variable. Each answer's cycle is noted.
struct NodeProbe {
  NcModRecord* module = nullptr;
  int32_t value = 0;
  float real = 0;
  int step = 0;
  uint32_t sent_at = 0;
  std::vector<uint32_t> latency;  // cycles from each request to its answer
  int32_t read_back = 0;
  float real_back = 0;
  std::vector<NcErrRecord> errors;

  void cycle(uint32_t now) {
    NcCycParRequest& r = module->channels[kChannel].cyc_request;
    NcErrRecord e{};
    switch (step) {
      case 0:
      case 2:
        r.par_id = kParI4;
        r.length = step == 0 ? 4 : 0;
        moviq::put_u32le(r.data, static_cast<uint32_t>(value));
        if (man::cyc_par_requ(module, &e, step == 0 ? man::ncACCESS_WRITE : man::ncACCESS_READ,
                              kRequester, kChannel) == 0) {
          sent_at = now;
          ++step;
        }
        break;
      case 1:
      case 3:
        if (man::cyc_par_resp(module, &e, kChannel) != 0) break;
        latency.push_back(now - sent_at);
        if (r.answer_par_id != kParI4) errors.push_back(e);
        if (step == 3) read_back = static_cast<int32_t>(moviq::get_u32le(r.answer));
        ++step;
        break;
      case 4:
      case 6: {
        const uint8_t kind = step == 4 ? 1 : 0;
        std::memcpy(man::acyc_request_data(module), &real, sizeof real);
        if (man::acyc_requ(module, &e, kParR4, kind, kind != 0 ? 4 : 0, module->acyc.handle,
                           kRequester, kChannel) != 0) {
          errors.push_back(e);
          step = 99;
          break;
        }
        sent_at = now;
        ++step;
        break;
      }
      case 5:
      case 7:
        if (man::acyc_resp(module, &e, kParR4, step == 5 ? 1 : 0, 4, kChannel) != 0) break;
        latency.push_back(now - sent_at);
        if (module->acyc.answer_par_id != kParR4) errors.push_back(e);
        if (step == 7) std::memcpy(&real_back, man::acyc_response_data(module), sizeof real_back);
        ++step;
        break;
      default:
        break;
    }
  }
  bool done() const { return step >= 8; }
};

// One probe per module, each with its own value after `value` and that
// value's low byte times `scale` as its real; runs until every probe is done.
void run_node_probes(oz::Controller& controller, const std::vector<NcModRecord*>& modules,
                     int32_t value, float scale, std::vector<NodeProbe>* probes, bool* probing) {
  for (NcModRecord* m : modules) {
    NodeProbe p;
    p.module = m;
    p.value = ++value;
    p.real = scale * static_cast<float>(value & 0xFF);
    probes->push_back(p);
  }
  *probing = true;
  controller.run_until(
      [probes] {
        for (const NodeProbe& p : *probes) {
          if (!p.done()) return false;
        }
        return true;
      },
      200000);
}

// The probe ended without an error and read back what it wrote.
void expect_answered(const NodeProbe& p) {
  ASSERT_TRUE(p.done());
  EXPECT_TRUE(p.errors.empty());
  EXPECT_EQ(p.read_back, p.value);
  EXPECT_EQ(p.real_back, p.real);
}

class SimNodeCell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start-up runs the basis initialisation, which starts the drives.
    controller_ = cfgtest::boot_until_operating(
        cfgtest::cell_store("sim_node_cell"), &list_, [this](oz::Controller& controller) {
          controller.add_program(1, "NodeProbe", [this] {
            if (!probing_) return;
            for (NodeProbe& p : probes_) p.cycle(list_->cycle_counter);
          });
        });
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(list_->man_state, ncMAN_OPERATING);
    for (NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
      if (m->sim_channels != 0) modules_.push_back(m);
    }
  }

  void run_probes() {
    run_node_probes(*controller_, modules_, 0x11223340, 0.25f, &probes_, &probing_);
    probing_ = false;
  }

  // Posts the idle task's boot-state read of `m` from the manager's task
  // class and runs until it has ended (at most `us`): the cycle it was
  // posted in.
  uint32_t read_boot_state(NcModRecord* m, uint64_t us) {
    m->netinit_msg_state = 1;
    bool posted = false;
    uint32_t posted_at = 0;
    controller_->add_program(1, "Post", [&] {
      if (posted) return;
      posted_at = list_->cycle_counter;
      const auto record = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
      posted = man::nc_idle_msg_post(list_, NcIdleMsg{ncIDLE_READ_BOOT_STATE, record, 0, 0}) == 0;
    });
    controller_->run_until([&] { return m->netinit_msg_state == 2; }, us);
    return posted_at;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  std::vector<NcModRecord*> modules_;
  std::vector<NodeProbe> probes_;
  bool probing_ = false;
};

TEST_F(SimNodeCell, TheSimulationModuleIsStartedWithCompleteNodeDescriptors) {
  ASSERT_EQ(modules_.size(), 2u);
  const KpdNcCfg& cfg = list_->sim_cfg;
  EXPECT_EQ(cfg.mark, kpdCFG_MARK);
  EXPECT_NE(cfg.cyclic, nullptr);
  EXPECT_EQ(list_->man_error, 0);
  ASSERT_EQ(cfg.node_count, 2);
  for (uint16_t n = 0; n < cfg.node_count; ++n) {
    const KpdNodeDesc& node = cfg.ifs[0].nodes[n];
    NcModRecord* m = modules_[n];
    EXPECT_EQ(node.node_number, m->node);  // channel 0
    EXPECT_EQ(node.to_drv, &m->frames[kChannel].to_drv);
    EXPECT_EQ(node.fr_drv, &m->frames[kChannel].fr_drv);
    ASSERT_NE(m->frames[kChannel].mailbox, nullptr);
    EXPECT_EQ(node.acyc_request, &m->frames[kChannel].mailbox->request);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(node.acyc_response),
              reinterpret_cast<const uint8_t*>(node.acyc_request) + 264);
    EXPECT_EQ(node.to_drv_cyc_capacity, 20);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(node.fr_drv_cyc), m->frames[kChannel].fr_drv.cyc_data);
    EXPECT_EQ(m->acyc.cyc_timeout, 20);
    EXPECT_EQ(m->acyc.timeout, 30000 / m->cycle_time_us);
  }
}

TEST_F(SimNodeCell, EachNodeAnswersCyclicAndMailboxRequestsOnePerCycle) {
  ASSERT_EQ(modules_.size(), 2u);
  run_probes();
  for (const NodeProbe& p : probes_) {
    SCOPED_TRACE(p.module->node);
    expect_answered(p);
    // The drive serves each request in the cycle after it went out.
    EXPECT_EQ(p.latency, (std::vector<uint32_t>{1, 1, 1, 1}));
  }
}

TEST_F(SimNodeCell, TheTraceHoldsEachNodesRequestsAndAnswersInOrder) {
  ASSERT_EQ(modules_.size(), 2u);
  ASSERT_NE(list_->trace16, nullptr);
  list_->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
  run_probes();
  const std::vector<fixtures::TraceEntry> all = fixtures::trace_entries(list_);
  for (NcModRecord* m : modules_) {
    SCOPED_TRACE(m->node);
    std::vector<uint32_t> tags;
    std::vector<uint16_t> par_ids;
    for (const fixtures::TraceEntry& e : all) {
      if (e.marks[2] != kRequester) continue;
      for (uint32_t k = 0; k < 4; ++k) {
        if (e.tag == m->trace_ids[ncTRID_1282 + k] || e.tag == m->trace_ids[ncTRID_2410 + k]) {
          tags.push_back(e.tag);
          par_ids.push_back(moviq::get_u16le(e.data.data()));
        }
      }
    }
    const uint32_t* c = &m->trace_ids[ncTRID_1282];
    const uint32_t* a = &m->trace_ids[ncTRID_2410];
    EXPECT_EQ(tags, (std::vector<uint32_t>{c[0], c[1], c[2], c[3], a[0], a[1], a[2], a[3]}));
    EXPECT_EQ(par_ids, (std::vector<uint16_t>{kParI4, kParI4, kParI4, kParI4, kParR4, kParR4,
                                              kParR4, kParR4}));
  }
}

// A drive module that is no longer cycled leaves the request unanswered;
// the time-out, entered into the axis' error list as a command machine
// does, follows the request in the trace.
TEST_F(SimNodeCell, ADriveThatStopsAnsweringTimesOut) {
  ASSERT_EQ(modules_.size(), 2u);
  list_->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
  // The drive module is no longer cycled: nothing serves the frames.
  list_->sim_cfg.cyclic = nullptr;
  NcModRecord* m = modules_[0];
  // The test has the channel's parameter slot to itself: the manager's
  // automatic commands of the operating module stay off.
  m->man_ctrl |= ncMANCTRL_NO_AUTO_OVERRIDE | ncMANCTRL_NO_AUTO_ERROR_READ;
  NcCycParRequest& r = m->channels[kChannel].cyc_request;
  NcErrRecord e{};
  bool waiting = false;
  bool done = false;
  controller_->add_program(1, "Silent", [&] {
    if (done) return;
    if (!waiting) {
      r.par_id = kParI4;
      r.length = 0;
      waiting = man::cyc_par_requ(m, &e, man::ncACCESS_READ, kRequester, kChannel) == 0;
      return;
    }
    done = man::cyc_par_resp(m, &e, kChannel) == 0;
  });
  controller_->run_until([&] { return done; }, 200000);
  ASSERT_TRUE(done);
  EXPECT_EQ(e.par_id, kParI4);
  EXPECT_EQ(e.error, 32010);
  EXPECT_EQ(e.info, 20 * m->cycle_time_us);
  EXPECT_EQ(r.answer_par_id, 0);

  NcObjRecord* axis = &m->first_object[kChannel];
  man::write_err_rec(axis, &e);
  std::vector<std::array<uint8_t, 8>> seen;
  for (const fixtures::TraceEntry& t : fixtures::trace_entries(list_)) {
    if (t.tag == m->trace_ids[ncTRID_1282 + 2] || t.tag == m->trace_ids[ncTRID_MAN_ERROR]) {
      seen.push_back(t.data);
    }
  }
  std::array<uint8_t, 8> timeout{};  // {183, 32010, info}
  moviq::put_u16le(timeout.data(), 183);
  moviq::put_u16le(timeout.data() + 2, 32010);
  moviq::put_u32le(timeout.data() + 4, e.info);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(moviq::get_u16le(seen[0].data()), kParI4);
  EXPECT_EQ(seen[1], timeout);
}

// The idle task reads a drive's boot state with the blocking request: it
// gives the processor away while manager cycles run until the answer is in.
TEST_F(SimNodeCell, TheIdleTaskReadsTheBootStateOverTheMailbox) {
  ASSERT_EQ(modules_.size(), 2u);
  list_->trace16[offsetof(NetTraceHeader16, enabled)] = 1;
  NcModRecord* m = modules_[1];
  m->boot_state = 0;
  read_boot_state(m, 200000);
  ASSERT_EQ(m->netinit_msg_state, 2);
  EXPECT_NE(m->boot_state, 0);
  std::vector<uint32_t> tags;
  for (const fixtures::TraceEntry& e : fixtures::trace_entries(list_)) {
    if (moviq::get_u16le(e.data.data()) == 1052) tags.push_back(e.tag);
  }
  const uint32_t* a = &m->trace_ids[ncTRID_2410];
  EXPECT_EQ(tags, (std::vector<uint32_t>{a[2], a[3]}));
}

TEST_F(SimNodeCell, ABlockingRequestToASilentDriveEndsWithItsTimeOut) {
  ASSERT_EQ(modules_.size(), 2u);
  list_->sim_cfg.cyclic = nullptr;
  NcModRecord* m = modules_[0];
  m->boot_state = 7;
  const uint32_t posted_at = read_boot_state(m, 500000);
  ASSERT_EQ(m->netinit_msg_state, 2);
  EXPECT_EQ(m->boot_state, 7);
  EXPECT_GT(list_->cycle_counter - posted_at, m->acyc.timeout);
  EXPECT_EQ(m->acyc.outstanding, 0);
  EXPECT_EQ(m->acyc.lock, 0);
}

// The cell with a drive-over-I/O interface of nodes 3 and 4 in the
// manager's task class, on a controller that is not a simulation target (so
// that the axes without a simulation attribute have their drives);
// node 4's AX_HwPv name is one character too long.
constexpr char kLongName[] = "KpdAxis04_configuration_variables_36";
static_assert(sizeof kLongName - 1 == 36);

std::vector<cfgtest::CellEdit> kpd_cell_edits(bool with_module, const std::string& task_class,
                                               bool two_classes) {
  const std::string second = two_classes ? "\"/>\n  <DriveOverIo Name=\"KPD2\" TaskClass=\"" +
                                               task_class
                                         : std::string();
  std::vector<cfgtest::CellEdit> edits = {
      {"nc_config.xml", "<Powerlink Name=\"IF1\"/>",
       "<Powerlink Name=\"IF1\"/>\n  <DriveOverIo Name=\"KPD1\" TaskClass=\"" +
           (two_classes ? std::string("0") : task_class) + second + "\"/>"},
      {"moviqmap.xml", "</NcDeployment>",
       "  <NcObject Type=\"ncAXIS\" Name=\"gKpdAxis03\" InterfaceType=\"KPD\" "
       "InterfaceName=\"KPD1\" NodeNumber=\"3\" Channel=\"1\"/>\n"
       "  <NcObject Type=\"ncAXIS\" Name=\"gKpdAxis04\" InterfaceType=\"KPD\" "
       "InterfaceName=\"" +
           std::string(two_classes ? "KPD2" : "KPD1") +
           "\" NodeNumber=\"4\" Channel=\"1\" KPD_AX_HwPv=\"" + std::string(kLongName) +
           "\"/>\n</NcDeployment>"}};
  edits.push_back({"project.cfg", "simulation-mark 3\n", "simulation-mark 0\n"});
  // An interface's own class runs before the manager's: the manager goes
  // to the slower class.
  if (task_class != "0") {
    edits.push_back({"nc_config.xml", "ManagerTaskClass=\"1\"", "ManagerTaskClass=\"3\""});
  }
  if (with_module) {
    edits.push_back({"project.cfg", "deliverable moviqsim\n",
                     "deliverable moviqsim\ndeliverable moviqkpd\n"});
  }
  return edits;
}

class KpdNodeCell : public ::testing::Test {
 protected:
  // `variables` makes the application's variables before the boot;
  // `task_class` is the interface's class (0: the manager's).
  void boot(bool with_module, const std::function<void(oz::Controller&)>& variables = nullptr,
            const std::string& task_class = "0") {
    const std::string name = with_module ? "kpd_node_cell" : "kpd_node_cell_missing";
    controller_ = cfgtest::boot_until_operating(
        cfgtest::cell_store(
            task_class == "0" ? name : name + (two_classes_ ? "_two_tc" : "_tc") + task_class,
            kpd_cell_edits(with_module, task_class, two_classes_)),
        &list_, [this, variables](oz::Controller& controller) {
          if (variables) variables(controller);
          controller.add_program(1, "NodeProbe", [this] {
            if (!probing_) return;
            for (NodeProbe& p : probes_) p.cycle(list_->cycle_counter);
          });
        });
    ASSERT_NE(list_, nullptr);
    for (NcModRecord* m = list_->first_module; m != nullptr; m = m->next) {
      if (m->if_code == ncIF_CODE_BASE + ncIF_KPD) modules_.push_back(m);
    }
  }

  // Each module answers a write and a read of a value over its channels.
  void expect_both_channels_answer() {
    run_node_probes(*controller_, modules_, 0x5566770, 0.5f, &probes_, &probing_);
    for (const NodeProbe& p : probes_) {
      SCOPED_TRACE(p.module->node);
      expect_answered(p);
    }
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  std::vector<NcModRecord*> modules_;
  std::vector<NodeProbe> probes_;
  bool probing_ = false;
  bool two_classes_ = false;  // node 4 on a second interface in `task_class`
};

TEST_F(KpdNodeCell, TheDriveOverIoNodesReachPhase90AndAnswerOverBothChannels) {
  boot(true);
  ASSERT_EQ(modules_.size(), 2u);
  const KpdNcCfg& cfg = list_->kpd_cfg[0];
  EXPECT_EQ(cfg.mark, kpdCFG_MARK);
  EXPECT_NE(cfg.cyclic, nullptr);
  EXPECT_EQ(list_->man_error, 0);
  ASSERT_EQ(cfg.node_count, 2);
  EXPECT_STREQ(cfg.ifs[0].nodes[0].name, "gKpdAxis03_HW");
  EXPECT_STREQ(cfg.ifs[0].nodes[1].name, "");  // too long: not used
  for (NcModRecord* m : modules_) {
    SCOPED_TRACE(m->node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);
    EXPECT_EQ(m->startup.vantor_id, 128);
  }
  const std::vector<NcErrRecord> errors = fixtures::error_list(&modules_[1]->first_object[0]);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().error, 64016);
  EXPECT_EQ(errors.front().info, 35u);

  expect_both_channels_answer();
}

TEST_F(KpdNodeCell, AnInterfaceInAnotherClassRunsInTheExtraTaskWithThatClassesTime) {
  boot(true, nullptr, "1");
  ASSERT_EQ(modules_.size(), 2u);
  EXPECT_EQ(list_->man_error, 0);
  EXPECT_EQ(list_->kpd_cfg[0].node_count, 0);
  const KpdNcCfg& cfg = list_->kpd_cfg[1];
  EXPECT_EQ(cfg.task_class, 1);
  EXPECT_EQ(cfg.cycle_time_us, 400u);
  EXPECT_NE(cfg.cyclic, nullptr);
  const man::KpdExtraTask& extra = *man::kpd_extra_task(list_);
  EXPECT_EQ(extra.error.error, 0);
  EXPECT_EQ(list_->mc_task_recs[0].kpd_extra, list_->kpd_task);
  EXPECT_EQ(cfg.sys_time, &extra.sys_time);
  for (NcModRecord* m : modules_) {
    SCOPED_TRACE(m->node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);
    EXPECT_EQ(m->startup.vantor_id, 128);
  }
  const uint32_t before = extra.sys_time;
  controller_->run_for(30000);
  EXPECT_NE(extra.sys_time, before);
  expect_both_channels_answer();
}

// Node 3 on an interface in the manager's class, node 4 on one in task
// class 1: "moviqkpd" serves the first, its copy "moviqkpd2" the second in
// the extra task, each with its own records.
TEST_F(KpdNodeCell, TwoClassesRunTheModuleAndItsCopySideBySide) {
  two_classes_ = true;
  boot(true, nullptr, "1");
  ASSERT_EQ(modules_.size(), 2u);
  EXPECT_EQ(list_->man_error, 0);
  const KpdNcCfg& first = list_->kpd_cfg[0];
  const KpdNcCfg& second = list_->kpd_cfg[1];
  EXPECT_EQ(first.task_class, 3);
  EXPECT_EQ(second.task_class, 1);
  ASSERT_NE(first.cyclic, nullptr);
  ASSERT_NE(second.cyclic, nullptr);
  EXPECT_NE(first.cyclic, second.cyclic);  // two loads, two copies of the code
  for (NcModRecord* m : modules_) {
    SCOPED_TRACE(m->node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);
  }
  std::vector<std::string> lines;
  for (const oz::LogEntry& e : controller_->logbook()) lines.push_back(e.text);
  for (const char* text : {"MOVIQKPD: TaskClassNumber = 3", "MOVIQKPD2: TaskClassNumber = 1",
                           "CopyZkModule(moviqkpd)"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
  }
  expect_both_channels_answer();
}

// ParID writes and reads over the cyclic channel, one after the other: each
// step's answer or error number.
struct CycStep {
  NcModRecord* module;
  uint16_t par_id;
  bool write;
  int32_t value;
  uint8_t length = 4;  // of a write: the value's bytes, then `word2`'s
  uint16_t word2 = 0;
  uint16_t error = 0;
  int32_t answer = 0;
};

void run_cyc_steps(oz::Controller& controller, std::vector<CycStep>* steps) {
  auto next = std::make_shared<size_t>(0);
  auto sent = std::make_shared<bool>(false);
  controller.add_program(1, "CycSteps", [steps, next, sent] {
    if (*next >= steps->size()) return;
    CycStep& s = (*steps)[*next];
    NcCycParRequest& r = s.module->channels[kChannel].cyc_request;
    NcErrRecord e{};
    if (!*sent) {
      if (r.outstanding != 0) return;  // another requester's answer is awaited
      r.par_id = s.par_id;
      r.length = s.write ? s.length : 0;
      moviq::put_u32le(r.data, static_cast<uint32_t>(s.value));
      moviq::put_u16le(r.data + 4, s.word2);
      *sent = man::cyc_par_requ(s.module, &e, s.write ? man::ncACCESS_WRITE : man::ncACCESS_READ,
                                kRequester, kChannel) == 0;
      return;
    }
    if (man::cyc_par_resp(s.module, &e, kChannel) != 0) return;
    if (r.answer_par_id != s.par_id) s.error = e.error;
    s.answer = static_cast<int32_t>(moviq::get_u32le(r.answer));
    *sent = false;
    ++*next;
  });
  controller.run_until([&] { return *next >= steps->size(); }, 200000);
  ASSERT_EQ(*next, steps->size());
}

// Each copy has its own node map (1197 names a node of the same
// interface: the other copy's node is unknown, 1013) and its own run-time
// maximum (139 written on one node stays when the other's is reset).
TEST_F(KpdNodeCell, EachCopyKeepsItsOwnNodeMapAndRunTimeMaximum) {
  two_classes_ = true;
  boot(true, nullptr, "1");
  ASSERT_EQ(modules_.size(), 2u);
  ASSERT_EQ(list_->man_error, 0);
  NcModRecord* node3 = modules_[0]->node == 3 ? modules_[0] : modules_[1];
  NcModRecord* node4 = node3 == modules_[0] ? modules_[1] : modules_[0];
  constexpr int32_t kPeak = 0x00ABCDEF;
  std::vector<CycStep> steps = {
      {node3, 1197, true, 4},     {node3, 1197, true, 3},   {node4, 1197, true, 3},
      {node4, 1197, true, 4},     {node3, 139, true, kPeak}, {node4, 139, true, 0},
      {node3, 139, false, 0},     {node4, 139, false, 0},
  };
  run_cyc_steps(*controller_, &steps);
  const std::vector<uint16_t> errors = {1013, 0, 1013, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].error, errors[i]);
  }
  EXPECT_EQ(steps[6].answer, kPeak);
  EXPECT_LT(steps[7].answer, kPeak);
}

// Both axes, one on each copy, without interface variables: in simulation
// mode they switch their position controllers on and move to their own
// targets.
TEST_F(KpdNodeCell, TheAxesOfBothCopiesMoveToTheirTargets) {
  two_classes_ = true;
  boot(true, nullptr, "1");
  ASSERT_EQ(modules_.size(), 2u);
  ASSERT_EQ(list_->man_error, 0);
  std::vector<CycStep> steps;
  for (NcModRecord* m : modules_) {
    steps.push_back({m, 110, true, 258, 2});   // simulation mode on
    steps.push_back({m, 128, true, 1, 1});     // not homed: no software end positions
    steps.push_back({m, 93, true, 258, 2});    // position controller on
  }
  const int32_t targets[2] = {3000, -7000};
  for (size_t i = 0; i < modules_.size(); ++i) {
    steps.push_back({modules_[i], 115, true, targets[i], 6, 0});
  }
  run_cyc_steps(*controller_, &steps);
  for (const CycStep& s : steps) EXPECT_EQ(s.error, 0) << s.par_id;
  controller_->run_for(3000000);
  std::vector<CycStep> reads;
  for (NcModRecord* m : modules_) reads.push_back({m, 111, false, 0});
  run_cyc_steps(*controller_, &reads);
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(modules_[i]->node);
    EXPECT_EQ(reads[i].error, 0);
    EXPECT_NEAR(reads[i].answer, targets[i], 2);
  }
}

TEST_F(KpdNodeCell, WithoutTheDriveModuleEveryNodeHas32229) {
  boot(false);
  ASSERT_EQ(modules_.size(), 2u);
  for (NcModRecord* m : modules_) {
    SCOPED_TRACE(m->node);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_DOWN);
    const std::vector<NcErrRecord> errors = fixtures::error_list(&m->first_object[0]);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().error, 32229);
  }
}

// Node 3's configuration variable names a servo drive variable; encoder 1
// and the digital I/O are simulated.
uint8_t* make_node3_variables(oz::Controller& c, const char* drive_name) {
  auto* hw_pv = static_cast<uint8_t*>(c.add_variable("gKpdAxis03_HW", 256));
  auto* drive = static_cast<uint8_t*>(c.add_variable("gKpdAxis03_Drv", 12));
  if (hw_pv == nullptr || drive == nullptr) return nullptr;
  const uint16_t types[6] = {1000, 0, 120, 0, 0, 1000};
  for (unsigned i = 0; i < 6; ++i) moviq::put_u16le(hw_pv + 2 * i, types[i]);
  std::memcpy(hw_pv + 12 + 2 * 34, drive_name, std::strlen(drive_name));
  return drive;
}

TEST_F(KpdNodeCell, TheVariablesAnAxisNamesAreBoundAtStart) {
  uint8_t* drive = nullptr;
  boot(true, [&](oz::Controller& c) { drive = make_node3_variables(c, "gKpdAxis03_Drv"); });
  ASSERT_NE(drive, nullptr);
  ASSERT_EQ(modules_.size(), 2u);
  EXPECT_EQ(list_->man_error, 0);
  for (NcModRecord* m : modules_) EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);
  // The drive hook stamps the output every cycle with the cycle's system
  // time, which moves on.
  const uint16_t first = moviq::get_u16le(drive + 2);
  controller_->run_for(10000);
  const uint16_t later = moviq::get_u16le(drive + 2);
  EXPECT_NE(first, later);
  EXPECT_EQ(drive[9], 0);      // brake engaged
}

// The start of "moviqkpd" fails on node 3's variable; its copy in the other
// class runs node 4 all the same.
TEST_F(KpdNodeCell, AFailedStartOfOneCopyLeavesTheOtherRunning) {
  two_classes_ = true;
  boot(true, [&](oz::Controller& c) { make_node3_variables(c, "gKpdAxis03_Drive"); }, "1");
  ASSERT_EQ(modules_.size(), 2u);
  EXPECT_EQ(list_->kpd_cfg[0].cyclic, nullptr);
  EXPECT_NE(list_->kpd_cfg[1].cyclic, nullptr);
  EXPECT_NE(modules_[0]->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(modules_[1]->net_phase, ncNET_PHASE_OPERATIONAL);
  modules_.erase(modules_.begin());
  expect_both_channels_answer();
}

TEST_F(KpdNodeCell, AMisnamedVariableEndsTheStartWith9) {
  boot(true, [&](oz::Controller& c) { make_node3_variables(c, "gKpdAxis03_Drive"); });
  ASSERT_EQ(modules_.size(), 2u);
  std::vector<std::pair<std::string, uint32_t>> lines;
  bool started = false;
  for (const oz::LogEntry& e : controller_->logbook()) {
    if (e.text == "NodeNr of Axis NC Object") started = true;
    if (started && lines.size() < 5) lines.emplace_back(e.text, e.info);
  }
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"NodeNr of Axis NC Object", 3},
      {"gKpdAxis03_Drive", 0},
      {"PV not found", 0},
      {"PVx_access: AX_HwPv/DrvIf-PV", 14710},
      {"MOVIQKPD StartFunction error", 9}};
  EXPECT_EQ(lines, expected);
  EXPECT_NE(list_->man_error, 0);
  for (NcModRecord* m : modules_) EXPECT_NE(m->net_phase, ncNET_PHASE_OPERATIONAL);
}

}  // namespace
