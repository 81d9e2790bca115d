// The POWERLINK stand-in's nodes: their states and images, cyclic channels
// on the images, acyclic traffic through the responder, the plAction codes
// that describe nodes, and their lines in a store.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "oz/fileio.h"
#include "oz/hwtree.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "oz/store.h"
#include "oz/vc.h"
#include "plk_support.h"

namespace {

using plk_test::config_with;
using plk_test::get_ident;
using plk_test::ident_of;
using plk_test::interface;
using plk_test::node_config;

// A parameter message: sequence, flags, ParID (little-endian), data.
std::vector<uint8_t> par_msg(uint8_t sequence, uint8_t flags, uint16_t par_id,
                             std::vector<uint8_t> data = {}) {
  // The four header bytes go in front of whatever data was passed, low byte of the ParID first:
  // 1052 is 0x041C, so par_msg(1, 0x10, 1052, {16, 0}) yields 1, 0x10, 0x1C, 0x04, 16, 0. Without
  // data the message is just the four header bytes.
  data.insert(data.begin(), {sequence, flags, static_cast<uint8_t>(par_id & 0xFF),
                             static_cast<uint8_t>(par_id >> 8)});
  return data;
}

uint32_t open_channel(const char* name, uint32_t mode) {
  uint32_t handle = 0;
  // EXPECT rather than ASSERT, because ASSERT needs a void function. A failed open is reported
  // with the channel's name, and the test goes on with whatever handle is left, initially 0.
  EXPECT_EQ(plAcycOpen(name, mode, &handle), PLK_OK) << name;
  return handle;
}

uint16_t write_frame(uint32_t handle, const std::vector<uint8_t>& frame) {
  uint32_t written = 0;
  const uint16_t status =
      plAcycWrite(handle, frame.data(), static_cast<uint32_t>(frame.size()), &written);
  // The written count is compared only after success: a refused write leaves the count as it was,
  // here 0, and the caller judges the returned status itself.
  if (status == PLK_OK) {
    EXPECT_EQ(written, frame.size());
  }
  return status;
}

// Every answer that has arrived on a channel, oldest first.
std::vector<std::vector<uint8_t>> read_all(uint32_t handle) {
  // Reading takes the frames off the channel, so a second call at the same moment finds it empty.
  // Tests use this both to compare answers and to clear the channel before the next case.
  std::vector<std::vector<uint8_t>> frames;
  for (;;) {
    // The buffer has the size of the longest acyclic frame. A shorter one could be refused with
    // PLK_ERR_PARAM and leave the frame in the queue, which would end the loop early.
    uint8_t buffer[PLK_ACYC_FRAME_MAX];
    uint32_t length = 0;
    const uint16_t status = plAcycRead(handle, buffer, sizeof buffer, &length);
    // Any status other than PLK_OK ends the loop, so a bad handle cannot spin here, but only
    // PLK_ERR_NO_DATA counts as the regular end; anything else fails the test and still returns
    // the frames read so far.
    if (status != PLK_OK) {
      EXPECT_EQ(status, PLK_ERR_NO_DATA);
      return frames;
    }
    frames.emplace_back(buffer, buffer + length);
  }
}

// What a responder saw of one frame.
struct Seen {
  uint32_t bus;
  uint32_t node;
  oz::PlkChannelKind kind;
  // A copy of the request's bytes, so that tests can compare the frame after the responder has
  // returned.
  std::vector<uint8_t> frame;
  uint64_t time_us;
};

// The responder keeps the bare pointer, so the vector must live as long as frames can still reach
// the responder. It leaves the reply unused, which means that a recorded request gets no answer
// unless the test sends one with plk_answer.
oz::PlkResponder recorder(std::vector<Seen>* seen) {
  return [seen](const oz::PlkRequest& r, oz::PlkReply&) {
    seen->push_back(Seen{r.bus, r.node, r.kind, {r.data, r.data + r.length}, r.time_us});
  };
}

// Failures come back as bracketed texts instead of an error code, so that a comparison with the
// expected contents fails and shows which step went wrong.
std::string file_text(const char* device, const char* name) {
  uint32_t id = 0;
  uint32_t length = 0;
  if (FileOpen(device, name, FILE_MODE_READ, &id, &length) != FILE_OK) return "(cannot open)";
  // The length reported by FileOpen sizes the string, and one FileRead from offset 0 fills it
  // completely.
  std::string bytes(length, '\0');
  // The read status is kept and judged only after FileClose, so the file is closed on a failed
  // read too.
  const uint16_t read = FileRead(id, 0, bytes.data(), length);
  EXPECT_EQ(FileClose(id), FILE_OK);
  return read == FILE_OK ? bytes : "(cannot read)";
}

// ---- nodes, their states and configuration ----

TEST(PlkNode, StatesFollowTheirScriptsUntilTheHarnessRestartsThem) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  // The interface gets a script of its own with one state; the nodes' scripts below run
  // independently of it.
  c.state_script = {PLK_STATE_OPERATIONAL};
  c.nodes.push_back(node_config(
      1, 0, 0,
      {PLK_STATE_STARTING, PLK_STATE_PRE_OPERATIONAL, PLK_STATE_ACYCLIC, PLK_STATE_OPERATIONAL}));
  // Only node 1 gets a step of 5 ms: its four states begin at 0, 5000, 10000 and 15000 µs. Node 7
  // keeps the default step and therefore changes once, at 100000 µs.
  c.nodes.back().script_step_us = 5000;
  c.nodes.push_back(node_config(7, 0, 0, {PLK_STATE_STARTING, PLK_STATE_OPERATIONAL}));
  ASSERT_TRUE(oz::add_plk_interface(c));
  const uint32_t one = ident_of("PL1/1");
  const uint32_t seven = ident_of("PL1/7");
  // An ident can be had for a node that is not configured; its state then reads as not existing
  // instead of the lookup failing.
  const uint32_t nine = ident_of("PL1/9");
  vc.boot();

  struct Case {
    uint64_t at;
    uint16_t one;
    uint16_t seven;  // the default step of 100 ms
  };
  // Each change is probed at its last microsecond before and at its exact time where that matters,
  // as 4999 and 5000 for node 1. The rows at the end show that a script holds its last state: 5
  // remains at 900000 µs.
  const Case table[] = {{0, 2, 2},     {4999, 2, 2},  {5000, 3, 2},   {10000, 4, 2},
                        {15000, 5, 2}, {99999, 5, 2}, {100000, 5, 5}, {900000, 5, 5}};
  for (const Case& t : table) {
    // The difference is unsigned, so the rows must be in ascending order of time; a row earlier
    // than the clock would wrap into an enormous run. The first row needs the clock to be at 0
    // after boot.
    vc.run_for(t.at - vc.now_us());
    EXPECT_EQ(plState(one), t.one) << "at " << t.at;
    EXPECT_EQ(plState(seven), t.seven) << "at " << t.at;
    EXPECT_EQ(plState(nine), PLK_STATE_NOT_EXISTING) << "at " << t.at;
    PlNodeInfo info{};
    // The node's record and plState must agree at every probe, since callers may poll either one.
    ASSERT_EQ(plGetNodeInfo("IF3.ST1", &info), PLK_OK);
    EXPECT_EQ(info.state, t.one) << "at " << t.at;
  }

  // A drive that resets: starting again now, up again after its new step.
  ASSERT_TRUE(oz::set_plk_node_states(1, 1, {PLK_STATE_STARTING, PLK_STATE_OPERATIONAL}, 2000));
  // The new script counts from the call and not from the controller's start: at 900000 µs the
  // first state is back at once, and the second comes 2000 µs later. Node 7 keeps its own
  // progress.
  EXPECT_EQ(plState(one), PLK_STATE_STARTING);
  vc.run_for(1999);
  EXPECT_EQ(plState(one), PLK_STATE_STARTING);
  vc.run_for(1);
  EXPECT_EQ(plState(one), PLK_STATE_OPERATIONAL);
  EXPECT_EQ(plState(seven), PLK_STATE_OPERATIONAL);

  EXPECT_FALSE(oz::set_plk_node_states(1, 9, {PLK_STATE_STARTING}, 0));  // not configured
  EXPECT_FALSE(oz::set_plk_node_states(2, 1, {PLK_STATE_STARTING}, 0));  // no interface
  EXPECT_FALSE(oz::set_plk_node_states(1, 1, {}, 0));
  // The refused calls, among them one with an empty script for this very node, have left the
  // running script alone.
  EXPECT_EQ(plState(one), PLK_STATE_OPERATIONAL);
}

