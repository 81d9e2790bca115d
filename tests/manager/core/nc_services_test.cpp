// The NC services ncalloc and ncaccess: every manager service, the global
// objects, the search by module, type and channel with its marking, the
// answers while the manager or the module is in error, the search by
// AccessName; then the same asked from a client module loaded in the
// controller, with and without a published manager. Also the two entries
// handed out here (hardware information, parameter-structure requests).
#include "nc_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager_boot.h"
#include "moviq/byte_access.h"
#include "nc_action.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "nc_list_fixture.h"
#include "nc_msg_text.h"
#include "net_trace.h"
#include "oz/anchor.h"
#include "oz/image.h"
#include "oz/pv.h"
#include "oz/vc.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

// Addresses are compared as the 32-bit words that the services hand out, so the cast keeps just
// the low 32 bits of a pointer.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <class F>
uint32_t fn_word(F* f) {
  return word(reinterpret_cast<const void*>(f));
}

// Shared base of the service tests. Channels are counted from 0 in object() and in the module
// records but from 1 in the calls, so object(ncAXIS, 2, 1) is asked for as channel 3.
class NcServices : public ::testing::Test {
 protected:
  NcList* list() { return fx_.list(); }
  NcModRecord* module(size_t i = 0) { return fx_.module(i); }
  NcObjRecord* object(uint16_t type, uint16_t channel, size_t m = 0) {
    return fx_.object(m, type, channel);
  }
  // The result is preset to a nonzero pattern before each call. A test that then finds 0 or an
  // address knows that ncalloc_hw wrote it, and that it is no leftover of the previous call.
  uint16_t alloc(uint16_t i, uint16_t n, uint16_t t, uint16_t x) {
    result_ = 0xDEADBEEF;
    return man::ncalloc_hw(i, n, t, x, &result_, list());
  }

  // Node 1 on "IF1" and node 2 on a second POWERLINK interface.
  NcListFixture fx_{{FixtureModule{0x8001, 1, 0}, FixtureModule{0x8001, 2, 1}}};
  uint32_t result_ = 0;
};

// One service and the word it must hand out. The expected word is a function of the list, not a
// value, because the table is built before any fixture has created its list.
struct ServiceCase {
  const char* name;
  uint16_t type;
  uint16_t index;
  uint32_t (*expected)(NcList*);
};

// Most rows expect the address of a function or of a part of the list. The versions row expects
// the 16-bit version in both halves of the word: 0x5082 * 0x10001 gives 0x50825082. The kpd_cfg
// index counts from 1, so index 1 is kpd_cfg[0].
const ServiceCase kServices[] = {
    {"nc_list", 0xFFFF, 0xFFFF, [](NcList* l) { return word(l); }},
    {"versions", 0xFFFF, 0xFFFE,
     [](NcList* l) { return uint32_t{l->man_version} * 0x10001u; }},
    {"cnc_action", 0xFFFF, 0xFFFD, [](NcList*) { return fn_word(&man::CNC_ncaction_hw); }},
    {"par_struct", 0xFFFF, 0xFFFC, [](NcList*) { return fn_word(&man::McNcaction_pParStruct); }},
    {"test_link_block", 0xFFFF, 0xFFFB, [](NcList* l) { return word(l->test_link); }},
    {"message_text_export", 0xFFFF, 0xFFF8,
     [](NcList*) { return fn_word(&man::message_text_export); }},
    {"trace_mc_fb", 0xFFFF, 0xFFF7, [](NcList*) { return fn_word(&man::NetTraceInfo_MC_FB); }},
    {"cnc_object_table", 0xFFFF, 0xFFF6, [](NcList* l) { return word(l->marked_axes); }},
    {"enter_error_record", 0xFFFF, 0xFFF5,
     [](NcList*) { return fn_word(&man::EnterErrorRecord); }},
    {"trace_pardat6b", 0xFFFF, 0xFFF4,
     [](NcList*) { return fn_word(&man::NetTraceInfo_pardat6B); }},
    {"hw_info", 0xFFFF, 0xFFF3,
     [](NcList*) { return fn_word(&man::VantorHwInfoVersionIndependent); }},
    {"sim_cfg", 0xFFF1, 1, [](NcList* l) { return word(&l->sim_cfg); }},
    {"kpd_cfg_1", 0xFFF0, 1, [](NcList* l) { return word(&l->kpd_cfg[0]); }},
    {"kpd_cfg_2", 0xFFF0, 2, [](NcList* l) { return word(&l->kpd_cfg[1]); }},
};

