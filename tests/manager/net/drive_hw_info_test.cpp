// The hardware information of drives on POWERLINK nodes: the texts formed
// from the type plates of the drive, its plug-in cards and motors; the
// requests that read them over the cyclic parameter channel of a scripted
// drive, the identity in the objects and the trace entries; a failing
// request; and the entries of the OS hardware tree, seen through a
// recording stand-in of the POWERLINK library's actions.
#include "drive_hw_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drive_ident.h"
#include "drive_init_state.h"
#include "log_lines.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "oz/fileio.h"
#include "oz/hwtree.h"
#include "oz/plk.h"
#include "oz/vc.h"
#include "plk_binding.h"
#include "scripted_drive.h"
#include "trace_entries.h"

namespace {

using fixtures::DriveAnswer;
using fixtures::FixtureModule;
using fixtures::NcListFixture;

// Reads a text field of the module's area. The length is bounded by the field size, so a field
// filled to its last byte does not run into the next one.
std::string text_at(const uint8_t* area, uint32_t at, uint32_t size) {
  return std::string(reinterpret_cast<const char*>(area + at), strnlen(reinterpret_cast<const char*>(area + at), size));
}

// Puts the value low byte first into bytes 0 to 3 of a drive answer and leaves the last two bytes
// 0.
std::array<uint8_t, 6> bytes6(uint32_t v) {
  std::array<uint8_t, 6> a{};
  moviq::put_u32le(a.data(), v);
  return a;
}

// ---- the texts ----

struct TreatCase {
  const char* name;
  uint16_t vantor_id;
  // 0 is the drive itself, 1 a plug-in card and 2 a motor.
  uint8_t kind;
  uint32_t product_type;
  uint32_t product_code;
  uint32_t serial_number;
  // Matters for the card rows: with 2 on input the card has data and ends with 3, with 1 it has
  // none and ends with 0 and empty texts.
  uint32_t status;
  // Two characters, the first in the higher byte: 0x4130 gives "A0" and 0x3132 gives "12". 0xFFFF
  // and 0 give an empty text.
  uint32_t revision;
  const char* given_order;  // a drive's order text from the drive, or null
  std::string motor_block;  // 48 bytes: serial text at 0, order text at 16
  const char* order;
  const char* serial;
  const char* revision_text;
  uint32_t status_after;
  // A card without a product code takes its product type instead, as in the row where 0 becomes
  // 77; its serial text is then still "-".
  uint32_t code_after;
  // For a motor this is the number found in the serial text: "MT0012345678" gives 12345678, and a
  // trailing letter ends it. The 16-character row expects 0, as 123456789012 does not fit into 32
  // bits.
  uint32_t serial_number_after;
};

// Builds a motor's plate data. Each text replaces as many zeros as it has characters, so the block
// stays 48 bytes long. A serial of 16 or an order of 32 characters fills its field and leaves no
// terminating zero.
std::string motor_block(const std::string& serial, const std::string& order) {
  std::string b(48, '\0');
  b.replace(0, serial.size() < 16 ? serial.size() : 16, serial.substr(0, 16));
  b.replace(16, order.size() < 32 ? order.size() : 32, order.substr(0, 32));
  return b;
}

class HwInfoTexts : public ::testing::Test {
 protected:
  NcModRecord* module() { return fx_.module(0); }
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
};

TEST_F(HwInfoTexts, TheTypePlatesGiveOrderSerialAndRevisionTexts) {
  // Fills the order field completely, so the code under test has to end the text itself.
  const std::string full_order(32, 'Q');
  // A serial text of a drive or card is the product code in four places and the serial number in
  // seven: 9999 and 42 give "99990000042". From 10000 on the code is written in hexadecimal to
  // stay at four places, so 10000 becomes 2710 and 20000 becomes 4E20. A motor serial of 14
  // characters loses its last two to the revision: "MT0012345678A0" splits into "MT0012345678" and
  // "A0".
  const TreatCase cases[] = {
      {"code 9999 in decimal", 8, 0, 51, 9999, 42, 0, 0x4130, nullptr, "",
       "VDG-G0051-00", "99990000042", "A0", 0, 9999, 42},
      {"code 10000 in hexadecimal, the drive's order text kept", 8, 0, 51, 10000, 42, 0, 0xFFFF,
       "VX-ORDER-1171", "", "VX-ORDER-1171", "27100000042", "", 0, 10000, 42},
      {"a drive without code", 4, 0, 3, 0, 42, 0, 0, nullptr, "", "VDG-G0003-00", "-", "", 0, 0, 42},
      {"the oldest family from the table", 1, 0, 2, 1021, 7, 0, 0x3132, nullptr, "",
       "VD1-A1021-00", "10210000007", "12", 0, 1021, 7},
      {"the oldest family, code not in the table", 1, 0, 2, 4242, 7, 0, 0, nullptr, "",
       "VD1-G0002-00", "42420000007", "", 0, 4242, 7},
      {"a simulated node", 129, 0, 129, 0, 0, 0, 0, nullptr, "", "VANTOR Simulation", "-", "", 0, 0, 0},
      {"a drive-over-I/O node", 128, 0, 128, 0, 0, 0, 0, nullptr, "", "VANTOR KPD", "-", "", 0, 0, 0},
      {"a family without pattern", 10, 0, 3, 0, 0, 0, 0, nullptr, "", "Unknown VANTOR 10", "-", "", 0, 0, 0},
      {"a card with data but no code", 4, 1, 77, 0, 5, 2, 0x4231, nullptr, "",
       "VDG-G0077-00", "-", "B1", 3, 77, 5},
      {"a card without data", 4, 1, 77, 0, 5, 1, 0x4231, nullptr, "", "", "", "", 0, 0, 5},
      {"a card with code", 12, 1, 9, 20000, 1, 0, 0, nullptr, "", "VDT-G009-00", "4E200000001", "", 3,
       20000, 1},
      {"a motor of 14 characters ending in a revision", 8, 2, 0, 0, 0, 0, 0, nullptr,
       motor_block("MT0012345678A0", "MOTOR-8"), "MOTOR-8", "MT0012345678", "A0", 3, 0, 12345678},
      {"a motor of 13 characters without revision", 8, 2, 0, 0, 0, 0, 0, nullptr,
       motor_block("MT00123456789", "M"), "M", "MT00123456789", "", 3, 0, 123456789},
      {"a motor of 15 characters", 8, 2, 0, 0, 0, 0, 0, nullptr,
       motor_block("MT001234567890B", "M"), "M", "MT001234567890B", "", 3, 0, 1234567890},
      {"a motor of 16 characters keeps them all", 8, 2, 0, 0, 0, 0, 0, nullptr,
       motor_block("MT00123456789012", full_order), full_order.c_str(), "MT00123456789012", "", 3, 0, 0},
      {"a motor plate whose first byte is 255 and with an order text", 8, 2, 0, 0, 0, 0, 0, nullptr,
       motor_block("\xFF", "ORDER"), "ORDER", "-", "", 3, 0, 0},
      {"no motor plate", 8, 2, 0, 0, 0, 0, 0, nullptr, motor_block("\xFF", ""), "", "", "", 0, 0, 0},
      {"a motor without order text", 8, 2, 0, 0, 0, 0, 0, nullptr, motor_block("S1", ""), "-", "S1", "",
       3, 0, 0},
  };
  for (const TreatCase& c : cases) {
    SCOPED_TRACE(c.name);
    NcModRecord* m = module();
    m->startup.vantor_id = c.vantor_id;
    // All rows share one module, so the area is cleared; otherwise texts of an earlier row could
    // satisfy a later one.
    std::memset(m->hw_info, 0, sizeof m->hw_info);
    man::VtrHwInfoState& h = man::drive_init(m).hw;
    h = man::VtrHwInfoState{};
    h.kind = c.kind;
    // Index 1 rather than 0 makes the expected positions below depend on the size of a card's and
    // a motor's entry.
    h.slot_index = 1;
    h.motor_index = 1;
    h.product_type = c.product_type;
    h.product_code = c.product_code;
    h.serial_number = c.serial_number;
    h.status = c.status;
    if (c.kind == man::ncHW_KIND_MOTOR) {
      // A motor delivers one block with both texts, whereas drives and cards deliver a revision
      // number and, for the drive, possibly an order text.
      std::memcpy(man::hw_motor_block(h), c.motor_block.data(), 48);
    } else {
      // Stored as raw bytes, low byte first, in the very field that must hold the readable text
      // after the call: 0x30, 0x41 turns into "A0".
      moviq::put_u32le(reinterpret_cast<uint8_t*>(h.revision), c.revision);
      if (c.given_order != nullptr) std::strcpy(h.order, c.given_order);
    }
    man::VtrHwInfo_TreatData(m);
    EXPECT_EQ(std::string(h.order), c.order);
    EXPECT_EQ(std::string(h.serial), c.serial);
    EXPECT_EQ(std::string(h.revision), c.revision_text);
    EXPECT_EQ(h.status, c.status_after);
    EXPECT_EQ(h.product_code, c.code_after);
    EXPECT_EQ(h.serial_number, c.serial_number_after);
    // The module's area: the drive, card slot 1, motor 1.
    const uint8_t* a = m->hw_info;
    // Positions in the module's area. The drive's texts start at 4. Cards follow from 52 with 44
    // bytes each, and motors from 228 with 60 bytes each, so there is room for (228 - 52) / 44 = 4
    // cards.
    uint32_t order_at = 4, serial_at = 24, revision_at = 44, order_size = 20;
    if (c.kind == man::ncHW_KIND_CARD) {
      order_at = 52 + 44;
      serial_at = order_at + 20;
      revision_at = order_at + 40;
    } else if (c.kind == man::ncHW_KIND_MOTOR) {
      order_at = 228 + 60;
      serial_at = order_at + 36;
      revision_at = order_at + 56;
      // A motor's order field is wider than a drive's or card's 20 bytes, so all 32 characters of
      // the longest order text fit.
      order_size = 36;
    }
    const std::string order(c.order);
    // The area keeps at most one character less than the field size, leaving the last byte for the
    // terminating zero.
    EXPECT_EQ(text_at(a, order_at, order_size), order.substr(0, order_size - 1));
    EXPECT_EQ(text_at(a, serial_at, 20), std::string(c.serial).substr(0, 19));
    EXPECT_EQ(text_at(a, revision_at, 4), c.revision_text);
    // Byte 0 is set by the drive's own data alone; a card or motor must leave it at 0.
    EXPECT_EQ(a[0], c.kind == man::ncHW_KIND_DRIVE ? 1 : 0);
  }
}

// ---- the requests of a POWERLINK drive ----

// The POWERLINK library's actions as the tree sees them: the name asked
// for, the preparation, and every component entered with its attributes.
struct TreeEntry {
  uint32_t device;
  uint32_t product_code;
  std::string component;
  uint32_t sub_index;
  std::vector<std::pair<std::string, std::string>> attributes;
};

struct TreeRecorder {
  std::string asked;
  uint32_t prepared = 0;
  uint16_t plugged_status = 0;
  uint16_t ident_status = 0;
  std::vector<TreeEntry> entries;
};
// The action is installed as a plain function pointer and cannot carry a context, so the recorder
// is reached through this pointer. The fixture sets it when built and clears it when destroyed.
TreeRecorder* g_tree = nullptr;

uint16_t recording_action(uint32_t device, uint32_t code, void* buffer, uint32_t /*length*/) {
  TreeRecorder& t = *g_tree;
  switch (code) {
    case PL_ACTION_GET_IDENT: {
      auto* r = static_cast<PlActionIdent*>(buffer);
      t.asked = r->name;
      // The identifier handed out here is the one the test later expects as the device of the
      // prepare action.
      r->ident = 0x48540000u | 0x0102;
      return t.ident_status;
    }
    case PL_ACTION_PREPARE_TREE_NODE:
      t.prepared = device;
      return 0;
    case PL_ACTION_PNP_PLUGGED: {
      const auto* r = static_cast<const PlActionPnpPlugged*>(buffer);
      TreeEntry e{device, r->product_code, r->component != nullptr ? r->component : "",
                  r->sub_index, {}};
      // The attribute list ends at the entry with a null name. An attribute has either a text or a
      // number; numbers are recorded in decimal so that both compare as strings.
      for (const PlPnpAttribute* a = r->attributes; a != nullptr && a->name != nullptr; ++a) {
        e.attributes.emplace_back(a->name, a->text != nullptr ? a->text : std::to_string(a->value));
      }
      // Recorded before the status is returned, so refused components are counted as well.
      t.entries.push_back(e);
      return t.plugged_status;
    }
    default:
      // An action the tests do not expect is refused rather than silently accepted.
      return PLK_ERR_NOT_IMPLEMENTED;
  }
}

class HwInfoPlk : public ::testing::Test {
 protected:
  HwInfoPlk() {
    g_tree = &tree_;
    NcModRecord* m = module();
    m->cycle_time_us = 400;
    m->acyc.cyc_timeout = 20;
    m->acyc.answer_delay = 2;
    m->startup.vantor_id = 8;
    m->startup.max_channel = 2;
    man::drive_init(m).ident.hw_version = 5;
    man::drive_init(m).ident.nc_sys.state = man::ncSYSMOD_PRESENT;
    // Expected in the tree as the firmware version "1.10.9".
    man::drive_init(m).ident.nc_sys.version = 0x1109;
    fx_.list()->plk_functions[man::ncPLK_ACTION] = reinterpret_cast<void*>(&recording_action);
    fx_.add_depl(fx_.object(0, ncAXIS, 0), "");
    // The requests and the component information both go into the trace, which one of the tests
    // reads back.
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
    // The drive's plates: the same values answer for the drive and the cards.
    drive_.answer_par_id(10240, DriveAnswer::echo());
    // The product type, 0x0121 or 289. It appears as 0289 in the order text formed for a card, and
    // as 0x21 in the identity.
    drive_.answer_par_id(10280, DriveAnswer::echo(bytes6(0x0121)));
    // With 3 the motors of channels 0 and 1 are read, with 0 none. The value also appears as the
    // power stages in the identity.
    drive_.answer_par_id(1162, DriveAnswer::echo(bytes6(3)));
    // The number of plug-in cards; two tests replace it with 0 and 9.
    drive_.answer_par_id(1170, DriveAnswer::echo(bytes6(2)));
    // A date written as a decimal number: 20310527 is entered into the tree as "2031-05-27".
    drive_.answer_par_id(10312, DriveAnswer::echo(bytes6(20310527)));
    drive_.answer_par_id(10264, DriveAnswer::echo(bytes6(4711)));
    drive_.answer_par_id(10272, DriveAnswer::echo(bytes6(42)));
    drive_.answer_par_id(10288, DriveAnswer::echo(bytes6(0x4130)));
    drive_.answer_par_id(10304, DriveAnswer::echo(bytes6(0)));
    // The byte length of the drive's order text: 18 bytes arrive in three segments of six.
    drive_.answer_par_id(1171, DriveAnswer::echo(bytes6(18)));
    // The byte length of a motor's block: 48 bytes arrive in eight segments, seven with ParID 1060
    // and the last with 1061.
    drive_.answer_par_id(1547, DriveAnswer::echo(bytes6(48)));
    drive_.answer_par_id(1062, DriveAnswer::echo());
  }
  ~HwInfoPlk() override { g_tree = nullptr; }
  NcModRecord* module() { return fx_.module(0); }

