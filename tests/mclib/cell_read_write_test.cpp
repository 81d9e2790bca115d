// The read and write blocks in the virtual controller: the default cell with
// the function-block library and an application program in the 10 ms class
// that calls them on the first axis, its drive simulated. The reads show the
// axis as the library and the drive have it (the torque and the digital I/O
// through the drive's telegram, parameter 1015 read from the drive); a
// digital output written with MC_WriteDigitalOutput is set in the drive's
// digital-I/O block and comes back through MC_ReadDigitalOutput; a written
// speed limit is read back; a block error appears in MC_ReadAxisError with
// its text and is acknowledged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_read.h"
#include "mc_write.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::bind_block;

constexpr int8_t kHwKindSlot1 = 9;      // a drive whose digital I/O is on slot 1
constexpr uint16_t kDioOutputs1 = 5641;  // the drive's digital-I/O block 1: output word
constexpr char kBuiltInTexts[] = "$$DgxEtxEn";

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_ReadActualPosition) position = nullptr;
  decltype(&MC_ReadActualVelocity) velocity = nullptr;
  decltype(&MC_ReadActualTorque) torque = nullptr;
  decltype(&MC_ReadStatus) status = nullptr;
  decltype(&MC_ReadBoolParameter) bool_parameter = nullptr;
  decltype(&MC_ReadParameter) parameter = nullptr;
  decltype(&MC_ReadDigitalInput) input = nullptr;
  decltype(&MC_ReadDigitalOutput) output = nullptr;
  decltype(&MC_ReadAxisError) axis_error = nullptr;
  decltype(&MC_WriteParameter) write_parameter = nullptr;
  decltype(&MC_WriteDigitalOutput) write_output = nullptr;
  MC_ReadActualPosition_typ pos{};
  MC_ReadActualVelocity_typ vel{};
  MC_ReadActualTorque_typ trq{};
  MC_ReadStatus_typ sts{};
  MC_ReadBoolParameter_typ bpar{};
  MC_ReadParameter_typ par{};
  MC_ReadDigitalInput_typ din{};
  MC_ReadDigitalOutput_typ dout{};
  MC_ReadAxisError_typ err{};
  MC_WriteParameter_typ wpar{};
  MC_WriteDigitalOutput_typ wout{};
  // Runs in the program's cycle before the blocks, once.
  std::function<void()> once;

  void init() {
    position = bind_block<decltype(position)>("MC_ReadActualPosition");
    velocity = bind_block<decltype(velocity)>("MC_ReadActualVelocity");
    torque = bind_block<decltype(torque)>("MC_ReadActualTorque");
    status = bind_block<decltype(status)>("MC_ReadStatus");
    bool_parameter = bind_block<decltype(bool_parameter)>("MC_ReadBoolParameter");
    parameter = bind_block<decltype(parameter)>("MC_ReadParameter");
    input = bind_block<decltype(input)>("MC_ReadDigitalInput");
    output = bind_block<decltype(output)>("MC_ReadDigitalOutput");
    axis_error = bind_block<decltype(axis_error)>("MC_ReadAxisError");
    write_parameter = bind_block<decltype(write_parameter)>("MC_WriteParameter");
    write_output = bind_block<decltype(write_output)>("MC_WriteDigitalOutput");
  }
  void cyclic() {
    if (axis == nullptr || write_output == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pos.Axis = vel.Axis = trq.Axis = sts.Axis = bpar.Axis = par.Axis = axis;
    din.Axis = dout.Axis = err.Axis = wpar.Axis = wout.Axis = axis;
    write_parameter(&wpar);
    write_output(&wout);
    position(&pos);
    velocity(&vel);
    torque(&trq);
    status(&sts);
    bool_parameter(&bpar);
    parameter(&par);
    input(&din);
    output(&dout);
    axis_error(&err);
  }
};

