// The NC-test link's initialisation, seen through the in-process NC-test
// tool: the link block, the link data and their entries, the control block,
// and the link errors.
#include "nclink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager_boot.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_hook.h"
#include "nc_list_fixture.h"
#include "log_lines.h"
#include "nc_test_client.h"
#include "trace_entries.h"
#include "oz/vc.h"

namespace {

using fixtures::NcListFixture;
using fixtures::NcTestClient;
using fixtures::NcTestEntry;

uint32_t address(const void* p) { return moviq::address_word(p); }

class LinkInit : public ::testing::Test {
 protected:
  LinkInit() : nc_({{0x8001, 3, 0}, {0x8081, 7, 1}}), tool_(nc_.list()->test_link) {}
  NcList* list() { return nc_.list(); }

  oz::Controller controller_;  // the allocator of the link data
  NcListFixture nc_;
  NcTestClient tool_;
};

TEST_F(LinkInit, PublishesEveryObjectWithItsModuleAndUserStructure) {
  NcObjRecord* named = nc_.object(1, ncV_AXIS, 2);
  std::strcpy(named->init_par_name, "ipar_longname");  // 13 characters, 10 reach the entry
  std::strcpy(nc_.object(0, ncAXIS, 0)->init_par_name, "ipax");
  nc_.module(1)->cfg_error = 32089;

  man::nclink_init(list());

  ASSERT_TRUE(tool_.linked());
  EXPECT_EQ(tool_.link_error(), 0);
  std::vector<const NcObjRecord*> objects;
  for (const NcObjRecord* o = list()->first_object; o != nullptr; o = o->next) objects.push_back(o);
  ASSERT_EQ(objects.size(), 20u);  // nine per module, the trace and the network-global object
  const uint32_t n = static_cast<uint32_t>(objects.size());
  EXPECT_EQ(tool_.count(), n);
  EXPECT_EQ(tool_.data_version(), 0x5082);
  EXPECT_EQ(tool_.data_man_error(), 0);
  // The control block right after the entries, at a 4-byte boundary.
  EXPECT_EQ(tool_.ctrl_address(), tool_.data_address() + 12 + 24 * n);
  EXPECT_EQ(tool_.ctrl_address() % 4, 0u);

  const std::vector<NcTestEntry> entries = tool_.entries();
  ASSERT_EQ(entries.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const NcObjRecord* o = objects[i];
    const NcTestEntry& e = entries[i];
    EXPECT_EQ(address(o->link_entry), tool_.data_address() + 10 + 24 * i);
    EXPECT_EQ(e.type, o->type);
    EXPECT_EQ(e.channel, o->channel);
    EXPECT_EQ(e.node, o->module->node);
    EXPECT_EQ(e.if_index, o->module->if_index);
    EXPECT_EQ(e.if_code, o->module->if_code);
    EXPECT_EQ(e.zero, 0);
    EXPECT_EQ(e.user, address(o->user));
    EXPECT_EQ(e.cfg_error, o->module == nc_.module(1) ? 10600 : 0);
  }
  const NcTestEntry& first = entries[0];
  EXPECT_EQ(first.node, 3);
  EXPECT_EQ(first.if_code, 0x8001);
  EXPECT_EQ(first.name, "ipax");
  const auto named_at = static_cast<size_t>(
      (moviq::address_word(named->link_entry) - tool_.data_address() - 10) / 24);
  EXPECT_EQ(entries[named_at].name, "ipar_longn");
  EXPECT_EQ(entries[named_at].node, 7);
  EXPECT_EQ(entries[named_at].if_index, 1);

  const man::NcTestLinkCtrl* ctrl = man::nclink_ctrl(list());
  ASSERT_EQ(address(ctrl), tool_.ctrl_address());
  EXPECT_EQ(ctrl->cursor, list()->first_object);
  EXPECT_EQ(ctrl->first, list()->first_object);
  EXPECT_EQ(ctrl->last, objects.back());
  EXPECT_EQ(ctrl->current, nullptr);
  EXPECT_EQ(ctrl->posted, 0);
  for (uint16_t used : ctrl->slot_used) EXPECT_EQ(used, 0);
  EXPECT_EQ(man::nclink_data_present(list()), 1);

  // Initialised once: a second call keeps the data.
  const uint32_t data = tool_.data_address();
  man::nclink_init(list());
  EXPECT_EQ(tool_.data_address(), data);
}

TEST_F(LinkInit, ManagerErrorIsMarkedInTheLinkData) {
  list()->man_error = 32001;
  man::nclink_init(list());
  ASSERT_TRUE(tool_.linked());
  EXPECT_EQ(tool_.data_man_error(), 10600);
}

struct FailCase {
  const char* name;
  bool no_objects;
  bool no_memory;
  uint16_t error;
};

class LinkInitFails : public LinkInit, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LinkInitFails, KeepsTheErrorAndIsNotRetried) {
  const FailCase& c = GetParam();
  NcObjRecord* const first = list()->first_object;
  if (c.no_objects) list()->first_object = nullptr;
  if (c.no_memory) controller_.inject_fault("memory");
  man::nclink_init(list());
  EXPECT_EQ(tool_.link_error(), c.error);
  EXPECT_EQ(tool_.os_status() != 0, c.no_memory);
  EXPECT_FALSE(tool_.linked());
  EXPECT_EQ(tool_.data_address(), 0u);
  EXPECT_EQ(tool_.ctrl_address(), 0u);
  EXPECT_EQ(man::nclink_data_present(list()), 0);
  // The cause gone, the failure is kept.
  list()->first_object = first;
  man::nclink_init(list());
  EXPECT_EQ(tool_.link_error(), c.error);
  EXPECT_FALSE(tool_.linked());
  EXPECT_EQ(first->link_entry, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkInitFails,
                         ::testing::Values(FailCase{"NoObjects", true, false, 10652},
                                           FailCase{"NoMemory", false, true, 10901}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(LinkInit, RequestThatCannotBePostedLeavesTheFifoFault) {
  tool_.request();
  list()->link_init = 0;
  man::nc_link_task_TK_begin_funct(list());  // no FIFO in this list
  EXPECT_EQ(tool_.link_error(), 10906);
  EXPECT_NE(tool_.os_status(), 0);
  EXPECT_EQ(tool_.request_word(), 0);
  EXPECT_FALSE(tool_.linked());
  // Not retried by a later request.
  tool_.request();
  man::nc_link_task_TK_begin_funct(list());
  EXPECT_EQ(tool_.request_word(), 1);
  EXPECT_EQ(tool_.link_error(), 10906);
}

// ---- the scan and the service of module and trace objects ----

NcTestArea* request(NcObjRecord* o, uint16_t subject, uint16_t action) {
  NcTestArea* a = man::nclink_test_area(o);
  a->subject = subject;
  a->action = action;
  a->cmd_request = 1;
  return a;
}

// The tool commands two module objects, one of them busy, and the trace
// object through their entries.
TEST(LinkService, ABusyObjectDoesNotStarveTheOthersAndIsRunAgain) {
  NcListFixture nc({{0x8001, 3, 0}, {0x8081, 7, 1}});
  NcList* list = nc.list();
  NcObjRecord* busy = nc.object(0, ncMODULE, 0);
  NcObjRecord* other = nc.object(1, ncMODULE, 2);
  NcObjRecord* trace = list->trace_obj;
  busy->cmd.semaphore = 1;  // a command of its own runs
  busy->retry_on_busy = 1;
  list->man_state = ncMAN_OPERATING;
  NcTestClient tool(list->test_link);
  std::vector<NcTestEntry> commanded;
  fixtures::with_idle_fifo(list, [&] {
    man::nclink_init(list);
    for (const NcObjRecord* o : {busy, other, trace}) {
      for (const NcTestEntry& e : tool.entries()) {
        if (e.user == address(o->user)) commanded.push_back(e);
      }
    }
    ASSERT_EQ(commanded.size(), 3u);
    for (const NcTestEntry& e : commanded) ASSERT_TRUE(NcTestClient::command(e, 0xF000, 1));
    const man::NcTestLinkCtrl* ctrl = man::nclink_ctrl(list);
    const uint8_t* data = man::nclink_data(list);
    std::vector<const NcObjRecord*> served;
    for (int i = 0; i < 4; ++i) {
      man::nclink_cmd_tst(list);
      ASSERT_EQ(ctrl->posted, 1);
      EXPECT_EQ(moviq::get_u16le(data + 2), 0);  // the post's status
      served.push_back(ctrl->current);
      man::nclink_cmd_tst(list);  // posted: the scan waits for the idle task
      EXPECT_EQ(ctrl->current, served.back());
      man::nclink_cmd_exe(list);
      EXPECT_EQ(ctrl->posted, 0);
    }
    EXPECT_EQ(served, (std::vector<const NcObjRecord*>{busy, other, trace, busy}));
  });
  ASSERT_EQ(commanded.size(), 3u);
  const fixtures::NcTestAreaState busy_area = NcTestClient::area(commanded[0]);
  const fixtures::NcTestAreaState other_area = NcTestClient::area(commanded[1]);
  const fixtures::NcTestAreaState trace_area = NcTestClient::area(commanded[2]);
  EXPECT_EQ(busy_area.response, 1);
  EXPECT_EQ(busy_area.request, 0xFFFF);  // run again by a later scan
  EXPECT_GT(other_area.response, 1);     // an error ends the request
  EXPECT_EQ(other_area.request, 0);
  EXPECT_EQ(trace_area.response, other_area.response);
  EXPECT_EQ(trace_area.request, 0);
}

class LinkScan : public LinkInit {
 protected:
  void SetUp() override {
    man::nclink_init(list());
    ASSERT_TRUE(tool_.linked());
  }
  NcTestArea* area(NcObjRecord* o) { return man::nclink_test_area(o); }
  const man::NcTestLinkCtrl* ctrl() { return man::nclink_ctrl(list()); }
  uint8_t* data() { return man::nclink_data(list()); }
};

TEST_F(LinkScan, APostThatFailsLeavesTheFifoFaultAndIsTriedAgain) {
  NcObjRecord* o = nc_.object(0, ncMODULE, 1);
  request(o, 0xF000, 1);
  list()->man_state = ncMAN_OPERATING;
  man::nclink_cmd_tst(list());  // no FIFO in this list
  EXPECT_EQ(moviq::get_u16le(data()), 10906);
  EXPECT_NE(moviq::get_u16le(data() + 2), 0);
  EXPECT_EQ(ctrl()->posted, 0);
  EXPECT_EQ(area(o)->cmd_request, 1);
  moviq::put_u16le(data(), 0);
  man::nclink_cmd_tst(list());
  EXPECT_EQ(ctrl()->current, o);
  EXPECT_EQ(moviq::get_u16le(data()), 10906);
}

TEST_F(LinkScan, BelowTheOperatingStateOnlyAxesAreServedInTheLinkTask) {
  NcObjRecord* o = nc_.object(0, ncMODULE, 0);
  request(o, 0xF000, 1);
  list()->man_state = ncMAN_OPERATING - 1;
  man::nclink_cmd_tst(list());
  EXPECT_EQ(ctrl()->current, o);
  EXPECT_EQ(ctrl()->posted, 0);
  EXPECT_EQ(moviq::get_u16le(data() + 2), 0);  // nothing posted
  EXPECT_EQ(area(o)->cmd_request, 1);          // waits for the operating state
  EXPECT_EQ(area(o)->cmd_response, 0);
  // No request: the scan changes nothing.
  area(o)->cmd_request = 0;
  const NcObjRecord* cursor = ctrl()->cursor;
  man::nclink_cmd_tst(list());
  EXPECT_EQ(ctrl()->cursor, cursor);
}

// ---- axes: exclusive mode without copy, NC actions ----

class AxisService : public LinkScan {
 protected:
  void SetUp() override {
    LinkScan::SetUp();
    o_ = nc_.object(0, ncAXIS, 1);
    s_ = nc_.axis(0, ncAXIS, 1);
    s_->test_excl_no_copy = 1;
  }
  void serve_at(uint32_t time_word) {
    moviq::put_u32le(controller_.anchor_block() + 4, time_word);
    man::NcTestLinkCtrl* c = man::nclink_ctrl(list());
    c->current = o_;
    man::exec_ax_cmd(c);
  }
  NcTestArea& a() { return s_->test_area; }
  NcObjRecord* o_ = nullptr;
  MOVIQAXIS_typ* s_ = nullptr;
};

TEST_F(AxisService, WithoutCopyTheStatusFollowsOnlyAfterTheWait) {
  a().switch_cmd = 1;
  serve_at(1000);
  EXPECT_EQ(a().excl_status, 3);
  EXPECT_EQ(a().structure, s_);
  EXPECT_EQ(a().switch_cmd, 1);
  EXPECT_EQ(o_->in_use, 1);  // taken without a deployment record
  serve_at(1400);
  EXPECT_EQ(a().excl_status, 3);
  serve_at(1401);
  EXPECT_EQ(a().excl_status, 1);
  EXPECT_EQ(a().switch_cmd, 0);
  EXPECT_EQ(o_->test_time, 0u);
  // Shared with the application: NC actions run; an error ends the request.
  request(o_, 0xF000, 1);
  serve_at(1500);
  EXPECT_GT(a().cmd_response, 1);
  EXPECT_NE(a().cmd_response, 10910);
  EXPECT_EQ(a().cmd_request, 0);

  a().switch_cmd = 2;  // the axis stands
  serve_at(2000);
  EXPECT_EQ(a().excl_status, 3);
  serve_at(2400);
  EXPECT_EQ(a().excl_status, 3);
  serve_at(2401);
  EXPECT_EQ(a().excl_status, 2);
  EXPECT_EQ(a().switch_cmd, 0);
}

TEST_F(AxisService, ACommandWithoutExclusiveModeGets10910AndStays) {
  s_->test_excl_no_copy = 0;
  request(o_, 0xF000, 1);
  serve_at(100);
  EXPECT_EQ(a().cmd_response, 10910);
  EXPECT_EQ(a().cmd_request, 1);
}

TEST_F(AxisService, SwitchOffOfAMovingAxisWaitsForTheEndOfTheMovement) {
  for (const uint8_t no_stop : {0, 1}) {
    SCOPED_TRACE(no_stop);
    s_->test_no_stop = no_stop;
    o_->hprio = NcCmdRecord{};
    a().excl_status = 1;
    a().switch_cmd = 2;
    s_->move_subject = 5;
    serve_at(1000);
    serve_at(3000);
    if (no_stop != 0) {
      EXPECT_EQ(a().excl_status, 2);
      EXPECT_EQ(o_->hprio.pending, 0);  // not stopped
      continue;
    }
    EXPECT_EQ(a().excl_status, 3);
    EXPECT_EQ(a().switch_cmd, 2);
    EXPECT_EQ(o_->hprio.pending, 1);  // the stop (3/261) was queued
    EXPECT_EQ(o_->hprio.command, 500);
    s_->move_subject = 0;  // the movement ended: off, the wait having passed
    serve_at(3100);
    EXPECT_EQ(a().excl_status, 2);
    EXPECT_EQ(a().switch_cmd, 0);
  }
}

TEST_F(AxisService, BeforeTheOperatingStateTheLinkTaskSwitchesButRunsNoAction) {
  a().switch_cmd = 1;
  request(o_, 0xF000, 1);
  list()->man_state = ncMAN_OPERATING - 1;
  moviq::put_u32le(controller_.anchor_block() + 4, 1000);
  man::nclink_cmd_tst(list());
  EXPECT_EQ(ctrl()->current, o_);
  EXPECT_EQ(a().excl_status, 3);
  EXPECT_EQ(a().cmd_request, 1);
  EXPECT_EQ(a().cmd_response, 0);
}

TEST(AxisStatusCopy, TakesBackOnlyTheStatusFields) {
  MOVIQAXIS_typ source{};
  MOVIQAXIS_typ destination{};
  std::memset(&source, 0xAA, sizeof source);
  man::copy_ax_status(&destination, &source);
  const auto* d = reinterpret_cast<const uint8_t*>(&destination);
  for (const uint32_t at : {94u, 148u, 172u, 179u, 328u, 335u, 442u, 648u, 651u, 692u, 696u, 699u,
                            784u, 806u, 815u, 835u, 923u, 1003u, 1019u, 1079u, 1116u, 1163u,
                            1168u, 1215u}) {
    EXPECT_EQ(d[at], 0xAA) << at;
  }
  for (const uint32_t at : {0u, 4u, 28u, 95u, 180u, 336u, 752u, 1164u, 1165u, 1216u, 1227u}) {
    EXPECT_EQ(d[at], 0) << at;
  }
}

TEST_F(LinkInit, ExclusiveModeLogLineWithTheObjectNameOrOneFormedFromTheModule) {
  MOVIQAXIS_typ* named = nc_.axis(0, ncAXIS, 0);
  std::strcpy(named->name, "Conveyor");
  man::write_log_nc_test_exclusive_state(nc_.module(0), named, "ON");
  MOVIQAXIS_typ* axis = nc_.axis(0, ncAXIS, 1);
  axis->name[0] = 0;
  man::write_log_nc_test_exclusive_state(nc_.module(0), axis, "OFF");
  MOVIQAXIS_typ* vaxis = nc_.axis(1, ncV_AXIS, 0);
  vaxis->name[0] = 0;
  man::write_log_nc_test_exclusive_state(nc_.module(1), vaxis, "ON");
  std::vector<std::string> texts;
  for (const fixtures::LogLine& l : fixtures::log_lines(controller_)) {
    if (l.event == 10561) texts.push_back(l.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Conveyor: NC Test Exclusive Mode ON",
                                             "IF0.ST3_Axis2: NC Test Exclusive Mode OFF",
                                             "KPD1.ST7_VAxis1: NC Test Exclusive Mode ON"}));
}

// ---- axes: exclusive mode with a copy of the axis structure ----

class CopyMode : public LinkScan {
 protected:
  void SetUp() override {
    LinkScan::SetUp();
    list()->man_state = ncMAN_OPERATING;
    o_ = nc_.object(0, ncAXIS, 1);
    app_ = nc_.axis(0, ncAXIS, 1);
    app_->name[0] = 0;  // the logbook forms the name from the module
    entry_ = entry_of(o_);
  }
  NcTestEntry entry_of(const NcObjRecord* o) {
    for (const NcTestEntry& e : tool_.entries()) {
      if (e.user == address(o->user)) return e;
    }
    ADD_FAILURE() << "no entry";
    return {};
  }
  // One service of the idle task, and one swap of the cycle hook.
  void serve(NcObjRecord* o) {
    man::NcTestLinkCtrl* c = man::nclink_ctrl(list());
    c->current = o;
    c->posted = 1;
    man::nclink_cmd_exe(list());
  }
  void serve() { serve(o_); }
  void hook() { man::NcLink_switch(nc_.module(0)); }
  man::NcTestLinkCtrl* ctl() { return man::nclink_ctrl(list()); }
  MOVIQAXIS_typ* slot(uint32_t i) { return reinterpret_cast<MOVIQAXIS_typ*>(ctl()->slots[i]); }
  static uint8_t* bytes(MOVIQAXIS_typ* s) { return reinterpret_cast<uint8_t*>(s); }
  std::vector<std::string> log_texts() {
    std::vector<std::string> texts;
    for (const fixtures::LogLine& l : fixtures::log_lines(controller_)) {
      if (l.event == 10561) texts.push_back(l.text);
    }
    return texts;
  }

  NcObjRecord* o_ = nullptr;
  MOVIQAXIS_typ* app_ = nullptr;
  NcTestEntry entry_;
};

// On: the tool commands the copy while the application's structure is
// parked; off: the status fields go back and the application's structure
// takes over again. Each swap waits for the cycle hook.
TEST_F(CopyMode, SwitchedOnTheToolWorksOnTheCopyAndSwitchedOffTheStatusComesBack) {
  o_->retry_on_busy = 0;  // the network is not ready: the object refuses commands
  o_->cmd.semaphore = o_->hprio.semaphore = 1;
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, true));
  serve();
  MOVIQAXIS_typ* copy = slot(0);
  EXPECT_EQ(ctl()->slot_used[0], 1);
  EXPECT_EQ(NcTestClient::area(entry_).status, 3);
  EXPECT_EQ(NcTestClient::area(entry_).structure, address(copy));
  EXPECT_EQ(copy->test_area.excl_status, 3);
  EXPECT_EQ(o_->flags & 1, 1);
  EXPECT_EQ(o_->test_switch, 1);
  EXPECT_EQ(nc_.module(0)->nc_link_switch_waiting, 1);
  EXPECT_EQ(o_->user, app_);  // until the hook swaps
  EXPECT_EQ(o_->test_parked, copy);

