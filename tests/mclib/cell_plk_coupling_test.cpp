// Network coupling across interfaces, end to end: in the default cell a
// drive on a POWERLINK node (gAxis03, node 3) is configured to send its set
// position on master channel 1 (subject 568, action 352) and the simulated
// drive gAxis01, which sits on a simulated interface of its own, to take it
// as master position on receive slot 1 (action 353). The manager copies the
// POWERLINK drive's send position into the simulated interface's broadcast
// frame in every manager cycle while an application program moves gAxis03;
// at rest the receiver's master position (542) is the sender's set position.
//
// With the network coupling configured on IF1 the interface builds its
// broadcast record from the stack's data point "MOVIQ_MC_BROADCAST" (in the
// image of station 240, which a listening station plays): an application
// reserves a data point of that frame (action 354) and writes the simulated
// drive gAxis01's send position into it in the manager's class; the station
// sees the position in its image every cycle.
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
#include "nw_coupling_if.h"
#include "oz/plk.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint32_t kManagerClass = 1;  // the cell's manager, 400 µs
constexpr uint16_t kSubjectCoupling = 568;
constexpr uint16_t kSetPosition = 113;

constexpr uint32_t kBus = 1;               // IF1
constexpr uint32_t kBrcStation = 240;      // the station whose image holds the broadcast frame
constexpr uint32_t kBrcOffset = 16;        // the broadcast data point in that image
constexpr uint32_t kBrcLength = 48;        // 6 slots of 8 bytes
constexpr uint32_t kBrcImage = 64;