class ManagerServices : public NcServices, public ::testing::WithParamInterface<ServiceCase> {};

// Asks for the same service before and after man_error is set. The error changes just the return
// code; since alloc() presets the result, the second comparison proves that the word is written
// again despite the error.
TEST_P(ManagerServices, AreHandedOutAndStillHandedOutWhileTheManagerIsInError) {
  const ServiceCase& c = GetParam();
  EXPECT_EQ(alloc(0x8000, 0xFFFF, c.type, c.index), 0);
  EXPECT_EQ(result_, c.expected(list()));
  list()->man_error = 32228;
  EXPECT_EQ(alloc(0x8000, 0xFFFF, c.type, c.index), man::ncERR_MANAGER_IN_ERROR);
  EXPECT_EQ(result_, c.expected(list()));
}

// The row's name becomes part of the test name, so it has to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ncalloc, ManagerServices, ::testing::ValuesIn(kServices),
                         [](const auto& p) { return std::string(p.param.name); });

// Many rows are one field away from a request that works: 0x8000, 1, 12, 1 is the global object,
// and here once the second and once the last field is 2. For an axis of node 1 the channels 0 and
// 4 lie just outside the range 1 to 3.
TEST_F(NcServices, CombinationsThatNameNoServiceOrObjectAnswer10703AndHandOutNothing) {
  const uint16_t cases[][4] = {
      {0x8000, 0xFFFF, 0xFFFF, 0xFFF2}, {0x8000, 0xFFFF, 0xFFF1, 2}, {0x8000, 0xFFFF, 0xFFF0, 3},
      {0x8000, 0xFFFF, 0xFFF0, 0},      {0x8000, 2, 12, 1},          {0x8000, 1, 12, 2},
      {0x8000, 1, 11, 3},               {0x8001, 1, 12, 1},          {0x8001, 3, ncAXIS, 1},
      {0x8001, 1, ncAXIS, 0},           {0x8001, 1, ncAXIS, 4},      {0x8001, 1, 255, 1},
      {0x8002, 1, ncAXIS, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alloc(c[0], c[1], c[2], c[3]), man::ncERR_NO_OBJECT)
        << std::hex << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    EXPECT_EQ(result_, 0u);
  }
  // With a result pointer this request would hand out the list itself, so the missing pointer
  // alone causes the answer.
  EXPECT_EQ(man::ncalloc_hw(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, nullptr, list()),
            man::ncERR_NO_OBJECT);
}

// Handing out a global object has two effects on its record: the enabled flag is set, and
// retry_on_busy becomes 1 unless the object was already enabled for the library.
TEST_F(NcServices, GlobalObjectsAreEnabledAndAskedAgainWhenBusy) {
  NcObjRecord* global = static_cast<NcUserHead*>(list()->net_global)->nc_obj;
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(alloc(0x8000, 1, 12, 1), 0);
  EXPECT_EQ(result_, word(list()->net_global));
  EXPECT_EQ(global->enabled, ncOBJ_ENABLED);
  EXPECT_EQ(global->retry_on_busy, 1);

  // The first trace slot; the second is empty until the web diagnostics
  // fill it.
  NcObjRecord* trace = static_cast<NcUserHead*>(list()->trace_user)->nc_obj;
  trace->enabled = ncOBJ_ENABLED_LIBRARY;  // handed out to the library: no retry marking
  EXPECT_EQ(alloc(0x8000, 1, 11, 1), 0);
  EXPECT_EQ(result_, word(list()->trace_user));
  // The new flag is added to the one already there. Overwriting it would lose the mark that the
  // library holds the object.
  EXPECT_EQ(trace->enabled, ncOBJ_ENABLED | ncOBJ_ENABLED_LIBRARY);
  EXPECT_EQ(trace->retry_on_busy, 0);
  EXPECT_EQ(alloc(0x8000, 1, 11, 2), man::ncERR_NO_OBJECT);
  EXPECT_EQ(result_, 0u);
}

