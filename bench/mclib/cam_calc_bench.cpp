// Cost per call of the library's cam calculations: a profile of 128
// polynomials from 13 sections of the modified acceleration trapezoid
// (twelve at rest, the last ending with a given acceleration), the slave
// position at a master position, and the master position searched over the
// whole period of that profile; and a profile of at most 128 polynomials
// from 1000 support points in each interpolation mode, in the library's
// equation-system workspace.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "block_bench.h"
#include "mc_cam_points.h"
#include "mc_cam_profile.h"
#include "mc_cam_sections.h"

namespace {

std::vector<mc::CamSectionPoint> trapezoid_sections() {
  std::vector<mc::CamSectionPoint> p(14);
  for (int i = 0; i < 14; ++i) {
    p[i].MasterPos = 100.0f * static_cast<float>(i);
    p[i].SlavePos = 30.0f * static_cast<float>(i);
    p[i].Law = i < 13 ? mc::camLAW_MOD_TRAPEZOID : 0;
  }
  p[13].SecondDerivative = -0.02f;
  return p;
}

const CamPolyData& profile() {
  static CamPolyData data = [] {
    CamPolyData d{};
    mc::CamCalcResult r{};
    const std::vector<mc::CamSectionPoint> p = trapezoid_sections();
    mc::CalculateCamFromSections(p.data(), &d, &r);
    if (r.ErrorNumber != 0 || d.poly_count != 128) std::abort();
    return d;
  }();
  return data;
}

void BM_CamFromSections(benchmark::State& state) {
  const std::vector<mc::CamSectionPoint> p = trapezoid_sections();
  CamPolyData d{};
  for (auto _ : state) {
    mc::CamCalcResult r{};
    mc::CalculateCamFromSections(p.data(), &d, &r);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(d.poly[127]);
  }
  state.counters["polynomials"] = d.poly_count;
}
BENCHMARK(BM_CamFromSections);

void BM_CamSlavePosition(benchmark::State& state) {
  const CamPolyData& d = profile();
  float x = 0.0f, y = 0.0f;
  for (auto _ : state) {
    x += 13.7f;
    if (x > 1300.0f) x -= 1300.0f;
    benchmark::DoNotOptimize(mc::camSlavePosition(&d, x, 1, 1, &y));
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_CamSlavePosition);

// The search from 0 for the slave position just below the period's end:
// one evaluation per master unit over the whole period.
void BM_CamMasterPositionOverThePeriod(benchmark::State& state) {
  const CamPolyData& d = profile();
  float m = 0.0f;
  if (mc::camMasterPosition(&d, 0.0f, 389.9f, 1, 1, &m) != 0) state.SkipWithError("no crossing");
  for (auto _ : state) {
    benchmark::DoNotOptimize(mc::camMasterPosition(&d, 0.0f, 389.9f, 1, 1, &m));
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_CamMasterPositionOverThePeriod);

// 1000 points of a smooth rise over 0..360 at uneven master positions; the
// calculation in the given mode (0..5) into at most 128 polynomials.
void BM_CamFromPoints(benchmark::State& state) {
  fixtures::BlockBench bench;  // the library block with its workspace
  std::vector<float> x(1000), y(1000);
  for (int i = 0; i < 1000; ++i) {
    const double t = i / 999.0, s = t + 0.05 * std::sin(6.283185307179586 * t);
    x[i] = i == 999 ? 360.0f : static_cast<float>(360 * s);
    y[i] = i == 999 ? 25.0f : static_cast<float>(40 * std::sin(9.42477796076938 * s) + 25 * s * s);
  }
  mc::CamPointsOptions o{};
  o.InterpolationMode = static_cast<uint8_t>(state.range(0));
  CamPolyData d{};
  if (mc::CalculateCamFromPoints(x.data(), y.data(), 1000, &o, &d) != 0) state.SkipWithError("refused");
  for (auto _ : state) {
    benchmark::DoNotOptimize(mc::CalculateCamFromPoints(x.data(), y.data(), 1000, &o, &d));
    benchmark::DoNotOptimize(d.poly[127]);
  }
  state.counters["polynomials"] = d.poly_count;
}
BENCHMARK(BM_CamFromPoints)->DenseRange(0, 5);

}  // namespace
