// The trace blocks in the default cell, called by an application program
// every cycle: MC_ZK_NetTrace stops, restarts, keeps the start of, saves and
// resets the manager's network trace while MC_ZK_ReadNetTraceStatus follows
// it; MC_ZK_ParTrace starts the multi-axis trace of both axes with upload
// and ends Done once the chart data are written, MC_ZK_ReadParTraceStatus
// following the trace object's state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_zk_trace.h"
#include "moviq/byte_access.h"
#include "moviq/nc_list.h"
#include "oz/dataobj.h"
#include "oz/fileio.h"

namespace {

using fixtures::bind_block;

class CellTraces : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_library_cell(
        "cell_traces",
        [this] {
          net_trace_ = bind_block<decltype(net_trace_)>("MC_ZK_NetTrace");
          par_trace_ = bind_block<decltype(par_trace_)>("MC_ZK_ParTrace");
          read_net_ = bind_block<decltype(read_net_)>("MC_ZK_ReadNetTraceStatus");
          read_par_ = bind_block<decltype(read_par_)>("MC_ZK_ReadParTraceStatus");
        },
        [this] {
          net_trace_(&nt_);
          par_trace_(&pt_);
          read_net_(&rn_);
          read_par_(&rp_);
          if (rp_.Valid != 0) par_states_.insert(rp_.TraceStatus);
        }));
    ASSERT_NE(net_trace_, nullptr);
    rn_.Enable = 1;
    rp_.Enable = 1;
  }

  ncNET_GLOBAL* global() { return static_cast<ncNET_GLOBAL*>(list_->net_global); }
  const uint8_t* ring_header() { return list_->trace32 != nullptr ? list_->trace32 : list_->trace16; }
  uint32_t write_index() {
    return list_->trace32 != nullptr ? moviq::get_u32le(ring_header() + 16)
                                     : moviq::get_u16le(ring_header());
  }
  // Runs the network-trace command to its end: its ErrorID, 0 when Done.
  uint16_t net_command(uint16_t command) {
    nt_.Command = command;
    return run_block(nt_);
  }
  static void set_name(char (&field)[34], const char* s) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, s, std::strlen(s));
  }

  decltype(&MC_ZK_NetTrace) net_trace_ = nullptr;
  decltype(&MC_ZK_ParTrace) par_trace_ = nullptr;
  decltype(&MC_ZK_ReadNetTraceStatus) read_net_ = nullptr;
  decltype(&MC_ZK_ReadParTraceStatus) read_par_ = nullptr;
  MC_ZK_NetTrace_typ nt_{};
  MC_ZK_ParTrace_typ pt_{};
  MC_ZK_ReadNetTraceStatus_typ rn_{};
  MC_ZK_ReadParTraceStatus_typ rp_{};
  std::set<uint8_t> par_states_;  // the status block's TraceStatus values seen
};

TEST_F(CellTraces, TheNetworkTraceIsStoppedRestartedKeptSavedAndReset) {
  ASSERT_NE(ring_header(), nullptr);
  const uint8_t* locks = obj_->mc_list->reserved_area;  // the trace lock bytes
  ASSERT_EQ(net_command(mc::mcTRC_NET_START), 0);
  EXPECT_EQ(global()->trace_state, 1);
  ASSERT_TRUE(run_until([this] { return rn_.Valid != 0; }));
  EXPECT_EQ(rn_.TraceStatus, 1);

  // Stopped: the write index stands still while manager and library work
  // (the kept start index writes an entry into a running trace).
  ASSERT_EQ(net_command(mc::mcTRC_NET_STOP), 0);
  EXPECT_EQ(global()->trace_state, 0);
  run_until([] { return false; }, 20000);
  EXPECT_EQ(rn_.TraceStatus, 0);
  const uint32_t stopped_at = write_index();
  ASSERT_EQ(net_command(mc::mcTRC_NET_KEEP_START), 0);
  ASSERT_EQ(net_command(mc::mcTRC_NET_CLEAR_KEPT), 0);
  run_until([] { return false; }, 50000);
  EXPECT_EQ(write_index(), stopped_at);

  // Restarted: entries again.
  ASSERT_EQ(net_command(mc::mcTRC_NET_START), 0);
  run_until([] { return false; }, 20000);
  EXPECT_EQ(rn_.TraceStatus, 1);

  // A start while the trace runs is Done in the call the manager accepts it.
  nt_.Command = mc::mcTRC_NET_START;
  nt_.Execute = 1;
  ASSERT_TRUE(run_until([this] { return nt_.Busy != 0 || nt_.Done != 0 || nt_.Error != 0; }));
  EXPECT_EQ(nt_.Done, 1);
  EXPECT_EQ(nt_.Busy, 0);
  nt_.Execute = 0;
  run_until([] { return false; }, 20000);

  // The kept start index, set and cleared.
  ASSERT_EQ(net_command(mc::mcTRC_NET_KEEP_START), 0);
  EXPECT_EQ(global()->kept_start_index_set, 1);
  EXPECT_NE(list_->trace_kept_start, 0u);
  EXPECT_NE(write_index(), stopped_at);
  ASSERT_EQ(net_command(mc::mcTRC_NET_CLEAR_KEPT), 0);
  EXPECT_EQ(global()->kept_start_index_set, 0);
  EXPECT_EQ(list_->trace_kept_start, 0u);

  // Saved as a data module, then reset.
  set_name(nt_.Parameters.Save.Name, "blocktrc");
  nt_.Parameters.Save.Format = 0;
  ASSERT_EQ(net_command(mc::mcTRC_SAVE), 0);
  uint32_t ident = 0;
  EXPECT_EQ(ncda_id(30, "blocktrc", &ident), 0);
  const uint32_t reset_time = list_->trace_reset_time;
  ASSERT_EQ(net_command(mc::mcTRC_NET_RESET), 0);
  EXPECT_EQ(global()->trace_reset_requested, 0);
  EXPECT_NE(list_->trace_reset_time, reset_time);
  EXPECT_EQ(locks[0], 0);

  // Commands the manager does not know are refused, and the lock is free again.
  for (uint16_t command : {uint16_t{0}, uint16_t{260}, uint16_t{65535}}) {
    EXPECT_EQ(net_command(command), mc::mcERR_INVALID_INPUT) << command;
    EXPECT_EQ(locks[0], 0);
  }

  // A name longer than 31 characters is refused, not cut.
  set_name(nt_.Parameters.Save.Name, "abcdefghijklmnopqrstuvwxyz012345");
  EXPECT_EQ(net_command(mc::mcTRC_SAVE), mc::mcERR_INVALID_INPUT);
  EXPECT_NE(ncda_id(30, "abcdefghijklmnopqrstuvwxyz01234", &ident), 0);
}