// A caller can get a valid address together with an error code. The unchanged record shows that
// the address alone does not mean the object is ready for commands.
TEST_F(NcServices, WhileTheManagerIsInErrorAGlobalObjectIsHandedOutButNotEnabled) {
  list()->man_error = 32228;
  NcObjRecord* global = static_cast<NcUserHead*>(list()->net_global)->nc_obj;
  EXPECT_EQ(alloc(0x8000, 1, 12, 1), man::ncERR_MANAGER_IN_ERROR);
  EXPECT_EQ(result_, word(list()->net_global));
  EXPECT_EQ(global->enabled, 0);
  EXPECT_EQ(global->retry_on_busy, 0);
}

TEST_F(NcServices, AnObjectIsFoundByModuleTypeAndChannelAndMarkedInUseOnce) {
  // Without a mapped channel the call would answer ncERR_ALLOC_NO_DRIVE and enable nothing.
  module(1)->channels[2].mapped = 1;
  NcObjRecord* axis = object(ncAXIS, 2, 1);
  NcObjRecord* module_object = object(ncMODULE, 2, 1);
  // Node 2 on interface index 1: node byte low, interface index high.
  EXPECT_EQ(alloc(0x8001, 0x0102, ncAXIS, 3), 0);
  EXPECT_EQ(result_, word(axis->user));
  EXPECT_EQ(axis->enabled, ncOBJ_ENABLED);
  // Asking for the axis also enables the module object of the same channel.
  EXPECT_EQ(module_object->enabled, ncOBJ_ENABLED);
  EXPECT_EQ(axis->in_use, 1);
  EXPECT_EQ(alloc(0x8001, 0x0102, ncAXIS, 3), 0);
  // The module counts objects in use, not requests. The axis was marked by the first call, so the
  // second one must leave the count at 1.
  EXPECT_EQ(module(1)->in_use, 1);  // counted once
  EXPECT_EQ(object(ncAXIS, 2, 0)->enabled, 0);  // the other module's is not touched

  // A named object is not counted: its deployment record marks it.
  NcObjRecord* vaxis = object(ncV_AXIS, 2, 1);
  // From here on the virtual axis has a deployment record, which is what keeps it out of the
  // in-use marking. The module's count therefore stays at the 1 that the axis brought.
  fx_.add_depl(vaxis, "");
  EXPECT_EQ(alloc(0x8001, 0x0102, ncV_AXIS, 3), 0);
  EXPECT_EQ(vaxis->in_use, 0);
  EXPECT_EQ(module(1)->in_use, 1);
}

// Goes through the obstacles one after the other: no drive on the channel, module in error,
// manager in error. In each case the address is handed out while enabled stays 0, and once the
// last obstacle is gone the same request succeeds.
TEST_F(NcServices, AChannelWithoutDriveOrAModuleInErrorHandsOutWithoutEnabling) {
  NcObjRecord* axis = object(ncAXIS, 0);
  EXPECT_EQ(alloc(0x8001, 1, ncAXIS, 1), man::ncERR_ALLOC_NO_DRIVE);
  EXPECT_EQ(result_, word(axis->user));
  EXPECT_EQ(axis->enabled, 0);
  module()->channels[0].mapped = 1;
  // The channel is mapped by now, so the module's error alone decides. It is answered with the
  // same code as an error of the manager.
  module()->cfg_error = 32086;
  EXPECT_EQ(alloc(0x8001, 1, ncAXIS, 1), man::ncERR_MANAGER_IN_ERROR);
  EXPECT_EQ(result_, word(axis->user));
  EXPECT_EQ(axis->enabled, 0);
  EXPECT_EQ(axis->in_use, 1);  // marked before the checks
  module()->cfg_error = 0;
  list()->man_error = 32228;
  EXPECT_EQ(alloc(0x8001, 1, ncAXIS, 1), man::ncERR_MANAGER_IN_ERROR);
  EXPECT_EQ(result_, word(axis->user));
  EXPECT_EQ(axis->enabled, 0);
  list()->man_error = 0;
  EXPECT_EQ(alloc(0x8001, 1, ncAXIS, 1), 0);
  EXPECT_EQ(axis->enabled, ncOBJ_ENABLED);
}

