// The plug-in slots, EEPROM images and I/O blocks of a started drive: the
// identities the EPROM block selects, the block uploads and downloads with
// their guard, the DIO block's output sources and output word, the AIO
// block's accepted parameters, and the slot identity ParIDs.
#include "drive/runtime/fb/io_eprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/service_par.h"
#include "started_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

// A ParID here is the block type times 512, plus the parameter number times 8, plus the instance.
// The instance therefore has to stay below 8 and the parameter number below 64, or the sum runs
// into the next field. kDioPar(18 + 13) is the DIO type's base plus 31 * 8 + 1 = 249.
constexpr uint16_t kEpromPar(unsigned p, unsigned instance = 0) {
  return static_cast<uint16_t>(drv::kFbTypeEprom * 512u + p * 8u + instance);
}
constexpr uint16_t kDioPar(unsigned p, unsigned instance = 1) {
  return static_cast<uint16_t>(drv::kFbTypeDio * 512u + p * 8u + instance);
}
constexpr uint16_t kAioPar(unsigned p, unsigned instance = 1) {
  return static_cast<uint16_t>(drv::kFbTypeAio * 512u + p * 8u + instance);
}
constexpr uint16_t kGuardParId = 499;
// A block transfer takes two messages: the first, on the block's own ParID, carries only the
// length, and the second, on one of these two ParIDs, carries the bytes.
constexpr uint16_t kReadLastSegment = 1061;
constexpr uint16_t kWriteLastSegment = 1071;
constexpr uint16_t kAcyc = drv::kAcycCapacity;

class IoEprom : public drvtest::StartedDrive {
 protected:
  // Joins up to four answer bytes with the lowest first. Shorter answers are zero-extended, so
  // one- and two-byte parameters need no helper of their own, and an answer without data gives 0.
  uint32_t u32_of(const drvtest::Answer& a) {
    uint32_t v = 0;
    for (size_t i = 0; i < a.data.size() && i < 4; ++i) v |= uint32_t{a.data[i]} << (8 * i);
    return v;
  }
  // A text longer than one message comes as a data block.
  std::string text_of(uint16_t parid, uint32_t length) {
    EXPECT_EQ(read(parid, kAcyc).data, u32le(length));
    const drvtest::Answer a = read(kReadLastSegment, kAcyc);
    std::string s(a.data.begin(), a.data.end());
    // The segment may be shorter or longer than the announced length, so the text is first brought
    // to that length and then cut at its first NUL. A text that fills the whole field has no NUL;
    // find() then returns npos and substr() keeps everything.
    s.resize(length);
    return s.substr(0, s.find('\0'));
  }
  // The selection stays in force for later reads, uploads and downloads until it is written again.
  // A failing ASSERT leaves only this helper, and the calling test goes on.
  void select(unsigned file, unsigned block) {
    ASSERT_EQ(write(kEpromPar(0), u16le(static_cast<uint16_t>(file))).error(), 0);
    ASSERT_EQ(write(kEpromPar(1), u16le(static_cast<uint16_t>(block))).error(), 0);
  }
  Bytes upload(uint32_t length) {
    const drvtest::Answer first = read(kEpromPar(2), kAcyc);
    EXPECT_EQ(first.data, u32le(length));
    const drvtest::Answer last = read(kReadLastSegment, kAcyc);
    // Cuts off whatever the segment carries beyond the block's length; the min() keeps the end
    // iterator inside a shorter answer.
    return Bytes(last.data.begin(), last.data.begin() + static_cast<long>(std::min<size_t>(length, last.data.size())));
  }
  // Returns the error of whichever message was refused. After a refused length no data is sent, so
  // a caller sees one code for both stages.
  uint16_t download(const Bytes& data) {
    const drvtest::Answer first = write(kEpromPar(2), u32le(static_cast<uint32_t>(data.size())), kAcyc);
    if (first.error() != 0) return first.error();
    return write(kWriteLastSegment, data, kAcyc).error();
  }
  // Writes the setting as it is at the time of the call, so it still unlocks after a test has
  // changed drv::debug_write_guard.
  void guard() {
    ASSERT_EQ(write(kGuardParId, u32le(static_cast<uint32_t>(drv::debug_write_guard))).error(), 0);
  }
};

