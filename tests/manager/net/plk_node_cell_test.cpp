// Drives on POWERLINK nodes in the default cell: the node's own drive
// firmware behind its boot loader, reached by the manager only through the
// stack, brought up beside the simulated drives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "drive/node/plk_drive_node.h"
#include "drive/runtime/kpd_module.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "ncsys_transfer.h"
#include "nc_list_fixture.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "moviq/plk_frames.h"
#include "oz/plk.h"
#include "safety_product.h"
#include "trace_entries.h"
#include "oz/vc.h"

namespace {

namespace node = drv::node;

// The axis sits on channel 1 of node 3, the node that plug_drive_node3 later fills. The texts set
// here and the bus and node numbers there have to agree.
std::string plk_cell_store() {
  const std::string axis =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n";
  // Each edit gives a file, the text to find and its replacement. The closing tag and the task
  // class line are repeated in their replacements, so the axis goes in ahead of the one and the
  // POWERLINK lines go in behind the other.
  return cfgtest::cell_store(
      "plk_node", {{"moviqmap.xml", "</NcDeployment>", axis + "</NcDeployment>"},
                   {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
                   {"project.cfg", "taskclass 3 cycle 10ms\n",
                    "taskclass 3 cycle 10ms\npowerlink IF1 bus 1 cycle 400us\n"
                    "plk-node IF1 3 input 228 output 96\n"}});
}

// The drive of VANTOR ID 4 with one channel on node 3 of bus 1, plugged
// into the controller's node: null when it cannot be made.
std::unique_ptr<node::PlkDriveNode> plug_drive_node3() {
  // The caller owns the drive, but the device registered below is made from its raw pointer. The
  // tests therefore hold the result in a local variable until they end; dropping it while the
  // controller runs would leave the node with a dead drive.
  auto drive = std::make_unique<node::PlkDriveNode>();
  node::PlkNodeConfig cfg;
  cfg.bus = 1;
  cfg.node = 3;
  cfg.channels = 1;
  cfg.boot.identity.vantor_id = 4;
  cfg.boot.identity.hw_version = 2;
  cfg.boot.identity.bsl = {0x100, 0x0512, {1, 2, 3, 4, 5, 6}, 4, 2};
  // The 0x5085 here is the version the test later expects back, both from the manager's
  // identification of the drive and from the user's object.
  cfg.boot.identity.nc_sys = {0x1000, 0x5085, {7, 8, 9, 10, 11, 12}, 4, 2};
  // The drive is initialised before it is registered, so the node never gets one that is half set
  // up. On either failure the unique_ptr frees the drive and the test stops at its null check.
  if (!node::plk_node_init(drive.get(), cfg, {&drv::ncKpdNodeStart})) return nullptr;
  if (!oz::set_plk_device(1, 3, node::plk_node_device(drive.get()))) return nullptr;
  return drive;
}

TEST(PlkNodeCell, ADriveOnAPowerlinkNodeComesUpBesideTheSimulatedOnes) {
  const std::string store = plk_cell_store();
  ASSERT_FALSE(store.empty());
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  // Plugged in after the store is loaded, which declares node 3, and before the boot, so that the
  // drive is already on the bus when the manager starts looking for it.
  std::unique_ptr<node::PlkDriveNode> drive = plug_drive_node3();
  ASSERT_NE(drive, nullptr);
  c->boot();
  NcList* list = cfgtest::published_list(*c);
  ASSERT_NE(list, nullptr);
  // Times are in microseconds, so this waits at most 3 s. The result of the wait is not used; the
  // check that follows fails if the time ran out.
  c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 3000000);
  EXPECT_EQ(list->man_state, ncMAN_OPERATING);
  NcModRecord* plk = nullptr;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->node == 3) plk = m;
  }
  ASSERT_NE(plk, nullptr);
  // Phase 0 ends the wait too: it is where a refused drive stays, as the unmapped case of the
  // VANTOR ID 12 test shows. A failed start is then reported at once with its init error instead
  // of after 60 s.
  c->run_until([plk] { return plk->net_phase == ncNET_PHASE_OPERATIONAL || plk->net_phase == 0; },
               60000000);
  EXPECT_EQ(plk->net_phase, ncNET_PHASE_OPERATIONAL)
      << plk->basis_init_error.par_id << " " << plk->basis_init_error.error << " "
      << plk->basis_init_error.info;
  EXPECT_EQ(plk->startup.vantor_id, 4);
  EXPECT_EQ(man::drive_init(plk).ident.nc_sys.version, 0x5085);
  // The objects carry the drive's NC-system version.
  for (NcObjRecord* o = plk->first_object; o != nullptr && o->user != nullptr; o = nullptr) {
    EXPECT_EQ(moviq::get_u16le(static_cast<uint8_t*>(o->user) + 10), 0x5085);
  }
}

}  // namespace