  // The segments of the data blocks (ParIDs 1060 and 1061), in order.
  void answer_block(const std::string& block) {
    for (size_t at = 0; at < block.size(); at += 6) {
      std::array<uint8_t, 6> s{};
      std::memcpy(s.data(), block.data() + at, block.size() - at < 6 ? block.size() - at : 6);
      drive_.answer_next(DriveAnswer::echo(s));
    }
  }
  // Steps the module once per manager cycle until it is done.
  void run() {
    man::drive_init(module()).hw = man::VtrHwInfoState{};
    std::memset(module()->hw_info, 0, sizeof module()->hw_info);
    for (uint32_t calls = 0; man::VtrHwInfo_NcMod_Execute(module()) != 0 && calls < 5000; ++calls) {
      ++fx_.list()->cycle_counter;
    }
  }
  std::vector<std::pair<uint8_t, uint16_t>> sent() {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (const fixtures::SentRequest& r : drive_.sent()) out.emplace_back(r.channel, r.par_id);
    return out;
  }
  // The identity takes 16 bytes from offset 76 of the object. The same offset is used for real and
  // virtual axes.
  std::vector<uint8_t> identity(uint16_t type, uint8_t channel) {
    const auto* u = reinterpret_cast<const uint8_t*>(fx_.axis(0, type, channel));
    return std::vector<uint8_t>(u + 76, u + 92);
  }

