// The autotuning's parameters on a started drive, through the drive's ParID
// message protocol: start values, ranges with their errors, the values a
// write of 0 stores, the two inertia frequencies bounding each other, writes
// while a run is active; and the sub-mode table.
#include "drive/ident/tune_par.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "closed_loop_drive.h"
#include "drive/ident/pident.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u32le;
namespace id = parid::id;

// Floats are compared by their 32-bit pattern, so one uint32_t column serves float and integer
// parameters alike. The comparison is exact and tells -0.0f (0x80000000) from 0.0f (0).
constexpr uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Tests use the ParID protocol for reads and writes and this fixture's direct view of the state
// for what the protocol does not show, such as the hooks and the sub-step.
class TunePars : public drvtest::EncoderDrive {
 protected:
  drv::TuneState& tune() { return axis->tune; }
};

// Nothing is written before these reads, so the table holds what the start of the drive alone
// leaves. The read-only parameters are in it too; 1107 and 1108 are not.
TEST_F(TunePars, StartValues) {
  struct Case {
    uint16_t parid;
    uint32_t value;
  };
  const Case cases[] = {
      {id::tune_max_percent_rated_current, bits(25.0f)},
      {id::tune_max_percent_speed_limit, bits(50.0f)},
      {id::tune_max_move_distance, bits(0.0f)},
      {id::tune_max_lag_err, bits(2000.0f)},
      {id::tune_step, 0},
      {id::tune_num_exc_periods, 1},
      {id::tune_estimated_inertia, bits(0.0f)},
      {id::tune_order_exc_signal, 9},
      {id::tune_option_control_bits, 0},
      {id::tune_percent_prop_amp, bits(100.0f)},
      {id::tune_factor_resonance_detection, bits(2.0f)},
      {id::tune_lower_freq_inertia, bits(10.0f)},
      {id::tune_upper_freq_inertia, bits(40.0f)},
      {id::tune_delay_time_transients, bits(0.0f)},
      {id::tune_max_prop_amp, bits(2000.0f)},
      {id::tune_acc, bits(0.0f)},
  };
  // The streamed ParID names the failing row, since all rows share this one expectation.
  for (const Case& c : cases) EXPECT_EQ(read_u32(c.parid), c.value) << c.parid;
  EXPECT_EQ(tune().sub_step, 0u);
  EXPECT_EQ(tune().pos_monitor, 0u);
  // An idle hook points at the empty function and is not null; code that removes a hook has to
  // store this function.
  EXPECT_EQ(tune().exc_hook, &drv::drv_empty_fct);
  EXPECT_EQ(tune().sv_hook, &drv::drv_empty_fct);
}