TEST_F(NcServices, AVirtualAxisOnAChannelWithoutOneIsNotHandedOut) {
  // Mapped, so that the missing user structure and not a missing drive decides the answer. Unlike
  // the no-drive case, no address is handed out.
  module()->channels[1].mapped = 1;
  object(ncV_AXIS, 1)->user = nullptr;
  EXPECT_EQ(alloc(0x8001, 1, ncV_AXIS, 2), man::ncERR_NO_OBJECT);
  EXPECT_EQ(result_, 0u);
}

TEST_F(NcServices, AnObjectIsFoundByItsAccessName) {
  static const char kName[] = "Conveyor";
  module()->channels[1].mapped = 1;
  NcObjRecord* axis = object(ncAXIS, 1);
  NcDeplRecord* d = fx_.add_depl(axis, "");
  // The name is kept as a pointer and a length without the terminating zero, 8 for "Conveyor". The
  // characters are not copied here, so they have to outlive the record; kName is static for that
  // reason.
  d->name = {kName, 8};
  uint32_t result = 0;
  // A look-up only: handed out, nothing marked.
  EXPECT_EQ(man::ncaccess_hw(man::ncACCESS_LOOK_UP, "Conveyor", &result, list()), 0);
  EXPECT_EQ(result, word(axis->user));
  EXPECT_EQ(axis->enabled, 0);
  EXPECT_EQ(object(ncMODULE, 1)->enabled, 0);
  // Mode 0 finds the same object as the look-up, but also enables the axis and the module object
  // of its channel.
  EXPECT_EQ(man::ncaccess_hw(0, "Conveyor", &result, list()), 0);
  EXPECT_EQ(axis->enabled, ncOBJ_ENABLED);
  EXPECT_EQ(object(ncMODULE, 1)->enabled, ncOBJ_ENABLED);
  // Length and characters must both match.
  EXPECT_EQ(man::ncaccess_hw(0, "Conveyo", &result, list()), man::ncERR_NO_OBJECT);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(man::ncaccess_hw(0, "Conveyor2", &result, list()), man::ncERR_NO_OBJECT);
  EXPECT_EQ(man::ncaccess_hw(0, nullptr, &result, list()), man::ncERR_NO_OBJECT);
  // The name is still known but no object belongs to it. This has a code of its own, so a caller
  // can tell it from an unknown name.
  d->object = nullptr;
  EXPECT_EQ(man::ncaccess_hw(0, "Conveyor", &result, list()), man::ncERR_ACCESS_NO_OBJECT);
}

// While another task holds "MoviqGlVarCritS" the in-use marking waits; the
// object is marked once the section is left.
TEST(NcServicesLock, TheInUseMarkingWaitsForTheCriticalSection) {
  NcListFixture fx({FixtureModule{}});
  NcList* list = fx.list();
  NcObjRecord* o = fx.object(0, ncAXIS, 0);
  NcModRecord* m = fx.module(0);
  // The first lambda makes the request, the second states what must still be true while the
  // section is held. The two checks after the call then show that the marking was only delayed,
  // not dropped.
  EXPECT_TRUE(fixtures::unchanged_while_held(
      list, ncCRIT_GLVAR, "MoviqGlVarCritS",
      [list] {
        uint32_t result = 0;
        man::ncalloc_hw(0x8001, 1, ncAXIS, 1, &result, list);
      },
      [o, m] { return o->in_use == 0 && m->in_use == 0; }));
  EXPECT_EQ(o->in_use, 1);
  EXPECT_EQ(m->in_use, 1);
}