TEST(PlkNode, InformationOfAConfiguredNode) {
  oz::Controller vc(config_with({{2, 1000}}));
  oz::PlkInterfaceConfig c = interface("SL1.IF3", 2, 400);
  // Multiplexing is set on the interface, not on the node; it shows up in the node's flags below.
  c.multiplexed = true;
  c.nodes.push_back(node_config(5, 152, 64, {PLK_STATE_PRE_OPERATIONAL}));
  c.nodes.back().station_flags = 0x01;
  ASSERT_TRUE(oz::add_plk_interface(c));

  PlNodeInfo info;
  // The record is filled with a pattern first, so that a field the call does not write is noticed.
  // The zero expected in reserved proves that it is written as well.
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_EQ(plGetNodeInfo("SL1.IF3.ST5", &info), PLK_OK);
  EXPECT_EQ(info.bus, 2u);
  EXPECT_EQ(info.node, 5u);
  EXPECT_EQ(info.ident, ident_of("PL2/5"));
  EXPECT_EQ(info.state, PLK_STATE_PRE_OPERATIONAL);
  EXPECT_EQ(info.input_size, 152u);
  EXPECT_EQ(info.output_size, 64u);
  // The node's own flag 0x01 combined with the multiplexed flag 0x20 that it takes over from its
  // interface gives 0x21.
  EXPECT_EQ(info.station_flags, 0x21u);
  EXPECT_EQ(info.reserved, 0u);

  PlNodeInfo untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(plGetNodeInfo("SL1.IF3.ST6", &untouched), PLK_ERR_NO_NODE);
  // On an unknown node the record stays exactly as the caller passed it, still carrying the fill
  // pattern.
  EXPECT_EQ(untouched.bus, 0xA5A5A5A5u);
}

TEST(PlkNode, BadNodeConfigurationsAreRefused) {
  oz::Controller vc(config_with({{1, 1000}}));
  // The largest of everything is accepted (checked last).
  oz::PlkInterfaceConfig good = interface("IF3", 1, 400);
  // Node 253 is the highest number accepted, since 254 is refused below, and both images have
  // their maximum size.
  good.nodes.push_back(node_config(253, PLK_IMAGE_MAX, PLK_IMAGE_MAX));
  // The first field starts at bit 8 * PLK_IMAGE_MAX - 8 and is 8 bits long, so it ends exactly
  // with the image. One more bit, as in the case with 9 bits, reaches beyond it.
  good.nodes[0].pdo_mapping = {{0x2030, 7, 8 * PLK_IMAGE_MAX - 8, 8}, {0x2020, 1, 0, 96}};
  // The same limit in bytes: offset PLK_IMAGE_MAX - 1 with length 1 is the last byte of the image,
  // and length 2 is refused below.
  good.nodes[0].data_points = {{"", "Status", PLK_DIRECTION_INPUT, 0, PLK_IMAGE_MAX - 1, 1, 0, 0},
                               {"Sekuron1", "SekOUT", PLK_DIRECTION_OUTPUT_INPUT, 0, 0, 23, 0, 0}};
  // Station 255 is the highest an interface's data point may name, and the module has to be empty
  // there; both neighbouring values are tried below.
  good.data_points = {{"", "MOVIQ_MC_BROADCAST", PLK_DIRECTION_OUTPUT, 255, 0, 240, 0, 0}};

  using Change = std::function<void(oz::PlkInterfaceConfig&)>;
  // Every entry breaks one rule in an otherwise good configuration. The lambdas rely on the
  // indexes used above: one node with two mapped fields and two data points, and one data point on
  // the interface.
  const std::pair<const char*, Change> refused[] = {
      {"node 0", [](auto& c) { c.nodes[0].node = 0; }},
      {"node 254", [](auto& c) { c.nodes[0].node = 254; }},
      {"a node twice", [](auto& c) { c.nodes.push_back(c.nodes[0]); }},
      {"no state script", [](auto& c) { c.nodes[0].state_script.clear(); }},
      {"input image too large", [](auto& c) { c.nodes[0].input_size = PLK_IMAGE_MAX + 1; }},
      {"output image too large", [](auto& c) { c.nodes[0].output_size = PLK_IMAGE_MAX + 1; }},
      {"an empty field", [](auto& c) { c.nodes[0].pdo_mapping[0].bits = 0; }},
      {"a field beyond the image", [](auto& c) { c.nodes[0].pdo_mapping[0].bits = 9; }},
      {"a field twice",
       [](auto& c) {
         // Object and sub-index now equal those of field 0 while the bit ranges still differ, so
         // it is the pair of object and sub-index that must be unique within a node.
         c.nodes[0].pdo_mapping[1].sub_index = 7;
         c.nodes[0].pdo_mapping[1].object = 0x2030;
       }},
      {"direction 0", [](auto& c) { c.nodes[0].data_points[0].direction = 0; }},
      {"direction 4", [](auto& c) { c.nodes[0].data_points[0].direction = 4; }},
      {"an empty data point", [](auto& c) { c.nodes[0].data_points[1].length = 0; }},
      {"a data point beyond the image", [](auto& c) { c.nodes[0].data_points[0].length = 2; }},
      {"a data point without a name", [](auto& c) { c.nodes[0].data_points[0].name.clear(); }},
      {"a long name", [](auto& c) { c.nodes[0].data_points[0].name = std::string(64, 'D'); }},
      {"a module with a dot", [](auto& c) { c.nodes[0].data_points[1].module = "Sek.1"; }},
      {"a long module", [](auto& c) { c.nodes[0].data_points[1].module = std::string(16, 'M'); }},
      {"a data point twice",
       [](auto& c) { c.nodes[0].data_points.push_back(c.nodes[0].data_points[1]); }},
      {"an interface point with a module", [](auto& c) { c.data_points[0].module = "X"; }},
      {"station 256", [](auto& c) { c.data_points[0].station = 256; }},
  };
  for (const auto& [what, change] : refused) {
    // A fresh copy for each case keeps one change from leaking into the next, so a refusal can
    // only come from the change that is named.
    oz::PlkInterfaceConfig c = good;
    change(c);
    EXPECT_FALSE(oz::add_plk_interface(c)) << what;
  }
  // The unchanged configuration is accepted after all the refusals. This shows that the base was
  // valid, without which every refusal above could have had some other cause.
  EXPECT_TRUE(oz::add_plk_interface(good));
  PlNodeInfo info{};
  EXPECT_EQ(plGetNodeInfo("IF3.ST253", &info), PLK_OK);
}

TEST(PlkNode, ConfiguredNodesAndTheirResponderComeBackAfterAPowerCycle) {
  int answered = 0;
  oz::ControllerConfig config = config_with({{1, 1000}});
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.state_script = {PLK_STATE_OPERATIONAL};
  c.nodes.push_back(node_config(3, 8, 8));
  c.responder = [&answered](const oz::PlkRequest& r, oz::PlkReply& reply) {
    ++answered;
    reply.answer({r.data, r.data + r.length});
  };
  // The interface is part of the controller's configuration here instead of being added
  // afterwards, and so is its responder. The power cycle brings back what the configuration
  // describes.
  config.powerlink.push_back(c);
  // The buffer is declared before the controller and so is destroyed after it. A cyclic channel
  // will copy into it, and it must not disappear first.
  uint8_t input[8] = {};
  oz::Controller vc(config);
  vc.boot();
  const uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Non-zero input from before the power cycle; if the image survived, the bytes 1 to 8 would turn
  // up in the buffer further down.
  ASSERT_TRUE(oz::plk_write_input(1, 3, 0, pattern, sizeof pattern));

  vc.power_cycle();
  vc.run_for(1000);
  // The node is there again, its images zeroed.
  uint32_t handle = 0;
  ASSERT_EQ(plCECreate("%IBPL1.3.0:SINT[8]", input, 1, &handle), PLK_OK);
  // The buffer is filled with 0xEE first, so that the zeros expected afterwards can only come from
  // the copy at the cycle start.
  std::memset(input, 0xEE, sizeof input);
  oz::plk_task_class_cycle_start(1);
  for (uint8_t byte : input) EXPECT_EQ(byte, 0);
  const uint32_t channel = open_channel("PL1/3/253", 66);
  ASSERT_EQ(write_frame(channel, par_msg(1, 0, 1052)), PLK_OK);
  // The responder ran inside the write, without the clock moving, and its undelayed answer can be
  // read straight away.
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(read_all(channel), (std::vector<std::vector<uint8_t>>{par_msg(1, 0, 1052)}));
}

// ---- cyclic channels on the node images ----

