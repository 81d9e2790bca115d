// The input bindings the drive blocks share: sources narrower than 32 bits
// read at their own width, the sources each kind of input refuses, ParID 0
// as the constant zero, and position sources with their encoders' error
// flags, also on the cross-link axis.
#include <gtest/gtest.h>

#include <string>

#include "block_drive.h"
#include "drive/control/encoder/encoder.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/arith_blocks.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/fb/filter_block.h"
#include "drive/runtime/fb/logic_blocks.h"

namespace {

namespace id = parid::id;
using drvtest::u16le;

// Fixture with a var block whose I4 and R4 variables serve as sources, and a command byte whose
// neighbour in the to-drive data is known to be non-zero.
class Bindings : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    ASSERT_EQ(create(var_i4(0)), 0);
    // The to-drive counter beside the command byte (ParID 1069) is non-zero.
    node().to_drv.command = 0;
    // The step has to follow the values, since the counter is checked right after it. Were the
    // counter still 0, a read that is too wide would give the same result as a correct one and the
    // width tests would prove nothing.
    put_to_drv_values({});
    step();
    ASSERT_NE(axis->com.to_drv_counter, 0u);
  }
};

struct NarrowCase {
  const char* name;
  unsigned type;
  unsigned input;   // parameter that binds the source
  unsigned mode;    // parameter 0 gets this
  unsigned result;  // parameter that shows the source's value
};

class NarrowSources : public Bindings, public ::testing::WithParamInterface<NarrowCase> {};

// Binds the one-byte command to an input and reads it back through the block's result. A 32-bit
// fetch would mix in the counter beside it, so the result would differ from the command even for
// command 0.
TEST_P(NarrowSources, AreReadAtTheirOwnWidth) {
  const NarrowCase& c = GetParam();
  ASSERT_EQ(create(fb(c.type, 0)), 0);
  ASSERT_EQ(put(fb(c.type, c.input), id::to_drive_command_byte), 0);
  ASSERT_EQ(put(fb(c.type, 0), c.mode), 0);
  // Command 0 exposes stray neighbouring bits, and command 1 shows that the source is read at all
  // and not just replaced by zero.
  for (const uint8_t command : {uint8_t{0}, uint8_t{1}}) {
    node().to_drv.command = command;
    step();
    EXPECT_EQ(get_u32(fb(c.type, c.result)), command) << int{command};
  }
}

// The logic mode acts as a truth table: 0xAAAA has the odd bits set, so the result follows input 1
// whatever the other inputs are. Command 1 selects a set bit and gives 1, command 0 a clear bit
// and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, NarrowSources,
    ::testing::Values(NarrowCase{"bit_or", drv::kFbTypeBit, 17, 2, 27},
                      NarrowCase{"logic_in1", drv::kFbTypeLogic, 1, 0xAAAA, 3},
                      NarrowCase{"arith_position", drv::kFbTypeArith, 1, 1, 3}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusedCase {
  const char* name;
  unsigned type;
  unsigned input;
  uint16_t accepted;  // a source the input takes
  uint16_t refused;   // one it refuses with 1017
};

class RefusedSources : public Bindings, public ::testing::WithParamInterface<RefusedCase> {};

// A valid binding is made first, so that the final read can tell a kept binding from one that the
// refused write cleared or replaced. The error information has to name the refused source, not the
// input that was written.
TEST_P(RefusedSources, AreAnsweredAndKeepThePreviousBinding) {
  const RefusedCase& c = GetParam();
  ASSERT_EQ(create(fb(c.type, 0)), 0);
  ASSERT_EQ(put(fb(c.type, c.input), c.accepted), 0);
  const drvtest::Answer a = write(fb(c.type, c.input), u16le(c.refused));
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(a.info(), c.refused);
  EXPECT_EQ(get_u32(fb(c.type, c.input)), c.accepted);
}

constexpr uint16_t kVarI4 = 4096;
constexpr uint16_t kVarR4 = 4128;

// The bit, evwr and ipl inputs take the I4 and refuse the R4, while the varith and filter inputs
// do the reverse. The logic input takes an R4 but not a parameter that can't be read, and the
// arith input refuses parameter 3 of instance 7, a block the test doesn't create.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedSources,
    ::testing::Values(RefusedCase{"bit_input_r4", drv::kFbTypeBit, 17, kVarI4, kVarR4},
                      RefusedCase{"evwr_event_r4", drv::kFbTypeEvwr, 0, kVarI4, kVarR4},
                      RefusedCase{"ipl_event_r4", drv::kFbTypeIpl, 7, kVarI4, kVarR4},
                      RefusedCase{"varith_element_integer", drv::kFbTypeVarith, 2, kVarR4, kVarI4},
                      RefusedCase{"filter_frequency_integer", drv::kFbTypeFilter, 7, kVarR4, kVarI4},
                      RefusedCase{"logic_write_only", drv::kFbTypeLogic, 1, kVarR4, id::blk_write_segment},
                      RefusedCase{"arith_uncreated_block", drv::kFbTypeArith, 1, kVarI4,
                                  parid::FctBlkParId(drv::kFbTypeArith, 3, 7)}),
    [](const auto& row) { return std::string(row.param.name); });