  // Members are built in the order written, so the controller whose logbook is read exists before
  // the fixture and is destroyed after it.
  oz::Controller vc_;
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  fixtures::ScriptedDrive drive_;
  TreeRecorder tree_;
};

TEST_F(HwInfoPlk, TheDriveTwoCardsAndTwoMotorsAreReadAndEntered) {
  // The addition takes the literal only up to its first zero, 13 characters. These still make
  // three segments, because the last one is filled with zeros, which matches the announced 18
  // bytes.
  answer_block("VX-ORDER-1171\0\0\0\0\0" + std::string());
  answer_block(motor_block("MT0012345678A0", "MOTOR-0"));
  answer_block(motor_block("MT0087654321", "MOTOR-1"));
  run();
  using Sent = std::vector<std::pair<uint8_t, uint16_t>>;
  // The exact order of the drive's 13 requests. The order text is read last, its length (1171)
  // before its segments, and 1062 closes the transfer.
  const Sent drive = {{0, 10240}, {0, 10280}, {0, 1162}, {0, 1170}, {0, 10312}, {0, 10264}, {0, 10272},
                      {0, 10288}, {0, 1171}, {0, 1060}, {0, 1060}, {0, 1060}, {0, 1062}};
  // Unlike the drive, a card is asked for its status (10304) and has no order text to read, so
  // that text is formed from the product type.
  const Sent card = {{0, 10240}, {0, 10280}, {0, 10304}, {0, 10264}, {0, 10272}, {0, 10288}};
  Sent expected = drive;
  expected.insert(expected.end(), card.begin(), card.end());
  expected.insert(expected.end(), card.begin(), card.end());
  for (uint8_t ch = 0; ch < 2; ++ch) {
    expected.emplace_back(ch, 1547);
    // Seven of the eight segments; the eighth is the 1061 below.
    for (int s = 0; s < 7; ++s) expected.emplace_back(ch, 1060);
    expected.emplace_back(ch, 1061);
  }
  EXPECT_EQ(sent(), expected);
  // The cards' plates are selected by slot + 2.
  EXPECT_EQ(drive_.sent()[13].data, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(drive_.sent()[19].data, (std::vector<uint8_t>{3, 0}));

  // The identity in every object: valid, VANTOR ID, hardware version,
  // product type, power stages, product code, serial number.
  const std::vector<uint8_t> id = {1, 0, 8, 5, 0x21, 3, 0, 0, 0x67, 0x12, 0, 0, 42, 0, 0, 0};
  for (uint16_t type : {ncAXIS, ncV_AXIS}) {
    // Channel 2 has no motor here but gets the identity too, because it describes the drive and
    // not the motor.
    for (uint8_t ch = 0; ch < 3; ++ch) EXPECT_EQ(identity(type, ch), id) << type << " " << int(ch);
  }
  const uint8_t* a = module()->hw_info;
  EXPECT_EQ(text_at(a, 4, 20), "VX-ORDER-1171");
  // 4711 is below 10000 and stays decimal, followed by 42 in seven places.
  EXPECT_EQ(text_at(a, 24, 20), "47110000042");
  EXPECT_EQ(text_at(a, 52 + 44, 20), "VDG-G0289-00");
  EXPECT_EQ(text_at(a, 228, 36), "MOTOR-0");
  // Motor 1 lies 60 bytes after motor 0, and its serial text 36 bytes into the entry. With 12
  // characters it has no revision to split off.
  EXPECT_EQ(text_at(a, 228 + 60 + 36, 20), "MT0087654321");
  EXPECT_EQ(man::drive_init(module()).hw.done, 1);

  // The tree: the node, then the drive, two cards, two motors.
  EXPECT_EQ(tree_.asked, "IF0.ST2");
  EXPECT_EQ(tree_.prepared, 0x48540102u);
  ASSERT_EQ(tree_.entries.size(), 5u);
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(tree_.entries[0].component, "");
  EXPECT_EQ(tree_.entries[0].product_code, 4711u);
  EXPECT_EQ(tree_.entries[0].attributes,
            (Attrs{{"BarCode_String", "47110000042"}, {"PluggedOrderNumber", "VX-ORDER-1171"},
                   {"HardwareRevision_String", "A0"}, {"FirmwareVersion_String", "1.10.9"},
                   {"MissionTimeEndDate_String", "2031-05-27"}, {"Serial_Number", "42"},
                   {"PlugModuleSuppressWarning", "1"}}));
  EXPECT_EQ(tree_.entries[2].component, "VANTORgrid");
  // Sub-indexes count from 1, so the card in slot 1 is entered as 2. The same holds for the motors
  // and their channels.
  EXPECT_EQ(tree_.entries[2].sub_index, 2u);
  EXPECT_EQ(tree_.entries[2].attributes,
            (Attrs{{"BarCode_String", "47110000042"}, {"PluggedOrderNumber", "VDG-G0289-00"},
                   {"HardwareRevision_String", "A0"}, {"Serial_Number", "42"}, {"DgxType", "2"}}));
  EXPECT_EQ(tree_.entries[3].component, "VANTORdirect");
  // Motors are entered with product code 1, since their plate gives no code.
  EXPECT_EQ(tree_.entries[3].product_code, 1u);
  EXPECT_EQ(tree_.entries[3].sub_index, 1u);
  EXPECT_EQ(tree_.entries[3].attributes,
            (Attrs{{"BarCode_String", "MT0012345678"}, {"PluggedOrderNumber", "MOTOR-0"},
                   {"HardwareRevision_String", "A0"}, {"Serial_Number", "12345678"}, {"DgxType", "2"}}));
  EXPECT_EQ(tree_.entries[4].sub_index, 2u);

}

TEST_F(HwInfoPlk, TheComponentsAreTraced) {
  // No card, one motor, on channel 1 of a drive whose first motor has no plate.
  drive_.answer_par_id(1170, DriveAnswer::echo(bytes6(0)));
  answer_block(std::string(18, 'O'));
  // The plate of channel 0 is still read in full, all eight segments, before it turns out to be
  // empty.
  answer_block(std::string(48, '\0'));
  answer_block(motor_block("MT0012345678A0", "MOTOR-1"));
  run();
  EXPECT_EQ(sent().back(), (std::pair<uint8_t, uint16_t>{1, 1061}));
  // The trace: the drive's VANTOR ID, hardware version and product type, and
  // the motor's serial number on its channel.
  std::vector<std::array<uint8_t, 4>> serial_marks;
  std::vector<uint16_t> ids;
  for (const fixtures::TraceEntry& e : fixtures::trace_entries(fx_.list())) {
    const uint16_t info = moviq::get_u16le(e.data.data());
    ids.push_back(info);
    // The tag has to be compared as well: entries of the cyclic channel also begin with a ParID,
    // and 10272 is one of those requested.
    if (info == 10272 && e.tag == module()->trace_ids[ncTRID_INFO]) serial_marks.push_back(e.marks);
  }
  for (uint16_t want : {0xFFC3, 0xFFC2, 0xFFB8, 0xFFB4, 0xFFB2, 0xFFB1}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), want), ids.end()) << std::hex << want;
  }
  // Exactly one entry, whose last mark is channel 1; the motor without a plate on channel 0 leaves
  // none.
  EXPECT_EQ(serial_marks, (std::vector<std::array<uint8_t, 4>>{{0, 0, 1, 1}}));
  // A motor without plate is not entered into the tree.
  ASSERT_EQ(tree_.entries.size(), 2u);
  // The sub-index follows the channel and not the number of motors found, so the only motor is
  // still entered as 2.
  EXPECT_EQ(tree_.entries[1].sub_index, 2u);
}

