// The default cell with the function-block library added to its project, in
// the virtual controller: the library starts at init phase 1 after the
// manager has built its NcList at phase 0 (also when the project lists the
// library first), its McList has the size of its formula, its per-cycle
// functions are called every manager cycle, and its exit clears the
// callbacks, then the object links, then frees the McList.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "exit_watch.h"
#include "mc_list.h"
#include "moviq/byte_access.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

// The cell's project with the library added before or after the manager.
std::string cell_store_with_library(const std::string& name, bool library_first) {
  const std::string manager = "deliverable moviqman\n";
  const std::string library = "deliverable moviq_mc\n";
  return cfgtest::cell_store(name, "project.cfg", manager,
                             library_first ? library + manager : manager + library);
}

// The library's per-cycle functions, counted on their way from the manager.
using BeginFn = void (*)(uint32_t);
BeginFn g_begin = nullptr;
uint32_t g_begin_calls = 0;
uint32_t g_begin_arg = 0;
void counted_begin(uint32_t arg) {
  ++g_begin_calls;
  g_begin_arg = arg;
  g_begin(arg);
}

struct Cell {
  std::unique_ptr<oz::Controller> controller;
  NcList* list = nullptr;
  uint32_t manager_cycles = 0;

  explicit Cell(const std::string& store) {
    std::string error;
    controller = oz::Controller::load_store(store, &error);
    EXPECT_NE(controller, nullptr) << error;
    if (controller == nullptr) return;
    controller->add_program(1, "CycleCount", [this] { ++manager_cycles; });
    controller->boot();
    EXPECT_TRUE(controller->init_failures().empty());
    list = cfgtest::published_list(*controller);
  }
  bool library_logged_a_failure() const {
    for (const oz::LogEntry& e : controller->logbook()) {
      if (e.event == 29498 || e.event == 29499) return true;
    }
    return false;
  }
};

// The McList size by the formula, from what the NcList holds.
uint32_t formula_size(const NcList* list) {
  uint32_t modules = 0, channels = 0, can_modules = 0, can_nets = 0, other_nets = 0;
  for (const NcModRecord* m = list->first_module; m != nullptr && modules < list->module_count;
       m = m->next, ++modules) {
    channels += m->used_channels < ncMOD_CHANNELS ? m->used_channels : ncMOD_CHANNELS;
    uint32_t& nets = m->if_code == mc::mcIF_CAN ? can_nets : other_nets;
    if (m->if_code == mc::mcIF_CAN) ++can_modules;
    if (m->if_index + 1u > nets) nets = m->if_index + 1u;
  }
  return 104 + 24 * modules + 14416 * channels + 448 + 1616 + 172 * can_nets + 4 * other_nets +
         16 * can_modules + 136388;
}

TEST(CellWithLibrary, StartsAfterTheManagerRunsEveryCycleAndExitsInOrder) {
  Cell cell(cell_store_with_library("after", false));
  ASSERT_NE(cell.list, nullptr);
  NcList* list = cell.list;
  EXPECT_FALSE(cell.library_logged_a_failure()) << cell.controller->logbook_text();
  ASSERT_NE(list->cycle_begin_fn, nullptr);
  ASSERT_NE(list->tc_fn, nullptr);
  ASSERT_EQ(list->cycle_begin_arg, list->tc_arg);
  auto* ml = reinterpret_cast<mc::McList*>(static_cast<uintptr_t>(list->cycle_begin_arg));
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(ml->length, formula_size(list));
  EXPECT_EQ(ml->module_count, list->module_count);

  // Every axis and virtual axis of a served channel is linked both ways and
  // gives the manager its axis state.
  NcObjRecord* watched = nullptr;
  int linked = 0;
  for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    for (NcObjRecord* o = m->first_object; o != nullptr && o->module == m; o = o->next) {
      if (o->type != ncAXIS && o->type != ncV_AXIS) continue;
      if (o->channel >= m->used_channels) continue;
      auto* obj = static_cast<mc::McObj*>(o->mc_obj);
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(obj->nc_obj, o);
      void* state = nullptr;
      std::memcpy(&state, static_cast<uint8_t*>(o->data) + 20, sizeof state);
      EXPECT_EQ(state, &obj->PLCopenAxisState);
      ++linked;
      if (watched == nullptr && o->type == ncAXIS) watched = o;
    }
  }
  EXPECT_GE(linked, 4);  // two drives, an axis and a virtual axis each
  ASSERT_NE(watched, nullptr);

  // The manager calls the library's begin function once per manager cycle.
  g_begin = reinterpret_cast<BeginFn>(list->cycle_begin_fn);
  g_begin_calls = 0;
  list->cycle_begin_fn = reinterpret_cast<void*>(&counted_begin);
  const uint32_t cycles_before = cell.manager_cycles;
  ASSERT_TRUE(cell.controller->run_cycles(1, 50));
  EXPECT_EQ(g_begin_calls, cell.manager_cycles - cycles_before);
  EXPECT_GE(g_begin_calls, 50u);
  EXPECT_EQ(g_begin_arg, moviq::address_word(ml));
  list->cycle_begin_fn = reinterpret_cast<void*>(g_begin);

  // Switching the controller off runs the library's exit before the
  // manager's.
  mctest::ExitWatch w;
  ASSERT_TRUE(mctest::start_exit_watch(&w, list, watched, ml));
  cell.controller.reset();
  mctest::stop_exit_watch(&w, false);
  EXPECT_EQ(mctest::exit_order_faults(w), "");
}

TEST(CellWithLibrary, ListedBeforeTheManagerItStillStartsOnTheManagersNcList) {
  Cell cell(cell_store_with_library("first", true));
  ASSERT_NE(cell.list, nullptr);
  EXPECT_FALSE(cell.library_logged_a_failure()) << cell.controller->logbook_text();
  ASSERT_NE(cell.list->cycle_begin_fn, nullptr);
  auto* ml = reinterpret_cast<mc::McList*>(static_cast<uintptr_t>(cell.list->cycle_begin_arg));
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(ml->length, formula_size(cell.list));
  EXPECT_TRUE(cell.controller->run_cycles(1, 10));
}

}  // namespace
