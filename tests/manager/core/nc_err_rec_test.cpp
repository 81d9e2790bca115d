// The error lists of the NC objects: entering, the FIFO behind the displayed
// record, its overflow, acknowledging, the error classes, the entry for the
// function-block library and the entry into all objects of a module.
#include "nc_err_rec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "oz/rtk.h"
#include "oz/sios.h"
#include "oz/vc.h"

namespace {

using fixtures::error_list;
using fixtures::FixtureModule;
using fixtures::NcListFixture;

class ErrorList : public ::testing::Test {
 protected:
  NcObjRecord* axis() { return fx_.object(0, ncAXIS, 1); }
  const NcErrSection& section() { return *axis()->err_section; }
  void enter(uint16_t error, uint32_t info = 0, uint16_t par_id = 0) {
    const NcErrRecord r{par_id, error, info};
    EXPECT_EQ(man::write_err_rec(axis(), &r), 0);
  }
  uint32_t counted() { return section().errors + section().warnings + section().fb_errors; }

  NcListFixture fx_{{FixtureModule{}}};
};

TEST_F(ErrorList, FirstRecordIsDisplayedAtOnceAndTheFifoStaysEmpty) {
  enter(5001, 7, 93);
  EXPECT_EQ(section().displayed, (NcErrRecord{93, 5001, 7}));
  EXPECT_EQ(section().errors, 1);
  EXPECT_EQ(error_list(axis()), (std::vector<NcErrRecord>{{93, 5001, 7}}));
  const NcFifo& h = axis()->err_fifo.header;
  EXPECT_EQ(h.rd_offset, h.wr_offset);
  EXPECT_EQ(h.state, 0);
}

// One displayed, 20 behind it, the 21st lost; the acknowledgements then show
// the loss first, the 20 in the order they came, and finally an empty list.
TEST_F(ErrorList, TwentyQueuedTheNextLostAndTheLossShownFirst) {
  enter(5000);
  for (uint32_t i = 1; i <= 21; ++i) enter(static_cast<uint16_t>(5000 + i), i);
  EXPECT_EQ(section().errors, 21);  // the lost record is not counted
  EXPECT_NE(axis()->err_fifo.header.state & ncFIFO_LOST, 0);
  ASSERT_EQ(error_list(axis()).size(), 21u);

  man::nc_err_rec_acknowledge(axis());
  EXPECT_EQ(section().displayed, (NcErrRecord{0, 32037, 0}));
  EXPECT_EQ(section().errors, 21);
  EXPECT_EQ(axis()->err_fifo.header.state & ncFIFO_LOST, 0);
  for (uint32_t i = 1; i <= 20; ++i) {
    man::nc_err_rec_acknowledge(axis());
    EXPECT_EQ(section().displayed, (NcErrRecord{0, static_cast<uint16_t>(5000 + i), i}));
    EXPECT_EQ(section().errors, 21 - i);
  }
  man::nc_err_rec_acknowledge(axis());
  EXPECT_EQ(section().displayed, (NcErrRecord{}));
  EXPECT_EQ(counted(), 0u);
  EXPECT_TRUE(error_list(axis()).empty());

  // The list works as new afterwards, the FIFO wrapping around its end.
  enter(6001);
  enter(6002);
  EXPECT_EQ(error_list(axis()), (std::vector<NcErrRecord>{{0, 6001, 0}, {0, 6002, 0}}));
}

TEST_F(ErrorList, AcknowledgingAnEmptyListChangesNothing) {
  const NcErrSection before = section();
  const NcFifo fifo = axis()->err_fifo.header;
  man::nc_err_rec_acknowledge(axis());
  EXPECT_EQ(std::memcmp(&before, &section(), sizeof before), 0);
  EXPECT_EQ(std::memcmp(&fifo, &axis()->err_fifo.header, sizeof fifo), 0);
}

TEST_F(ErrorList, AcknowledgingTheLastRecordClearsAllFourCounterBytes) {
  enter(33000);
  axis()->err_section->reserved3 = 9;
  man::nc_err_rec_acknowledge(axis());
  EXPECT_EQ(section().warnings, 0);
  EXPECT_EQ(section().reserved3, 0);
  EXPECT_EQ(section().displayed, (NcErrRecord{}));
}

// Function-block errors 29200..29699, warnings with bit 15, the rest errors;
// acknowledging takes the record off its own counter.
TEST_F(ErrorList, EachClassHasItsCounter) {
  struct Case {
    uint16_t error;
    int errors, warnings, fb_errors;
  };
  const Case cases[] = {{29250, 0, 0, 1}, {33000, 0, 1, 0}, {5001, 1, 0, 0}, {29199, 1, 0, 0},
                        {29200, 0, 0, 1}, {29699, 0, 0, 1}, {29700, 1, 0, 0}, {32767, 1, 0, 0},
                        {32768, 0, 1, 0}, {35000, 0, 1, 0}, {64000, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    NcListFixture fx({FixtureModule{}});
    NcObjRecord* o = fx.object(0, ncV_AXIS, 0);
    const NcErrRecord first{0, c.error, 0};
    const NcErrRecord second{0, 5, 0};
    man::write_err_rec(o, &first);
    man::write_err_rec(o, &second);
    const NcErrSection& s = *o->err_section;
    EXPECT_EQ(s.errors, c.errors + 1);
    EXPECT_EQ(s.warnings, c.warnings);
    EXPECT_EQ(s.fb_errors, c.fb_errors);
    man::nc_err_rec_acknowledge(o);
    EXPECT_EQ(s.errors, 1);
    EXPECT_EQ(s.warnings, 0);
    EXPECT_EQ(s.fb_errors, 0);
    EXPECT_EQ(s.displayed, second);
  }
}

TEST_F(ErrorList, EntriesCarryTheOsClockOrZerosWithoutIt) {
  enter(5001);
  enter(5002);  // no clock function bound
  EXPECT_EQ(axis()->err_fifo.entries[1].seconds, 0u);
  EXPECT_EQ(axis()->err_fifo.entries[1].nanoseconds, 0u);

  oz::Controller controller;
  controller.boot();
  controller.run_for(2500);
  fx_.list()->oz.siosClockGetTime = &oz_siosClockGetTime;
  SIOS_CLOCK_TIME now{};
  ASSERT_EQ(oz_siosClockGetTime(&now), 0);
  enter(5003);
  EXPECT_EQ(axis()->err_fifo.entries[2].record, (NcErrRecord{0, 5003, 0}));
  EXPECT_EQ(axis()->err_fifo.entries[2].seconds, now.seconds);
  EXPECT_EQ(axis()->err_fifo.entries[2].nanoseconds, now.nanoseconds);
  EXPECT_NE(now.seconds, 0u);
}

// Error 1008 flags master 1..8 of the object's channel for the coupling; the
// master number is the low byte of the information, other values flag nothing.
TEST_F(ErrorList, MasterEncoderErrorFlagsItsMaster) {
  NcModRecord* m = fx_.module(0);
  enter(1008, 0x0103);
  enter(1008, 8);
  enter(1008, 0);
  enter(1008, 9);
  uint8_t expected[3][8] = {};
  expected[1][2] = 1;
  expected[1][7] = 1;
  EXPECT_EQ(std::memcmp(m->master_error, expected, sizeof expected), 0);
  EXPECT_EQ(section().errors, 4);  // all four are still entered
}

TEST_F(ErrorList, EnterErrorRecordChecksHandleAndRecord) {
  NcObjRecord* o = axis();
  NcObjRecord* null_object = nullptr;
  NcObjRecord fake = *o;  // a copy: its self pointer names the real record
  NcObjRecord* fake_handle = &fake;
  NcObjRecord no_section = *o;
  no_section.self = &no_section;
  no_section.err_section = nullptr;
  NcObjRecord* no_section_handle = &no_section;
  const NcErrRecord good{0, 29250, 3};
  const NcErrRecord empty{0, 0, 3};
  struct Case {
    const char* what;
    NcObjRecord* const* handle;
    const NcErrRecord* record;
    uint16_t answer;
  };
  const Case cases[] = {
      {"null address", nullptr, &good, 10721},
      {"null handle", &null_object, &good, 10731},
      {"wrong self pointer", &fake_handle, &good, 10721},
      {"no error section", &no_section_handle, &good, 10724},
      {"null record", &o, nullptr, 10729},
      {"error number 0", &o, &empty, 10730},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(man::EnterErrorRecord(fx_.list(), c.handle, c.record), c.answer);
    EXPECT_EQ(counted(), 0u);
    EXPECT_EQ(fake.err_section->fb_errors, 0);
  }
  EXPECT_EQ(man::EnterErrorRecord(fx_.list(), &o, &good), 0);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{good}));
  EXPECT_EQ(section().fb_errors, 1);
}

