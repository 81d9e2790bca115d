// The arithmetic of the cyclic set-value moves on records in memory: the
// set position in drive units with its wrapping whole part and refusals,
// the unwrapping against the actual position (and its switch-off for good),
// the limits the configuration and the stop send, and the choice of the receive channel, with the reuse of the axis's own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "mc_cyclic_move.h"

namespace {

using mc::CyclicDrivePosition;
using mc::CyclicReceiveChoice;
using mc::McMod;
using mc::McModuloData;
using mc::McObj;
using mc::MoveRates;

struct PositionCase {
  int32_t whole_units;
  float real_units;
  uint32_t factor;
  int32_t whole;
  float fraction;
};

TEST(CyclicMovePosition, WholePartAndFraction) {
  const PositionCase cases[] = {
      {0, 0.25f, 1000, 250, 0.0f},
      {2, 0.55f, 10, 25, 0.5f},
      {1, -0.255f, 100, 75, -0.5f},  // truncated toward zero, the fraction keeps the sign
      {-3, 0.0f, 7, -21, 0.0f},
      {INT32_MAX, 0.0f, 2, -2, 0.0f},           // Int x f wraps in 32 bits
      {INT32_MIN, -1.0f, 1, INT32_MAX, 0.0f},   // so does the sum
  };
  for (const PositionCase& c : cases) {
    CyclicDrivePosition p{};
    ASSERT_TRUE(mc::cyclic_position_to_drive(c.whole_units, c.real_units, c.factor, &p))
        << c.whole_units << " + " << c.real_units;
    EXPECT_EQ(p.whole, c.whole) << c.whole_units << " + " << c.real_units;
    EXPECT_NEAR(p.fraction, c.fraction, 1e-3f) << c.whole_units << " + " << c.real_units;
  }
}

TEST(CyclicMovePosition, RealPartWithoutDrivePositionIsRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[] = {std::nanf(""), inf, -inf, 3.0e9f, -3.0e9f};
  for (float v : bad) {
    CyclicDrivePosition p{123, 0.5f};
    EXPECT_FALSE(mc::cyclic_position_to_drive(0, v, 1, &p)) << v;
    EXPECT_EQ(p.whole, 123) << v;
  }
  CyclicDrivePosition p{};
  EXPECT_FALSE(mc::cyclic_position_to_drive(0, 1.0e6f, 10000, &p));  // 1e10 after scaling
}

TEST(CyclicMoveSpeed, DirectionAndScaling) {
  auto obj = std::make_unique<McObj>();
  struct Case {
    uint8_t direction;
    float last_velocity;
    uint8_t effective;
  };
  const Case cases[] = {{0, -5.0f, 0}, {1, 5.0f, 1}, {2, -0.001f, 1}, {2, 5.0f, 0}, {2, 0.0f, 0}};
  for (const Case& c : cases) {
    obj->last_act_vel = c.last_velocity;
    uint8_t d = 9;
    ASSERT_TRUE(mc::cyclic_direction(obj.get(), c.direction, &d));
    EXPECT_EQ(d, c.effective) << int{c.direction} << " " << c.last_velocity;
  }
  uint8_t d = 9;
  EXPECT_FALSE(mc::cyclic_direction(obj.get(), 3, &d));
  EXPECT_EQ(d, 9);

  float v = 0.0f;
  ASSERT_TRUE(mc::cyclic_speed_to_drive(2.5f, 100, 1, &v));
  EXPECT_EQ(v, -250.0f);
  ASSERT_TRUE(mc::cyclic_speed_to_drive(-2.5f, 100, 0, &v));
  EXPECT_EQ(v, -250.0f);
  for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), 3.0e38f}) {
    v = 1.0f;
    EXPECT_FALSE(mc::cyclic_speed_to_drive(bad, 100, 0, &v)) << bad;
    EXPECT_EQ(v, 1.0f);
  }
}

McModuloData modulo(int32_t period, int32_t offset, int32_t in_period) {
  McModuloData m{};
  m.period = period;
  m.factor = 1;
  m.act_period_offset = offset;
  m.act_pos_in_period = in_period;
  return m;
}

