// The ParID blocks in the virtual controller: the default cell with the
// function-block library and an application program in the 10 ms class that
// calls them on the first axis, its drive simulated. Drive parameters are
// written as values and as text and read back both ways; MC_ZK_GetParIDInfo
// answers from the manager's ParID descriptors; a write to a ParID reserved
// for the library is refused by the manager, a read of it goes to the drive.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr uint16_t kTestDate = 32;      // "Motor: Test date", u32
constexpr uint16_t kSerialNumber = 41;  // "Motor: Serial number", 16 bytes
constexpr uint16_t kUnknownParId = 19;
constexpr uint16_t kReservedParId = 0x8400;
constexpr uint16_t kTypeU32 = 7;
constexpr uint16_t kSerialType = 16 * 256 + 10;
constexpr uint16_t kReserved = 32191;  // "This parameter ID is reserved for the PLCopen MC library"
constexpr uint16_t kDriveInvalidParId = 1;  // the drive's "Invalid parameter ID"

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_ZK_ReadParID) read = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  decltype(&MC_ZK_ReadParIDText) read_text = nullptr;
  decltype(&MC_ZK_WriteParIDText) write_text = nullptr;
  decltype(&MC_ZK_GetParIDInfo) info = nullptr;
  MC_ZK_ReadParID_typ rd{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_ReadParIDText_typ rtxt{};
  MC_ZK_WriteParIDText_typ wtxt{};
  MC_ZK_GetParIDInfo_typ inf{};

  void init() {
    read = bind_block<decltype(read)>("MC_ZK_ReadParID");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
    read_text = bind_block<decltype(read_text)>("MC_ZK_ReadParIDText");
    write_text = bind_block<decltype(write_text)>("MC_ZK_WriteParIDText");
    info = bind_block<decltype(info)>("MC_ZK_GetParIDInfo");
  }
  void cyclic() {
    if (axis == nullptr || info == nullptr) return;
    rd.Axis = wr.Axis = rtxt.Axis = wtxt.Axis = axis;
    write(&wr);
    write_text(&wtxt);
    read(&rd);
    read_text(&rtxt);
    info(&inf);
  }
};

class CellParId : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    boot_library_cell("parid", [this] { app_.init(); }, [this] { app_.cyclic(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(app_.info, nullptr);
    app_.axis = axis_;
  }
  // How often an error number stands in the axis's error list (for the
  // ParID `par_id`, or any).
  uint32_t listed(uint16_t error, int32_t par_id = -1) const {
    uint32_t n = 0;
    for (const NcErrFifoEntry& e : axis_->nc_obj->err_fifo.entries) {
      n += e.record.error == error && (par_id < 0 || e.record.par_id == par_id) ? 1 : 0;
    }
    return n;
  }

  App app_;
};

TEST_F(CellParId, AParIdIsWrittenAndReadAsValueAndAsText) {
  uint32_t value = 20240607;
  app_.wr.ParID = kTestDate;
  app_.wr.DataAddress = &value;
  app_.wr.DataType = kTypeU32;
  ASSERT_EQ(run_block(app_.wr), 0);

  uint32_t read_back = 0;
  app_.rd.ParID = kTestDate;
  app_.rd.DataAddress = &read_back;
  app_.rd.DataType = kTypeU32;
  ASSERT_EQ(run_block(app_.rd), 0);
  EXPECT_EQ(read_back, 20240607u);
  app_.rtxt.ParID = kTestDate;
  app_.rtxt.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.rtxt.Done || app_.rtxt.Error; }));
  ASSERT_EQ(app_.rtxt.ErrorID, 0);
  EXPECT_STREQ(app_.rtxt.DataText, "20240607");
  app_.rtxt.Execute = 0;
  ASSERT_TRUE(run_until([this] { return !app_.rtxt.Done; }));
  EXPECT_EQ(app_.rtxt.DataText[0], 0);

  app_.wtxt.ParID = kTestDate;
  std::strcpy(app_.wtxt.DataText, "12345");
  ASSERT_EQ(run_block(app_.wtxt), 0);
  ASSERT_EQ(run_block(app_.rd), 0);
  EXPECT_EQ(read_back, 12345u);
  app_.rtxt.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.rtxt.Done || app_.rtxt.Error; }));
  EXPECT_STREQ(app_.rtxt.DataText, "12345");
  app_.rtxt.Execute = 0;

  // A fixed-length ParID longer than one request, written as its bytes and
  // read back as text.
  char serial[16] = "SN-0042";
  app_.wr.ParID = kSerialNumber;
  app_.wr.DataAddress = serial;
  app_.wr.DataType = kSerialType;
  ASSERT_EQ(run_block(app_.wr), 0);
  app_.rtxt.ParID = kSerialNumber;
  app_.rtxt.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.rtxt.Done || app_.rtxt.Error; }));
  ASSERT_EQ(app_.rtxt.ErrorID, 0);
  EXPECT_STREQ(app_.rtxt.DataText, "SN-0042");
  EXPECT_EQ(obj_->par_list_lock, 0);
}

TEST_F(CellParId, GetParIdInfoAnswersFromTheManagersDescriptors) {
  app_.inf.ParID = kSerialNumber;
  app_.inf.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.inf.Done || app_.inf.Error; }));
  EXPECT_EQ(app_.inf.ErrorID, 0);
  EXPECT_EQ(app_.inf.DataType, kSerialType);
  EXPECT_EQ(app_.inf.DataLength, 16);
  app_.inf.Execute = 0;
  ASSERT_TRUE(run_until([this] { return !app_.inf.Done; }));
  app_.inf.ParID = kUnknownParId;
  app_.inf.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.inf.Done || app_.inf.Error; }));
  EXPECT_EQ(app_.inf.ErrorID, mc::mcERR_INVALID_INPUT);
}

TEST_F(CellParId, AReservedParIdIsReadButNotWritten) {
  uint32_t value = 1;
  app_.wr.ParID = kReservedParId;
  app_.wr.DataAddress = &value;
  app_.wr.DataType = 0xFFFF;
  EXPECT_EQ(run_block(app_.wr), 29226);
  EXPECT_EQ(listed(kReserved), 1u);
  EXPECT_EQ(listed(29226), 1u);
  EXPECT_EQ(obj_->par_list_lock, 0);

  // The read goes to the drive, whose function block has no instance 8
  // there: the drive's own answer stands in the list, no further refusal.
  uint32_t read_back = 0xDEADBEEF;
  app_.rd.ParID = kReservedParId;
  app_.rd.DataAddress = &read_back;
  app_.rd.DataType = 0xFFFF;
  EXPECT_EQ(run_block(app_.rd), 29226);
  EXPECT_EQ(listed(kDriveInvalidParId, kReservedParId), 1u);
  EXPECT_EQ(listed(kReserved), 1u);
  EXPECT_EQ(read_back, 0xDEADBEEFu);
  EXPECT_EQ(obj_->par_list_lock, 0);
}

}  // namespace
