// The network trace: the ring and its two control forms, wrap-around to the
// kept start, time stamps, the critical section, and the entry writers with
// their tags and bytes.
#include "net_trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "anchor_element.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_list_fixture.h"
#include "oz/rtk.h"
#include "oz/vc.h"
#include "trace_entries.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;
using moviq::get_u16le;
using moviq::get_u32le;

using Entry = fixtures::TraceEntry;
Entry decode(const uint8_t* e) { return fixtures::decode_trace_entry(e); }

std::array<uint8_t, 8> bytes8(std::initializer_list<uint8_t> b) {
  std::array<uint8_t, 8> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

uint32_t g_time = 0;
uint32_t fake_time() { return g_time; }

class NetTrace : public ::testing::Test {
 protected:
  NetTrace() {
    list()->oz.siosGetTimeStamp = &fake_time;
    header()->enabled = 1;
  }
  NcList* list() { return fx_.list(); }
  NcModRecord* module() { return fx_.module(0); }
  NetTraceHeader16* header() { return reinterpret_cast<NetTraceHeader16*>(list()->trace16); }
  Entry entry(uint32_t i) { return decode(list()->trace16 + 16 + 20 * i); }
  void write(uint32_t tag, uint8_t first = 0) {
    const uint8_t data[8] = {first, 2, 3, 4, 5, 6, 7, 8};
    man::wr_net_trace(module(), tag, data, 16, 17, 18, 19);
  }

  // Modules: PLK interface 0 node 3, PLK interface 1 node 5 (base 1010000).
  NcListFixture fx_{{FixtureModule{0x8001, 3, 0}, FixtureModule{0x8001, 5, 1}}};
};

TEST_F(NetTrace, EntriesInOrderWithTimeTagDataAndMarks) {
  g_time = 111;
  write(42, 1);
  g_time = 222;
  write(43, 9);
  EXPECT_EQ(header()->wr_index, 2);
  const Entry a = entry(0);
  EXPECT_EQ(a.time, 111u);
  EXPECT_EQ(a.tag, 42u);
  EXPECT_EQ(a.data, bytes8({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(a.marks, (std::array<uint8_t, 4>{16, 17, 18, 19}));
  EXPECT_EQ(entry(1).time, 222u);
  EXPECT_EQ(entry(1).tag, 43u);
  EXPECT_EQ(entry(1).data[0], 9);
  EXPECT_EQ(list()->trace_last_time, 222u);
}

TEST_F(NetTrace, DisabledWritesNothingAndKeepsTheIndex) {
  write(42);
  header()->enabled = 0;
  write(43);
  EXPECT_EQ(header()->wr_index, 1);
  EXPECT_EQ(entry(1).tag, 0u);
}

// After the last entry the ring goes on at the kept start index; entries
// below it survive every wrap.
TEST_F(NetTrace, WrapsToTheKeptStartAndMarksTheWrap) {
  const uint32_t size = list()->trace_entries;
  ASSERT_EQ(size, 200u);
  write(7);  // entry 0: kept
  list()->trace_kept_start = 1;
  for (uint32_t i = 1; i < size; ++i) write(100 + i);
  EXPECT_EQ(header()->wr_index, 1);
  EXPECT_EQ(list()->trace_wrapped, 1);
  for (uint32_t i = 0; i < 2 * size; ++i) write(1000 + i);
  EXPECT_EQ(entry(0).tag, 7u);
  EXPECT_EQ(entry(1).tag, 1000u + 2 * (size - 1));  // the last of the writes into slot 1

  // A kept start outside the ring wraps to 0; an index outside it is
  // never used.
  list()->trace_kept_start = size + 5;
  header()->wr_index = static_cast<uint16_t>(size + 3);
  write(55);
  EXPECT_EQ(entry(0).tag, 55u);
  EXPECT_EQ(header()->wr_index, 1);
}

TEST_F(NetTrace, RemembersTheEntryAfterTheOneShotRequest) {
  write(1);
  list()->trace_remember_next = 1;
  write(2);
  write(3);
  EXPECT_EQ(list()->trace_remember_next, 0);
  EXPECT_EQ(list()->trace_marked, list()->trace16 + 16 + 20);
}

TEST_F(NetTrace, TimeFromTheOsCounterWhenNoTimeFunctionIsBound) {
  oz::ControllerConfig config;
  config.usec_counter_start = 0xFFFFFF00u;
  oz::Controller controller(config);
  controller.boot();
  controller.run_for(300);
  list()->oz.siosGetTimeStamp = nullptr;
  const uint32_t before = RtkReadUsecCounter();
  write(1);
  EXPECT_EQ(entry(0).time, before);
  EXPECT_LT(entry(0).time, 0x100u);  // the counter wrapped; so does the stamp
}

// Above 65535 entries the 28-byte control with a u32 index; at the 16-bit
// limit the short control wraps correctly. Both at an odd address.
TEST_F(NetTrace, BothControlFormsAtAnyAddress) {
  struct Case {
    bool wide;
    uint32_t entries;
    uint32_t start;
  };
  for (const Case c : {Case{true, 70000, 65535}, Case{false, 65535, 65534}}) {
    SCOPED_TRACE(c.entries);
    const uint32_t header_size = c.wide ? 28 : 16;
    std::vector<uint8_t> buffer(1 + header_size + 20u * c.entries);
    uint8_t* h = buffer.data() + 1;
    list()->trace16 = c.wide ? nullptr : h;
    list()->trace32 = c.wide ? h : nullptr;
    list()->trace_entries = c.entries;
    list()->trace_kept_start = 0;
    h[4] = 1;
    if (c.wide) {
      moviq::put_u32le(h + 16, c.start);
    } else {
      moviq::put_u16le(h, static_cast<uint16_t>(c.start));
    }
    g_time = 5;
    write(77);
    EXPECT_EQ(decode(h + header_size + 20u * c.start).tag, 77u);
    if (c.wide) {
      EXPECT_EQ(get_u32le(h + 16), 65536u);
      EXPECT_EQ(get_u16le(h), 0);  // nothing in the short form's place
      EXPECT_EQ(list()->trace_wrapped, 0);
    } else {
      EXPECT_EQ(get_u16le(h), 0);
      EXPECT_EQ(list()->trace_wrapped, 1);
    }
  }
}

// "MoviqNetTrCritS" serialises the writers: a writer waits while another
// task holds the section.
TEST_F(NetTrace, WritersWaitForTheCriticalSection) {
  oz::Controller controller;
  list()->oz.siosGetTimeStamp = nullptr;
  struct Ctx {
    NcModRecord* module;
    uint32_t left_at;
  } ctx{module(), 0};
  controller.add_module("t", [&ctx](uint32_t phase) {
    if (phase != 0) return;
    NcList* l = ctx.module->nc_list;
    ASSERT_EQ(RtkCreateCriticalSection("MoviqNetTrCritS", &l->crit_sections[ncCRIT_NET_TRACE]), 0);
    RTK_IDENT task = 0;
    RtkCreateTask(
        "holder", 20, 8192, 0, 0,
        [](void* a) {
          auto* c = static_cast<Ctx*>(a);
          const RTK_IDENT cs = c->module->nc_list->crit_sections[ncCRIT_NET_TRACE];
          RtkEnterCriticalSection(cs);
          RtkSleepTaskUsec(1000);
          c->left_at = RtkReadUsecCounter();
          RtkLeaveCriticalSection(cs);
        },
        &ctx, &task);
    RtkCreateTask(
        "writer", 10, 8192, 0, 0,
        [](void* a) { man::wr_net_trace(static_cast<Ctx*>(a)->module, 9, nullptr, 0, 0, 0, 0); },
        &ctx, &task);
  });
  controller.boot();
  controller.run_for(5000);
  ASSERT_EQ(header()->wr_index, 1);
  EXPECT_EQ(entry(0).tag, 9u);
  EXPECT_EQ(entry(0).data, bytes8({}));
  EXPECT_GE(entry(0).time, ctx.left_at);
  EXPECT_GE(ctx.left_at, 1000u);
}

// Manager error records: {183, number, information} under the module's
// manager-error tag, for 32000..32767 and 64000..64499 only.
TEST_F(NetTrace, ManagerErrorsByNumber) {
  struct Case {
    uint16_t error;
    bool traced;
  };
  const Case cases[] = {{32206, true}, {32000, true}, {32767, true}, {64000, true},
                        {64499, true}, {31999, false}, {32768, false}, {63999, false},
                        {64500, false}, {1008, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    header()->wr_index = 0;
    std::memset(list()->trace16 + 16, 0, 20);
    const NcErrRecord r{93, c.error, 0x01020304};
    man::write_ncman_err_net_trace(module(), &r, ncV_AXIS, 2);
    ASSERT_EQ(header()->wr_index, c.traced ? 1 : 0);
    if (!c.traced) continue;
    const Entry e = entry(0);
    EXPECT_EQ(e.tag, 1000000u + 6254 + 3);
    EXPECT_EQ(e.data, bytes8({183, 0, static_cast<uint8_t>(c.error), static_cast<uint8_t>(c.error >> 8),
                              4, 3, 2, 1}));
    EXPECT_EQ(e.marks, (std::array<uint8_t, 4>{0, 0, ncV_AXIS, 2}));
  }
}

TEST_F(NetTrace, ManagerErrorsKeptOutWhileInhibitedOrDistributing) {
  const NcErrRecord r{0, 32206, 0};
  module()->err_trace_inhibit = 1;
  man::write_ncman_err_net_trace(module(), &r, ncAXIS, 0);
  module()->err_trace_inhibit = 0;
  module()->err_distributing = 1;
  man::write_ncman_err_net_trace(module(), &r, ncAXIS, 0);
  EXPECT_EQ(header()->wr_index, 0);
  module()->err_distributing = 0;
  man::write_global_ncman_err_net_trace(list(), &r);
  ASSERT_EQ(header()->wr_index, 1);
  EXPECT_EQ(entry(0).tag, list()->global_module.trace_ids[ncTRID_MAN_ERROR]);
  EXPECT_EQ(entry(0).marks, (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

std::vector<std::vector<uint8_t>> g_frames;
uint32_t g_frame_handle = 0;
uint16_t fake_acyc_write(uint32_t handle, const void* message, uint32_t length, uint32_t* written) {
  g_frame_handle = handle;
  const auto* m = static_cast<const uint8_t*>(message);
  g_frames.emplace_back(m, m + length);
  *written = length;
  return 0;
}

TEST_F(NetTrace, ManagerErrorsMirroredOnTheErrorReportChannel) {
  g_frames.clear();
  const NcErrRecord r{0, 32010, 0x0A0B0C0D};
  list()->plk_functions[9] = reinterpret_cast<void*>(&fake_acyc_write);
  man::write_ncman_err_net_trace(module(), &r, ncAXIS, 1);  // no channel yet
  EXPECT_TRUE(g_frames.empty());
  module()->err_report_handle = 0x55;
  module()->acyc_sequence = 0;  // sequence - 1 wraps
  man::write_ncman_err_net_trace(module(), &r, ncAXIS, 1);
  ASSERT_EQ(g_frames.size(), 1u);
  EXPECT_EQ(g_frame_handle, 0x55u);
  EXPECT_EQ(g_frames[0], (std::vector<uint8_t>{0xFF, 0, 0xFF, 0xFF, 0x0A, 0x7D, 0x0D, 0x0C, 0x0B,
                                               0x0A, 3, 1}));
  const NcErrRecord drive{0, 5001, 0};
  man::write_ncman_err_net_trace(module(), &drive, ncAXIS, 1);
  EXPECT_EQ(g_frames.size(), 1u);
}

// The information writers: tag by kind, id and values, bytes 16..19.
TEST_F(NetTrace, InformationWritersTagsAndBytes) {
  NcModRecord* m = module();
  const uint8_t four[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  man::write_info_net_trace(m, ncAXIS, 1, 0xFFA9, 90, 0x1234, 7);
  man::write_info_net_trace_pardat1B(m, 0, ncV_AXIS, 2, 0xFFB0, 0x20);
  man::write_info_net_trace_pardat4B(m, 1, ncAXIS, 0, 0xFFB5, four);
  man::write_info_net_trace_pardat6B(m, 2, ncMODULE, 1, 0xFFC2, six);
  man::write_info_net_trace_pardat1B(m, 7, ncAXIS, 0, 0xFFB0, 1);
  man::write_status4B_net_trace(m, ncAXIS, 2, 0xFFB9, four);
  man::write_global_info_net_trace(list(), m, 2, 0xFFD3, 32, 1, 257);
  man::write_global_info_net_trace(list(), m, 0, 0xFFD4, 5, 0, 0);
  man::write_global_info_net_trace(list(), nullptr, 1, 0xFFCB, 9, 0, 0);
  struct Expected {
    uint32_t tag;
    std::array<uint8_t, 8> data;
    std::array<uint8_t, 4> marks;
  };
  const uint32_t b = 1000000;
  const Expected expected[] = {
      {b + 6000 + 3, bytes8({0xA9, 0xFF, 90, 0, 0x34, 0x12, 7, 0}), {0, 0, ncAXIS, 1}},
      {b + 6000 + 3, bytes8({0xB0, 0xFF, 0x20}), {0, 0, ncV_AXIS, 2}},
      {b + 6000, bytes8({0xB5, 0xFF, 0xA1, 0xA2, 0xA3, 0xA4}), {0, 0, ncAXIS, 0}},
      {6000, bytes8({0xC2, 0xFF, 1, 2, 3, 4, 5, 6}), {0, 0, ncMODULE, 1}},
      {b + 6000 + 3, bytes8({0xB0, 0xFF, 1}), {0, 0, ncAXIS, 0}},
      {b + 253 + 3, bytes8({0xB9, 0xFF, 0xA1, 0xA2, 0xA3, 0xA4}), {0, 0, ncAXIS, 2}},
      {6000, bytes8({0xD3, 0xFF, 32, 0, 1, 0, 1, 1}), {0, 0, 0, 0}},
      {b + 6000, bytes8({0xD4, 0xFF, 5}), {0, 0, 0, 0}},
      {6000, bytes8({0xCB, 0xFF, 9}), {0, 0, 0, 0}},  // the global record's interface tag
  };
  ASSERT_EQ(header()->wr_index, std::size(expected));
  for (uint32_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Entry e = entry(i);
    EXPECT_EQ(e.tag, expected[i].tag);
    EXPECT_EQ(e.data, expected[i].data);
    EXPECT_EQ(e.marks, expected[i].marks);
  }
}

TEST_F(NetTrace, FunctionBlockEntriesOnlyWhileSwitchedOn) {
  NcObjRecord* axis = fx_.object(1, ncAXIS, 2);
  NcObjRecord* const* handle = &axis;
  man::NetTraceInfo_MC_FB(list(), handle, 0, 65495, 32, 7, 0);
  EXPECT_EQ(header()->wr_index, 0);
  list()->fb_trace = 1;
  man::NetTraceInfo_MC_FB(list(), handle, 0, 65470, 32, 0x00020001, 0);
  man::NetTraceInfo_MC_FB(list(), handle, 1, 65471, 30, 0, 0);
  man::NetTraceInfo_MC_FB(list(), nullptr, 2, 65495, 1, 0, 0);
  man::NetTraceInfo_MC_FB(list(), handle, 3, 65495, 1, 0, 0);   // other kinds: nothing
  man::NetTraceInfo_MC_FB(list(), nullptr, 0, 65495, 1, 0, 0);  // kind 0 needs an object
  NcObjRecord copy = *axis;  // self pointer names the real record
  NcObjRecord* bad = &copy;
  man::NetTraceInfo_MC_FB(list(), &bad, 0, 65495, 1, 0, 0);
  ASSERT_EQ(header()->wr_index, 3);
  EXPECT_EQ(entry(0).tag, 1010000u + 6000 + 5);
  EXPECT_EQ(entry(0).data, bytes8({0xBE, 0xFF, 32, 0, 1, 0, 2, 0}));
  EXPECT_EQ(entry(0).marks, (std::array<uint8_t, 4>{0, 0, ncAXIS, 2}));
  EXPECT_EQ(entry(1).tag, 1010000u + 6000);
  EXPECT_EQ(entry(1).marks, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(entry(2).tag, 6000u);
}

uint16_t fake_ncalloc(uint16_t, uint16_t, uint16_t, uint16_t, uint32_t*, void*) { return 0; }
uint16_t fake_ncaccess(uint8_t, const char*, uint32_t*, void*) { return 0; }

TEST_F(NetTrace, SixByteEntriesForOtherDeliverables) {
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  NcObjRecord* vaxis = fx_.object(0, ncV_AXIS, 1);
  man::NetTraceInfo_pardat6B(&vaxis, 0, 0, 0, 0xFFC0, six);
  man::NetTraceInfo_pardat6B(&vaxis, 2, 9, 9, 0xFFC1, six);
  ASSERT_EQ(header()->wr_index, 2);
  EXPECT_EQ(entry(0).tag, 1000000u + 6000 + 3);
  EXPECT_EQ(entry(0).marks, (std::array<uint8_t, 4>{0, 0, ncV_AXIS, 1}));
  EXPECT_EQ(entry(0).data, bytes8({0xC0, 0xFF, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(entry(1).tag, 6000u);
  EXPECT_EQ(entry(1).marks, (std::array<uint8_t, 4>{0, 0, ncV_AXIS, 1}));

  // Without a valid object the entry goes to the published manager's global
  // record with the given type and channel; unpublished, nowhere.
  NcObjRecord copy = *vaxis;
  NcObjRecord* bad = &copy;
  oz::Controller controller;
  man::NetTraceInfo_pardat6B(&bad, 0, 4, 1, 0xFFC0, six);
  EXPECT_EQ(header()->wr_index, 2);
  NcAnchorElement* element = nullptr;
  ASSERT_EQ(man::install_nc_list_ele(&element), 0);
  man::publish_nc_list_ele(element, list(), list()->test_link, &fake_ncalloc, &fake_ncaccess);
  man::NetTraceInfo_pardat6B(&bad, 0, 4, 1, 0xFFC0, six);
  man::NetTraceInfo_pardat6B(nullptr, 1, 11, 0, 0xFFC0, six);
  ASSERT_EQ(header()->wr_index, 4);
  EXPECT_EQ(entry(2).tag, 6000u);
  EXPECT_EQ(entry(2).marks, (std::array<uint8_t, 4>{0, 0, 4, 1}));
  EXPECT_EQ(entry(3).marks, (std::array<uint8_t, 4>{0, 0, 11, 0}));
}

}  // namespace
