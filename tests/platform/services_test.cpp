// Process variables, named logbooks, profiling events and date conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"
#include "oz/dateconv.h"
#include "oz/logbook.h"
#include "oz/pv.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

// ---- process variables ----

TEST(ProcessVariables, FoundWithAddressSizeAndDimension) {
  oz::Controller vc;
  auto* p = static_cast<uint8_t*>(vc.add_variable("axis.position", 32, 4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 32), std::vector<uint8_t>(32, 0));
  ASSERT_NE(vc.add_variable("flag", 1), nullptr);
  // Later variables leave the first one's bytes where they are.
  for (int i = 0; i < 100; ++i) ASSERT_NE(vc.add_variable("v" + std::to_string(i), 100), nullptr);

  void* address = nullptr;
  uint32_t size = 0;
  uint32_t dimension = 0;
  ASSERT_EQ(PVx_access("axis.position", &address, &size, &dimension), 0);
  EXPECT_EQ(address, p);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(dimension, 4u);
  ASSERT_EQ(PVx_access("flag", &address, &size, &dimension), 0);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(dimension, 1u);
  EXPECT_EQ(PVx_access("axis.position", nullptr, nullptr, nullptr), 0);

  // Writes through the address are what another user of the name sees.
  p[31] = 0x5A;
  ASSERT_EQ(PVx_access("axis.position", &address, nullptr, nullptr), 0);
  EXPECT_EQ(static_cast<uint8_t*>(address)[31], 0x5A);
}

TEST(ProcessVariables, UnknownNamesAreNotFound) {
  oz::Controller vc;
  const std::string longest(63, 'n');
  ASSERT_NE(vc.add_variable("axis.position", 8), nullptr);
  ASSERT_NE(vc.add_variable(longest, 8), nullptr);
  const std::string too_long = longest + "n";
  const char* names[] = {nullptr, "", "axis", "axis.position.x", "AXIS.POSITION", too_long.c_str()};
  for (const char* name : names) {
    void* address = &vc;
    uint32_t size = 77;
    uint32_t dimension = 77;
    EXPECT_EQ(PVx_access(name, &address, &size, &dimension), 14710) << (name ? name : "(null)");
    EXPECT_EQ(address, &vc);  // outputs untouched
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(dimension, 77u);
  }
  EXPECT_EQ(PVx_access(longest.c_str(), nullptr, nullptr, nullptr), 0);
}

TEST(ProcessVariables, BadOrDuplicateVariablesAreRefused) {
  oz::Controller vc;
  void* first = vc.add_variable("speed", 4, 1);
  ASSERT_NE(first, nullptr);
  struct Case {
    std::string name;
    uint32_t size;
    uint32_t dimension;
  };
  const Case refused[] = {
      {"speed", 4, 1},                    // same name, same shape
      {"speed", 16, 2},                   // same name, other shape
      {"", 4, 1},
      {std::string(64, 'x'), 4, 1},
      {std::string("a\0b", 3), 4, 1},
      {"zero_size", 0, 1},
      {"zero_dimension", 4, 0},
      {"huge", 0xFFFFFFFFu, 1},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(vc.add_variable(c.name, c.size, c.dimension), nullptr) << c.name;
  }
  void* address = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(PVx_access("speed", &address, &size, nullptr), 0);
  EXPECT_EQ(address, first);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(PVx_access("zero_size", nullptr, nullptr, nullptr), PV_ERR_NOT_FOUND);
}