namespace {

// A cell with one drive of VANTOR ID 12 (three channels, an axis on each)
// on node 3, made by the device module, with the PDO mapping `pdo` ("" none).
std::string vantor12_store(const std::string& name, const std::string& pdo) {
  std::string axis;
  for (const char* channel : {"1", "2", "3"}) {
    axis += std::string("  <NcObject Type=\"ncAXIS\" Name=\"gAxis3") + channel +
            "\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"" +
            channel + "\" InitParameterModule=\"ipax\"/>\n";
  }
  // The sizes leave room for the shifted mapping. The one-channel nodes of os_transfer_store have
  // 76 input and 32 output bytes; three channels make 228 and 96, and the shift of 4 bytes gives
  // 232 and 100. An empty `pdo` leaves the whole " pdo" word out of the line.
  return cfgtest::cell_store(
      name, {{"moviqmap.xml", "</NcDeployment>", axis + "</NcDeployment>"},
             {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
             {"project.cfg", "taskclass 3 cycle 10ms\n",
              "taskclass 3 cycle 10ms\npowerlink IF1 bus 1 cycle 400us\n"
              "plk-node IF1 3 input 232 output 100" +
                  (pdo.empty() ? std::string() : " pdo " + pdo) +
                  " device moviqnode.so vantor 12 ncsys 0x5085\n"}});
}

// Every part of the three channels 4 bytes behind the basic layout's place.
std::string shifted_mapping() {
  std::string s;
  // Appends one "object.sub:position:size" entry, with a comma before all but the first. Position
  // and size come in bytes and are written in bits: a 2-byte part at byte 4 ends in ":32:16".
  auto entry = [&s](unsigned object, unsigned sub, unsigned at, unsigned size) {
    if (!s.empty()) s += ",";
    s += std::to_string(object) + "." + std::to_string(sub) + ":" + std::to_string(8 * at) + ":" +
         std::to_string(8 * size);
  };
  // Both directions are shifted by the same 4 bytes, so a manager that used the basic offsets
  // instead of the node's mapping would miss every part.
  for (uint8_t c = 0; c < 3; ++c) {
    for (uint8_t k = 0; k < plkTO_DRV_PARTS; ++k) {
      entry(plkPDO_OBJ_TO_DRV, plk_pdo_sub_index(true, c, k), 4u + plk_basic_to_drv_offset(c, k),
            plkTO_DRV_PART_SIZE[k]);
    }
    for (uint8_t k = 0; k < plkFR_DRV_PARTS; ++k) {
      entry(plkPDO_OBJ_FR_DRV, plk_pdo_sub_index(false, c, k), 4u + plk_basic_fr_drv_offset(c, k),
            plkFR_DRV_PART_SIZE[k]);
    }
  }
  return s;
}

// The two cases differ only in the mapping. Without it the drive stays in phase 0 with one error;
// with it the drive becomes operational and shows its three channels.
TEST(PlkNodeCell, VantorId12ComesUpOnlyWithThePdoMappingOfItsNode) {
  const struct {
    const char* name;
    std::string pdo;
    uint8_t phase;
    uint16_t error;
  } cases[] = {
      {"plk_v12_unmapped", "", 0, 32254},
      {"plk_v12_mapped", shifted_mapping(), ncNET_PHASE_OPERATIONAL, 0},
  };
  for (const auto& k : cases) {
    const std::string store = vantor12_store(k.name, k.pdo);
    ASSERT_FALSE(store.empty()) << k.name;
    std::string error;
    std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
    ASSERT_NE(c, nullptr) << error;
    c->boot();
    NcList* list = cfgtest::published_list(*c);
    ASSERT_NE(list, nullptr);
    // There is no second wait for the drive, unlike in the test above: its final phase, good or
    // bad, has to be reached by the time the manager reports operating.
    ASSERT_TRUE(c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 10000000))
        << k.name << "\n" << c->logbook_text();
    NcModRecord* plk = list->first_module;
    while (plk != nullptr && plk->node != 3) plk = plk->next;
    ASSERT_NE(plk, nullptr);
    const std::vector<NcErrRecord> errors = fixtures::error_list(plk->first_object);
    EXPECT_EQ(plk->net_phase, k.phase) << k.name << " " << c->logbook_text();
    EXPECT_EQ(plk->startup.vantor_id, 12) << k.name;
    if (k.error != 0) {
      // The whole list is compared, so a second error would fail the case as well. The record has
      // no ParID, and its info is 12, the drive's VANTOR ID.
      EXPECT_EQ(errors, (std::vector<NcErrRecord>{{0, k.error, 12}})) << k.name;
    } else {
      EXPECT_TRUE(errors.empty()) << k.name << " " << errors.size() << " "
                                  << (errors.empty() ? 0 : errors[0].par_id) << " "
                                  << (errors.empty() ? 0 : errors[0].error) << " "
                                  << (errors.empty() ? 0 : errors[0].info);
      EXPECT_EQ(plk->startup.max_channel, 3) << k.name;
    }
  }
}

}  // namespace