TEST(PlkCyclic, ChannelsCopyTheNodeImagesAtTheBoundariesOfTheirClass) {
  // The second channel's frames of a drive in the default layout: to the
  // drive at 32 (request 12, cyclic data 20) and a safety slice behind, from
  // the drive at 76 (answer 12, status 4, monitors 16, cyclic data 20, ...).
  struct Frames {
    // The offsets used below follow from these sizes. Output: 32 + 12 = 44, 44 + 20 = 64, 64 + 4 =
    // 68, which is the whole output image. Input: 76 + 12 = 88, 88 + 4 = 92, then 16 bytes without
    // a channel, and 108 + 20 = 128.
    uint8_t request[12];
    uint8_t cyclic_out[20];
    uint8_t safety[4];
    uint8_t answer[12];
    uint8_t status[4];
    uint8_t cyclic_in[20];
  } f{};
  // Two classes, so that the copies of one can be told from those of the other: the cyclic data
  // goes with class 2 and everything else with class 1.
  oz::Controller vc(config_with({{1, 1000}, {2, 2000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 152, 68));
  ASSERT_TRUE(oz::add_plk_interface(c));
  struct Entry {
    const char* name;
    void* buffer;
    uint32_t task_class;
  };
  // The %R entry is checked like an output: its bytes appear in the output image at the end of
  // class 1's cycle.
  const Entry entries[] = {
      {"%QBPL1.3.32:SINT[12]", f.request, 1}, {"%QBPL1.3.44:SINT[20]", f.cyclic_out, 2},
      {"%RBPL1.3.64:SINT[4]", f.safety, 1},   {"%IBPL1.3.76:SINT[12]", f.answer, 1},
      {"%IBPL1.3.88:SINT[4]", f.status, 1},   {"%IBPL1.3.108:SINT[20]", f.cyclic_in, 2},
  };
  for (const Entry& e : entries) {
    uint32_t handle = 0;
    ASSERT_EQ(plCECreate(e.name, e.buffer, e.task_class, &handle), PLK_OK) << e.name;
  }
  std::vector<uint8_t> from_drive(152);
  // Each input byte holds its own offset, so a wrong start address shows at once: the status
  // buffer must begin with 88.
  for (size_t i = 0; i < from_drive.size(); ++i) from_drive[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(oz::plk_write_input(1, 3, 0, from_drive.data(), 152));
  EXPECT_EQ(f.answer[0], 0);  // written at cycle starts only

  // Inputs: each at the cycle start of its own class.
  oz::plk_task_class_cycle_start(1);
  EXPECT_EQ(std::vector<uint8_t>(f.answer, f.answer + 12),
            std::vector<uint8_t>(from_drive.begin() + 76, from_drive.begin() + 88));
  EXPECT_EQ(std::vector<uint8_t>(f.status, f.status + 4),
            std::vector<uint8_t>(from_drive.begin() + 88, from_drive.begin() + 92));
  // The cycle start of class 1 leaves the buffer of class 2 alone, although its data has been
  // lying in the image all along.
  EXPECT_EQ(f.cyclic_in[0], 0);
  oz::plk_task_class_cycle_start(2);
  EXPECT_EQ(std::vector<uint8_t>(f.cyclic_in, f.cyclic_in + 20),
            std::vector<uint8_t>(from_drive.begin() + 108, from_drive.begin() + 128));
  // The buffers keep what they got until the next cycle start.
  const uint8_t changed[4] = {0xC1, 0xC2, 0xC3, 0xC4};
  ASSERT_TRUE(oz::plk_write_input(1, 3, 88, changed, 4));
  // The image has changed but the buffer has not, and the cycle end of the class does not refresh
  // inputs either. A program thus sees the same input throughout its cycle.
  EXPECT_EQ(f.status[0], 88);
  oz::plk_task_class_cycle_end(1);
  EXPECT_EQ(f.status[0], 88);

  // Outputs: each at the cycle end of its own class.
  std::memset(f.request, 0x11, sizeof f.request);
  std::memset(f.cyclic_out, 0x22, sizeof f.cyclic_out);
  std::memset(f.safety, 0x33, sizeof f.safety);
  // A cycle start sends nothing: the buffers are already filled, yet the whole output image still
  // reads zero.
  oz::plk_task_class_cycle_start(1);
  std::vector<uint8_t> to_drive(68);
  ASSERT_TRUE(oz::plk_read_output(1, 3, 0, to_drive.data(), 68));
  EXPECT_EQ(to_drive, std::vector<uint8_t>(68, 0));
  oz::plk_task_class_cycle_end(1);
  ASSERT_TRUE(oz::plk_read_output(1, 3, 0, to_drive.data(), 68));
  std::vector<uint8_t> expected(68, 0);
  // After the end of class 1 only bytes 32 to 43 and 64 to 67 are new. Bytes 44 to 63 between them
  // belong to class 2 and stay zero until its cycle ends.
  std::fill(expected.begin() + 32, expected.begin() + 44, 0x11);
  std::fill(expected.begin() + 64, expected.end(), 0x33);
  EXPECT_EQ(to_drive, expected);
  oz::plk_task_class_cycle_end(2);
  ASSERT_TRUE(oz::plk_read_output(1, 3, 0, to_drive.data(), 68));
  std::fill(expected.begin() + 44, expected.begin() + 64, 0x22);
  EXPECT_EQ(to_drive, expected);

  // Running: a program of class 1 sees this cycle's input and its output
  // reaches the node at the end of the same cycle.
  std::vector<std::pair<uint8_t, uint8_t>> echoed;  // status seen, request written
  vc.add_program(1, "echo", [&] {
    // The status bytes were set to 0xC1 and following in the image above, so the program reads
    // 0xC1 and requests 0xC2. That value must be at output offset 32 once the cycle is over.
    f.request[0] = static_cast<uint8_t>(f.status[0] + 1);
    echoed.emplace_back(f.status[0], f.request[0]);
  });
  vc.boot();
  ASSERT_TRUE(vc.run_cycles(1, 1));
  ASSERT_FALSE(echoed.empty());
  EXPECT_EQ(echoed.back(), std::make_pair(uint8_t{0xC1}, uint8_t{0xC2}));
  uint8_t sent = 0;
  ASSERT_TRUE(oz::plk_read_output(1, 3, 32, &sent, 1));
  EXPECT_EQ(sent, 0xC2);
}

TEST(PlkCyclic, NodeEntriesLieInsideTheNodesImages) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 152, 68));
  // Node 5 has empty images, which sets it apart from node 4, which is not configured at all: an
  // address on node 5 is not found, one on node 4 has no node.
  c.nodes.push_back(node_config(5, 0, 0));
  ASSERT_TRUE(oz::add_plk_interface(c));
  // An entry must end within the image: 148 + 4 = 152 fits the input and 149 + 4 = 153 does not;
  // likewise 64 + 4 = 68 fits the output and 65 + 4 = 69 does not. NETTIME needs no image and is
  // found even on node 5.
  const std::pair<const char*, uint16_t> table[] = {
      {"%IBPL1.3.148:SINT[4]", PLK_OK},
      {"%IBPL1.3.149:SINT[4]", PLK_ERR_NOT_FOUND},
      {"%QBPL1.3.64:SINT[4]", PLK_OK},
      {"%QBPL1.3.65:SINT[4]", PLK_ERR_NOT_FOUND},
      {"%RBPL1.3.68:SINT[1]", PLK_ERR_NOT_FOUND},
      {"%IBPL1.3.0:SINT[152]", PLK_OK},
      {"%IBPL1.5.0:SINT[1]", PLK_ERR_NOT_FOUND},
      {"%IDPL1.5.NETTIME", PLK_OK},
      {"%IBPL1.4.0:SINT[1]", PLK_ERR_NO_NODE},
      {"%IDPL1.4.NETTIME", PLK_ERR_NO_NODE},
  };
  // All entries may share one buffer, because the controller is neither booted nor are its cycle
  // functions called, so nothing is copied.
  uint8_t buffer[PLK_IMAGE_MAX];
  for (auto [name, status] : table) {
    uint32_t handle = 0;
    EXPECT_EQ(plCECreate(name, buffer, 1, &handle), status) << name;
  }
}

TEST(PlkCyclic, NetworkTimeIsTheCounterAtTheLatestPowerlinkCycleStart) {
  uint32_t net_time = 0;
  uint32_t system_time = 0;
  oz::ControllerConfig config = config_with({{1, 1000}});
  config.usec_counter_start = 0xFFFFF000u;  // the counter wraps after 4096 µs
  oz::Controller vc(config);
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 0, 0));
  ASSERT_TRUE(oz::add_plk_interface(c));  // its cycles start now, at the counter's start
  uint32_t handle = 0;
  ASSERT_EQ(plCECreate("%IDPL1.3.NETTIME", &net_time, 1, &handle), PLK_OK);
  ASSERT_EQ(plCECreate("%ID.SYSTIME", &system_time, 1, &handle), PLK_OK);
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // the cycle start's counter, network time
  // Both variables are filled at the cycle start before the program runs, so each pair belongs to
  // the same instant.
  vc.add_program(1, "reader", [&] { seen.emplace_back(system_time, net_time); });
  vc.boot();
  vc.run_for(8000);
  ASSERT_GE(seen.size(), 6u);
  bool between_cycles = false;
  for (auto [now, net] : seen) {
    // Unsigned subtraction gives the time since the start across the wrap as well. At 1000 µs the
    // rest is 1000 % 400 = 200, so the network time must be that of 800 µs.
    const uint32_t since = now - config.usec_counter_start;
    EXPECT_EQ(net, now - since % 400) << "at " << since;
    between_cycles |= net != now;
  }
  EXPECT_TRUE(between_cycles);             // 1000 µs cycles start between 400 µs ones
  // The run ends at most 8000 - 4096 = 3904 µs after the wrap, which is below 0x1000. Any value
  // from before the wrap is 0xFFFFF000 or more.
  EXPECT_LT(seen.back().second, 0x1000u);  // wrapped
}

