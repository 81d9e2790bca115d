// The list build: the NcList laid out and filled from a configuration and
// its deployment read the way the start-up reads them.
#include "nc_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfg_read.h"
#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "nc_list_fixture.h"
#include "oz/vc.h"

namespace {

using fixtures::Bytes;
using fixtures::NcCfgSpec;
using fixtures::XmlAttrs;

// Two POWERLINK interfaces, "IF1" with nodes 2 and 1 and "IF2" without
// nodes, and a drive-over-I/O interface "KPD_A" with node 3: three modules
// in the order IF1.ST1, IF1.ST2, KPD_A.ST3. A drive-over-I/O node of the
// deployment must not be in the configuration: with `with_deployment` it is
// left to the deployment's K1.
NcCfgSpec three_modules(bool with_deployment = true) {
  NcCfgSpec plan;
  plan.plk = {{"IF1", {2, 1}}, {"IF2", {}}};
  plan.kpd = {{"KPD_A", {}}};
  if (!with_deployment) plan.kpd[0].nodes = {3};
  plan.kpd[0].broadcast_size = 10;
  plan.trace_per_module = 100;
  return plan;
}

XmlAttrs object(const char* name, const char* type, const char* if_type, const char* if_name,
                const char* node, const char* channel) {
  return {{"Name", name},          {"Type", type},     {"InterfaceType", if_type},
          {"InterfaceName", if_name}, {"NodeNumber", node}, {"Channel", channel}};
}

// X1 and V1 on channel 2 of IF1.ST1, the module object M1 on IF1.ST2, K1 on
// channel 1 of KPD_A.ST3.
std::vector<XmlAttrs> deployment() {
  XmlAttrs x1 = object("X1", "ncAXIS", "Powerlink", "IF1", "1", "2");
  x1.push_back({"PLCopen_ModPos", "3600,10"});
  return {x1, object("V1", "ncV_AXIS", "Powerlink", "IF1", "1", "2"),
          object("M1", "ncMODULE", "Powerlink", "IF1", "2", "1"),
          object("K1", "ncAXIS", "KPD", "KPD_A", "3", "1")};
}

constexpr uint16_t kVersion = 0x5082;

void install(oz::Controller& controller, const NcCfgSpec& plan,
             const std::vector<XmlAttrs>& objects) {
  std::string error;
  ASSERT_TRUE(
      controller.install_module(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan)), &error))
      << error;
  if (objects.empty()) return;
  ASSERT_TRUE(controller.install_module(
      fixtures::depl_image("MOVIQMAP", fixtures::depl_xml(objects)), &error))
      << error;
}

// The configuration read as the start-up reads it, and the list built in a
// block of the size the layout asks for (less `shorten` bytes).
struct BuiltList {
  fixtures::CfgRead read;
  man::NcListLayout layout{};
  std::vector<uint32_t> block;
  NcList* list = nullptr;
  uint16_t result = 0xFFFF;

  void build(uint32_t shorten = 0) {
    read = fixtures::read_cfg();
    ASSERT_EQ(read.result, man::ncCFG_OK)
        << read.error.error << " " << read.error.info << " "
        << ::testing::PrintToString(fixtures::log_lines(*oz::Controller::current()));
    layout = man::nc_list_layout(read.copy, &read.summary);
    ASSERT_EQ(man::nc_list_size(read.copy, &read.summary), layout.size);
    block.assign(layout.size / 4, 0);
    list = reinterpret_cast<NcList*>(block.data());
    list->size = layout.size - shorten;
    list->man_version = kVersion;
    result = man::nc_list_init(list, read.copy, &read.summary);
  }
};

class NcListBuild : public ::testing::Test {
 protected:
  void install(const NcCfgSpec& plan, const std::vector<XmlAttrs>& objects) {
    ::install(controller_, plan, objects);
  }
  void build(uint32_t shorten = 0) {
    built_.build(shorten);
    read_ = &built_.read;
    layout_ = built_.layout;
    list_ = built_.list;
    result_ = built_.result;
  }
  uint8_t* base() { return reinterpret_cast<uint8_t*>(list_); }
  NcModRecord* module(uint32_t i) {
    NcModRecord* m = list_->first_module;
    while (i-- > 0 && m != nullptr) m = m->next;
    return m;
  }
  NcObjRecord* obj(uint32_t m, uint32_t index) { return &module(m)->first_object[index]; }
  MOVIQAXIS_typ* axis(uint32_t m, uint32_t index) {
    return static_cast<MOVIQAXIS_typ*>(obj(m, index)->user);
  }

