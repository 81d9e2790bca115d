// The drive trace of a started drive: its start paths, trigger events,
// delay and history, stop, sampling, upload through ParID 1100 on both
// channels, and its refusals.
#include "drive/runtime/drv_trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;

constexpr uint16_t kStatus = 129;
constexpr uint16_t kTriggerParId = 131;
constexpr uint16_t kTriggerEvent = 132;
constexpr uint16_t kThreshold = 133;
constexpr uint16_t kWindow = 134;
constexpr uint16_t kTestParId = 135;
constexpr uint16_t kTestType = 136;
constexpr uint16_t kCmd = 137;
constexpr uint16_t kTestIndex = 140;
constexpr uint16_t kRecordingTime = 141;
constexpr uint16_t kSamplingTime = 142;
constexpr uint16_t kDelayTime = 143;
constexpr uint16_t kMaxLength = 144;
constexpr uint16_t kTestAddr = 451;
constexpr uint16_t kTriggerAddr = 458;
constexpr uint16_t kData = 1100;
// Sampled variables the tests set before each cycle.
constexpr uint16_t kUserI4a = 584;
constexpr uint16_t kUserI4b = 585;
constexpr uint16_t kUserR4 = 586;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The decoded upload of ParID 1100.
struct TraceData {
  uint32_t count = 0;
  float sampling = 0;
  float trigger_time = 0;
  uint32_t time_stamp = 0;
  uint32_t pre_length = 0;
  uint16_t parid[drv::kTraceChannels] = {};
  uint8_t type[drv::kTraceChannels] = {};
  std::vector<uint32_t> words;  // the samples, channel by channel
};

TraceData decode(const Bytes& b) {
  TraceData d;
  EXPECT_GE(b.size(), 60u);
  if (b.size() < 60) return d;
  d.count = moviq::get_u32le(b.data());
  d.sampling = std::bit_cast<float>(moviq::get_u32le(b.data() + 4));
  d.trigger_time = std::bit_cast<float>(moviq::get_u32le(b.data() + 8));
  d.time_stamp = moviq::get_u32le(b.data() + 12);
  d.pre_length = moviq::get_u32le(b.data() + 16);
  for (unsigned i = 0; i < drv::kTraceChannels; ++i) {
    d.parid[i] = moviq::get_u16le(b.data() + 20 + 4 * i);
    d.type[i] = b[22 + 4 * i];
    EXPECT_EQ(b[23 + 4 * i], 0);
  }
  for (size_t at = 60; at + 4 <= b.size(); at += 4) d.words.push_back(moviq::get_u32le(b.data() + at));
  return d;
}

class DriveTrace : public drvtest::FrameDrive {
 protected:
  void SetUp() override {
    FrameDrive::SetUp();
    config->system_time_us = 5000;
  }

  uint16_t w(uint16_t parid, const Bytes& value) { return write(parid, value).error(); }
  uint16_t channel(uint16_t index, uint16_t parid) {
    EXPECT_EQ(w(kTestIndex, u16le(index)), 0);
    return w(kTestParId, u16le(parid));
  }
  void times(float recording, float sampling, float delay = 0.0f) {
    ASSERT_EQ(w(kRecordingTime, f32le(recording)), 0);
    ASSERT_EQ(w(kSamplingTime, f32le(sampling)), 0);
    ASSERT_EQ(w(kDelayTime, f32le(delay)), 0);
  }
  void trigger(uint8_t event, float threshold, float window, uint16_t parid = kUserI4a) {
    ASSERT_EQ(w(kTriggerParId, u16le(parid)), 0);
    ASSERT_EQ(w(kTriggerEvent, {event}), 0);
    ASSERT_EQ(w(kThreshold, f32le(threshold)), 0);
    ASSERT_EQ(w(kWindow, f32le(window)), 0);
  }
  uint16_t command(uint16_t cmd) { return w(kCmd, u16le(cmd)); }
  uint8_t state() { return read(kStatus).data[0]; }

  // One drive cycle with the sampled variables set to `a` and `b` and the
  // manager's command-byte bits `bits`; the system time advances 1 ms.
  void step(int32_t a, int32_t b = 0, uint8_t bits = 0) {
    axis->svc.user_i4[0] = a;
    axis->svc.user_i4[1] = b;
    node().to_drv.command = static_cast<uint8_t>((node().to_drv.command & 0x3Fu) | bits);
    cycle();
    config->system_time_us += 1000;
  }