// ---- acyclic traffic ----

TEST(PlkAcyclic, RequestsReachTheResponderAndItsAnswersComeBackInOrder) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 0, 0));
  std::vector<Seen> seen;
  // Answers boot state 16 to every request, after the delay its sequence
  // number names.
  const std::pair<uint8_t, uint64_t> delays[] = {{1, 0}, {2, 3000}, {3, 0}, {4, 1000}, {5, 0}};
  // The responder captures locals by reference, the vector and the table of delays, so both have
  // to outlive every write in this test.
  c.responder = [&](const oz::PlkRequest& r, oz::PlkReply& reply) {
    seen.push_back(Seen{r.bus, r.node, r.kind, {r.data, r.data + r.length}, r.time_us});
    for (auto [sequence, delay] : delays) {
      // The first byte of the frame is its sequence number, which picks the delay. The answer
      // repeats the sequence and the flags, so the reader can match it to its request.
      if (sequence == r.data[0]) {
        EXPECT_TRUE(reply.answer(par_msg(sequence, r.data[1], 1052, {16, 0}), delay));
      }
    }
  };
  ASSERT_TRUE(oz::add_plk_interface(c));
  vc.boot();
  // The clock is moved off zero first, so that the time stamps and delays checked below are seen
  // to count from the write.
  vc.run_for(500);
  const uint64_t t0 = vc.now_us();
  const uint32_t h = open_channel("PL1/3/253", 66);
  for (uint8_t sequence : {1, 2, 3, 4}) {
    ASSERT_EQ(write_frame(h, par_msg(sequence, 0x10, 1052)), PLK_OK);
  }
  // All four requests are recorded before the clock moves, so the responder is called within
  // plAcycWrite and sees the time of the write.
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].bus, 1u);
    EXPECT_EQ(seen[i].node, 3u);
    EXPECT_EQ(seen[i].kind, oz::PlkChannelKind::node);
    EXPECT_EQ(seen[i].frame, par_msg(static_cast<uint8_t>(i + 1), 0x10, 1052));
    EXPECT_EQ(seen[i].time_us, t0);
  }

  // An answer never overtakes one given before it.
  struct Step {
    uint64_t at;                   // after t0
    std::vector<uint8_t> arrived;  // sequence numbers read then
  };
  // Answer 1 is there at once. Answer 2 is due at 3000 µs, and answers 3 and 4, due at 0 and 1000,
  // wait behind it, so all three are read at 3000 in the order of the requests.
  const Step steps[] = {{0, {1}}, {1000, {}}, {2999, {}}, {3000, {2, 3, 4}}, {9000, {}}};
  for (const Step& s : steps) {
    vc.run_for(t0 + s.at - vc.now_us());
    std::vector<uint8_t> arrived;
    for (const auto& frame : read_all(h)) {
      EXPECT_EQ(frame, par_msg(frame[0], 0x10, 1052, {16, 0}));
      arrived.push_back(frame[0]);
    }
    EXPECT_EQ(arrived, s.arrived) << "at " << s.at;
  }
  // With nothing left in front of it, an undelayed answer is readable right after the write again.
  ASSERT_EQ(write_frame(h, par_msg(5, 0x10, 1052)), PLK_OK);
  EXPECT_EQ(read_all(h).size(), 1u);

  // An answer longer than the reader's buffer stays for a larger one.
  ASSERT_EQ(write_frame(h, par_msg(1, 0x10, 1052)), PLK_OK);
  // The answer is six bytes, four of header and two of data, so five are one too few. The refused
  // read leaves both the length and the frame alone, and the exact size then succeeds.
  uint8_t small[5];
  uint32_t length = 0xCAFE;
  EXPECT_EQ(plAcycRead(h, small, sizeof small, &length), PLK_ERR_PARAM);
  EXPECT_EQ(length, 0xCAFEu);
  uint8_t exact[6];
  EXPECT_EQ(plAcycRead(h, exact, sizeof exact, &length), PLK_OK);
  EXPECT_EQ(length, 6u);
}

TEST(PlkAcyclic, WithoutAResponderNoRequestIsEverAnswered) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 0, 0));
  ASSERT_TRUE(oz::add_plk_interface(c));
  vc.boot();
  const uint32_t h = open_channel("PL1/3/253", 2);
  ASSERT_EQ(write_frame(h, par_msg(1, 0, 1052)), PLK_OK);
  // Ten simulated seconds pass: the write succeeded, yet no timeout or error frame appears on the
  // channel. A caller has to watch the time itself.
  vc.run_for(10000000);
  EXPECT_TRUE(read_all(h).empty());

  // A responder set later hears the frames written from then on.
  std::vector<Seen> seen;
  ASSERT_TRUE(oz::set_plk_responder(1, recorder(&seen)));
  ASSERT_EQ(write_frame(h, par_msg(2, 0, 1052)), PLK_OK);
  // Only the second frame is seen. The first, written while there was no responder, was not kept
  // for a later one.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].frame, par_msg(2, 0, 1052));
  // An empty function removes the responder; writing goes on succeeding, and the third frame is
  // not recorded.
  ASSERT_TRUE(oz::set_plk_responder(1, {}));
  ASSERT_EQ(write_frame(h, par_msg(3, 0, 1052)), PLK_OK);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(oz::set_plk_responder(2, {}));
}

TEST(PlkAcyclic, FramesToANodeThatDoesNotTakeAcyclicTrafficAreLost) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  // The starting state only serves to create the node; each row below replaces it.
  c.nodes.push_back(node_config(3, 0, 0, {PLK_STATE_STARTING}));
  std::vector<Seen> seen;
  c.responder = [&seen](const oz::PlkRequest& r, oz::PlkReply& reply) {
    seen.push_back(Seen{r.bus, r.node, r.kind, {r.data, r.data + r.length}, r.time_us});
    reply.answer({r.data, r.data + r.length});
  };
  ASSERT_TRUE(oz::add_plk_interface(c));
  const uint32_t h = open_channel("PL1/3/253", 66);
  // Only the states 4, 5, 7 and 8 take acyclic traffic. The neighbours 3, 6 and 15 and the extreme
  // 0xFFFF are tried so that a simple comparison with a lower limit would not pass.
  const std::pair<uint16_t, bool> table[] = {
      {0, false}, {2, false}, {3, false}, {4, true},   {5, true},
      {6, false}, {7, true},  {8, true},  {15, false}, {0xFFFF, false},
  };
  for (auto [state, heard] : table) {
    // A script of one state takes effect at once and stays, so its step of 0 does not matter.
    ASSERT_TRUE(oz::set_plk_node_states(1, 3, {state}, 0));
    seen.clear();
    uint32_t written = 0;
    const std::vector<uint8_t> frame = par_msg(7, 0, 1052);
    EXPECT_EQ(plAcycWrite(h, frame.data(), 4, &written), PLK_OK) << state;
    EXPECT_EQ(written, 4u) << state;  // taken either way
    EXPECT_EQ(seen.size(), heard ? 1u : 0u) << state;
    // Reading also empties the channel, so an answer from one state cannot be counted for the
    // next.
    EXPECT_EQ(read_all(h).size(), heard ? 1u : 0u) << state;
  }
}

