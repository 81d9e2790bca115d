// Cost of the identification mathematics per call, at the largest sizes a
// drive's background steps use them: the observer design of the dynamic-
// system block (discretisation, Riccati gain, pole placement for five
// states), the least-squares fits of the identification and autotuning over
// recordings of 1024 samples, the spectra of the isq-ripple recording (4096
// samples) and of one autotuning period (1024), the small inverse, eigenvalue
// and root problems of the estimators, and the two-mass fit of four
// parameters; the autotuning's evaluations at the longest recording (a
// PRBS of order 11, 2047 samples per period, five periods, 1024 bins), and
// the per-cycle update of the passive feed-forward identification.
//
// On the drive every memory request of a routine waits for the next drive
// cycle; here a server thread answers each at once, so the time per call is
// the arithmetic (with a small hand-over per request), and the counter
// requests/call tells how many drive cycles a call costs at least in the
// background task.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "drive/ident/ctrl_design.h"
#include "drive/ident/fft.h"
#include "drive/ident/fminsearch.h"
#include "drive/ident/linalg.h"
#include "drive/ident/tune_ff.h"
#include "drive/ident/matrix.h"
#include "drive/ident/tune_freq.h"
#include "drive/ident/tune_synth.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/service_par.h"
#include "drive/runtime/vtr_malloc.h"
#include "oz/vc.h"