// The parameter trace of the set (113) and actual (111) positions of both
// axes, started with upload and saved as chart data into a file.
TEST_F(CellTraces, TheParameterTraceOfBothAxesEndsDoneWithItsChartData) {
  MOVIQAXIS_typ* second = disabled_axis("gAxis02");
  ASSERT_NE(second, nullptr);
  uint8_t* c = pt_.Parameters.Configuration;
  const auto f32 = [c](uint32_t at, float v) { std::memcpy(c + at, &v, 4); };
  f32(0, 0.02f);   // tracing time, s
  f32(4, 0.002f);  // sampling time, s
  moviq::put_u32le(c + 16, moviq::address_word(axis_));  // trigger: the first axis's 113
  moviq::put_u16le(c + 20, 113);
  c[22] = 40;                // above the threshold
  f32(24, -1000.0f);         // triggered at once
  const void* axes[] = {axis_, axis_, second, second};
  const uint16_t pars[] = {113, 111, 113, 111};
  for (uint32_t i = 0; i < 4; ++i) {
    moviq::put_u32le(c + 32 + 8 * i, moviq::address_word(axes[i]));
    moviq::put_u16le(c + 32 + 8 * i + 4, pars[i]);
  }
  set_name(pt_.Parameters.Params.Save.Name, "blockmtr");
  set_name(pt_.Parameters.Params.Save.Device, "C:");
  pt_.Parameters.Params.Save.Format = 1;  // a file
  pt_.Parameters.Params.Save.Option = 1;  // chart data
  pt_.Command = mc::mcTRC_PAR_START_UPLOAD;
  pt_.Execute = 1;
  ASSERT_TRUE(run_until([this] { return pt_.Done != 0 || pt_.Error != 0; }, 5000000));
  ASSERT_EQ(pt_.ErrorID, 0) << pt_.ErrorRecord.error;
  EXPECT_EQ(pt_.Done, 1);
  auto* t = static_cast<NcMultiAxTraceObj*>(list_->trace_obj->user);
  EXPECT_EQ(t->save_done, 1);
  EXPECT_EQ(obj_->mc_list->reserved_area[1], 0);  // the parameter trace's lock
  // The status block saw the trace started and recording.
  EXPECT_EQ(par_states_.count(20), 1u);
  bool recorded = false;
  for (uint8_t s : par_states_) recorded = recorded || (s >= 2 && s <= 19);
  EXPECT_TRUE(recorded);
  EXPECT_EQ(rp_.TraceStatus, t->trace_state);

  FILE* f = std::fopen((oz::file_device_folder("C:") + "/blockmtr.csv").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) text.push_back(static_cast<char>(ch));
  std::fclose(f);
  size_t headers = 0;
  for (size_t at = text.find("% "); at != std::string::npos; at = text.find("\r\n% ", at + 1)) ++headers;
  EXPECT_EQ(headers, 4u);  // a header per channel
  EXPECT_NE(text.find("ParID=113"), std::string::npos);
  pt_.Execute = 0;
  ASSERT_TRUE(run_until([this] { return pt_.Done == 0 && pt_.Busy == 0; }));
}

}  // namespace
