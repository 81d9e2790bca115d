// The ParID table and the parameter message protocol of a started drive:
// the table's rows, typed conversion, groups, refusals and error answers,
// the range checks and the internal write.
#include "drive/runtime/parid_msg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#include "started_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

class ParIdMsg : public drvtest::StartedDrive {
 protected:
  void set_u16_var(uint16_t parid, uint16_t value) {
    moviq::put_u16le(drv::parid_var_ptr(parid), value);
  }
  // The set value generator accepts movement commands.
  void ready_for_movements() {
    axis->pctrl.state = 4;
    axis->enc.pos_enc->home_valid = 1;
  }
};

TEST_F(ParIdMsg, TableHoldsEveryCatalogueRowWithAVariableOrHandler) {
  for (uint16_t p = 0; p < drv::kParIdTabSize; ++p) {
    const drv::ParIdTabEntry& e = drv::parid_tab[p];
    ASSERT_EQ(e.attr, drv::parid_attr(p)) << "ParID " << p;
    if (e.attr == 0) {
      EXPECT_EQ(e.variable, reinterpret_cast<uintptr_t>(&drv::nil_buf)) << "ParID " << p;
      continue;
    }
    const auto type = drv::ParIdAttr::type(e.attr);
    const bool has_value = type != parid::ParIdDataType::none &&
                           type != parid::ParIdDataType::segment;
    // A write-only row (a command with a value) needs only its handler; so
    // does a data block whose before-read handler opens its upload.
    const bool opened_by_handler = (type == parid::ParIdDataType::data_block ||
                                    type == parid::ParIdDataType::data_block_14) &&
                                   (e.attr & drv::ParIdAttr::read_handler) != 0;
    if (has_value && !opened_by_handler && (e.attr & drv::ParIdAttr::readable) != 0) {
      EXPECT_NE(e.variable, reinterpret_cast<uintptr_t>(&drv::nil_buf)) << "ParID " << p;
    }
    if ((e.attr & (drv::ParIdAttr::writable | drv::ParIdAttr::read_handler)) != 0) {
      EXPECT_NE(e.handler, nullptr) << "ParID " << p;
    }
  }
}