// Each parameter's range: a refused value answers its error with the limit
// as information and leaves the value; an accepted one reads back; 0 stores
// the start value where the parameter has one for it.
TEST_F(TunePars, Ranges) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  // The smallest denormal is finite and above 0, yet it is expected to be refused as an invalid
  // float and not as a value below the minimum.
  const float kDenormal = std::numeric_limits<float>::denorm_min();
  // This is 2^-23, the smallest value 1104 and 1119 take. It is written out so that the limit in
  // the error information can be compared bit for bit.
  constexpr float kEps = 1.1920929e-7f;
  struct Case {
    const char* name;
    uint16_t parid;
    // Already encoded by f32le or u32le, so float and integer writes can share one table.
    Bytes value;
    uint16_t error;   // 0: accepted
    // Stays 0 for errors that involve no limit, such as an invalid float or a read-only parameter.
    // For 1103 the upper limit is 2147483520 = 2^31 - 128, the largest float below 2^31, so an
    // accepted distance still fits an int32_t.
    uint32_t info;    // the limit crossed
    // Stays 0 in refused rows, where the value read before the write is the expectation instead.
    uint32_t stored;  // read back after an accepted write
  };
  // The rows run in order on one drive and accepted values stay, so their order matters at the
  // end. The first two frequency rows need 10 and 40 still in place. Then 1115 = 2500 lifts the
  // upper limit of 1114 from 40 to 2500, and 1114 = 2500 in turn lifts the lower limit of 1115 to
  // 2500, which is why 2400 is refused although it was in range before. A new row for 1114 or 1115
  // shifts the limits of the rows after it.
  const Case cases[] = {
      {"1101 10", id::tune_max_percent_rated_current, f32le(10.0f), 0, 0, bits(10.0f)},
      {"1101 100", id::tune_max_percent_rated_current, f32le(100.0f), 0, 0, bits(100.0f)},
      {"1101 9.99", id::tune_max_percent_rated_current, f32le(9.99f), drv::kErrBelowMinFl, bits(10.0f), 0},
      {"1101 100.01", id::tune_max_percent_rated_current, f32le(100.01f), drv::kErrAboveMaxFl, bits(100.0f), 0},
      {"1101 NaN", id::tune_max_percent_rated_current, f32le(kNaN), drv::kErrInvalidFloat, 0, 0},
      {"1102 -100", id::tune_max_percent_speed_limit, f32le(-100.0f), 0, 0, bits(-100.0f)},
      {"1102 -101", id::tune_max_percent_speed_limit, f32le(-101.0f), drv::kErrBelowMinFl, bits(-100.0f), 0},
      {"1102 inf", id::tune_max_percent_speed_limit, f32le(kInf), drv::kErrInvalidFloat, 0, 0},
      {"1103 2147483520", id::tune_max_move_distance, f32le(2147483520.0f), 0, 0, bits(2147483520.0f)},
      {"1103 2^31", id::tune_max_move_distance, f32le(2147483648.0f), drv::kErrAboveMaxFl, bits(2147483520.0f), 0},
      {"1103 -1", id::tune_max_move_distance, f32le(-1.0f), drv::kErrBelowMinFl, bits(0.0f), 0},
      {"1104 2^-23", id::tune_max_lag_err, f32le(kEps), 0, 0, bits(kEps)},
      {"1104 0", id::tune_max_lag_err, f32le(0.0f), drv::kErrBelowMinFl, bits(kEps), 0},
      {"1104 denormal", id::tune_max_lag_err, f32le(kDenormal), drv::kErrInvalidFloat, 0, 0},
      {"1104 max", id::tune_max_lag_err, f32le(FLT_MAX), 0, 0, bits(FLT_MAX)},
      {"1106 5", id::tune_num_exc_periods, u32le(5), 0, 0, 5},
      {"1106 6", id::tune_num_exc_periods, u32le(6), drv::kErrAboveMaxU, 5, 0},
      {"1106 0", id::tune_num_exc_periods, u32le(0), drv::kErrBelowMinU, 1, 0},
      {"1107 any", id::tune_internal_1107, f32le(-7.5f), 0, 0, bits(-7.5f)},
      {"1108 NaN", id::tune_internal_1108, f32le(kNaN), drv::kErrInvalidFloat, 0, 0},
      {"1109 read-only", id::tune_estimated_inertia, f32le(1.0f), drv::kErrReadOnly, 0, 0},
      {"1105 read-only", id::tune_step, u32le(3), drv::kErrReadOnly, 0, 0},
      {"1110 11", id::tune_order_exc_signal, u32le(11), 0, 0, 11},
      {"1110 0 stores 9", id::tune_order_exc_signal, u32le(0), 0, 0, 9},
      {"1110 6", id::tune_order_exc_signal, u32le(6), drv::kErrBelowMinU, 7, 0},
      {"1110 12", id::tune_order_exc_signal, u32le(12), drv::kErrAboveMaxU, 11, 0},
      {"1111 3", id::tune_option_control_bits, u32le(3), 0, 0, 3},
      {"1111 4", id::tune_option_control_bits, u32le(4), drv::kErrAboveMaxU, 3, 0},
      {"1112 150", id::tune_percent_prop_amp, f32le(150.0f), 0, 0, bits(150.0f)},
      {"1112 0 stores 100", id::tune_percent_prop_amp, f32le(0.0f), 0, 0, bits(100.0f)},
      {"1112 -0 stores 100", id::tune_percent_prop_amp, f32le(-0.0f), 0, 0, bits(100.0f)},
      {"1112 49", id::tune_percent_prop_amp, f32le(49.0f), drv::kErrBelowMinFl, bits(50.0f), 0},
      {"1112 NaN", id::tune_percent_prop_amp, f32le(kNaN), drv::kErrInvalidFloat, 0, 0},
      {"1113 -1", id::tune_factor_resonance_detection, f32le(-1.0f), drv::kErrBelowMinFl, bits(0.0f), 0},
      {"1116 -inf", id::tune_delay_time_transients, f32le(-kInf), drv::kErrInvalidFloat, 0, 0},
      {"1116 0.5", id::tune_delay_time_transients, f32le(0.5f), 0, 0, bits(0.5f)},
      {"1119 0 stores 2000", id::tune_max_prop_amp, f32le(0.0f), 0, 0, bits(2000.0f)},
      {"1119 tiny", id::tune_max_prop_amp, f32le(1e-8f), drv::kErrBelowMinFl, bits(kEps), 0},
      {"1119 inf", id::tune_max_prop_amp, f32le(kInf), drv::kErrInvalidFloat, 0, 0},
      {"1120 -1", id::tune_acc, f32le(-1.0f), drv::kErrBelowMinFl, bits(0.0f), 0},
      {"1120 1e6", id::tune_acc, f32le(1e6f), 0, 0, bits(1e6f)},
      // The inertia frequencies bound each other (start values 10 and 40).
      {"1114 above 1115", id::tune_lower_freq_inertia, f32le(41.0f), drv::kErrAboveMaxFl, bits(40.0f), 0},
      {"1115 below 1114", id::tune_upper_freq_inertia, f32le(9.0f), drv::kErrBelowMinFl, bits(10.0f), 0},
      {"1115 2500", id::tune_upper_freq_inertia, f32le(2500.0f), 0, 0, bits(2500.0f)},
      {"1115 2501", id::tune_upper_freq_inertia, f32le(2501.0f), drv::kErrAboveMaxFl, bits(2500.0f), 0},
      {"1114 now up to 2500", id::tune_lower_freq_inertia, f32le(2500.0f), 0, 0, bits(2500.0f)},
      {"1115 now at least 2500", id::tune_upper_freq_inertia, f32le(2400.0f), drv::kErrBelowMinFl, bits(2500.0f), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh because earlier rows have changed the drive: "1106 6" follows "1106 5", so the
    // refused 6 must leave 5 and not the start value 1.
    const uint32_t before = read_u32(c.parid);
    const drvtest::Answer a = cwrite(c.parid, c.value);
    EXPECT_EQ(a.error(), c.error);
    if (c.error != 0) {
      EXPECT_EQ(a.info(), c.info);
      EXPECT_EQ(read_u32(c.parid), before);
    } else {
      // The read-back shows the stored value, which can differ from the one sent: 1110 holds 11
      // when 0 is written and then reads 9.
      EXPECT_EQ(read_u32(c.parid), c.stored);
    }
  }
}