namespace {

// The safety product on a drive node: the channel's own data points "SS1"
// with 3 output bytes and 10 input bytes behind the drive's frames.
constexpr uint32_t kSafeOutAt = 100;
// Byte offsets in the node's data. Input 240 lies behind the 228 bytes and output 100 behind the
// 96 bytes that plk_cell_store gives the node, and both lie inside the 300 and 128 bytes declared
// by safety_cell_store.
constexpr uint32_t kSafeInAt = 240;

std::string safety_cell_store() {
  const std::string axis =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n";
  return cfgtest::cell_store(
      "plk_safety",
      {{"moviqmap.xml", "</NcDeployment>", axis + "</NcDeployment>"},
       {"nc_config.xml", "NetworkInitMode=\"1\">", "NetworkInitMode=\"1\" SafetyLogbook=\"1\">"},
       {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
       {"project.cfg", "taskclass 3 cycle 10ms\n",
        "taskclass 3 cycle 10ms\npowerlink IF1 bus 1 cycle 400us\n"
        "plk-node IF1 3 input 300 output 128\nlogbook $safety\n"}});
}

// Runs in three stages that build on each other: the manager finds the safety points during
// start-up, data passes through them both ways, and a logbook entry written at run time becomes an
// axis error and a trace entry.
TEST(PlkNodeCell, ASafetyErrorOfTheDriveLandsInItsAxisAndItsModulesTrace) {
  const std::string store = safety_cell_store();
  ASSERT_FALSE(store.empty());
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  std::unique_ptr<node::PlkDriveNode> drive = plug_drive_node3();
  ASSERT_NE(drive, nullptr);
  // The points are added before the boot because the manager's start-up is what finds them. The
  // flag tells the 3-byte output (true) from the 10-byte input (false); both share the name "SS1"
  // and so count as one safety point further down.
  ASSERT_TRUE(fixtures::add_safety_points(
      1, 3,
      {{"SS1", true, 0, kSafeOutAt, fixtures::safety_point_length(3)},
       {"SS1", false, 0, kSafeInAt, fixtures::safety_point_length(10)}}));
  // Written before the manager starts: never read.
  ASSERT_TRUE(fixtures::write_safety_log({0x1C401, "IF1.ST3.SS1:", 0x0001, 0, 1}));
  c->boot();
  NcList* list = cfgtest::published_list(*c);
  ASSERT_NE(list, nullptr);
  NcModRecord* plk = list->first_module;
  while (plk != nullptr && plk->node != 3) plk = plk->next;
  ASSERT_NE(plk, nullptr);
  ASSERT_TRUE(c->run_until([plk] { return plk->net_phase == ncNET_PHASE_OPERATIONAL; }, 60000000))
      << unsigned{plk->net_phase} << " " << plk->basis_init_error.error << " "
      << plk->basis_init_error.info << "\n"
      << c->logbook_text();
  EXPECT_EQ(list->safety_points, 1);
  EXPECT_EQ(list->safety_log_available, 1);
  NcChanSafety& area = plk->safety[0];
  EXPECT_STREQ(area.text, "IF1.ST3.SS1");
  EXPECT_EQ(area.out_created, 1);
  EXPECT_EQ(area.out_length, 3);
  EXPECT_EQ(area.in_created, 1);
  EXPECT_EQ(area.in_length, 10);
  EXPECT_EQ(plk->safety[1].out_error, 10712);  // no axis on channel 2

  NcObjRecord* axis = plk->first_object;
  uint32_t address = 0;
  // Action 1 hands out the address of the channel's area as a 32-bit value and also changes its
  // text from the point's name to the axis name. The check for "IF1.ST3.SS1" therefore has to come
  // before this call.
  ASSERT_EQ(fixtures::safety_action(axis, 1, &address, 4), 0);
  EXPECT_EQ(address, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&area)));
  EXPECT_STREQ(area.text, "gAxis03");
  // The drive's safety input reaches the answer; the safety output the node.
  const uint8_t in[10] = {0x05, 0, 0, 0x11, 0x22, 1, 2, 3, 4, 0x80};
  ASSERT_TRUE(oz::plk_write_input(1, 3, kSafeInAt, in, sizeof in));
  const uint8_t out[3] = {0xA1, 0xB2, 0xC3};
  std::memcpy(area.out_data, out, sizeof out);
  // 20 ms are 50 network cycles of 400 µs, time for the input to reach the manager and for the
  // output to reach the node.
  c->run_for(20000);
  uint8_t answer[40] = {};
  ASSERT_EQ(fixtures::safety_action(axis, 3, answer, sizeof answer), 0);
  // Input byte 0 is 0x05, with bits 0 and 2 set, so the first answer bytes read 1, 0, 1: one byte
  // for each bit. Bytes 32 and 33 are input bytes 3 and 4, taken over whole.
  EXPECT_EQ(answer[0], 1);
  EXPECT_EQ(answer[1], 0);
  EXPECT_EQ(answer[2], 1);
  EXPECT_EQ(answer[31], 1);  // bit 7 of byte 9
  EXPECT_EQ(answer[32], 0x11);
  EXPECT_EQ(answer[33], 0x22);
  uint8_t sent[3] = {};
  ASSERT_TRUE(oz::plk_read_output(1, 3, kSafeOutAt, sent, sizeof sent));
  EXPECT_EQ(std::memcmp(sent, out, sizeof out), 0);