// ---- the hardware information ----

TEST_F(NcServices, HardwareInformationIsCheckedAndCopied) {
  NcObjRecord* o = object(ncAXIS, 0);
  auto* a = static_cast<uint8_t*>(o->user);
  // The source bytes are set by their offset in the axis structure. Moving a member of the
  // structure would break this test even if the code still compiled.
  a[76] = 1;
  a[172] = 1;
  a[78] = 0xFE;
  a[80] = 7;
  moviq::put_u16le(a + 10, 0x1234);
  uint8_t out[8] = {};
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(a, out, 8, 1), 0);
  // The bytes from offsets 76 and 172 come first, then 0xFE from 78 and 7 from 80. The 16-bit
  // value 0x1234 from offset 10 follows low byte first, as 0x34 0x12.
  const uint8_t expected[8] = {1, 1, 0xFE, 7, 0x34, 0x12, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(out, expected, 8), 0);

  // Each call from here on has one thing wrong, so each code belongs to one check. A buffer of 7
  // bytes, one too short, and a missing buffer share the code 10732.
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(nullptr, out, 8, 1), 10721);
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(a, out, 8, 2), 10728);
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(a, out, 7, 1), 10732);
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(a, nullptr, 8, 1), 10732);
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(object(ncMODULE, 0)->user, out, 8, 1), 10724);
  o->owner = 0x81;
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(a, out, 8, 1), 10743);
  // The owner is put back first, otherwise the previous check would answer again and the missing
  // self pointer would not be reached.
  o->owner = 0x80;
  o->self = nullptr;
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(a, out, 8, 1), 10721);
  // This buffer ends long before the offsets 76 to 172 that are copied for a valid axis, so the
  // refusal has to come from the first bytes alone.
  uint8_t empty[16] = {};
  EXPECT_EQ(man::VantorHwInfoVersionIndependent(empty, out, 8, 1), 10731);
}

// ---- requests with a request record ----

TEST_F(NcServices, ParameterStructureRequestsAreCheckedBeforeAnythingIsPosted) {
  NcList* l = list();
  uint8_t request[64] = {};
  EXPECT_EQ(man::McNcaction_pParStruct(l, nullptr, 0, 16, 268, 0), 10729);
  EXPECT_EQ(man::McNcaction_pParStruct(l, request, 0, 301, 340, 0), 10723);
  EXPECT_EQ(man::McNcaction_pParStruct(l, request, 0, 0xFFFF, 3, 0), 10723);
  EXPECT_EQ(man::McNcaction_pParStruct(l, request, 0, 16, 269, 0), 10723);
  // The pair 17/268 has a code other than that of 16/269: the first gives 10722, the second 10723.
  EXPECT_EQ(man::McNcaction_pParStruct(l, request, 0, 17, 268, 0), 10722);

  // 0xFFFF/2: class 1..8, a value, a function and an argument.
  man::NcPairRequest pair{};
  static int target = 0;
  pair.function = &target;
  pair.argument = 5;
  // One above the highest class. Each refusal below is followed by a correction of that field
  // before the next one is spoiled, so the checks are met one at a time.
  pair.task_class = 9;
  EXPECT_EQ(man::McNcaction_pParStruct(l, &pair, 1, 0xFFFF, 2, 0), 10728);
  pair.task_class = 2;
  EXPECT_EQ(man::McNcaction_pParStruct(l, &pair, 0, 0xFFFF, 2, 0), 10729);
  pair.argument = 0;
  EXPECT_EQ(man::McNcaction_pParStruct(l, &pair, 1, 0xFFFF, 2, 0), 10730);
  // A class whose record holds a pair already is done at once.
  pair.argument = 5;
  // Task records are indexed from 0 and classes from 1, so class 2 uses record 1.
  l->mc_task_recs[1].pair = &l->idle_pair_fn;
  // Preset so that the 0 expected below must have been written by the call.
  pair.status = 0xFFFF;
  EXPECT_EQ(man::McNcaction_pParStruct(l, &pair, 1, 0xFFFF, 2, 0), 0);
  EXPECT_EQ(pair.status, 0);

  // 16/268: the ParID's type and length; without descriptor both 0xFFFF.
  moviq::put_u16le(request, 1234);
  EXPECT_EQ(man::McNcaction_pParStruct(l, request, 0, 16, 268, 0), 0);
  EXPECT_EQ(moviq::get_u16le(request + 4), 0xFFFF);
  EXPECT_EQ(moviq::get_u16le(request + 6), 0xFFFF);
}

