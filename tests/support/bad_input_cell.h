// Bad inputs from an application program, in the virtual controller: the
// main job's project (both axes with a position period, their drives in
// complete simulation) without its program, and a test program in the
// 10 ms task class that calls one block on the first axis (or the axis a
// test boots with), powered and at standstill, with the first drive's
// virtual axis (or the test's master) as master where a block takes one. A case is one block instance filled with good values and one
// bad input; `expect_refused` checks that the block refuses it with its
// error at once, that the axis neither moves nor changes its state, and
// that the block is ready again once its trigger falls.
//
// Needs FIRST_MOTION_PROJECT, the built main-job project folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace badinput {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint32_t kAxActVelocity = 1108;
constexpr uint32_t kAxActPosition = 1104;  // i32, drive units
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint16_t kRangeError = mc::mcERR_INVALID_INPUT;  // 29217

inline const std::initializer_list<float> kNonFinite = {kNaN, kInf, -kInf};

// What a block shows after a call.
struct Outputs {
  uint8_t done = 0;  // Done, InVelocity, InGear, InSync, Enabled, Valid, InOperation, Ready,
                     // Status or Active
  uint8_t busy = 0;
  uint8_t error = 0;
  uint16_t error_id = 0;
};

template <class T>
Outputs outputs_of(const T& p) {
  Outputs o;
  if constexpr (requires { p.Done; }) {
    o.done = p.Done;
  } else if constexpr (requires { p.InVelocity; }) {
    o.done = p.InVelocity;
  } else if constexpr (requires { p.InGear; }) {
    o.done = p.InGear;
  } else if constexpr (requires { p.InSync; }) {
    o.done = p.InSync;
  } else if constexpr (requires { p.Enabled; }) {
    o.done = p.Enabled;
  } else if constexpr (requires { p.Valid; }) {
    o.done = p.Valid;
  } else if constexpr (requires { p.InOperation; }) {
    o.done = p.InOperation;
  } else if constexpr (requires { p.Ready; }) {
    o.done = p.Ready;
  } else if constexpr (requires { p.Status; }) {
    o.done = p.Status;
  } else {
    o.done = p.Active;
  }
  if constexpr (requires { p.Busy; }) o.busy = p.Busy;
  o.error = p.Error;
  o.error_id = p.ErrorID;
  return o;
}

template <class T>
void set_trigger(T& p, uint8_t value) {
  if constexpr (requires { p.Execute; }) {
    p.Execute = value;
  } else {
    p.Enable = value;
  }
}

// The test program: the block under test, called once per cycle, and
// MC_Power keeping the axis on.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  MOVIQAXIS_typ* master = nullptr;
  void (*power)(MC_Power_typ*) = nullptr;
  MC_Power_typ pwr{};
  std::function<void()> background;  // called before the block, e.g. a coupling
  std::function<void()> block;

  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(axis->nc_obj->mc_obj); }
  uint16_t state() const { return obj()->PLCopenAxisState; }
  void init() { power = bind_block<decltype(power)>("MC_Power"); }
  void cyclic() {
    if (axis == nullptr || power == nullptr) return;
    pwr.Axis = axis;
    power(&pwr);
    if (background) background();
    if (block) block();
  }
};

// One bad input of one block: the instance filled with good values, the
// one input set to the bad value, the error the block must end with.
struct Case {
  std::string name;
  std::function<void(App&)> start;    // sets the instance up and the trigger TRUE
  std::function<Outputs()> outputs;
  std::function<void()> release;      // the trigger FALSE
  uint16_t error;
};

// The axis inputs of a block: its axis or slave is the test's axis, its
// master the virtual axis.
template <class T>
void set_axes(T& p, const App& app) {
  if constexpr (requires { p.Axis; }) p.Axis = app.axis;
  if constexpr (requires { p.Slave; }) p.Slave = app.axis;
  if constexpr (requires { p.Master; }) p.Master = app.master;
}

// A case whose instance `prepare` fills from the test program, the bad
// value included; the trigger is set after it. `symbol` is the block's
// exported name.
template <class T>
Case make_case(const std::string& name, const std::string& symbol, uint16_t error,
               std::function<void(T&, const App&)> prepare) {
  auto instance = std::make_shared<T>();
  Case c;
  c.name = name;
  c.error = error;
  c.start = [instance, prepare, symbol](App& app) {
    *instance = T{};
    prepare(*instance, app);
    set_trigger(*instance, 1);
    auto fn = bind_block<void (*)(T*)>(symbol.c_str());
    app.block = [fn, instance] { fn(instance.get()); };
  };
  c.outputs = [instance] { return outputs_of(*instance); };
  c.release = [instance] { set_trigger(*instance, 0); };
  return c;
}