// Both blocks first show a non-zero result from the variable, then are bound to ParID 0. The
// variable keeps its 5, so a block still reading the old source would fail the zero checks.
// Parameters of a block lie 8 apart: base + 8 is parameter 1, base + 24 parameter 3 and base + 40
// parameter 5.
TEST_F(Bindings, ParIdZeroBindsTheConstantZero) {
  const uint16_t logic = fb(drv::kFbTypeLogic, 0);
  const uint16_t arith = fb(drv::kFbTypeArith, 0);
  ASSERT_EQ(create(logic), 0);
  ASSERT_EQ(create(arith), 0);
  ASSERT_EQ(put_i32(var_i4(0), 5), 0);
  ASSERT_EQ(put(logic + 8, var_i4(0)), 0);  // input 1
  // With 0x0002 just table bit 1 is set, so the result is 1 while input 1 alone is non-zero. The 5
  // counts as true here.
  ASSERT_EQ(put(logic, 0x0002), 0);
  ASSERT_EQ(put(arith + 8, var_i4(0)), 0);
  ASSERT_EQ(put(arith, 1), 0);
  step();
  EXPECT_EQ(get_u32(logic + 24), 1u);
  EXPECT_EQ(get_f32(arith + 40), 5.0f);
  // The inputs are rebound while both modes stay non-zero, so the change has to take effect in the
  // running blocks at the next step.
  ASSERT_EQ(put(logic + 8, 0), 0);
  ASSERT_EQ(put(arith + 8, 0), 0);
  step();
  EXPECT_EQ(get_u32(logic + 8), 0u);
  EXPECT_EQ(get_u32(logic + 24), 0u);
  EXPECT_EQ(get_f32(arith + 40), 0.0f);
}

// ---- position sources ----

struct EncoderCase {
  uint16_t parid;
  int itf;  // 0..2, 3 the virtual encoder, -1 none
};

class EncoderPositions : public Bindings, public ::testing::WithParamInterface<EncoderCase> {};

// Checks which encoder record a position ParID resolves to, comparing addresses, not values.
TEST_P(EncoderPositions, NameTheirEncoder) {
  if (!drv::kSimulationBuild && GetParam().itf == 3) GTEST_SKIP() << "no virtual encoder";
  drv::EncoderInterface* enc = nullptr;
  // A drive-over-I/O axis has no encoder 3.
  const int itf = !drv::kSimulationBuild && GetParam().itf == 2 ? -1 : GetParam().itf;
  // The return value is 1 for an encoder found and 0 for none, the reverse of get_intflo_ptr,
  // which returns 0 on success.
  EXPECT_EQ(drv::get_encoder_ptr(&enc, GetParam().parid), itf >= 0 ? 1 : 0);
  if (itf >= 0) {
    EXPECT_EQ(enc, itf < 3 ? &axis->enc.itf[itf] : &axis->enc.virt);
  }
}

// ParID 1419 has no encoder here because no cross-link axis is set; CrosslinkSources resolves the
// same ParID once there is one.
INSTANTIATE_TEST_SUITE_P(ParIds, EncoderPositions,
                         ::testing::Values(EncoderCase{91, 0}, EncoderCase{756, 0}, EncoderCase{423, 1},
                                           EncoderCase{578, 1}, EncoderCase{697, 2}, EncoderCase{710, 2},
                                           EncoderCase{1322, 3}, EncoderCase{1379, 3}, EncoderCase{111, -1},
                                           EncoderCase{1419, -1}, EncoderCase{584, -1}),
                         [](const auto& row) { return std::to_string(row.param.parid); });