// While a run is active every parameter but 1107 and 1108 keeps its value
// and a write gets no error; with the run over the same write is taken.
TEST_F(TunePars, WritesDuringARun) {
  struct Case {
    uint16_t parid;
    Bytes value;
  };
  // Each value differs from what the drive holds at that point, so a write that got through would
  // show in the read-back.
  const Case cases[] = {
      {id::tune_max_percent_rated_current, f32le(50.0f)}, {id::tune_max_percent_speed_limit, f32le(20.0f)},
      {id::tune_max_move_distance, f32le(100.0f)},        {id::tune_max_lag_err, f32le(10.0f)},
      {id::tune_num_exc_periods, u32le(3)},               {id::tune_order_exc_signal, u32le(0)},
      {id::tune_option_control_bits, u32le(2)},           {id::tune_percent_prop_amp, f32le(60.0f)},
      {id::tune_factor_resonance_detection, f32le(3.0f)}, {id::tune_lower_freq_inertia, f32le(5.0f)},
      {id::tune_upper_freq_inertia, f32le(50.0f)},        {id::tune_delay_time_transients, f32le(1.0f)},
      {id::tune_max_prop_amp, f32le(100.0f)},             {id::tune_acc, f32le(5.0f)},
      // Even a value out of range gets no answer.
      {id::tune_num_exc_periods, u32le(99)},              {id::tune_max_percent_speed_limit, f32le(1000.0f)},
  };
  // A write of 0 to 1110 stores 9, which is also its start value, so from the start value an
  // ignored write would look like a taken one. With 7 in place, ignored reads 7 and taken reads 9.
  // This has to come before the flag is set, or the 7 itself would be dropped.
  ASSERT_EQ(err(id::tune_order_exc_signal, u32le(7)), 0);
  // Setting the flag by hand is enough for the write handler; the test starts no run.
  axis->pident.flags |= drv::kPidentFlagActive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parid);
    const uint32_t before = read_u32(c.parid);
    // The answer is the same as for a stored value, so a master notices a dropped write only by
    // reading the parameter back.
    EXPECT_EQ(err(c.parid, c.value), 0);
    EXPECT_EQ(read_u32(c.parid), before);
  }
  EXPECT_EQ(err(id::tune_internal_1107, f32le(1.5f)), 0);
  EXPECT_EQ(err(id::tune_internal_1108, f32le(-2.5f)), 0);
  EXPECT_EQ(tune().internal_1107, 1.5f);
  EXPECT_EQ(tune().internal_1108, -2.5f);
  // The exemption of 1107 covers the active run only; the check for a valid float still applies.
  EXPECT_EQ(cwrite(id::tune_internal_1107, f32le(std::numeric_limits<float>::quiet_NaN())).error(),
            drv::kErrInvalidFloat);
  axis->pident.flags &= ~drv::kPidentFlagActive;
  // Both writes were dropped without an error in the table above. With the flag cleared, 20 is
  // stored and 1000 is answered with the maximum error, so the flag alone made the difference.
  EXPECT_EQ(err(id::tune_max_percent_speed_limit, f32le(20.0f)), 0);
  EXPECT_EQ(tune().max_percent_speed, 20.0f);
  EXPECT_EQ(cwrite(id::tune_max_percent_speed_limit, f32le(1000.0f)).error(), drv::kErrAboveMaxFl);
}

