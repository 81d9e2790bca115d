// The logic, bit, variable and event-write blocks of a started drive,
// created, wired and run through their ParIDs, with their inputs fed from
// the variables of a var block.
#include "drive/runtime/fb/logic_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "block_drive.h"
#include "drive/runtime/fb/fctblk.h"

namespace {

using drvtest::u16le;
using drv::kFbTypeBit;
using drv::kFbTypeEvwr;
using drv::kFbTypeLogic;
namespace id = parid::id;

// Two var block instances are created because BitTable feeds up to eight inputs: the first four
// come from the I4 variables of instance 0, the others from those of instance 1.
class LogicBlocks : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    ASSERT_EQ(create(var_i4(0)), 0);
    ASSERT_EQ(create(var_i4(0, 1)), 0);
  }
};

// ---- logic ----

uint16_t logic_in(unsigned input, unsigned instance = 0) {
  // The parameter numbers skip 3, which holds the result; the mode is parameter 0. The index is
  // zero-based, so input 3 is logic_in(2) and maps to parameter 4.
  static constexpr unsigned kPar[] = {1, 2, 4, 5};
  return parid::FctBlkParId(kFbTypeLogic, kPar[input], instance);
}

// The four inputs form an index, input 1 being bit 0 and input 4 bit 3, and the result is that bit
// of the mode. Inputs {0, 1, 1, 0} give index 2 + 4 = 6, and mode 0x0040 has bit 6 set, so the
// result is 1. Mode 0x8000 is therefore an AND of four inputs and 0x0001 a NOR.
struct LogicCase {
  const char* name;
  uint16_t mode;
  std::array<int32_t, 4> in;
  uint32_t result;
};

class LogicTable : public LogicBlocks, public ::testing::WithParamInterface<LogicCase> {};