  bytes(app_)[376] = 0x5A;  // the application goes on meanwhile
  serve();                   // the switch request keeps the idle task off
  EXPECT_EQ(copy->test_area.switch_cmd, 1);
  EXPECT_EQ(bytes(copy)[376], 0);

  hook();
  EXPECT_EQ(o_->user, copy);
  EXPECT_EQ(o_->test_parked, app_);
  EXPECT_EQ(o_->err_section, &copy->err);
  EXPECT_EQ(o_->init_par_request, &copy->init_par_request);
  EXPECT_EQ(o_->request, &copy->request);
  EXPECT_EQ(o_->test_switch, 0);
  EXPECT_EQ(nc_.module(0)->nc_link_switch_waiting, 0);
  EXPECT_EQ(o_->retry_on_busy, 1);  // the tool's commands are taken
  EXPECT_EQ(o_->cmd.semaphore | o_->hprio.semaphore, 0);
  EXPECT_EQ(o_->block & 0x80, 0x80);

  serve();
  EXPECT_EQ(NcTestClient::structure_in_use(entry_), address(copy));
  EXPECT_EQ(NcTestClient::area_in_use(entry_).status, 1);
  EXPECT_EQ(NcTestClient::area_in_use(entry_).switch_cmd, 0);
  EXPECT_EQ(bytes(copy)[376], 0x5A);    // refreshed from the application's structure
  EXPECT_EQ(NcTestClient::area(entry_).status, 3);  // parked: no status