class CellReadWrite : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    boot_library_cell("read_write", [this] { app_.init(); }, [this] { app_.cyclic(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(app_.write_output, nullptr);
    axis_->hw_kind = kHwKindSlot1;
    app_.axis = axis_;
  }
  // The drive's value of a ParID, read through the manager's ParID service.
  uint32_t drive_value(uint16_t parid) {
    return fixtures::read_drive_par_id(
        axis_, parid, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }

  App app_;
};

TEST_F(CellReadWrite, TheReadsShowTheAxisAndItsDrive) {
  app_.pos.Enable = app_.vel.Enable = app_.trq.Enable = app_.sts.Enable = 1;
  app_.bpar.ParameterNumber = 6;
  app_.bpar.Enable = 1;
  app_.par.ParameterNumber = mc::mcPAR_TORQUE_LIMIT_ACC;
  app_.par.Enable = 1;
  app_.din.IO = {1, 7};
  app_.din.Enable = 1;
  const auto all_valid = [this] {
    return app_.pos.Valid && app_.vel.Valid && app_.trq.Valid && app_.sts.Valid && app_.bpar.Valid &&
           app_.par.Valid && app_.din.Valid;
  };
  ASSERT_TRUE(run_until([&] {
    return all_valid() || app_.trq.Error || app_.par.Error || app_.din.Error;
  }));
  EXPECT_EQ(app_.trq.ErrorID, 0);
  EXPECT_EQ(app_.par.ErrorID, 0);
  EXPECT_EQ(app_.din.ErrorID, 0);
  ASSERT_TRUE(all_valid());
  EXPECT_EQ(app_.pos.Position, obj_->modulo.act_user_pos);
  EXPECT_EQ(app_.sts.Disabled, 1);
  EXPECT_EQ(app_.bpar.Value, 1);
  // The drive's torque-limiter value, read once, as the drive holds it.
  uint32_t bits;
  std::memcpy(&bits, &app_.par.Value, 4);
  EXPECT_EQ(bits, drive_value(248));
  EXPECT_EQ(app_.din.Value, 0);
  EXPECT_EQ(app_.trq.Torque, 0.0f);  // the controller is off
  EXPECT_EQ(obj_->par_list_lock, 0);
  EXPECT_EQ(obj_->mc_mod->cycl_lock, 0);
}

TEST_F(CellReadWrite, AWrittenOutputIsSetInTheDriveAndReadBack) {
  app_.wout.IO = {1, 3};
  app_.wout.Value = 1;
  app_.wout.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.wout.Done || app_.wout.Error; }));
  ASSERT_EQ(app_.wout.ErrorID, 0);
  EXPECT_EQ(drive_value(kDioOutputs1) & 0xFFFF, 0x0004u);

  app_.dout.IO = {1, 3};
  app_.dout.Enable = 1;
  ASSERT_TRUE(run_until([this] { return (app_.dout.Valid && app_.dout.Value) || app_.dout.Error; }));
  EXPECT_EQ(app_.dout.ErrorID, 0);
  EXPECT_EQ(app_.dout.RawValue, 0x0004);

  // Cleared: the drive's word and the read follow.
  app_.wout.Execute = 0;
  ASSERT_TRUE(run_until([this] { return app_.wout.Done == 0; }));
  app_.wout.Value = 0;
  app_.wout.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.wout.Done || app_.wout.Error; }));
  ASSERT_EQ(app_.wout.ErrorID, 0);
  ASSERT_TRUE(run_until([this] { return app_.dout.Value == 0; }));
  EXPECT_EQ(app_.dout.Valid, 1);
  EXPECT_EQ(drive_value(kDioOutputs1) & 0xFFFF, 0u);
}

TEST_F(CellReadWrite, AWrittenSpeedLimitIsReadBack) {
  app_.wpar.ParameterNumber = 9;
  app_.wpar.Value = 1234.0f;
  app_.wpar.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.wpar.Done || app_.wpar.Error; }));
  ASSERT_EQ(app_.wpar.ErrorID, 0);
  const float factor = static_cast<float>(obj_->units_factor);
  uint32_t bits = 0;
  const float expected = 1234.0f * factor;
  std::memcpy(&bits, &expected, 4);
  EXPECT_EQ(drive_value(119), bits);
  app_.par.ParameterNumber = 9;
  app_.par.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.par.Valid || app_.par.Error; }));
  EXPECT_EQ(app_.par.Value, 1234.0f);
}

TEST_F(CellReadWrite, ABlockErrorIsShownWithItsTextAndAcknowledged) {
  char text[120] = {};
  app_.err.DataAddress = text;
  app_.err.DataLength = sizeof text;
  std::memcpy(app_.err.DataObjectName, kBuiltInTexts, sizeof kBuiltInTexts);
  app_.err.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.err.Valid || app_.err.Error; }));
  ASSERT_EQ(app_.err.ErrorID, 0);
  EXPECT_EQ(app_.err.AxisErrorCount, 0);

  app_.bpar.ParameterNumber = 7;  // no such boolean parameter
  app_.bpar.Enable = 1;
  ASSERT_TRUE(run_until([this] { return app_.err.AxisErrorID != 0 && app_.err.Valid; }))
      << "state " << int{app_.err.State} << " error " << app_.err.ErrorID << " count "
      << app_.err.AxisErrorCount << " status " << axis_->err.text_status << " lines "
      << axis_->err.text_request << " text \"" << text << "\"";
  EXPECT_EQ(app_.bpar.ErrorID, mc::mcERR_PARAMETER_NUMBER);
  EXPECT_EQ(app_.err.AxisErrorID, mc::mcERR_PARAMETER_NUMBER);
  EXPECT_EQ(app_.err.AxisErrorCount, 1);
  EXPECT_NE(std::string(text).find("Invalid parameter number"), std::string::npos) << text;

  app_.err.Acknowledge = 1;
  ASSERT_TRUE(run_until([this] { return app_.err.AxisErrorCount == 0 && app_.err.Valid; }));
  EXPECT_EQ(app_.err.AxisErrorID, 0);
  EXPECT_EQ(text[0], 0);
}

}  // namespace