TEST_P(LogicTable, TheResultIsTheModeBitTheInputsSelect) {
  const LogicCase& c = GetParam();
  ASSERT_EQ(create(fb(kFbTypeLogic, 0)), 0);
  for (unsigned i = 0; i < 4; ++i) {
    ASSERT_EQ(put(logic_in(i), var_i4(i)), 0);
    ASSERT_EQ(put_i32(var_i4(i), c.in[i]), 0);
  }
  ASSERT_EQ(put(id::logic_mode, c.mode), 0);
  step();
  EXPECT_EQ(get_u32(id::logic_result_val), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogicTable,
    ::testing::Values(LogicCase{"all_true_8000", 0x8000, {1, 1, 1, 1}, 1},
                      LogicCase{"in4_false_8000", 0x8000, {1, 1, 1, 0}, 0},
                      LogicCase{"negative_counts_true", 0x8000, {-1, 2, 3, 4}, 1},
                      LogicCase{"all_false_0001", 0x0001, {0, 0, 0, 0}, 1},
                      LogicCase{"in3_true_0001", 0x0001, {0, 0, 7, 0}, 0},
                      LogicCase{"in2_in3_index6", 0x0040, {0, 1, 1, 0}, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// With no input bound the index is 0, so bit 0 of the mode alone decides: 0x0001 gives 1, 0x8000
// gives 0. The mode is written while the block runs and takes effect in the next cycle.
TEST_F(LogicBlocks, UnboundInputsReadZeroAndTheBlockRunsFromCreation) {
  ASSERT_EQ(create(fb(kFbTypeLogic, 0, 3)), 0);
  const uint16_t mode = fb(kFbTypeLogic, 0, 3);
  const uint16_t result = fb(kFbTypeLogic, 3, 3);
  step();
  EXPECT_EQ(get_u32(result), 0u);  // mode 0
  ASSERT_EQ(put(mode, 0x0001), 0);
  step();
  EXPECT_EQ(get_u32(result), 1u);
  ASSERT_EQ(put(mode, 0x8000), 0);
  step();
  EXPECT_EQ(get_u32(result), 0u);
}

TEST_F(LogicBlocks, AnR4InputIsTrueByItsBitPattern) {
  ASSERT_EQ(create(fb(kFbTypeLogic, 0)), 0);
  ASSERT_EQ(put(logic_in(0), var_r4(0)), 0);
  // Negative zero equals 0.0f as a float, but its bit pattern is 0x80000000. Input 1 therefore
  // counts as true, the index is 1 and mode bit 1 (0x0002) gives 1; a float comparison with zero
  // would select bit 0 and give 0.
  ASSERT_EQ(put_f32(var_r4(0), -0.0f), 0);
  ASSERT_EQ(put(id::logic_mode, 0x0002), 0);
  step();
  EXPECT_EQ(get_u32(id::logic_result_val), 1u);
}

TEST_F(LogicBlocks, AResultAboveOneIsRefused) {
  ASSERT_EQ(create(fb(kFbTypeLogic, 0)), 0);
  const drvtest::Answer a = write(id::logic_result_val, {2});
  EXPECT_EQ(a.error(), drv::kErrAboveMaxU);
  // The info of the refusal is the upper limit, not the value that was sent.
  EXPECT_EQ(a.info(), 1u);
  EXPECT_EQ(put(id::logic_result_val, 1), 0);
  // Read back without a step in between, because a cycle would compute the result anew from the
  // mode and the inputs.
  EXPECT_EQ(get_u32(id::logic_result_val), 1u);
}

// ---- bit ----

uint16_t bit(unsigned p, unsigned instance = 0) { return parid::FctBlkParId(kFbTypeBit, p, instance); }
// These helpers take a zero-based index and address instance 0: masks a from parameter 1, shifts b
// from 9, inputs from 17, results from 27.
uint16_t bit_a(unsigned i) { return bit(1 + i); }
uint16_t bit_b(unsigned i) { return bit(9 + i); }
uint16_t bit_in(unsigned i) { return bit(17 + i); }
uint16_t bit_result(unsigned i) { return bit(27 + i); }
// Low 8 and low 16 bits of result 1: a result of 0x3456 reads as 0x56 and 0x3456.
constexpr uint16_t kBitUi1 = 13000;
constexpr uint16_t kBitUi2 = 13008;

struct BitCase {
  const char* name;
  uint16_t mode;
  std::vector<uint32_t> in;  // bound to the var block's I4 variables in order
  std::vector<uint32_t> a, b;
  std::vector<uint32_t> results;  // results 1.. as far as given
  uint32_t ui1, ui2;
};

class BitTable : public LogicBlocks, public ::testing::WithParamInterface<BitCase> {};

TEST_P(BitTable, OperatesOnTheBoundInputs) {
  const BitCase& c = GetParam();
  ASSERT_EQ(create(bit(0)), 0);
  for (unsigned i = 0; i < c.in.size(); ++i) {
    // Inputs 5 to 8 wrap to variables 0 to 3 of the second var block.
    const uint16_t source = i < 4 ? var_i4(i) : var_i4(i - 4, 1);
    ASSERT_EQ(put(bit_in(i), source), 0);
    ASSERT_EQ(put(source, c.in[i]), 0);
  }
  for (unsigned i = 0; i < c.a.size(); ++i) ASSERT_EQ(put(bit_a(i), c.a[i]), 0);
  for (unsigned i = 0; i < c.b.size(); ++i) ASSERT_EQ(put(bit_b(i), c.b[i]), 0);
  // The mode comes last: it is refused as long as input 1 is unbound.
  ASSERT_EQ(put(bit(0), c.mode), 0);
  step();
  for (unsigned i = 0; i < c.results.size(); ++i) EXPECT_EQ(get_u32(bit_result(i)), c.results[i]) << i;
  EXPECT_EQ(get_u32(kBitUi1), c.ui1);
  EXPECT_EQ(get_u32(kBitUi2), c.ui2);
}

// Pack masks, shifts left and ORs: (0x1234 & 0xFF) << 8 is 0x3400, with 0x56 it gives 0x3456.
// Unpack shifts right first, then masks: 0x12345678 >> 8 & 0xFF is 0x56. Mode 9 masks, then shifts
// left, with one result per input: (0xF0 & 0x3C) << 4 is 0x300. A shift of 32 or more gives 0;
// were the count taken modulo 32, the pack by 40 would act as a shift by 8 and give 0x3456 again
// instead of 0x56.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitTable,
    ::testing::Values(
        BitCase{"pack", 4, {0x1234, 0x56}, {0xFF, 0xFF}, {8, 0}, {0x3456}, 0x56, 0x3456},
        BitCase{"pack_shift_40", 4, {0x1234, 0x56}, {0xFF, 0xFF}, {40, 0}, {0x56}, 0x56, 0x56},
        BitCase{"unpack_shift_40", 10, {0xFFFFFFFF}, {0xFFFFFFFF}, {40}, {0}, 0, 0},
        BitCase{"unpack", 10, {0x12345678, 0x12345678}, {0xFF, 0xFFFF}, {8, 16}, {0x56, 0x1234}, 0x56, 0x56},
        BitCase{"maskshl_shift_32", 9, {0xF0, 0xF0}, {0xFF, 0x3C}, {32, 4}, {0, 0x300}, 0, 0},
        BitCase{"and", 1, {0xFF00FF00, 0x0FF00FF0, 0xFFFFFFFF}, {}, {}, {0x0F000F00}, 0x00, 0x0F00},
        BitCase{"or_eight_inputs", 2, {1, 2, 4, 8, 16, 32, 64, 128}, {}, {}, {0xFF}, 0xFF, 0xFF},
        BitCase{"xor", 3, {0xFF, 0x0F}, {}, {}, {0xF0}, 0xF0, 0xF0},
        BitCase{"not", 8, {0, 0xFFFF0000}, {}, {}, {0xFFFFFFFF, 0x0000FFFF}, 0xFF, 0xFFFF}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogicBlocks, BitOperationsStopAtTheFirstUnboundInput) {
  ASSERT_EQ(create(bit(0)), 0);
  ASSERT_EQ(put(bit_in(0), var_i4(0)), 0);
  ASSERT_EQ(put(bit_in(2), var_i4(2)), 0);  // input 3 behind an unbound input 2
  ASSERT_EQ(put(var_i4(0), 0xF0F0), 0);
  ASSERT_EQ(put(var_i4(2), 0x00FF), 0);
  ASSERT_EQ(put(bit(0), 1), 0);
  step();
  // Had input 3 taken part, the result would be 0xF0F0 & 0x00FF = 0x00F0.
  EXPECT_EQ(get_u32(bit_result(0)), 0xF0F0u);
  // Input 1 unbound: AND over no input is all ones.
  ASSERT_EQ(put(bit_in(0), 0), 0);
  // Unbinding input 1 is accepted while mode 1 is active and the mode stays in force; the check
  // for input 1 belongs to the write of the mode.
  step();
  EXPECT_EQ(get_u32(bit_result(0)), 0xFFFFFFFFu);
  EXPECT_EQ(get_u32(kBitUi2), 0xFFFFu);
}

TEST_F(LogicBlocks, BitNotLeavesTheResultsOfUnboundInputs) {
  ASSERT_EQ(create(bit(0)), 0);
  ASSERT_EQ(put(bit_in(0), var_i4(0)), 0);
  ASSERT_EQ(put(bit_in(1), var_i4(1)), 0);
  ASSERT_EQ(put(bit(0), 8), 0);
  step();
  EXPECT_EQ(get_u32(bit_result(1)), 0xFFFFFFFFu);
  ASSERT_EQ(put(bit_in(1), 0), 0);
  ASSERT_EQ(put(var_i4(1), 5), 0);
  step();
  // A result still computed from the variable, now 5, would be 0xFFFFFFFA.
  EXPECT_EQ(get_u32(bit_result(1)), 0xFFFFFFFFu);
}

TEST_F(LogicBlocks, ABitModeNeedsInput1AndADefinedMode) {
  ASSERT_EQ(create(bit(0, 3)), 0);
  drvtest::Answer a = write(bit(0, 3), u16le(1));
  EXPECT_EQ(a.error(), drv::kErrFbParMissing);
  EXPECT_EQ(a.info(), 12936u);  // input 1 of instance 0, also for instance 3
  EXPECT_EQ(get_u32(bit(0, 3)), 0u);
  // Input 1 is spelled out as parameter 17 because bit_in addresses instance 0. With it bound, the
  // refusals below can come from the mode value alone.
  ASSERT_EQ(put(bit(17, 3), var_i4(0)), 0);
  for (const uint16_t mode : {uint16_t{5}, uint16_t{7}, uint16_t{11}}) {
    EXPECT_EQ(put(bit(0, 3), mode), drv::kErrOutsideRange) << mode;
  }
  EXPECT_EQ(get_u32(bit(0, 3)), 0u);
  EXPECT_EQ(put(bit(0, 3), 10), 0);
  EXPECT_EQ(put(bit(0, 3), 0), 0);
  EXPECT_EQ(get_u32(bit(0, 3)), 0u);
}

// ---- var ----

TEST_F(LogicBlocks, VariablesKeepTheirTypeInTheirWords) {
  ASSERT_EQ(put_i32(var_i2(0), -2), 0);
  EXPECT_EQ(get_i32(var_i2(0)), -2);
  // The answer carries two bytes, low byte first: -2 is 0xFFFE.
  EXPECT_EQ(read(var_i2(0)).data, (drvtest::Bytes{0xFE, 0xFF}));
  ASSERT_EQ(put(var_ui1(3), 200), 0);
  EXPECT_EQ(get_u32(var_ui1(3)), 200u);
  ASSERT_EQ(put_f32(var_r4(1), 2.5f), 0);
  EXPECT_EQ(get_f32(var_r4(1)), 2.5f);
  // Another block sees the I2 value -2 and the UI1 value 200 as they are.
  ASSERT_EQ(create(bit(0)), 0);
  ASSERT_EQ(put(bit_in(0), var_i2(0)), 0);
  ASSERT_EQ(put(bit_in(1), var_ui1(3)), 0);
  ASSERT_EQ(put(bit(0), 9), 0);  // mask and shift: the inputs as they are
  ASSERT_EQ(put(bit_a(0), 0xFFFFFFFF), 0);
  ASSERT_EQ(put(bit_a(1), 0xFFFFFFFF), 0);
  step();
  // The I2 value arrives sign-extended to 32 bits; taken as unsigned it would be 65534.
  EXPECT_EQ(static_cast<int32_t>(get_u32(bit_result(0))), -2);
  EXPECT_EQ(get_u32(bit_result(1)), 200u);
}

// ---- evwr ----

uint16_t evwr(unsigned p, unsigned instance = 0) { return parid::FctBlkParId(kFbTypeEvwr, p, instance); }

// Parameters of this block as the tests use them: 0 event input, 1 value input, 2 level, 3 target,
// 4 mode.
class EvwrBlock : public LogicBlocks {
 protected:
  void SetUp() override {
    LogicBlocks::SetUp();
    ASSERT_EQ(create(evwr(0)), 0);
    ASSERT_EQ(put(evwr(0), var_i4(0)), 0);  // event input
  }
};

TEST_F(EvwrBlock, StartsWithLevel1AndMode1) {
  EXPECT_EQ(get_i32(evwr(2)), 1);
  EXPECT_EQ(get_u32(evwr(4)), 1u);
}

// The event runs 0, 1, 1, 0, 1 against level 1. Mode 1 writes when the level is reached (cycles 2
// and 5), mode 2 as long as it is held (2, 3 and 5), mode 3 on a change in either direction (2, 4
// and 5).
struct EvwrModeCase {
  uint16_t mode;
  std::vector<unsigned> written;  // cycles of the sequence that wrote
};

class EvwrModes : public EvwrBlock, public ::testing::WithParamInterface<EvwrModeCase> {};

TEST_P(EvwrModes, WriteOnTheirCondition) {
  ASSERT_EQ(put(evwr(1), var_i4(1)), 0);  // value
  ASSERT_EQ(put(evwr(3), var_i4(2)), 0);  // target
  ASSERT_EQ(put(evwr(4), GetParam().mode), 0);
  const int32_t events[] = {0, 1, 1, 0, 1};
  std::vector<unsigned> written;
  for (unsigned k = 1; k <= 5; ++k) {
    ASSERT_EQ(put_i32(var_i4(0), events[k - 1]), 0);
    // A different non-zero value per cycle, so the target equals 10 * k only if cycle k itself
    // wrote it; otherwise it still holds an older value.
    ASSERT_EQ(put_i32(var_i4(1), static_cast<int32_t>(10 * k)), 0);
    step();
    if (get_i32(var_i4(2)) == static_cast<int32_t>(10 * k)) written.push_back(k);
  }
  EXPECT_EQ(written, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Sequence01101, EvwrModes,
                         ::testing::Values(EvwrModeCase{1, {2, 5}}, EvwrModeCase{2, {2, 3, 5}},
                                           EvwrModeCase{3, {2, 4, 5}}),
                         [](const auto& row) { return "mode" + std::to_string(row.param.mode); });

TEST_F(EvwrBlock, ConvertsBetweenR4AndIntegers) {
  ASSERT_EQ(put_i32(var_i4(0), 1), 0);  // at the level: mode 2 writes every cycle
  ASSERT_EQ(put(evwr(4), 2), 0);
  ASSERT_EQ(put(evwr(1), var_r4(0)), 0);
  ASSERT_EQ(put(evwr(3), var_i4(2)), 0);
  for (const float v : {2.9f, -2.9f}) {
    ASSERT_EQ(put_f32(var_r4(0), v), 0);
    step();
    // The conversion cuts toward zero: rounding would give 3 and -3, rounding down would give -3
    // for -2.9.
    EXPECT_EQ(get_i32(var_i4(2)), v > 0 ? 2 : -2) << v;
  }
  // A value that is not finite is not converted: the target keeps its value.
  for (const float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    ASSERT_EQ(put_f32(var_r4(0), v), 0);
    step();
    // No request is answered with this error; it is found in resp_error_no after the cycle.
    EXPECT_EQ(drv::resp_error_no, drv::kErrInvalidFloat);
    EXPECT_EQ(get_i32(var_i4(2)), -2) << v;
  }
  // An integer value into an R4 target; an I2 value into an I4 target.
  ASSERT_EQ(put(evwr(1), var_i2(1)), 0);
  ASSERT_EQ(put_i32(var_i2(1), -7), 0);
  ASSERT_EQ(put(evwr(3), var_r4(2)), 0);
  step();
  EXPECT_EQ(get_f32(var_r4(2)), -7.0f);
  ASSERT_EQ(put(evwr(3), var_i4(3)), 0);
  step();
  EXPECT_EQ(get_i32(var_i4(3)), -7);
}

TEST_F(EvwrBlock, RefusedTargetsKeepThePreviousOne) {
  ASSERT_EQ(put_i32(var_i4(0), 1), 0);
  ASSERT_EQ(put(evwr(4), 2), 0);
  ASSERT_EQ(put(evwr(1), var_i4(1)), 0);
  ASSERT_EQ(put(evwr(3), var_i4(2)), 0);
  // Not cyclically writable: 1018 with the ParID.
  const drvtest::Answer a = write(evwr(3), u16le(id::enc1_act_pos));
  EXPECT_EQ(a.error(), drv::kErrCycWrParId);
  EXPECT_EQ(a.info(), id::enc1_act_pos);
  EXPECT_EQ(get_u32(evwr(3)), var_i4(2));
  // A data-block segment is no value to write: kept silently.
  EXPECT_EQ(put(evwr(3), id::blk_write_segment), 0);
  EXPECT_EQ(get_u32(evwr(3)), var_i4(2));
  ASSERT_EQ(put(evwr(4), 4), drv::kErrAboveMaxU);
  EXPECT_EQ(get_u32(evwr(4)), 2u);
  // A cycle confirms that the old target is still the one written, beyond what its parameter
  // reads.
  ASSERT_EQ(put_i32(var_i4(1), 33), 0);
  step();
  EXPECT_EQ(get_i32(var_i4(2)), 33);
  // Target 0 switches the block off.
  ASSERT_EQ(put(evwr(3), 0), 0);
  // The event is still at the level and the mode still 2, so the missing write of 44 is due to
  // target 0.
  ASSERT_EQ(put_i32(var_i4(1), 44), 0);
  step();
  EXPECT_EQ(get_i32(var_i4(2)), 33);
}

TEST_F(EvwrBlock, ATargetsErrorInTheCycleIsRecordedNotAnswered) {
  ASSERT_EQ(create(bit(0)), 0);
  // Input 1 of the bit block is bound first; otherwise its mode would be refused for the missing
  // input and not for the value 5.
  ASSERT_EQ(put(bit_in(0), var_i4(3)), 0);
  ASSERT_EQ(put_i32(var_i4(0), 1), 0);
  ASSERT_EQ(put(evwr(4), 2), 0);
  ASSERT_EQ(put(evwr(1), var_i4(1)), 0);
  ASSERT_EQ(put_i32(var_i4(1), 5), 0);  // no bit mode
  ASSERT_EQ(put(evwr(3), bit(0)), 0);
  // The cycle's own request is answered before the blocks run.
  const drvtest::Answer a = cread(var_i4(1));
  // The answer belongs to the read request and keeps its ParID, while the refused block write
  // shows up in resp_error_no alone.
  EXPECT_EQ(a.parid, var_i4(1));
  EXPECT_EQ(drv::resp_error_no, drv::kErrOutsideRange);
  EXPECT_EQ(get_u32(bit(0)), 0u);
  // A value the target takes.
  ASSERT_EQ(put_i32(var_i4(1), 3), 0);
  step();
  EXPECT_EQ(get_u32(bit(0)), 3u);
}

}  // namespace