  TraceData upload() {
    const auto [error, bytes] = upload_block(kData);
    EXPECT_EQ(error, 0);
    return decode(bytes);
  }
  // The upload as the manager reads it on the cyclic channel: the length,
  // then 6-byte segments through 1060 and the last through 1061.
  Bytes cyclic_upload() {
    const drvtest::Answer a = read(kData);
    EXPECT_EQ(a.error(), 0);
    const uint32_t length = moviq::get_u32le(a.data.data());
    Bytes all;
    for (uint32_t left = length;;) {
      const bool last = left <= drv::kCycCapacity;
      const drvtest::Answer s = read(last ? parid::id::blk_read_last_segment : parid::id::blk_read_segment);
      EXPECT_EQ(s.error(), 0);
      all.insert(all.end(), s.data.begin(), s.data.end());
      if (last) break;
      left -= drv::kCycCapacity;
    }
    all.resize(length);
    return all;
  }
};

TEST_F(DriveTrace, StartRecordsAtOnceAndUploadsOldestFirstOnBothChannels) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  ASSERT_EQ(channel(1, kUserR4), 0);
  times(0.005f, 0.001f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  EXPECT_EQ(state(), drv::kTraceWaitTrigger);
  axis->svc.user_r4[0] = 2.5f;
  const uint32_t first_time = config->system_time_us;
  for (int32_t i = 0; i < 5; ++i) step(100 + i);
  EXPECT_EQ(state(), drv::kTraceIdle);

  const Bytes acyclic = upload_block(kData).second;
  ASSERT_EQ(acyclic.size(), (5u * 2 + 15) * 4);
  EXPECT_EQ(cyclic_upload(), acyclic);
  const TraceData d = decode(acyclic);
  EXPECT_EQ(d.count, 5u);
  EXPECT_FLOAT_EQ(d.sampling, 0.001f);
  EXPECT_EQ(d.trigger_time, 0.0f);
  EXPECT_EQ(d.time_stamp, first_time);
  EXPECT_EQ(d.pre_length, 0u);
  EXPECT_EQ(d.parid[0], kUserI4a);
  EXPECT_EQ(d.type[0], 4);
  EXPECT_EQ(d.parid[1], kUserR4);
  EXPECT_EQ(d.type[1], 8);
  EXPECT_EQ(d.parid[2], 0);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d.words[2 * i], 100 + i);
    EXPECT_EQ(d.words[2 * i + 1], std::bit_cast<uint32_t>(2.5f));
  }
}

TEST_F(DriveTrace, SynchronisedStartWaitsForCommandByteBit6) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.003f, 0.001f);
  ASSERT_EQ(command(drv::kTraceCmdStartSync), 0);
  for (int32_t i = 0; i < 3; ++i) step(i);
  EXPECT_EQ(state(), drv::kTraceStarted);
  step(10, 0, drv::kCmdByteTraceStart);
  EXPECT_EQ(state(), drv::kTraceWaitTrigger);
  for (int32_t i = 11; i < 14; ++i) step(i);
  EXPECT_EQ(state(), drv::kTraceIdle);
  const TraceData d = upload();
  EXPECT_EQ(d.words, (std::vector<uint32_t>{11, 12, 13}));
}

TEST_F(DriveTrace, OwnTriggerOfCommand289OnlyReportsAndBit7Triggers) {
  if (!drv::kSimulationBuild) GTEST_SKIP() << "only the simulation build traces in sub-cycles";
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.002f, 0.001f);
  trigger(drv::kTraceEventAbove, 5.0f, 0.0f);
  ASSERT_EQ(command(drv::kTraceCmdStartSyncOwnTrigger), 0);
  step(0, 0, drv::kCmdByteTraceStart);
  step(9);
  EXPECT_EQ(state(), drv::kTraceWaitTrigger);
  EXPECT_NE(axis->sgen.status_cyclic & drv::kTraceTriggerSeen, 0u);
  step(9);
  step(1);
  EXPECT_EQ(state(), drv::kTraceWaitTrigger);
  step(20, 0, drv::kCmdByteTraceTrigger);
  EXPECT_EQ(state(), drv::kTraceRecording);
  step(21);
  EXPECT_EQ(state(), drv::kTraceIdle);
  EXPECT_EQ(upload().words, (std::vector<uint32_t>{20, 21}));

  // Without a trigger configuration only the common trigger starts.
  ASSERT_EQ(w(kTriggerEvent, {0}), 0);
  ASSERT_EQ(command(drv::kTraceCmdStartSyncOwnTrigger), 0);
  step(0, 0, drv::kCmdByteTraceStart);
  for (int32_t i = 0; i < 3; ++i) step(100);
  EXPECT_EQ(state(), drv::kTraceWaitTrigger);
  EXPECT_EQ(axis->sgen.status_cyclic & drv::kTraceTriggerSeen, 0u);
  step(7, 0, drv::kCmdByteTraceTrigger);
  EXPECT_EQ(state(), drv::kTraceRecording);
}

