// Reading a drive's sent value on the controller on the block bench: the
// position within the period across the raw value's wrap, the raw value,
// the set-up of the send channel and the blocks' refusals.
#include "mc_zk_sent_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "block_bench.h"
#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_init.h"
#include "mc_master_send.h"
#include "send_bench.h"

namespace {

using fixtures::BlockBench;

// A modulo record with the period and factor in drive units.
mc::McModuloData modulo(int32_t period, uint32_t factor, int32_t offset) {
  mc::McModuloData m{};
  m.period = period;
  m.factor = factor;
  m.inv_factor_f64 = 1.0 / static_cast<double>(factor);
  m.act_period_offset = offset;
  return m;
}

struct Reader {
  int32_t offset = 0;
  uint16_t count = 0;
  int32_t value = 0;
  float fraction = 0.0f;
  void read(const mc::McModuloData& m, int32_t whole, float frac = 0.0f) {
    mc::sent_position(m, whole, frac, &offset, &count, &value, &fraction);
  }
};

TEST(SentPosition, FollowsTheRawValueAcrossItsWrapInBothDirections) {
  // 3600 drive units per period, 10 drive units per axis unit: 360 units.
  constexpr int32_t kPeriod = 3600;
  struct Case {
    int64_t start;  // raw value, 100 drive units into the period
    int32_t step;
  };
  const Case cases[] = {{int64_t{INT32_MAX} - 2 * kPeriod, 1700},
                        {int64_t{INT32_MIN} + 2 * kPeriod, -1700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const int64_t offset0 = c.start - 100;
    mc::McModuloData m = modulo(kPeriod, 10, static_cast<int32_t>(offset0));
    Reader r;
    r.offset = m.act_period_offset;
    int64_t raw = c.start;
    for (int i = 0; i < 12; ++i) {  // over five periods and the wrap
      const auto whole = static_cast<int32_t>(static_cast<uint32_t>(raw));
      r.read(m, whole, 0.5f);
      const int64_t in_period = ((raw - offset0) % kPeriod + kPeriod) % kPeriod;
      EXPECT_EQ(r.value, in_period / 10) << "raw " << whole;
      EXPECT_FLOAT_EQ(r.fraction, static_cast<float>((in_period % 10) + 0.5) / 10.0f);
      raw += c.step;
    }
  }
}

TEST(SentPosition, ANewModuloInitialisationGivesANewPeriodOffset) {
  mc::McModuloData m = modulo(1000, 1, 0);
  Reader r;
  r.read(m, 1250);  // one period on: the block's offset follows
  EXPECT_EQ(r.value, 250);
  EXPECT_EQ(r.offset, 1000);
  // The axis was homed: its offset is now 200. Without a new count the
  // block keeps its own; with one it takes the axis's.
  m.act_period_offset = 200;
  r.read(m, 1250);
  EXPECT_EQ(r.value, 250);
  ++m.reinit_count;
  r.read(m, 1250);
  EXPECT_EQ(r.value, 50);
  EXPECT_EQ(r.offset, 1200);
  EXPECT_EQ(r.count, m.reinit_count);
}

TEST(SentPosition, WithoutPeriodTheValueIsScaledAndSaturates) {
  struct Case {
    uint32_t factor;
    int32_t whole;
    float frac;
    int32_t value;
    float fraction;
  };
  const Case cases[] = {
      {4, -10, 0.0f, -2, -0.5f},
      {4, 10, 0.5f, 2, 0.625f},
      {1, INT32_MAX, 0.0f, INT32_MAX, 0.0f},  // as f32 2^31: beyond the i32 range
      {1, INT32_MIN, 0.0f, INT32_MIN, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    Reader r;
    r.read(modulo(0, c.factor, 0), c.whole, c.frac);
    EXPECT_EQ(r.value, c.value);
    if (c.whole != INT32_MAX) {
      EXPECT_FLOAT_EQ(r.fraction, c.fraction);
    }
  }
}

// The bench's drive channel with drive-to-drive send data: send channel 2
// sends ParID 1111.
struct SentBench : fixtures::SendBench {
  explicit SentBench(const fixtures::BenchOptions& o = {}) : SendBench(o) {
    channels()[1] = {1111, 1, 0};
  }
  void send(uint8_t channel, int32_t whole, float frac) {
    std::memcpy(send_data + (channel - 1) * 8, &whole, 4);
    std::memcpy(send_data + (channel - 1) * 8 + 4, &frac, 4);
  }
};

fixtures::BenchOptions modulo_bench() {
  fixtures::BenchOptions o;
  o.period = 3600;
  o.factor = 10;
  return o;
}

TEST(ReceiveParIDOnPLC, ReadsTheChannelThatSendsTheParIDRawOrAsAPosition) {
  SentBench s(modulo_bench());
  s.obj()->modulo.act_period_offset = 7200;
  s.send(2, 7200 + 3600 + 125, 0.25f);
  MC_ZK_ReceiveParIDOnPLC_typ p{};
  p.Axis = s.b.real();
  p.ParID = 1111;
  p.Enable = 1;
  MC_ZK_ReceiveParIDOnPLC(&p);
  ASSERT_EQ(p.Valid, 1) << p.ErrorID;  // in the first call
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(p.SendIndex, 1);
  EXPECT_EQ(p.Value, 7200 + 3600 + 125);
  EXPECT_FLOAT_EQ(p.ValueFraction, 0.25f);
  ASSERT_FALSE(s.b.traces().empty());
  EXPECT_EQ(s.b.traces().back().event, mc::McTraceFbExecuted);
  EXPECT_EQ(s.b.traces().back().fb, mc::mcFB_RECEIVE_PARID_ON_PLC);

  p.Enable = 0;
  MC_ZK_ReceiveParIDOnPLC(&p);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(p.Busy, 0);

  // Mode 1 on the named channel: within the period, in axis units.
  p.Mode = 1;
  p.ParID = 0;
  p.SendChannel = 2;
  p.Enable = 1;
  MC_ZK_ReceiveParIDOnPLC(&p);
  ASSERT_EQ(p.Valid, 1) << p.ErrorID;
  EXPECT_EQ(p.Value, 12);
  EXPECT_FLOAT_EQ(p.ValueFraction, 0.525f);
  s.send(2, 7200 + 3600 - 5, 0.0f);  // back below the period's start
  MC_ZK_ReceiveParIDOnPLC(&p);
  EXPECT_EQ(p.Value, 359);
  EXPECT_FLOAT_EQ(p.ValueFraction, 0.5f);
}

TEST(ReceiveParIDOnPLC, BadInputsEndWithTheirError) {
  struct Case {
    const char* what;
    uint16_t par_id;
    uint8_t channel;
    uint8_t mode;
    uint16_t network_type;
    uint16_t error;
  };
  const Case cases[] = {
      {"ParID and channel 0", 0, 0, 0, 1, mc::mcERR_INVALID_INPUT},
      {"mode 2", 1111, 0, 2, 1, mc::mcERR_INVALID_INPUT},
      {"send channel 4", 0, 4, 0, 1, mc::mcERR_INVALID_INPUT},
      {"send channel 255", 1111, 255, 1, 1, mc::mcERR_INVALID_INPUT},
      {"no channel sends the ParID", 428, 0, 0, 1, mc::mcERR_INVALID_INPUT},
      {"a CAN axis", 1111, 0, 0, 0, mc::mcERR_NOT_ON_CAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SentBench s;
    s.b.real()->network_type = c.network_type;
    MC_ZK_ReceiveParIDOnPLC_typ p{};
    p.Axis = s.b.real();
    p.ParID = c.par_id;
    p.SendChannel = c.channel;
    p.Mode = c.mode;
    p.Enable = 1;
    for (int i = 0; i < 2; ++i) MC_ZK_ReceiveParIDOnPLC(&p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Valid, 0);
    EXPECT_EQ(p.Busy, 0);
    p.Enable = 0;
    MC_ZK_ReceiveParIDOnPLC(&p);
    EXPECT_EQ(p.Error, 0);
  }
}

TEST(ReceiveParIDOnPLC, AnotherAxisWhileReadingEndsWith29208) {
  SentBench s;
  MC_ZK_ReceiveParIDOnPLC_typ p{};
  p.Axis = s.b.real();
  p.ParID = 1111;
  p.Enable = 1;
  MC_ZK_ReceiveParIDOnPLC(&p);
  ASSERT_EQ(p.Valid, 1);
  p.Axis = s.b.virt();
  MC_ZK_ReceiveParIDOnPLC(&p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_AXIS_CHANGED);
  EXPECT_EQ(p.Valid, 0);
}

// The manager configures every 352 it takes.
void call(SentBench& s, MC_ZK_ReadCyclicPosition_typ& p) {
  MC_ZK_ReadCyclicPosition(&p);
  if (p.State == mc::mcMSI_STEP_WAIT_SEND) mc::nw_coupling_request(s.obj())->done = 1;
}

TEST(ReadCyclicPosition, SendsTheSetPositionAndReadsItWithinThePeriod) {
  SentBench s(modulo_bench());
  s.obj()->modulo.act_period_offset = -3600;
  MC_ZK_ReadCyclicPosition_typ p{};
  p.Axis = s.b.real();
  p.Enable = 1;
  call(s, p);
  EXPECT_EQ(p.Busy, 1);
  EXPECT_EQ(p.Valid, 0);
  const auto sent = s.b.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(mc::nw_coupling_request(s.obj())->par_id, mc::kRealAxisParIDs[0]);
  EXPECT_EQ(mc::nw_coupling_request(s.obj())->send_channel, 1);  // the first free one

  s.send(1, -3600 + 1000, 0.0f);
  for (int i = 0; i < 3; ++i) call(s, p);
  ASSERT_EQ(p.Valid, 1) << p.ErrorID;
  EXPECT_EQ(p.Position, 100);
  EXPECT_TRUE(s.locks_free());
  // The raw value goes below the axis's period offset: still within the
  // period, one period lower.
  s.send(1, -3600 - 10, 0.0f);
  call(s, p);
  EXPECT_EQ(p.Position, 359);
  EXPECT_EQ(p.PeriodOffset, -7200);
  // While the axis's position is not known the block shows nothing.
  s.obj()->position_pending = 1;
  call(s, p);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(p.Busy, 1);
  s.obj()->position_pending = 0;
  call(s, p);
  EXPECT_EQ(p.Valid, 1);
  // The channel no longer sends: the block ends with its error.
  s.obj()->mc_mod->master_send[0].active = 0;
  call(s, p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_SEND_CHANNEL_LOST);
  EXPECT_EQ(p.Valid, 0);
  p.Enable = 0;
  call(s, p);
  EXPECT_EQ(p.Error, 0);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_TRUE(s.locks_free());
}

// Another ParID while Enable stays TRUE: the block would go on showing the
// value it set up as that ParID's.
TEST(ReadCyclicPosition, AParIDChangedWhileReadingEndsWith29275) {
  SentBench s(modulo_bench());
  MC_ZK_ReadCyclicPosition_typ p{};
  p.Axis = s.b.real();
  p.Enable = 1;
  call(s, p);
  s.send(1, 1000, 0.0f);
  for (int i = 0; i < 3; ++i) call(s, p);
  ASSERT_EQ(p.Valid, 1) << p.ErrorID;
  p.ParID = 1111;
  call(s, p);
  EXPECT_EQ(p.Error, 1);
  EXPECT_EQ(p.ErrorID, mc::mcERR_INPUT_CHANGED);
  EXPECT_EQ(p.Valid, 0);
  p.Enable = 0;
  call(s, p);
  EXPECT_EQ(p.Error, 0);
  EXPECT_TRUE(s.locks_free());
}

TEST(ReadCyclicPosition, RefusalsEndWithTheirErrorAndReleaseTheLocks) {
  struct Case {
    const char* what;
    void (*prepare)(SentBench&);
    uint16_t error;
  };
  const Case cases[] = {
      {"a CAN axis", [](SentBench& s) { s.b.real()->network_type = 0; }, mc::mcERR_NOT_ON_CAN},
      {"no drive-to-drive data",
       [](SentBench& s) {
         s.nc->cyc_cfg[0].drv2drv_length = 0;
         s.nc->cyc_cfg[0].drv2drv_data = nullptr;
       },
       mc::mcERR_SEND_FULL},
      {"every channel sends another value",
       [](SentBench& s) {
         for (uint16_t i = 0; i < 3; ++i) {
           s.obj()->mc_mod->master_send[i] = {static_cast<uint16_t>(100 + i), 1, 0};
         }
       },
       mc::mcERR_SEND_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SentBench s;
    c.prepare(s);
    MC_ZK_ReadCyclicPosition_typ p{};
    p.Axis = s.b.real();
    p.Enable = 1;
    for (int i = 0; i < 3; ++i) call(s, p);
    EXPECT_EQ(p.Error, 1);
    EXPECT_EQ(p.ErrorID, c.error);
    EXPECT_EQ(p.Valid, 0);
    s.b.real()->network_type = 1;  // the POWERLINK locks are looked at
    EXPECT_TRUE(s.locks_free());
  }
}

TEST(ReadCyclicPosition, EnableFallingDuringTheSetUpLeavesNoLock) {
  SentBench s;
  s.obj()->startup_done = 0;
  MC_ZK_ReadCyclicPosition_typ p{};
  p.Axis = s.b.real();
  p.Enable = 1;
  call(s, p);
  EXPECT_EQ(p.Busy, 1);
  s.obj()->startup_done = 1;
  p.Enable = 0;
  call(s, p);
  EXPECT_EQ(p.Busy, 0);
  EXPECT_EQ(p.State, mc::mcFB_IDLE);
  EXPECT_TRUE(s.locks_free());
  EXPECT_TRUE(s.b.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND).empty());
}

}  // namespace
