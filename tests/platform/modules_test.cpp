// Code modules, the symbol tables, the anchor block and the NC services the
// OS forwards, and what a power cycle keeps.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oz/anchor.h"
#include "oz/fileio.h"
#include "oz/image.h"
#include "oz/modstore.h"
#include "oz/plk.h"
#include "oz/pv.h"
#include "oz/vc.h"
#include "../support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> image_of(const std::string& name, uint8_t type, uint8_t kind = 0) {
  oz::image::ModuleSpec plan;
  plan.name = name;
  plan.type = type;
  plan.nc_info[0] = kind;
  plan.sections = {{}, {1, 2, 3, 4, 5}};
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(oz::image::build(plan, &bytes, &error)) << error;
  return bytes;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A store folder with the probe module (which copies itself), a second code
// module and a data module.
fs::path make_store(const std::string& test) {
  const fs::path dir = testsupport::scratch_dir("modules_test/" + test);
  write_file(dir / "probe.mod", image_of("probe", 'P'));
  write_file(dir / "other.mod", image_of("other", 'P'));
  write_file(dir / "cfgdata.mod", image_of("cfgdata", 'F', 11));
  std::ofstream cfg(dir / "controller.cfg");
  cfg << "taskclass 1 cycle 1ms\n"
         "taskclass 2 cycle 2ms\n"
         "module probe.mod " PROBE_MODULE_SO "\n"
         "module other.mod " OTHER_MODULE_SO "\n"
         "module cfgdata.mod\n"
         "variable trace 32\n"
         "variable count1 4\n"
         "variable count2 4\n"
         "variable fail 1\n"
         "variable keep 8 remanent\n";
  return dir;
}

template <typename T>
T* variable(const char* name) {
  void* address = nullptr;
  EXPECT_EQ(PVx_access(name, &address, nullptr, nullptr), 0) << name;
  return static_cast<T*>(address);
}

std::vector<uint8_t> trace() {
  const uint8_t* t = variable<uint8_t>("trace");
  return {t + 1, t + 1 + t[0]};
}

// The file mapped at `address`, from the process's memory map.
std::string mapped_file(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t from = 0;
    uintptr_t to = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) != 2) continue;
    if (at < from || at >= to) continue;
    const size_t slash = line.find('/');
    return slash == std::string::npos ? std::string() : line.substr(slash);
  }
  return {};
}

TEST(CodeModules, CopyIsASeparateLoadAndPhasesRunInOrder) {
  std::string error;
  auto vc = oz::Controller::load_store(make_store("copy").string(), &error);
  ASSERT_TRUE(vc) << error;
  vc->boot();
  EXPECT_TRUE(vc->init_failures().empty());
  // Phase 0 of every module, then phase 1 of every module; the copy made in
  // phase 0 joins phase 1 behind the others.
  const std::vector<uint8_t> phases = {0x10, 0x30, 0x11, 0x31, 0x21};
  EXPECT_EQ(trace(), phases);
  vc->run_for(20000);
  // Each instance counts in its own globals, in its own task class.
  EXPECT_EQ(*variable<uint32_t>("count1"), 20u);
  EXPECT_EQ(*variable<uint32_t>("count2"), 10u);

  // Sections 1 and 2 of the two loads bracket different code.
  void* s1 = nullptr;
  void* s2 = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(MO_read("probe", 1, &s1, &len), 0);
  ASSERT_EQ(MO_read("probe2", 1, &s2, &len), 0);
  EXPECT_NE(s1, s2);
  EXPECT_GT(len, 0u);
  // The copy runs on the pages of the first load's file, with code of its own address.
  EXPECT_EQ(mapped_file(s2), mapped_file(s1));
  EXPECT_FALSE(mapped_file(s1).empty());
  EXPECT_EQ(oz_CopyZkmModuleByName("probe", "probe2"), MO_ERR_EXISTS);
  EXPECT_EQ(oz_CopyZkmModuleByName("nothere", "x"), MO_ERR_NOT_FOUND);
}

TEST(CodeModules, FailingInitAndBadModulesAreReported) {
  std::string error;
  {
    auto vc = oz::Controller::load_store(make_store("fail").string(), &error);
    ASSERT_TRUE(vc) << error;
    *variable<uint8_t>("fail") = 1;
    vc->boot();
    const auto failures = vc->init_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "other: init phase 1 answered 10530");
  }
  const fs::path dir = make_store("bad");
  std::vector<uint8_t> broken = image_of("probe", 'P');
  broken[0] = 0;
  write_file(dir / "probe.mod", broken);
  EXPECT_FALSE(oz::Controller::load_store(dir.string(), &error));
  EXPECT_EQ(error.rfind((dir / "controller.cfg").string() + ":3: ", 0), 0u) << error;

  // A shared object without the module's init entry.
  std::ofstream(dir / "controller.cfg") << "module other.mod " PROBE_MODULE_SO "\n"
                                          "module probe.mod " NO_ENTRY_SO "\n";
  write_file(dir / "probe.mod", image_of("probe", 'P'));
  EXPECT_FALSE(oz::Controller::load_store(dir.string(), &error));
  EXPECT_NE(error.find(":2: "), std::string::npos) << error;
  EXPECT_NE(error.find("exports no __ZUK__ENTRY_INIT__"), std::string::npos) << error;
}

