// A started drive whose encoder interfaces the tests move: the raw position
// of an interface is stepped as a module would deliver it, and its actual
// position read back.
#pragma once

#include <cmath>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/motor/motor_data.h"
#include "drive/motion/act_pos.h"
#include "drive/runtime/sim_hw.h"
#include "frame_drive.h"

namespace drvtest {

class EncoderDrive : public FrameDrive {
 protected:
  drv::EncoderInterface& enc(unsigned i = 0) { return axis->enc.itf[i]; }

  // Moves the interface's raw position by `increments` in steps below half a
  // revolution, reading the actual position after each step.
  void advance(drv::EncoderInterface& e, int64_t increments) {
    const int64_t step_max = e.incr / 4 > 0 ? e.incr / 4 : 1;
    while (increments != 0) {
      const int64_t step = increments > 0 ? std::min(increments, step_max) : std::max(increments, -step_max);
      int64_t raw = e.raw_pos + step;
      raw %= e.incr;
      if (raw < 0) raw += e.incr;
      e.raw_pos = static_cast<int32_t>(raw);
      drv::read_act_position(&e);
      increments -= step;
    }
  }
  void revolutions(drv::EncoderInterface& e, int64_t n) { advance(e, n * e.incr); }

  uint16_t err(uint16_t parid, const Bytes& data) { return cwrite(parid, data).error(); }
  // A read value: the type's width of the answer, little endian.
  uint32_t read_u32(uint16_t parid) {
    const Answer a = cread(parid);
    EXPECT_EQ(a.parid, parid);
    const unsigned width = parid::scalar_width(drv::ParIdAttr::type(drv::parid_tab[parid].attr));
    uint32_t v = 0;
    for (unsigned k = 0; k < a.data.size() && k < width && k < 4; ++k) v |= uint32_t{a.data[k]} << (8 * k);
    return v;
  }
  Bytes homing(int32_t position, uint8_t mode, uint8_t bits) {
    return cat(cat(i32le(position), Bytes{mode}), Bytes{bits});
  }
  // The drive leaves the simulation its start put it in: the encoders are
  // read and monitored as on a drive that is not simulated, and stand ready,
  // as a fitted module would leave them; the motor keeps the simulated
  // motor's data, with nothing missing, as a motor with its data written.
  void leave_simulation() {
    drv::ctrl_init_sim_off();
    drv::sim_data_enable();
    for (drv::EncoderInterface& e : axis->enc.itf) e.err_state = 0;
    dc_bus_supplied();
  }
  // Outside simulation the DC bus becomes ready only on a measured voltage:
  // the supply the power stage would measure, and the supervision stepped
  // through its pre-charge until the bus is ready.
  void dc_bus_supplied(float volts = 560.0f) {
    drv::UdcModule& u = drv::udc_module();
    u.measured = u.filtered = volts;
    u.measured_inv = 1.0f / volts;
    for (int i = 0; i < 1000 && (u.ready == 0 || (axis->ctrl.error_word & drv::kCtrlErrUdc) != 0); ++i) drv::udc_cycle();
  }
  // Confirms every motor parameter that the motor data check reports
  // missing by writing back the value it has, as a commissioning tool does.
  void confirm_motor_data() {
    constexpr uint16_t kCheckCmd = 340;
    for (int i = 0; i < 128; ++i) {
      const Answer a = cwrite(parid::id::motor_cmd, u16le(kCheckCmd));
      if (a.error() != drv::kErrMotorData) return;
      const auto parid = static_cast<uint16_t>(a.info());
      ASSERT_EQ(cwrite(parid, cread(parid).data).error(), 0) << parid;
    }
  }
  // A power stage with these currents (A rms; its data hold the peak as
  // an amplitude) and the inverter ParIDs at the stage's values, the only
  // values they take.
  void power_stage(float rated, float peak_rms) {
    constexpr float kRmsOfAmplitude = 0.70710677f;
    drv::eprom_put_f32(drv::dcd, drv::kFieldRatedCurrent, rated);
    drv::eprom_put_f32(drv::dcd, drv::kFieldPeakCurrent, peak_rms / kRmsOfAmplitude);
    ASSERT_EQ(err(parid::id::inverter_rated_current, f32le(rated)), 0);
    const float peak = drv::eprom_field_f32(drv::dcd, drv::kFieldPeakCurrent) * kRmsOfAmplitude;
    ASSERT_EQ(err(parid::id::inverter_peak_current, f32le(peak)), 0);
  }
  // Complete simulation on the started drive's simulated motor, on an 8 A
  // power stage with a peak current of 20 A.
  void simulated_motor() {
    drv::ctrl_init_sim_on();
    power_stage(8.0f, 20.0f);
    drv::ctrl_motor_init();
  }
  // The whole drive schedule runs (not PLC simulation), on real encoders.
  void run_schedule() {
    axis->sched.plc_simulation = 0;
    leave_simulation();
  }
};

}  // namespace drvtest