TEST(ProcessVariables, RemanentBytesRoundTrip) {
  oz::Controller vc;
  auto* r1 = static_cast<uint8_t*>(vc.add_variable("r1", 4, 1, true));
  auto* r2 = static_cast<uint8_t*>(vc.add_variable("r2", 8, 2, true));
  auto* plain = static_cast<uint8_t*>(vc.add_variable("plain", 4, 1, false));
  ASSERT_TRUE(r1 && r2 && plain);
  std::memcpy(r1, "\x01\x02\x03\x04", 4);
  std::memset(r2, 0x22, 8);
  std::memset(plain, 0x33, 4);

  oz::Services& services = vc.kernel().services;
  const auto saved = oz::remanent_bytes(services);
  const std::map<std::string, std::vector<uint8_t>> expected = {
      {"r1", {1, 2, 3, 4}}, {"r2", std::vector<uint8_t>(8, 0x22)}};
  EXPECT_EQ(saved, expected);

  std::memset(r1, 0, 4);
  std::memset(r2, 0, 8);
  std::memset(plain, 0, 4);
  auto to_restore = saved;
  to_restore["r2"] = std::vector<uint8_t>(4, 0x99);      // size differs: left alone
  to_restore["plain"] = std::vector<uint8_t>(4, 0x44);   // not remanent: left alone
  to_restore["ghost"] = std::vector<uint8_t>(4, 0x55);   // no such variable
  oz::restore_remanent(services, to_restore);

  EXPECT_EQ(std::vector<uint8_t>(r1, r1 + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint8_t>(r2, r2 + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(std::vector<uint8_t>(plain, plain + 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(PVx_access("ghost", nullptr, nullptr, nullptr), PV_ERR_NOT_FOUND);
}

// ---- logbooks ----

uint32_t current_index(const char* name) {
  uint32_t ident = 0;
  uint32_t index = 0xFFFFFFFFu;
  EXPECT_EQ(oz_OzLogGetInfo(name, &ident, &index), 0) << name;
  return index;
}

TEST(Logbooks, IdentsAreDistinctAndStable) {
  oz::Controller vc;
  const uint32_t safety = vc.add_logbook("$safety");
  const uint32_t motion = vc.add_logbook("$motion");
  EXPECT_NE(safety, 0u);
  EXPECT_NE(motion, 0u);
  EXPECT_NE(safety, motion);
  EXPECT_EQ(vc.add_logbook("$safety"), safety);
  EXPECT_EQ(vc.add_logbook(""), 0u);
  EXPECT_EQ(vc.add_logbook(std::string(64, 'l')), 0u);

  uint32_t ident = 0;
  uint32_t index = 99;
  ASSERT_EQ(oz_OzLogGetInfo("$motion", &ident, &index), 0);
  EXPECT_EQ(ident, motion);
  EXPECT_EQ(index, 0u);  // empty
  EXPECT_EQ(oz_OzLogGetInfo("$safety", nullptr, nullptr), 0);
  for (const char* name : {static_cast<const char*>(nullptr), "", "$Safety", "$safety2"}) {
    EXPECT_EQ(oz_OzLogGetInfo(name, &ident, &index), LOG_ERR_NOT_FOUND) << (name ? name : "(null)");
  }
}

TEST(Logbooks, WrittenEntriesReadBackByIndex) {
  oz::Controller vc;
  const uint32_t id = vc.add_logbook("$safety");
  const std::vector<uint8_t> e1 = {1, 2, 3};
  const std::vector<uint8_t> e2(40, 0x77);
  ASSERT_EQ(oz_OzLogWrite(id, e1.data(), 3), 0);
  ASSERT_TRUE(vc.write_logbook("$safety", e2));  // as another product writes
  ASSERT_EQ(oz_OzLogWrite(id, "\x09", 1), 0);
  EXPECT_EQ(current_index("$safety"), 3u);

  // A longer buffer gets the entry and zeros up to `length`; bytes beyond
  // `length` are not touched.
  std::vector<uint8_t> buf(16, 0xEE);
  uint32_t r1 = 7, r2 = 7, r3 = 7;
  ASSERT_EQ(oz_OzLogRead(id, 1, buf.data(), 8, 0, &r1, &r2, &r3), 0);
  EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                       0xEE, 0xEE}));
  EXPECT_EQ(r1, 0u);
  EXPECT_EQ(r2, 0u);
  EXPECT_EQ(r3, 0u);

  // A shorter buffer gets the start of the entry.
  std::fill(buf.begin(), buf.end(), 0xEE);
  ASSERT_EQ(oz_OzLogRead(id, 2, buf.data(), 10, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 10), std::vector<uint8_t>(10, 0x77));
  EXPECT_EQ(buf[10], 0xEE);

  ASSERT_EQ(oz_OzLogRead(id, 3, buf.data(), 1, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(buf[0], 0x09);
  for (uint32_t index : {0u, 4u, 0xFFFFFFFFu}) {
    EXPECT_EQ(oz_OzLogRead(id, index, buf.data(), 8, 0, nullptr, nullptr, nullptr),
              LOG_ERR_NO_ENTRY)
        << index;
  }
}

TEST(Logbooks, BadArgumentsAndUnknownIdents) {
  oz::Controller vc;
  const uint32_t id = vc.add_logbook("$safety");
  const uint32_t other = vc.add_logbook("$other");
  std::vector<uint8_t> big(1025, 1);
  ASSERT_EQ(oz_OzLogWrite(id, big.data(), 1024), 0);  // the largest entry
  EXPECT_EQ(oz_OzLogWrite(id, big.data(), 1025), LOG_ERR_PARAM);
  EXPECT_EQ(oz_OzLogWrite(id, big.data(), 0), LOG_ERR_PARAM);
  EXPECT_EQ(oz_OzLogWrite(id, nullptr, 4), LOG_ERR_PARAM);
  EXPECT_FALSE(vc.write_logbook("$safety", big));
  EXPECT_FALSE(vc.write_logbook("$safety", {}));
  EXPECT_FALSE(vc.write_logbook("$nowhere", {1}));
  EXPECT_EQ(current_index("$safety"), 1u);  // only the 1024-byte entry
  EXPECT_EQ(current_index("$other"), 0u);

  uint32_t r = 5;
  EXPECT_EQ(oz_OzLogRead(id, 1, nullptr, 4, 0, &r, nullptr, nullptr), LOG_ERR_PARAM);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(oz_OzLogRead(id, 1, big.data(), 0, 0, nullptr, nullptr, nullptr), LOG_ERR_PARAM);

  const uint32_t unknown = (id | other) + 1;
  for (uint32_t ident : {0u, unknown, 0xFFFFFFFFu}) {
    EXPECT_EQ(oz_OzLogWrite(ident, big.data(), 4), LOG_ERR_NOT_FOUND) << ident;
    EXPECT_EQ(oz_OzLogRead(ident, 1, big.data(), 4, 0, nullptr, nullptr, nullptr),
              LOG_ERR_NOT_FOUND)
        << ident;
  }
}

TEST(Logbooks, KeepTheNewestThousandEntries) {
  oz::Controller vc;
  const uint32_t id = vc.add_logbook("$safety");
  const uint32_t other = vc.add_logbook("$other");
  ASSERT_EQ(oz_OzLogWrite(other, "x", 1), 0);
  for (uint32_t n = 1; n <= 1005; ++n) ASSERT_EQ(oz_OzLogWrite(id, &n, sizeof n), 0);
  EXPECT_EQ(current_index("$safety"), 1005u);
  EXPECT_EQ(current_index("$other"), 1u);

  uint32_t value = 0;
  for (uint32_t index : {1u, 5u, 1006u}) {
    EXPECT_EQ(oz_OzLogRead(id, index, &value, sizeof value, 0, nullptr, nullptr, nullptr),
              LOG_ERR_NO_ENTRY)
        << index;
  }
  for (uint32_t index : {6u, 500u, 1005u}) {
    ASSERT_EQ(oz_OzLogRead(id, index, &value, sizeof value, 0, nullptr, nullptr, nullptr), 0)
        << index;
    EXPECT_EQ(value, index);
  }
  char c = 0;
  ASSERT_EQ(oz_OzLogRead(other, 1, &c, 1, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(c, 'x');
}

// ---- profiling events ----

TEST(ProfilingEvents, StampedWithSimulatedTime) {
  oz::ControllerConfig config;
  config.task_classes[1].cycle_us = 1000;
  oz::Controller vc(config);
  EXPECT_EQ(oz_UserLogEvent(1, 100, 0, 0), 0);  // before boot: time 0
  std::vector<uint32_t> seen;
  uint32_t cycle = 0;
  vc.add_program(1, "profiled", [&] {
    ++cycle;
    seen.push_back(RtkReadUsecCounter());
    EXPECT_EQ(oz_UserLogEvent(7, cycle, 11, 12), 0);
  });
  vc.boot();
  ASSERT_TRUE(vc.run_cycles(1, 4));

  const auto events = vc.profiling_events();
  ASSERT_EQ(events.size(), seen.size() + 1);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(events[0].time_us, 0u);
  EXPECT_EQ(events[0].kind, 1u);
  EXPECT_EQ(events[0].event, 100u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(events[i + 1].time_us, seen[i]) << i;
    EXPECT_EQ(events[i + 1].kind, 7u);
    EXPECT_EQ(events[i + 1].event, i + 1);
    if (i > 0) {
      EXPECT_EQ(events[i + 1].time_us - events[i].time_us, 1000u) << i;
    }
  }
}

TEST(ProfilingEvents, OldestDroppedBeyondCapacity) {
  oz::Controller vc;
  const uint32_t total = oz::kProfilingCapacity + 5;
  for (uint32_t n = 0; n < total; ++n) ASSERT_EQ(oz_UserLogEvent(2, n, 0, 0), 0);
  const auto events = vc.profiling_events();
  ASSERT_EQ(events.size(), oz::kProfilingCapacity);
  EXPECT_EQ(events.front().event, 5u);
  EXPECT_EQ(events.back().event, total - 1);
}

// ---- date conversion ----

struct DateCase {
  uint32_t seconds;
  uint16_t year;
  uint8_t month, day, wday, hour, minute, second;
};

TEST(DateConversion, BothWays) {
  const DateCase cases[] = {
      {0u, 1970, 1, 1, 4, 0, 0, 0},
      {94694399u, 1972, 12, 31, 0, 23, 59, 59},
      {951782400u, 2000, 2, 29, 2, 0, 0, 0},
      {951868799u, 2000, 2, 29, 2, 23, 59, 59},
      {1815654896u, 2027, 7, 15, 4, 12, 34, 56},
      {2147483648u, 2038, 1, 19, 2, 3, 14, 8},
      {4107542399u, 2100, 2, 28, 0, 23, 59, 59},
      {4107542400u, 2100, 3, 1, 1, 0, 0, 0},
      {4294967295u, 2106, 2, 7, 0, 6, 28, 15},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    DTStructure dt;
    std::memset(&dt, 0xFF, sizeof dt);
    ASSERT_EQ(DT_TO_DTStructure(c.seconds, &dt), &dt);
    EXPECT_EQ(dt.year, c.year);
    EXPECT_EQ(dt.month, c.month);
    EXPECT_EQ(dt.day, c.day);
    EXPECT_EQ(dt.wday, c.wday);
    EXPECT_EQ(dt.hour, c.hour);
    EXPECT_EQ(dt.minute, c.minute);
    EXPECT_EQ(dt.second, c.second);
    EXPECT_EQ(dt.millisec, 0u);
    EXPECT_EQ(dt.microsec, 0u);
    EXPECT_EQ(DTStructure_TO_DT(&dt), c.seconds);
  }
  EXPECT_EQ(DT_TO_DTStructure(1, nullptr), nullptr);
}

TEST(DateConversion, FieldsOutOfRangeGiveZero) {
  struct Fields {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
  };
  const Fields bad[] = {
      {2024, 0, 1, 0, 0, 0},     {2024, 13, 1, 0, 0, 0},   {2024, 1, 0, 0, 0, 0},
      {2024, 1, 32, 0, 0, 0},    {2024, 4, 31, 0, 0, 0},   {2023, 2, 29, 0, 0, 0},
      {2100, 2, 29, 0, 0, 0},    {2000, 2, 30, 0, 0, 0},   {2024, 6, 1, 24, 0, 0},
      {2024, 6, 1, 0, 60, 0},    {2024, 6, 1, 0, 0, 60},   {1969, 12, 31, 23, 59, 59},
      {2106, 2, 7, 6, 28, 16},   {2107, 1, 1, 0, 0, 0},    {65535, 12, 31, 23, 59, 59},
  };
  for (const Fields& f : bad) {
    DTStructure dt{};
    dt.year = f.year;
    dt.month = f.month;
    dt.day = f.day;
    dt.hour = f.hour;
    dt.minute = f.minute;
    dt.second = f.second;
    EXPECT_EQ(DTStructure_TO_DT(&dt), 0u)
        << f.year << "-" << +f.month << "-" << +f.day << " " << +f.hour << ":" << +f.minute
        << ":" << +f.second;
  }
  EXPECT_EQ(DTStructure_TO_DT(nullptr), 0u);
}

}  // namespace