TEST(PlkAcyclic, TheHarnessAnswersLaterAndClosingDropsWhatIsOnItsWay) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 0, 0));
  c.nodes.push_back(node_config(4, 0, 0));
  std::vector<Seen> seen;
  c.responder = recorder(&seen);  // keeps the requests, answers none itself
  ASSERT_TRUE(oz::add_plk_interface(c));
  vc.boot();
  uint32_t h = open_channel("PL1/3/253", 66);
  ASSERT_EQ(write_frame(h, par_msg(9, 1, 1050)), PLK_OK);
  vc.run_for(5000);
  EXPECT_TRUE(read_all(h).empty());
  ASSERT_EQ(seen.size(), 1u);
  // The sequence and flags are taken from the recorded request, as a real node's reply would
  // repeat them.
  const std::vector<uint8_t> answer = par_msg(seen[0].frame[0], seen[0].frame[1], 1050);
  // The delay counts from this call and not from the request, which was written 5000 µs earlier:
  // nothing after 1999 µs, the answer after 2000.
  ASSERT_TRUE(oz::plk_answer(1, 3, answer, 2000));
  vc.run_for(1999);
  EXPECT_TRUE(read_all(h).empty());
  vc.run_for(1);
  EXPECT_EQ(read_all(h), (std::vector<std::vector<uint8_t>>{answer}));

  // Node 4 is configured, but nobody has opened its channel, so there is nowhere to put an answer
  // and the call says so.
  EXPECT_FALSE(oz::plk_answer(1, 4, answer));  // no open channel
  EXPECT_FALSE(oz::plk_answer(1, 5, answer));  // no node
  EXPECT_FALSE(oz::plk_answer(2, 3, answer));  // no interface
  EXPECT_FALSE(oz::plk_answer(1, 3, {}));
  // The length limit is tested from both sides: one byte over PLK_ACYC_FRAME_MAX is refused,
  // exactly the maximum is accepted on the next line. An empty answer is refused too.
  EXPECT_FALSE(oz::plk_answer(1, 3, std::vector<uint8_t>(PLK_ACYC_FRAME_MAX + 1, 1)));
  EXPECT_TRUE(oz::plk_answer(1, 3, std::vector<uint8_t>(PLK_ACYC_FRAME_MAX, 1)));
  EXPECT_EQ(read_all(h).size(), 1u);

  // Answers on their way are dropped with the channel.
  ASSERT_TRUE(oz::plk_answer(1, 3, answer, 1000));
  // The answer is still 1000 µs away when the channel closes. The channel is opened again under
  // the same name and the clock runs past the due time, so a late delivery to the new channel
  // would show.
  ASSERT_EQ(plAcycClose(h), PLK_OK);
  h = open_channel("PL1/3/253", 66);
  vc.run_for(2000);
  EXPECT_TRUE(read_all(h).empty());

  // A responder that closes the channel it is answering on: the answer goes
  // nowhere.
  ASSERT_TRUE(oz::set_plk_responder(1, [h](const oz::PlkRequest& r, oz::PlkReply& reply) {
    // The handle is closed from inside the write that delivered the frame. The write must still
    // finish with PLK_OK, and the reply must cope with a channel that is gone; the handle is
    // invalid afterwards.
    EXPECT_EQ(plAcycClose(h), PLK_OK);
    reply.answer({r.data, r.data + r.length});
  }));
  ASSERT_EQ(write_frame(h, par_msg(10, 1, 1050)), PLK_OK);
  uint8_t buffer[PLK_ACYC_FRAME_MAX];
  uint32_t length = 0;
  EXPECT_EQ(plAcycRead(h, buffer, sizeof buffer, &length), PLK_ERR_HANDLE);
}