  // The traces are switched on before the logbook entry is written, since the error has to be
  // recorded while they run. Either trace may be absent, hence the null checks.
  if (list->trace16 != nullptr) reinterpret_cast<NetTraceHeader16*>(list->trace16)->enabled = 1;
  if (list->trace32 != nullptr) reinterpret_cast<NetTraceHeader32*>(list->trace32)->enabled = 1;
  ASSERT_TRUE(fixtures::write_safety_log({0x1C401, "IF1.ST3.SS1:", 0x0010, 0, 1}));
  const NcErrRecord want{0, 35017, 1};
  // Looks through the whole list for the exact record, so other errors of the axis do not disturb
  // the wait.
  auto entered = [axis, &want] {
    for (const NcErrRecord& r : fixtures::error_list(axis)) {
      if (r == want) return true;
    }
    return false;
  };
  ASSERT_TRUE(c->run_until(entered, 1000000));
  c->run_for(10000);  // the idle task goes on to the trace entry
  // 35001 would come from the entry written before the boot; finding it would mean that the
  // manager had read old entries.
  for (const NcErrRecord& r : fixtures::error_list(axis)) EXPECT_NE(r.error, 35001);
  bool traced = false;
  for (const fixtures::TraceEntry& e : fixtures::trace_entries(list)) {
    // The tag must be this module's own trace ID, so the same error traced for another module does
    // not count.
    traced = traced || (e.tag == plk->trace_ids[ncTRID_MAN_ERROR] &&
                        moviq::get_u16le(e.data.data()) == 183 &&
                        moviq::get_u16le(e.data.data() + 2) == 35017);
  }
  EXPECT_TRUE(traced);
}

}  // namespace