TEST_F(HwInfoPlk, AFailingRequestEndsTheModuleWithItsErrorInTheObjects) {
  // Fails in the middle of the drive's sequence, after several requests have been answered.
  drive_.answer_par_id(10264, DriveAnswer::fail(1002, 7));
  run();
  // Nothing is requested after the failure: the cards and motors are skipped, yet the module still
  // reports itself done.
  EXPECT_EQ(sent().back(), (std::pair<uint8_t, uint16_t>{0, 10264}));
  EXPECT_EQ(man::drive_init(module()).hw.done, 1);
  EXPECT_EQ(fixtures::error_list(fx_.object(0, ncAXIS, 0)), (std::vector<NcErrRecord>{{10264, 1002, 7}}));
  // The identity is left all zero, including its valid mark, although the product type had already
  // been read.
  EXPECT_EQ(identity(ncAXIS, 0), std::vector<uint8_t>(16, 0));
  EXPECT_TRUE(tree_.entries.empty());
}

TEST_F(HwInfoPlk, TreeErrorsAreOnlyLoggedAndSlotsAreBoundedToTheArea) {
  // Nine cards are announced, but the area has room for four, so only four are read and entered.
  drive_.answer_par_id(1170, DriveAnswer::echo(bytes6(9)));
  drive_.answer_par_id(1162, DriveAnswer::echo(bytes6(0)));
  tree_.plugged_status = PLK_ERR_PARAM;
  answer_block(std::string(18, 'O'));
  run();
  // Four cards, no motor; every component still reaches the tree call.
  EXPECT_EQ(drive_.sent().size(), 13u + 4 * 6);
  EXPECT_EQ(tree_.entries.size(), 5u);
  const fixtures::LogLine refused{10560, 0, 1, "VtrHwInfo_InsertHwTree(): plAction(PNP_PLUGGED) error=" +
                                                   std::to_string(PLK_ERR_PARAM)};
  // One line per refused component: the drive and four cards. A refusal does not stop the
  // components after it.
  EXPECT_EQ(fixtures::log_lines(vc_), std::vector<fixtures::LogLine>(5, refused));
  // The identity is valid even though the tree accepted nothing.
  EXPECT_EQ(identity(ncAXIS, 1)[0], 1);
  EXPECT_EQ(man::drive_init(module()).hw.done, 1);
}

