// Network coupling across interfaces, end to end: in the default cell a
// drive on a POWERLINK node (gAxis03, node 3) is configured to send its set
// position on master channel 1 (subject 568, action 352) and the simulated
// drive gAxis01, which sits on a simulated interface of its own, to take it
// as master position on receive slot 1 (action 353). The manager copies the
// POWERLINK drive's send position into the simulated interface's broadcast
// frame in every manager cycle while an application program moves gAxis03;
// at rest the receiver's master position (542) is the sender's set position.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/byte_access.h"
#include "moviq/kpd_records.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint32_t kManagerClass = 1;  // the cell's manager, 400 µs
constexpr uint16_t kSubjectCoupling = 568;
constexpr uint16_t kSetPosition = 113;

std::string plk_coupling_store() {
  const std::string axis3 =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\" "
      "PLCopen_ModPos=\"8000000,1\"/>\n";
  return cfgtest::cell_store(
      "plk_coupling",
      {{"project.cfg", "simulation-mark 3", "simulation-mark 0"},
       {"project.cfg", "taskclass 3 cycle 10ms\n",
        "taskclass 3 cycle 10ms\n"
        "powerlink IF1 bus 1 cycle 400us\n"
        "plk-node IF1 3 input 76 output 32 device moviqnode.so vantor 4 hw 2 ncsys 0x5085\n"},
       {"project.cfg", "deliverable moviqman\n", "deliverable moviqman\ndeliverable moviq_mc\n"},
       {"moviqmap.xml", "</NcDeployment>", axis3 + "</NcDeployment>"}});
}

using fixtures::find_axis;

const mc::McObj* obj(const MOVIQAXIS_typ* a) {
  return static_cast<const mc::McObj*>(a->nc_obj->mc_obj);
}

// The broadcast frame of the simulated interface that holds node `node`.
uint8_t* sim_broadcast(NcList* list, uint16_t node) {
  const KpdNcCfg& cfg = list->sim_cfg;
  for (uint16_t i = 0; i < cfg.if_count && cfg.ifs != nullptr; ++i) {
    const KpdIfDesc& d = cfg.ifs[i];
    for (uint16_t k = 0; k < d.node_count; ++k) {
      if (d.nodes[k].node_number == node) return d.broadcast;
    }
  }
  return nullptr;
}

// The application: the coupling requests, then power and a move of the
// sender (a modulo axis, so that it moves without homing).
struct App {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  MOVIQAXIS_typ* sender = nullptr;
  MOVIQAXIS_typ* receiver = nullptr;
  std::array<uint8_t, 16> send_rec{};
  std::array<uint8_t, 16> receive_rec{};
  uint32_t sender_handle_address = 0;
  int step = 0;  // 0 idle, 1 send, 2 receive, 3 move
  uint16_t answers[2] = {0xFFFF, 0xFFFF};
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  std::function<void()> once;  // a request made in the program's next cycle

  void init() {
    power = fixtures::bind_block<decltype(power)>("MC_Power");
    move_absolute = fixtures::bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
  }
  uint16_t request(MOVIQAXIS_typ* a, uint16_t action, uint8_t* record) {
    a->request.data = record;
    NcObjRecord* o = a->nc_obj;
    return o->action_table->ncaction_hw(o, kSubjectCoupling, action);
  }
  void cyclic() {
    if (once) {
      std::function<void()> f = std::move(once);
      once = nullptr;
      f();
    }
    if (step == 1 && answers[0] == 0xFFFF) {
      moviq::put_u16le(send_rec.data() + 8, kSetPosition);
      send_rec[10] = 1;
      answers[0] = request(sender, 352, send_rec.data());
    } else if (step == 2 && answers[1] == 0xFFFF) {
      sender_handle_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&sender->nc_obj));
      moviq::put_u32le(receive_rec.data() + 4, sender_handle_address);
      receive_rec[10] = 1;
      receive_rec[11] = 1;
      receive_rec[12] = 255;
      answers[1] = request(receiver, 353, receive_rec.data());
    } else if (step == 3 && power != nullptr) {
      pwr.Axis = abs.Axis = sender;
      power(&pwr);
      move_absolute(&abs);
    }
  }
};

// What the manager's class sees after the cycle hook: the sender's send
// position and slot 0 of the receiver's broadcast frame.
struct Sample {
  std::array<uint8_t, 8> sent;
  std::array<uint8_t, 8> copied;
};