// A ParID the handler does not serve, routed to it, is answered with 1.
TEST_F(TunePars, AForeignParIdIsRefused) {
  drv::ParIdWrRec rec{};
  // The handler reports through this global and is called directly here, so it is cleared first;
  // an error left from before could otherwise pass for the answer.
  drv::resp_error_no = 0;
  rec.parid = id::ident_mode;
  drv::tune_para_wr(&rec);
  EXPECT_EQ(drv::resp_error_no, drv::kErrInvalidParId);
}

// The word is built from the sub-mode's options: 6 = 2 + 4 gives 0x1021 where 2 gives 0x1001, and
// 8198 = 8194 + 4 gives 0x1421 where 8194 gives 0x1401, so the 4 adds 0x20 both times. The
// preparation sequences branch on these word bits.
TEST(TuneSubModes, Table) {
  struct Case {
    uint32_t sub_mode;
    uint32_t word;
    uint32_t step;
    uint32_t variant;
  };
  const Case cases[] = {
      {1, 0x2000, 20, 2},     {2, 0x1001, 1, 1},      {6, 0x1021, 1, 1},      {14, 0x10A1, 1, 1},
      {18, 0x1201, 1, 1},     {22, 0x1221, 1, 1},     {31, 0x4000, 39, 1},    {32, 0x8000, 51, 1},
      {33, 0x8001, 51, 1},    {34, 0x8002, 51, 1},    {36, 0x8008, 51, 1},    {37, 0x8009, 51, 1},
      {38, 0x800A, 51, 1},    {66, 0x1003, 1, 1},     {67, 0x1101, 1, 1},     {128, 0x1004, 1, 1},
      {130, 0x1005, 1, 1},    {146, 0x1205, 1, 1},    {194, 0x1007, 1, 1},    {195, 0x1105, 1, 1},
      {384, 0x100C, 1, 1},    {896, 0x101C, 1, 1},    {1026, 0x1041, 99, 1},  {8194, 0x1401, 1, 1},
      {8198, 0x1421, 1, 1},   {16385, 0x4001, 39, 1}, {16386, 0x4002, 39, 2}, {32768, 0x11000, 1, 1},
  };
  for (const Case& c : cases) {
    // No row expects a 0 in any of the three, so an output the function failed to write would
    // show.
    uint32_t word = 0;
    uint32_t step = 0;
    uint32_t variant = 0;
    EXPECT_EQ(drv::get_tune_mode_config(c.sub_mode, &word, &step, &variant), 0) << c.sub_mode;
    EXPECT_EQ(word, c.word) << c.sub_mode;
    EXPECT_EQ(step, c.step) << c.sub_mode;
    EXPECT_EQ(variant, c.variant) << c.sub_mode;
  }
  // Several of these lie right beside valid numbers, such as 35 between 34 and 36 or 129 between
  // 128 and 130: the sub-modes are single values and not ranges.
  for (const uint32_t sub : {0u, 3u, 35u, 129u, 1025u, 16384u, 16387u, 32769u, 0xFFFFFFFFu}) {
    uint32_t word = 7;
    uint32_t step = 7;
    uint32_t variant = 7;
    EXPECT_EQ(drv::get_tune_mode_config(sub, &word, &step, &variant), 1) << sub;
    EXPECT_EQ(word + step + variant, 21u) << sub;  // nothing stored
  }
}

}  // namespace