  oz::Controller controller_;
  BuiltList built_;
  const fixtures::CfgRead* read_ = nullptr;
  man::NcListLayout layout_{};
  NcList* list_ = nullptr;
  uint16_t result_ = 0xFFFF;
};

TEST_F(NcListBuild, AreasFollowEachOtherAndFillTheComputedSize) {
  install(three_modules(), deployment());
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  const uint32_t n = 3;
  const uint32_t entries = 2 * (6 * n + 3) + 1;
  EXPECT_EQ(list_->module_count, n);
  EXPECT_EQ(list_->object_count, 9 * n + 1);
  EXPECT_EQ(list_->revision, 2);
  EXPECT_EQ(list_->value40, 10000u);

  // The areas in their order, each where the previous ends.
  uint32_t at = sizeof(NcList);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(list_->hprio_fifo), base() + at);
  EXPECT_EQ(list_->hprio_fifo->end_offset, 12 + 16 * 3 * n);
  at += 12 + 48 * n;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(list_->first_module), base() + at);
  at += 8268 * n;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(list_->first_object), base() + at);
  at += 464 * (9 * n + 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(module(0)->action_table), base() + at);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(module(2)->action_table), base() + at + 32);
  at += 16 * n;
  EXPECT_EQ(list_->directory, base() + at);
  at += 24 + 12 * entries;
  EXPECT_EQ(list_->trace16, base() + at);
  EXPECT_EQ(list_->trace32, nullptr);
  at += 16 + 20 * 100 * n;
  EXPECT_EQ(list_->if_records, base() + at);
  at += 16 * 3;
  EXPECT_EQ(list_->plk_if_records, base() + at);
  at += 44 * 2;
  EXPECT_EQ(list_->plk_area1, base() + at);
  at += 244 * 2;
  EXPECT_EQ(list_->kpd_area, base() + at);
  at += 244;
  EXPECT_EQ(list_->plk_area2, base() + at);
  at += 244 * 2;
  EXPECT_EQ(list_->area9_10, base() + at + 10);
  EXPECT_EQ(list_->area9_end, base() + at + 14 + 252);
  EXPECT_EQ(moviq::get_u16le(base() + at + 8), 252);
  at += (2 * 252 + 21) & ~3u;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(list_->kpd_cfg[0].ifs), base() + at);
  at += 32 + 672;  // one interface descriptor, one node
  EXPECT_EQ(list_->kpd_cfg[0].ifs->broadcast, base() + at);
  at += 12;  // 10 broadcast bytes, kept 4-aligned
  EXPECT_EQ(module(0)->data_area, base() + at);
  EXPECT_EQ(obj(0, 0)->user, base() + at);
  at += n * (6 * (1228 + 228) + 3 * (424 + 4));
  EXPECT_EQ(list_->trace_obj->user, base() + at);
  at += 2436;
  EXPECT_EQ(list_->net_global, base() + at);
  at += 232 + 48;  // with its save area
  // Then the modules' own areas that the module record has no room for.
  at = (at + 3) & ~3u;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(module(0)->safety), base() + at);
  at += 3 * 96 * n;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(module(0)->netcyc_images), base() + at);
  at += 16 * n;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(module(0)->netcyc), base() + at);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(module(1)->netcyc), base() + at + 3 * 176);
  at += 3 * 176 * n;
  EXPECT_EQ(layout_.end, at);
  EXPECT_EQ(layout_.size, (at + 3) & ~3u);
  EXPECT_EQ(layout_.size % 4, 0u);
}

TEST_F(NcListBuild, ABlockSmallerThanTheLayoutIsLeftUntouched) {
  install(three_modules(), deployment());
  build(4);
  EXPECT_EQ(result_, man::ncLIST_TOO_SMALL);
  EXPECT_EQ(list_->revision, 0);
  EXPECT_EQ(list_->first_module, nullptr);
  EXPECT_EQ(read_->summary.depl[0].object, nullptr);
}

