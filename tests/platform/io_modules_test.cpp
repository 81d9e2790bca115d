// The simulated I/O modules in a running controller: a program of their task
// class sees the inputs the modules wrote before its cycle and writes the
// outputs they take after it.
#include "oz/io_modules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "oz/pv.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kClass = 1;

uint32_t u16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

class IoModules : public ::testing::Test {
 protected:
  void SetUp() override {
    oz::ControllerConfig c;
    c.task_classes[kClass].cycle_us = 1000;
    vc = std::make_unique<oz::Controller>(c);
  }
  void add(oz::IoModuleKind kind, const std::string& name, const std::string& motor = "",
           double increments = 1.0, double full_speed = 100000.0, uint32_t lag_us = 0) {
    oz::IoModuleConfig m;
    m.kind = kind;
    m.variable = name;
    m.task_class = kClass;
    m.motor = motor;
    m.increments_per_unit = increments;
    m.full_speed = full_speed;
    m.lag_us = lag_us;
    std::string error;
    ASSERT_TRUE(oz::add_io_module(*vc, m, &error)) << error;
  }
  uint8_t* bytes(const char* name, uint32_t* size = nullptr) {
    void* address = nullptr;
    EXPECT_EQ(PVx_access(name, &address, size, nullptr), 0) << name;
    return static_cast<uint8_t*>(address);
  }
  // A program that, in every cycle, records what it sees and writes `out`
  // into the variable `out_name` at byte 4 (16 bits).
  void program(const char* seen_name, const char* out_name) {
    vc->add_program(kClass, "probe", [this, seen_name, out_name] {
      uint32_t size = 0;
      const uint8_t* b = bytes(seen_name, &size);
      stamp_step = (u16(b + 2) - u16(seen + 2)) & 0xFFFF;
      // A module's variable can be shorter than the record kept here.
      std::memcpy(seen, b, size < sizeof seen ? size : sizeof seen);
      if (out_name != nullptr) put16(bytes(out_name) + 4, static_cast<uint32_t>(out));
    });
  }
  double motor(const char* name) {
    double units = 0.0;
    EXPECT_TRUE(oz::io_motor_position(*vc, name, &units));
    return units;
  }

  std::unique_ptr<oz::Controller> vc;
  uint8_t seen[16] = {};
  uint32_t stamp_step = 0;  // from the cycle before
  int32_t out = 0;
};

TEST_F(IoModules, AServoMovesAtItsOutputBehindItsLagAndItsEncoderCountsIt) {
  add(oz::IoModuleKind::servo, "Drv", "", 1.0, 32767.0, 10000);  // 1 unit/s per count, 10 ms lag
  add(oz::IoModuleKind::encoder16, "Enc", "Drv", 4.0);
  program("Enc", "Drv");
  vc->boot();
  out = 1000;  // 1000 units/s
  vc->run_cycles(kClass, 10);
  // After one lag time the speed is 1 - 1/e of its target.
  const double after_lag = motor("Drv");
  EXPECT_GT(after_lag, 2.0);
  EXPECT_LT(after_lag, 5.0);
  vc->run_cycles(kClass, 200);
  const double later = motor("Drv");
  vc->run_cycles(kClass, 1);
  EXPECT_NEAR(motor("Drv") - later, 1.0, 1e-3);  // at its speed: 1 unit per cycle
  // The encoder counts 4 increments per unit, wrapping at 16 bits.
  EXPECT_EQ(u16(seen + 4), static_cast<uint32_t>(std::llround(motor("Drv") * 4.0)) & 0xFFFF);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(stamp_step, 1000u);
}

TEST_F(IoModules, AStepperFollowsItsStepCountThroughTheWrap) {
  add(oz::IoModuleKind::stepper16, "Step");
  add(oz::IoModuleKind::encoder32, "Enc", "Step");
  program("Enc", "Step");
  vc->boot();
  out = 0xFFF0;
  vc->run_cycles(kClass, 2);
  out = 0x0010;  // 32 steps on across the wrap
  vc->run_cycles(kClass, 2);
  EXPECT_DOUBLE_EQ(motor("Step"), 32.0);
}