TEST(CodeModules, PowerCycleKeepsRemanentVariablesAndTheStore) {
  std::string error;
  auto vc = oz::Controller::load_store(make_store("power").string(), &error);
  ASSERT_TRUE(vc) << error;
  vc->boot();
  vc->run_for(10000);
  std::memcpy(variable<uint8_t>("keep"), "remanent", 8);
  ASSERT_TRUE(vc->install_module(image_of("saved", 'F', 12), &error)) << error;
  uint32_t file = 0;
  ASSERT_EQ(FileCreate("C:", "trace.bin", &file), 0);
  ASSERT_EQ(FileWrite(file, 0, "data", 4), 0);
  ASSERT_EQ(FileClose(file), 0);
  const uint64_t before = vc->now_us();

  vc->power_cycle();
  EXPECT_EQ(std::memcmp(variable<uint8_t>("keep"), "remanent", 8), 0);
  EXPECT_EQ(*variable<uint32_t>("count1"), 0u);  // ordinary memory starts over
  const std::vector<uint8_t> phases = {0x10, 0x30, 0x11, 0x31, 0x21};
  EXPECT_EQ(trace(), phases);  // every module loaded and initialised afresh
  MO_HANDLE h = 0;
  EXPECT_EQ(oz_moFindByName("saved", &h), 0);    // installed while running
  EXPECT_EQ(oz_moFindByName("cfgdata", &h), 0);  // from the store folder
  uint32_t length = 0;
  ASSERT_EQ(FileOpen("C:", "trace.bin", FILE_MODE_READ, &file, &length), 0);  // files stay
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(FileClose(file), 0);
  vc->run_for(5000);
  EXPECT_EQ(*variable<uint32_t>("count1"), 5u);  // the new load counts from 0
  EXPECT_GE(vc->now_us(), before + 5000);         // time goes on
  EXPECT_NE(vc->logbook_text().find("controller: power cycle"), std::string::npos);
}

TEST(SymbolTables, NamesAreFoundRemovedAndExportedByModules) {
  std::string error;
  auto vc = oz::Controller::load_store(make_store("symbols").string(), &error);
  ASSERT_TRUE(vc) << error;
  void* p = nullptr;
  for (const char* name : {"ncalloc", "_TcGetCurrentProgramId", "_moFindByName", "_SS_get_tab",
                           "ncda_wr", "_CopyZkmModuleByName"}) {
    EXPECT_EQ(SystemGotSearch(name, &p), 0) << name;
    EXPECT_EQ(sysSymFindByName(name, &p), 0) << name;
  }
  EXPECT_EQ(SystemGotSearch("_cypGetTcNo", &p), 0);
  EXPECT_EQ(p, reinterpret_cast<void*>(&oz_cypGetTcNo));
  EXPECT_NE(SystemGotSearch("qmxGetKpdCfgPtr", &p), 0);
  EXPECT_EQ(p, nullptr);

  // A name one table lacks, as on an older OS.
  vc->remove_symbol("_moFindByName", oz::SymbolTable::os_symbols);
  EXPECT_NE(sysSymFindByName("_moFindByName", &p), 0);
  EXPECT_EQ(SystemGotSearch("_moFindByName", &p), 0);
  vc->remove_symbol("ncda_wr");
  EXPECT_NE(SystemGotSearch("ncda_wr", &p), 0);
  EXPECT_NE(sysSymFindByName("ncda_wr", &p), 0);  // although the modules link it

  // What a loaded module exports, but not what it only links against.
  ASSERT_EQ(sysSymFindByName("probe_exported_value", &p), 0);
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(p)(), 4711u);
  EXPECT_NE(SystemGotSearch("PVx_access", &p), 0);
}

// A stand-in for the manager's entries.
struct Seen {
  uint16_t interface_code, node, type, index;
  void* nc_list;
  std::string name;
} g_seen;

uint16_t fake_ncalloc(uint16_t i, uint16_t n, uint16_t t, uint16_t x, uint32_t* result,
                      void* nc_list) {
  g_seen = {i, n, t, x, nc_list, {}};
  *result = 0x1234;
  return 7;
}

uint16_t fake_ncaccess(uint8_t, const char* name, uint32_t* result, void* nc_list) {
  g_seen.name = name;
  g_seen.nc_list = nc_list;
  *result = 0x5678;
  return 0;
}

uint16_t fake_action(void* object, uint16_t subject, uint16_t action) {
  return static_cast<uint16_t>(subject + action + (object != nullptr ? 1 : 0));
}

