// The library start and exit in the virtual controller: the start after the
// manager, the block and its layout, the links into the manager's object
// records, the per-cycle registration, the exit order, and every start-up
// failure ending with the blocks refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mc_boot.h"
#include "mc_cycle_begin.h"
#include "mc_cyclic_data.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_init.h"
#include "moviq/byte_access.h"
#include "oz/anchor.h"
#include "oz/image.h"
#include "oz/status.h"
#include "oz/vc.h"

namespace {

using mctest::McBoot;

// Walks the whole logbook and succeeds on the first entry whose number and info both match. A null
// text accepts whatever text the entry has, which is how the abort entry is looked up below.
// Severity is not compared, so a test that cares about it must read the entry itself.
bool logged(const oz::Controller& vc, uint16_t number, const char* text, uint32_t info) {
  for (const oz::LogEntry& e : vc.logbook()) {
    if (e.event == number && (text == nullptr || e.text == text) && e.info == info) return true;
  }
  return false;
}

// Goes through the manager's object record to the axis structure hung on its user pointer. A
// missing record gives null instead of a crash, so a caller can assert on the result. The cast is
// unchecked: type has to be one whose user pointer is an axis structure, as with ncAXIS and
// ncV_AXIS here.
MOVIQAXIS_typ* axis_of(NcModRecord* m, uint16_t type, uint16_t channel) {
  NcObjRecord* h = mc::getP_ObjEle(m, type, channel);
  return h != nullptr ? static_cast<MOVIQAXIS_typ*>(h->user) : nullptr;
}

TEST(McStart, StartsAfterTheManagerAndLaysOutTheBlockByItsFormula) {
  McBoot vc;
  NcList* list = vc.boot.list();
  ASSERT_NE(list, nullptr) << vc.boot.controller().logbook_text();
  const mc::McGlobals& g = mc::globals();
  ASSERT_EQ(g.failed, 0);
  mc::McList* ml = g.mc_list;
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(g.nc_list, list);
  // Four POWERLINK modules; node 5 with one used channel, node 6 with two.
  EXPECT_EQ(ml->module_count, 4);
  EXPECT_EQ(ml->channel_count, 3);
  EXPECT_EQ(ml->can_net_count, 0);
  EXPECT_EQ(ml->other_net_count, 1);
  // The first two arguments are the module and channel counts, the third the CAN networks and the
  // fourth the other networks. The next check spells the same sum out in numbers: 104 + 96 + 43248
  // + 448 + 1616 + 4 + 136388 = 181904 bytes. A changed structure size therefore fails there even
  // if mc_list_size was changed along with it.
  EXPECT_EQ(ml->length, mc::mc_list_size(4, 3, 0, 1, 0));
  EXPECT_EQ(ml->length, 104u + 24 * 4 + 14416 * 3 + 448 + 1616 + 4 * 1 + 136388);
  // The parts of the block in their order, the workspace ending it.
  auto* base = reinterpret_cast<uint8_t*>(ml);
  // The offsets follow from the counts: a head of 104 bytes, four module entries of 24 bytes up to
  // 200, then three McMod of 4408 bytes, so the axis objects begin at 200 + 13224 = 13424.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ml->mod_entries), base + 104);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ml->mc_mods), base + 104 + 96);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ml->mc_objs), base + 200 + 3 * 4408);
  // Ties the last part to the total length. If a part were added to the layout but not to the size
  // formula, the workspace would no longer end exactly where the block does.
  EXPECT_EQ(ml->equ_sys + mc::mcEQU_SYS_SIZE, base + ml->length);
  EXPECT_NE(ml->net_global, nullptr);
  EXPECT_NE(ml->trace_obj, nullptr);
  EXPECT_NE(ml->msg_text->message_text_export, nullptr);
  const uint8_t plk[12] = {8, 18, 20, 6, 4, 2, 48, 0, 18, 6, 0, 0};
  EXPECT_EQ(std::memcmp(ml->layout_plk, plk, 12), 0);
  // Each module entry starts at its first channel's McMod; only modules
  // with a served channel count as library modules of their network.
  EXPECT_EQ(ml->mod_entries[2].first_mc_mod, &ml->mc_mods[0]);
  // Node 5 has one used channel and takes mc_mods[0], so node 6 begins at mc_mods[1] and its
  // second channel is mc_mods[2].
  EXPECT_EQ(ml->mod_entries[3].first_mc_mod, &ml->mc_mods[1]);
  // net_index counts served modules within their network, not positions in the module table.
  // Entries 2 and 3 therefore get 0 and 1, and the network's record count further down is 2
  // although four modules exist.
  EXPECT_EQ(ml->mod_entries[2].net_index, 0);
  EXPECT_EQ(ml->mod_entries[3].net_index, 1);
  EXPECT_EQ(ml->mod_entries[2].cyc_layout, ml->layout_plk);
  EXPECT_EQ(ml->other_net_records[0], 2);
}

TEST(McStart, LinksEveryAxisObjectWithItsHeaderAndTheManagersRecords) {
  McBoot vc;
  mc::McList* ml = mc::globals().mc_list;
  ASSERT_NE(ml, nullptr);
  NcModRecord* node6 = mctest::module_at(vc.boot.list(), mctest::kNode6);
  for (uint16_t c = 0; c < 2; ++c) {
    for (uint16_t type : {uint16_t{ncAXIS}, uint16_t{ncV_AXIS}}) {
      NcObjRecord* h = mc::getP_ObjEle(node6, type, c);
      ASSERT_NE(h, nullptr);
      auto* obj = static_cast<mc::McObj*>(h->mc_obj);
      // Each channel owns two neighbouring objects, the real axis at the even index and the
      // virtual one at the odd index. The 1 + c skips node 5's single channel: for c = 1 and
      // ncV_AXIS the index is 2 * 2 + 1 = 5, the last of the six objects.
      ASSERT_EQ(obj, &ml->mc_objs[2 * (1 + c) + (type == ncV_AXIS ? 1 : 0)]);
      EXPECT_EQ(obj->nc_obj, h);
      EXPECT_EQ(obj->mc_mod, &ml->mc_mods[1 + c]);
      EXPECT_EQ(obj->mod_entry, &ml->mod_entries[3]);
      // The ParID table is filled by axis type, so the same index gives different ParIDs for the
      // real and the virtual axis of one channel. Index 111 has an entry for the real axis only
      // and stays 0 for the virtual one.
      EXPECT_EQ(obj->par_id_table[0], type == ncAXIS ? 428 : 412);
      EXPECT_EQ(obj->par_id_table[14], type == ncAXIS ? 161 : 404);
      EXPECT_EQ(obj->par_id_table[111], type == ncAXIS ? 277 : 0);
      EXPECT_EQ(obj->limit_subst_mode, 255);
      EXPECT_EQ(obj->stop_config, 255);
      EXPECT_GE(obj->modulo.factor, 1u);
      // The manager reads the axis state through the object data record.
      void* state = nullptr;
      // The state pointer lies at byte 20 of a raw data record, so it is copied out with memcpy
      // instead of being read through a cast pointer that might be misaligned.
      std::memcpy(&state, static_cast<uint8_t*>(h->data) + 20, sizeof state);
      EXPECT_EQ(state, &obj->PLCopenAxisState);
      EXPECT_EQ(std::strncmp(obj->axis_name, static_cast<MOVIQAXIS_typ*>(h->user)->name, 48), 0);
    }
    EXPECT_EQ(node6->cyc_cfg[c].library, 1);
  }
  // The default image of the cam automat.
  const uint8_t* image = ml->mc_objs[0].default_image;
  float one = 0;
  std::memcpy(&one, image + 32, 4);
  EXPECT_EQ(one, 1.0f);
  int32_t lo = 0;
  // The offset is 56 + 14 * 104 + 36 = 1548 bytes into the image. The expected value is one above
  // the smallest int32, so its negation still fits the type.
  std::memcpy(&lo, image + 56 + 14 * 104 + 36, 4);
  EXPECT_EQ(lo, -2147483647);
}

TEST(McStart, RegistersItsPerCycleFunctionsWhichRunEveryCycle) {
  McBoot vc;
  NcList* list = vc.boot.list();
  // The manager keeps the callback argument as a 32-bit word, so the block's address is compared
  // in that form. Both callbacks receive the same block.
  const uint32_t ml_word = moviq::address_word(mc::globals().mc_list);
  EXPECT_EQ(list->cycle_begin_arg, ml_word);
  EXPECT_EQ(list->tc_arg, ml_word);
  EXPECT_EQ(list->cycle_begin_fn, reinterpret_cast<void*>(&mc::cyclicBeginFunction));
  EXPECT_EQ(list->tc_fn, reinterpret_cast<void*>(&mc::TcFunctCyclicPlkData));
  // The begin function works on the axis objects in the manager's cycles: an
  // axis whose channel was seen and is gone fails its start-up.
  NcModRecord* m = mctest::module_at(list, mctest::kNode5);
  auto* obj = static_cast<mc::McObj*>(mc::getP_ObjEle(m, ncAXIS, 0)->mc_obj);
  ASSERT_NE(obj, nullptr);
  // Pretends the channel had been up once, while the bench offers none now. That is the pair of
  // conditions on which the begin function gives up the axis start-up, and the cycles run next let
  // it see them.
  obj->nw_up_seen = 1;
  ASSERT_TRUE(vc.boot.controller().run_cycles(1, 5));
  EXPECT_EQ(obj->McInitState, 29490);
  EXPECT_EQ(obj->PLCopenAxisState, 1024);
}

TEST(McExit, ClearsTheCallbacksThenTheLinksThenFreesTheBlock) {
  McBoot vc;
  NcList* list = vc.boot.list();
  NcObjRecord* h = mc::getP_ObjEle(mctest::module_at(list, mctest::kNode5), ncAXIS, 0);
  // The record h belongs to the manager and outlives the library's block, so it can still be read
  // after the exit. The object behind h->mc_obj cannot, because the exit frees it with the block.
  ASSERT_NE(h->mc_obj, nullptr);
  mc::exitMCLibrary(0);  // other phases do nothing
  EXPECT_NE(list->cycle_begin_fn, nullptr);
  mc::exitMCLibrary(1);
  EXPECT_EQ(list->cycle_begin_fn, nullptr);
  EXPECT_EQ(list->tc_fn, nullptr);
  EXPECT_EQ(list->cycle_begin_arg, 0u);
  EXPECT_EQ(h->mc_obj, nullptr);
  // Starts as its own address, which is not null, so the null expected below can only come from
  // the record's bytes.
  void* state = &state;
  std::memcpy(&state, static_cast<uint8_t*>(h->data) + 20, sizeof state);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(mc::globals().mc_list, nullptr);
  // The manager goes on cycling without the library.
  EXPECT_TRUE(vc.boot.controller().run_cycles(1, 3));
}

// A start that fails: the blocks are refused with 29490 and the reason is
// in the log.
struct FailCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything; whatever they
  // spoil has to be reached through the two arguments.
  void (*spoil)(NcList* list, oz::Controller& vc);
  // The info expected in the detail entry. For the list cases it is the refused value itself, for
  // example 3 for revision 3, and for the memory case the status of the failed allocation.
  uint32_t info;
  const char* text;
};

class McStartFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(McStartFailure, EveryBlockGets29490AndTheReasonIsLogged) {
  const FailCase& c = GetParam();
  // With false the library is not started along with the manager. The tests that pass it change
  // the manager's data first and then start the library themselves.
  McBoot vc(false);
  NcList* list = vc.boot.list();
  ASSERT_NE(list, nullptr);
  // Fetched while the list is still intact, because one of the cases sets the module count to 0.
  MOVIQAXIS_typ* axis = axis_of(mctest::module_at(list, mctest::kNode5), ncAXIS, 0);
  ASSERT_NE(axis, nullptr);
  // A copy of the list from before the spoiling. Only its first 8 bytes are written back later, so
  // the rest of the list keeps whatever the failed start left in it.
  const NcList saved = *list;
  c.spoil(list, vc.boot.controller());
  mc::mc_init(1);
  EXPECT_EQ(mc::globals().failed, 1);
  EXPECT_TRUE(logged(vc.boot.controller(), mc::mcLOG_INIT_DETAIL, c.text, c.info)) << c.name;
  // A failed start leaves two entries: the detail entry with the reason and this closing one,
  // whose info is 128 in each of the cases and whose text is not compared.
  EXPECT_TRUE(logged(vc.boot.controller(), mc::mcERR_INIT_ABORTED, nullptr, 128)) << c.name;
  uint16_t error = 0;
  // The second argument is the axis the block has latched. With null the full check runs and meets
  // the failed start; with the axis itself, as below, the call returns 1 at once.
  EXPECT_EQ(mc::axisValid(axis, nullptr, &error), 0);
  EXPECT_EQ(error, mc::mcERR_GLOBAL_INIT);
  // The latched axis still passes without any check.
  EXPECT_EQ(mc::axisValid(axis, axis, &error), 1);
  EXPECT_EQ(list->cycle_begin_fn, nullptr);
  std::memcpy(static_cast<void*>(list), &saved, 8);
  // The exit must also work after a start that failed. It puts the failed flag back to 0, so the
  // next test in the same process does not inherit it.
  mc::exitMCLibrary(1);
  EXPECT_EQ(mc::globals().failed, 0);
}