TEST_F(NcListBuild, ModulesInConfigurationOrderWithNineObjectsEach) {
  install(three_modules(), deployment());
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  struct Mod {
    uint16_t if_code;
    uint8_t node, if_index;
  } expect[] = {{0x8001, 1, 0}, {0x8001, 2, 0}, {0x8081, 3, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    NcModRecord* m = module(i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->if_code, expect[i].if_code);
    EXPECT_EQ(m->node, expect[i].node);
    EXPECT_EQ(m->if_index, expect[i].if_index);
    EXPECT_EQ(m->obj_count, 9);
    EXPECT_EQ(m->nc_list, list_);
    EXPECT_EQ(m->first_object, list_->first_object + 9 * i);
    EXPECT_EQ(m->value696, 10020);
    EXPECT_EQ(m->task_class, 1);
    EXPECT_EQ(m->task_priority, 8);
    EXPECT_EQ(m->action_table->count, 3);
    for (uint16_t c = 0; c < 3; ++c) {
      EXPECT_EQ(m->channels[c].active, 1);
      EXPECT_EQ(m->channels[c].channel8, c);
      EXPECT_EQ(m->channels[c].channel10, c);
    }
  }
  EXPECT_EQ(module(2)->next, nullptr);
  // Highest channel of a mapped axis or virtual axis + 1; a module object
  // does not count.
  EXPECT_EQ(module(0)->used_channels, 2);
  EXPECT_EQ(module(1)->used_channels, 0);
  EXPECT_EQ(module(2)->used_channels, 1);
  EXPECT_EQ(module(0)->channels[1].mapped, 1);
  EXPECT_EQ(module(0)->channels[0].mapped, 0);
  EXPECT_EQ(module(1)->channels[0].mapped, 1);

  // 9 n + 2 records in one chain: per module A0 A1 A2 V0 V1 V2 M0 M1 M2,
  // then the trace and the network-global object on the pseudo module.
  std::vector<NcObjRecord*> chain;
  for (NcObjRecord* o = list_->first_object; o != nullptr; o = o->next) chain.push_back(o);
  ASSERT_EQ(chain.size(), 9u * 3 + 2);
  for (uint32_t i = 0; i < 27; ++i) {
    SCOPED_TRACE(i);
    NcObjRecord* o = chain[i];
    const uint32_t k = i % 9;
    EXPECT_EQ(o->self, o);
    EXPECT_EQ(o->owner, 0x80);
    EXPECT_EQ(o->module, module(i / 9));
    EXPECT_EQ(o->action_table, module(i / 9)->action_table);
    EXPECT_EQ(o->type, k < 3 ? ncAXIS : k < 6 ? ncV_AXIS : ncMODULE);
    EXPECT_EQ(o->channel, k % 3);
    EXPECT_EQ(o->index, k);
    EXPECT_EQ(o->err_fifo.header.end_offset, sizeof(NcErrFifo));
    EXPECT_EQ(o->err_fifo.header.entry_size, 16);
    const uint8_t* user = static_cast<const uint8_t*>(o->user);
    if (k < 6) {
      const auto* a = static_cast<const MOVIQAXIS_typ*>(o->user);
      EXPECT_EQ(o->partner, k < 3 ? k + 3 : k - 3);
      EXPECT_EQ(o->channel_mask, k < 3 ? 128 : 64);
      EXPECT_EQ(o->user_size, 1228);
      EXPECT_EQ(o->data_size, 228);
      EXPECT_EQ(o->data, user + 1228);
      EXPECT_EQ(a->nc_obj, o);
      EXPECT_EQ(a->size, 1228);
      EXPECT_EQ(a->man_version, kVersion);
      EXPECT_EQ(a->network_type, module(i / 9)->if_code - 0x8000);
      EXPECT_EQ(a->node, module(i / 9)->node);
      EXPECT_EQ(a->obj_type, o->type);
      EXPECT_EQ(a->channel, o->channel);
      EXPECT_EQ(o->err_section, &a->err);
      EXPECT_EQ(o->init_par_request, &a->init_par_request);
      EXPECT_EQ(o->request, &a->request);
      EXPECT_EQ(o->request_copy, static_cast<uint8_t*>(o->data) + 44);
      EXPECT_EQ(a->setup_handle1, o);
    } else {
      const auto* u = static_cast<const NcModuleObj*>(o->user);
      EXPECT_EQ(o->user_size, 424);
      EXPECT_EQ(o->data_size, 4);
      EXPECT_EQ(o->data, user + 424);
      EXPECT_EQ(u->head.nc_obj, o);
      EXPECT_EQ(u->head.size, 336);
      EXPECT_EQ(u->head.obj_type, ncMODULE);
      EXPECT_EQ(u->head.channel, o->channel);
      EXPECT_EQ(u->head.node, module(i / 9)->node);
      EXPECT_EQ(u->err.text_request, 1);
      EXPECT_EQ(u->list_block, list_->module_obj_block);
      EXPECT_EQ(u->area9, list_->area9_10 - 10);
      EXPECT_EQ(o->err_section, &u->err);
    }
    if (i > 0) {
      EXPECT_GT(user, static_cast<const uint8_t*>(chain[i - 1]->user));
    }
  }
  NcObjRecord* trace = chain[27];
  NcObjRecord* global = chain[28];
  EXPECT_EQ(trace->type, ncMULTI_AX_TRACE);
  EXPECT_EQ(global->type, ncNET_GLOBAL_OBJ);
  EXPECT_EQ(trace->module, &list_->global_module);
  EXPECT_EQ(global->module, &list_->global_module);
  EXPECT_EQ(list_->trace_obj, trace);
  const auto* tu = static_cast<const NcMultiAxTraceObj*>(trace->user);
  EXPECT_EQ(tu, list_->trace_user);
  EXPECT_EQ(tu->head.size, 1100);
  EXPECT_EQ(tu->head.obj_type, 11);
  EXPECT_EQ(tu->head.nc_obj, trace);
  EXPECT_EQ(tu->err.text_request, 1);
  EXPECT_EQ(moviq::get_u32le(reinterpret_cast<const uint8_t*>(tu) + 2340),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trace)));
  const auto* ng = static_cast<const ncNET_GLOBAL*>(list_->net_global);
  EXPECT_EQ(global->user, ng);
  EXPECT_EQ(ng->head.nc_obj, global);
  EXPECT_EQ(ng->head.size, 232);
  EXPECT_EQ(ng->head.obj_type, 12);
  EXPECT_EQ(ng->head.man_version, kVersion);
  EXPECT_EQ(ng->err.text_request, 1);
  // The pseudo module record is a copy of the first with the manager's identifiers.
  EXPECT_EQ(list_->global_module.if_code, 0x8001);
  EXPECT_EQ(list_->global_module.trace_ids[ncTRID_IF_INFO], 6000u);
  EXPECT_EQ(list_->global_module.trace_ids[ncTRID_IF_OWN], 180u);
}