// Threshold 5, window 1: lower 4, upper 6. The sequence of trigger values
// and the step at which the trigger fires.
struct EventCase {
  uint8_t event;
  std::vector<int32_t> x;
  size_t fires_at;
};

TEST_F(DriveTrace, EveryTriggerEventFiresOnItsCondition) {
  const EventCase cases[] = {
      {drv::kTraceEventNone, {5, 5}, 0},
      {drv::kTraceEventInside, {0, 7, 4, 5}, 2},
      {drv::kTraceEventEnter, {5, 5, 0, 0, 6}, 4},
      {drv::kTraceEventOutside, {5, 6, 3}, 2},
      {drv::kTraceEventLeave, {7, 7, 5, 5, 7}, 4},
      {drv::kTraceEventAbove, {5, 6, 7}, 2},
      {drv::kTraceEventRise, {7, 7, 6, 6, 7}, 4},
      {drv::kTraceEventBelow, {5, 4, 3}, 2},
      {drv::kTraceEventFall, {3, 3, 4, 4, 3}, 4},
  };
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.1f, 0.001f);
  for (const EventCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    trigger(c.event, 5.0f, 1.0f);
    ASSERT_EQ(command(drv::kTraceCmdStart), 0);
    size_t fired = c.x.size();
    for (size_t i = 0; i < c.x.size() && fired == c.x.size(); ++i) {
      step(c.x[i]);
      if (state() == drv::kTraceRecording) fired = i;
    }
    EXPECT_EQ(fired, c.fires_at);
    ASSERT_EQ(command(drv::kTraceCmdStop), 0);
  }
}

TEST_F(DriveTrace, PostTriggerDelay) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.002f, 0.001f, 0.003f);
  trigger(drv::kTraceEventAbove, 5.0f, 0.0f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  step(0);
  step(9);  // the trigger
  EXPECT_EQ(state(), drv::kTraceDelay);
  step(10);
  step(11);
  EXPECT_EQ(state(), drv::kTraceDelay);
  step(12);  // the third delay sample elapses: the first sample
  EXPECT_EQ(state(), drv::kTraceRecording);
  step(13);
  const TraceData d = upload();
  EXPECT_EQ(d.words, (std::vector<uint32_t>{12, 13}));
  EXPECT_FLOAT_EQ(d.trigger_time, 0.003f);
}

TEST_F(DriveTrace, HistoryBeforeTheTrigger) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  ASSERT_EQ(channel(1, kUserI4b), 0);
  times(0.1f, 0.001f, -0.01f);
  trigger(drv::kTraceEventAbove, 500.0f, 0.0f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  EXPECT_EQ(state(), drv::kTraceHistory);
  for (int32_t i = 1; i <= 3; ++i) step(i, -i);
  int32_t v = 1000;
  while (state() != drv::kTraceIdle && v < 1200) {
    step(v, -v);
    ++v;
  }
  const TraceData d = upload();
  EXPECT_EQ(d.count, 100u);
  EXPECT_NEAR(d.trigger_time, -0.003f, 1e-7f);
  EXPECT_EQ(d.pre_length, 3u * 4 * 2);
  ASSERT_EQ(d.words.size(), 200u);
  EXPECT_EQ(d.words[0], 1u);
  EXPECT_EQ(d.words[1], static_cast<uint32_t>(-1));
  EXPECT_EQ(d.words[4], 3u);
  EXPECT_EQ(d.words[6], 1000u);
  EXPECT_EQ(d.words[198], 1096u);
}

