// The cam calculation blocks (see mc_zk_cam_calc.h).
#include "mc_zk_cam_calc.h"

#include <cmath>
#include <cstring>

#include "mc_cam_profile.h"
#include "mc_command.h"
#include "mc_equ_sys.h"
#include "mc_frame.h"
#include "mc_globals.h"

namespace {

constexpr uint8_t kIdle = 0;
constexpr uint8_t kCalculate = 1;
constexpr uint8_t kDone = 30;
constexpr uint8_t kFailed = 255;
constexpr uint8_t kSectionsDone = 200;
constexpr uint8_t kEvaluate = 10;
constexpr size_t kNameMax = 12;
constexpr float kEps = 1.1920929e-7f;  // 2^-23

// A profile read through an aligned copy: a data object's data need not be
// aligned for its floats. Only a valid polynomial count is copied beyond
// the header (the evaluation refuses the others).
// (Copied from bytes: a copy from the typed pointer may be compiled into
// loads that assume its alignment.)
void read_profile(const CamPolyData* source, CamPolyData* copy) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(source);
  std::memcpy(copy, bytes, kCamPolyHeaderSize);
  const int32_t n = copy->poly_count;
  if (n >= kCamPolyMin && n <= kCamPolyMax) {
    std::memcpy(copy->poly, bytes + kCamPolyHeaderSize, sizeof(CamPoly) * static_cast<size_t>(n));
  }
}

void trace(uint16_t event, uint16_t fb, MOVIQAXIS_typ* axis, uint16_t error) {
  if (event == 0) return;
  mc::writeNetTraceInfo(event | (uint32_t{fb} << 16), axis, event == mc::McTraceFbError ? error : 0u);
}

// The start of a call of a block that keeps its outputs in internal copies:
// false while it is idle and shows nothing (then the call does nothing),
// else the outputs are cleared to be set anew at its end.
template <class I>
bool begin_call(I* b) {
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return false;
  b->Done = 0;
  b->Busy = 0;
  b->Error = 0;
  b->ErrorID = 0;
  return true;
}

// The block ends in its error step with `error`; `event` is the trace's.
template <class I>
void fail_step(I* b, uint16_t error, uint16_t* event) {
  b->ErrorNumber = error;
  b->ErrorInternal = 1;
  b->BusyInternal = 0;
  b->Step = kFailed;
  *event = mc::McTraceFbError;
}

// The block has finished its work in `done_step`.
template <class I>
void done_step(I* b, uint8_t step, uint16_t* event) {
  b->BusyInternal = 0;
  b->DoneInternal = 1;
  b->Step = step;
  *event = mc::McTraceFbExecuted;
}

// True when Done or the error has been seen and Execute has fallen: the
// block is idle again in this call.
template <class I>
bool execute_fell(const I* b, uint8_t done) {
  return (b->Step == done || b->Step == kFailed) && b->Execute == 0;
}

// The end of a call: Done and the error hold until Execute falls, then the
// block is idle again; the outputs from the internal copies.
template <class I>
void end_call(I* b, uint8_t done) {
  if (execute_fell(b, done)) {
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
  if (!begin_call(b)) return;
  uint16_t event = 0;
  auto fail = [&](uint16_t error) { fail_step(b, error, &event); };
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
      CamPolyData copy;
      read_profile(profile, &copy);
      describe(copy, b->LatchedSections);
      done_step(b, kSectionsDone, &event);
    }
  }
  if (event != 0) {
    mc::writeNetTraceInfo(event | (uint32_t{mcFB_CALC_SECTIONS_FROM_CAM} << 16), nullptr,
                          event == mc::McTraceFbError ? b->ErrorNumber : 0u);
  }
  end_call(b, kSectionsDone);
}