TEST_F(NcListBuild, AxisStructuresStartAsSet) {
  install(three_modules(), deployment());
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  const MOVIQAXIS_typ* x1 = axis(0, 1);
  const MOVIQAXIS_typ* v1 = axis(0, 4);
  for (const MOVIQAXIS_typ* a : {x1, v1}) {
    EXPECT_EQ(a->override_a, 10000);
    EXPECT_EQ(a->override_b, 10000);
    EXPECT_EQ(a->value1004, 34);
    EXPECT_EQ(a->err.text_request, 1);
    EXPECT_EQ(a->request.status, 0xFFFE);
  }
  EXPECT_EQ(x1->ctrl_mode, 1);
  EXPECT_EQ(x1->drive_ready, 0);
  EXPECT_EQ(v1->ctrl_mode, 0);
  EXPECT_EQ(v1->drive_ready, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(x1->start_pairs[i].first, 20);
    EXPECT_EQ(x1->start_pairs[i].second, 1);
    EXPECT_EQ(v1->start_pairs[i].first, 10);
    EXPECT_EQ(v1->start_pairs[i].second, 0);
  }
  // The units text into the data record.
  const uint8_t* data = static_cast<const uint8_t*>(obj(0, 1)->data);
  EXPECT_EQ(moviq::get_u32le(data + 0), 3600u);
  EXPECT_EQ(moviq::get_u32le(data + 4), 10u);
  EXPECT_EQ(data[35], 1);
  EXPECT_EQ(moviq::get_u32le(data + 136), 0xFFFFFFFFu);
  // Deployment records and objects point at each other.
  const NcDeplRecord* d = read_->summary.depl;
  EXPECT_EQ(d[0].object, obj(0, 1));
  EXPECT_EQ(obj(0, 1)->depl, &d[0]);
  EXPECT_EQ(obj(0, 1)->mapped, 1);
  EXPECT_EQ(d[2].object, obj(1, 6));
  EXPECT_EQ(d[3].object, obj(2, 0));
  EXPECT_EQ(obj(0, 0)->mapped, 0);

  // Start values after the init-parameter modules: axes only.
  EXPECT_EQ(x1->start_value1024, 0.0f);
  man::nc_obj_init_after_read_initpar_mod(list_);
  EXPECT_EQ(x1->start_value1024, 25.0f);
  EXPECT_EQ(x1->start_value1028, 50.0f);
  EXPECT_EQ(x1->start_value1036, 2000.0f);
  EXPECT_EQ(axis(2, 2)->start_value1036, 2000.0f);
  EXPECT_EQ(v1->start_value1024, 0.0f);
  EXPECT_EQ(v1->start_value1036, 0.0f);
}