TEST_F(DriveTrace, HistoryAcrossTheRingWrapUploadsOldestFirst) {
  for (uint16_t i = 0; i < drv::kTraceChannels; ++i) ASSERT_EQ(channel(i, i % 2 == 0 ? kUserI4a : kUserI4b), 0);
  // Ten channels: 819 samples fit; 800 of them are history.
  times(1.0f, 0.001f, -0.8f);
  trigger(drv::kTraceEventAbove, 5000.0f, 0.0f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  EXPECT_EQ(axis->trace.total, 819u);
  int32_t v = 1;
  for (; v <= 1000; ++v) step(v, v);
  for (; state() != drv::kTraceIdle && v < 3000; ++v) step(v + 10000, v);
  const TraceData d = upload();
  ASSERT_EQ(d.count, 819u);
  EXPECT_EQ(d.pre_length, 800u * 4 * 10);
  ASSERT_EQ(d.words.size(), 8190u);
  for (uint32_t s = 0; s < 819; ++s) {
    const uint32_t i = 201 + s;
    const uint32_t expected = i <= 1000 ? i : i + 10000;
    ASSERT_EQ(d.words[10 * s], expected) << s;
    ASSERT_EQ(d.words[10 * s + 1], i) << s;
  }
}

TEST_F(DriveTrace, StopInEveryState) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  struct Case {
    uint16_t cmd;
    uint8_t event;
    float delay;
    int32_t x;  // trigger value during the steps
    int steps;
    uint8_t state;  // before the stop
    uint32_t count;
  };
  const Case cases[] = {
      {drv::kTraceCmdStartSync, 0, 0.0f, 0, 3, drv::kTraceStarted, 0},
      {drv::kTraceCmdStart, drv::kTraceEventAbove, 0.0f, 0, 3, drv::kTraceWaitTrigger, 0},
      {drv::kTraceCmdStart, drv::kTraceEventAbove, 0.005f, 9, 3, drv::kTraceDelay, 0},
      {drv::kTraceCmdStart, 0, 0.0f, 0, 4, drv::kTraceRecording, 4},
      // The history is 5 samples; 30 are taken: the latest 20 stay.
      {drv::kTraceCmdStart, drv::kTraceEventAbove, -0.005f, 0, 30, drv::kTraceHistory, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    times(0.02f, 0.001f, c.delay);
    trigger(c.event, 5.0f, 0.0f);
    ASSERT_EQ(command(c.cmd), 0);
    for (int i = 0; i < c.steps; ++i) step(c.x);
    ASSERT_EQ(state(), c.state);
    const uint32_t stop_time = config->system_time_us;
    ASSERT_EQ(command(drv::kTraceCmdStop), 0);
    EXPECT_EQ(state(), drv::kTraceIdle);
    const TraceData d = upload();
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.words.size(), c.count);
    if (d.count > 0) {
      EXPECT_EQ(d.time_stamp, stop_time - 1000 * d.count);
    }
    // A stop while idle changes nothing.
    ASSERT_EQ(command(drv::kTraceCmdStop), 0);
    EXPECT_EQ(upload().count, d.count);
  }
}

TEST_F(DriveTrace, StopAfterTheTriggerKeepsHistoryAndTheSamplesSince) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.02f, 0.001f, -0.005f);
  trigger(drv::kTraceEventAbove, 50.0f, 0.0f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  for (int32_t i = 1; i <= 5; ++i) step(i);
  for (int32_t i = 100; i <= 102; ++i) step(i);
  ASSERT_EQ(state(), drv::kTraceRest);
  ASSERT_EQ(command(drv::kTraceCmdStop), 0);
  const TraceData d = upload();
  EXPECT_EQ(d.words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 100, 101, 102}));
  EXPECT_EQ(d.pre_length, 5u * 4);
  EXPECT_NEAR(d.trigger_time, -0.005f, 1e-7f);
}