// The cell with the drive on POWERLINK node 3 as gAxis03; `broadcast`: IF1
// with the network coupling, a station 240 for its broadcast frame, and a
// simulated gAxis01 that moves without homing.
std::string plk_coupling_store(bool broadcast = false) {
  const std::string axis3 =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\" "
      "PLCopen_ModPos=\"8000000,1\"/>\n";
  std::vector<cfgtest::CellEdit> edits = {
      {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
      {"project.cfg", "taskclass 3 cycle 10ms\n",
       "taskclass 3 cycle 10ms\n"
       "powerlink IF1 bus 1 cycle 400us\n"
       "plk-node IF1 3 input 76 output 32 device moviqnode.so vantor 4 hw 2 ncsys 0x5085\n"},
      {"project.cfg", "deliverable moviqman\n", "deliverable moviqman\ndeliverable moviq_mc\n"},
      {"moviqmap.xml", "</NcDeployment>", axis3 + "</NcDeployment>"}};
  if (broadcast) {
    edits.push_back({"nc_config.xml", "<Powerlink Name=\"IF1\"/>",
                     "<Powerlink Name=\"IF1\" NetworkCoupling=\"1\"/>"});
    edits.push_back({"project.cfg", "plk-node IF1 3 ",
                     "plk-node IF1 240 output " + std::to_string(kBrcImage) + "\nplk-node IF1 3 "});
    edits.push_back({"moviqmap.xml", "Name=\"gAxis01\" InterfaceType=\"Powerlink\" "
                                     "InterfaceName=\"IF1\" NodeNumber=\"1\" Channel=\"1\" "
                                     "VantorSimulation=\"STANDARD\" InitParameterModule=\"ipax\"",
                     "Name=\"gAxis01\" InterfaceType=\"Powerlink\" "
                     "InterfaceName=\"IF1\" NodeNumber=\"1\" Channel=\"1\" "
                     "VantorSimulation=\"STANDARD\" InitParameterModule=\"ipax\" "
                     "PLCopen_ModPos=\"8000000,1\""});
  }
  return cfgtest::cell_store(broadcast ? "plk_broadcast" : "plk_coupling", edits);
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

// The station that plays the broadcast frame's image: in every POWERLINK
// cycle what its image holds at the reserved data point, beside the frame
// the manager's class wrote that data point into.
struct BroadcastStation {
  const uint8_t* frame = nullptr;  // the reserved data point in the frame, once known
  uint32_t at = 0;                 // its byte offset in the station's image
  std::vector<Sample> samples;     // sent: the frame, copied: the image

  static void cycle(void* context, const oz::PlkDeviceCycle& c) {
    auto* self = static_cast<BroadcastStation*>(context);
    if (self->frame == nullptr || c.output == nullptr || self->at + 8 > c.output_size) return;
    Sample s{};
    std::memcpy(s.sent.data(), self->frame, 8);
    std::memcpy(s.copied.data(), c.output + self->at, 8);
    self->samples.push_back(s);
  }
};

TEST(CellPlkCoupling, APositionReachesTheStationsThroughTheBroadcastFrameOfACoupledInterface) {
  const std::string store = plk_coupling_store(true);
  ASSERT_FALSE(store.empty());
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  oz::PlkDataPointConfig point;
  point.name = "MOVIQ_MC_BROADCAST";
  point.direction = PLK_DIRECTION_OUTPUT;
  point.station = kBrcStation;
  point.offset = kBrcOffset;
  point.length = kBrcLength;
  ASSERT_TRUE(oz::add_plk_interface_data_point(kBus, point));
  BroadcastStation station;
  oz::PlkDevice listener;
  listener.context = &station;
  listener.cycle = &BroadcastStation::cycle;
  ASSERT_TRUE(oz::set_plk_device(kBus, kBrcStation, listener));

  App app;
  std::array<uint8_t, 24> brc{};  // the broadcast data point's record (354)
  uint8_t* data_point = nullptr;  // where the manager's class writes the position
  const uint8_t* send_position = nullptr;
  c->add_program(kAppTaskClass, "CouplingApp", [&] { app.cyclic(); }, [&] { app.init(); });
  c->add_program(kManagerClass, "BroadcastWriter", [&] {
    if (data_point != nullptr && send_position != nullptr) std::memcpy(data_point, send_position, 8);
  });
  c->boot();
  EXPECT_TRUE(c->init_failures().empty());
  NcList* list = cfgtest::published_list(*c);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 10000000))
      << c->logbook_text();
  app.sender = find_axis(list, "gAxis01");
  MOVIQAXIS_typ* plk_axis = find_axis(list, "gAxis03");
  ASSERT_NE(app.sender, nullptr);
  ASSERT_NE(plk_axis, nullptr);
  ASSERT_TRUE(c->run_until(
      [&] {
        return obj(app.sender)->PLCopenAxisState == mc::mcSTATE_DISABLED &&
               obj(plk_axis)->PLCopenAxisState == mc::mcSTATE_DISABLED;
      },
      20000000))
      << c->logbook_text();

  // The coupled interface's record: the stack's data point, plain slots.
  NcModRecord* plk = plk_axis->nc_obj->module;
  const man::NcNwcIf* records = man::nwc_if(plk);
  ASSERT_NE(records, nullptr);
  const man::NcNwcIfRecord& r = records->rec[0];
  EXPECT_EQ(r.error.error, 0) << r.error.info;
  EXPECT_EQ(r.kind, man::ncNWC_IF_PLK);
  EXPECT_EQ(uint32_t{r.node}, kBrcStation);
  EXPECT_EQ(uint32_t{r.data_offset}, kBrcOffset);
  EXPECT_EQ(uint32_t{r.capacity}, kBrcLength / 8);
  EXPECT_EQ(r.code, 64);
  ASSERT_NE(r.frame, nullptr);

  // The simulated drive sends its set position on master channel 1.
  app.step = 1;
  ASSERT_TRUE(c->run_until([&] { return app.send_rec[0] != 0 || app.send_rec[1] != 0; }, 2000000));
  ASSERT_EQ(app.send_rec[0], 1);
  // The application reserves a data point of IF1's frame for the manager's class.
  app.once = [&] {
    brc[12] = kManagerClass;
    EXPECT_EQ(app.request(plk_axis, 354, brc.data()), 0);
  };
  ASSERT_TRUE(c->run_until([&] { return brc[0] != 0 || brc[1] != 0; }, 2000000));
  ASSERT_EQ(brc[0], 1);
  ASSERT_EQ(brc[1], 0);
  EXPECT_EQ(uint32_t{brc[3]}, kBrcStation);
  const uint32_t at = moviq::get_u32le(brc.data() + 4);
  EXPECT_EQ(at, kBrcLength - 8);  // the top slot
  const uint16_t bit_offset = moviq::get_u16le(brc.data() + 8);
  EXPECT_EQ(uint32_t{bit_offset}, 8 * (kBrcOffset + at));
  EXPECT_EQ(moviq::get_u16le(brc.data() + 14), 64);
  auto* frame = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(brc.data() + 16)));
  EXPECT_EQ(frame, r.frame);
  station.at = bit_offset / 8u;
  send_position =
      reinterpret_cast<const uint8_t*>(&app.sender->nc_obj->module->frames[0].fr_drv.send_position[0]);
  data_point = frame + at;
  station.frame = data_point;

  // Move the simulated drive: every cycle the station's image holds what
  // the manager's class wrote into the frame.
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
  station.samples.clear();
  ASSERT_TRUE(c->run_until([&] { return app.abs.Done != 0 || app.abs.Error != 0; }, 5000000));
  EXPECT_EQ(app.abs.Error, 0) << app.abs.ErrorID;
  const std::vector<Sample> samples = station.samples;
  ASSERT_GT(samples.size(), 100u);
  size_t same = 0;
  size_t changes = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].copied == samples[i].sent) ++same;
    if (i > 0 && samples[i].copied != samples[i - 1].copied) ++changes;
  }
  EXPECT_EQ(same, samples.size());
  EXPECT_GT(changes, samples.size() / 4);  // the position moved through the frame

  // At rest the station holds the drive's send position.
  c->run_for(100000);
  ASSERT_FALSE(station.samples.empty());
  std::array<uint8_t, 8> sent{};
  std::memcpy(sent.data(), send_position, 8);
  EXPECT_EQ(station.samples.back().copied, sent);
  EXPECT_NE(sent, (std::array<uint8_t, 8>{}));
}

}  // namespace