TEST_F(NcListBuild, ObjectsWithoutDeploymentNameAreNamedByInterfaceNodeAndChannel) {
  install(three_modules(), deployment());
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  auto name_of = [](const NcObjRecord* o) {
    if (o->type == ncMODULE) return std::string(static_cast<const NcModuleObj*>(o->user)->name);
    return std::string(static_cast<const MOVIQAXIS_typ*>(o->user)->name);
  };
  struct Case {
    uint32_t module, index;
    const char* name;
  } cases[] = {
      {0, 0, "IF1.ST1_Axis1"}, {0, 1, "X1"},     {0, 3, "IF1.ST1_VAxis1"}, {0, 4, "V1"},
      {0, 8, "IF1.ST1"},       {1, 6, "M1"},     {1, 7, "IF1.ST2"},        {1, 2, "IF1.ST2_Axis3"},
      {2, 0, "K1"},            {2, 5, "KPD_A.ST3_VAxis3"}, {2, 6, "KPD_A.ST3"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_of(obj(c.module, c.index)), c.name);
}

TEST_F(NcListBuild, DirectoryListsEveryIdentifierInOrder) {
  install(three_modules(), deployment());
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  const uint8_t* dir = list_->directory;
  const uint32_t entries = 43;  // 2 (6 n + k) + 1
  EXPECT_EQ(moviq::get_u32le(dir + 0), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list_->trace16)));
  EXPECT_EQ(moviq::get_u16le(dir + 4), entries);
  EXPECT_EQ(dir[8], 0xBD);
  EXPECT_EQ(dir[9], 0x37);
  EXPECT_EQ(dir[10], 0x86);
  EXPECT_EQ(dir[11], 0x35);
  EXPECT_EQ(moviq::get_u32le(dir + 12), 0u);
  EXPECT_EQ(moviq::get_u16le(dir + 20), 0x8000);
  EXPECT_EQ(moviq::get_u16le(dir + 22), kVersion);
  EXPECT_EQ(moviq::get_u32le(list_->test_link + 26),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dir)));

  struct Entry {
    uint32_t position, id;
    uint8_t if_kind, if_index, node, kind;
  } expect[] = {
      {0, 6000, 0xFE, 0, 0, 7},
      // IF1 when its first module is reached, then IF1.ST1's twelve entries.
      {1, 1000180, 1, 0, 0xFF, 1},
      {2, 1006000, 1, 0, 0, 7},
      {3, 1001286, 1, 0, 1, 2},
      {6, 1001289, 1, 0, 1, 5},
      {7, 1002414, 1, 0, 1, 2},
      {10, 1002417, 1, 0, 1, 5},
      {11, 1000254, 1, 0, 1, 6},
      {12, 1006001, 1, 0, 1, 7},
      {13, 1006255, 1, 0, 1, 7},
      {14, 1006509, 1, 0, 1, 8},
      {15, 1001290, 1, 0, 2, 2},  // IF1.ST2
      {26, 1006510, 1, 0, 2, 8},
      // IF2 has no nodes; KPD_A and its node follow.
      {27, 1010180, 1, 1, 0xFF, 1},
      {28, 1016000, 1, 1, 0, 7},
      {29, 2000180, 129, 0, 0xFF, 1},
      {30, 2006000, 129, 0, 0, 7},
      {31, 2001294, 129, 0, 3, 2},
      {42, 2006511, 129, 0, 3, 8},
  };
  for (const Entry& e : expect) {
    SCOPED_TRACE(e.position);
    const uint8_t* p = dir + 24 + 12 * e.position;
    EXPECT_EQ(moviq::get_u32le(p), e.id);
    EXPECT_EQ(moviq::get_u16le(p + 4), 0);
    EXPECT_EQ(p[6], e.if_kind);
    EXPECT_EQ(p[7], e.if_index);
    EXPECT_EQ(p[8], e.node);
    EXPECT_EQ(p[9], 0);
    EXPECT_EQ(p[10], e.kind);
    EXPECT_EQ(p[11], 0);
  }
  // The identifiers in the module record, in the record's own order.
  const std::vector<uint32_t> ids(module(0)->trace_ids, module(0)->trace_ids + 15);
  EXPECT_EQ(ids, (std::vector<uint32_t>{6000, 1006000, 1000180, 1000254, 1001286, 1001287, 1001288,
                                        1001289, 1002414, 1002415, 1002416, 1002417, 1006001,
                                        1006255, 1006509}));
  EXPECT_EQ(module(0)->trace_id_base, 1000000u);
  EXPECT_EQ(module(2)->trace_id_base, 2000000u);
}