TEST_F(DriveTrace, StopInHistoryKeepsTheMostRecentSamples) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.01f, 0.001f, -0.005f);
  trigger(drv::kTraceEventAbove, 1e6f, 0.0f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  for (int32_t i = 1; i <= 25; ++i) step(i);
  ASSERT_EQ(command(drv::kTraceCmdStop), 0);
  const TraceData d = upload();
  EXPECT_EQ(d.words, (std::vector<uint32_t>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(d.trigger_time, 0.0f);
}

TEST_F(DriveTrace, CapacityAndSamplingDivider) {
  for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(channel(i, kUserI4a), 0);
  times(10.0f, 0.001f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  EXPECT_EQ(axis->trace.total, 2730u);
  EXPECT_EQ(axis->trace.ring_size, 3u * 2730);
  ASSERT_EQ(command(drv::kTraceCmdStop), 0);
  EXPECT_EQ(moviq::get_u32le(read(kMaxLength).data.data()), drv::kTraceBufferBytes);
}

class DriveTraceHalfMs : public DriveTrace {
 protected:
  void SetUp() override {
    start({{1}}, 500);
    config->system_time_us = 0;
  }
};

TEST_F(DriveTraceHalfMs, SamplingTimeIsAMultipleOfTheBaseTime) {
  ASSERT_EQ(w(kSamplingTime, f32le(0.0013f)), 0);
  EXPECT_EQ(axis->trace.divider, 3u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(moviq::get_u32le(read(kSamplingTime).data.data())), 0.0015f);
  // Outside PLC simulation the base is an eighth of the cycle.
  drv::trace_init_plc_simulation(0);
  EXPECT_EQ(axis->trace.base_us, 62u);
  drv::trace_init_plc_simulation(1);
  EXPECT_EQ(axis->trace.base_us, 500u);
}

TEST_F(DriveTrace, WithoutChannelsOnlyTheHeaderIsUploaded) {
  times(0.004f, 0.001f);
  axis->trace.ring[0] = 0xDEADBEEF;
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  for (int32_t i = 0; i < 4; ++i) step(i);
  EXPECT_EQ(state(), drv::kTraceIdle);
  const Bytes b = upload_block(kData).second;
  ASSERT_EQ(b.size(), 60u);
  EXPECT_EQ(decode(b).count, 4u);
  EXPECT_EQ(axis->trace.ring[0], 0xDEADBEEFu);
  EXPECT_EQ(cyclic_upload(), b);
}

TEST_F(DriveTrace, AddressChannelsAndTriggerInsideTheModuleOnly) {
  const auto own = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&axis->svc.user_i4[1]));
  ASSERT_EQ(w(kTestType, {7}), 0);
  ASSERT_EQ(w(kTestIndex, u16le(0)), 0);
  ASSERT_EQ(w(kTestAddr, u32le(own)), 0);
  ASSERT_EQ(w(kTriggerAddr, u32le(own)), 0);
  ASSERT_EQ(w(kTriggerEvent, {drv::kTraceEventAbove}), 0);
  ASSERT_EQ(w(kThreshold, f32le(3.0f)), 0);
  times(0.002f, 0.001f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  step(0, 1);
  step(0, 4);
  step(0, 5);
  const TraceData d = upload();
  EXPECT_EQ(d.parid[0], drv::kTraceAddressParId);
  EXPECT_EQ(d.type[0], 7);
  EXPECT_EQ(d.words, (std::vector<uint32_t>{4, 5}));

  // Outside the axis records: refused, the channel and trigger unchanged.
  const uint32_t outside = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&config->system_time_us));
  for (uint16_t parid : {kTestAddr, kTriggerAddr}) {
    EXPECT_EQ(w(parid, u32le(outside)), drv::kErrOutsideRange) << parid;
    EXPECT_EQ(w(parid, u32le(16)), drv::kErrOutsideRange) << parid;
  }
  ASSERT_EQ(w(kTestIndex, u16le(1)), 0);
  ASSERT_EQ(w(kTestAddr, u32le(own)), 0);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  ASSERT_EQ(command(drv::kTraceCmdStop), 0);
  EXPECT_EQ(upload().parid[1], drv::kTraceAddressParId + 1);
  // Address 0 clears the channel.
  ASSERT_EQ(w(kTestAddr, u32le(0)), 0);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  ASSERT_EQ(command(drv::kTraceCmdStop), 0);
  EXPECT_EQ(upload().parid[1], 0);
}

