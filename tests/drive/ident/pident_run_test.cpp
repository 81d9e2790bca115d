// Identification runs on a started drive with two axes, the drive cycle
// and the background task running in the virtual controller. A probe run
// takes the place of the motor identification's initialisers (this program
// links them instead of the firmware's): it enters a step machine into the
// axis' cyclic function list that checks for an abort every cycle and ends
// through `pi_end_fct` when the test lets it. The fixture's memory server
// plays the step machine's memory cycle.
//
// Shown: which initialiser each mode reaches, a start while a run is
// active, how a run ends (quality, no quality, abort, drive error, matrices
// still held), an initialiser's refusal, and the module-wide motor
// identification that keeps a second axis from starting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "background_calc.h"
#include "drive/ident/pident.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace {

using drvtest::Bytes;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kErrParMissingIdent = 10000;  // "Identification parameter(s) missing"
constexpr uint16_t kMotorType = 975;             // what the probe names missing
constexpr uint16_t kErrByCommand = 4015;         // "Error triggered by command"

struct ProbeRun {
  drv::CycFctEl el;
  std::string initialiser;  // the last one called
  int calls;
  bool refuse;              // the initialiser refuses (10000, 975)
  bool finish;              // end at the next cycle with this quality
  float quality;
  uint16_t quality_info;
  bool aborted;             // the step machine saw the abort
};
ProbeRun probe[2];

// The probe of the axis being computed (each node's axis record is its own
// allocation, so the axes are told apart by their node).
ProbeRun& current_probe() { return probe[drv::glax == drv::kpd_if_cfg.ifs[0].nodes[1].axis ? 1 : 0]; }

void probe_end(ProbeRun& p) {
  drv::delete_cycfct_el(&p.el);
  drv::glax->pident.step = 0;
  drv::pi_end_fct();
}

void probe_cycle(void* argument) {
  ProbeRun& p = *static_cast<ProbeRun*>(argument);
  if (drv::pi_check_abort() != 0) {
    p.aborted = true;
    probe_end(p);
  } else if (p.finish) {
    drv::glax->pident.quality = p.quality;
    drv::glax->pident.quality_info = p.quality_info;
    probe_end(p);
  }
}

int32_t probe_start(const char* name) {
  ProbeRun& p = current_probe();
  p.initialiser = name;
  ++p.calls;
  if (p.refuse) {
    const uint32_t info = kMotorType;
    drv::pmod_write_error_resp(kErrParMissingIdent, &info);
    return 0;
  }
  drv::enter_cycfct_el(&p.el, &probe_cycle, &p);
  drv::glax->pident.step = 1;
  return 1;
}

}  // namespace

namespace drv {

int32_t pimot_init() { return probe_start("pimot_init"); }
int32_t pimot_data_check_init() { return probe_start("pimot_data_check_init"); }
int32_t piinvcl_init() { return probe_start("piinvcl_init"); }

}  // namespace drv

namespace {

class IdentRun : public drvtest::BackgroundCalc {
 protected:
  std::vector<std::vector<uint16_t>> node_numbers() const override { return {{1, 2}}; }
  void SetUp() override {
    for (ProbeRun& p : probe) p = ProbeRun{};
    BackgroundCalc::SetUp();
    ASSERT_NO_FATAL_FAILURE(complete_simulation());
  }
  void complete_simulation() {
    for (size_t n = 0; n < 2; ++n)
      ASSERT_EQ(cwrite(id::sim_mode_cmd, u16le(drv::kSimModeComplete), n).error(), 0);
  }
  drv::DrvAxisRecord* axis_of(size_t n) { return drv::kpd_if_cfg.ifs[0].nodes[n].axis; }
  const drv::PidentState& pi(size_t n = 0) { return axis_of(n)->pident; }

