// Drives on POWERLINK nodes in the default cell: the node's own drive
// firmware behind its boot loader, reached by the manager only through the
// stack, brought up beside the simulated drives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "drive/node/plk_drive_node.h"
#include "drive/runtime/kpd_module.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "nc_list_fixture.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "moviq/plk_frames.h"
#include "oz/plk.h"
#include "oz/vc.h"

namespace {

namespace node = drv::node;

std::string plk_cell_store() {
  const std::string axis =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis03\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n";
  return cfgtest::cell_store(
      "plk_node", {{"moviqmap.xml", "</NcDeployment>", axis + "</NcDeployment>"},
                   {"project.cfg", "simulation-mark 3", "simulation-mark 0"},
                   {"project.cfg", "taskclass 3 cycle 10ms\n",
                    "taskclass 3 cycle 10ms\npowerlink IF1 bus 1 cycle 400us\n"
                    "plk-node IF1 3 input 228 output 96\n"}});
}

TEST(PlkNodeCell, ADriveOnAPowerlinkNodeComesUpBesideTheSimulatedOnes) {
  const std::string store = plk_cell_store();
  ASSERT_FALSE(store.empty());
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  auto drive = std::make_unique<node::PlkDriveNode>();
  node::PlkNodeConfig cfg;
  cfg.bus = 1;
  cfg.node = 3;
  cfg.channels = 1;
  cfg.boot.identity.vantor_id = 4;
  cfg.boot.identity.hw_version = 2;
  cfg.boot.identity.bsl = {0x100, 0x0512, {1, 2, 3, 4, 5, 6}, 4, 2};
  cfg.boot.identity.nc_sys = {0x1000, 0x5085, {7, 8, 9, 10, 11, 12}, 4, 2};
  ASSERT_TRUE(node::plk_node_init(drive.get(), cfg, {&drv::ncKpdNodeStart}));
  ASSERT_TRUE(oz::set_plk_device(1, 3, node::plk_node_device(drive.get())));
  c->boot();
  NcList* list = cfgtest::published_list(*c);
  ASSERT_NE(list, nullptr);
  c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 3000000);
  EXPECT_EQ(list->man_state, ncMAN_OPERATING);
  NcModRecord* plk = nullptr;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->node == 3) plk = m;
  }
  ASSERT_NE(plk, nullptr);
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
  auto entry = [&s](unsigned object, unsigned sub, unsigned at, unsigned size) {
    if (!s.empty()) s += ",";
    s += std::to_string(object) + "." + std::to_string(sub) + ":" + std::to_string(8 * at) + ":" +
         std::to_string(8 * size);
  };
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
    ASSERT_TRUE(c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 10000000))
        << k.name << "\n" << c->logbook_text();
    NcModRecord* plk = list->first_module;
    while (plk != nullptr && plk->node != 3) plk = plk->next;
    ASSERT_NE(plk, nullptr);
    const std::vector<NcErrRecord> errors = fixtures::error_list(plk->first_object);
    EXPECT_EQ(plk->net_phase, k.phase) << k.name << " " << c->logbook_text();
    EXPECT_EQ(plk->startup.vantor_id, 12) << k.name;
    if (k.error != 0) {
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