TEST_F(DriveTrace, WhileRecordingConfigurationStartAndUploadAreRefused) {
  ASSERT_EQ(channel(0, kUserI4a), 0);
  times(0.01f, 0.001f);
  trigger(drv::kTraceEventAbove, 5.0f, 1.0f);
  ASSERT_EQ(command(drv::kTraceCmdStart), 0);
  step(0);
  const struct {
    uint16_t parid;
    Bytes value;
  } writes[] = {
      {kTriggerParId, u16le(kUserI4b)}, {kTriggerEvent, {20}},          {kThreshold, f32le(9.0f)},
      {kWindow, f32le(2.0f)},           {kTestParId, u16le(kUserI4b)},  {kTestType, {4}},
      {kTestIndex, u16le(3)},           {kRecordingTime, f32le(1.0f)},  {kSamplingTime, f32le(0.002f)},
      {kDelayTime, f32le(0.5f)},        {kTestAddr, u32le(0)},          {kTriggerAddr, u32le(0)},
  };
  const drv::DrvTraceRecord before = axis->trace;
  for (const auto& c : writes) EXPECT_EQ(w(c.parid, c.value), drv::kErrTraceConfig) << c.parid;
  EXPECT_EQ(command(drv::kTraceCmdStart), drv::kErrTraceStart);
  EXPECT_EQ(command(drv::kTraceCmdStartSync), drv::kErrTraceStart);
  EXPECT_EQ(read(kData, drv::kAcycCapacity).error(), drv::kErrTraceUpload);
  EXPECT_EQ(axis->trace.trigger_threshold, 5.0f);
  EXPECT_EQ(axis->trace.upper, 6.0f);
  EXPECT_EQ(axis->trace.trigger_parid, kUserI4a);
  EXPECT_EQ(axis->trace.test_index, before.test_index);
  EXPECT_EQ(axis->trace.t_sampling, before.t_sampling);
  EXPECT_EQ(axis->trace.state, drv::kTraceWaitTrigger);
}

TEST_F(DriveTrace, BadValuesAreRefused) {
  const struct {
    uint16_t parid;
    Bytes value;
    uint16_t error;
  } cases[] = {
      {kTriggerEvent, {21}, drv::kErrOutsideRange},
      {kTriggerEvent, {255}, drv::kErrOutsideRange},
      {kWindow, f32le(-1.0f), drv::kErrOutsideRange},
      {kWindow, f32le(kNan), drv::kErrInvalidFloat},
      {kThreshold, f32le(kInf), drv::kErrInvalidFloat},
      {kDelayTime, f32le(kNan), drv::kErrInvalidFloat},
      {kTestIndex, u16le(10), drv::kErrOutsideRange},
      {kTestType, {9}, drv::kErrOutsideRange},
      {kRecordingTime, f32le(1.1920929e-7f), drv::kErrOutsideRange},
      {kRecordingTime, f32le(-1.0f), drv::kErrOutsideRange},
      {kSamplingTime, f32le(0.0f), drv::kErrOutsideRange},
      {kSamplingTime, f32le(kInf), drv::kErrInvalidFloat},
      {kCmd, u16le(262), drv::kErrOutsideRange},
      {kCmd, u16le(0), drv::kErrOutsideRange},
      {kTestParId, u16le(kCmd), 1017},       // write-only
      {kTestParId, u16le(kData), 1017},      // a data block
      {kTestParId, u16le(1799), 1017},       // undefined
      {kTriggerParId, u16le(kCmd), 1017},
      {kMaxLength, u32le(1000), drv::kErrReadOnly},
  };
  ASSERT_EQ(w(kTriggerEvent, {40}), 0);
  ASSERT_EQ(w(kThreshold, f32le(2.0f)), 0);
  ASSERT_EQ(w(kWindow, f32le(1.0f)), 0);
  for (const auto& c : cases) EXPECT_EQ(w(c.parid, c.value), c.error) << c.parid;
  // The bad event code cleared the event; the others left their values.
  EXPECT_EQ(read(kTriggerEvent).data[0], 0);
  EXPECT_EQ(axis->trace.trigger_threshold, 2.0f);
  EXPECT_EQ(axis->trace.trigger_window, 1.0f);
  EXPECT_EQ(axis->trace.test_index, 0);
  EXPECT_EQ(moviq::get_u32le(read(kMaxLength).data.data()), drv::kTraceBufferBytes);
  EXPECT_EQ(state(), drv::kTraceIdle);
}

}  // namespace
