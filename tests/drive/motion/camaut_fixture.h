// What the cam automat tests share: a profile with its closed form, a
// ParID's value read from an answer, and the automat of a started drive
// programmed through its ParIDs and stepped on a scripted master.
#pragma once

#include <cstdint>
#include <cstring>

#include "drive/runtime/parid_tab.h"
#include "moviq/cam_poly_data.h"
#include "drive/motion/cam/camaut.h"
#include "frame_drive.h"
#include "started_drive.h"

namespace drvtest {

// Master period 1000, slave period 500: two parabolas that meet with slope
// 1 at x = 500.
inline const CamPolyDataN<2> kParabolas = {
    1000, 500, 2,
    {CamPoly{{0, 0, 0.001f, 0, 0, 0, 0}, 500, 0}, CamPoly{{250, 1, -0.001f, 0, 0, 0, 0}, 1000, 0}}};
inline double parabolas(double x) {
  if (x < 500) return 0.001 * x * x;
  const double u = x - 500;
  return 250 + u - 0.001 * u * u;
}

// The value of `parid` in a read answer: its row's width, little endian.
inline uint32_t answer_value(const Answer& a, uint16_t parid) {
  EXPECT_EQ(a.parid, parid);
  const unsigned width = parid::scalar_width(drv::ParIdAttr::type(drv::parid_tab[parid].attr));
  uint32_t v = 0;
  for (unsigned k = 0; k < a.data.size() && k < width && k < 4; ++k) v |= uint32_t{a.data[k]} << (8 * k);
  return v;
}

inline constexpr uint16_t kMasterVar = 584;  // user I4 variables: the scripted master and sources
inline constexpr uint16_t kSourceVar = 585;
inline constexpr uint16_t kFactorVar = 586;  // user R4 variables
inline constexpr uint16_t kSlaveVar = 587;


class CamAut : public FrameDrive {
 public:
  void SetUp() override {
    FrameDrive::SetUp();
    ASSERT_EQ(err(parid::id::camaut_master, u16le(kMasterVar)), 0);
  }
  drv::CamAutomat& aut() { return axis->camaut[drv::kCamAutReal]; }

  uint16_t err(uint16_t parid, const Bytes& v) { return write(parid, v).error(); }
  uint16_t err8(uint16_t parid, uint8_t v) { return err(parid, Bytes{v}); }
  void ok(uint16_t parid, const Bytes& v) { ASSERT_EQ(err(parid, v), 0) << parid; }
  void ok8(uint16_t parid, uint8_t v) { ok(parid, Bytes{v}); }
  uint32_t rd(uint16_t parid) { return drvtest::answer_value(read(parid), parid); }
  void set_var(uint16_t parid, int32_t v) { set_u32(parid, static_cast<uint32_t>(v)); }
  void set_f32(uint16_t parid, float v) { std::memcpy(var(parid), &v, sizeof v); }

  // State n: profile index, master and slave factor.
  void state(uint8_t n, uint16_t cam, int32_t m, int32_t k) {
    ok8(parid::id::camaut_idx_par_rec_one_state, n);
    ok(parid::id::camaut_idx_cam_data_one_state, u16le(cam));
    ok(parid::id::camaut_mult_factor_master, i32le(m));
    ok(parid::id::camaut_mult_factor_slave, i32le(k));
  }
  // Event slot `slot` of the selected state.
  void event(uint8_t slot, uint8_t type, uint8_t next, uint8_t attribute = 0) {
    ok8(parid::id::camaut_idx_par_rec_one_event, slot);
    ok8(parid::id::camaut_event_type, type);
    ok8(parid::id::camaut_event_attribute, attribute);
    ok8(parid::id::camaut_idx_next_state, next);
  }
  void start(uint8_t state_index = 1, int32_t set = 0) {
    ok8(parid::id::camaut_idx_start_state, state_index);
    aut().set = {set, 0.0f};
    ASSERT_EQ(drv::init_camaut_start(&aut()), 0);
    aut().status = drv::kCamAutRunning | drv::kCamAutDrives;
  }
  // One cycle with the master moved by `dm`.
  void step(int32_t dm = 10) {
    master += dm;
    set_var(kMasterVar, master);
    drv::pctrl_sys_time += drv::tc_cycle_time_us;
    drv::execute_cycfctlist();
    drv::camaut_cycle(&aut());
  }
  // A trigger edge `dt` µs after the present position-control cycle.
  void edge(unsigned which, int32_t dt) { axis->din.edge_time[which] = drv::pctrl_sys_time + static_cast<uint32_t>(dt); }
  double set_pos() { return aut().set.integer + static_cast<double>(aut().set.fraction); }

  int32_t master = 0;
};

}  // namespace drvtest