namespace {

using drv::Matrix;

// An axis with a 1 MiB heap whose memory requests a thread of its own
// serves as soon as they are made.
class ServedAxis {
 public:
  ServedAxis() : vc_(free_threads()) {
    drv::init_vtr_malloc(1048576);
    axis_ = std::make_unique<drv::DrvAxisRecord>();
    drv::glax = axis_.get();
    drv::init_error_fifo(&axis_->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis_->msgs.error_status_word);
    server_ = std::thread([this] {
      drv::DrvMemRequest& r = axis_->mem_request;
      while (!stop_.load(std::memory_order_relaxed)) {
        if (std::atomic_ref<uint32_t>(r.code).load(std::memory_order_acquire) == drv::kMemRequestNone) {
          std::this_thread::yield();
          continue;
        }
        drv::execute_memory_cycle();
        served_.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  ~ServedAxis() {
    stop_ = true;
    server_.join();
    drv::glax = nullptr;
  }
  uint32_t served() const { return served_.load(); }

 private:
  // The server must not share the benchmark's core.
  static oz::ControllerConfig free_threads() {
    oz::ControllerConfig c;
    c.single_cpu = false;
    return c;
  }

  oz::Controller vc_;  // the OS memory of the heap
  std::unique_ptr<drv::DrvAxisRecord> axis_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> served_{0};
  std::thread server_;
};

Matrix random_matrix(int32_t rows, int32_t cols, std::mt19937* rng, float diagonal = 0.0f) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Matrix m = drv::_matrix(rows, cols);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) m.row[i][j] = d(*rng) + (i == j ? diagonal : 0.0f);
  return m;
}

// Times `call` per iteration and reports the memory requests of one call.
void measure(benchmark::State& state, const ServedAxis& axis, const std::function<int32_t()>& call) {
  const uint32_t before = axis.served();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  state.counters["requests/call"] =
      benchmark::Counter(static_cast<double>(axis.served() - before), benchmark::Counter::kAvgIterations);
}

void BM_Discretize(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(1);
  const int32_t n = static_cast<int32_t>(state.range(0));
  Matrix a = random_matrix(n, n, &rng), b = random_matrix(n, 2, &rng);
  Matrix ad = drv::_matrix(n, n), bd = drv::_matrix(n, 2);
  measure(state, axis, [&] { return drv::discretize_system(ad, bd, a, b, 0.001f); });
  for (Matrix* m : {&bd, &ad, &b, &a}) drv::mfree(m);
}
BENCHMARK(BM_Discretize)->Arg(3)->Arg(5);

void BM_Riccati(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(2);
  const int32_t n = static_cast<int32_t>(state.range(0));
  Matrix a = random_matrix(n, n, &rng), c = random_matrix(1, n, &rng);
  drv::multMS(a, a, 0.5f);
  Matrix q = drv::_matrix(n, n), r = drv::_matrix(1, 1), k = drv::_matrix(n, 1);
  drv::eyeM(q);
  r.row[0][0] = 10.0f;
  drv::MathStatus status = 0;
  measure(state, axis, [&] { return drv::riccati(k, a, c, q, r, &status); });
  for (Matrix* m : {&k, &r, &q, &c, &a}) drv::mfree(m);
}
BENCHMARK(BM_Riccati)->Arg(3)->Arg(5);

void BM_Acker(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(3);
  const int32_t n = 5;
  Matrix a = random_matrix(n, n, &rng), c = random_matrix(1, n, &rng);
  Matrix pre = drv::_matrix(1, n), pim = drv::_matrix(1, n), k = drv::_matrix(n, 1);
  const float poles[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f};
  for (int32_t i = 0; i < n; ++i) pre.row[0][i] = poles[i];
  drv::MathStatus status = 0;
  measure(state, axis, [&] { return drv::acker(k, a, c, pre, pim, &status); });
  for (Matrix* m : {&k, &pim, &pre, &c, &a}) drv::mfree(m);
}
BENCHMARK(BM_Acker);

// The least-squares fits: the pseudo-inverse of samples x parameters.
void BM_PseudoInverse(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(4);
  const int32_t m = static_cast<int32_t>(state.range(0)), n = static_cast<int32_t>(state.range(1));
  Matrix a = random_matrix(m, n, &rng, 3.0f), p = drv::_matrix(n, m);
  drv::MathStatus status = 0;
  measure(state, axis, [&] { return drv::pinvM(p, a, &status); });
  drv::mfree(&p);
  drv::mfree(&a);
}
BENCHMARK(BM_PseudoInverse)->Args({1023, 4});

void BM_Qr(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(5);
  const int32_t m = static_cast<int32_t>(state.range(0)), n = static_cast<int32_t>(state.range(1));
  Matrix a = random_matrix(m, n, &rng, 3.0f), q = drv::_matrix(m, n), r = drv::_matrix(n, n);
  drv::MathStatus status = 0;
  measure(state, axis, [&] { return drv::qrM(q, r, a, &status); });
  for (Matrix* x : {&r, &q, &a}) drv::mfree(x);
}
BENCHMARK(BM_Qr)->Args({1022, 5})->Args({5, 5});

void BM_Inverse(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(6);
  Matrix a = random_matrix(5, 5, &rng, 6.0f), y = drv::_matrix(5, 5);
  drv::MathStatus status = 0;
  measure(state, axis, [&] { return drv::invM(y, a, &status); });
  drv::mfree(&y);
  drv::mfree(&a);
}
BENCHMARK(BM_Inverse);

void BM_HessenbergEigenvalues(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(7);
  const int32_t n = static_cast<int32_t>(state.range(0));
  Matrix a = random_matrix(n, n, &rng), h = drv::_matrix(n, n), e = drv::_matrix(2, n);
  drv::MathStatus status = 0;
  measure(state, axis, [&] {
    drv::hesformM(h, a);
    return drv::eigM(e, h, &status);
  });
  for (Matrix* m : {&e, &h, &a}) drv::mfree(m);
}
BENCHMARK(BM_HessenbergEigenvalues)->Arg(3)->Arg(7);

void BM_Roots(benchmark::State& state) {
  ServedAxis axis;
  Matrix p = drv::_matrix(1, 4), e = drv::_matrix(2, 3);
  drv::MathStatus status = 0;
  measure(state, axis, [&] {
    const float c[] = {1.0f, -1.5f, 0.7f, -0.1f};
    for (int32_t j = 0; j < 4; ++j) p.row[0][j] = c[j];
    return drv::rootsP(e, p, &status);
  });
  drv::mfree(&e);
  drv::mfree(&p);
}
BENCHMARK(BM_Roots);

void BM_Fft(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(8);
  const int32_t n = static_cast<int32_t>(state.range(0));
  Matrix x = random_matrix(1, n, &rng), a = drv::_matrix(1, n / 2 + 1), b = drv::_matrix(1, n / 2 + 1);
  measure(state, axis, [&] { return drv::fft(&x, &a, &b); });
  for (Matrix* m : {&b, &a, &x}) drv::mfree(m);
}
BENCHMARK(BM_Fft)->Arg(1024)->Arg(4096);

float two_mass_like(Matrix* p, Matrix*, Matrix* d2) {
  float sum = 0.0f;
  for (int32_t j = 0; j < p->cols; ++j) {
    const float e = p->row[0][j] - d2->row[0][j];
    sum += e * e * static_cast<float>(j + 1);
  }
  return sum;
}

void BM_Fminsearch(benchmark::State& state) {
  ServedAxis axis;
  Matrix x = drv::_matrix(1, 4), d1 = drv::_matrix(1, 1), d2 = drv::_matrix(1, 4);
  const float target[] = {0.02f, 1.5f, 600.0f, 0.1f};
  for (int32_t j = 0; j < 4; ++j) d2.row[0][j] = target[j];
  float fval = 0.0f;
  measure(state, axis, [&] {
    const float start[] = {0.01f, 1.0f, 500.0f, 0.1f};
    for (int32_t j = 0; j < 4; ++j) x.row[0][j] = start[j];
    return drv::fminsearch(&fval, x, d1, d2, &two_mass_like);
  });
  for (Matrix* m : {&d2, &d1, &x}) drv::mfree(m);
}
BENCHMARK(BM_Fminsearch);

// ---- the autotuning's evaluations ----

constexpr int32_t kTuneP = 2047;
constexpr int32_t kTuneF = kTuneP / 2 + 1;
constexpr uint32_t kTunePeriods = 5;

// A recording of five periods: a random current and the speed of a rigid
// mass with a resonance at 900 Hz.
struct TuneRecording {
  explicit TuneRecording(uint32_t word) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> u(kTuneP);
    for (float& v : u) v = d(rng);
    in.mode_word = word;
    in.kt = 1.5f;
    in.periods = kTunePeriods;
    in.f_low = 50.0f;
    in.f_high = 300.0f;
    in.res_factor = 3.0f;
    in.kv_max = 1000.0f;
    in.ts = 0.0002f;
    in.drive_cycle = 0.0004f;
    in.samples = kTuneP;
    in.freq_points = kTuneF;
    in.sample_time = 0.0002f;
    const int32_t n = kTuneP * static_cast<int32_t>(kTunePeriods);
    in.ch1 = drv::_matrix(1, n);
    in.ch2 = drv::_matrix(1, n);
    const float c = 2.0f * std::cos(2.0f * 3.1415927f * 900.0f * 0.0002f) * 0.98f;
    float y = 0.0f, r1 = 0.0f, r2 = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
      const float x = u[static_cast<size_t>(j % kTuneP)];
      const float r = x + c * r1 - 0.9604f * r2;
      r2 = r1;
      r1 = r;
      in.ch1.row[0][j] = x;
      in.ch2.row[0][j] = y;
      y += 0.02f * (x + 0.05f * r);
    }
  }
  ~TuneRecording() {
    drv::mfree(&in.ch2);
    drv::mfree(&in.ch1);
  }
  drv::TuneEvalInputs in{};
};

void BM_TuneFrequencyResponse(benchmark::State& state) {
  ServedAxis axis;
  TuneRecording rec(0x1001);
  Matrix u = drv::_matrix(1, kTuneP), y = drv::_matrix(1, kTuneP);
  Matrix g = drv::_matrix(1, kTuneF), p = drv::_matrix(1, kTuneF);
  measure(state, axis, [&] {
    drv::signal_average(kTunePeriods, rec.in.ch1, rec.in.ch2, u, y);
    drv::remove_mean(u);
    drv::remove_mean(y);
    return drv::calc_f_response(u, &y, g, p);
  });
  for (Matrix* m : {&p, &g, &y, &u}) drv::mfree(m);
}
BENCHMARK(BM_TuneFrequencyResponse);

void BM_TuneResonances(benchmark::State& state) {
  ServedAxis axis;
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> d(0.5f, 1.5f);
  drv::alloc_data(kTuneP, kTuneF);
  drv::tune_work.deltaf = 1.0f / (kTuneP * 0.0002f);
  drv::tune_work.idx_f1 = 1;
  drv::tune_work.idx_f2 = kTuneF;
  for (int32_t k = 1; k < kTuneF; ++k) {
    drv::tune_work.gain.row[0][k] = d(rng) / static_cast<float>(k) * (k % 200 == 0 ? 20.0f : 1.0f);
    drv::tune_work.gain_filter.row[0][k] = 1.0f;
  }
  float freq[drv::kTuneResonanceSlots];
  measure(state, axis, [&] { return drv::find_resonances(0.0002f, 3.0f, false, drv::kTuneResonanceSlots, freq); });
  drv::pop_alloc();
}
BENCHMARK(BM_TuneResonances);

void BM_TuneGainSearch(benchmark::State& state) {
  ServedAxis axis;
  drv::alloc_data(kTuneP, kTuneF);
  drv::tune_work.deltaf = 1.0f / (kTuneP * 0.0002f);
  drv::tune_work.idx_f1 = 1;
  drv::tune_work.idx_f2 = kTuneF;
  drv::GainSearch gs{};
  drv::init_calc_kv(0x1001, 1000.0f, 1000.0f, gs);
  for (int32_t k = 1; k < kTuneF; ++k) {
    const float w = 2.0f * 3.1415927f * static_cast<float>(k) * drv::tune_work.deltaf * 0.0002f;
    // 50 T / (z (z - 1)) as real and imaginary part.
    const float mag = 50.0f * 0.0002f / (2.0f * std::sin(0.5f * w));
    const float ph = -1.5f * w - 1.5707964f;
    drv::tune_work.real_work.row[0][k] = mag * std::cos(ph);
    drv::tune_work.imag_work.row[0][k] = mag * std::sin(ph);
    drv::tune_work.gain_filter.row[0][k] = 1.0f;
  }
  measure(state, axis, [&] { return static_cast<int32_t>(drv::calc_kv(gs)); });
  drv::pop_alloc();
}
BENCHMARK(BM_TuneGainSearch);

// The whole speed evaluation by mode word: one gain search (0x1001), the
// filter-time search over 26 times (0x1101), the integral action time
// (0x1201), the low-pass frequencies (0x1041); the position evaluation and
// the speed-loop test.
void BM_TuneEvaluation(benchmark::State& state) {
  ServedAxis axis;
  const uint32_t word = static_cast<uint32_t>(state.range(0));
  TuneRecording rec(word);
  drv::SpeedTuneResult speed{};
  drv::PosTuneResult pos{};
  float quality = 0.0f;
  uint16_t info = 0;
  measure(state, axis, [&] {
    if (word == 0x2000) return drv::calc_position_par(rec.in, pos);
    if (word == 0x4001) return drv::calc_test_par(rec.in, &quality, &info);
    return drv::calc_speed_par(rec.in, speed);
  });
}
BENCHMARK(BM_TuneEvaluation)->Arg(0x1001)->Arg(0x1101)->Arg(0x1201)->Arg(0x1041)->Arg(0x2000)->Arg(0x4001);

// One cycle of the passive feed-forward identification at its largest
// parameter count (both ways with the load torque: five parameters), as
// the drive cycle runs it while the application moves the axis.
void BM_TunePassiveUpdate(benchmark::State& state) {
  ServedAxis axis;
  drv::glax->tune.mode_word = 0x8008;
  drv::glax->tune.options = 1;
  if (!drv::tune_ff_passive_start()) {
    state.SkipWithError("no place for the passive state");
    return;
  }
  for (auto _ : state) {
    drv::tune_ff_passive_update();
    benchmark::DoNotOptimize(drv::tune_ff_rls()->theta[0]);
  }
}
BENCHMARK(BM_TunePassiveUpdate);

}  // namespace
