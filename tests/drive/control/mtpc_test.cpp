// Maximum torque per current of a started drive in complete simulation: the
// tables computed through the background slot, their optimality and voltage
// boundary, the set-current transformation and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/control/mtpc.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "encoder_drive.h"

namespace {

using drvtest::u32le;
namespace id = parid::id;
constexpr unsigned kN = drv::kMtpcGrid;

class Mtpc : public drvtest::EncoderDrive {
 protected:
  drv::CtrlRecord& c() { return axis->ctrl; }
  drv::MtpcTables& m() { return axis->mtpc; }
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_NO_FATAL_FAILURE(simulated_motor());
  }
  // Lq = 3 Ld. The motor data's saliency ratio (0.2 .. 1) gives Lq <= Ld
  // in the motor set-up, so the test sets the inductances itself.
  void salient() {
    const float l = c().ld + c().lq;
    ASSERT_GT(l, 0.0f);
    c().ld = 0.25f * l;
    c().lq = 0.75f * l;
    c().ld_lq_diff = c().ld - c().lq;
    drv::mtpc_init();
  }
  // The cyclic list and the background task in turn until both machines are
  // done.
  void compute() {
    for (int i = 0; i < 20 && !(m().mtpc_state == drv::kMtpcDone && m().fw_state == drv::kMtpcDone &&
                                axis->background_hook == &drv::drv_empty_fct);
         ++i) {
      drv::execute_cycfctlist();
      axis->background_hook();
    }
  }
  float amp(float a, float b) { return std::sqrt(a * a + b * b); }
};

TEST_F(Mtpc, ANonSalientMotorBuildsNoTablesAndShowsNo6065) {
  ASSERT_GE(c().ld_lq_diff, -1.1920929e-7f);
  EXPECT_EQ(m().mtpc_state, drv::kMtpcIdle);
  EXPECT_EQ(m().fw_state, drv::kMtpcIdle);
  EXPECT_EQ(c().init_step_word & drv::kInitStepMtpc, 0u);
  EXPECT_EQ(c().error_word & drv::kCtrlErrInitActive, 0u);
}

TEST_F(Mtpc, TablesAreComputedInTheBackgroundWhile6065IsShown) {
  ASSERT_NO_FATAL_FAILURE(salient());
  ASSERT_LT(c().ld_lq_diff, 0.0f);
  EXPECT_EQ(m().mtpc_state, drv::kMtpcRequested);
  EXPECT_NE(c().init_step_word & drv::kInitStepMtpc, 0u);
  EXPECT_NE(c().error_word & drv::kCtrlErrInitActive, 0u);
  // The two machines share the slot: the first takes it, the second waits.
  drv::execute_cycfctlist();
  EXPECT_EQ(m().mtpc_state, drv::kMtpcComputing);
  EXPECT_EQ(m().fw_state, drv::kMtpcRequested);
  // A new start while computing waits for the computation, then starts over.
  drv::mtpc_init();
  EXPECT_EQ(m().mtpc_state, drv::kMtpcRestart);
  axis->background_hook();
  EXPECT_EQ(m().mtpc_state, drv::kMtpcRestart);
  compute();
  EXPECT_EQ(m().mtpc_state, drv::kMtpcDone);
  EXPECT_EQ(m().fw_state, drv::kMtpcDone);
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(c().init_step_word & drv::kInitStepMtpc, 0u);
  EXPECT_EQ(c().error_word & drv::kCtrlErrInitActive, 0u);
}

// Each column-0 point gives its row's torque with the least current: a
// brute-force search over id at that torque agrees within one grid step.
TEST_F(Mtpc, ColumnZeroIsTheLeastCurrentForItsTorque) {
  ASSERT_NO_FATAL_FAILURE(salient());
  compute();
  const float psi = c().flux_per_amp, dl = c().ld_lq_diff, ipk = c().max_current;
  ASSERT_GT(m().trq_max, 0.0f);
  for (unsigned j = 1; j < kN; ++j) {
    const float t = m().trq_grid[j];
    // The table point has the row's torque.
    const float id0 = m().id_tab[j][0], iq0 = m().iq_tab[j][0];
    EXPECT_NEAR(iq0 * (psi + dl * id0), m().flux_eff * t, 2e-3f * m().flux_eff * t) << j;
    float best_id = 0.0f, best = 1e30f;
    for (int s = 0; s <= 20000; ++s) {
      const float d = -ipk * static_cast<float>(s) / 20000.0f;
      const float q = m().flux_eff * t / (psi + dl * d);
      if (q < 0.0f) break;
      if (amp(d, q) < best) {
        best = amp(d, q);
        best_id = d;
      }
    }
    EXPECT_NEAR(id0, best_id, ipk / kN) << j;
    EXPECT_LE(amp(id0, iq0), best * 1.002f) << j;
  }
}