// Each row spoils one thing on an otherwise good manager, so the logged reason can only come from
// that row. The memory fault is injected after the manager has booted and therefore hits the
// library's allocation. Version 0x5090 is refused here, while 0x5089 is accepted in a test of its
// own further down.
INSTANTIATE_TEST_SUITE_P(
    Reasons, McStartFailure,
    ::testing::Values(
        FailCase{"revision", [](NcList* l, oz::Controller&) { l->revision = 3; }, 3,
                 "wrong revision MC_NC_LIST_REV"},
        FailCase{"too old", [](NcList* l, oz::Controller&) { l->man_version = 0x1108; }, 0x1108,
                 "NC-Man not supporting MC-lib"},
        FailCase{"other family", [](NcList* l, oz::Controller&) { l->man_version = 0x5090; },
                 0x5090, "NC-Man, MC-Lib version mismatch"},
        FailCase{"no module", [](NcList* l, oz::Controller&) { l->module_count = 0; }, 0,
                 "no NC-objects found"},
        FailCase{"no memory", [](NcList*, oz::Controller& vc) { vc.inject_fault("memory"); },
                 RTK_ERR_NO_MEMORY, "error allocating global memory"}),
    [](const ::testing::TestParamInfo<FailCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "too old"
        // becomes "too_old". Names must also stay unique after this replacement.
        if (ch == ' ') ch = '_';
      }
      return n;
    });