TEST_F(NcListBuild, InterfaceRecordsAndTheDriveOverIoDescriptor) {
  install(three_modules(), deployment());
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  const auto* r = reinterpret_cast<const NcIfRecord*>(list_->if_records);
  EXPECT_EQ(r[0].id_base, 1000000u);
  EXPECT_EQ(r[0].if_kind, 1);
  EXPECT_EQ(r[0].node_count, 2);
  EXPECT_EQ(r[1].if_index, 1);
  EXPECT_EQ(r[1].node_count, 0);
  EXPECT_EQ(r[2].id_base, 2000000u);
  EXPECT_EQ(r[2].if_kind, 129);
  EXPECT_EQ(r[2].node_count, 1);
  const KpdNcCfg& k = list_->kpd_cfg[0];
  EXPECT_EQ(r[2].kpd_if, k.ifs);
  EXPECT_EQ(k.if_count, 1);
  EXPECT_EQ(k.node_count, 1);
  EXPECT_EQ(k.task_class, 1);
  EXPECT_EQ(k.sys_time, &list_->sys_time_us);
  EXPECT_EQ(k.ifs->node_count, 1);
  EXPECT_EQ(k.ifs->nodes[0].node_number, 3);
  EXPECT_EQ(k.ifs->broadcast_size, 10);
  EXPECT_EQ(list_->kpd_cfg[1].if_count, 0);
}

// An axis structure given as application variable is used only when it is
// one element of exactly 1228 bytes; otherwise the list gives the axis its
// own structure and the variable is not touched.
TEST(NcListAppVariable, UsedOnlyOfTheRightSize) {
  struct Case {
    uint32_t size, dimension;
    bool used;
  } cases[] = {{1228, 1, true}, {1224, 1, false}, {1232, 1, false}, {1228, 2, false}};
  NcCfgSpec plan = three_modules();
  plan.bytes = {{ncCFG_APP_VARIABLES, 1}};
  uint32_t own_size = 0;
  {
    oz::Controller controller;
    install(controller, plan, deployment());
    BuiltList b;
    b.build();
    own_size = b.layout.size;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size * 10 + c.dimension);
    oz::Controller controller;
    install(controller, plan, deployment());
    auto* variable = static_cast<uint8_t*>(controller.add_variable("X1", c.size, c.dimension));
    std::memset(variable, 0x5A, c.size);  // size: all elements together
    BuiltList b;
    b.build();
    ASSERT_EQ(b.result, man::ncLIST_OK);
    NcObjRecord* x1 = &b.list->first_module->first_object[1];
    const auto* a = static_cast<const MOVIQAXIS_typ*>(x1->user);
    if (c.used) {
      EXPECT_EQ(b.layout.size, own_size - 1228);
      EXPECT_EQ(x1->user, variable);
      // Zeroed, then initialised in place.
      EXPECT_EQ(a->nc_obj, x1);
      EXPECT_EQ(a->size, 1228);
      EXPECT_EQ(std::string(a->name), "X1");
      EXPECT_EQ(variable[12], 0);
      EXPECT_EQ(a->plcopen_state, 0);
      // The data record stays in the list.
      const uint8_t* data = static_cast<const uint8_t*>(x1->data);
      EXPECT_GE(data, reinterpret_cast<const uint8_t*>(b.list));
      EXPECT_LT(data, reinterpret_cast<const uint8_t*>(b.list) + b.layout.size);
      EXPECT_EQ(moviq::get_u32le(data), 3600u);
    } else {
      EXPECT_EQ(b.layout.size, own_size);
      EXPECT_NE(x1->user, variable);
      EXPECT_EQ(x1->data, static_cast<uint8_t*>(x1->user) + 1228);
      EXPECT_EQ(a->size, 1228);
      for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(variable[i], 0x5A) << i;
    }
  }
}

TEST(NcListNetworkInit, TheModeDecidesTheManagerState) {
  struct Case {
    uint8_t mode;
    uint8_t state, requested, phase;
  } cases[] = {{0, ncMAN_INIT_REQUESTED, 1, 1}, {2, ncMAN_INIT_REQUESTED, 1, 1}, {3, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    oz::Controller controller;
    NcCfgSpec plan = three_modules(false);
    plan.net_init_mode = c.mode;
    install(controller, plan, {});
    BuiltList b;
    b.build();
    ASSERT_EQ(b.result, man::ncLIST_OK);
    const NcList* list = b.list;
    const auto* ng = static_cast<const ncNET_GLOBAL*>(list->net_global);
    EXPECT_EQ(list->man_state, c.state);
    EXPECT_EQ(ng->basis_init_requested, c.requested);
    EXPECT_EQ(ng->net_phase, c.phase);
    EXPECT_EQ(list->network_init.basis_off, c.mode == 0 ? 1 : 0);
    EXPECT_EQ(list->network_init.mode2, c.mode == 2 ? 1 : 0);
    // The module's NetworkInit flags go into its axes.
    const NcModRecord* m = list->first_module;
    EXPECT_EQ(m->network_init.flags & 1, c.mode == 0 ? 0 : 1);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(static_cast<const MOVIQAXIS_typ*>(m->first_object[k].user)->network_init_flags,
                m->network_init.flags);
    }
  }
}