  // Commands go to the copy.
  ASSERT_TRUE(NcTestClient::command(entry_, 0xF000, 1));
  serve();
  EXPECT_GT(NcTestClient::area_in_use(entry_).response, 1);
  EXPECT_NE(NcTestClient::area_in_use(entry_).response, 10910);
  EXPECT_EQ(NcTestClient::area_in_use(entry_).request, 0);
  EXPECT_EQ(app_->test_area.cmd_response, 0);

  // Off while the axis moves: stopped first, the switch waits for the end.
  copy->move_subject = 5;
  bytes(copy)[328] = 0x77;  // a drive status byte
  bytes(copy)[377] = 0x66;  // a limit, not a status field
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, false));
  serve();
  EXPECT_EQ(copy->test_area.excl_status, 3);
  EXPECT_EQ(o_->hprio.pending, 1);
  EXPECT_EQ(o_->hprio.command, 500);  // the stop (3/261)
  EXPECT_EQ(o_->test_switch, 0);
  o_->hprio = NcCmdRecord{};  // the stop has run
  copy->move_subject = 0;
  serve();
  EXPECT_EQ(o_->test_switch, 2);
  EXPECT_EQ(nc_.module(0)->nc_link_switch_waiting, 1);
  EXPECT_EQ(bytes(app_)[328], 0x77);
  EXPECT_EQ(bytes(app_)[377], 0);
  EXPECT_EQ(app_->test_area.switch_cmd, 2);
  EXPECT_EQ(ctl()->slot_used[0], 1);  // the manager still works on it

  hook();
  EXPECT_EQ(o_->user, app_);
  EXPECT_EQ(o_->err_section, &app_->err);
  EXPECT_EQ(o_->retry_on_busy, 0);  // blocked again
  EXPECT_EQ(o_->cmd.semaphore & o_->hprio.semaphore, 1);
  EXPECT_EQ(o_->block & 0x80, 0);

  serve();
  EXPECT_EQ(NcTestClient::area(entry_).status, 2);
  EXPECT_EQ(NcTestClient::area(entry_).switch_cmd, 0);
  EXPECT_EQ(o_->flags & 1, 0);
  EXPECT_EQ(ctl()->slot_used[0], 0);
  EXPECT_EQ(NcTestClient::structure_in_use(entry_), entry_.user);
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"IF0.ST3_Axis2: NC Test Exclusive Mode ON",
                                                   "IF0.ST3_Axis2: NC Test Exclusive Mode OFF"}));
  // Without exclusive mode again: commands are refused.
  ASSERT_TRUE(NcTestClient::command(entry_, 0xF000, 1));
  serve();
  EXPECT_EQ(NcTestClient::area(entry_).response, 10910);
}