TEST_F(IoModules, FaultsFreezeTheLifeSignAndDropTheSignals) {
  add(oz::IoModuleKind::servo, "Drv");
  add(oz::IoModuleKind::dido, "DiDo");
  add(oz::IoModuleKind::encoder16, "Enc");
  vc->boot();
  vc->run_cycles(kClass, 3);
  const uint8_t drv_life = bytes("Drv")[0];
  EXPECT_EQ(bytes("Drv")[1], 1);
  EXPECT_EQ(bytes("DiDo")[5], 1);
  ASSERT_TRUE(oz::set_io_module_faults(*vc, "Drv", {true, true, false, false}));
  ASSERT_TRUE(oz::set_io_module_faults(*vc, "DiDo", {false, false, true, false}));
  ASSERT_TRUE(oz::set_io_module_faults(*vc, "Enc", {false, false, false, true}));
  vc->run_cycles(kClass, 3);
  EXPECT_EQ(bytes("Drv")[0], drv_life);
  EXPECT_EQ(bytes("Drv")[1], 0);
  EXPECT_EQ(bytes("DiDo")[5], 0);
  EXPECT_EQ(bytes("Enc")[1], 0);
  EXPECT_EQ(bytes("DiDo")[0], 6);  // its own life signs go on
  EXPECT_EQ(oz::io_module_stats(*vc).module_cycles, 3u * 6u);
  EXPECT_FALSE(oz::set_io_module_faults(*vc, "Nothing", {}));
}

TEST_F(IoModules, ATriggerCountsAndStampsItsEdges) {
  add(oz::IoModuleKind::trigger, "Trig");
  vc->boot();
  vc->run_cycles(kClass, 2);
  ASSERT_TRUE(oz::set_io_trigger_level(*vc, "Trig", true));
  vc->run_cycles(kClass, 2);
  ASSERT_TRUE(oz::set_io_trigger_level(*vc, "Trig", false));
  vc->run_cycles(kClass, 1);
  const uint8_t* t = bytes("Trig");
  EXPECT_EQ(t[1], 1);
  EXPECT_EQ(t[2], 1);
  EXPECT_EQ(t[3], 0);
  EXPECT_EQ((u16(t + 6) - u16(t + 4)) & 0xFFFF, 2000u);
}

TEST_F(IoModules, BadConfigurationsAreRefused) {
  add(oz::IoModuleKind::dido, "DiDo");
  vc->add_variable("Small", 4);
  struct Row {
    oz::IoModuleKind kind;
    const char* variable;
    uint32_t task_class;
    const char* motor;
    double full_speed;
    const char* error;
  } rows[] = {
      {oz::IoModuleKind::dido, "DiDo", kClass, "", 1.0, "has a module already"},
      {oz::IoModuleKind::servo, "Drv", 5, "", 1.0, "task class 5 is not configured"},
      {oz::IoModuleKind::encoder16, "Enc", kClass, "DiDo", 1.0, "no drive module"},
      {oz::IoModuleKind::encoder16, "Enc", kClass, "Later", 1.0, "no drive module"},
      {oz::IoModuleKind::servo, "Drv", kClass, "", std::numeric_limits<double>::quiet_NaN(), "out of range"},
      {oz::IoModuleKind::servo, "Small", kClass, "", 1.0, "has 4 bytes"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error);
    oz::IoModuleConfig m;
    m.kind = r.kind;
    m.variable = r.variable;
    m.task_class = r.task_class;
    m.motor = r.motor;
    m.full_speed = r.full_speed;
    std::string error;
    EXPECT_FALSE(oz::add_io_module(*vc, m, &error));
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
}

TEST_F(IoModules, TheyKeepTheirMotorThroughAPowerCycle) {
  add(oz::IoModuleKind::stepper32, "Step");
  vc->add_program(kClass, "probe", [this] { put16(bytes("Step") + 4, static_cast<uint32_t>(out)); });
  vc->boot();
  vc->run_cycles(kClass, 1);
  out = 100;
  vc->run_cycles(kClass, 2);
  EXPECT_DOUBLE_EQ(motor("Step"), 100.0);
  vc->power_cycle();
  out = 150;  // the first count after the start is the new reference
  vc->run_cycles(kClass, 3);
  EXPECT_DOUBLE_EQ(motor("Step"), 100.0);
  EXPECT_EQ(bytes("Step")[1], 1);
}

}  // namespace
