// What the bench tests of the cam couplings (MC_ZK_CamIn, MC_ZK_CamDwell,
// MC_ZK_AutoCamDwell) share on the gear blocks' bench: an axis's drive
// units per user unit, and the table of refused starts with the checks
// each refused start must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "block_bench.h"

namespace fixtures {

// `factor` drive units per user unit on the axis.
inline void set_units(MOVIQAXIS_typ* a, uint32_t factor) {
  mc::McModuloData& m = BlockBench::obj(a)->modulo;
  m.factor = factor;
  m.inv_factor = 1.0f / static_cast<float>(factor);
  m.half_inv_factor = 0.5f / static_cast<float>(factor);
}

// The refused starts of each REAL input NaN, +inf and -inf, with the
// master axis and with a MasterParID: 29217.
template <class Case, class Block, size_t N>
void add_non_finite_cases(std::vector<Case>& cases, float Block::*const (&reals)[N]) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < N; ++i) {
    for (float bad : {kNaN, kInf, -kInf}) {
      for (uint16_t par_id : {0, 1000}) {
        cases.push_back({"REAL " + std::to_string(i) + " = " + std::to_string(bad) +
                             " MasterParID " + std::to_string(par_id),
                         [f = reals[i], bad, par_id](auto& g, auto&) {
                           g.*f = bad;
                           g.MasterParID = par_id;
                         },
                         29217});
      }
    }
  }
}

// A refused start: its error alone in state 255 and nothing sent to a
// drive (`more` adds the test's own checks after that call); the error
// stays while Enable is TRUE and Enable FALSE clears it.
template <class T>
void expect_refused_start(T& t, uint16_t error, const std::function<void()>& more = {}) {
  t.call();
  EXPECT_EQ(t.g_.ErrorID, error);
  EXPECT_EQ(t.g_.Error, 1);
  EXPECT_EQ(t.g_.State, 255);
  EXPECT_EQ(t.g_.Busy + t.g_.Active + t.g_.CommandAborted + t.g_.InSync, 0);
  EXPECT_TRUE(t.b_.actions().empty());
  if (more) more();
  t.call();
  EXPECT_EQ(t.g_.ErrorID, error) << "the error stays while Enable is TRUE";
  t.g_.Enable = 0;
  t.call();
  EXPECT_EQ(t.g_.Error, 0);
  EXPECT_EQ(t.g_.ErrorID, 0);
  EXPECT_EQ(t.g_.State, 0);
}

}  // namespace fixtures