TEST_F(IoEprom, SelectingAnEepromShowsItsIdentity) {
  select(drv::kEpromFileLst, 0);
  EXPECT_EQ(u32_of(read(kEpromPar(3))), 8101u);  // product code
  EXPECT_EQ(u32_of(read(kEpromPar(4))), 2u);     // serial number
  EXPECT_EQ(u32_of(read(kEpromPar(8))), drv::kEpromStatusStart | 1u);
  EXPECT_EQ(text_of(id::order_text, 32), "MOVIQ power stage 8 A");
  // The identity joins product code, serial number and type: 8101, 0000002 and PS-08 make exactly
  // 16 characters, so this text arrives without a NUL.
  EXPECT_EQ(text_of(id::fb_eprom_serial_id, 16), "81010000002PS-08");
  select(drv::kEpromFileCtl, 0);
  EXPECT_EQ(u32_of(read(kEpromPar(5))), drv::kEpromProductTypeCtl);
  EXPECT_EQ(text_of(id::order_text, 32), "MOVIQ controller board");
  // An empty slot's EEPROM has no product code: status without bit 0.
  select(drv::kEpromFileSlot1 + 3, 0);
  EXPECT_EQ(u32_of(read(kEpromPar(3))), 0u);
  EXPECT_EQ(u32_of(read(kEpromPar(8))), drv::kEpromStatusStart);
}

TEST_F(IoEprom, AnEepromOrBlockOutOfRangeIsRefused) {
  // 6 and 3 are the first values past the end: the tests below use EEPROMs up to 5 and blocks up
  // to 2.
  EXPECT_EQ(write(kEpromPar(0), u16le(6)).error(), drv::kErrAboveMaxU);
  EXPECT_EQ(write(kEpromPar(1), u16le(3)).error(), drv::kErrAboveMaxU);
  EXPECT_EQ(write(kEpromPar(3), u32le(1)).error(), drv::kErrReadOnly);
}

TEST_F(IoEprom, ThePowerStageImageGivesTheDriveItsCurrents) {
  EXPECT_EQ(std::bit_cast<float>(u32_of(read(id::inverter_rated_current))), 8.0f);
  // The answer carries the float's bit pattern, hence the bit_cast. The expected peak is 28 A
  // divided by the square root of 2, about 19.8 A.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(u32_of(read(id::inverter_peak_current))), 28.0f * 0.70710677f);
  EXPECT_EQ(drv::eprom_image[0], drv::eprom_file[drv::kEpromFileCtl].image);
  EXPECT_EQ(drv::eprom_image[1], drv::eprom_file[drv::kEpromFileLst].image);
}

TEST_F(IoEprom, ABlockUploadsFromTheImage) {
  select(drv::kEpromFileSlot1, 1);
  const Bytes ident = upload(16);
  EXPECT_EQ(std::string(ident.begin(), ident.end()), "82010000003DIO-1");
}

// One download attempt: the EEPROM and block to select, the bytes to send, whether the guard is
// written first, and the error expected from either message.
struct WriteCase {
  const char* name;
  unsigned file, block;
  uint32_t length;
  bool guard;
  uint16_t error;
};

class BlockWrites : public IoEprom, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(BlockWrites, NeedAFittingLengthAndForTheIdentityTheGuard) {
  const WriteCase& c = GetParam();
  select(c.file, c.block);
  if (c.guard) guard();
  // The whole image is copied, not just the selected block, so a refused write that touched a
  // neighbouring block would show too.
  const Bytes before(drv::eprom_file[c.file].image, drv::eprom_file[c.file].image + drv::kEpromFileBytes);
  const uint16_t error = download(Bytes(c.length, 0x5A));
  EXPECT_EQ(error, c.error);
  if (c.error != 0) {
    // A refused write leaves the image as it was.
    EXPECT_EQ(Bytes(drv::eprom_file[c.file].image, drv::eprom_file[c.file].image + drv::kEpromFileBytes),
              before);
  }
  // Holds for the refused rows as well: block1_length17 writes the guard, fails on its length and
  // still uses the guard up.
  EXPECT_EQ(axis->svc.debug_guard, 0);  // a guard serves one attempt
}