TEST(CyclicMoveUnwrap, SentNextToTheActualPosition) {
  struct Case {
    int32_t in_period, whole, sent;
  };
  // P = 360, actual period offset 720.
  const Case cases[] = {
      {350, 5, 5 + 720 + 360},    // across the period end forwards
      {10, 350, 350 + 720 - 360}, // and backwards
      {350, 355, 355 + 720},
      {0, 180, 180 + 720 - 360},  // d = P/2 counts as a period ahead
      {180, 0, 0 + 720},          // d = -P/2 does not
      {0, -1, -1 + 720},          // -1 and P are still positions within the period
      {350, 360, 360 + 720},
  };
  for (const Case& c : cases) {
    McModuloData m = modulo(360, 720, c.in_period);
    EXPECT_EQ(mc::cyclic_unwrap(m, c.whole), c.sent) << c.in_period << " / " << c.whole;
    EXPECT_EQ(m.modulo_overflow, 0) << c.whole;
  }
  // An odd period halves downwards: d = 180 of P = 361 is ahead.
  McModuloData odd = modulo(361, 0, 0);
  EXPECT_EQ(mc::cyclic_unwrap(odd, 180), 180 - 361);
}

TEST(CyclicMoveUnwrap, PositionOutsideThePeriodSwitchesItOffForGood) {
  for (int32_t outside : {-2, 361, INT32_MIN, INT32_MAX}) {
    McModuloData m = modulo(360, 720, 350);
    EXPECT_EQ(mc::cyclic_unwrap(m, outside), outside);
    EXPECT_EQ(m.modulo_overflow, 1) << outside;
    EXPECT_EQ(mc::cyclic_unwrap(m, 5), 5) << "after " << outside;
  }
  McModuloData none = modulo(0, 720, 350);
  EXPECT_EQ(mc::cyclic_unwrap(none, -2), -2);
  EXPECT_EQ(none.modulo_overflow, 0);
}

// An axis whose limit values are 1000 + n and basis-move values 2000 + n
// (n = 0 positive speed, 1 negative speed, 2/3 accelerations, 4/5
// decelerations, positive then negative).
std::unique_ptr<MOVIQAXIS_typ> rated_axis(uint16_t obj_type) {
  auto a = std::make_unique<MOVIQAXIS_typ>();
  a->obj_type = obj_type;
  auto put = [&a](const mc::AxisValues& at, float base) {
    const uint32_t offsets[] = {at.v_pos, at.v_neg, at.a_pos, at.a_neg, at.d_pos, at.d_neg};
    for (int n = 0; n < 6; ++n) {
      const float v = base + static_cast<float>(n);
      std::memcpy(reinterpret_cast<uint8_t*>(a.get()) + offsets[n], &v, sizeof v);
    }
  };
  put(mc::mcAX_LIMIT_VALUES, 1000.0f);
  put(mc::mcAX_BASIS_VALUES, 2000.0f);
  return a;
}

// The six values of MoveRates in their order, to compare as one.
using Pairs = std::array<float, 6>;
Pairs pairs(const MoveRates& k) { return {k.v_pos, k.v_neg, k.a_pos, k.a_neg, k.d_pos, k.d_neg}; }

TEST(CyclicMoveLimits, SmallInputsTakeTheAxisValuesOfTheSubstitutionMode) {
  struct Case {
    uint8_t mode;
    uint16_t obj_type;
    float base;  // where substituted values come from
  };
  const Case cases[] = {
      {255, ncAXIS, 1000.0f}, {255, ncV_AXIS, 2000.0f}, {1, ncV_AXIS, 1000.0f},
      {2, ncAXIS, 2000.0f},
  };
  const float nan = std::nanf("");
  for (const Case& c : cases) {
    auto obj = std::make_unique<McObj>();
    obj->limit_subst_mode = c.mode;
    auto axis = rated_axis(c.obj_type);
    const MoveRates small = mc::cyclic_move_rates(obj.get(), axis.get(), 0.0f, 0.1f, nan, true);
    const float b = c.base;
    EXPECT_EQ(pairs(small), (Pairs{b, b + 1, b + 2, b + 3, b + 4, b + 5}))
        << int{c.mode} << "/" << c.obj_type;
    const MoveRates own = mc::cyclic_move_rates(obj.get(), axis.get(), 0.51f, 0.11f, 7.0f, true);
    EXPECT_EQ(pairs(own), (Pairs{0.51f, 0.51f, 0.11f, 0.11f, 7.0f, 7.0f}));
  }
}