TEST(McStart, WithoutAPeriodTheSoftwareEndsAreCutToTheRangeAndAFactorOf0Becomes1) {
  McBoot vc(false);
  NcObjRecord* h = mc::getP_ObjEle(mctest::module_at(vc.boot.list(), mctest::kNode5), ncAXIS, 0);
  auto* data = static_cast<uint8_t*>(h->data);
  auto* bytes = static_cast<uint8_t*>(h->user);
  // 8388608 is 2^23, one more than the largest signed 24-bit value, so it is the smallest positive
  // period that is refused. The start then treats the axis as one without a period and stores 0.
  moviq::put_u32le(data + 0, 8388608);  // period out of range: none
  moviq::put_u32le(data + 4, 0);        // units factor
  moviq::put_u32le(bytes + 408, 2000000000u);
  moviq::put_u32le(bytes + 412, static_cast<uint32_t>(-2000000000));
  // Taken before the start so that only warnings logged by the start itself are counted below, not
  // those from the manager's boot.
  const size_t logged_before = vc.boot.controller().logbook().size();
  ASSERT_EQ(mc::initMCLibrary(), 0);
  auto* obj = static_cast<mc::McObj*>(h->mc_obj);
  EXPECT_EQ(obj->modulo.period, 0);
  EXPECT_EQ(obj->modulo.factor, 1u);
  // Without a period the software ends must fit the signed 24-bit range, -8388608 to 8388607. The
  // cut values are written back into the user's axis structure, not just kept in the library's
  // object.
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(bytes + 408)), 8388607);
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(bytes + 412)), -8388608);
  // The exact comparison is sound, since a float holds integers up to 2^24 without rounding.
  EXPECT_EQ(obj->sw_limit_pos, 8388607.0f);
  EXPECT_EQ(obj->sw_limit_neg, -8388608.0f);
  const std::vector<oz::LogEntry> log = vc.boot.controller().logbook();
  int warnings = 0;
  for (size_t i = logged_before; i < log.size(); ++i) warnings += log[i].event == 10561;
  EXPECT_EQ(warnings, 4);
  EXPECT_TRUE(logged(vc.boot.controller(), 10561, "PLCopen MC axis period is zero", 0));
  EXPECT_TRUE(logged(vc.boot.controller(), 10561, "X1", 0));
  mc::exitMCLibrary(1);
}