// Block 2 takes data without the guard, blocks 0 and 1 only with it. The guard does not excuse a
// bad length: 17 bytes are refused for block 1, and 0 bytes for block 2. All these refusals answer
// kErrReadOnly.
INSTANTIATE_TEST_SUITE_P(
    Rows, BlockWrites,
    ::testing::Values(WriteCase{"block2_without_guard", 2, 2, 16, false, 0},
                      WriteCase{"block0_without_guard", 2, 0, 16, false, drv::kErrReadOnly},
                      WriteCase{"block1_length17", 2, 1, 17, true, drv::kErrReadOnly},
                      WriteCase{"block1_with_guard", 3, 1, 16, true, 0},
                      WriteCase{"block0_with_guard", 1, 0, 8, true, 0},
                      WriteCase{"block2_length0", 2, 2, 0, false, drv::kErrReadOnly},
                      WriteCase{"block2_length16_of_empty_slot", 5, 2, 16, false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// The guard is the drive module's setting: once it is changed, the
// default value no longer unlocks the identity blocks.
TEST_F(IoEprom, TheIdentityBlocksTakeTheGuardOfTheDriveModulesSetting) {
  // The setting is a global outside the axis record, so it is saved here and put back at the end
  // for the tests that follow.
  const int32_t setting = drv::debug_write_guard;
  drv::debug_write_guard = 0x1234;
  select(drv::kEpromFileSlot1, 1);
  ASSERT_EQ(write(kGuardParId, u32le(static_cast<uint32_t>(drv::kDebugGuardDefault))).error(), 0);
  EXPECT_EQ(download(Bytes(16, 0x5A)), drv::kErrReadOnly);
  // The refused attempt has used up its guard, so a new one is written, this time with the value
  // 0x1234.
  guard();
  EXPECT_EQ(download(Bytes(16, 0x5A)), 0);
  drv::debug_write_guard = setting;
}

TEST_F(IoEprom, AWrittenBlockKeepsItsBytesAndTheRestReadsErased) {
  select(drv::kEpromFileSlot1, 2);
  ASSERT_EQ(download(Bytes{1, 2, 3, 4}), 0);
  // A download erases the block before it writes, so four bytes sent give 01 02 03 04 followed by
  // twelve times FF.
  Bytes expected(16, 0xFF);
  for (uint8_t i = 0; i < 4; ++i) expected[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(upload(16), expected);
}

// The bytes go to the block that the first message erased and checked,
// even when the EPROM ID is written while the download is open.
TEST_F(IoEprom, ABlockWriteLandsInTheEepromItStartedOn) {
  select(drv::kEpromFileSlot1, 1);
  guard();
  const Bytes other(drv::eprom_file[drv::kEpromFileCtl].image,
                    drv::eprom_file[drv::kEpromFileCtl].image + drv::kEpromFileBytes);
  ASSERT_EQ(write(kEpromPar(2), u32le(16), kAcyc).error(), 0);
  ASSERT_EQ(write(kEpromPar(0), u16le(drv::kEpromFileCtl)).error(), 0);
  ASSERT_EQ(write(kWriteLastSegment, Bytes(16, 0x5A), kAcyc).error(), 0);
  EXPECT_EQ(Bytes(drv::eprom_file[drv::kEpromFileCtl].image,
                  drv::eprom_file[drv::kEpromFileCtl].image + drv::kEpromFileBytes),
            other);
  // The upload reads from the current selection, which now points at the controller board, so slot
  // 1 has to be selected again.
  select(drv::kEpromFileSlot1, 1);
  EXPECT_EQ(upload(16), Bytes(16, 0x5A));
}

// ---- dio ----

TEST_F(IoEprom, OutputValuesBindEachOutputToAConstant) {
  ASSERT_EQ(write(kDioPar(1), u16le(0x0005)).error(), 0);
  // Parameter 18 + i holds the source ParID of output i + 1. Writing the value word 0x0005 binds
  // outputs 1 and 3 to ParID 310, which reads as on, and the others to 292, which reads as off.
  for (unsigned i = 0; i < drv::kDioOutputs; ++i) {
    const bool on = i == 0 || i == 2;
    EXPECT_EQ(u32_of(read(kDioPar(18 + i))), on ? 310u : 292u) << i;
  }
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x0005u);
  ASSERT_EQ(write(kDioPar(35), u16le(0x0001)).error(), 0);  // clear output 1
  EXPECT_EQ(u32_of(read(kDioPar(18))), 292u);
  EXPECT_EQ(u32_of(read(kDioPar(20))), 310u);
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x0004u);
  // Set and clear take masks and leave the other outputs alone: 0x0004 with 0x0300 added gives
  // 0x0304.
  ASSERT_EQ(write(kDioPar(34), u16le(0x0300)).error(), 0);  // set outputs 9 and 10
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x0304u);
}

TEST_F(IoEprom, AnOutputTakesAnIntegerSourceAndRefusesAReal) {
  EXPECT_EQ(write(kDioPar(18 + 4), u16le(310)).error(), 0);
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x0010u);
  // The rated current is a float, so it cannot drive an output. The refusal leaves the former
  // source, 292, bound.
  const drvtest::Answer refused = write(kDioPar(18 + 5), u16le(id::inverter_rated_current));
  EXPECT_EQ(refused.error(), 1017);
  EXPECT_EQ(u32_of(read(kDioPar(18 + 5))), 292u);
}