  // Mode and sub-mode, then the start: the start's answer.
  drvtest::Answer start_run(uint8_t mode, uint32_t sub, size_t n = 0) {
    EXPECT_EQ(cwrite(id::ident_mode, Bytes{mode}, n).error(), 0);
    EXPECT_EQ(cwrite(id::ident_sub_mode, u32le(sub), n).error(), 0);
    return cwrite(id::ident_cmd, u16le(drv::kPidentCmdStart), n);
  }
  void finish(float quality, size_t n = 0, uint16_t info = 0) {
    probe[n].quality = quality;
    probe[n].quality_info = info;
    probe[n].finish = true;
    cycle();
  }
  uint32_t flags(size_t n = 0) {
    const drvtest::Answer a = cread(id::ident_state_bits, n);
    EXPECT_EQ(a.parid, id::ident_state_bits);
    return moviq::get_u32le(a.data.data());
  }
  // Reads the error records out as the manager does (ParID 183), until no
  // error is pending.
  void read_out_errors() {
    for (int i = 0; i < 32 && (axis->msgs.error_status_word & drv::kErrorPendingMask) != 0; ++i)
      cread(id::msg_error_record);
    ASSERT_EQ(axis->msgs.error_status_word & drv::kErrorPendingMask, 0u);
  }
  std::vector<drv::ErrorFifoEntry> quality_errors() {
    std::vector<drv::ErrorFifoEntry> out;
    for (const drv::ErrorFifoEntry& e : fifo_entries())
      if (e.number == drv::kErrIdentQuality) out.push_back(e);
    return out;
  }
};

TEST_F(IdentRun, EachModeReachesItsInitialiser) {
  struct Case {
    uint8_t mode;
    uint32_t sub;
    const char* initialiser;
  };
  for (const Case c : {Case{1, 0, "pimot_init"}, Case{3, 7, "piinvcl_init"}, Case{10, 10, "pimot_init"},
                       Case{10, 12, "pimot_data_check_init"}, Case{20, 10, "piinvcl_init"}}) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.sub));
    const drvtest::Answer a = start_run(c.mode, c.sub);
    EXPECT_EQ(a.parid, id::ident_cmd);
    EXPECT_EQ(probe[0].initialiser, c.initialiser);
    EXPECT_EQ(flags(), drv::kPidentFlagActive);
    EXPECT_EQ(cread(id::ident_state).data[0], 1);
    EXPECT_EQ(cread(id::ident_step).data[0], 1);
    EXPECT_EQ(pi().quality, 0.0f);
    finish(100.0f);
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(cread(id::ident_state).data[0], 0);
    probe[0].finish = false;
  }
  EXPECT_TRUE(fifo_errors().empty());
}

// A start while a run is active is ignored without an answer; the run goes
// on.
TEST_F(IdentRun, AStartWhileARunIsActiveChangesNothing) {
  ASSERT_EQ(start_run(1, 0).error(), 0);
  for (const uint16_t c : {drv::kPidentCmdStart, drv::kPidentCmdStart2}) {
    const drvtest::Answer a = cwrite(id::ident_cmd, u16le(c));
    EXPECT_EQ(a.parid, id::ident_cmd);
    EXPECT_EQ(a.error(), 0);
  }
  EXPECT_EQ(probe[0].calls, 1);
  EXPECT_EQ(flags(), drv::kPidentFlagActive);
  finish(100.0f);
  // A new start is possible once the run has ended.
  ASSERT_EQ(start_run(1, 0).error(), 0);
  EXPECT_EQ(probe[0].calls, 2);
  finish(100.0f);
}

// How a run ends: 10100 (with the run's information) only when it was
// neither aborted nor stopped by a drive error and has no quality.
TEST_F(IdentRun, HowARunEnds) {
  enum class End { quality, no_quality, abort259, abort261, drive_error };
  struct Case {
    const char* name;
    End end;
    uint32_t flags;
    bool raises_10100;
  };
  for (const Case c : {Case{"quality 100", End::quality, 0, false},
                       Case{"no quality", End::no_quality, 0, true},
                       Case{"abort 259", End::abort259, drv::kPidentFlagAbortCmd, false},
                       Case{"abort 261", End::abort261, drv::kPidentFlagAbortCmd, false},
                       Case{"drive error", End::drive_error, drv::kPidentFlagAbortError, false}}) {
    SCOPED_TRACE(c.name);
    // An error still pending would stop the run at once.
    ASSERT_NO_FATAL_FAILURE(read_out_errors());
    probe[0] = ProbeRun{};
    ASSERT_EQ(start_run(1, 0).error(), 0);
    cycle();
    cycle();
    ASSERT_EQ(flags(), drv::kPidentFlagActive);
    switch (c.end) {
      case End::quality: finish(100.0f); break;
      case End::no_quality: finish(0.0f, 0, 0x1234); break;
      case End::abort259:
      case End::abort261:
        EXPECT_EQ(cwrite(id::ident_cmd, u16le(c.end == End::abort259 ? drv::kPidentCmdAbort : drv::kPidentCmdAbort2)).error(), 0);
        break;
      case End::drive_error:
        drv::pmod_write_error_fifo(kErrByCommand, nullptr);
        cycle();
        break;
    }
    cycle();
    EXPECT_EQ(flags(), c.flags);
    EXPECT_EQ(pi().state, 0u);
    EXPECT_EQ(probe[0].aborted, c.end == End::abort259 || c.end == End::abort261 || c.end == End::drive_error);
    EXPECT_EQ(probe[0].el.function, nullptr);
    const std::vector<drv::ErrorFifoEntry> raised = quality_errors();
    ASSERT_EQ(raised.size(), c.raises_10100 ? 1u : 0u);
    if (c.raises_10100) {
      EXPECT_EQ(raised[0].info, 0x1234u);
    }
  }
}