TEST(McStart, ACncOwnedChannelIsExcludedAndItsBlocksGet29200) {
  McBoot vc(false);
  NcModRecord* m = mctest::module_at(vc.boot.list(), mctest::kNode5);
  NcObjRecord* h = mc::getP_ObjEle(m, ncAXIS, 0);
  // A nonzero CNC number marks the channel as owned by the CNC. The start still succeeds and still
  // links an axis object; it only marks the channel's McMod as excluded and leaves the module
  // record's library flag at 0. Blocks on this axis get the error of an invalid axis, not that of
  // a failed library.
  h->cnc_number = 1;
  ASSERT_EQ(mc::initMCLibrary(), 0);
  auto* obj = static_cast<mc::McObj*>(h->mc_obj);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->mc_mod->excluded, 1);
  EXPECT_EQ(m->cyc_cfg[0].library, 0);
  uint16_t error = 0;
  EXPECT_EQ(mc::axisValid(static_cast<MOVIQAXIS_typ*>(h->user), nullptr, &error), 0);
  EXPECT_EQ(error, mc::mcERR_AXIS_INVALID);
  mc::exitMCLibrary(1);
}

TEST(McStart, AnAxisStructureOfTheWrongSizeStopsTheStartAfterEarlierChannelsWereLinked) {
  McBoot vc(false);
  NcModRecord* node6 = mctest::module_at(vc.boot.list(), mctest::kNode6);
  NcObjRecord* second = mc::getP_ObjEle(node6, ncAXIS, 1);
  // One byte short of the 1228 the library accepts. Channels are linked in order and this is the
  // last one, so node 6's first channel already has its link when the start stops. The per-cycle
  // functions are not registered by then.
  static_cast<MOVIQAXIS_typ*>(second->user)->size = 1227;
  EXPECT_EQ(mc::initMCLibrary(), mc::mcERR_INIT_ABORTED);
  EXPECT_TRUE(logged(vc.boot.controller(), mc::mcLOG_INIT_DETAIL, "MOVIQAXIS_typ, invalid size", 1227));
  EXPECT_NE(mc::getP_ObjEle(node6, ncAXIS, 0)->mc_obj, nullptr);
  EXPECT_EQ(vc.boot.list()->cycle_begin_fn, nullptr);
  // The exit after this start clears the links it made and frees the block.
  mc::exitMCLibrary(1);
  EXPECT_EQ(mc::getP_ObjEle(node6, ncAXIS, 0)->mc_obj, nullptr);
  // Puts the accepted size back so that the axis structure is whole again when the controller is
  // torn down.
  static_cast<MOVIQAXIS_typ*>(second->user)->size = 1228;
}

TEST(McStart, VersionOfTheSameFamilyStarts) {
  McBoot vc(false);
  NcList* list = vc.boot.list();
  const uint16_t saved = list->man_version;
  list->man_version = 0x5089;
  EXPECT_EQ(mc::initMCLibrary(), 0);
  // The manager's own version is put back before the exit, so the exit and the teardown work on
  // the list as the manager made it.
  list->man_version = saved;
  mc::exitMCLibrary(1);
}