TEST(CellPlkCoupling, APowerlinkDrivesSendPositionIsCopiedToASimulatedDriveEveryCycle) {
  const std::string store = plk_coupling_store();
  ASSERT_FALSE(store.empty());
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  App app;
  NcList* list = nullptr;
  NcModRecord* plk = nullptr;
  uint8_t* frame = nullptr;
  bool recording = false;
  std::vector<Sample> samples;
  c->add_program(kAppTaskClass, "CouplingApp", [&] { app.cyclic(); }, [&] { app.init(); });
  c->add_program(kManagerClass, "CouplingProbe", [&] {
    if (!recording || plk == nullptr || frame == nullptr) return;
    Sample s{};
    std::memcpy(s.sent.data(), &plk->frames[0].fr_drv.send_position[0], 8);
    std::memcpy(s.copied.data(), frame, 8);
    samples.push_back(s);
  });
  c->boot();
  EXPECT_TRUE(c->init_failures().empty());
  list = cfgtest::published_list(*c);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 10000000))
      << c->logbook_text();
  app.sender = find_axis(list, "gAxis03");
  app.receiver = find_axis(list, "gAxis01");
  ASSERT_NE(app.sender, nullptr);
  ASSERT_NE(app.receiver, nullptr);
  ASSERT_TRUE(c->run_until(
      [&] {
        return obj(app.sender)->PLCopenAxisState == mc::mcSTATE_DISABLED &&
               obj(app.receiver)->PLCopenAxisState == mc::mcSTATE_DISABLED;
      },
      20000000))
      << c->logbook_text();
  plk = app.sender->nc_obj->module;
  frame = sim_broadcast(list, 1);
  ASSERT_NE(frame, nullptr);

  // The sender's master channel 1 sends its set position.
  app.step = 1;
  ASSERT_TRUE(c->run_until([&] { return app.send_rec[0] != 0 || app.send_rec[1] != 0; }, 2000000));
  EXPECT_EQ(app.answers[0], 0);
  EXPECT_EQ(app.send_rec[0], 1);
  EXPECT_EQ(app.send_rec[1], 0);
  // The receiver takes it through its interface's broadcast frame.
  app.step = 2;
  ASSERT_TRUE(
      c->run_until([&] { return app.receive_rec[0] != 0 || app.receive_rec[1] != 0; }, 2000000));
  EXPECT_EQ(app.answers[1], 0);
  EXPECT_EQ(app.receive_rec[0], 1);
  EXPECT_EQ(app.receive_rec[1], 0);
  EXPECT_EQ(moviq::get_u16le(app.receive_rec.data() + 2), 542);
  EXPECT_NE(list->coupling_flags[0] & 0x04, 0);  // a POWERLINK sender, a simulated receiver

  // Power the sender and move it; every manager cycle the copy follows.
  app.step = 3;
  app.pwr.Enable = 1;
  ASSERT_TRUE(c->run_until([&] { return app.pwr.Status != 0 || app.pwr.Error != 0; }, 3000000));
  ASSERT_EQ(app.pwr.Error, 0) << app.pwr.ErrorID;
  const float factor = static_cast<float>(obj(app.sender)->modulo.factor);
  app.abs.Position = 2000.0f / factor;
  app.abs.Velocity = 0.25f * fixtures::axis_f32(app.sender, 376) / factor;
  app.abs.Acceleration = 0.5f * fixtures::axis_f32(app.sender, 384) / factor;
  app.abs.Deceleration = app.abs.Acceleration;
  app.abs.Execute = 1;
  recording = true;
  ASSERT_TRUE(c->run_until([&] { return app.abs.Done != 0 || app.abs.Error != 0; }, 5000000));
  recording = false;
  EXPECT_EQ(app.abs.Error, 0) << app.abs.ErrorID;

  // The probe runs in the manager's class either behind the hook (the copy
  // of this cycle) or in front of it (the copy of the cycle before): one of
  // the two holds in every cycle.
  ASSERT_GT(samples.size(), 100u);
  size_t changes = 0;
  size_t same_cycle = 0;
  size_t cycle_before = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].copied == samples[i].sent) ++same_cycle;
    if (samples[i].copied == samples[i - 1].sent) ++cycle_before;
    if (samples[i].sent != samples[i - 1].sent) ++changes;
  }
  EXPECT_TRUE(same_cycle == samples.size() - 1 || cycle_before == samples.size() - 1)
      << same_cycle << " / " << cycle_before << " of " << samples.size() - 1;
  EXPECT_GT(changes, samples.size() / 4);  // the position moved while it was copied

  // At rest the receiver's master position is the sender's set position.
  c->run_for(100000);
  auto post = [&app](std::function<void()> f) { app.once = std::move(f); };
  auto until = [&c](const std::function<bool()>& done) { return c->run_until(done, 2000000); };
  const uint32_t set_pos = fixtures::read_drive_par_id(app.sender, kSetPosition, post, until);
  const uint32_t master_pos = fixtures::read_drive_par_id(app.receiver, 542, post, until);
  EXPECT_EQ(master_pos, set_pos);
  EXPECT_NE(set_pos, 0u);
}

}  // namespace
