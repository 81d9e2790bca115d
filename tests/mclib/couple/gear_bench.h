// The block bench of the gear blocks: the slave the bench's real axis
// (controller on, homed, standing, a jolt-time limit of 0.02 s) and the
// master its virtual axis on the same drive channel, the telegram up, the
// block's instance in g_. The lists the block sends on the slave, and the
// start run up to the step that sends the automat program.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_frame.h"

namespace fixtures {

template <class Block, void (*Run)(Block*)>
struct GearBench {
  GearBench() {
    MOVIQAXIS_typ* s = b_.real();
    s->ctrl_on = 1;
    s->homed = 1;
    obj(s)->enabled = 1;
    obj(s)->PLCopenAxisState = 512;
    obj(b_.virt())->PLCopenAxisState = 512;
    plk_telegram_up(b_, entry_);
    mod()->records_in_use = 2;
    const float jolt = 0.02f;  // s
    std::memcpy(reinterpret_cast<uint8_t*>(s) + 400, &jolt, sizeof jolt);
    g_.Master = b_.virt();
    g_.Slave = s;
  }
  static mc::McObj* obj(MOVIQAXIS_typ* a) { return BlockBench::obj(a); }
  mc::McMod* mod() { return obj(b_.real())->mc_mod; }
  mc::McObj* slave() { return obj(b_.real()); }
  uint16_t par(uint8_t role) { return slave()->par_id_table[role]; }
  void call() { Run(&g_); }
  // The lists sent on the slave (subject 567), and the last one.
  std::vector<BenchAction> lists() {
    std::vector<BenchAction> v;
    for (const BenchAction& a : b_.actions()) {
      if (a.subject == 567 && a.axis == b_.real()) v.push_back(a);
    }
    return v;
  }
  BenchAction last_list() {
    const auto l = lists();
    return l.empty() ? BenchAction{} : l.back();
  }
  // The ParIDs of a list by automat role, other ParIDs as themselves.
  std::vector<uint16_t> ids(const BenchAction& l) { return par_ids(l); }
  // Runs the start up to `step`, the block's step that sends the automat
  // program: the read of the automat's state set up on the way.
  void run_to(uint8_t step) {
    g_.Execute = 1;
    for (int i = 0; i < 8 && g_.State != step && g_.Error == 0; ++i) {
      call();
      if (g_.State == 7) b_.complete_list(b_.real(), ListOutcome::kDone);
      if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
    }
    ASSERT_EQ(g_.State, step) << "error " << g_.ErrorID;
  }
  // The drive took the list and its automat reports `state`, the cyclic
  // image newer than the list's end.
  void automat(uint8_t state) {
    mod()->read_image[g_.StateSlotOffset] = state;
    mod()->last_counter_echoed = static_cast<uint8_t>(mod()->last_counter_echoed + 3);
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  Block g_{};
};

}  // namespace fixtures
