// Test stand-ins for what the simulated axis does not have: switches along
// the axis' travel, the encoder's reference marks and a mechanical block.
// They live in the tests only; the drive sees them as it would see the
// real inputs, encoder latches and load.
//
// Positions are "world" positions: where the axis is on its travel, which
// homing does not change (the drive's own position jumps when homing sets
// it; the fixture keeps the difference).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "drive/control/encoder/encoder.h"

namespace drvtest {

// Switches along the travel: the reference switch is active inside
// [ref_low, ref_high]; the positive end switch is closed from pos_limit up,
// the negative one from neg_limit down.
struct SwitchTrack {
  double ref_low = std::numeric_limits<double>::infinity();
  double ref_high = std::numeric_limits<double>::infinity();
  double pos_limit = std::numeric_limits<double>::infinity();
  double neg_limit = -std::numeric_limits<double>::infinity();

  // The force-function bits (ParID 185) of the three switches at `x`.
  uint8_t levels(double x) const {
    uint8_t bits = 0;
    if (x >= ref_low && x <= ref_high) bits |= 0x1;
    if (x >= pos_limit) bits |= 0x2;
    if (x <= neg_limit) bits |= 0x4;
    return bits;
  }
};

// Test stand-in of the encoder's reference marks: marks at world positions.
// When the axis passes one, the encoder's latch is filled as a fitted
// encoder module would fill it: the mark counter counts, the raw position
// at the mark (so that the distance from the mark to the present position
// is right) and the increment counter at the mark are latched.
struct EncoderMarksStandin {
  std::vector<double> marks;

  void passed(drv::EncoderInterface& e, double from, double to) const {
    for (const double m : marks) {
      const bool crossed = (from < m && to >= m) || (from > m && to <= m);
      if (!crossed) continue;
      const double back_incr = (to - m) / static_cast<double>(e.units_per_incr);
      e.mark_raw = static_cast<int32_t>(std::llround(static_cast<double>(e.raw_prev) - back_incr));
      e.mark_counter = static_cast<int32_t>(std::llround(m / static_cast<double>(e.units_per_incr)));
      ++e.mark_count;
    }
  }
};

// Test double of a mechanical block: the load cannot pass `at` in the
// direction `side` (+1: from below). The fixture clamps the encoder's
// position there and reports the torque that the block opposes.
struct MechanicalBlock {
  double at = 0.0;
  int side = 1;
  float torque = 0.0f;  // Nm the motor presses with while blocked

  bool blocks(double x) const { return side > 0 ? x >= at : x <= at; }
  double clamp(double x) const { return blocks(x) ? at : x; }
};

}  // namespace drvtest