// A write and a read back carry the type's width, little endian.
struct TypedCase {
  const char* name;
  uint16_t parid;
  Bytes value;  // as written: 6 frame bytes, of which the type takes its width
  Bytes read;   // the answer data of the read back
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedConversion : public ParIdMsg, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedConversion, ReadsBackTheTypesWidth) {
  const TypedCase& c = GetParam();
  const Answer w = write(c.parid, c.value);
  EXPECT_EQ(w.parid, c.parid);
  EXPECT_TRUE(w.data.empty());
  const Answer r = read(c.parid);
  EXPECT_EQ(r.parid, c.parid);
  EXPECT_EQ(r.data, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TypedConversion,
    ::testing::Values(
        TypedCase{"u8", id::din_active_level_bits, {0x15, 1, 2, 3, 4, 5}, {0x15}},
        TypedCase{"u16", id::phasing_mode, {0x04, 0x00, 9, 9, 9, 9}, {0x04, 0x00}},
        TypedCase{"i32", id::enc1_dcm_distance_difference, {0xFE, 0xFF, 0xFF, 0xFF, 7, 7},
                  {0xFE, 0xFF, 0xFF, 0xFF}},
        TypedCase{"u32", id::temp_prediction_counter, u32le(0x89ABCDEF), u32le(0x89ABCDEF)},
        TypedCase{"f32", id::bleeder_ext_resistance, f32le(12.5f), f32le(12.5f)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ParIdMsg, GroupWriteFillsItsMembersInOrder) {
  // 115 = {159 target position (i32), 419 mode (u16)}.
  ready_for_movements();
  const Answer w = write(id::basis_start_absolute, drvtest::cat(u32le(123456), u16le(2)));
  EXPECT_EQ(w.parid, id::basis_start_absolute);
  EXPECT_EQ(read(id::basis_target_pos).data, u32le(123456));
  EXPECT_EQ(read(id::basis_move_mode).data, u16le(2));
}

TEST_F(ParIdMsg, GroupWriteShorterThanItsMembersIsRefused) {
  // An acyclic request with 4 of the 6 bytes the group needs.
  const Answer w = write(id::basis_start_absolute, u32le(99), drv::kAcycCapacity);
  EXPECT_EQ(w.error(), drv::kErrOutsideRange);
  EXPECT_EQ(read(id::basis_target_pos).data, u32le(0));
}

struct RefusalCase {
  const char* name;
  bool write;
  uint16_t parid;
  uint16_t error;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ParIdMsg, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerTheErrorWithParIdFFFF) {
  const RefusalCase& c = GetParam();
  const Answer a = c.write ? write(c.parid, u32le(1)) : read(c.parid);
  EXPECT_EQ(a.parid, 0xFFFF);
  ASSERT_EQ(a.data.size(), 6u);
  EXPECT_EQ(a.error(), c.error);
  EXPECT_EQ(a.info(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refusals,
    ::testing::Values(RefusalCase{"ReadUndefined", false, 0, drv::kErrInvalidParId},
                      RefusalCase{"WriteUndefined", true, 0, drv::kErrInvalidParId},
                      RefusalCase{"WriteReadOnly", true, id::msg_error_number, drv::kErrReadOnly},
                      RefusalCase{"ReadWriteOnly", false, id::sim_mode_cmd, drv::kErrWriteOnly},
                      RefusalCase{"FunctionBlockParId", false, 3072, drv::kErrInvalidParId}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ParIdMsg, CommandCarriesNoData) {
  ready_for_movements();
  const Answer a = write(id::basis_halt);
  EXPECT_EQ(a.parid, id::basis_halt);
  EXPECT_TRUE(a.data.empty());
}

TEST_F(ParIdMsg, WriteWithoutBit15IsRefusedWhileLoopControlIsActive) {
  // Controller state above 1, or the position controller not off: 1003 for a
  // row without attribute bit 15, whatever the value; a row with it passes.
  struct Case {
    uint16_t ctrl_state, pctrl_state;
    bool refused;
  };
  for (const Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 0, true}, Case{16, 0, true},
                       Case{0, 4, true}}) {
    set_u16_var(id::ctrl_state, c.ctrl_state);
    set_u16_var(id::pctrl_state, c.pctrl_state);
    const Answer a = write(id::bleeder_ext_resistance, f32le(3.0f));
    EXPECT_EQ(a.error(), c.refused ? drv::kErrControllerOn : 0) << c.ctrl_state << "/" << c.pctrl_state;
    EXPECT_EQ(write(id::hwt_electrical_angle, f32le(1.0f)).parid, id::hwt_electrical_angle);
  }
}

TEST_F(ParIdMsg, InvalidFloatIsRefusedAndNotStored) {
  ASSERT_EQ(write(id::bleeder_ext_resistance, f32le(2.0f)).parid, id::bleeder_ext_resistance);
  for (const float bad : {std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity()}) {
    const Answer a = write(id::bleeder_ext_resistance, f32le(bad));
    EXPECT_EQ(a.error(), drv::kErrInvalidFloat);
  }
  EXPECT_EQ(read(id::bleeder_ext_resistance).data, f32le(2.0f));
}

// Every ParID that the network start-up and the axis start-up send to a
// simulated drive is accepted by a freshly started one.
struct StartupCase {
  uint16_t parid;
  bool write;
  Bytes value;
};
void PrintTo(const StartupCase& c, std::ostream* os) {
  *os << (c.write ? "write " : "read ") << c.parid;
}

class StartupRequests : public ParIdMsg, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupRequests, AreAccepted) {
  const StartupCase& c = GetParam();
  const Answer a = c.write ? write(c.parid, c.value) : read(c.parid);
  EXPECT_EQ(a.parid, c.parid) << "error " << a.error();
}

INSTANTIATE_TEST_SUITE_P(
    Network, StartupRequests,
    ::testing::Values(StartupCase{id::sim_mode_cmd, true, u16le(1)},
                      StartupCase{id::trace_max_data_length, false, {}},
                      StartupCase{id::status_general_bits, false, {}},
                      StartupCase{id::network_live_sign_time, true, u32le(0)},
                      StartupCase{id::stop_min_time_stop_event_bit, true, u32le(2000)},
                      StartupCase{id::sys_change_boot_state, true, u16le(32)},
                      StartupCase{id::sys_boot_state, false, {}},
                      StartupCase{id::camaut_control_bits_message_mode, true, u32le(2)},
                      StartupCase{id::vax_camaut_control_bits_message_mode, true, u32le(2)},
                      StartupCase{id::basis_pos_period, true, u32le(3600)},
                      StartupCase{id::vax_basis_pos_period, true, u32le(3600)},
                      StartupCase{id::lim_ignore_sw_end_pos, true, {1}},
                      StartupCase{id::vax_lim_ignore_sw_end_pos, true, {1}},
                      StartupCase{id::cyc_par_idx_data_to_drive, true, {0}},
                      StartupCase{id::cyc_parid_data_to_drive, true, u16le(id::cyc_rec_idx_data_from_drive)}));

struct RangeCase {
  const char* name;
  uint16_t (*check)();
  uint16_t error;  // 0: valid
  uint32_t info;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeChecks : public ParIdMsg, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeChecks, AnswerTheirErrorWithTheLimit) {
  const RangeCase& c = GetParam();
  drv::resp_error_no = 0;
  drv::resp_error_add_info = 0;
  EXPECT_EQ(c.check(), c.error == 0 ? 0 : 1);
  EXPECT_EQ(drv::resp_error_no, c.error);
  EXPECT_EQ(drv::resp_error_add_info, c.info);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RangeChecks,
    ::testing::Values(
        RangeCase{"UnsignedInside", [] { return drv::check_range_ui4(5, 1, 10); }, 0, 0},
        RangeCase{"UnsignedAbove", [] { return drv::check_range_ui4(11, 1, 10); }, 41, 10},
        RangeCase{"UnsignedBelow", [] { return drv::check_range_ui4(0, 1, 10); }, 53, 1},
        RangeCase{"SignedAbove", [] { return drv::check_range_i4(5, -3, 4); }, 42, 4},
        RangeCase{"SignedBelow", [] { return drv::check_range_i4(-4, -3, 4); },
                  54, static_cast<uint32_t>(-3)},
        RangeCase{"FloatAbove", [] { return drv::check_range_fl(2.5f, 0.0f, 2.0f); }, 40,
                  std::bit_cast<uint32_t>(2.0f)},
        RangeCase{"FloatBelow", [] { return drv::check_range_fl(-1.0f, 0.0f, 2.0f); }, 52,
                  std::bit_cast<uint32_t>(0.0f)},
        RangeCase{"FloatZeroIsValid", [] { return drv::check_range_fl(0.0f, -1.0f, 1.0f); }, 0,
                  0},
        RangeCase{"DenormalInsideIsInvalid",
                  [] { return drv::check_range_fl(1.0e-40f, -1.0f, 1.0f); }, 73, 0},
        RangeCase{"NeededTooHigh", [] { return drv::check_range_ui4_par(160, 9, 0, 8); }, 70,
                  160},
        RangeCase{"NeededTooLow", [] { return drv::check_range_fl_par(161, -1.0f, 0.0f, 8.0f); },
                  71, 161},
        RangeCase{"NeededInvalidFloat",
                  [] { return drv::check_range_fl_par(161, NAN, 0.0f, 8.0f); }, 73, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ParIdMsg, RangeErrorOfAHandlerIsItsErrorAnswer) {
  // ParID 335 takes 0..1.
  const Answer a = write(id::brake_relay_state, {2});
  EXPECT_EQ(a.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(a.info(), 1u);
  EXPECT_EQ(write(id::brake_relay_state, {1}).parid, id::brake_relay_state);
  EXPECT_EQ(read(id::brake_relay_state).data, Bytes{1});
}

TEST_F(ParIdMsg, InternalWriteCallsTheHandlerWithoutARequest) {
  drv::ParIdWrRec rec{};
  drv::rec_put_u32(&rec, 0, 1);
  EXPECT_EQ(drv::internal_parid_wr(id::brake_relay_state, &rec), 0);
  EXPECT_EQ(drv::brake_relay_state, 1);
  drv::rec_put_u32(&rec, 0, 5);
  EXPECT_EQ(drv::internal_parid_wr(id::brake_relay_state, &rec), drv::kErrAboveMaxU);
  EXPECT_EQ(drv::brake_relay_state, 1);
  EXPECT_EQ(drv::internal_parid_wr(id::msg_error_number, &rec), drv::kErrReadOnly);
  EXPECT_EQ(drv::internal_parid_wr(0, &rec), drv::kErrInvalidParId);
  EXPECT_EQ(drv::internal_parid_wr(2000, &rec), drv::kErrInvalidParId);
}

}  // namespace