TEST_F(NcServices, ParameterStructureRequestsOfABlockAreTracedWhileTheSwitchIsOn) {
  auto* header = reinterpret_cast<NetTraceHeader16*>(list()->trace16);
  ASSERT_NE(header, nullptr);
  // Two switches are involved: this one lets the trace take entries at all, while fb_trace, set
  // further down, lets the requests of blocks be traced.
  header->enabled = 1;
  uint8_t request[8] = {};
  // Collects the four 16-bit words of each entry written so far. Entries follow a 16-byte header
  // and are 20 bytes long, with their data from byte 8 on: the words of entry 0 start at byte 24,
  // those of entry 1 at byte 44.
  auto written = [&] {
    std::vector<std::vector<uint16_t>> out;
    for (uint32_t i = 0; i < header->wr_index; ++i) {
      const uint8_t* e = list()->trace16 + 16 + 20 * i;
      out.push_back({moviq::get_u16le(e + 8), moviq::get_u16le(e + 10), moviq::get_u16le(e + 12),
                     moviq::get_u16le(e + 14)});
    }
    return out;
  };
  man::McNcaction_pParStruct(list(), request, 0, 16, 268, 7);
  EXPECT_TRUE(written().empty());  // switch off
  list()->fb_trace = 1;
  man::McNcaction_pParStruct(list(), request, 0, 16, 268, 0);
  EXPECT_TRUE(written().empty());  // no block number
  man::McNcaction_pParStruct(list(), request, 0, 16, 268, 7);
  man::McNcaction_pParStruct(list(), request, 0, 17, 268, 7);
  // Two requests give three entries. Each leaves 0xFFD3 with block number, subject and action, and
  // the refused 17/268 adds 0xFFD4 with its error 10722.
  EXPECT_EQ(written(), (std::vector<std::vector<uint16_t>>{
                           {0xFFD3, 7, 16, 268}, {0xFFD3, 7, 17, 268}, {0xFFD4, 10722, 0, 0}}));
}

// ---- asked from a module of the controller ----

using fixtures::plugin_image;

using ClientAlloc = uint16_t (*)(uint16_t, uint16_t, uint16_t, uint16_t, uint32_t*);
using ClientAccess = uint16_t (*)(uint8_t, const char*, uint32_t*);

// Fn must match the signature of the function in the client module, since a symbol look-up by name
// cannot check it. The module's symbols are looked up after the boot.
template <class Fn>
Fn client_entry(const char* name) {
  void* p = nullptr;
  EXPECT_EQ(sysSymFindByName(name, &p), 0) << name;
  return reinterpret_cast<Fn>(p);
}

// Reads the i-th 32-bit word of a variable, so i = 1 reads the bytes 4 to 7. In "nc_client" word 0
// holds the answer and word 1 the result of the request made during the client's init.
uint32_t variable_word(const char* name, uint32_t i) {
  void* address = nullptr;
  EXPECT_EQ(PVx_access(name, &address, nullptr, nullptr), 0);
  uint32_t v = 0;
  std::memcpy(&v, static_cast<uint8_t*>(address) + 4 * i, 4);
  return v;
}