// A case whose instance `fill` sets up (axes already set), the bad value
// included. `symbol` is the block's exported name.
template <class T>
Case custom_case(const std::string& name, const std::string& symbol, uint16_t error,
                 std::function<void(T&, const App&)> fill) {
  return make_case<T>(name, symbol, error, [fill](T& p, const App& app) {
    set_axes(p, app);
    fill(p, app);
  });
}

// A case on the axis alone: `setup` fills the instance (its Axis, where it
// has one, is the test's axis). `block` is the exported name, optionally
// followed by a blank and what tells the case apart.
template <class T>
Case setup_case(const std::string& block, const std::string& what, uint16_t error,
                std::function<void(T&)> setup) {
  return make_case<T>(block + " " + what, block.substr(0, block.find(' ')), error,
                      [setup](T& p, const App& app) {
                        if constexpr (requires { p.Axis; }) p.Axis = app.axis;
                        setup(p);
                      });
}

// How a case's bad value reads in its name.
template <class V>
std::string value_text(const V& value) {
  if constexpr (std::is_pointer_v<V>) {
    return value == nullptr ? "0" : "set";
  } else if constexpr (requires { value.IOSlot; value.IONumber; }) {
    return std::to_string(value.IOSlot) + "." + std::to_string(value.IONumber);
  } else {
    return std::to_string(value);
  }
}

// The instance filled with good values, one input set to the bad value.
// `block` is the exported name, optionally followed by a blank and what
// tells the case apart.
template <class T, class V>
Case block_case(const std::string& block, const char* input, V T::*field, V value,
                uint16_t error, std::function<void(T&)> good) {
  return custom_case<T>(block + " " + input + "=" + value_text(value),
                        block.substr(0, block.find(' ')), error,
                        [field, value, good](T& p, const App&) {
                          good(p);
                          p.*field = value;
                        });
}

// The same bad value for each input of a block.
template <class T, class V = float>
void add_cases(std::vector<Case>& out, const std::string& block,
               std::initializer_list<std::pair<const char*, V T::*>> inputs,
               std::initializer_list<V> values, uint16_t error,
               const std::function<void(T&)>& good) {
  for (const auto& [name, field] : inputs) {
    for (V v : values) out.push_back(block_case<T, V>(block, name, field, v, error, good));
  }
}

// The cell's speed and ramps for a move of the test's axis.
constexpr float kSpeed = 10000.0f;  // units/s
constexpr float kRamp = 250000.0f;  // units/s^2

// Good inputs of a move block that starts from `here` (user units): a
// target or distance of 1000 units, the cell's speed and ramps, and for
// the trigger-stop blocks trigger input 20 with a rest distance.
template <class T>
void good_move(T& p, float here) {
  if constexpr (requires { p.Position; }) p.Position = here + 1000.0f;
  if constexpr (requires { p.Distance; }) p.Distance = 1000.0f;
  if constexpr (requires { p.Velocity; }) p.Velocity = kSpeed;
  if constexpr (requires { p.Acceleration; }) p.Acceleration = kRamp;
  p.Deceleration = kRamp;
  if constexpr (requires { p.RestDistance; }) {
    p.TriggerInput[0] = 20;
    p.RestDistance = 100.0f;
  }
}

// The same bad value for each input of a move block started from `here`,
// refused with 29217.
template <class T>
void move_cases(std::vector<Case>& out, const char* block,
                std::initializer_list<std::pair<const char*, float T::*>> inputs,
                std::initializer_list<float> values, float here) {
  add_cases<T>(out, block, inputs, values, kRangeError, [here](T& p) { good_move(p, here); });
}

// Each input of MC_MoveAbsolute, MC_MoveAdditive and MC_MoveVelocity that
// is no number or infinite.
inline void non_finite_move_cases(std::vector<Case>& cases, float here) {
  using Abs = MC_MoveAbsolute_typ;
  using Add = MC_MoveAdditive_typ;
  using Vel = MC_MoveVelocity_typ;
  move_cases<Abs>(cases, "MC_MoveAbsolute",
                  {{"Position", &Abs::Position}, {"Velocity", &Abs::Velocity},
                   {"Acceleration", &Abs::Acceleration}, {"Deceleration", &Abs::Deceleration}},
                  kNonFinite, here);
  move_cases<Add>(cases, "MC_MoveAdditive",
                  {{"Distance", &Add::Distance}, {"Velocity", &Add::Velocity},
                   {"Acceleration", &Add::Acceleration}, {"Deceleration", &Add::Deceleration}},
                  kNonFinite, here);
  move_cases<Vel>(cases, "MC_MoveVelocity",
                  {{"Velocity", &Vel::Velocity}, {"Acceleration", &Vel::Acceleration},
                   {"Deceleration", &Vel::Deceleration}},
                  kNonFinite, here);
}

