// The cam automats of a simulated drive, end to end through its ParIDs and
// drive cycles: the real axis follows its virtual axis through a linear and
// a downloaded cam and stops on command, the virtual axis' automat follows
// the real axis, and an encoder error of the master stops the real axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camaut_fixture.h"
#include "drive/motion/cam/camaut.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/vax.h"
#include "encoder_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::cat;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

using drvtest::parabolas;

Bytes parabolas_block() {
  const auto* b = reinterpret_cast<const uint8_t*>(&drvtest::kParabolas);
  return Bytes(b, b + sizeof drvtest::kParabolas);
}

class CamAutDrive : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters complete
    ASSERT_EQ(err(id::lim_ignore_sw_end_pos, Bytes{1}), 0);
  }
  void switch_on() {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 3; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  void ok(uint16_t parid, const Bytes& v) { ASSERT_EQ(err(parid, v), 0) << parid; }
  // A read served outside a drive cycle: the value of the last cycle.
  uint32_t rd(uint16_t parid) { return drvtest::answer_value(read(parid), parid); }
  float rd_f32(uint16_t parid) {
    const uint32_t bits = rd(parid);
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A profile into slot `index` through the mailbox: ParID 501, 500 and
  // the data-block segments.
  void download(uint16_t index, const Bytes& b) {
    ASSERT_EQ(write(id::camaut_idx_cam_data_upload_download, u16le(index)).error(), 0);
    ASSERT_EQ(write(id::camaut_cam_poly_data, u32le(static_cast<uint32_t>(b.size())), drv::kAcycCapacity).error(), 0);
    ASSERT_LE(b.size(), drv::kAcycCapacity);
    ASSERT_EQ(write(id::blk_write_last_segment, b, drv::kAcycCapacity).error(), 0);
    ASSERT_NE(axis->cam_data.slot[index], nullptr);
  }
  // State `n` of the real axis' automat: profile index and factors.
  void real_state(uint8_t n, uint16_t cam, int32_t m, int32_t k) {
    ok(id::camaut_idx_par_rec_one_state, Bytes{n});
    ok(id::camaut_idx_cam_data_one_state, u16le(cam));
    ok(id::camaut_mult_factor_master, i32le(m));
    ok(id::camaut_mult_factor_slave, i32le(k));
  }
  double vax_pos() { return axis->vax.spf.out_pos + static_cast<double>(axis->vax.spf.out_frac); }
  double set_pos() { return axis->sgen.spf.out_pos + static_cast<double>(axis->sgen.spf.out_frac); }
};

TEST_F(CamAutDrive, TheRealAxisFollowsItsVirtualAxisThroughTwoStatesAndStopsOnCommand) {
  ASSERT_NO_FATAL_FAILURE(switch_on());
  download(1, parabolas_block());
  ok(id::camaut_master, u16le(id::vax_pos));
  real_state(1, 0xFFFF, 1000, 2000);  // slope 2 over 1000
  ok(id::camaut_idx_par_rec_one_event, Bytes{0});
  ok(id::camaut_event_type, Bytes{12});
  ok(id::camaut_idx_next_state, Bytes{2});
  real_state(2, 1, 2, 3);  // the downloaded cam over 2000, slave 1500
  ok(id::camaut_idx_start_state, Bytes{1});
  ok(id::camaut_check_par_rec_one_state, Bytes{1});
  ok(id::camaut_check_par_rec_one_state, Bytes{2});
  const double x0 = vax_pos();
  const double y0 = set_pos();
  ok(id::camaut_cmd, u16le(drv::kCamCmdStart));
  EXPECT_EQ(rd(id::camaut_status), 3u);
  EXPECT_EQ(rd(id::camaut_idx_act_state), 1u);
  EXPECT_EQ(static_cast<int32_t>(rd(id::camaut_pos_shift_at_start)), axis->sgen.spf.out_pos);
  // The virtual axis moves at 10 units per cycle.
  for (uint16_t p = id::vax_basis_acc_pos_dir; p <= id::vax_basis_dec_neg_dir; ++p) ok(p, f32le(1.0e9f));
  ok(id::vax_basis_start_pos_dir, f32le(10000.0f));
  bool seen_state2 = false;
  for (int i = 0; i < 260; ++i) {
    cycle();
    const double x = vax_pos() - x0;
    const double y = x < 1000 ? 2 * x : 2000 + 3 * parabolas((x - 1000) / 2);
    ASSERT_NEAR(set_pos() - y0, y, 1e-2) << "master " << x;
    ASSERT_EQ(static_cast<int32_t>(rd(id::camaut_set_pos)), axis->camaut[drv::kCamAutReal].set.integer);
    if (x > 1010) seen_state2 = true;
  }
  ASSERT_TRUE(seen_state2);
  EXPECT_EQ(rd(id::camaut_idx_act_state), 2u);
  EXPECT_EQ(rd(id::camaut_cam_type_act_state), 0u);
  EXPECT_EQ(rd(id::camaut_state_transition_count), 1u);
  EXPECT_EQ(rd(id::camaut_status), 3u);
  EXPECT_NEAR(rd_f32(id::camaut_rel_distance_master_cam), vax_pos() - x0 - 1000 - 10, 10.5);
  EXPECT_EQ(rd(id::status_cyclic_bits) & drv::kStatusMoveActive, drv::kStatusMoveActive);
  // 261: the automat ends and the axis brakes to a standstill.
  ok(id::camaut_cmd, u16le(drv::kCamCmdStop));
  EXPECT_EQ(rd(id::camaut_status), 0u);
  EXPECT_EQ(rd(id::camaut_idx_act_state), 255u);
  int cycles = 0;
  while (axis->pctrl.state != drv::kPctrlActive || axis->sgen.spf.out_speed != 0.0f) {
    cycle();
    ASSERT_LT(++cycles, 20000);
  }
  const double stopped = set_pos();
  for (int i = 0; i < 10; ++i) cycle();
  EXPECT_EQ(set_pos(), stopped);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  EXPECT_TRUE(fifo_errors().empty());
}

TEST_F(CamAutDrive, ThroughTheProfileTheAxisFollowsTheOutputAndAJumpAboveTheStopLimitStopsIt) {
  ASSERT_NO_FATAL_FAILURE(switch_on());
  ok(id::lim_ignore_sw_end_pos, Bytes{2});
  ok(id::camaut_master, u16le(id::vax_pos));
  real_state(1, 0xFFFF, 1000, 1000);
  ok(id::camaut_idx_start_state, Bytes{1});
  ok(id::camaut_cmd, u16le(drv::kCamCmdStart));
  for (uint16_t p = id::vax_basis_acc_pos_dir; p <= id::vax_basis_dec_neg_dir; ++p) ok(p, f32le(20000.0f));
  ok(id::vax_basis_start_pos_dir, f32le(5000.0f));
  for (int i = 0; i < 400; ++i) cycle();
  const drv::CamPos out = axis->camaut[drv::kCamAutReal].set;
  EXPECT_GT(out.integer, 1000);
  EXPECT_NEAR(set_pos(), out.integer + static_cast<double>(out.fraction), 10.0);
  EXPECT_EQ(axis->sgen.state, drv::kSgenActive);
  EXPECT_TRUE(fifo_errors().empty());
  // With 128 = 1 the output is the set position; a jump of 10000 units
  // is above the stop limit: 5036, and the axis stops and switches off.
  ok(id::camaut_cmd, u16le(drv::kCamCmdStop));
  for (int i = 0; i < 2000 && axis->sgen.state != drv::kSgenStopped; ++i) cycle();
  ASSERT_EQ(axis->sgen.state, drv::kSgenStopped);
  for (int i = 0; i < 2000 && axis->pctrl.state != drv::kPctrlActive; ++i) cycle();
  ok(id::lim_ignore_sw_end_pos, Bytes{1});
  ok(id::lim_max_acc_stop_move, f32le(1.0e6f));
  ok(id::camaut_cmd, u16le(drv::kCamCmdStart));
  cycle();
  const double before = set_pos();
  axis->camaut[drv::kCamAutReal].slave_off.integer += 10000;
  cycle();
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrAccStopLimit});
  EXPECT_LT(std::fabs(set_pos() - before), 100.0);  // the jump is not taken
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  for (int i = 0; i < 2000 && axis->pctrl.state != drv::kPctrlOff; ++i) cycle();
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlOff);
}

