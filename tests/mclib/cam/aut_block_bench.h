// The block bench as the automat command blocks (MC_ZK_AutControl,
// MC_ZK_AutCommand) see it: the real axis powered, homed and at
// standstill as the slave, the POWERLINK telegram up with two records in
// use, a deceleration of 100 user units/s^2 at a units factor of 10, and
// the parameter lists the block sent for its slave.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "block_bench.h"

namespace fixtures {

// The units factor of the bench's axes and the subject of a parameter list.
inline constexpr uint32_t kAutFactor = 10;
inline constexpr uint16_t kAutParList = 567;

template <class P, void (*kCall)(P*)>
class AutBlockBench : public ::testing::Test {
 protected:
  static BenchOptions options() {
    BenchOptions o;
    o.factor = kAutFactor;
    return o;
  }

  AutBlockBench() : b_(options()) {
    MOVIQAXIS_typ* a = b_.real();
    p_.Slave = a;
    a->ctrl_on = 1;
    a->homed = 1;
    obj()->enabled = 1;
    obj()->PLCopenAxisState = 512;
    plk_telegram_up(b_, entry_);
    obj()->mc_mod->records_in_use = 2;
    p_.Deceleration = 100.0f;
  }
  mc::McObj* obj() { return BlockBench::obj(p_.Slave); }
  void call() { kCall(&p_); }
  uint16_t par(uint8_t role) { return obj()->par_id_table[role]; }
  // The lists of the block's slave (every action of subject 567).
  std::vector<BenchAction> lists() {
    std::vector<BenchAction> v;
    for (const BenchAction& a : b_.actions()) {
      if (a.subject == kAutParList && a.axis == p_.Slave) v.push_back(a);
    }
    return v;
  }
  BenchAction last_list() {
    const auto l = lists();
    return l.empty() ? BenchAction{} : l.back();
  }
  // Enables the block and answers its lists until it is valid: the block's
  // own first list waits in `list_step`, the cyclic read's list in step 7
  // and its telegram in step 8.
  void enable_until_valid(uint8_t list_step) {
    p_.Enable = 1;
    for (int i = 0; i < 8 && p_.Valid == 0; ++i) {
      call();
      if (p_.Step == list_step || p_.Step == 7) b_.complete_list(p_.Slave, ListOutcome::kDone);
      if (p_.Step == 8) obj()->mc_mod->last_counter_echoed = obj()->mc_mod->wait_target;
    }
    ASSERT_EQ(p_.Valid, 1) << "step " << int{p_.Step} << " error " << p_.ErrorID;
    b_.clear_actions();
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  P p_{};
};

}  // namespace fixtures
