// Cost of a chain of ten drive function blocks on one simulated axis, beside
// that axis's own drive cycle. The axis is the cell's, as the closed-loop
// tests start it: 400 us cycle, complete simulation with the default motor
// and load, the cell's gains, moving forth and back by two revolutions at
// full speed. The chain, wired by ParIDs as a program or a project would:
// a comparator window on the actual position, a counter of its entries, set
// minus actual position and its low pass, a delay of the actual position, a
// PID on the lag, the largest magnitude of three R4 values, a multiplexer
// between actual and delayed position switched by the window with a
// gradient ramp, a FIFO of the positions at the window's entries, and a
// logic block over the window and the counter's compare status.
//
// Printed:
// - BM_AxisCycle: drive cycles of the axis in turns of one simulated second
//   without and with the chain in its cyclic list; plain_ns and
//   with_chain_ns per cycle, chain% the difference as a share of the plain
//   cycle;
// - BM_Chain: one run of the chain's ten cyclic functions on their own;
//   of_axis_cycle% is that as a share of the plain drive cycle, per_block%
//   and per_block_ns the same for one block; window_entries is the
//   counter's result at the end, the axis's passes through the window;
// - BM_Trace: a drive trace of ten channels (the positions and the chain's
//   outputs) recording its pre-trigger history into the ring at every call,
//   the most the recorder does: one cycle's eight calls of its state
//   function, of_axis_cycle% that as a share of the plain drive cycle
//   (target: below 10 %);
// - heap_bytes: what the drive heap and the process heap grew by during the
//   measured runs (it must be 0: the cyclic run allocates nothing);
// - lookup_free: 1 when the chain ran the same with the drive's ParID table
//   and block type table emptied, so that it did not look a ParID up (for
//   BM_Trace: the ring held the same samples).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "drive_heap.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;

constexpr unsigned kBlocks = 10;
constexpr int32_t kDistance = 20000;  // units: two revolutions
constexpr unsigned kMoveCycles = 2000;  // a new move every 0.8 s

// Block types and the ParIDs of their instance 0 that the chain uses.
enum Type : unsigned {
  kLogic = 6, kArith = 7, kCmp = 13, kDelay = 14, kPid = 15, kMux = 22, kFifo = 23, kMinmax = 24,
  kCount = 27, kFilter = 29,
};
constexpr std::array<unsigned, kBlocks> kChainTypes = {kCmp,  kCount, kArith, kFilter, kDelay,
                                                       kPid,  kMinmax, kMux,  kFifo,   kLogic};
uint16_t par(unsigned type, unsigned p) { return parid::FctBlkParId(type, p, 0); }

struct Write {
  uint16_t parid;
  Bytes value;
};