TEST(PlkAcyclic, ABroadcastFrameIsPendingUntilTheCycleEndOfItsInterface) {
  oz::Controller vc(config_with({{1, 1000}, {2, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.state_script = {PLK_STATE_OPERATIONAL};
  std::vector<Seen> seen;
  c.responder = recorder(&seen);
  ASSERT_TRUE(oz::add_plk_interface(c));
  oz::PlkInterfaceConfig without = interface("IF1", 2, 400);
  // Without broadcast the interface has no station 255: its ident can still be asked for, but its
  // state reads as not existing.
  without.broadcast = false;
  ASSERT_TRUE(oz::add_plk_interface(without));
  const uint32_t broadcast = ident_of("PL1/255");
  // The broadcast station has an ident of its own, so its pending bits are polled there and not on
  // the interface's ident.
  EXPECT_NE(broadcast, ident_of("PL1"));
  EXPECT_EQ(plState(ident_of("PL2/255")), PLK_STATE_NOT_EXISTING);

  const uint32_t h = open_channel("PL1/255/253", 17);
  const uint32_t report = open_channel("PL1/255/252", 1);
  EXPECT_EQ(plState(broadcast), PLK_STATE_OPERATIONAL);
  // Four header bytes and 252 of data make a frame of 256 bytes, whose size is checked again at
  // the responder.
  ASSERT_EQ(write_frame(h, par_msg(0, 1, 1070, std::vector<uint8_t>(252, 0xAB))), PLK_OK);
  // The mask separates the pending marker from the station's state; both are held in the one
  // status word, as the next line shows with the full value.
  EXPECT_EQ(plState(broadcast) & PLK_BROADCAST_MASK, PLK_BROADCAST_PENDING);
  EXPECT_EQ(plState(broadcast), PLK_BROADCAST_PENDING | PLK_STATE_OPERATIONAL);
  uint32_t written = 0xCAFE;
  const std::vector<uint8_t> next = par_msg(1, 1, 1070);
  // While a frame is pending the next one is refused, not queued. The caller has to keep it and
  // write it again, as happens with the same message after boot.
  EXPECT_EQ(plAcycWrite(h, next.data(), 4, &written), PLK_ERR_BUSY);
  EXPECT_EQ(written, 0xCAFEu);
  // Error reports have their own channel and are never held.
  const std::vector<uint8_t> error_report = {0, 0, 0xFF, 0xFF, 0x8D, 0x7D, 0, 0, 0, 0, 3, 0};
  // The report goes out although the other channel is holding a frame, so the pending marker
  // blocks only the broadcast channel.
  ASSERT_EQ(write_frame(report, error_report), PLK_OK);
  oz::plk_task_class_cycle_end(2);  // another interface's class
  EXPECT_EQ(plState(broadcast) & PLK_BROADCAST_MASK, PLK_BROADCAST_PENDING);
  // Only the end of the class the interface belongs to releases the frame; until then polling
  // keeps showing it as pending.
  oz::plk_task_class_cycle_end(1);
  EXPECT_EQ(plState(broadcast), PLK_STATE_OPERATIONAL);

  // Two frames and not three: the write refused as busy did not reach the responder. The order is
  // that of the writes.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, oz::PlkChannelKind::broadcast);
  // The request names node 0, although the channel was opened with station number 255; a responder
  // has to tell broadcasts by their kind.
  EXPECT_EQ(seen[0].node, 0u);
  EXPECT_EQ(seen[0].frame.size(), 256u);
  EXPECT_EQ(seen[1].kind, oz::PlkChannelKind::error_report);
  EXPECT_EQ(seen[1].frame, error_report);

  // Running, the frame leaves with the next cycle of the interface's class.
  vc.boot();
  ASSERT_EQ(write_frame(h, next), PLK_OK);
  EXPECT_EQ(plState(broadcast) & PLK_BROADCAST_MASK, PLK_BROADCAST_PENDING);
  ASSERT_TRUE(vc.run_cycles(1, 1));
  EXPECT_EQ(plState(broadcast), PLK_STATE_OPERATIONAL);
  EXPECT_EQ(seen.size(), 3u);
}

TEST(PlkAcyclic, WritesAndReadsFailWhenAsked) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes.push_back(node_config(3, 0, 0));
  std::vector<Seen> seen;
  c.responder = [&seen](const oz::PlkRequest& r, oz::PlkReply& reply) {
    seen.push_back(Seen{r.bus, r.node, r.kind, {r.data, r.data + r.length}, r.time_us});
    reply.answer({r.data, r.data + r.length});
  };
  ASSERT_TRUE(oz::add_plk_interface(c));
  const uint32_t h = open_channel("PL1/3/253", 66);
  const std::vector<uint8_t> frame = par_msg(1, 0, 1052);
  // The fault hits one call: the write after it goes through. A failed write hands nothing to the
  // responder and leaves the written count alone.
  vc.inject_fault("plk-acyc-write");
  uint32_t written = 0xCAFE;
  EXPECT_EQ(plAcycWrite(h, frame.data(), 4, &written), PLK_ERR_NO_MEMORY);
  EXPECT_EQ(written, 0xCAFEu);
  EXPECT_TRUE(seen.empty());  // not sent
  ASSERT_EQ(write_frame(h, frame), PLK_OK);

  // The name after the colon is that of the channel opened above, which ties the fault to it. The
  // answer to the successful write is already waiting at this point.
  vc.inject_fault("plk-acyc-read:PL1/3/253");
  uint8_t buffer[PLK_ACYC_FRAME_MAX];
  uint32_t length = 0xCAFE;
  EXPECT_EQ(plAcycRead(h, buffer, sizeof buffer, &length), PLK_ERR_NO_MEMORY);
  EXPECT_EQ(length, 0xCAFEu);
  EXPECT_EQ(read_all(h), (std::vector<std::vector<uint8_t>>{frame}));  // the answer stayed
}

// ---- plAction codes of nodes ----

TEST(PlkNodeAction, InterfaceAndNodeValuesAndStationFlags) {
  oz::Controller vc(config_with({{1, 1000}, {2, 1000}}));
  oz::PlkInterfaceConfig a = interface("IF3", 1, 400);
  a.interface_value = 0x1234;
  a.nodes = {node_config(1, 0, 0), node_config(2, 0, 0), node_config(3, 0, 0)};
  // Three cases of the node value: set to 4553, set to 0, and left at the default for node 3,
  // which must read as 1. A zero is thus a value of its own and not replaced by the default.
  a.nodes[0].node_value = 4553;
  a.nodes[1].node_value = 0;
  // Only this station is marked and the interface itself is not. The interface must then report
  // multiplexing, while its other stations must not.
  a.nodes[1].station_flags = PLK_STATIONFLAG_MULTIPLEXED;
  ASSERT_TRUE(oz::add_plk_interface(a));
  oz::PlkInterfaceConfig b = interface("IF1", 2, 400);
  b.multiplexed = true;
  b.nodes = {node_config(1, 0, 0)};
  b.nodes[0].station_flags = 0x01;
  ASSERT_TRUE(oz::add_plk_interface(b));

  // The value starts at 0xEE, so the 0 of the second interface is proven to have been written. The
  // bus number alone selects the interface.
  PlActionValue v{0xEE};
  ASSERT_EQ(plAction(1, PL_ACTION_GET_IF_VALUE, &v, sizeof v), PLK_OK);
  EXPECT_EQ(v.value, 0x1234u);
  ASSERT_EQ(plAction(2, PL_ACTION_GET_IF_VALUE, &v, sizeof v), PLK_OK);
  EXPECT_EQ(v.value, 0u);
  EXPECT_EQ(plAction(3, PL_ACTION_GET_IF_VALUE, &v, sizeof v), PLK_ERR_NOT_FOUND);

  // A multiplexed station makes its interface one with multiplexed stations.
  PlActionIfParameters p{};
  ASSERT_EQ(plAction(1, PL_ACTION_GET_IF_PARAMETERS, &p, sizeof p), PLK_OK);
  EXPECT_EQ(p.node_count, 3u);
  EXPECT_EQ(p.multiplexed, 1u);

  struct Flags {
    uint32_t bus;
    uint32_t node;
    uint32_t flags;
  };
  // Flags can be asked for nodes that are not configured: node 9 gets 0 on bus 1, but the
  // multiplexed flag on bus 2, whose interface is multiplexed as a whole. Node 1 there combines
  // 0x01 with it to 0x21.
  const Flags flags[] = {{1, 1, 0},
                         {1, 2, PLK_STATIONFLAG_MULTIPLEXED},
                         {1, 9, 0},
                         {2, 1, 0x21},
                         {2, 9, PLK_STATIONFLAG_MULTIPLEXED}};
  for (const Flags& f : flags) {
    PlActionStationFlag r{f.node, 0xEE};
    ASSERT_EQ(plAction(f.bus, PL_ACTION_GET_STATIONFLAG, &r, sizeof r), PLK_OK);
    EXPECT_EQ(r.flags, f.flags) << f.bus << "/" << f.node;
  }

  struct Value {
    uint32_t bus;
    uint32_t node;
    uint16_t status;
    uint32_t value;
  };
  // A number outside 1 to 253 is a parameter error, a valid one that is not configured has no
  // node, and an unknown bus is not found. In the failing rows the value stays at 0xEE.
  const Value values[] = {
      {1, 1, PLK_OK, 4553},
      {1, 2, PLK_OK, 0},
      {1, 3, PLK_OK, 1},
      {1, 9, PLK_ERR_NO_NODE, 0xEE},
      {1, 0, PLK_ERR_PARAM, 0xEE},
      {1, 254, PLK_ERR_PARAM, 0xEE},
      {5, 1, PLK_ERR_NOT_FOUND, 0xEE},
  };
  for (const Value& t : values) {
    PlActionNodeValue r{t.node, 0xEE};
    EXPECT_EQ(plAction(t.bus, PL_ACTION_GET_NODE_VALUE, &r, sizeof r), t.status)
        << t.bus << "/" << t.node;
    EXPECT_EQ(r.value, t.value) << t.bus << "/" << t.node;
  }
}

TEST(PlkNodeAction, DataPointsOfInterfacesAndNodes) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  // The numbers are station, offset, length, bits and data type. Bits given as 0 are worked out
  // from the length: 240 bytes are reported as 1920 bits.
  c.data_points = {{"", "MOVIQ_MC_BROADCAST", PLK_DIRECTION_OUTPUT, 240, 16, 240, 0, 0},
                   {"", "EncPos", PLK_DIRECTION_INPUT, 7, 20, 4, 0, 7}};
  c.nodes = {node_config(1, 200, 100), node_config(2, 0, 16)};
  // These points leave their station at 0; the answers name the node's number instead. Status
  // states 12 bits within its 2 bytes, and that figure is reported rather than 16.
  c.nodes[0].data_points = {{"Sekuron1", "SekOUT", PLK_DIRECTION_OUTPUT, 0, 64, 23, 0, 0},
                            {"Sekuron1", "SekIN", PLK_DIRECTION_INPUT, 0, 100, 43, 0, 0},
                            {"", "Status", PLK_DIRECTION_INPUT, 0, 4, 2, 12, 3}};
  c.nodes[1].data_points = {{"SS1", "SekOUT", PLK_DIRECTION_OUTPUT_INPUT, 0, 0, 15, 0, 0}};
  ASSERT_TRUE(oz::add_plk_interface(c));

  struct Case {
    const char* device;
    const char* name;
    uint16_t status;
    uint8_t direction;
    uint8_t station;
    uint16_t offset;
    uint16_t bits;
    uint16_t length;
    uint16_t data_type;
  };
  // The device names the owner exactly: interface, node or module. A point is not found through
  // its parent or its child, and names are compared with regard to case.
  const Case table[] = {
      {"IF3", "MOVIQ_MC_BROADCAST", PLK_OK, 2, 240, 16, 1920, 240, 0},
      {"IF3", "EncPos", PLK_OK, 1, 7, 20, 32, 4, 7},
      {"IF3.ST1.Sekuron1", "SekOUT", PLK_OK, 2, 1, 64, 184, 23, 0},
      {"IF3.ST1.Sekuron1", "SekIN", PLK_OK, 1, 1, 100, 344, 43, 0},
      {"IF3.ST1", "Status", PLK_OK, 1, 1, 4, 12, 2, 3},
      {"IF3.ST2.SS1", "SekOUT", PLK_OK, 3, 2, 0, 120, 15, 0},
      // Not found: every out field 0.
      {"IF3.ST2.Sekuron1", "SekOUT", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},
      {"IF3.ST1", "SekOUT", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},  // it is the module's
      {"IF3", "Status", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},      // it is the node's
      {"IF3", "moviq_mc_broadcast", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},
      {"IF3.ST9.SS1", "SekOUT", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},
      {"IF3.ST1.Sek.uron1", "SekOUT", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},
      {"IF9", "MOVIQ_MC_BROADCAST", PLK_ERR_NOT_FOUND, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& t : table) {
    SCOPED_TRACE(std::string(t.device) + " " + t.name);
    PlActionDataPoint r;
    std::memset(&r, 0xA5, sizeof r);
    r.device = t.device;
    r.name = t.name;
    ASSERT_EQ(plAction(1, PL_ACTION_GET_DATAPOINT, &r, sizeof r), t.status);
    EXPECT_EQ(r.device, t.device);
    EXPECT_EQ(r.name, t.name);
    EXPECT_EQ(r.direction, t.direction);
    EXPECT_EQ(r.station, t.station);
    EXPECT_EQ(r.offset, t.offset);
    // The bit offset is derived from the byte offset, as 64 becomes 512, and is also 0 when
    // nothing was found.
    EXPECT_EQ(r.bit_offset, 8 * t.offset);
    EXPECT_EQ(r.bits, t.bits);
    EXPECT_EQ(r.length, t.length);
    EXPECT_EQ(r.data_type, t.data_type);
    for (uint32_t word : r.reserved) EXPECT_EQ(word, 0u);
  }

  // Bad requests leave the record alone.
  const std::string too_long(64, 'N');
  const std::pair<const char*, const char*> bad[] = {
      {nullptr, "SekOUT"}, {"IF3", nullptr}, {"IF3", too_long.c_str()}, {"", "SekOUT"}};
  for (auto [device, name] : bad) {
    PlActionDataPoint r;
    std::memset(&r, 0xA5, sizeof r);
    r.device = device;
    r.name = name;
    EXPECT_EQ(plAction(1, PL_ACTION_GET_DATAPOINT, &r, sizeof r), PLK_ERR_PARAM);
    // A malformed request leaves the outputs untouched, unlike a well-formed one that finds
    // nothing and sets them to 0. Callers can rely on zeros only after PLK_ERR_NOT_FOUND.
    EXPECT_EQ(r.length, 0xA5A5);
  }
}

TEST(PlkNodeAction, AHarnessAddsADataPointToARunningNode) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes = {node_config(1, 200, 100)};
  ASSERT_TRUE(oz::add_plk_interface(c));
  // Offset 120 plus 31 bytes ends at 151, inside the 200 bytes of the node's input image.
  const oz::PlkDataPointConfig in{"SS1", "SekIN", PLK_DIRECTION_INPUT, 0, 120, 31, 0, 0};
  EXPECT_TRUE(oz::add_plk_node_data_point(1, 1, in));
  EXPECT_FALSE(oz::add_plk_node_data_point(1, 1, in));  // once per module and name
  EXPECT_FALSE(oz::add_plk_node_data_point(1, 2, in));  // no such node
  EXPECT_FALSE(oz::add_plk_node_data_point(2, 1, in));  // no such interface
  oz::PlkDataPointConfig bad = in;
  // The name is new, so the refusal comes from the direction and not from a point that is already
  // there.
  bad.name = "SekOUT";
  bad.direction = 9;
  EXPECT_FALSE(oz::add_plk_node_data_point(1, 1, bad));
  PlActionDataPoint r{};
  r.device = "IF3.ST1.SS1";
  r.name = "SekIN";
  ASSERT_EQ(plAction(1, PL_ACTION_GET_DATAPOINT, &r, sizeof r), PLK_OK);
  EXPECT_EQ(r.offset, 120);
  EXPECT_EQ(r.length, 31);
}

TEST(PlkNodeAction, AHarnessAddsADataPointToARunningInterface) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes = {node_config(1, 200, 100)};
  ASSERT_TRUE(oz::add_plk_interface(c));
  const oz::PlkDataPointConfig brc{"", "MOVIQ_MC_BROADCAST", PLK_DIRECTION_OUTPUT, 1, 40, 48, 0, 0};
  EXPECT_TRUE(oz::add_plk_interface_data_point(1, brc));
  EXPECT_FALSE(oz::add_plk_interface_data_point(1, brc));  // once per name
  EXPECT_FALSE(oz::add_plk_interface_data_point(2, brc));  // no such interface
  oz::PlkDataPointConfig bad = brc;
  // A new name first, so that neither refusal below can come from the duplicate check. The module
  // is then cleared before the station is set, leaving one fault at a time.
  bad.name = "Other";
  bad.module = "SS1";  // a module is a node's
  EXPECT_FALSE(oz::add_plk_interface_data_point(1, bad));
  bad.module.clear();
  bad.station = 256;
  EXPECT_FALSE(oz::add_plk_interface_data_point(1, bad));
  PlActionDataPoint r{};
  r.device = "IF3";
  r.name = "MOVIQ_MC_BROADCAST";
  ASSERT_EQ(plAction(1, PL_ACTION_GET_DATAPOINT, &r, sizeof r), PLK_OK);
  EXPECT_EQ(r.station, 1);
  EXPECT_EQ(r.offset, 40);
  EXPECT_EQ(r.length, 48);
  r.name = "Other";
  // The refused points have left nothing behind under the name they were tried with.
  EXPECT_EQ(plAction(1, PL_ACTION_GET_DATAPOINT, &r, sizeof r), PLK_ERR_NOT_FOUND);
}

TEST(PlkNodeAction, PdoInformationOfNodes) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes = {node_config(1, 152, 64), node_config(2, 152, 64), node_config(3, 152, 64)};
  // Each field is object, sub-index, bit offset and length in bits. Fields of different objects
  // may cover the same bits, and sub-index 3 of 0x2030 is left out on purpose of the table below.
  c.nodes[0].pdo_mapping = {{0x2020, 1, 0, 96},
                            {0x2020, 2, 96, 160},
                            {0x2030, 1, 0, 96},
                            {0x2030, 2, 96, 32},
                            {0x2030, 4, 256, 160}};
  // Node 3 has a full mapping but is not active. Its answer must be PLK_ERR_STATION_NOT_ACTIVE, so
  // the missing activity takes precedence over a mapping that would have matched.
  c.nodes[2].pdo_mapping = c.nodes[0].pdo_mapping;
  c.nodes[2].station_active = false;
  ASSERT_TRUE(oz::add_plk_interface(c));

  struct Case {
    const char* module;
    uint16_t object;
    uint8_t sub_index;
    uint16_t status;
    uint32_t bit_offset;
    uint32_t bits;
  };
  // Three failures are kept apart: a field missing from an existing mapping, a node without any
  // mapping, and a node that is not active. The module must name a node, so an interface or a
  // node's module is a parameter error.
  const Case table[] = {
      {"IF3.ST1", 0x2020, 1, PLK_OK, 0, 96},
      {"IF3.ST1", 0x2020, 2, PLK_OK, 96, 160},
      {"IF3.ST1", 0x2030, 4, PLK_OK, 256, 160},
      {"IF3.ST1", 0x2030, 3, PLK_ERR_NOT_MAPPED, 0xEE, 0xEE},
      {"IF3.ST1", 0x2030, 7, PLK_ERR_NOT_MAPPED, 0xEE, 0xEE},
      {"IF3.ST1", 0x2021, 1, PLK_ERR_NOT_MAPPED, 0xEE, 0xEE},
      {"IF3.ST2", 0x2020, 1, PLK_ERR_NO_PDO_MAPPING, 0xEE, 0xEE},
      {"IF3.ST3", 0x2020, 1, PLK_ERR_STATION_NOT_ACTIVE, 0xEE, 0xEE},
      {"IF3.ST4", 0x2020, 1, PLK_ERR_NO_NODE, 0xEE, 0xEE},
      {"IF9.ST1", 0x2020, 1, PLK_ERR_NOT_FOUND, 0xEE, 0xEE},
      {"IF3", 0x2020, 1, PLK_ERR_PARAM, 0xEE, 0xEE},
      {"IF3.ST1.SS1", 0x2020, 1, PLK_ERR_PARAM, 0xEE, 0xEE},
      {nullptr, 0x2020, 1, PLK_ERR_PARAM, 0xEE, 0xEE},
  };
  for (const Case& t : table) {
    PlActionPdoInfo r{t.module, t.object, t.sub_index, 0, 0xEE, 0xEE};
    // The bus argument is 0 and does not matter here: the interface is found through the module
    // name. On failure both outputs keep 0xEE.
    EXPECT_EQ(plAction(0, PL_ACTION_GET_PDO_INFO, &r, sizeof r), t.status)
        << (t.module ? t.module : "(null)") << " " << t.object << "/" << int{t.sub_index};
    EXPECT_EQ(r.bit_offset, t.bit_offset);
    EXPECT_EQ(r.bits, t.bits);
  }
}