extern "C" void MC_ZK_CalcCamFromPoints(MC_ZK_CalcCamFromPoints_typ* b) {
  if (b == nullptr) return;
  if (!begin_call(b)) return;
  uint16_t event = 0;
  auto fail = [&](uint16_t error) { fail_step(b, error, &event); };
  mc::McList* list = mc::globals().mc_list;
  if (b->Step == kIdle && b->Execute != 0) {
    b->ErrorNumber = 0;
    b->DoneInternal = 0;
    b->ErrorInternal = 0;
    if (mc::globals().failed != 0 || mc::mcEquSys(list) == nullptr) {
      fail(mc::mcERR_GLOBAL_INIT);
    } else if (b->SlavePositions == nullptr || b->CamData == nullptr) {
      fail(mc::mcERR_DATA_ADDRESS);
    } else {
      b->LatchedOptions = b->Options;
      b->BusyInternal = 1;
      b->Step = kCalculate;
    }
  }
  // The calculation's workspace is the library's: it waits for the lock
  // without blocking.
  if (b->Step == kCalculate && mc::lockMcEquSys(list, &b->LockToken) != 0) {
    const uint16_t e = mc::CalculateCamFromPoints(b->MasterPositions, b->SlavePositions, b->PointCount,
                                                  &b->LatchedOptions, b->CamData);
    mc::unlockMcEquSys(list, b->LockToken);
    if (e != 0) {
      fail(e);
    } else {
      done_step(b, kDone, &event);
    }
  }
  trace(event, mcFB_CALC_CAM_FROM_POINTS, nullptr, b->ErrorNumber);
  end_call(b, kDone);
}

namespace {

// The master table's checks: the first below 2^-23, the last a whole
// number within 2^-23, no value below its predecessor.
uint16_t master_table_error(const float* m, uint16_t n) {
  if (!(m[0] < kEps)) return mc::mcERR_CAM_BOUNDARY;
  const float last = m[n - 1];
  if (!(last >= 0.0f && last < 4294967296.0f && last - std::trunc(last) < kEps)) return mc::mcERR_CAM_BOUNDARY;
  for (uint16_t i = 1; i < n; ++i) {
    if (!(m[i] >= m[i - 1])) return mc::mcERR_CAM_NOT_MONOTONIC;  // NaN too
  }
  return 0;
}

// The points of `p` and the options that reproduce its end derivatives.
uint16_t points_of(const CamPolyData& p, const float* master, float* slave, uint16_t n,
                   mc::CamPointsOptions* o) {
  *o = mc::CamPointsOptions{};
  o->InterpolationMode = mc::camIP_SPLINE;
  o->MasterPeriod = p.x_period;
  o->StartSlope = p.poly[0].a[1];
  o->StartCurvature = 2 * p.poly[0].a[2];
  end_derivatives(p, &o->EndSlope, &o->EndCurvature);
  const float period = static_cast<float>(p.x_period);
  for (uint16_t i = 0; i < n; ++i) {
    const float m = master != nullptr ? master[i] : static_cast<float>(i) * period / static_cast<float>(n - 1);
    float v = 0.0f;
    const uint16_t e = mc::camSlavePosition(&p, m, 1, 1, &v);
    if (e != 0) return e;
    slave[i] = v;
  }
  // The last value ends the profile: at the period that is its start plus
  // the slave period (the evaluation gives the period alone there), else
  // the value rounded to a whole number.
  const float m = master != nullptr ? master[n - 1] : period;
  if (static_cast<int64_t>(m) == int64_t{p.x_period}) {
    slave[n - 1] = static_cast<float>(static_cast<double>(p.poly[0].a[0]) + p.y_period);
  } else {
    slave[n - 1] = std::floor(slave[n - 1] + 0.5f);
  }
  return 0;
}

}  // namespace