// The record goes into the mapped axes and virtual axes only; the per-object
// trace entries are kept out and, with the trace flag, one entry is written.
TEST_F(ErrorList, IntoAllObjectsOfAModule) {
  NcModRecord* m = fx_.module(0);
  for (uint32_t i : {0u, 2u, 4u, 6u, 7u}) m->first_object[i].mapped = 1;
  auto* header = reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16);
  header->enabled = 1;
  const NcErrRecord r{0, 32206, 5};
  EXPECT_EQ(man::write_err_rec_all(m, &r, 1, 1), 0);
  for (uint32_t i = 0; i < ncMOD_OBJECTS; ++i) {
    SCOPED_TRACE(i);
    const bool expected = i == 0 || i == 2 || i == 4;
    EXPECT_EQ(error_list(&m->first_object[i]).size(), expected ? 1u : 0u);
  }
  EXPECT_EQ(m->err_done_mask, 0u);
  EXPECT_EQ(m->err_tried_mask, 0u);
  EXPECT_EQ(m->err_distributing, 0);
  ASSERT_EQ(header->wr_index, 1);  // one entry for the module, none per object
  const auto* e = reinterpret_cast<const NetTraceEntry*>(fx_.list()->trace16 + 16);
  EXPECT_EQ(e->id, m->trace_ids[ncTRID_MAN_ERROR]);
  EXPECT_EQ(e->marks[2], 0);
  EXPECT_EQ(e->marks[3], 0);

  // Without the trace flag nothing more is traced.
  EXPECT_EQ(man::write_err_rec_all(m, &r, 0, 0), 0);
  EXPECT_EQ(header->wr_index, 1);
  EXPECT_EQ(error_list(&m->first_object[4]).size(), 2u);
}