std::vector<Write> chain_writes() {
  namespace id = parid::id;
  const uint16_t create = 777;
  const uint16_t window = par(kCmp, 5);
  const uint16_t difference = par(kArith, 3);
  return {
      {create, u16le(par(kCmp, 0))},    {par(kCmp, 0), u16le(id::enc1_act_pos)},
      {par(kCmp, 1), f32le(kDistance / 2)}, {par(kCmp, 2), f32le(1000)},
      {par(kCmp, 3), f32le(100)},       {par(kCmp, 4), u16le(2)},
      {create, u16le(par(kCount, 0))},  {par(kCount, 1), u16le(window)},
      {par(kCount, 2), u16le(310)},     {par(kCount, 6), u16le(2)},
      {par(kCount, 0), u16le(0x12)},
      {create, u16le(par(kArith, 0))},  {par(kArith, 1), u16le(id::pctrl_set_pos)},
      {par(kArith, 2), u16le(id::pctrl_act_pos)}, {par(kArith, 0), u16le(2)},
      {create, u16le(par(kFilter, 0))}, {par(kFilter, 6), u16le(difference)},
      {par(kFilter, 1), f32le(50)},     {par(kFilter, 0), u16le(1)},
      {create, u16le(par(kDelay, 0))},  {par(kDelay, 0), u16le(id::enc1_act_pos)},
      {par(kDelay, 1), f32le(20 * drvtest::cell::kCycleUs * 1e-6f)},
      {create, u16le(par(kPid, 0))},    {par(kPid, 0), u16le(difference)},
      {par(kPid, 1), f32le(2)},         {par(kPid, 2), f32le(0.01f)},
      {par(kPid, 3), f32le(100)},       {par(kPid, 4), f32le(0.001f)},
      {par(kPid, 5), f32le(0.002f)},    {par(kPid, 7), u16le(window)},
      {create, u16le(par(kMinmax, 0))}, {par(kMinmax, 3), u16le(par(kArith, 5))},
      {par(kMinmax, 4), u16le(par(kFilter, 10))}, {par(kMinmax, 5), u16le(par(kPid, 6))},
      {par(kMinmax, 0), u16le(4)},
      {create, u16le(par(kMux, 0))},    {par(kMux, 7), u16le(id::enc1_act_pos)},
      {par(kMux, 8), u16le(par(kDelay, 2))}, {par(kMux, 1), u16le(window)},
      {par(kMux, 2), u16le(1)},         {par(kMux, 23), f32le(50000)},
      {par(kMux, 0), u16le(3)},
      {create, u16le(par(kFifo, 0))},   {par(kFifo, 1), u16le(16)},
      {par(kFifo, 2), u16le(2)},        {par(kFifo, 3), u16le(id::enc1_act_pos)},
      {par(kFifo, 4), u16le(window)},   {par(kFifo, 5), u16le(par(kCount, 9))},
      {par(kFifo, 0), u16le(3)},
      {create, u16le(par(kLogic, 0))},  {par(kLogic, 1), u16le(window)},
      {par(kLogic, 2), u16le(par(kCount, 8))}, {par(kLogic, 0), u16le(0x8)},
  };
}