TEST(CyclicMoveLimits, VelocityMovesSendTheAxisMaximumSpeeds) {
  for (uint8_t mode : {uint8_t{1}, uint8_t{2}, uint8_t{255}}) {
    auto obj = std::make_unique<McObj>();
    obj->limit_subst_mode = mode;
    for (uint16_t type : {uint16_t{ncAXIS}, uint16_t{ncV_AXIS}}) {
      auto axis = rated_axis(type);
      const MoveRates k = mc::cyclic_move_rates(obj.get(), axis.get(), 50.0f, 9.0f, 9.0f, false);
      const float base = type == ncAXIS ? 1000.0f : 2000.0f;
      EXPECT_EQ(k.v_pos, base) << int{mode} << "/" << type;
      EXPECT_EQ(k.v_neg, base + 1);
      EXPECT_EQ(k.a_pos, 9.0f);
    }
  }
}

TEST(CyclicMoveLimits, StopDeceleration) {
  auto real = rated_axis(ncAXIS);     // maximum deceleration 1004
  auto virt = rated_axis(ncV_AXIS);   // basis-move deceleration 2004
  const struct {
    const MOVIQAXIS_typ* axis;
    float dec, sent;
  } cases[] = {
      {real.get(), 500.0f, 500.0f},   {real.get(), 1004.5f, 1004.0f}, {real.get(), 0.1f, 1004.0f},
      {real.get(), std::nanf(""), 1004.0f}, {virt.get(), 0.1f, 2004.0f},
      {virt.get(), 5000.0f, 5000.0f},  // a virtual axis has no limit to clamp to
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mc::cyclic_stop_deceleration(c.axis, c.dec), c.sent) << c.dec;
  }
}

class CyclicMoveReceive : public ::testing::Test {
 protected:
  std::unique_ptr<McMod> mod = std::make_unique<McMod>();
  std::unique_ptr<MOVIQAXIS_typ> axis = std::make_unique<MOVIQAXIS_typ>();
  std::unique_ptr<MOVIQAXIS_typ> virt = std::make_unique<MOVIQAXIS_typ>();
  std::unique_ptr<MOVIQAXIS_typ> other = std::make_unique<MOVIQAXIS_typ>();

  CyclicReceiveChoice find(const MOVIQAXIS_typ* a, bool* found) {
    CyclicReceiveChoice c{99, false};
    *found = mc::find_cyclic_receive_channel(*mod, a, &c);
    return c;
  }
};

TEST_F(CyclicMoveReceive, AChannelOnceConfiguredServesEveryCyclicMoveOfTheAxis) {
  mod->master_receive[0].master = other.get();  // another block's master position
  mod->master_receive[0].configured = 1;
  mod->master_receive[0].par_id = 542;
  bool found = false;
  CyclicReceiveChoice c = find(axis.get(), &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(c.index, 1);
  EXPECT_FALSE(c.reuse);

  mc::register_cyclic_receive_channel(*mod, 3, axis.get(), mc::mcFB_MOVE_CYCLIC_POSITION);
  for (const MOVIQAXIS_typ* a : {axis.get(), virt.get()}) {
    c = find(a, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(c.index, a == axis.get() ? 3 : 1);
    EXPECT_EQ(c.reuse, a == axis.get());
  }
  // Any of the four kinds reuses it; the channel stays tagged.
  mc::register_cyclic_receive_channel(*mod, 3, axis.get(), mc::mcFB_MOVE_CYCLIC_VELOCITY_EXT);
  c = find(axis.get(), &found);
  EXPECT_TRUE(found && c.reuse && c.index == 3);
  EXPECT_EQ(mc::cyclic_receive_owner_fb(mod->master_receive[3]), mc::mcFB_MOVE_CYCLIC_VELOCITY_EXT);
  EXPECT_EQ(mod->master_receive[3].configured, 1);
}

TEST_F(CyclicMoveReceive, AllChannelsOfOthersGiveNone) {
  for (auto& ch : mod->master_receive) ch.master = other.get();
  // The axis's own channel that another kind of block configured is not a
  // cyclic move's channel.
  mod->master_receive[2].master = axis.get();
  bool found = true;
  find(axis.get(), &found);
  EXPECT_FALSE(found);

  mc::register_cyclic_receive_channel(*mod, 4, other.get(), mc::mcFB_MOVE_CYCLIC_POSITION);
  find(axis.get(), &found);
  EXPECT_FALSE(found);
  CyclicReceiveChoice c = find(other.get(), &found);
  EXPECT_TRUE(found && c.reuse && c.index == 4);
}

}  // namespace