TEST_F(CamAutDrive, TheVirtualAxisAutomatFollowsTheRealAxis) {
  ASSERT_NO_FATAL_FAILURE(switch_on());
  ok(id::vax_camaut_master, u16le(id::pctrl_set_pos));
  ok(id::vax_camaut_idx_par_rec_one_state, Bytes{1});
  ok(id::vax_camaut_idx_cam_data_one_state, u16le(0xFFFF));
  ok(id::vax_camaut_mult_factor_master, i32le(100));
  ok(id::vax_camaut_mult_factor_slave, i32le(300));
  ok(id::vax_camaut_idx_start_state, Bytes{1});
  const double x0 = set_pos();
  const double y0 = vax_pos();
  ok(id::vax_camaut_cmd, u16le(drv::kCamCmdStart));
  EXPECT_EQ(rd(id::vax_camaut_status), 3u);
  EXPECT_EQ(err(id::vax_camaut_cmd, u16le(drv::kCamCmdRestart)), drv::kErrOutsideRange);
  ok(id::basis_start_pos_dir, cat(f32le(5000.0f), u16le(0)));
  for (int i = 0; i < 200; ++i) cycle();
  ASSERT_GT(set_pos() - x0, 100.0);
  // The virtual automat steps before the real axis' generator: one cycle behind.
  const drv::CamPos m = axis->camaut[drv::kCamAutVirtual].master;
  EXPECT_NEAR(vax_pos() - y0, 3.0 * (m.integer + static_cast<double>(m.fraction) - x0), 1e-2);
  EXPECT_EQ(rd(id::vax_camaut_idx_act_state), 1u);
  EXPECT_GT(rd(id::vax_camaut_state_transition_count), 0u);
  EXPECT_GE(rd_f32(id::vax_camaut_rel_distance_master_cam), 0.0f);
  EXPECT_EQ(rd(id::status_cyclic_bits) & drv::kVaxStatusMoveActive, drv::kVaxStatusMoveActive);
  ok(id::vax_camaut_cmd, u16le(drv::kCamCmdStop));
  int cycles = 0;
  while (axis->vax.state != drv::kSgenStopped) {
    cycle();
    ASSERT_LT(++cycles, 20000);
  }
  EXPECT_EQ(rd(id::vax_camaut_status), 0u);
  EXPECT_EQ(rd(id::vax_camaut_idx_act_state), 255u);
}

TEST_F(CamAutDrive, AnEncoderErrorOfTheMasterStopsTheRealAxisWithTheErrorRamp) {
  ASSERT_NO_FATAL_FAILURE(switch_on());
  ok(id::camaut_master, u16le(id::vax_pos));
  real_state(1, 0xFFFF, 1000, 1000);
  ok(id::camaut_idx_start_state, Bytes{1});
  // A restart needs a running automat.
  EXPECT_EQ(err(id::camaut_cmd, u16le(drv::kCamCmdRestart)), drv::kErrRestartInactive);
  ok(id::camaut_cmd, u16le(drv::kCamCmdStart));
  // The master's set positions are missing: 5110, and the generator's
  // movement stops with the ramp of ParID 197 while the controller stays on.
  drv::CamAutomat& a = axis->camaut[drv::kCamAutReal];
  static const int32_t kMissing = 2;
  a.act_master.enc_error = &kMissing;
  cycle();
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrSetPosMissing});
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlStopRamp);
  EXPECT_EQ(axis->stop_ramp.code, axis->stop_ramp.err_code);
  a.act_master.enc_error = &drv::dummy_zero;
}

}  // namespace