// The cell's axis of the closed-loop tests, started outside a test run (its
// checks report to GoogleTest's record of the program), kept moving.
class ChainAxis : public drvtest::ClosedLoopDrive {
 public:
  void TestBody() override {}
  bool start() {
    SetUp();
    return !HasFailure();
  }
  bool add_chain() {
    for (const Write& w : chain_writes()) {
      if (err(w.parid, w.value) != 0) return false;
    }
    for (drv::CycFctEl* el = axis->cycfct.head.next; el != nullptr; el = el->next) {
      for (const unsigned t : kChainTypes) {
        if (el->argument != nullptr && el->argument == axis->fctblk.inst[t][0]) chain_.push_back(el);
      }
    }
    functions_.resize(chain_.size());
    return chain_.size() == kBlocks;
  }
  // One drive cycle; every kMoveCycles cycles it carries the next move.
  void drive_cycle() {
    if (++cycles_ % kMoveCycles == 0) {
      target_ = target_ == 0 ? kDistance : 0;
      err(parid::id::basis_start_absolute, drvtest::cat(i32le(target_), u16le(0)));
      return;
    }
    cycle();
  }
  // Takes the chain out of the axis's cyclic list and puts it back, in its
  // order and with the functions its modes chose.
  void set_chain(bool on) {
    for (size_t k = 0; k < chain_.size(); ++k) {
      drv::CycFctEl* el = chain_[k];
      if (on) {
        drv::enter_cycfct_el(el, functions_[k], el->argument);
      } else if (el->function != nullptr) {
        functions_[k] = el->function;
        drv::delete_cycfct_el(el);
      }
    }
  }
  void run_chain() {
    for (drv::CycFctEl* el : chain_) el->function(el->argument);
  }
  // A ten-channel trace, started and never triggered: it records its
  // history into the ring at every call, sampling every base period.
  bool start_trace() {
    namespace id = parid::id;
    const uint16_t sources[drv::kTraceChannels] = {
        id::enc1_act_pos,   id::pctrl_set_pos,     id::pctrl_act_pos,  par(kCmp, 5),
        par(kCount, 8),     par(kArith, 5),        par(kFilter, 10),   par(kDelay, 2),
        par(kPid, 6),       par(kCount, 9)};
    for (uint16_t i = 0; i < drv::kTraceChannels; ++i) {
      if (err(140, u16le(i)) != 0 || err(135, u16le(sources[i])) != 0) return false;
    }
    const std::vector<Write> writes = {
        {141, f32le(1.0f)},  {142, f32le(drv::tc_cycle_time / 8)}, {143, f32le(-1.0f)},
        {131, u16le(id::enc1_act_pos)}, {132, {drv::kTraceEventAbove}}, {133, f32le(1.0e9f)},
        {137, u16le(drv::kTraceCmdStart)}};
    for (const Write& w : writes) {
      if (err(w.parid, w.value) != 0) return false;
    }
    return axis->trace.state == drv::kTraceHistory;
  }
  void stop_trace() { err(137, u16le(drv::kTraceCmdStop)); }
  // One drive cycle's calls of the trace's state function.
  void run_trace() {
    for (int k = 0; k < 8; ++k) axis->sched.trace_state();
  }
  // The same ring from the same state with the ParID table emptied.
  bool trace_runs_without_lookups() {
    constexpr int kRuns = 100;
    const drv::DrvTraceRecord start = axis->trace;
    for (int k = 0; k < kRuns; ++k) run_trace();
    const drv::DrvTraceRecord with_tables = axis->trace;
    axis->trace = start;
    auto parid_rows = std::make_unique<drv::ParIdTabEntry[]>(drv::kParIdTabSize);
    std::memcpy(parid_rows.get(), drv::parid_tab, sizeof drv::parid_tab);
    std::memset(drv::parid_tab, 0, sizeof drv::parid_tab);
    for (int k = 0; k < kRuns; ++k) run_trace();
    std::memcpy(drv::parid_tab, parid_rows.get(), sizeof drv::parid_tab);
    return std::memcmp(axis->trace.ring, with_tables.ring, sizeof with_tables.ring) == 0 &&
           axis->trace.write_index == with_tables.write_index;
  }
  // The counter's result: how often the axis entered the window so far.
  double window_entries() const { return static_cast<const uint32_t*>(axis->fctblk.inst[kCount][0])[7]; }
  // The chain's instances, byte by byte.
  std::vector<uint8_t> instances() const {
    std::vector<uint8_t> out;
    for (const unsigned t : kChainTypes) {
      const auto* p = static_cast<const uint8_t*>(axis->fctblk.inst[t][0]);
      out.insert(out.end(), p, p + size_of(t));
    }
    return out;
  }
  void restore(const std::vector<uint8_t>& bytes) const {
    size_t at = 0;
    for (const unsigned t : kChainTypes) {
      std::memcpy(axis->fctblk.inst[t][0], bytes.data() + at, size_of(t));
      at += size_of(t);
    }
  }
  // The same outputs from the same state with the ParID table and the block
  // type table emptied.
  bool runs_without_lookups() {
    constexpr int kRuns = 100;
    const std::vector<uint8_t> start = instances();
    for (int k = 0; k < kRuns; ++k) run_chain();
    const std::vector<uint8_t> with_tables = instances();
    restore(start);
    auto parid_rows = std::make_unique<drv::ParIdTabEntry[]>(drv::kParIdTabSize);
    std::memcpy(parid_rows.get(), drv::parid_tab, sizeof drv::parid_tab);
    std::array<const drv::FctBlkInfo*, drv::kFctBlkTypes> types{};
    std::memcpy(types.data(), drv::fctblk_info_tab, sizeof drv::fctblk_info_tab);
    std::memset(drv::parid_tab, 0, sizeof drv::parid_tab);
    std::memset(drv::fctblk_info_tab, 0, sizeof drv::fctblk_info_tab);
    for (int k = 0; k < kRuns; ++k) run_chain();
    std::memcpy(drv::parid_tab, parid_rows.get(), sizeof drv::parid_tab);
    std::memcpy(drv::fctblk_info_tab, types.data(), sizeof drv::fctblk_info_tab);
    return instances() == with_tables;
  }

 private:
  static size_t size_of(unsigned type) {
    const uint32_t attr = drv::fctblk_info_tab[type]->attr;
    const size_t words = 4u * drv::fctblk_par_count(attr);
    return std::max<size_t>(drv::fctblk_inst_size(attr), words);
  }

  std::vector<drv::CycFctEl*> chain_;
  std::vector<drv::CycFct> functions_;  // while the chain is out of the list
  uint64_t cycles_ = 0;
  int32_t target_ = 0;
};

std::unique_ptr<ChainAxis> g_axis;
double g_axis_cycle_ns = 0.0;  // the plain drive cycle, as BM_AxisCycle measured it