TEST_F(ErrorList, CommandErrorRecordIsEnteredAndReset) {
  NcModRecord* m = fx_.module(0);
  NcErrRecord& cmd = m->channels[1].cmd_error;
  cmd = NcErrRecord{415, 7402, 99};
  EXPECT_EQ(man::write_and_clear_ncobj_cmd_err_rec(m, axis()), 0);
  EXPECT_EQ(error_list(axis()), (std::vector<NcErrRecord>{{415, 7402, 99}}));
  EXPECT_EQ(cmd, (NcErrRecord{}));

  cmd.info = 12;
  EXPECT_EQ(man::write_err_rec_cmd(m, axis(), 32194, 93), 0);
  EXPECT_EQ(error_list(axis()).back(), (NcErrRecord{93, 32194, 12}));  // information kept
  EXPECT_EQ(cmd, (NcErrRecord{}));

  NcObjRecord outside = *axis();
  outside.channel = 3;
  EXPECT_EQ(man::write_and_clear_ncobj_cmd_err_rec(m, &outside), 1);
  EXPECT_EQ(man::write_err_rec_cmd(m, &outside, 32194, 93), 1);
}

TEST(NcFifo, FullWhenTheNextWriteReachesTheReadOffset) {
  struct {
    NcFifo header;
    uint8_t entries[3 * 4];
  } f{};
  man::nc_fifo_init(&f.header, 4, 3);
  EXPECT_EQ(f.header.end_offset, 24);
  uint8_t* e = nullptr;
  uint16_t next = 0;
  uint8_t* read = nullptr;
  EXPECT_EQ(man::nc_fifo_get_p_rd_data(&f.header, &read, &next), 1);  // empty
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(man::nc_fifo_get_p_wr_data(&f.header, &e, &next), 0);
    EXPECT_EQ(e, reinterpret_cast<uint8_t*>(&f) + 12 + 4 * i);
    *e = static_cast<uint8_t>(i + 1);
    f.header.wr_offset = next;
  }
  EXPECT_EQ(f.header.state, ncFIFO_FULL);
  EXPECT_EQ(f.header.wr_offset, 12);
  EXPECT_EQ(man::nc_fifo_get_p_wr_data(&f.header, &e, &next), 1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(man::nc_fifo_get_p_rd_data(&f.header, &read, &next), 0);
    EXPECT_EQ(*read, i + 1);
    f.header.rd_offset = next;
    f.header.state = 0;
  }
  EXPECT_EQ(man::nc_fifo_get_p_rd_data(&f.header, &read, &next), 1);
}

// While another task holds "MoviqGlVarCritS" the list does not change; the
// record lands once the section is left.
TEST(ErrorListLock, EnteringWaitsForTheListsCriticalSection) {
  NcListFixture fx({FixtureModule{}});
  NcObjRecord* o = fx.object(0, ncAXIS, 0);
  EXPECT_TRUE(fixtures::unchanged_while_held(
      fx.list(), ncCRIT_GLVAR, "MoviqGlVarCritS",
      [o] {
        const NcErrRecord r{0, 5001, 0};
        man::write_err_rec(o, &r);
      },
      [o] { return o->err_section->errors == 0; }));
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 5001, 0}}));
}

}  // namespace