// The moves of the same blocks that could never end: a target move needs
// a positive velocity, acceleration and deceleration; a velocity move may
// run at 0, but not at a negative velocity, and it needs its ramps.
inline void endless_move_cases(std::vector<Case>& cases, float here) {
  using Abs = MC_MoveAbsolute_typ;
  using Add = MC_MoveAdditive_typ;
  using Vel = MC_MoveVelocity_typ;
  move_cases<Abs>(cases, "MC_MoveAbsolute",
                  {{"Velocity", &Abs::Velocity}, {"Acceleration", &Abs::Acceleration},
                   {"Deceleration", &Abs::Deceleration}},
                  {0.0f, -kSpeed}, here);
  move_cases<Add>(cases, "MC_MoveAdditive",
                  {{"Velocity", &Add::Velocity}, {"Acceleration", &Add::Acceleration},
                   {"Deceleration", &Add::Deceleration}},
                  {0.0f, -kSpeed}, here);
  move_cases<Vel>(cases, "MC_MoveVelocity", {{"Velocity", &Vel::Velocity}}, {-kSpeed}, here);
  move_cases<Vel>(cases, "MC_MoveVelocity",
                  {{"Acceleration", &Vel::Acceleration}, {"Deceleration", &Vel::Deceleration}},
                  {0.0f, -kSpeed}, here);
}

class BadInputCell : public ::testing::Test {
 protected:
  void SetUp() override { boot("bad_input", "gAxis01", "gVAxis01"); }
  // Boots the project (its store in the scratch folders `store_name`_...)
  // with the test program on the axis `axis`, `master` the master where a
  // block takes one, and switches `axis` on.
  void boot(const char* store_name, const char* axis, const char* master) {
    boot_store(cfgtest::project_store_without(store_name, FIRST_MOTION_PROJECT,
                                              "program motion 3 first_motion.so\n"),
               axis, master);
  }
  // The same with the store of another cell; `at_init` runs at the test
  // program's init.
  void boot_store(const std::string& store, const char* axis, const char* master,
                  const std::function<void()>& at_init = {}) {
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this, at_init](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "BadInput", [this] { app_.cyclic(); },
          [this, at_init] {
            if (at_init) at_init();
            app_.init();
          });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.power, nullptr);
    app_.axis = look_up(axis);
    app_.master = look_up(master);
    ASSERT_NE(app_.axis, nullptr);
    ASSERT_NE(app_.master, nullptr);
    // The start-up leaves a drive's axis Disabled, a virtual axis standing.
    const uint16_t started = app_.axis->obj_type == ncV_AXIS ? mc::mcSTATE_STANDSTILL : mc::mcSTATE_DISABLED;
    ASSERT_TRUE(run_until([this, started] { return app_.state() == started; }, 5000000))
        << "PLCopenAxisState " << app_.state();
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }, 2000000));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    ASSERT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
  }
  MOVIQAXIS_typ* look_up(const char* name) {
    uint32_t user = 0;
    if (ncaccess(kAccessLookUp, name, &user) != 0) return nullptr;
    return reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us) {
    return controller_->run_until(done, limit_us);
  }
  void run_cycles(uint64_t n) { controller_->run_cycles(kAppTaskClass, n); }
  float user_position() const { return app_.obj()->modulo.act_user_pos; }

  // Each case on the standing axis: refused with its error in the first
  // cycles, the axis left where and as it was, the block quiet again once
  // its trigger fell. With `answer_us` the value is refused by the drive's
  // or the manager's answer: the error may take up to that long.
  void expect_refused(const std::vector<Case>& cases, uint64_t answer_us = 0) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const uint16_t state = app_.state();
      const int32_t position = axis_i32(app_.axis, kAxActPosition);
      c.start(app_);
      run_cycles(5);
      if (answer_us != 0) {
        EXPECT_TRUE(run_until([&c] { return c.outputs().error != 0; }, answer_us));
      }
      const Outputs o = c.outputs();
      EXPECT_EQ(o.error, 1);
      EXPECT_EQ(o.error_id, c.error);
      EXPECT_EQ(o.done, 0);
      EXPECT_EQ(o.busy, 0);
      EXPECT_EQ(app_.state(), state);
      EXPECT_EQ(app_.axis->move_subject, 0);
      EXPECT_NEAR(axis_f32(app_.axis, kAxActVelocity), 0.0f, 1.0f);
      EXPECT_NEAR(axis_i32(app_.axis, kAxActPosition), position, 1);
      c.release();
      run_cycles(2);
      const Outputs after = c.outputs();
      EXPECT_EQ(after.error, 0);
      EXPECT_EQ(after.error_id, 0);
      app_.block = nullptr;
    }
  }

  // A new edge of the running block `p` with `input` no number: refused
  // with 29217; the caller checks that what the block runs goes on.
  template <class T>
  void expect_new_edge_refused(T& p, float T::*input) {
    p.Execute = 0;
    run_cycles(2);
    p.*input = kNaN;
    p.Execute = 1;
    run_cycles(3);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, kRangeError);
  }

  static constexpr uint8_t kAccessLookUp = 0x40;
  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

}  // namespace badinput
