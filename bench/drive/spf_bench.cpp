// Cost of one jerk-limited profile step: many profiles with jerk filters
// stepped in turn, each given a new random target when it ends.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/vtr_malloc.h"
#include "oz/vc.h"

namespace {

// Only limits, target and settle count are rewritten. The output position is left alone, so a new
// move carries on from where the last one ended.
void plan(drv::SpfProfile* p, std::mt19937* rng) {
  std::uniform_int_distribution<int32_t> target(-1000000, 1000000);
  std::uniform_real_distribution<float> speed(1.0f, 500.0f);
  std::uniform_real_distribution<float> acc(0.01f, 50.0f);
  const float v = speed(*rng);
  const float a = acc(*rng);
  p->v_lim_pos = v;
  p->v_lim_neg = -v;
  p->acc_pos = p->acc_neg = p->dec_pos = p->dec_neg = p->sw_dec_pos = p->sw_dec_neg = a;
  p->target_pos = target(*rng);
  p->target_pos_frac = 0.0f;
  p->settle = p->n;
}

void BM_SpfCycle(benchmark::State& state) {
  oz::Controller vc;
  drv::init_vtr_malloc(1048576);
  // The same cycle in three forms that must agree: 1000 us, 0.001 s and its inverse 1000.
  drv::tc_cycle_time_us = 1000;
  drv::tc_cycle_time = 0.001f;
  drv::inv_tc_cycle_time = 1000.0f;
  auto axis = std::make_unique<drv::DrvAxisRecord>();
  drv::glax = axis.get();
  axis->sgen.sw_ends = {2000000000, -2000000000};
  // The fixed seed repeats the same draws on every run of a build, which keeps timings comparable.
  std::mt19937 rng(7);
  std::vector<drv::SpfProfile> profiles(static_cast<size_t>(state.range(0)));
  for (drv::SpfProfile& p : profiles) {
    drv::init_axlim_t_jolt(&p, 0.02f);
    p.mode = drv::kSpfModeTarget;
    p.move_type = drv::kSpfModeTarget;
    // Points into the vector's own element, so the vector must not grow or move its elements after
    // this.
    p.target_int = &p.target_pos;
    p.target_frac = &p.target_pos_frac;
    p.filter_active = 1;
    plan(&p, &rng);
  }
  size_t i = 0;
  for (auto _ : state) {
    drv::SpfProfile& p = profiles[i];
    // A nonzero result triggers a new plan inside the timed loop, so its cost is part of the
    // average.
    if (drv::spf_cycle(&p) != 0) plan(&p, &rng);
    benchmark::DoNotOptimize(p.out_pos);
    if (++i == profiles.size()) i = 0;
  }
  // The axis is freed on return, and the global would otherwise dangle.
  drv::glax = nullptr;
}
BENCHMARK(BM_SpfCycle)->Arg(64)->Arg(1024);

}  // namespace