namespace {

// Two one-channel drives made by the device module on an older NC operating
// system each (0x5082 and 0x5085); the project offers 0x5087 in "moviqsys"
// and allows the SW reset after the download.
std::string os_transfer_store() {
  std::string axes;
  for (const char* node : {"3", "4"}) {
    axes += std::string("  <NcObject Type=\"ncAXIS\" Name=\"gAxis") + node +
            "1\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"" + node +
            "\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n";
  }
  // The last argument adds whole files instead of edits: sys.osm describes the offered system and
  // names sys.bin as its 1000-byte payload. Both drives start below the offered 0x5087, so both
  // need the transfer.
  return cfgtest::cell_store(
      "plk_os_transfer",
      {{"moviqmap.xml", "</NcDeployment>", axes + "</NcDeployment>"},
       {"nc_config.xml", "NetworkInitMode=\"1\">",
        "NetworkInitMode=\"1\" SwResetAfterDownload=\"1\">"},
       {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
       {"project.cfg", "taskclass 3 cycle 10ms\n",
        "taskclass 3 cycle 10ms\npowerlink IF1 bus 1 cycle 400us\n"
        "plk-node IF1 3 input 76 output 32 device moviqnode.so vantor 4 hw 2 ncsys 0x5082\n"
        "plk-node IF1 4 input 76 output 32 device moviqnode.so vantor 4 hw 3 ncsys 0x5085\n"
        "os-module moviqsys sys.osm\n"}},
      {{"sys.osm", "version 0x5087\nmodule 1002 0x5087\nvantor 4 8\nhw 0 3\npayload sys.bin\n"},
       {"sys.bin", std::string(1000, 'S')}});
}

// Holds copies of what one drive shows after a boot, so the test can check it without going back
// to the manager's records.
struct DriveSeen {
  uint8_t phase = 0;
  uint16_t nc_sys = 0;      // as the manager read it from the drive
  uint16_t in_objects = 0;  // the version every object carries (0: they differ)
  uint8_t received = 0;     // the drive received data in the last transfer
  std::vector<NcErrRecord> errors;
};

// Runs the booted cell until both drives are in phase 90 (or 60 s passed).
std::vector<DriveSeen> drives_after_boot(oz::Controller& c) {
  NcList* list = cfgtest::published_list(c);
  // A function that returns a value cannot use ASSERT, so a missing list is reported here and an
  // empty result returned. The caller stops on its check for two drives.
  EXPECT_NE(list, nullptr);
  if (list == nullptr) return {};
  std::vector<NcModRecord*> drives;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->node == 3 || m->node == 4) drives.push_back(m);
  }
  // Needed beside the wait that follows: with no drive found, its condition would be true at once.
  EXPECT_EQ(drives.size(), 2u);
  EXPECT_TRUE(c.run_until(
      [&drives] {
        for (NcModRecord* m : drives) {
          if (m->net_phase != ncNET_PHASE_OPERATIONAL) return false;
        }
        return true;
      },
      60000000))
      << c.logbook_text();
  std::vector<DriveSeen> seen;
  for (NcModRecord* m : drives) {
    DriveSeen d;
    d.phase = m->net_phase;
    d.nc_sys = man::drive_init(m).ident.nc_sys.version;
    d.received = man::ncsys_transfer(m).received;
    // Bytes 10 and 11 of the user's object hold the version, low byte first: 0x5087 is stored as
    // 0x87, 0x50. The first object's version is the one the others are compared with.
    d.in_objects = moviq::get_u16le(static_cast<const uint8_t*>(m->first_object->user) + 10);
    const NcObjRecord* o = m->first_object;
    // The count limits the walk to one module's number of objects, even if the chain goes on.
    for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
      if (o->user == nullptr ||
          moviq::get_u16le(static_cast<const uint8_t*>(o->user) + 10) != d.in_objects) {
        // Zero never equals the version the test expects, so a single object that differs or has
        // no user object fails the drive.
        d.in_objects = 0;
      }
    }
    d.errors = fixtures::error_list(m->first_object);
    seen.push_back(d);
  }
  return seen;
}

// Both drives receive the new NC operating system at the first boot,
// burn it, are reset and verified, and reach phase 90 with the new version
// in their objects. The drives keep it in their flash: the next boot finds
// it there and transfers nothing.
TEST(PlkNodeCell, DrivesOnAnOlderNcSystemReceiveTheOfferedOneOnce) {
  const std::string store = os_transfer_store();
  ASSERT_FALSE(store.empty());
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  c->boot();
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first boot" : "second boot");
    // The same controller is switched off and on rather than loaded again, so the second pass
    // meets the drives with what they burned in the first.
    if (!first) c->power_cycle();
    const std::vector<DriveSeen> seen = drives_after_boot(*c);
    // Without this stop an empty result would skip the loop below and pass unchecked.
    ASSERT_EQ(seen.size(), 2u);
    for (const DriveSeen& d : seen) {
      EXPECT_EQ(d.phase, ncNET_PHASE_OPERATIONAL);
      EXPECT_EQ(d.nc_sys, 0x5087);
      EXPECT_EQ(d.in_objects, 0x5087);
      // Together with the version check this shows where 0x5087 came from: received 1 means by
      // transfer at the first boot, received 0 means from the drive's own flash at the second.
      EXPECT_EQ(d.received, first ? 1 : 0);
      // The message is built only when the check fails, that is when the list has an entry, so
      // reading errors[0] is valid there.
      EXPECT_TRUE(d.errors.empty()) << d.errors.size() << " " << d.errors[0].error;
    }
  }
}

}  // namespace
