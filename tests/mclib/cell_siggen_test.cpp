// The drive's signal generator in the default cell in complete simulation,
// run by an application program: the program switches the axis on, writes
// the generator's ParIDs with MC_ZK_WriteParID (a 5 Hz sine of 1 A), binds
// the speed controller's additive current (ParID 1488) to the generator's
// output (ParID 815), and traces the signal, the speed controller's output
// and the actual speed through cyclic reads, one sample per program cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr double kAppCycle = 0.01;     // s
constexpr int32_t kPeriod = 8000000;   // drive units
constexpr uint8_t kAccessLookUp = 0x40;
constexpr uint16_t kTypeU8 = 5;
constexpr uint16_t kTypeU16 = 6;
constexpr uint16_t kTypeF32 = 8;

// Drive ParIDs the program uses.
constexpr uint16_t kSigType = 811;
constexpr uint16_t kSigAmplitude = 812;  // A, as the additive current
constexpr uint16_t kSigOffset = 813;
constexpr uint16_t kSigFrequency = 814;  // Hz
constexpr uint16_t kSigOutput = 815;
constexpr uint16_t kSctrlAddCurrentParId = 1488;
constexpr uint16_t kSctrlOutput = 256;   // A: the speed controller's set current
constexpr uint16_t kSctrlActSpeed = 251;  // rev/s
constexpr uint8_t kSine = 1;

constexpr float kAmplitude = 1.0f;
constexpr float kFrequency = 5.0f;

// What the program traces in one of its cycles.
struct Sample {
  float signal;  // ParID 815
  float output;  // ParID 256
  float speed;   // ParID 251
};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  decltype(&MC_ZK_CyclicRead) cyclic_read = nullptr;
  MC_Power_typ pwr{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_CyclicRead_typ rd[3]{};
  Sample now{};
  std::vector<Sample> trace;
  bool tracing = false;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
    cyclic_read = bind_block<decltype(cyclic_read)>("MC_ZK_CyclicRead");
    const uint16_t parids[3] = {kSigOutput, kSctrlOutput, kSctrlActSpeed};
    float* targets[3] = {&now.signal, &now.output, &now.speed};
    for (int i = 0; i < 3; ++i) {
      rd[i].ParID = parids[i];
      rd[i].DataAddress = targets[i];
      rd[i].DataType = kTypeF32;
      rd[i].Mode = 1;  // every cycle
    }
  }
  bool reading() const {
    return std::all_of(std::begin(rd), std::end(rd), [](const MC_ZK_CyclicRead_typ& r) { return r.Valid != 0; });
  }
  void cyclic() {
    if (axis == nullptr || cyclic_read == nullptr) return;
    pwr.Axis = wr.Axis = axis;
    power(&pwr);
    write(&wr);
    for (MC_ZK_CyclicRead_typ& r : rd) {
      r.Axis = axis;
      cyclic_read(&r);
    }
    if (tracing) trace.push_back(now);
  }
};

class CellSigGen : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::complete_sim_store("siggen", kPeriod);
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "SigGen", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.cyclic_read, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_TRUE(run_until([this] { return obj()->PLCopenAxisState == mc::mcSTATE_DISABLED; }, 5000000));
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    for (MC_ZK_CyclicRead_typ& r : app_.rd) r.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.reading(); }));
  }
  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(app_.axis->nc_obj->mc_obj); }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us = 2000000) {
    return controller_->run_until(done, limit_us);
  }
  // One drive parameter written by MC_ZK_WriteParID: its ErrorID.
  template <class T>
  uint16_t write(uint16_t parid, T value, uint16_t type) {
    static T variable;
    variable = value;
    app_.wr.ParID = parid;
    app_.wr.DataAddress = &variable;
    app_.wr.DataType = type;
    app_.wr.Execute = 1;
    EXPECT_TRUE(run_until([this] { return app_.wr.Done || app_.wr.Error; }));
    const uint16_t result = app_.wr.Error ? app_.wr.ErrorID : 0;
    app_.wr.Execute = 0;
    EXPECT_TRUE(run_until([this] { return !app_.wr.Done && !app_.wr.Error && !app_.wr.Busy; }));
    return result;
  }
  void trace_for(double seconds) {
    app_.trace.clear();
    app_.tracing = true;
    controller_->run_cycles(kAppTaskClass, static_cast<uint64_t>(seconds / kAppCycle));
    app_.tracing = false;
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

// The largest magnitude of one traced value.
float peak(const std::vector<Sample>& t, float Sample::*value) {
  float m = 0.0f;
  for (const Sample& s : t) m = std::max(m, std::fabs(s.*value));
  return m;
}

TEST_F(CellSigGen, TheSpeedLoopAnswersATestSignalOnItsAdditiveCurrent) {
  // At rest nothing is added.
  trace_for(0.2);
  EXPECT_EQ(peak(app_.trace, &Sample::signal), 0.0f);

  ASSERT_EQ(write(kSigAmplitude, kAmplitude, kTypeF32), 0);
  ASSERT_EQ(write(kSigOffset, 0.0f, kTypeF32), 0);
  ASSERT_EQ(write(kSigFrequency, kFrequency, kTypeF32), 0);
  ASSERT_EQ(write(kSctrlAddCurrentParId, kSigOutput, kTypeU16), 0);
  ASSERT_EQ(write(kSigType, kSine, kTypeU8), 0);
  trace_for(1.0);
  const std::vector<Sample>& t = app_.trace;
  ASSERT_GE(t.size(), 95u);

  // The signal: a sine of the written amplitude, sampled every 10 ms, so
  // that each sample and its two neighbours satisfy the sine's recurrence
  // s[i-1] + s[i+1] = 2 cos(2 pi f x 10 ms) s[i].
  const double c = std::cos(2.0 * std::numbers::pi * kFrequency * kAppCycle);
  for (size_t i = 1; i + 1 < t.size(); ++i)
    ASSERT_NEAR(t[i - 1].signal + t[i + 1].signal, 2.0 * c * t[i].signal, 1e-4) << i;
  EXPECT_GT(peak(t, &Sample::signal), 0.98f * kAmplitude);
  EXPECT_LE(peak(t, &Sample::signal), kAmplitude);

  // The loop's answer: the axis swings at the signal's frequency, and the
  // speed controller's proportional and integral parts take the signal
  // back, so that its output (which includes the additive current) stays
  // small against it.
  EXPECT_GT(peak(t, &Sample::speed), 1e-3f);
  int crossings = 0;
  for (size_t i = 1; i < t.size(); ++i) crossings += (t[i - 1].speed < 0.0f) != (t[i].speed < 0.0f) ? 1 : 0;
  EXPECT_NEAR(crossings, 2.0 * kFrequency * 1.0, 1.0);
  EXPECT_LT(peak(t, &Sample::output), 0.5f * kAmplitude);
  EXPECT_EQ(app_.pwr.Error, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);

  // Type 0 ends it: the output is 0 again, and so is what is added.
  ASSERT_EQ(write(kSigType, uint8_t{0}, kTypeU8), 0);
  trace_for(0.1);
  EXPECT_EQ(peak(app_.trace, &Sample::signal), 0.0f);
  EXPECT_EQ(app_.axis->err.displayed.error, 0);
}

}  // namespace