void put_u32le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(AnchorBlock, HoldsTheOsValuesAndForwardsTheNcServices) {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 10000;
  c.manager_inactive = 1;
  oz::Controller vc(c);
  uint8_t* anchor = *GetRpsAnchorAddress(0);
  ASSERT_EQ(anchor, vc.anchor_block());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(anchor), 4), "V290");
  uint16_t mark = 0;
  std::memcpy(&mark, anchor + OZ_ANCHOR_SIMULATION, 2);
  EXPECT_EQ(mark, 3u);
  EXPECT_EQ(anchor[OZ_ANCHOR_INACTIVE], 1u);
  vc.boot();
  vc.run_for(55000);
  uint32_t word = 0;
  std::memcpy(&word, anchor + OZ_ANCHOR_TIME_WORD, 4);
  EXPECT_EQ(word, 5u);  // 10 ms ticks

  uint32_t result = 99;
  EXPECT_EQ(ncalloc(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, &result), NC_ERR_NO_MANAGER);
  EXPECT_EQ(result, 0u);
  // A chain: another product's element, then the manager's.
  static uint8_t other[62], manager[62], nc_list[16];
  std::memset(other, 0, sizeof other);
  std::memset(manager, 0, sizeof manager);
  other[1] = 0x81;
  put_u32le(other + OZ_ELEMENT_NCALLOC, reinterpret_cast<uintptr_t>(&fake_ncalloc));
  put_u32le(other + OZ_ELEMENT_NEXT, reinterpret_cast<uintptr_t>(manager));
  manager[1] = OZ_OWNER_MOTION;
  put_u32le(manager + OZ_ELEMENT_NCLIST, reinterpret_cast<uintptr_t>(nc_list));
  put_u32le(anchor + OZ_ANCHOR_CHAIN_HEAD, reinterpret_cast<uintptr_t>(other));
  EXPECT_EQ(ncalloc(0x8000, 1, 12, 1, &result), NC_ERR_NO_MANAGER);  // not published yet
  put_u32le(manager + OZ_ELEMENT_NCALLOC, reinterpret_cast<uintptr_t>(&fake_ncalloc));
  put_u32le(manager + OZ_ELEMENT_NCACCESS, reinterpret_cast<uintptr_t>(&fake_ncaccess));
  EXPECT_EQ(ncalloc(0x8000, 1, 12, 1, &result), 7);
  EXPECT_EQ(result, 0x1234u);
  EXPECT_EQ(g_seen.interface_code, 0x8000);
  EXPECT_EQ(g_seen.type, 12);
  EXPECT_EQ(g_seen.nc_list, nc_list);
  EXPECT_EQ(ncaccess(0x40, "Axis1", &result), 0);
  EXPECT_EQ(result, 0x5678u);
  EXPECT_EQ(g_seen.name, "Axis1");
  // A chain that loops does not hang the walk.
  put_u32le(manager + OZ_ELEMENT_NCALLOC, 0);
  put_u32le(manager + OZ_ELEMENT_NEXT, reinterpret_cast<uintptr_t>(other));
  EXPECT_EQ(ncalloc(0x8000, 1, 12, 1, &result), NC_ERR_NO_MANAGER);

  // ncaction: slot 0 of the object's action table.
  static uint8_t table[16], object[32];
  std::memset(table, 0, sizeof table);
  std::memset(object, 0, sizeof object);
  EXPECT_EQ(ncaction(nullptr, 1, 257), 10721);
  EXPECT_EQ(ncaction(object, 1, 257), 10721);  // no table
  put_u32le(object + 8, reinterpret_cast<uintptr_t>(table));
  EXPECT_EQ(ncaction(object, 1, 257), 10720);  // empty table
  table[0] = 3;
  put_u32le(table + 4, reinterpret_cast<uintptr_t>(&fake_action));
  EXPECT_EQ(ncaction(object, 1, 257), 259);
}

}  // namespace

namespace {

// A POWERLINK interface named in the store comes up through its states, and
// starts over at a power cycle.
TEST(StoreFolder, PowerlinkInterfaceComesUpThroughItsStates) {
  const fs::path dir = testsupport::scratch_dir("modules_test/plk");
  std::ofstream(dir / "controller.cfg") << "taskclass 1 cycle 1ms\n"
                                           "powerlink IF1 bus 1 cycle 1ms states 2,5 step 10ms\n";
  std::string error;
  auto vc = oz::Controller::load_store(dir.string(), &error);
  ASSERT_TRUE(vc) << error;
  PlActionIdent ident{"PL1", 0};
  ASSERT_EQ(plAction(0, PL_ACTION_GET_IDENT, &ident, sizeof ident), PLK_OK);
  PlActionDevToBus bus{"IF1", 0, {}};
  ASSERT_EQ(plAction(0, PL_ACTION_DEV_TO_BUS_NR, &bus, sizeof bus), PLK_OK);
  EXPECT_EQ(bus.bus, 1u);  // the task class of its cyclic data
  vc->boot();
  EXPECT_EQ(plState(ident.ident), PLK_STATE_STARTING);
  vc->run_for(10000);
  EXPECT_EQ(plState(ident.ident), PLK_STATE_OPERATIONAL);
  vc->power_cycle();
  EXPECT_EQ(plState(ident.ident), PLK_STATE_STARTING);
}

}  // namespace