// Switched on again after the swap back, before the last service of the
// switch-off: the switch-off ends first and a new copy is made; the
// application's structure is never written over with the old copy.
TEST_F(CopyMode, SwitchedOnAgainBeforeTheSwitchOffEnded) {
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, true));
  serve();
  hook();
  serve();
  bytes(slot(0))[376] = 0x5A;  // the tool's limit in the copy
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, false));
  serve();
  hook();
  ASSERT_EQ(o_->user, app_);
  app_->test_area.switch_cmd = 1;  // a tool that writes into the listed structure
  serve();
  EXPECT_EQ(bytes(app_)[376], 0);
  EXPECT_EQ(NcTestClient::area(entry_).status, 3);
  EXPECT_EQ(o_->test_switch, 1);
  EXPECT_EQ(o_->test_parked, slot(0));  // freed and taken again
  EXPECT_EQ(ctl()->slot_used[1], 0);
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"IF0.ST3_Axis2: NC Test Exclusive Mode ON",
                                                   "IF0.ST3_Axis2: NC Test Exclusive Mode OFF"}));
}

TEST_F(CopyMode, TheEleventhAxisGetsNoSlotAndALostCopyIsNotFound) {
  std::vector<NcObjRecord*> axes;
  for (size_t m = 0; m < 2; ++m) {
    for (const uint16_t type : {ncAXIS, ncV_AXIS}) {
      for (uint16_t ch = 0; ch < 3; ++ch) axes.push_back(nc_.object(m, type, ch));
    }
  }
  for (size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(NcTestClient::switch_exclusive(entry_of(axes[i]), true));
    serve(axes[i]);
  }
  for (uint16_t used : ctl()->slot_used) EXPECT_EQ(used, 1);
  const NcTestEntry eleventh = entry_of(axes[10]);
  EXPECT_EQ(NcTestClient::area(eleventh).status, 10911);
  EXPECT_EQ(NcTestClient::area(eleventh).switch_cmd, 0xFFFF);
  EXPECT_EQ(axes[10]->flags & 1, 0);
  EXPECT_EQ(axes[10]->test_switch, 0);
  EXPECT_EQ(nc_.module(0)->nc_link_switch_waiting + nc_.module(1)->nc_link_switch_waiting, 10);

  // A switch-off from a structure that claims to be the copy but is no slot.
  MOVIQAXIS_typ* s = nc_.axis(1, ncV_AXIS, 2);
  s->test_area = NcTestArea{};
  s->test_area.excl_status = 1;
  s->test_area.structure = s;
  s->test_area.switch_cmd = 2;
  serve(nc_.object(1, ncV_AXIS, 2));
  EXPECT_EQ(s->test_area.excl_status, 10912);
  EXPECT_EQ(s->test_area.switch_cmd, 0xFFFF);
}