// The axis with its chain, under way.
ChainAxis* chain_axis(benchmark::State& state) {
  if (g_axis == nullptr) {
    g_axis = std::make_unique<ChainAxis>();
    if (!g_axis->start() || !g_axis->add_chain()) {
      state.SkipWithError("the axis or its chain does not start");
      return nullptr;
    }
    for (unsigned k = 0; k < 2 * kMoveCycles; ++k) g_axis->drive_cycle();
  }
  return g_axis.get();
}

// Bytes the drive heap and the process heap hold.
int64_t heap_bytes() {
  return static_cast<int64_t>(drvtest::heap_used()) + static_cast<int64_t>(mallinfo2().uordblks);
}

using Clock = std::chrono::steady_clock;
double elapsed_ns(Clock::time_point since) {
  return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

// Drive cycles in turns of one simulated second without and with the chain
// in the axis's list, so that both see the same moves and the same load of
// the machine.
void BM_AxisCycle(benchmark::State& state) {
  ChainAxis* a = chain_axis(state);
  if (a == nullptr) return;
  constexpr unsigned kTurn = 2500;
  double ns[2] = {0.0, 0.0};
  uint64_t cycles[2] = {0, 0};
  unsigned with = 0;
  a->set_chain(false);
  const int64_t heap_before = heap_bytes();
  auto t = Clock::now();
  for (auto _ : state) {
    a->drive_cycle();
    if (++cycles[with] % kTurn == 0) {
      ns[with] += elapsed_ns(t);
      with ^= 1u;
      a->set_chain(with != 0);
      t = Clock::now();
    }
  }
  ns[with] += elapsed_ns(t);
  a->set_chain(true);
  state.counters["heap_bytes"] = static_cast<double>(heap_bytes() - heap_before);
  const double plain = ns[0] / static_cast<double>(cycles[0]);
  const double chained = ns[1] / static_cast<double>(cycles[1] != 0 ? cycles[1] : 1);
  g_axis_cycle_ns = plain;
  state.counters["plain_ns"] = plain;
  state.counters["with_chain_ns"] = chained;
  state.counters["chain%"] = 100.0 * (chained - plain) / plain;
}
BENCHMARK(BM_AxisCycle)->MinTime(4.0);

void BM_Chain(benchmark::State& state) {
  ChainAxis* a = chain_axis(state);
  if (a == nullptr) return;
  const int64_t heap_before = heap_bytes();
  const auto t0 = Clock::now();
  for (auto _ : state) a->run_chain();
  const double per_run = elapsed_ns(t0) / static_cast<double>(state.iterations());
  state.counters["heap_bytes"] = static_cast<double>(heap_bytes() - heap_before);
  state.counters["per_block_ns"] = per_run / kBlocks;
  if (g_axis_cycle_ns > 0.0) {
    state.counters["of_axis_cycle%"] = 100.0 * per_run / g_axis_cycle_ns;
    state.counters["per_block%"] = 100.0 * per_run / g_axis_cycle_ns / kBlocks;
  }
  state.counters["lookup_free"] = a->runs_without_lookups() ? 1 : 0;
  state.counters["window_entries"] = a->window_entries();
}
BENCHMARK(BM_Chain)->MinTime(1.0);

void BM_Trace(benchmark::State& state) {
  ChainAxis* a = chain_axis(state);
  if (a == nullptr) return;
  if (!a->start_trace()) {
    state.SkipWithError("the trace does not start");
    return;
  }
  const int64_t heap_before = heap_bytes();
  const auto t0 = Clock::now();
  for (auto _ : state) a->run_trace();
  const double per_cycle = elapsed_ns(t0) / static_cast<double>(state.iterations());
  state.counters["heap_bytes"] = static_cast<double>(heap_bytes() - heap_before);
  state.counters["per_cycle_ns"] = per_cycle;
  if (g_axis_cycle_ns > 0.0) state.counters["of_axis_cycle%"] = 100.0 * per_cycle / g_axis_cycle_ns;
  state.counters["lookup_free"] = a->trace_runs_without_lookups() ? 1 : 0;
  a->stop_trace();
}
BENCHMARK(BM_Trace)->MinTime(1.0);

}  // namespace
