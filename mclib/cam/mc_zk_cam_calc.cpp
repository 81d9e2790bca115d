// The cam calculation blocks (see mc_zk_cam_calc.h).
#include "mc_zk_cam_calc.h"

#include <cstring>

#include "mc_cam_profile.h"
#include "mc_command.h"
#include "mc_frame.h"

namespace {

constexpr uint8_t kIdle = 0;
constexpr uint8_t kCalculate = 1;
constexpr uint8_t kDone = 30;
constexpr uint8_t kFailed = 255;
constexpr uint8_t kSectionsDone = 200;
constexpr size_t kNameMax = 12;

// Slope and curvature of the profile's last polynomial at its end, h after
// its start (the master period for a profile of one polynomial).
void end_derivatives(const CamPolyData& p, float* slope, float* curvature) {
  const int32_t n = p.poly_count;
  const CamPoly& q = p.poly[n - 1];
  const double h = static_cast<double>(p.x_period) - (n == 1 ? 0.0 : static_cast<double>(p.poly[n - 2].x_end));
  double v = 0, a = 0;
  for (int i = 6; i >= 1; --i) v = v * h + i * static_cast<double>(q.a[i]);
  for (int i = 6; i >= 2; --i) a = a * h + i * (i - 1) * static_cast<double>(q.a[i]);
  *slope = static_cast<float>(v);
  *curvature = static_cast<float>(a);
}

// The profile as a section list: one section per polynomial, then its end.
void describe(const CamPolyData& p, mc::CamSectionPoint* out) {
  const int32_t n = p.poly_count;
  for (int32_t i = 0; i < n; ++i) {
    const CamPoly& q = p.poly[i];
    mc::CamSectionPoint e{};
    e.MasterPos = i == 0 ? 0.0f : p.poly[i - 1].x_end;
    e.SlavePos = q.a[0];
    e.FirstDerivative = q.a[1];
    e.SecondDerivative = 2 * q.a[2];
    bool line = true;
    for (int k = 2; k < 7; ++k) line = line && q.a[k] == 0.0f;
    e.Law = line ? mc::camLAW_LINE : mc::camLAW_QUINTIC;
    out[i] = e;
  }
  mc::CamSectionPoint last{};
  last.MasterPos = p.poly[n - 1].x_end;
  // The end is the start value plus the slave period, so that the list ends
  // where the profile does and a calculation from it keeps the period (the
  // period alone is the end only for a profile that starts at 0).
  last.SlavePos = static_cast<float>(static_cast<double>(p.poly[0].a[0]) + p.y_period);
  end_derivatives(p, &last.FirstDerivative, &last.SecondDerivative);
  out[n] = last;
}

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

extern "C" void MC_ZK_CalcSectionsFromCam(MC_ZK_CalcSectionsFromCam_typ* b) {
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  b->Done = 0;
  b->Busy = 0;
  b->Error = 0;
  b->ErrorID = 0;
  uint16_t event = 0;
  auto fail = [&](uint16_t error) {
    b->ErrorNumber = error;
    b->ErrorInternal = 1;
    b->BusyInternal = 0;
    b->Step = kFailed;
    event = mc::McTraceFbError;
  };
  if (b->Step == kIdle && b->Execute != 0) {
    b->ErrorNumber = 0;
    b->DoneInternal = 0;
    b->ErrorInternal = 0;
    if (b->Sections == nullptr) {
      fail(mc::mcERR_DATA_ADDRESS);
    } else if (memchr(b->DataObjectName, 0, kNameMax + 1) == nullptr) {
      fail(mc::mcERR_INVALID_INPUT);  // longer than a name can be: refused, never cut
    } else {
      b->LatchedSections = b->Sections;
      std::memcpy(b->LatchedName, b->DataObjectName, sizeof b->LatchedName);
      b->BusyInternal = 1;
      b->Step = kCalculate;
    }
  }
  if (b->Step == kCalculate) {
    const CamPolyData* profile = nullptr;
    if (mc::getCamProfileDataAddress(b->LatchedName, &profile) != 0) {
      fail(mc::mcERR_NO_CAM_NAME);
    } else {
      b->Profile = profile;
      // A data object's data need not be aligned for its floats: read
      // through a copy.
      CamPolyData copy;
      int32_t count = 0;
      std::memcpy(&count, reinterpret_cast<const uint8_t*>(profile) + offsetof(CamPolyData, poly_count),
                  sizeof count);
      std::memcpy(&copy, profile, cam_poly_data_size(static_cast<uint32_t>(count)));
      describe(copy, b->LatchedSections);
      b->BusyInternal = 0;
      b->DoneInternal = 1;
      b->Step = kSectionsDone;
      event = mc::McTraceFbExecuted;
    }
  }
  if (event != 0) {
    mc::writeNetTraceInfo(event | (uint32_t{mcFB_CALC_SECTIONS_FROM_CAM} << 16), nullptr,
                          event == mc::McTraceFbError ? b->ErrorNumber : 0u);
  }
  if ((b->Step == kSectionsDone || b->Step == kFailed) && b->Execute == 0) {
    b->Step = kIdle;
    b->ErrorNumber = 0;
    b->DoneInternal = 0;
    b->ErrorInternal = 0;
  }
  if (b->Step == kFailed) {
    b->Error = 1;
    b->ErrorID = b->ErrorNumber;
  } else {
    b->Done = b->DoneInternal;
    b->Busy = b->BusyInternal;
  }
}
