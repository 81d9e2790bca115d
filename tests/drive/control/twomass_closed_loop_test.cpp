// A move of the default cell's axis driving an elastic two-mass load: the
// torsion of the coupling (ParID 1497) rings at the load's resonance after
// the move, and less with the model-based feed forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/load_sim.h"
#include "drive/motion/pctrl_ff.h"
#include "parid/catalogue.h"

namespace {

namespace id = parid::id;
using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

class TwoMassCell : public drvtest::ClosedLoopDrive {
 protected:
  struct Load {
    float j1, j2, c, d;
  };
  // The two-mass load in place of the cell's own, the controller on again
  // with torque feed forward (mode 33) and feed-forward mode `ff_mode`.
  void two_mass(const Load& l, uint16_t ff_mode) {
    ASSERT_NO_FATAL_FAILURE(controller_off());
    ASSERT_EQ(err(id::ctrl_mode, Bytes{33}), 0);
    ASSERT_EQ(err(id::sim_mode_inertia1, f32le(l.j1)), 0);
    ASSERT_EQ(err(id::sim_mode_inertia2, f32le(l.j2)), 0);
    ASSERT_EQ(err(id::sim_mode_stiffness_coupling, f32le(l.c)), 0);
    ASSERT_EQ(err(id::sim_mode_damping_coupling, f32le(l.d)), 0);
    for (const uint16_t p : {id::sim_mode_static_friction1, id::sim_mode_viscous_friction1, id::sim_mode_static_friction2,
                             id::sim_mode_viscous_friction2})
      ASSERT_EQ(err(p, f32le(0.0f)), 0) << p;
    ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimTwoMass)), 0);
    // The construction runs in the drive's background task.
    vc->add_program(1, "drive cycle", [this] {
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
    });
    ASSERT_TRUE(vc->run_until([this] { return axis->load_sim.model_fct == &drv::sim_load_cyc_twomass; }, 60000000));
    drv::glax = axis;
    ASSERT_EQ(err(id::mb_inertia1, f32le(l.j1)), 0);
    ASSERT_EQ(err(id::mb_inertia2, f32le(l.j2)), 0);
    ASSERT_EQ(err(id::mb_stiffness_coupling, f32le(l.c)), 0);
    ASSERT_EQ(err(id::mb_damping_coupling, f32le(l.d)), 0);
    ASSERT_EQ(err(id::ff_mode, u16le(ff_mode)), 0);
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 1000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  // A move of two revolutions; the torsion (rad) of each cycle of the
  // settling time after the set position has arrived.
  std::vector<double> ringing(float settle_s) {
    const int32_t target = axis->pctrl.set_int + 2 * static_cast<int32_t>(drvtest::cell::kUnitsPerRev);
    EXPECT_EQ(err(id::basis_start_absolute, drvtest::cat(drvtest::i32le(target), u16le(0))), 0);
    for (int i = 0; i < 20000 && axis->pctrl.set_int != target; ++i) cycle();
    EXPECT_EQ(axis->pctrl.set_int, target);
    std::vector<double> x;
    const double k = kTwoPi / axis->enc.speed_enc->units_per_rev;
    for (int i = 0; i < static_cast<int>(settle_s / drv::tc_cycle_time); ++i) {
      cycle();
      x.push_back(axis->load_sim.torsion * k);
    }
    return x;
  }
  static double mean(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
  }
  static double amplitude(const std::vector<double>& x) {
    const double m = mean(x);
    double a = 0.0;
    for (double v : x) a = std::max(a, std::fabs(v - m));
    return a;
  }
  // Frequency (Hz) of the ringing from its crossings of the mean.
  static double frequency(const std::vector<double>& x) {
    const double m = mean(x);
    std::vector<double> at;
    for (size_t k = 1; k < x.size(); ++k)
      if (x[k - 1] < m && x[k] >= m) at.push_back(static_cast<double>(k - 1) + (m - x[k - 1]) / (x[k] - x[k - 1]));
    if (at.size() < 3) return 0.0;
    return static_cast<double>(at.size() - 1) / ((at.back() - at.front()) * drv::tc_cycle_time);
  }
  Load load() {
    // A light load on a soft coupling: the free resonance at 60 Hz lies
    // within 3 % of the one with the motor held.
    const float j1 = axis->load_sim.inertia1;
    const float j2 = 0.05f * j1;
    const double w = kTwoPi * 60.0;
    const float c = static_cast<float>(w * w * j1 * j2 / (j1 + j2));
    return {j1, j2, c, 0.0005f * c / static_cast<float>(w)};
  }
};

TEST_F(TwoMassCell, AMoveRingsAtTheLoadResonanceInTheTorsion) {
  const Load l = load();
  ASSERT_NO_FATAL_FAILURE(two_mass(l, drv::kFfModeStandard));
  const std::vector<double> x = ringing(0.2f);
  const double f = std::sqrt(l.c * (l.j1 + l.j2) / (l.j1 * l.j2)) / kTwoPi;
  // The speed loop holds the motor partly: the ringing lies between the free
  // resonance and the one with the motor held, 2.4 % below it.
  EXPECT_NEAR(frequency(x), f, 0.04 * f);
}

// The same move with the model-based feed forward, its model parameters
// those of the load: the set torque and the delayed set position follow the
// elastic coupling, and the ringing after the move is about 1.3 times
// smaller than with the standard feed forward.
TEST_F(TwoMassCell, ModelBasedFeedForwardMatchingTheLoadLeavesLessRinging) {
  const Load l = load();
  ASSERT_NO_FATAL_FAILURE(two_mass(l, drv::kFfModeStandard));
  const double standard = amplitude(ringing(0.2f));
  ASSERT_EQ(err(id::ff_mode, u16le(drv::kFfModeModelBased)), 0);
  const double model_based = amplitude(ringing(0.2f));
  ASSERT_GT(model_based, 0.0);
  EXPECT_GT(standard / model_based, 1.25) << standard << " " << model_based;
}

}  // namespace