// An initialiser that refuses its run answers its own error; the start
// ends as failed, without 10100.
TEST_F(IdentRun, AnInitialiserThatRefusesEndsAFailedStart) {
  probe[0].refuse = true;
  const drvtest::Answer a = start_run(10, 10);
  EXPECT_EQ(a.error(), kErrParMissingIdent);
  EXPECT_EQ(a.info(), kMotorType);
  EXPECT_EQ(flags(), drv::kPidentFlagAbortError);
  EXPECT_EQ(pi().state, 0u);
  cycle();
  EXPECT_TRUE(quality_errors().empty());
}

// A run whose background calculation still holds a matrix when it ends is
// marked with error bit 31; the matrix stays allocated; the next start
// clears the bits.
TEST_F(IdentRun, MatricesStillHeldAtTheEndAreReported) {
  ASSERT_EQ(start_run(1, 0).error(), 0);
  drv::Matrix m{};
  ASSERT_TRUE(run([&m] { m = drv::_matrix(2, 3); }));
  ASSERT_NE(m.row, nullptr);
  EXPECT_EQ(flags(), drv::kPidentFlagActive);  // the run went on meanwhile
  finish(100.0f);
  EXPECT_EQ(flags(), 0u);
  EXPECT_EQ(pi().error_bits, drv::kPidentErrMatrixHeld);
  EXPECT_EQ(moviq::get_u32le(cread(id::ident_error_bits).data.data()), drv::kPidentErrMatrixHeld);
  EXPECT_NE(axis->matrix_bytes, 0u);
  ASSERT_TRUE(run([&m] { drv::mfree(&m); }));
  probe[0].finish = false;
  ASSERT_EQ(start_run(1, 0).error(), 0);
  EXPECT_EQ(pi().error_bits, 0u);
  finish(100.0f);
  EXPECT_EQ(pi().error_bits, 0u);
}

// One motor identification at a time in the module: its working variables
// are shared by the axes. A start on the other axis is refused (any mode)
// and changes nothing there, until the run has ended.
TEST_F(IdentRun, ASecondAxisWaitsForTheMotorIdentification) {
  ASSERT_EQ(start_run(1, 0, 0).error(), 0);
  for (const uint8_t mode : {uint8_t{1}, uint8_t{40}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const drvtest::Answer a = start_run(mode, 11, 1);
    EXPECT_EQ(a.error(), drv::kErrIdentNotSupported);
    EXPECT_EQ(a.info(), id::ident_cmd);
    EXPECT_EQ(flags(1), 0u);
    EXPECT_EQ(pi(1).state, 0u);
  }
  EXPECT_EQ(probe[1].calls, 0);
  EXPECT_EQ(flags(0), drv::kPidentFlagActive);
  finish(100.0f, 0);
  ASSERT_EQ(start_run(1, 0, 1).error(), 0);
  EXPECT_EQ(probe[1].calls, 1);
  EXPECT_EQ(flags(1), drv::kPidentFlagActive);
  // Now the first axis waits.
  EXPECT_EQ(start_run(10, 12, 0).error(), drv::kErrIdentNotSupported);
  // An abort on the other axis ends the run as well.
  EXPECT_EQ(cwrite(id::ident_cmd, u16le(drv::kPidentCmdAbort), 1).error(), 0);
  cycle();
  EXPECT_EQ(flags(1), drv::kPidentFlagAbortCmd);
  EXPECT_EQ(start_run(10, 12, 0).error(), 0);
  finish(100.0f, 0);
  EXPECT_TRUE(fifo_errors().empty());
}

// A new start of the module begins without a run, also when the earlier
// start left a motor identification running.
TEST_F(IdentRun, AModuleStartBeginsWithoutARun) {
  ASSERT_EQ(start_run(1, 0, 0).error(), 0);
  for (ProbeRun& p : probe) p = ProbeRun{};
  start(node_numbers());
  ASSERT_NO_FATAL_FAILURE(complete_simulation());
  EXPECT_EQ(flags(0), 0u);
  ASSERT_EQ(start_run(1, 0, 1).error(), 0);
  EXPECT_EQ(flags(1), drv::kPidentFlagActive);
  finish(100.0f, 1);
  EXPECT_EQ(flags(1), 0u);
}

}  // namespace