extern "C" void MC_ZK_CalcPointsFromCam(MC_ZK_CalcPointsFromCam_typ* b) {
  if (b == nullptr) return;
  if (!begin_call(b)) return;
  uint16_t event = 0;
  auto fail = [&](uint16_t error) {
    fail_step(b, error, &event);
    b->OptionsInternal = mc::CamPointsOptions{};
    b->Options = mc::CamPointsOptions{};
  };
  if (b->Step == kIdle && b->Execute != 0) {
    b->ErrorNumber = 0;
    b->DoneInternal = 0;
    b->ErrorInternal = 0;
    uint16_t e = 0;
    if (b->SlavePositions == nullptr) {
      e = mc::mcERR_DATA_ADDRESS;
    } else if (b->PointCount < 3) {
      e = mc::mcERR_INVALID_INPUT;
    } else if (b->MasterPositions != nullptr) {
      e = master_table_error(b->MasterPositions, b->PointCount);
    }
    if (e == 0 && memchr(b->DataObjectName, 0, kNameMax + 1) == nullptr) {
      e = mc::mcERR_INVALID_INPUT;  // longer than a name can be: refused, never cut
    }
    if (e != 0) {
      fail(e);
    } else {
      b->LatchedMaster = b->MasterPositions;
      b->LatchedSlave = b->SlavePositions;
      b->LatchedPointCount = b->PointCount;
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
      CamPolyData copy;
      read_profile(profile, &copy);
      const uint16_t e = points_of(copy, b->LatchedMaster, b->LatchedSlave, b->LatchedPointCount, &b->OptionsInternal);
      if (e != 0) {
        fail(e);
      } else {
        b->Options = b->OptionsInternal;
        done_step(b, kSectionsDone, &event);
      }
    }
  }
  trace(event, mcFB_CALC_POINTS_FROM_CAM, nullptr, b->ErrorNumber);
  end_call(b, kSectionsDone);
}

namespace {

// A position of the axis in drive units: x the axis's units factor; no axis:
// unchanged.
float to_drive(const MOVIQAXIS_typ* axis, float v) {
  if (axis == nullptr) return v;
  return v * static_cast<float>(mc::mc_obj_of(axis)->modulo.factor);
}

float to_user(const MOVIQAXIS_typ* axis, float v) {
  if (axis == nullptr) return v;
  return v * mc::mc_obj_of(axis)->modulo.inv_factor;
}

// The two position blocks' common steps. `I` is the block's instance; `work`
// evaluates the latched profile into the instance's result and returns 0 or
// the error; `check` latches and converts the inputs and returns 0 or the
// error.
template <class I, class Check, class Work>
void position_block(I* b, uint16_t fb, float* output, Check check, Work work) {
  if (!begin_call(b)) return;
  uint16_t event = 0;
  auto fail = [&](uint16_t error) { fail_step(b, error, &event); };
  if (b->Execute == 0) b->ExecuteLatch = 0;
  if (b->Step == kIdle && b->Execute != 0 && b->ExecuteLatch == 0) {
    b->ExecuteLatch = 1;
    b->ErrorNumber = 0;
    b->DoneInternal = 0;
    b->ErrorInternal = 0;
    b->ResultInternal = 0.0f;
    uint16_t e = check(b);
    if (e == 0) {
      // The profile: by name when one is given, else from memory.
      if (b->DataObjectName[0] != 0) {
        const CamPolyData* profile = nullptr;
        if (memchr(b->DataObjectName, 0, kNameMax + 1) == nullptr) {
          e = mc::mcERR_INVALID_INPUT;  // refused, never cut
        } else if (mc::getCamProfileDataAddress(b->DataObjectName, &profile) != 0) {
          e = mc::mcERR_NO_CAM_NAME;
        }
        b->Profile = profile;
      } else if (b->DataAddress == nullptr) {
        e = mc::mcERR_DATA_ADDRESS;
      } else {
        b->Profile = b->DataAddress;
      }
    }
    if (e != 0) {
      fail(e);
    } else {
      b->BusyInternal = 1;
      b->Step = kEvaluate;
    }
  }
  if (b->Step == kEvaluate) {
    CamPolyData copy;
    read_profile(b->Profile, &copy);
    const uint16_t e = work(b, copy);
    if (e != 0) {
      fail(e);
    } else {
      done_step(b, kDone, &event);
    }
  }
  trace(event, fb, b->LatchedSlave, b->ErrorNumber);
  if (execute_fell(b, kDone)) b->ResultInternal = 0.0f;
  end_call(b, kDone);
  *output = b->ResultInternal;
}

// Latches the axes that are given (their errors when invalid).
template <class I>
uint16_t latch_axes(I* b) {
  uint16_t e = 0;
  b->LatchedSlave = nullptr;
  b->LatchedMaster = nullptr;
  if (b->Slave != nullptr) {
    if (mc::axisValid(b->Slave, b->LatchedSlave, &e) == 0) return e;
    b->LatchedSlave = b->Slave;
  }
  if (b->Master != nullptr) {
    if (mc::axisValid(b->Master, b->LatchedMaster, &e) == 0) return e;
    b->LatchedMaster = b->Master;
  }
  return 0;
}

}  // namespace