TEST(PlkNodeAction, ComponentsOfANodeEnterTheHardwareTree) {
  oz::Controller vc(config_with({{1, 1000}}));
  oz::PlkInterfaceConfig c = interface("IF3", 1, 400);
  c.nodes = {node_config(1, 0, 0), node_config(2, 0, 0)};
  ASSERT_TRUE(oz::add_plk_interface(c));

  uint32_t tree = 0;
  ASSERT_EQ(get_ident("IF3.ST1", &tree), PLK_OK);
  // A node has two different handles: the ident of PL1/1 is for its state and this one for the
  // hardware tree. The loop below shows that the state ident is refused for the tree.
  EXPECT_NE(tree, ident_of("PL1/1"));
  uint32_t other = 0;
  ASSERT_EQ(get_ident("IF3.ST2", &other), PLK_OK);
  EXPECT_NE(tree, other);
  uint32_t none = 0xCAFE;
  EXPECT_EQ(get_ident("IF3.ST5", &none), PLK_ERR_NO_NODE);
  EXPECT_EQ(none, 0xCAFEu);

  // The list ends with a record whose key is null. An attribute with text shows the text, one
  // without shows its number.
  const PlPnpAttribute station_attributes[] = {{"BarCode_String", "A1B2", 0},
                                               {"Serial_Number", nullptr, 4711},
                                               {"PlugModuleSuppressWarning", nullptr, 1},
                                               {nullptr, nullptr, 0}};
  // With a null component name and sub-index 0 the record describes the station itself; named
  // components are entered beneath it.
  PlActionPnpPlugged station{0, 0x1234, nullptr, 0, station_attributes};
  // A handle is prepared before components are entered.
  EXPECT_EQ(plAction(tree, PL_ACTION_PNP_PLUGGED, &station, sizeof station), PLK_ERR_HANDLE);
  // Zero, the ident used for states, and two values close to the valid handle: being near a real
  // handle is not enough. The output record stays untouched.
  for (uint32_t bad : {0u, ident_of("PL1/1"), tree + 4, tree + 0x100}) {
    PlActionTreeNode r{0xEE, 0xEE};
    EXPECT_EQ(plAction(bad, PL_ACTION_PREPARE_TREE_NODE, &r, sizeof r), PLK_ERR_HANDLE) << bad;
    EXPECT_EQ(r.bus, 0xEEu);
  }
  PlActionTreeNode prepared{};
  ASSERT_EQ(plAction(tree, PL_ACTION_PREPARE_TREE_NODE, &prepared, sizeof prepared), PLK_OK);
  EXPECT_EQ(prepared.bus, 1u);
  EXPECT_EQ(prepared.node, 1u);
  // Preparation counts for one handle only; node 2 has not been prepared and is still refused.
  EXPECT_EQ(plAction(other, PL_ACTION_PNP_PLUGGED, &station, sizeof station), PLK_ERR_HANDLE);

  ASSERT_EQ(plAction(tree, PL_ACTION_PNP_PLUGGED, &station, sizeof station), PLK_OK);
  const PlPnpAttribute card_attributes[] = {{"DgxType", nullptr, 2}, {nullptr, nullptr, 0}};
  PlActionPnpPlugged card{0, 8023, "VANTORgrid", 1, card_attributes};
  ASSERT_EQ(plAction(tree, PL_ACTION_PNP_PLUGGED, &card, sizeof card), PLK_OK);
  // The repeated entry reports success but changes nothing: the tree below shows 0x00001F57, which
  // is 8023, and not 9999.
  card.product_code = 9999;  // entered again: the first record stays
  ASSERT_EQ(plAction(tree, PL_ACTION_PNP_PLUGGED, &card, sizeof card), PLK_OK);
  // The motor has the same sub-index as the card but another component name, so it is a record of
  // its own. Its attribute list may be null.
  PlActionPnpPlugged motor{0, 2, "VANTORdirect", 1, nullptr};
  ASSERT_EQ(plAction(tree, PL_ACTION_PNP_PLUGGED, &motor, sizeof motor), PLK_OK);

  // Records the tree cannot take.
  std::vector<PlPnpAttribute> many(33, PlPnpAttribute{"DgxType", nullptr, 2});
  many.push_back(PlPnpAttribute{nullptr, nullptr, 0});
  const PlPnpAttribute bad_key[] = {{"Bad key", "x", 0}, {nullptr, nullptr, 0}};
  // The tree is written out as lines of key and value. A line break inside a text could add a line
  // that looks like an attribute of its own, so the record is refused.
  const PlPnpAttribute bad_text[] = {{"Key", "line\nforged = 1", 0}, {nullptr, nullptr, 0}};
  const PlActionPnpPlugged refused[] = {
      {0, 1, "VANTOR grid", 2, nullptr},    {0, 1, "VANTORgridTooLong", 2, nullptr},
      {0, 1, "VANTORmini", 2, bad_key},     {0, 1, "VANTORmini", 3, bad_text},
      {0, 1, "VANTORmini", 4, many.data()},
  };
  // The action takes a pointer to a record it may write to, so each constant entry is copied
  // before the call.
  for (PlActionPnpPlugged r : refused) {
    EXPECT_EQ(plAction(tree, PL_ACTION_PNP_PLUGGED, &r, sizeof r), PLK_ERR_PARAM)
        << r.component << " " << r.sub_index;
  }

  void* stream = oz_fopen("C:\\OzHwTree00.txt", "w");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(oz_hwtreeShowEx(stream, 7, 0, 1), 0);
  EXPECT_EQ(oz_fclose(stream), 0);
  // The refused records and the unprepared node 2 are absent, leaving a station and two
  // components. The motor comes before the card although it was entered later, so the output does
  // not follow the order of entry.
  EXPECT_EQ(file_text("C:", "OzHwTree00.txt"),
            "hardware tree: 3 nodes\n"
            "  IF3.ST1 product 0x00001234\n"
            "    BarCode_String = A1B2\n"
            "    Serial_Number = 4711\n"
            "    PlugModuleSuppressWarning = 1\n"
            "    IF3.ST1.VANTORdirect1 product 0x00000002\n"
            "    IF3.ST1.VANTORgrid1 product 0x00001F57\n"
            "      DgxType = 2\n");
}

