// The inverter characteristic's fit on an axis without the simulation flag,
// as a background calculation of a started drive: the model u(i) = R i +
// a1 (1 - exp(a2 i)) of a synthetic characteristic, its values 992 and 993,
// and a characteristic the model cannot describe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "background_calc.h"
#include "drive/ident/pimot.h"
#include "drive/ident/typeplate.h"

namespace {

constexpr int32_t kPoints = 16;
constexpr float kFswitch = 5000.0f;  // Hz
constexpr float kUdc = 560.0f;       // V, each point's DC bus sample

class PimotFit : public drvtest::BackgroundCalc {
 protected:
  void SetUp() override {
    BackgroundCalc::SetUp();
    drv::glax = axis;
    axis->pctrl.simulation = 0;
    drv::PimotWork& w = drv::pimot_work;
    w = drv::PimotWork{};
    w.points = kPoints;
    w.f_switch = kFswitch;
    w.udc_filt = kUdc * kPoints;
    axis->pident.method_mask = 0x10;
    axis->pident.iteration = 0;
    axis->pident.step = 21;
    axis->pident.error_bits = 0;
    axis->pident.quality = -1.0f;
    axis->pimot.status = drv::kPimotActive;
  }
  void TearDown() override {
    axis->pctrl.simulation = 1;
    BackgroundCalc::TearDown();
  }
  // The points of the currents 0.25 .. 4 A.
  template <class F>
  void points(F u) {
    drv::PimotWork& w = drv::pimot_work;
    for (int32_t k = 0; k < kPoints; ++k) {
      w.yk[k] = 0.25f * static_cast<float>(k + 1);
      w.uk[k] = u(w.yk[k], k);
    }
  }
};

TEST_F(PimotFit, TheModelOfASyntheticCharacteristic) {
  const float r = 2.0f, a1 = 3.0f, a2 = -2.0f;
  points([&](float i, int32_t) { return r * i + a1 * (1.0f - std::exp(a2 * i)); });
  ASSERT_TRUE(run([] { drv::pimot_invcl_check(); }));
  const drv::PimotWork& w = drv::pimot_work;
  EXPECT_NEAR(w.pk_inv[0], r, 0.02f * r);
  EXPECT_NEAR(w.pk_inv[1], a1, 0.02f * a1);
  EXPECT_NEAR(w.pk_inv[2], a2, 0.02f * -a2);
  EXPECT_GT(axis->pident.quality, 99.0f);
  EXPECT_EQ(axis->pident.method_mask, 0u);
  EXPECT_EQ(axis->pident.iteration, 0u);
  EXPECT_EQ(axis->pimot.status & drv::kPimotMethodFailed, 0u);
  // ParID 993 the exponent, 992 the amplitude per switching frequency and
  // mean DC bus voltage.
  EXPECT_FLOAT_EQ(axis->pimot.inverter_exp, -w.pk_inv[2]);
  EXPECT_NEAR(axis->pimot.inverter_amp, w.pk_inv[1] * 7.5e6 / (kFswitch * kUdc), 1e-4);
}

TEST_F(PimotFit, ACharacteristicTheModelCannotDescribe) {
  // Voltages that jump between the points.
  points([](float i, int32_t k) { return (k % 2 == 0 ? 40.0f : 1.0f) + i; });
  ASSERT_TRUE(run([] { drv::pimot_invcl_check(); }));
  const drv::PimotWork& w = drv::pimot_work;
  EXPECT_GE(axis->pident.quality, 0.0f);
  EXPECT_LT(axis->pident.quality, 75.0f);
  EXPECT_EQ(axis->pimot.status & drv::kPimotMethodFailed, drv::kPimotMethodFailed);
  EXPECT_NE(axis->pident.error_bits & drv::kPidentErrInverterFit, 0u);
  for (const float p : w.pk_inv) EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(axis->pident.step, 18u);  // measured again
  EXPECT_EQ(axis->pident.method_mask, 0x10u);
}

}  // namespace