// Compares two ways to resolve the same position: get_intflo_ptr_noencerr leaves the error flag
// alone, while binding a block input may clear it. The lookup without clearing must come first, or
// the flag would no longer be 1 when it is checked.
TEST_F(Bindings, APositionBindingClearsItsEncodersErrorFlag) {
  drv::EncoderInterface& enc2 = axis->enc.itf[1];
  const uint16_t arith = fb(drv::kFbTypeArith, 0);
  ASSERT_EQ(create(arith), 0);
  enc2.err_state = 1;
  drv::IntFloSource src{};
  ASSERT_EQ(drv::get_intflo_ptr_noencerr(&src, id::enc2_act_pos), 0);
  EXPECT_EQ(enc2.err_state, 1);
  EXPECT_EQ(src.integer.variable, &enc2.act_int);
  EXPECT_EQ(src.fraction, &enc2.act_frac);
  ASSERT_EQ(put(arith + 8, id::enc2_act_pos), 0);
  // A drive-over-I/O encoder's flag is its interface's to clear.
  EXPECT_EQ(enc2.err_state, drv::kSimulationBuild ? 0 : 1);
}

// The controller's position has no fixed encoder: its error flag is found through pos_enc, so
// pointing that at interface 1 must lead to that interface's err_state.
TEST_F(Bindings, ThePositionControllersPositionWatchesItsEncoder) {
  axis->enc.pos_enc = &axis->enc.itf[1];
  drv::PosSourcePtrs src{};
  ASSERT_EQ(drv::get_ax_pos_ptr(&src, id::pctrl_act_pos), 0);
  EXPECT_EQ(src.enc_error, &axis->enc.itf[1].err_state);
  if (drv::kSimulationBuild) {
    ASSERT_EQ(drv::get_ax_pos_ptr(&src, id::enc3_filtered_act_pos), 0);
    EXPECT_EQ(src.enc_error, &axis->enc.itf[2].err_state);
  }
  // A source without an encoder gets the address of dummy_zero instead of a null pointer, so its
  // error flag can be read like any other.
  ASSERT_EQ(drv::get_ax_pos_ptr(&src, var_i4(0)), 0);
  EXPECT_EQ(src.enc_error, &drv::dummy_zero);
}

// Starts two axes. The second is reached as axis + 1, which relies on the axis records lying next
// to each other.
class CrosslinkSources : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    start({{1, 2}}, kCellCycleUs);
    step();
    other = axis + 1;
  }
  drv::DrvAxisRecord* other = nullptr;
};

TEST_F(CrosslinkSources, ReadTheEncodersOfTheCrosslinkAxis) {
  ASSERT_EQ(create(fb(drv::kFbTypeArith, 0)), 0);
  // No cross-link axis: 1017 with the ParID.
  const drvtest::Answer a = write(fb(drv::kFbTypeArith, 1), u16le(1419));
  EXPECT_EQ(a.error(), drv::kErrCycRdParId);
  EXPECT_EQ(a.info(), 1419u);
  drv::IntFloSource src{};
  EXPECT_EQ(drv::get_intflo_ptr(&src, 1509), 1);
  // Index 2 selects the record at axis + 1, so the index counts from one.
  axis->svc.crosslink.axis_index = 2;
  // The flag is set on the other axis, to show that the lookup acts on that axis's encoder.
  other->enc.itf[0].err_state = 1;
  ASSERT_EQ(drv::get_intflo_ptr(&src, 1419), 0);
  EXPECT_EQ(src.integer.variable, &other->enc.itf[0].act_int);
  EXPECT_EQ(src.fraction, &other->enc.itf[0].act_frac);
  EXPECT_EQ(other->enc.itf[0].err_state, drv::kSimulationBuild ? 0 : 1);
  // The lookup reaches into the other axis but must leave glax on the calling one, otherwise code
  // that runs afterwards would work on the wrong axis.
  EXPECT_EQ(drv::glax, axis);
  if (drv::kSimulationBuild) {
    ASSERT_EQ(drv::get_intflo_ptr(&src, 1509), 0);
    EXPECT_EQ(src.integer.variable, &other->enc.itf[1].act_int);
  } else {
    // A drive-over-I/O cross-link axis offers encoder 1 only.
    EXPECT_EQ(drv::get_intflo_ptr(&src, 1509), 1);
  }
  drv::EncoderInterface* enc = nullptr;
  ASSERT_EQ(drv::get_encoder_ptr(&enc, 1419), 1);
  EXPECT_EQ(enc, &other->enc.itf[0]);
  // A block input takes it like any position.
  EXPECT_EQ(put(fb(drv::kFbTypeArith, 1), 1419), 0);
}

}  // namespace