// ---- the store ----

TEST(PlkStore, NodeLinesDescribeTheNodesOfEarlierInterfaces) {
  const std::string head =
      "taskclass 1 cycle 1ms\n"
      "powerlink IF3 bus 1 cycle 400us states 5\n";
  oz::StoreDescription s;
  std::string error;
  // The second node line gives only its number and that it is inactive, with a comment behind;
  // everything else must come from the defaults checked below.
  ASSERT_TRUE(oz::parse_controller_cfg(
      head + "plk-node IF3 3 input 152 output 64 states 2,5 step 20ms value 4553 flags 32\n"
             "plk-node IF3 4 inactive # defaults\n",
      "st/controller.cfg", "st", &s, &error))
      << error;
  ASSERT_EQ(s.controller.powerlink.size(), 1u);
  const std::vector<oz::PlkNodeConfig>& nodes = s.controller.powerlink[0].nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].node, 3u);
  EXPECT_EQ(nodes[0].input_size, 152u);
  EXPECT_EQ(nodes[0].output_size, 64u);
  EXPECT_EQ(nodes[0].state_script, (std::vector<uint16_t>{2, 5}));
  // The step of 20 ms is stored in microseconds, and the default of 100 ms appears as 100000
  // below.
  EXPECT_EQ(nodes[0].script_step_us, 20000u);
  EXPECT_EQ(nodes[0].node_value, 4553u);
  EXPECT_EQ(nodes[0].station_flags, 32u);
  EXPECT_TRUE(nodes[0].station_active);
  EXPECT_EQ(nodes[1].node, 4u);
  EXPECT_EQ(nodes[1].input_size, 0u);
  EXPECT_EQ(nodes[1].state_script, (std::vector<uint16_t>{2, 5}));
  EXPECT_EQ(nodes[1].script_step_us, 100000u);
  EXPECT_EQ(nodes[1].node_value, 1u);
  EXPECT_FALSE(nodes[1].station_active);

  // The controller it describes has the nodes.
  oz::Controller vc(s.controller);
  // The parsed script is in effect from construction: its first state, 2, is the starting one.
  EXPECT_EQ(plState(ident_of("PL1/3")), PLK_STATE_STARTING);
  PlNodeInfo info{};
  ASSERT_EQ(plGetNodeInfo("IF3.ST3", &info), PLK_OK);
  EXPECT_EQ(info.input_size, 152u);
  PlActionPdoInfo pdo{"IF3.ST4", 0x2020, 1, 0, 0, 0};
  EXPECT_EQ(plAction(0, PL_ACTION_GET_PDO_INFO, &pdo, sizeof pdo), PLK_ERR_STATION_NOT_ACTIVE);

  const std::pair<const char*, const char*> refused[] = {
      {"plk-node IF9 3\n", ":3: POWERLINK interface IF9 is not configured"},
      {"plk-node IF3 3\nplk-node IF3 3\n", ":4: node 3 of IF3 is configured twice"},
      {"plk-node IF3 0\n", ":3: bad node number '0'"},
      {"plk-node IF3 254\n", ":3: bad node number '254'"},
      {"plk-node IF3 3 input 1491\n", ":3: bad input size '1491'"},
      {"plk-node IF3 3 output x\n", ":3: bad output size 'x'"},
      {"plk-node IF3 3 flags 256\n", ":3: bad station flags '256'"},
      {"plk-node IF3 3 states 2,,5\n", ":3: bad state ''"},
      {"plk-node IF3 3 step 1h\n", ":3: bad state step '1h'"},
      {"plk-node IF3 3 states\n", ":3: expected 'plk-node"},
      {"plk-node IF3 3 bogus\n", ":3: expected 'plk-node"},
      {"plk-node IF3\n", ":3: expected 'plk-node"},
      {"plk-node IF3 3 pdo 0x2020.1:0\n", ":3: bad PDO mapping"},
      {"plk-node IF3 3 pdo 0x2020.1:0:96,\n", ":3: bad PDO mapping"},
      {"plk-node IF3 3 pdo 0x2020.1:0:0\n", ":3: bad PDO mapping"},
      {"plk-node IF3 3 pdo x.1:0:8\n", ":3: bad PDO mapping"},
      {"plk-node IF3 3 device\n", ":3: expected 'plk-node"},
  };
  for (auto [lines, expected] : refused) {
    // A new description for each case, so that nodes from an earlier, partly parsed text cannot
    // cause the next error.
    oz::StoreDescription t;
    std::string why;
    EXPECT_FALSE(oz::parse_controller_cfg(head + lines, "c.cfg", "st", &t, &why)) << lines;
    // Only the start of the message is compared, from the file name given to the parser up to the
    // offending value; the wording behind it may change.
    EXPECT_NE(why.find(std::string("c.cfg") + expected), std::string::npos) << why;
  }
}

TEST(PlkStore, ANodeLineMayGiveItsPdoMappingAndItsDevice) {
  oz::StoreDescription s;
  std::string error;
  ASSERT_TRUE(oz::parse_controller_cfg(
      "taskclass 1 cycle 1ms\npowerlink IF3 bus 1 cycle 400us\n"
      "plk-node IF3 3 input 80 output 36 pdo 0x2020.1:32:96,8240.1:0:96 "
      "device node.so vantor 4 no-ident\n",
      "st/controller.cfg", "st", &s, &error))
      << error;
  // The checked at() makes a missing interface or node fail the test with an exception instead of
  // reading past the end of the vector.
  const oz::PlkNodeConfig& n = s.controller.powerlink.at(0).nodes.at(0);
  ASSERT_EQ(n.pdo_mapping.size(), 2u);
  // A mapping entry is written as object.sub-index:offset:bits, with commas between entries. The
  // object may be hexadecimal or decimal: 8240 in the second entry is 0x2030.
  EXPECT_EQ(n.pdo_mapping[0].object, 0x2020);
  EXPECT_EQ(n.pdo_mapping[0].sub_index, 1);
  EXPECT_EQ(n.pdo_mapping[0].bit_offset, 32u);
  EXPECT_EQ(n.pdo_mapping[0].bits, 96u);
  EXPECT_EQ(n.pdo_mapping[1].object, 0x2030);
  // The rest of the line is the device module's.
  EXPECT_EQ(n.device_module, "st/node.so");
  EXPECT_EQ(n.device_arguments, "vantor 4 no-ident");
  EXPECT_EQ(n.device_folder, "st");
}

}  // namespace