extern "C" void MC_ZK_GetCamSlavePosition(MC_ZK_GetCamSlavePosition_typ* b) {
  if (b == nullptr) return;
  auto check = [](MC_ZK_GetCamSlavePosition_typ* i) -> uint16_t {
    if (const uint16_t e = latch_axes(i); e != 0) return e;
    if (!std::isfinite(i->MasterPosition)) return mc::mcERR_INVALID_INPUT;
    i->ConvertedMaster = to_drive(i->LatchedMaster, i->MasterPosition);
    if (!(i->ConvertedMaster >= 0.0f) || std::isinf(i->ConvertedMaster) || i->MasterFactor == 0) {
      return mc::mcERR_INVALID_INPUT;
    }
    i->LatchedMasterFactor = i->MasterFactor;
    i->LatchedSlaveFactor = i->SlaveFactor;
    return 0;
  };
  auto work = [](MC_ZK_GetCamSlavePosition_typ* i, const CamPolyData& p) -> uint16_t {
    float v = 0.0f;
    const uint16_t e = mc::camSlavePosition(&p, i->ConvertedMaster, i->LatchedMasterFactor, i->LatchedSlaveFactor, &v);
    if (e != 0) return e;
    i->ResultInternal = to_user(i->LatchedSlave, v);
    return 0;
  };
  position_block(b, mcFB_GET_CAM_SLAVE_POSITION, &b->SlavePosition, check, work);
}

extern "C" void MC_ZK_GetCamMasterPosition(MC_ZK_GetCamMasterPosition_typ* b) {
  if (b == nullptr) return;
  auto check = [](MC_ZK_GetCamMasterPosition_typ* i) -> uint16_t {
    if (const uint16_t e = latch_axes(i); e != 0) return e;
    if (!std::isfinite(i->MasterStartPosition) || !std::isfinite(i->SlavePosition)) return mc::mcERR_INVALID_INPUT;
    i->ConvertedSlave = to_drive(i->LatchedSlave, i->SlavePosition);
    i->ConvertedStart = to_drive(i->LatchedMaster, i->MasterStartPosition);
    if (!(i->ConvertedStart >= 0.0f) || std::isinf(i->ConvertedStart) || !std::isfinite(i->ConvertedSlave) ||
        i->MasterFactor == 0) {
      return mc::mcERR_INVALID_INPUT;
    }
    i->LatchedMasterFactor = i->MasterFactor;
    i->LatchedSlaveFactor = i->SlaveFactor;
    return 0;
  };
  auto work = [](MC_ZK_GetCamMasterPosition_typ* i, const CamPolyData& p) -> uint16_t {
    float m = i->ConvertedStart;  // the answer when every master position matches
    const uint16_t e = mc::camMasterPosition(&p, i->ConvertedStart, i->ConvertedSlave, i->LatchedMasterFactor,
                                             i->LatchedSlaveFactor, &m);
    if (e != 0) return e;
    i->ResultInternal = to_user(i->LatchedMaster, m);
    return 0;
  };
  position_block(b, mcFB_GET_CAM_MASTER_POSITION, &b->MasterPosition, check, work);
}
