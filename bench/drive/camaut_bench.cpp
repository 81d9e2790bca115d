// Cost of one cam automat step on a scripted master, for the sections an
// automat runs: a cam state on a 128-polynomial profile, a seven-section
// compensation, mode 40 re-planning its gear every cycle, and a state
// change every cycle (each one planning a compensation). Every case counts
// the allocations made while it runs; the automat makes none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/common/counting_new.h"
#include "drive/motion/cam/camaut.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/vtr_malloc.h"
#include "oz/vc.h"

namespace {

constexpr int32_t kStep = 7;  // master units per cycle

// 128 polynomials of a smooth profile: cubic pieces of 100 master units
// each whose slopes alternate between 0.5 and 1.5 at the joints.
CamPolyDataN<128> make_profile() {
  CamPolyDataN<128> p{};
  p.x_period = 12800;
  p.y_period = 12800;
  p.poly_count = 128;
  float y = 0.0f;
  for (int k = 0; k < 128; ++k) {
    const float s0 = k % 2 == 0 ? 0.5f : 1.5f;
    const float s1 = k % 2 == 0 ? 1.5f : 0.5f;
    const float h = 100.0f;
    // Hermite cubic from (0, y, s0) to (h, y + h, s1).
    const float a2 = (3.0f * h - (2.0f * s0 + s1) * h) / (h * h);
    const float a3 = ((s0 + s1) * h - 2.0f * h) / (h * h * h);
    p.poly[k] = CamPoly{{y, s0, a2, a3, 0, 0, 0}, static_cast<float>(100 * (k + 1)), 0};
    y += h;
  }
  return p;
}
const CamPolyDataN<128> kProfile = make_profile();
const CamPolyData* const kProfilePtr = as_cam_poly_data(kProfile);

void no_abort(uint16_t) {}

// One axis with its automat on a master of its own.
struct Bench {
  oz::Controller vc;
  std::unique_ptr<drv::DrvAxisRecord> axis;
  int32_t master = 0;
  float master_frac = 0.0f;
  int32_t enc_error = 0;

  Bench() {
    drv::init_vtr_malloc(1048576);
    drv::tc_cycle_time_us = 1000;
    drv::tc_cycle_time = 0.001f;
    drv::inv_tc_cycle_time = 1000.0f;
    axis = std::make_unique<drv::DrvAxisRecord>();
    drv::glax = axis.get();
    drv::CamAutomat& a = aut();
    a.abort = no_abort;
    drv::init_camaut_first(&a);
    a.master_src[0].src = {&master, &master_frac, &enc_error};
    a.interval_master = a.master_src[0].src;
    drv::init_camaut_axlim(&a, 1.0e5f, 1.0e6f);
    a.par[0].max_master_speed = a.par[1].max_master_speed = kStep * 1000.0f;
  }
  ~Bench() { drv::glax = nullptr; }
  drv::CamAutomat& aut() { return axis->camaut[drv::kCamAutReal]; }

  // State n: its profile, factors, entry mode and compensation distances.
  void state(unsigned n, const CamPolyData* const* profile, int32_t m, int32_t k, uint8_t mode, int32_t cm = 0,
             int32_t cs = 0) {
    drv::CamAutomat& a = aut();
    drv::CamAutStateRec& st = a.state[n];
    st.profile = profile;
    st.cam_index = 1;
    st.comp_mode = mode;
    st.entry = drv::camaut_entry_of_mode(mode);
    for (drv::CamAutParSet& s : a.par) s.state[n] = {m, k, cm, cs, 0, {}};
  }
  // Event slot 0 of state n: `bit` leads to `next`.
  void event(unsigned n, uint8_t bit, uint8_t next) {
    drv::CamAutStateRec& st = aut().state[n];
    st.event[0] = {bit, next, drv::kEvAttrAtOnce, 0};
    st.event_mask = 1u << bit;
    st.check_mask = drv::kCheckMaskAlways | (1u << bit);
  }
  void start(unsigned n, int32_t rel_start = 0, const drv::SpfProfile* gen = nullptr) {
    drv::CamAutomat& a = aut();
    a.start_state = static_cast<uint8_t>(n);
    a.rel_start = rel_start;
    a.set = {0, 0.0f};
    if (drv::init_camaut_start(&a, gen) != 0) std::abort();
    a.status = drv::kCamAutRunning | drv::kCamAutDrives;
  }
  void step() {
    master += kStep;
    drv::pctrl_sys_time += drv::tc_cycle_time_us;
    drv::camaut_cycle(&aut());
  }
};

const CamPolyData* const kLinear = drv::special_mod_list[1];

void run(benchmark::State& state, Bench& b, void (*before)(Bench&) = nullptr) {
  const uint64_t allocations = bench::allocations;
  for (auto _ : state) {
    if (before != nullptr) before(b);
    b.step();
    benchmark::DoNotOptimize(b.aut().set);
  }
  const uint64_t made = bench::allocations - allocations;
  state.counters["allocations"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("the automat allocated");
  if (b.aut().status == 0) state.SkipWithError("the automat ended");
}

// A cam state that repeats its 128-polynomial cam.
void BM_CamState128(benchmark::State& state) {
  Bench b;
  b.state(1, &kProfilePtr, 1, 1, drv::kCompModeCam);
  b.start(1);
  run(state, b);
  state.counters["cam"] = b.aut().cam_type == drv::kCamTypeCam;
}
BENCHMARK(BM_CamState128);

// Two states that enter each other through a seven-section compensation
// of 10^7 master units: nearly every step runs the compensation.
void BM_Compensation(benchmark::State& state) {
  Bench b;
  b.state(1, &kLinear, 1000, 500, 30, 10000000, 8000000);
  b.state(2, &kLinear, 1000, 1000, 30, 10000000, 8000000);
  b.event(1, drv::kEvBitEndOfState, 2);
  b.event(2, drv::kEvBitEndOfState, 1);
  b.start(1);
  for (int i = 0; i < 200; ++i) b.step();  // into the first compensation
  run(state, b);
}
BENCHMARK(BM_Compensation);

// Mode 40 started inside the compensation: the gear to a target 10^9
// master units away is planned again every cycle.
void BM_MasterSlaveAbsoluteReplan(benchmark::State& state) {
  Bench b;
  b.state(2, &kLinear, 1000, 1000, drv::kCompModeMaSlAbs, 1000000000, 800000000);
  drv::SpfProfile gen{};
  gen.out_speed = 5.0f;
  b.start(2, -1, &gen);
  b.step();
  run(state, b);
}
BENCHMARK(BM_MasterSlaveAbsoluteReplan);

// A signal every cycle moves the automat between two states, each entered
// inside the other through a compensation (mode 30).
void BM_StateChangeEveryCycle(benchmark::State& state) {
  Bench b;
  b.state(1, &kLinear, 1000, 500, 30, 3000, 2500);
  b.state(2, &kLinear, 1000, 1000, 30, 3000, 2500);
  b.event(1, drv::kEvBitSignal1, 2);
  b.event(2, drv::kEvBitSignal1, 1);
  b.start(1);
  b.step();
  const int32_t before = b.aut().transitions;
  run(state, b, [](Bench& x) { x.aut().event_status |= 1u << drv::kEvBitSignal1; });
  state.counters["changes/step"] =
      static_cast<double>(b.aut().transitions - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StateChangeEveryCycle);

}  // namespace
