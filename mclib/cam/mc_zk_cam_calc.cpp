// The cam calculation blocks (see mc_zk_cam_calc.h).
#include "mc_zk_cam_calc.h"

#include "mc_command.h"
#include "mc_frame.h"

namespace {

constexpr uint8_t kIdle = 0;
constexpr uint8_t kCalculate = 1;
constexpr uint8_t kDone = 30;
constexpr uint8_t kFailed = 255;

}  // namespace

extern "C" void MC_ZK_CalcCamFromSections(MC_ZK_CalcCamFromSections_typ* b) {
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  b->Done = 0;
  b->Busy = 0;
  b->Error = 0;
  uint16_t event = 0;
  auto fail = [&](uint16_t error, uint16_t index) {
    b->ErrorNumber = error;
    b->ErrorIndexInternal = index;
    b->ErrorLatch = 1;
    b->Step = kFailed;
    event = mc::McTraceFbError;
  };
  if (b->Step == kIdle && b->Execute != 0) {
    if (b->Sections == nullptr || b->CamData == nullptr) {
      fail(mc::mcERR_DATA_ADDRESS, 0);
    } else {
      b->Step = kCalculate;
    }
  }
  if (b->Step == kCalculate) {
    mc::CamCalcResult r{};
    mc::CalculateCamFromSections(b->Sections, b->CamData, &r);
    if (r.ErrorNumber != 0) {
      fail(r.ErrorNumber, r.ErrorIndex);
    } else {
      b->Step = kDone;
      event = mc::McTraceFbExecuted;
    }
  }
  if (event != 0) {
    mc::writeNetTraceInfo(event | (uint32_t{mcFB_CALC_CAM_FROM_SECTIONS} << 16), nullptr,
                          event == mc::McTraceFbError ? b->ErrorNumber : 0u);
  }
  // Done and the error hold until Execute falls.
  if ((b->Step == kDone || b->Step == kFailed) && b->Execute == 0) {
    b->Step = kIdle;
    b->ErrorNumber = 0;
    b->ErrorIndexInternal = 0;
    b->ErrorLatch = 0;
  }
  const bool failed = b->Step == kFailed;
  b->Error = failed ? 1 : 0;
  b->Done = b->Step == kDone ? 1 : 0;
  b->ErrorID = failed ? b->ErrorNumber : 0;
  b->ErrorIndex = failed ? b->ErrorIndexInternal : 0;
}