TEST_F(HwInfoPlk, AnUnknownFamilyOnlyGetsItsProductType) {
  module()->startup.vantor_id = 10;
  run();
  // The sequence stops after the product type for a family it has no pattern for.
  EXPECT_EQ(sent(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 10240}, {0, 10280}}));
  // Valid mark, VANTOR ID, hardware version and product type are filled in; power stages, code and
  // serial number were not read and stay 0.
  EXPECT_EQ(identity(ncAXIS, 0), (std::vector<uint8_t>{1, 0, 10, 5, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(tree_.entries.empty());
}

// ---- the dumps of the tree ----

std::string file_text(const char* name) {
  uint32_t id = 0;
  uint32_t length = 0;
  if (FileOpen("C:", name, FILE_MODE_READ, &id, &length) != FILE_OK) return "(cannot open)";
  std::string bytes(length, '\0');
  const uint16_t read = FileRead(id, 0, bytes.data(), length);
  // Closed before the read status is looked at, so a failed read does not leave the file open.
  FileClose(id);
  return read == FILE_OK ? bytes : "(cannot read)";
}

TEST(HwInfoDump, TheTreeIsDumpedBeforeAndAfterIntoClosedFiles) {
  oz::Controller vc;
  NcListFixture fx{{FixtureModule{0x8001, 2, 0}}};
  NcModRecord* m = fx.module(0);
  m->acyc.virtual_if = 1;
  // A simulated node gets its texts without a drive to answer, so this test needs no scripted one.
  m->startup.vantor_id = man::ncVANTOR_ID_SIMULATED;
  // Without the request nothing is written.
  man::VtrHwInfo_AllNcMod(fx.list());
  EXPECT_EQ(file_text("OzHwTree00.txt"), "(cannot open)");
  // The dump happens only while this control value is set; the call above ran without it and left
  // no file.
  fx.list()->man_ctrl = man::ncMANCTRL_HW_TREE_DUMP;
  // Gives the tree one known node. The simulated module adds none of its own, so the dumps before
  // and after it must be identical.
  ASSERT_TRUE(oz::add_hw_node("IF2", 0x1234));
  man::VtrHwInfo_AllNcMod(fx.list());
  // A file still open for writing could not be read.
  for (const char* name : {"OzHwTree00.txt", "OzHwTree01.txt"}) {
    EXPECT_EQ(file_text(name), "hardware tree: 1 node\nIF2 product 0x00001234\n") << name;
  }
  // The texts reach the module's area although nothing was entered into the tree.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->hw_info + 4)), "VANTOR Simulation");
}

}  // namespace