TEST(NcServicesClient, AModuleInTheStoreGetsObjectsAndServicesThroughTheOs) {
  fixtures::ManagerSetup setup = fixtures::default_manager_setup();
  setup.depl_xml = fixtures::depl_xml({{{"Name", "X2"},
                                        {"Type", "ncACHSE"},
                                        {"InterfaceType", "Powerlink"},
                                        {"InterfaceName", "IF1"},
                                        {"NodeNumber", "5"},
                                        {"Channel", "1"}}});
  fixtures::ManagerBoot boot(setup);
  std::string error;
  ASSERT_TRUE(boot.controller().add_code_module(plugin_image("ncclient"), NC_CLIENT_SO, 0, &error))
      << error;
  // Module and variable have to exist before the boot, because the client makes its first request
  // in its init and leaves the outcome here: 8 bytes for two words.
  boot.controller().add_variable("nc_client", 8);
  boot.boot();
  NcList* list = boot.list();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->man_error, 0);
  // Asked in its init phase 1.
  EXPECT_EQ(variable_word("nc_client", 0), 0u);
  EXPECT_EQ(variable_word("nc_client", 1), word(list->net_global));

  auto alloc = client_entry<ClientAlloc>("nc_client_alloc");
  auto access = client_entry<ClientAccess>("nc_client_access");
  uint32_t result = 0;
  EXPECT_EQ(alloc(0x8000, 0xFFFF, 0xFFFF, 0xFFF8, &result), 0);
  EXPECT_EQ(result, fn_word(&man::message_text_export));
  EXPECT_EQ(alloc(0x8000, 0xFFFF, 0xFFFF, 0xFFFB, &result), 0);
  EXPECT_EQ(result, word(list->test_link));
  EXPECT_EQ(alloc(0x8000, 1, 11, 1, &result), 0);
  EXPECT_EQ(result, word(list->trace_user));
  // "X2" is the Name given in the deployment table above, so the structure found must carry that
  // entry's node number 5 and the axis type.
  EXPECT_EQ(access(0, "X2", &result), 0);
  auto* head = reinterpret_cast<NcUserHead*>(static_cast<uintptr_t>(result));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->node, 5);
  EXPECT_EQ(head->obj_type, ncAXIS);
  EXPECT_EQ(head->nc_obj->enabled & ncOBJ_ENABLED, ncOBJ_ENABLED);

  // The manager in error: the object is still handed out.
  list->man_error = 32228;
  EXPECT_EQ(alloc(0x8000, 1, 12, 1, &result), man::ncERR_MANAGER_IN_ERROR);
  EXPECT_EQ(result, word(list->net_global));
  list->man_error = 0;
}

// The same client in a controller without the manager. The request in its init and the later
// direct calls all get the same code, so a client can start without a manager and learn of it from
// the answer.
TEST(NcServicesClient, WithoutAPublishedManagerTheControllerAnswers10690) {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 1000;
  oz::Controller vc(c);
  std::string error;
  ASSERT_TRUE(vc.add_code_module(plugin_image("ncclient"), NC_CLIENT_SO, 0, &error)) << error;
  vc.add_variable("nc_client", 8);
  vc.boot();
  EXPECT_EQ(variable_word("nc_client", 0), uint32_t{NC_ERR_NO_MANAGER});
  EXPECT_EQ(variable_word("nc_client", 1), 0u);
  // Preset to a nonzero value, so the 0 checked below shows that the result is cleared on failure
  // too.
  uint32_t result = 99;
  EXPECT_EQ(client_entry<ClientAlloc>("nc_client_alloc")(0x8000, 0xFFFF, 0xFFFF, 0xFFFF, &result),
            NC_ERR_NO_MANAGER);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(client_entry<ClientAccess>("nc_client_access")(0, "X2", &result), NC_ERR_NO_MANAGER);
}

}  // namespace