TEST(McStart, WithoutAManagerTheLibraryStaysFailedSilently) {
  oz::ControllerConfig config;
  config.task_classes[1].cycle_us = 1000;
  oz::Controller vc(config);
  // The library is added as a module of its own to a controller that has no manager, so its start
  // finds no list. It sets the failed flag, and blocks get the same error as after a refused
  // start, but no abort entry is written.
  vc.add_module("moviq_mc", [](uint32_t phase) { mc::mc_init(phase); },
                [](uint32_t phase) { mc::exitMCLibrary(phase); });
  vc.boot();
  EXPECT_EQ(mc::globals().failed, 1);
  EXPECT_TRUE(vc.logbook().empty() || vc.logbook().back().event != mc::mcERR_INIT_ABORTED);
  MOVIQAXIS_typ axis{};
  uint16_t error = 0;
  EXPECT_EQ(mc::axisValid(&axis, nullptr, &error), 0);
  EXPECT_EQ(error, mc::mcERR_GLOBAL_INIT);
}

// A missed look-up is logged by the report mode: 0 silently, 1 fatally,
// any other as a warning.
TEST(McStart, GetFPAsLibReportsAMissedFunctionByItsMode) {
  McBoot vc(false);
  oz::Controller& c = vc.boot.controller();
  struct Row {
    uint8_t mode;
    bool logged;
    uint8_t severity;
  };
  for (const Row& r : {Row{0, false, 0}, Row{1, true, 1}, Row{2, true, 2}}) {
    const size_t before = c.logbook().size();
    void* address = &address;
    const uint16_t status = mc::GetFPAsLib("McNoSuchFunction", &address, r.mode);
    EXPECT_NE(status, 0);
    const std::vector<oz::LogEntry> log = c.logbook();
    ASSERT_EQ(log.size(), before + (r.logged ? 1 : 0)) << int{r.mode};
    if (!r.logged) continue;
    EXPECT_EQ(log.back().event, mc::mcLOG_INIT_DETAIL);
    EXPECT_EQ(log.back().info, status);
    EXPECT_EQ(log.back().text, "Function McNoSuchFunction not found");
    EXPECT_EQ(log.back().severity, r.severity) << int{r.mode};
  }
  // An OS without plAction: the library starts without it and says nothing.
  c.remove_symbol("plAction");
  // Counted after the symbol is removed and before the start, so a single entry about the missing
  // function would fail the test. The function is optional: its pointer simply stays null.
  const size_t before = c.logbook().size();
  ASSERT_EQ(mc::initMCLibrary(), 0);
  EXPECT_EQ(mc::globals().mc_list->plAction, nullptr);
  EXPECT_EQ(c.logbook().size(), before);
  mc::exitMCLibrary(1);
}

// CAN networks: the manager's ncalloc entry in the anchor chain is wrapped
// so that network 1's interface element exists (three used slots) and
// network 0's does not.
class McCanNetworks : public ::testing::Test {
 protected:
  // Static because the wrapper is stored as a bare function pointer and gets no object passed to
  // it. The saved original has to be reachable from there for the calls that are handed on.
  static inline NcAllocHw manager_alloc = nullptr;
  static inline uint8_t element[64] = {};

  static uint16_t alloc(uint16_t code, uint16_t node, uint16_t type, uint16_t index,
                        uint32_t* result, void* list) {
    // Type 255 asks for the interface element of a CAN network and is answered here; other
    // requests go on to the manager, whose allocations the library still needs. The node is the
    // network index times 256 plus 1, so network 1 asks with 257 and gets the element, and network
    // 0 asks with 1 and gets an error.
    if (type != 255) return manager_alloc(code, node, type, index, result, list);
    if (node != 1 + 256) return 10703;
    *result = moviq::address_word(element);
    return 0;
  }