// The two switches of the drives' operating-system transfer: off unless
// their byte is set; any value but 0 switches on.
TEST(NcListStartupSwitches, ComeFromTheirConfigurationBytes) {
  struct Case {
    uint8_t reset_byte, broadcast_byte;
    uint8_t reset, broadcast;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {2, 0xFF, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reset_byte * 1000 + c.broadcast_byte);
    oz::Controller controller;
    NcCfgSpec plan = three_modules(false);
    plan.bytes = {{ncCFG_SW_RESET_AFTER_DL, c.reset_byte},
                  {ncCFG_NCSYS_DL_BROADCAST, c.broadcast_byte}};
    install(controller, plan, {});
    BuiltList b;
    b.build();
    ASSERT_EQ(b.result, man::ncLIST_OK);
    EXPECT_EQ(b.list->startup.sw_reset_after_dl, c.reset);
    EXPECT_EQ(b.list->startup.ncsys_dl_broadcast, c.broadcast);
    EXPECT_EQ(b.list->cfg_byte21, 0);  // the neighbours are other bytes
    EXPECT_EQ(b.list->startup.live_sign_check, 0);
  }
}

TEST(NcListTrace, MoreThan65535EntriesUseThe32BitLayout) {
  struct Case {
    bool big;
    bool layout32;
    uint32_t entries;
  } cases[] = {{false, false, 65535}, {true, true, 3 * 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.big);
    oz::Controller controller;
    NcCfgSpec plan = three_modules(false);
    plan.trace_per_module = 30000;
    plan.big_trace = c.big;
    install(controller, plan, {});
    BuiltList b;
    b.build();
    ASSERT_EQ(b.result, man::ncLIST_OK);
    const NcList* list = b.list;
    EXPECT_EQ(list->trace_entries, c.entries);
    const uint8_t* dir = list->directory;
    const auto* ng = static_cast<const ncNET_GLOBAL*>(list->net_global);
    const auto address = [](const void* p) {
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    };
    const uint8_t* trace = reinterpret_cast<const uint8_t*>(list) + b.layout.trace;
    EXPECT_EQ(b.layout.if_records - b.layout.trace, (c.layout32 ? 28u : 16u) + 20 * c.entries);
    if (c.layout32) {
      EXPECT_EQ(list->trace32, trace);
      EXPECT_EQ(list->trace16, nullptr);
      EXPECT_EQ(moviq::get_u32le(dir + 0), 0u);
      EXPECT_EQ(moviq::get_u32le(dir + 12), address(trace));
      EXPECT_EQ(moviq::get_u32le(dir + 16), 43u);
      EXPECT_EQ(moviq::get_u32le(list->test_link + 38), address(dir));
      EXPECT_EQ(ng->trace_state, 1);
    } else {
      EXPECT_EQ(list->trace16, trace);
      EXPECT_EQ(moviq::get_u32le(dir + 0), address(trace));
      EXPECT_EQ(moviq::get_u16le(dir + 4), 43);
      EXPECT_EQ(moviq::get_u32le(list->test_link + 26), address(dir));
      EXPECT_EQ(ng->trace_state, 0);
    }
  }
}

TEST_F(NcListBuild, ModuleWithoutDeploymentStillHasItsObjects) {
  install(three_modules(false), {});
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(module(i)->used_channels, 0);
    for (uint32_t k = 0; k < 9; ++k) {
      EXPECT_NE(obj(i, k)->user, nullptr);
      EXPECT_EQ(obj(i, k)->mapped, 0);
    }
  }
}

TEST_F(NcListBuild, AnInvalidNetworkInitOfAnAxisBecomesTheModulesConfigurationError) {
  std::vector<XmlAttrs> objects = deployment();
  objects[0].push_back({"NetworkInit", "Sometimes"});
  install(three_modules(), objects);
  build();
  ASSERT_EQ(result_, man::ncLIST_OK);
  EXPECT_EQ(module(0)->cfg_error, 32167);
  EXPECT_NE(module(0)->network_init.flags & 0x80, 0);
  EXPECT_EQ(module(1)->cfg_error, 0);
}

// ---- simulation ----

class SimulationRecord : public NcListBuild {
 protected:
  void with(const char* x1_kind, const char* v1_kind) {
    std::vector<XmlAttrs> objects = deployment();
    if (x1_kind != nullptr) objects[0].push_back({"VantorSimulation", x1_kind});
    if (v1_kind != nullptr) objects[1].push_back({"VantorSimulation", v1_kind});
    install(three_modules(), objects);
    build();
    ASSERT_EQ(result_, man::ncLIST_OK);
  }
};