// Narrow sources are read at their own width: the command byte (u8, ParID
// 1069) beside a non-zero to-drive counter, and the reference switch's
// source ParID (u16, 944) beside the switch's other fields.
TEST_F(IoEprom, AnOutputReadsANarrowSourceAtItsWidth) {
  const uint16_t output14 = kDioPar(18 + 13);
  axis->com.command_byte = 0;
  // Fills the counter with non-zero bytes, so that a read wider than the one-byte command would
  // switch the output on.
  axis->com.to_drv_counter = 0x01010101;
  ASSERT_EQ(write(output14, u16le(id::to_drive_command_byte)).error(), 0);
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0u);
  axis->com.command_byte = 1;
  // Writing the same source again makes the block evaluate it at once, without running a cycle;
  // output 14 is bit 13, hence 0x2000.
  ASSERT_EQ(write(output14, u16le(id::to_drive_command_byte)).error(), 0);
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x2000u);
  axis->din.sw[0].value_set = 0xFFFFFFFF;
  ASSERT_EQ(write(kDioPar(18 + 12), u16le(id::din_parid_reference_switch)).error(), 0);
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x2000u);
  // Any non-zero source value switches the output on, so 584 adds bit 12 for output 13: 0x2000
  // becomes 0x3000.
  ASSERT_EQ(write(id::din_parid_reference_switch, u16le(584)).error(), 0);
  ASSERT_EQ(write(kDioPar(18 + 12), u16le(id::din_parid_reference_switch)).error(), 0);
  EXPECT_EQ(u32_of(read(kDioPar(1))), 0x3000u);
}

// The output word follows a bound source every cycle, not only when the
// output is written.
TEST_F(IoEprom, TheOutputWordFollowsItsSourcesEveryCycle) {
  axis->com.command_byte = 0;
  ASSERT_EQ(write(kDioPar(18 + 13), u16le(id::to_drive_command_byte)).error(), 0);
  ASSERT_EQ(u32_of(read(kDioPar(1))), 0u);
  // Goes on and off again, with no write to the output in between, so both changes can only come
  // from the cycle list.
  for (const uint8_t v : {1, 0}) {
    axis->com.command_byte = v;
    drv::execute_cycfctlist();
    EXPECT_EQ(u32_of(read(kDioPar(1))), v != 0 ? 0x2000u : 0u);
  }
}

TEST_F(IoEprom, TheDioSettingsAreAcceptedAndTheInputsReadZero) {
  EXPECT_EQ(write(kDioPar(47), u16le(0x3)).error(), 0);  // set output configuration
  EXPECT_EQ(write(kDioPar(39), u16le(7)).error(), 0);
  EXPECT_EQ(u32_of(read(kDioPar(39))), 7u);
  EXPECT_EQ(u32_of(read(kDioPar(0))), 0u);
  EXPECT_EQ(write(kDioPar(0), u16le(1)).error(), drv::kErrReadOnly);
  // Instance 2 is not created at start-up.
  EXPECT_NE(write(kDioPar(1, 2), u16le(1)).error(), 0);
}

TEST_F(IoEprom, AioParametersAreAcceptedWithoutEffect) {
  EXPECT_EQ(u32_of(read(kAioPar(28))), 292u);
  EXPECT_EQ(write(kAioPar(29), u16le(3)).error(), 0);
  // The write of 3 was answered without an error, yet the parameter still reads 0.
  EXPECT_EQ(u32_of(read(kAioPar(29))), 0u);
}

// ---- slots ----

TEST_F(IoEprom, SlotsShowTheirModulesAndKeepThem) {
  EXPECT_EQ(u32_of(read(id::sys_plugin_module_id_slot1)), 8201u);
  EXPECT_EQ(u32_of(read(id::sys_plugin_module_id_slot2)), 8202u);
  EXPECT_EQ(u32_of(read(id::sys_plugin_module_id_slot3)), drv::kNoModule);
  // Writing the module ID that the slot already shows is accepted; a different one is refused and
  // the slot keeps 8201.
  EXPECT_EQ(write(id::sys_plugin_module_id_slot1, u16le(8201)).error(), 0);
  EXPECT_EQ(write(id::sys_plugin_module_id_slot1, u16le(1)).error(), drv::kErrOutsideRange);
  EXPECT_EQ(u32_of(read(id::sys_plugin_module_id_slot1)), 8201u);
  EXPECT_EQ(u32_of(read(id::slot_operating_state)), drv::kSlotOperatingState);
  EXPECT_EQ(write(id::slot_operating_state, u16le(0)).error(), drv::kErrInvalidParId);
  EXPECT_EQ(axis->ios.slot[4].eeprom_no, 64);
  EXPECT_EQ(axis->ios.slot[1].address, 0x80001000u);
}

}  // namespace