  McCanNetworks() {
    uint8_t* e = manager_element();
    std::memcpy(&manager_alloc, e + OZ_ELEMENT_NCALLOC, sizeof manager_alloc);
    const NcAllocHw wrapper = &alloc;
    std::memcpy(e + OZ_ELEMENT_NCALLOC, &wrapper, sizeof wrapper);
    std::memset(element, 0, sizeof element);
    // The slots are 8 bytes long. Slot 0 has a first word, slot 1 only the 16-bit value at its
    // offset 4, and slot 2 a first word again. Slot 3 at byte 24 is empty and ends the count at
    // three, so the entry at byte 32 is not reached.
    moviq::put_u32le(element + 0, 0x181);
    moviq::put_u16le(element + 8 + 4, 7);
    moviq::put_u32le(element + 16, 0x182);
    moviq::put_u32le(element + 32, 0x183);  // behind the first empty slot: not counted
    // Node 5 on CAN network 0, node 6 on CAN network 1.
    node5_ = mctest::module_at(vc_.boot.list(), mctest::kNode5);
    node6_ = mctest::module_at(vc_.boot.list(), mctest::kNode6);
    node5_->if_code = mc::mcIF_CAN;
    node6_->if_code = mc::mcIF_CAN;
    node6_->if_index = 1;
  }
  // The order matters: the exit runs while the modules are still marked as CAN and the wrapper is
  // still in place, as during the start. Only then are the manager's entry and the module records
  // put back. The controller is a member and is destroyed after this body, so the pointers are
  // still good.
  ~McCanNetworks() override {
    mc::exitMCLibrary(1);
    std::memcpy(manager_element() + OZ_ELEMENT_NCALLOC, &manager_alloc, sizeof manager_alloc);
    node5_->if_code = node6_->if_code = mc::mcIF_POWERLINK;
    node6_->if_index = 0;
  }
  // Follows the chain of elements from the anchor block. Links are 32-bit little-endian addresses
  // in raw memory, 0 ends the chain, and the owner byte picks out the manager's element.
  uint8_t* manager_element() {
    uint8_t* anchor = vc_.boot.controller().anchor_block();
    auto address = [](const uint8_t* p) {
      return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(moviq::get_u32le(p)));
    };
    for (uint8_t* e = address(anchor + OZ_ANCHOR_CHAIN_HEAD); e != nullptr;
         e = address(e + OZ_ELEMENT_NEXT)) {
      if (e[OZ_ELEMENT_OWNER] == OZ_OWNER_MOTION) return e;
    }
    return nullptr;
  }
  MOVIQAXIS_typ* axis(NcModRecord* m, uint16_t type) { return axis_of(m, type, 0); }

  McBoot vc_{false};
  NcModRecord* node5_ = nullptr;
  NcModRecord* node6_ = nullptr;
};

TEST_F(McCanNetworks, EachNetworkGetsItsElementOrOnlyALogLineAndItsOwnModuleRecords) {
  ASSERT_EQ(mc::initMCLibrary(), 0);
  mc::McList* ml = mc::globals().mc_list;
  EXPECT_EQ(ml->can_net_count, 2);
  EXPECT_EQ(ml->length, mc::mc_list_size(4, 3, 2, 1, 2));
  // A network without an interface element does not stop the start. Its entry stays unbound and
  // one log line names it, with info 0 for network 0; for network 1 the info would have been 256.
  EXPECT_EQ(ml->net_if_eles[0].if_element, nullptr);
  EXPECT_EQ(ml->net_if_eles[0].first_can_module, nullptr);
  EXPECT_EQ(ml->net_if_eles[1].if_element, element);
  EXPECT_EQ(ml->net_if_eles[1].used_slots, 3);
  // Network 1's module records follow network 0's, bound or not.
  EXPECT_EQ(ml->net_if_eles[1].first_can_module, ml->can_mod_records + 16);
  EXPECT_TRUE(logged(vc_.boot.controller(), mc::mcLOG_INIT_DETAIL,
                     "Cyc. to drive (info=mod_adr,cob_idx)", 0));
  EXPECT_FALSE(logged(vc_.boot.controller(), mc::mcLOG_INIT_DETAIL,
                      "Cyc. to drive (info=mod_adr,cob_idx)", 256));
  // Each module is the first of its network; CAN channels are not marked as
  // served by the library in the module record.
  EXPECT_EQ(ml->net_if_eles[0].module_count, 1);
  EXPECT_EQ(ml->net_if_eles[1].module_count, 1);
  // Node 6 was number 1 on the shared POWERLINK network; alone on CAN network 1 it is number 0,
  // because the count runs per network.
  EXPECT_EQ(ml->mod_entries[mctest::kNode6].net_index, 0);
  EXPECT_EQ(node5_->cyc_cfg[0].library, 0);
  EXPECT_EQ(ml->other_net_records[0], 0);  // nodes 1 and 2 serve no channel
}