TEST_F(SimulationRecord, ASimulatedChannelBecomesANodeOfTheSimulationInterface) {
  with("STANDARD", "STANDARD");
  EXPECT_EQ(man::Init_SIM_NcCfg(list_), 0);
  EXPECT_EQ(module(0)->cfg_error, 0);
  EXPECT_EQ(module(0)->sim_channels, 1);
  EXPECT_EQ(module(0)->channels[1].sim_kind, ncSIM_STANDARD);
  EXPECT_EQ(module(0)->if_kind, 2);
  EXPECT_EQ(module(0)->sim_class, 1);
  EXPECT_EQ(module(1)->if_kind, 0);
  EXPECT_EQ(axis(0, 1)->sim_kind, ncSIM_STANDARD);
  const KpdNcCfg& s = list_->sim_cfg;
  EXPECT_EQ(s.if_count, 1);
  EXPECT_EQ(s.node_count, 1);
  EXPECT_EQ(s.task_class, 1);
  ASSERT_NE(s.ifs, nullptr);
  EXPECT_EQ(s.ifs->broadcast_size, 1488);
  EXPECT_EQ(s.ifs->node_count, 1);
  EXPECT_EQ(s.ifs->nodes[0].node_number, 1 * 256 + 1);
  uint8_t kind = 0xFF;
  EXPECT_EQ(man::Test_SIM_NcObj(module(0), obj(0, 1), &kind), 1);
  EXPECT_EQ(kind, ncSIM_STANDARD);
  EXPECT_EQ(man::Test_SIM_NcObj(module(0), obj(0, 0), &kind), 0);
}

TEST(SimulationConfiguration, Errors) {
  struct Case {
    const char* x1;
    const char* v1;
    uint16_t error;
  } cases[] = {{"STANDARD", "COMPLETE", 32495}, {"OFF", nullptr, 32494}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    oz::Controller controller;
    std::vector<XmlAttrs> objects = deployment();
    objects[0].push_back({"VantorSimulation", c.x1});
    if (c.v1 != nullptr) objects[1].push_back({"VantorSimulation", c.v1});
    install(controller, three_modules(), objects);
    BuiltList b;
    b.build();
    ASSERT_EQ(b.result, man::ncLIST_OK);
    EXPECT_EQ(man::Init_SIM_NcCfg(b.list), 0);
    EXPECT_EQ(b.list->first_module->cfg_error, c.error);
    EXPECT_EQ(b.list->first_module->cfg_error_info, 2);  // channel 2
  }
}

TEST_F(SimulationRecord, NoMemoryForTheBlock) {
  with("STANDARD", nullptr);
  controller_.inject_fault("memory");
  EXPECT_EQ(man::Init_SIM_NcCfg(list_), 10530);
  const std::vector<fixtures::LogLine> expected = {
      {10560, 672 + 1520, 1, "SM_malloc SIM_NcCfg memory"}};
  EXPECT_EQ(fixtures::log_lines(controller_), expected);
  EXPECT_EQ(list_->sim_cfg.ifs, nullptr);
}

TEST_F(SimulationRecord, NothingSimulatedNeedsNoBlock) {
  with(nullptr, nullptr);
  controller_.inject_fault("memory");
  EXPECT_EQ(man::Init_SIM_NcCfg(list_), 0);
  EXPECT_EQ(list_->sim_cfg.if_count, 0);
}

// ---- the small list of the other manager tests ----

TEST(NcListFixture, IsTheListBuildsOwnList) {
  fixtures::NcListFixture nc({{0x8001, 2, 0}, {0x8001, 1, 0}, {0x8081, 4, 0}});
  EXPECT_EQ(nc.list()->module_count, 3);
  EXPECT_EQ(nc.module(0)->node, 2);
  EXPECT_EQ(nc.module(1), nc.list()->first_module);  // node 1 sorts first
  EXPECT_EQ(nc.module(2)->if_code, 0x8081);
  NcObjRecord* v = nc.object(2, ncV_AXIS, 1);
  EXPECT_EQ(v->type, ncV_AXIS);
  EXPECT_EQ(v->channel, 1);
  EXPECT_EQ(nc.axis(2, ncV_AXIS, 1)->nc_obj, v);
  EXPECT_EQ(std::string(nc.axis(2, ncV_AXIS, 1)->name), "KPD0.ST4_VAxis2");
  NcDeplRecord* d = nc.add_depl(v, "ipv");
  EXPECT_EQ(d->object, v);
  EXPECT_EQ(v->depl, d);
  EXPECT_EQ(nc.list()->depl_count, 1u);
}

}  // namespace