TEST_F(CopyMode, TheHookWaitsForARunningCommandAndForTheNetworkInit) {
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, true));
  serve();
  NcModRecord* m = nc_.module(0);
  m->netinit_running = 1;
  hook();
  EXPECT_EQ(o_->user, app_);
  m->netinit_running = 0;
  o_->retry_on_busy = 1;
  o_->cmd.semaphore = 0;
  o_->hprio.semaphore = 1;  // a command of the application runs
  hook();
  EXPECT_EQ(o_->user, app_);
  EXPECT_EQ(m->nc_link_switch_waiting, 1);
  o_->hprio.semaphore = 0;
  hook();
  EXPECT_EQ(o_->user, slot(0));
  EXPECT_EQ(m->nc_link_switch_waiting, 0);
  EXPECT_EQ(o_->block & 0x80, 0);  // it took commands already
}

// Below the operating state the link task switches on (a slot is taken and
// completed after the swap, without refreshing the copy), but a switch-off
// with copy waits for the operating state.
TEST_F(CopyMode, BeforeTheOperatingStateOnIsCompletedAndOffWaits) {
  list()->man_state = ncMAN_OPERATING - 1;
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, true));
  man::nclink_cmd_tst(list());
  EXPECT_EQ(ctl()->slot_used[0], 1);
  EXPECT_EQ(o_->test_switch, 1);
  bytes(app_)[376] = 0x5A;
  hook();
  ASSERT_TRUE(NcTestClient::command(entry_, 0xF000, 1));
  man::nclink_cmd_tst(list());
  const fixtures::NcTestAreaState on = NcTestClient::area_in_use(entry_);
  EXPECT_EQ(on.status, 1);
  EXPECT_EQ(on.switch_cmd, 0);
  EXPECT_EQ(on.request, 1);  // no NC action before the operating state
  EXPECT_EQ(on.response, 0);
  EXPECT_EQ(bytes(slot(0))[376], 0);
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"IF0.ST3_Axis2: NC Test Exclusive Mode ON"}));

  slot(0)->test_area.cmd_request = 0;
  ASSERT_TRUE(NcTestClient::switch_exclusive(entry_, false));
  man::nclink_cmd_tst(list());
  EXPECT_EQ(NcTestClient::area_in_use(entry_).status, 1);
  EXPECT_EQ(NcTestClient::area_in_use(entry_).switch_cmd, 2);
  EXPECT_EQ(o_->test_switch, 0);
}