// The field-weakening points stay inside the voltage boundary, unless a
// current bound stopped the walk.
TEST_F(Mtpc, FieldWeakeningPointsStayInsideTheVoltageBoundary) {
  ASSERT_NO_FATAL_FAILURE(salient());
  compute();
  const float psi = c().flux_per_amp, ld = c().ld, lq = c().lq, ipk = c().max_current;
  const float u = axis->udc.nominal * axis->ireg.volt_util;
  ASSERT_GT(m().spd_max, 0.0f);
  int inside = 0;
  for (unsigned j = 0; j < kN; ++j) {
    for (unsigned col = 1; col < kN; ++col) {
      const float d = m().id_tab[j][col], q = m().iq_tab[j][col];
      const float psi_s = std::sqrt((psi + ld * d) * (psi + ld * d) + lq * q * lq * q);
      const float omega = m().spd_grid[col] * c().pole_pairs * 6.2831853f;
      const float psi_a = std::max(axis->flux.reserve * u / omega, m().flux_min);
      const bool bound = amp(d, q) > ipk * 0.999f || d <= m().id_tab[j][0] - ipk / 4000.0f * 499.0f;
      if (!bound) {
        EXPECT_LE(psi_s, psi_a * 1.0005f) << j << " " << col;
        ++inside;
      }
      EXPECT_LE(d, m().id_tab[j][col - 1] + 1e-6f);  // id only falls with speed
    }
  }
  EXPECT_GT(inside, 0);
}

TEST_F(Mtpc, Mode6OnlyWhileActiveAndRefsetEdgeCases) {
  ASSERT_NO_FATAL_FAILURE(salient());
  compute();
  EXPECT_EQ(err(id::flux_mode, u32le(6)), drv::kErrOutsideRange);
  drv::mtpc_activate();
  ASSERT_EQ(err(id::flux_mode, u32le(6)), 0);
  // With maximum torque per current active the q-voltage limits stay Umax.
  EXPECT_EQ(axis->ireg.uq_lim_pos, &axis->ireg.umax);
  ASSERT_EQ(err(id::flux_mode, u32le(0)), 0);
  c().state = drv::kCtrlStateRunning;
  const unsigned last = kN - 1;
  // Above trq_max: the last row.
  c().isq = 2.0f * m().trq_max;
  c().isd = 0.0f;
  drv::mtpc_refset();
  EXPECT_EQ(c().isd, m().id_tab[last][0]);
  EXPECT_EQ(c().isq, m().iq_tab[last][0]);
  EXPECT_EQ(m().isq_in, 2.0f * m().trq_max);
  // A negative torque: negative iq, the same id.
  const float x = 0.37f * m().trq_max;
  c().isq = x;
  c().isd = 0.0f;
  drv::mtpc_refset();
  const float id_pos = c().isd, iq_pos = c().isq;
  EXPECT_LT(id_pos, 0.0f);
  EXPECT_GT(iq_pos, 0.0f);
  c().isq = -x;
  c().isd = 0.0f;
  drv::mtpc_refset();
  EXPECT_EQ(c().isd, id_pos);
  EXPECT_EQ(c().isq, -iq_pos);
  // A d current already more negative is kept.
  c().isq = x;
  c().isd = 10.0f * id_pos;
  drv::mtpc_refset();
  EXPECT_EQ(c().isd, 10.0f * id_pos);
  // Exactly the last grid value: the last row.
  c().isq = m().trq_grid[last];
  c().isd = 0.0f;
  drv::mtpc_refset();
  EXPECT_FLOAT_EQ(c().isq, m().iq_tab[last][0]);
  // With the field-weakening tables: at or above spd_max the torque limit is
  // 0 and the currents are those of row 0 of the last column.
  c().state = drv::kCtrlStateOff;
  ASSERT_EQ(err(id::flux_mode, u32le(6)), 0);
  c().state = drv::kCtrlStateRunning;
  axis->sctrl.act_speed = m().spd_max;
  c().isq = x;
  c().isd = 0.0f;
  drv::mtpc_refset();
  EXPECT_EQ(m().trq_limit, 0.0f);
  EXPECT_EQ(c().isd, std::min(0.0f, m().id_tab[0][last]));
  EXPECT_EQ(c().isq, m().iq_tab[0][last]);
  // Off: nothing is transformed.
  drv::mtpc_off();
  c().isq = x;
  c().isd = 0.0f;
  drv::mtpc_refset();
  EXPECT_EQ(c().isq, x);
  EXPECT_EQ(c().isd, 0.0f);
  EXPECT_FALSE(drv::mtpc_active());
}

}  // namespace
