// Cyclic data channels of the default cell in the virtual controller, with
// the function-block library added: an application program in the 10 ms
// class sets up a write channel and a read channel of the same drive ParID
// (the drive's user I4 variable), once with the Execute blocks (the
// library's cyclic processing copies) and once with the Enable blocks (the
// blocks copy on every call, the read one in every record). Each cycle the
// application writes a new value, and that value comes back from the
// simulated drive in the read channel a few cycles later.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint16_t kUserI4a = 584;     // drive: user I4 variable 1
constexpr uint16_t kUserI4b = 585;     // drive: user I4 variable 2
constexpr uint16_t kTypeI32 = 4;

// The block the loaded library exports under `name`.
template <class F>
F bind(const char* name) {
  void* address = nullptr;
  EXPECT_EQ(sysSymFindByName(name, &address), 0) << name;
  return reinterpret_cast<F>(address);
}

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  bool enable_blocks = false;
  int32_t out = 0;      // written to the drive
  int32_t in = 0;       // read back
  int32_t in_moved = 0;  // the read block's second data address
  MC_ZK_InitCyclicWrite_typ init_write{};
  MC_ZK_InitCyclicRead_typ init_read{};
  MC_ZK_CyclicWrite_typ write{};
  MC_ZK_CyclicRead_typ read{};
  decltype(&MC_ZK_InitCyclicWrite) init_write_fn = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read_fn = nullptr;
  decltype(&MC_ZK_CyclicWrite) write_fn = nullptr;
  decltype(&MC_ZK_CyclicRead) read_fn = nullptr;

  void init() {
    init_write_fn = bind<decltype(init_write_fn)>("MC_ZK_InitCyclicWrite");
    init_read_fn = bind<decltype(init_read_fn)>("MC_ZK_InitCyclicRead");
    write_fn = bind<decltype(write_fn)>("MC_ZK_CyclicWrite");
    read_fn = bind<decltype(read_fn)>("MC_ZK_CyclicRead");
  }
  void cyclic() {
    if (axis == nullptr) return;
    ++out;  // a new value every cycle
    if (!enable_blocks) {
      init_write.Axis = axis;
      init_write.ParID = kUserI4a;
      init_write.DataAddress = &out;
      init_write.DataType = kTypeI32;
      init_write.Execute = 1;
      init_write_fn(&init_write);
      init_read.Axis = axis;
      init_read.ParID = kUserI4a;
      init_read.DataAddress = &in;
      init_read.DataType = kTypeI32;
      init_read.Mode = 0;
      init_read.Execute = 1;
      init_read_fn(&init_read);
      return;
    }
    write.Axis = axis;
    write.ParID = kUserI4b;
    write.DataAddress = &out;
    write.DataType = kTypeI32;
    write.Enable = 1;
    write_fn(&write);
    read.Axis = axis;
    read.ParID = kUserI4b;
    read.DataType = kTypeI32;
    read.Mode = 1;
    read.Enable = 1;
    read_fn(&read);
  }
};

class CellCyclicChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::cell_store("channels", "project.cfg", "deliverable moviqman\n",
                                                  "deliverable moviqman\ndeliverable moviq_mc\n");
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "Channels", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.read_fn, nullptr);
    for (const NcModRecord* m = list_->first_module; m != nullptr && obj_ == nullptr; m = m->next) {
      for (NcObjRecord* o = m->first_object; o != nullptr && o->module == m; o = o->next) {
        if (o->type == ncAXIS && o->mc_obj != nullptr && o->user != nullptr) {
          axis_ = static_cast<MOVIQAXIS_typ*>(o->user);
          obj_ = static_cast<mc::McObj*>(o->mc_obj);
          break;
        }
      }
    }
    ASSERT_NE(obj_, nullptr);
    ASSERT_TRUE(controller_->run_until(
        [this] { return obj_->startup_done != 0 && obj_->mc_mod->telegram_setup_done != 0; },
        5000000))
        << "McInitState " << obj_->McInitState << "\n"
        << controller_->logbook_text();
  }

  // Runs the application's cycles and checks that the value read back
  // follows the value written with a bounded lag, every cycle.
  void follow(const int32_t* in, int cycles) {
    // A freshly confirmed entry reaches its variable with the next arrival
    // of its record.
    ASSERT_TRUE(controller_->run_until([in] { return *in != 0; }, 100000));
    int changed = 0;
    int32_t last = *in;
    for (int i = 0; i < cycles; ++i) {
      ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 1));
      EXPECT_GT(*in, 0) << i;
      EXPECT_LE(*in, app_.out) << i;
      EXPECT_GE(*in, app_.out - 8) << i << ": the drive's answer lags too far";
      if (*in != last) ++changed;
      last = *in;
    }
    EXPECT_GE(changed, cycles / 2) << "the value came back in most cycles";
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
  MOVIQAXIS_typ* axis_ = nullptr;
  mc::McObj* obj_ = nullptr;
};

TEST_F(CellCyclicChannels, ExecuteBlocksHandTheCopyingToTheLibrary) {
  app_.axis = axis_;
  ASSERT_TRUE(controller_->run_until(
      [this] {
        return (app_.init_write.Done != 0 || app_.init_write.Error != 0) &&
               (app_.init_read.Done != 0 || app_.init_read.Error != 0);
      },
      2000000));
  ASSERT_EQ(app_.init_write.Error, 0) << app_.init_write.ErrorID;
  ASSERT_EQ(app_.init_read.Error, 0) << app_.init_read.ErrorID;
  EXPECT_EQ(app_.init_write.EntrySize, 4);
  const mc::McMod* mod = obj_->mc_mod;
  EXPECT_EQ(mod->write_slots[app_.init_write.SlotIndex].par_id, kUserI4a);
  EXPECT_EQ(mod->write_slots[app_.init_write.SlotIndex].source, &app_.out);
  EXPECT_EQ(mod->cycl_lock, 0);
  EXPECT_EQ(obj_->par_list_lock, 0);
  follow(&app_.in, 40);
}

TEST_F(CellCyclicChannels, EnableBlocksCopyOnEveryCallAndReadInEveryRecord) {
  app_.enable_blocks = true;
  int32_t moved = 0;
  app_.read.DataAddress = &app_.in;
  app_.axis = axis_;
  ASSERT_TRUE(controller_->run_until(
      [this] {
        return (app_.write.Valid != 0 || app_.write.Error != 0) &&
               (app_.read.Valid != 0 || app_.read.Error != 0);
      },
      2000000));
  ASSERT_EQ(app_.write.Error, 0) << app_.write.ErrorID;
  ASSERT_EQ(app_.read.Error, 0) << app_.read.ErrorID;
  EXPECT_EQ(app_.write.Busy, 1);
  follow(&app_.in, 40);
  // A new data address moves the copying there; the old one keeps its value.
  app_.read.DataAddress = &moved;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  const int32_t old = app_.in;
  follow(&moved, 20);
  EXPECT_EQ(app_.in, old);
  // Enable FALSE: the blocks go quiet, the slots stay, the drive keeps the
  // last value written.
  app_.write.Enable = 0;
  app_.read.Enable = 0;
  app_.enable_blocks = false;
  app_.axis = nullptr;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 1));
  app_.write_fn(&app_.write);
  app_.read_fn(&app_.read);
  EXPECT_EQ(app_.write.Valid, 0);
  EXPECT_EQ(app_.read.Busy, 0);
  const mc::McMod* mod = obj_->mc_mod;
  EXPECT_EQ(mod->write_slots[app_.write.SlotIndex].par_id, kUserI4b);
  EXPECT_EQ(mod->write_slots[app_.write.SlotIndex].source, nullptr);
}

}  // namespace