// ---- the command reset and test of a module ----

struct RecordCase {
  const char* name;
  int op;  // 0 ResetCommand, 1 ResetCommandModObj, 2 TestCommand, 3 TestCommandModObj
  uint8_t semaphore;
  uint8_t pending;
  uint8_t want_pending;
  uint8_t want_step;  // the step starts at 7
  uint8_t want_result;
};

class CommandRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CommandRecord, ResetAndTest) {
  const RecordCase& c = GetParam();
  NcCmdRecord r{};
  r.semaphore = c.semaphore;
  r.pending = c.pending;
  r.step = 7;
  uint8_t result = 0;
  switch (c.op) {
    case 0: man::ResetCommand(&r); break;
    case 1: man::ResetCommandModObj(&r); break;
    case 2: result = man::TestCommand(&r); break;
    default: result = man::TestCommandModObj(&r); break;
  }
  EXPECT_EQ(r.pending, c.want_pending);
  EXPECT_EQ(r.step, c.want_step);
  EXPECT_EQ(result, c.want_result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRecord,
    ::testing::Values(RecordCase{"ResetFreeRecordUntouched", 0, 0, 1, 1, 7, 0},
                      RecordCase{"ResetPendingDropsTheCommand", 0, 1, 1, 0, 0, 0},
                      RecordCase{"ResetIdleTakenRecordIsMarked", 0, 1, 0, 2, 7, 0},
                      RecordCase{"ModObjResetFreeRecordUntouched", 1, 0, 0, 0, 7, 0},
                      RecordCase{"ModObjResetIdleIsMarked", 1, 1, 0, 2, 7, 0},
                      RecordCase{"ModObjResetPendingKeepsTheSemaphore", 1, 1, 1, 5, 7, 0},
                      RecordCase{"TestIdle", 2, 1, 0, 0, 7, 0},
                      RecordCase{"TestQueuedWithoutMarkIsNotRunning", 2, 1, 1, 1, 7, 0},
                      RecordCase{"TestMarkOnlyIsRunning", 2, 1, 2, 2, 7, 1},
                      RecordCase{"TestMarkAndQueuedEndsTheRecord", 2, 1, 3, 0, 0, 0},
                      RecordCase{"TestMarkAndKeepIsRunning", 2, 1, 6, 6, 7, 1},
                      RecordCase{"ModObjTestQueuedIsRunning", 3, 1, 1, 1, 7, 1},
                      RecordCase{"ModObjTestKeepIsRunning", 3, 1, 4, 4, 7, 1},
                      RecordCase{"ModObjTestMarkOnlyIsRunning", 3, 1, 2, 2, 7, 1},
                      RecordCase{"ModObjTestMarkAndQueuedEndsTheRecord", 3, 1, 3, 0, 0, 0}),
    [](const auto& c) { return std::string(c.param.name); });

class ModuleCommands : public ::testing::Test {
 protected:
  ModuleCommands() : nc_({{0x8001, 1, 0}}) {
    uint8_t* header = list()->trace32 != nullptr ? list()->trace32 : list()->trace16;
    header[offsetof(NetTraceHeader16, enabled)] = 1;
  }
  NcList* list() { return nc_.list(); }
  size_t traced(uint16_t id) {
    size_t n = 0;
    for (const fixtures::TraceEntry& e : fixtures::trace_entries(list())) {
      if (moviq::get_u16le(e.data.data()) == id) ++n;
    }
    return n;
  }
  NcListFixture nc_;
};

TEST_F(ModuleCommands, ResetMarksTheBusyAnsweringObjectsAndTheTestWaitsForThem) {
  NcObjRecord* axis = nc_.object(0, ncAXIS, 0);
  NcObjRecord* vaxis = nc_.object(0, ncV_AXIS, 0);
  NcObjRecord* modobj = nc_.object(0, ncMODULE, 1);
  auto* modobj_user = static_cast<NcModuleObj*>(modobj->user);
  axis->retry_on_busy = 1;
  axis->cmd = NcCmdRecord{1, 1, 200, 4, 0, 0, 0, 0, 0};
  axis->hprio = NcCmdRecord{1, 0, 300, 0, 0, 0, 0, 0, 0};
  vaxis->retry_on_busy = 0;  // blocked: its taken record stays as it is
  vaxis->cmd = NcCmdRecord{1, 1, 200, 4, 0, 0, 0, 0, 0};
  modobj->retry_on_busy = 1;
  modobj->cmd = NcCmdRecord{1, 0, 0, 0, 0, 0, 0, 0, 0};
  modobj_user->request = 0xFF;

  man::ResetCommandNcMod(nc_.module(0));
  EXPECT_EQ(axis->cmd.pending, 0);
  EXPECT_EQ(axis->cmd.step, 0);
  EXPECT_EQ(axis->hprio.pending, 2);
  EXPECT_EQ(vaxis->cmd.pending, 1);
  EXPECT_EQ(vaxis->cmd.step, 4);
  EXPECT_EQ(modobj->cmd.pending, 2);
  EXPECT_EQ(modobj_user->request, 0x03);

  // The reset-marked records count as running; each is traced once.
  EXPECT_EQ(man::TestCommandNcMod(nc_.module(0)), 1);
  EXPECT_EQ(traced(0xFFB6), 1u);  // the axis's high-priority record
  EXPECT_EQ(traced(0xFFB5), 1u);  // the module object's ordinary record
  const std::vector<fixtures::TraceEntry> entries = fixtures::trace_entries(list());
  bool value_seen = false;
  for (const fixtures::TraceEntry& e : entries) {
    if (moviq::get_u16le(e.data.data()) == 0xFFB6) {
      EXPECT_EQ(moviq::get_u32le(e.data.data() + 2), 2u + 1000u * 300u);
      value_seen = true;
    }
  }
  EXPECT_TRUE(value_seen);
  EXPECT_EQ(man::TestCommandNcMod(nc_.module(0)), 1);
  EXPECT_EQ(traced(0xFFB6), 1u);
  EXPECT_EQ(traced(0xFFB5), 1u);
  // A changed pair is traced again.
  axis->hprio.command = 301;
  EXPECT_EQ(man::TestCommandNcMod(nc_.module(0)), 1);
  EXPECT_EQ(traced(0xFFB6), 2u);

  // Ended: nothing runs, nothing more is traced.
  axis->hprio.pending = 0;
  modobj->cmd.pending = 0;
  EXPECT_EQ(man::TestCommandNcMod(nc_.module(0)), 0);
  EXPECT_EQ(traced(0xFFB6), 2u);
  EXPECT_EQ(traced(0xFFB5), 1u);
}

// A booted manager: the tool finds the link through the anchor element and
// reads the objects the manager runs.
TEST(NcTestTool, FindsTheLinkOfABootedManagerThroughTheAnchorElement) {
  fixtures::ManagerBoot boot(fixtures::default_manager_setup());
  boot.boot();
  NcList* list = boot.list();
  ASSERT_NE(list, nullptr);
  uint8_t* block = NcTestClient::find_link_block(boot.controller().anchor_block());
  ASSERT_EQ(block, list->test_link);
  NcTestClient tool(block);
  EXPECT_TRUE(tool.list_built());
  EXPECT_EQ(tool.version(), list->man_version);
  EXPECT_NE(tool.cfg_address(), 0u);
  EXPECT_GT(tool.cfg_length(), 0u);
  tool.request();
  ASSERT_TRUE(tool.linked());
  EXPECT_EQ(tool.data_version(), tool.version());
  EXPECT_EQ(tool.link_error(), 0);
  const std::vector<NcTestEntry> entries = tool.entries();
  size_t i = 0;
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next, ++i) {
    ASSERT_LT(i, entries.size());
    EXPECT_EQ(entries[i].user, address(o->user));
    EXPECT_EQ(entries[i].type, o->type);
  }
  EXPECT_EQ(i, entries.size());
  EXPECT_EQ(entries.size(), 20u);  // two nodes
}

}  // namespace