TEST_F(McCanNetworks, CanAxesUseTheirNetworksLocksAndSendChannels) {
  ASSERT_EQ(mc::initMCLibrary(), 0);
  mc::McList* ml = mc::globals().mc_list;
  MOVIQAXIS_typ* a = axis(node5_, ncAXIS);
  MOVIQAXIS_typ* b = axis(node6_, ncAXIS);
  a->network_type = 0;
  a->if_index = 0;
  b->network_type = 0;
  b->if_index = 1;
  // Linkable only within one CAN network.
  EXPECT_EQ(mc::axesLinkable(a, axis(node5_, ncV_AXIS)), 0);  // the virtual axis is not on CAN
  axis(node5_, ncV_AXIS)->network_type = 0;
  EXPECT_EQ(mc::axesLinkable(a, axis(node5_, ncV_AXIS)), 1);
  EXPECT_EQ(mc::axesLinkable(a, b), 0);
  EXPECT_EQ(mc::axesLinkable(axis(node6_, ncV_AXIS), a), 1);  // not on CAN itself
  // The position send lock is the network's.
  uint8_t token = 0;
  ASSERT_EQ(mc::lockPositionSend(a, &token), 1);
  // Axes on one CAN network share the lock in the network's entry, so the per-channel lock in the
  // McMod stays untouched. Unlocking needs the token that the locking call handed out.
  EXPECT_EQ(ml->net_if_eles[0].send_lock, 1);
  EXPECT_EQ(ml->mc_mods[0].send_lock, 0);
  EXPECT_EQ(mc::unlockPositionSend(a, token), 1);
  // A master on CAN: its network's send channel of the slot must be active.
  for (MOVIQAXIS_typ* x : {a, b}) {
    // Brings both axes past the checks on the drive channel and the start-up, so that the send
    // channel is the condition left to decide the result.
    x->nc_obj->channel_exists = 1;
    mc::mc_obj_of(x)->startup_done = 1;
  }
  mc::McCheckMulti r{};
  r.latched_slave = r.slave = b;
  r.latched_master = r.master = a;
  r.slot = 2;
  r.flags = mc::mcCHK_SEND_CHANNEL;
  // A return of 1 does not mean success. It is 1 both times here, and only r.result tells the lost
  // send channel from a passed check.
  EXPECT_EQ(mc::CheckFunctMulti(&r), 1);
  EXPECT_EQ(r.result, mc::mcERR_SEND_CHANNEL_LOST);
  ml->net_if_eles[0].send_channels[2][2] = 1;
  EXPECT_EQ(mc::CheckFunctMulti(&r), 1);
  EXPECT_EQ(r.result, 0);
}

TEST(McModule, TheLoadedModuleStartsAfterTheManagerAndRegistersItsFunctions) {
  fixtures::ManagerBoot boot(mctest::mc_manager_setup());
  std::string error;
  // The module has to be added before the boot, because its start function runs as part of it.
  ASSERT_TRUE(boot.controller().add_code_module(fixtures::plugin_image("moviq_mc"), MOVIQ_MC_SO, 0, &error)) << error;
  boot.boot();
  NcList* list = boot.list();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(boot.controller().init_failures().empty());
  ASSERT_NE(list->cycle_begin_fn, nullptr);
  ASSERT_NE(list->tc_fn, nullptr);
  // The block is taken from the argument registered with the manager and not from mc::globals(),
  // since here the library runs as a loaded module and not as the code linked into the test.
  auto* ml = reinterpret_cast<mc::McList*>(static_cast<uintptr_t>(list->cycle_begin_arg));
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(ml->length, mc::mc_list_size(4, 3, 0, 1, 0));
  NcObjRecord* h = mc::getP_ObjEle(mctest::module_at(list, mctest::kNode5), ncAXIS, 0);
  EXPECT_EQ(h->mc_obj, &ml->mc_objs[0]);
  EXPECT_TRUE(boot.controller().run_cycles(1, 3));
}

}  // namespace
