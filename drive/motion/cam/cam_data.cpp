// The cam data slots: downloads with their format checks, uploads, the
// polynomial limit check, the binding of profiles to curve blocks, and the
// profile evaluation functions.
#include "drive/motion/cam/cam_data.h"

#include <bit>
#include <cmath>
#include <cstddef>

#include "drive/motion/cam/camaut.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"

namespace drv {

namespace {

// The universal "non-zero" threshold of the firmware (2^-23).
constexpr float kEps = 1.1920929e-7f;
// A jump between two polynomials that the limit check reports, slave units.
constexpr float kJumpLimit = 0.1f;
// Difference of y(last end) - y(0) from the slave period that warns, and
// that refuses the block, slave units.
constexpr float kSlavePeriodWarn = 0.1f;
constexpr float kSlavePeriodRefuse = 1.0f;
// Points the limit check samples per polynomial.
constexpr int kCheckPoints = 10;

constexpr CamPolyDataN<1> linear_profile() {
  return {1, 1, 1, {CamPoly{{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0}}};
}

CamDataSlots& slots() { return glax->cam_data; }

constexpr bool automat_slot(uint32_t index) {
  return index >= kCamSlotFirst && index <= kCamAutSlotLast;
}
constexpr bool download_slot(uint32_t index) {
  return index >= kCamSlotFirst && index <= kCamSlotLast;
}

void answer_u32(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// The holder of slot `index` that holds `profile`, or null.
CamDataHolder* holder_of(uint32_t index, const CamPolyData* profile) {
  if (profile == nullptr || !download_slot(index)) return nullptr;
  for (CamDataHolder& h : slots().holder[index])
    if (h.profile == profile) return &h;
  return nullptr;
}

// Whether an automat's slot copy or an open upload still reads the profile
// of a holder of slot `index`.
bool profile_read(uint32_t index, const CamPolyData* profile) {
  if (index < kCamAutSlotCopy) {
    for (const CamAutomat& a : glax->camaut)
      if (a.slot_copy[index] == profile) return true;
  }
  const ParIdBlockTransfer& b = glax->blk;
  return b.up_parid == parid::id::camaut_cam_poly_data && b.up_unread != 0 &&
         slots().upload_profile == profile;
}

// A holder of slot `index` that can take a new profile: an empty one, or one
// whose profile nobody uses any more (its profile is released). Null when
// all three are busy.
CamDataHolder* free_holder(uint32_t index) {
  for (CamDataHolder& h : slots().holder[index]) {
    if (h.profile == nullptr) return &h;
    if (h.use_count == 0 && !profile_read(index, h.profile)) {
      vtr_free(h.profile);
      h.profile = nullptr;
      return &h;
    }
  }
  return nullptr;
}

bool finite_coefficients(const CamPoly& p) {
  for (const float a : p.a)
    if (!std::isfinite(a)) return false;
  return true;
}

// The format checks of a complete block of `length` bytes for slot `index`:
// kCamFormatOk or the first error; `dy` receives the difference of
// y(last end) - y(0) from the slave period.
uint16_t check_block(const CamPolyData& d, uint32_t length, uint32_t index, float* dy) {
  if (d.x_period < 1) return kCamFormatPeriodMin;
  const int32_t n = d.poly_count;
  if (n < kCamPolyMin || n > kCamPolyMax ||
      cam_poly_data_size(static_cast<uint32_t>(n)) > length) {
    return kCamFormatCount;
  }
  if (automat_slot(index) && d.poly[0].a[0] != 0.0f) return kCamFormatStart;
  float previous_end = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const CamPoly& p = d.poly[i];
    if (!(p.x_end >= previous_end)) return kCamFormatEndX;  // also refuses NaN
    if (p.reserved != 0) return kCamFormatReserved;
    previous_end = p.x_end;
  }
  if (std::fabs(static_cast<float>(d.x_period) - d.poly[n - 1].x_end) > kEps)
    return kCamFormatMasterPeriod;
  for (int32_t i = 0; i < n; ++i)
    if (!finite_coefficients(d.poly[i])) return kCamFormatSlavePeriod;
  *dy = std::fabs(polynom_xe(n, d.poly) - d.poly[0].a[0] - static_cast<float>(d.y_period));
  if (!(*dy <= kSlavePeriodRefuse)) return kCamFormatSlavePeriod;  // also an overflow to inf
  return kCamFormatOk;
}

// The complete block of the running download: checked, then stored in a
// free holder of its slot.
uint16_t download_complete() {
  CamDataSlots& s = slots();
  s.announced = 0;
  const uint32_t index = s.index;
  const uint32_t length = blk_download_length();
  const uint8_t* data = blk_download_data();
  float dy = 0.0f;
  const uint16_t result = check_block(*reinterpret_cast<const CamPolyData*>(data), length, index, &dy);
  if (result != kCamFormatOk) return result;
  if (dy > kSlavePeriodWarn) pmod_write_error_resp(kWarnCamSlavePeriod, &dy);
  CamDataHolder* h = free_holder(index);
  if (h == nullptr) {
    answer_u32(kErrCamDataInUse, index);
    return kCamFormatOk;
  }
  CamPolyData* profile = reinterpret_cast<CamPolyData*>(blk_download_take());
  h->profile = profile;
  h->use_count = 0;
  s.slot[index] = profile;
  s.length[index] = length;
  for (CamAutomat& a : glax->camaut) a.slot_refresh = 1;
  return kCamFormatOk;
}

void answer_format_error(uint16_t result) {
  if (result != kCamFormatOk) answer_u32(kErrCamFormat, result);
}

// The polynomial and the distance u into it for x (count at least 1).
template <typename T>
const CamPoly& pick_poly(const CamPoly* polys, int32_t count, T x, T* u) {
  int32_t hi = count - 1;
  int32_t lo = 0;
  int32_t mid = hi / 2;
  while (lo < hi) {
    if (x < static_cast<T>(polys[mid].x_end)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
    mid = (lo + hi) / 2;
  }
  *u = mid == 0 ? x : x - static_cast<T>(polys[mid - 1].x_end);
  return polys[mid];
}

double horner(const CamPoly& p, double u) {
  double y = p.a[6];
  for (int k = 5; k >= 0; --k) y = p.a[k] + u * y;
  return y;
}

double horner_slope(const CamPoly& p, double u) {
  double s = 6.0 * p.a[6];
  for (int k = 5; k >= 1; --k) s = k * static_cast<double>(p.a[k]) + u * s;
  return s;
}

double eval_f64(const CamAutomat* automat, const CamPoly* polys, int32_t count, double x,
                double* slope) {
  if (x < 0.0 && (automat->sec.function_mode & kFctNegativeX) == 0) x = 0.0;
  double u = 0.0;
  const CamPoly& p = pick_poly(polys, count, x, &u);
  if (slope != nullptr) *slope = horner_slope(p, u);
  return horner(p, u);
}

// Length of polynomial n (1-based): its end x minus the previous end x.
float poly_length(int32_t n, const CamPoly* polys) {
  return n == 1 ? polys[0].x_end : polys[n - 1].x_end - polys[n - 2].x_end;
}

// The largest and smallest slope and curvature of a polynomial over its
// sampled points, separately for the points of positive and of negative
// motion (all start at 0).
struct PolyExtremes {
  float pos_slope_max = 0.0f;
  float pos_curv_max = 0.0f;
  float pos_curv_min = 0.0f;
  float neg_slope_min = 0.0f;
  float neg_curv_min = 0.0f;
  float neg_curv_max = 0.0f;
};

PolyExtremes sample_poly(const CamPoly& p, float b) {
  PolyExtremes e;
  const float step = b / static_cast<float>(kCheckPoints);
  for (int i = 0; i < kCheckPoints; ++i) {
    const float u = step * static_cast<float>(i);
    const float s = dydx_poly_k6(u, &p);
    const float k = 2.0f * p.a[2] +
                    u * (6.0f * p.a[3] + u * (12.0f * p.a[4] + u * (20.0f * p.a[5] + u * (30.0f * p.a[6]))));
    if (s >= 0.0f) {
      e.pos_slope_max = std::fmax(e.pos_slope_max, s);
      e.pos_curv_max = std::fmax(e.pos_curv_max, k);
      e.pos_curv_min = std::fmin(e.pos_curv_min, k);
    } else {
      e.neg_slope_min = std::fmin(e.neg_slope_min, s);
      e.neg_curv_min = std::fmin(e.neg_curv_min, k);
      e.neg_curv_max = std::fmax(e.neg_curv_max, k);
    }
  }
  return e;
}

// The limit code of polynomial n of the profile: the last limit crossed, 0
// for none.
uint32_t poly_limit_code(const CamPolyData& d, int32_t n) {
  const CamPoly* polys = d.poly;
  uint32_t code = 0;
  if (n > 1 && std::fabs(polys[n - 1].a[0] - polynom_xe(n - 1, polys)) > kJumpLimit)
    code = kCamCheckJumpBefore;
  if (n < d.poly_count && std::fabs(polys[n].a[0] - polynom_xe(n, polys)) > kJumpLimit)
    code = kCamCheckJumpAfter;
  const float b = poly_length(n, polys);
  if (!(b > 0.0f)) return code;
  const PolyExtremes e = sample_poly(polys[n - 1], b);
  const float v = glax->camaut[kCamAutReal].active->max_master_speed;
  const float v2 = v * v;
  namespace id = parid::id;
  if (v2 * e.pos_curv_max > parid_row_f32(id::lim_max_acc_pos_dir)) code = kCamCheckAccPos;
  if (v2 * -e.pos_curv_min > parid_row_f32(id::lim_max_dec_pos_dir)) code = kCamCheckDecPos;
  if (v2 * -e.neg_curv_min > parid_row_f32(id::lim_max_acc_neg_dir)) code = kCamCheckAccNeg;
  if (v2 * e.neg_curv_max > parid_row_f32(id::lim_max_dec_neg_dir)) code = kCamCheckDecNeg;
  if (v * e.pos_slope_max > parid_row_f32(id::lim_max_speed_pos_dir)) code = kCamCheckSpeedPos;
  if (v * -e.neg_slope_min > parid_row_f32(id::lim_max_speed_neg_dir)) code = kCamCheckSpeedNeg;
  return code;
}

const ParIdBinding kBindings[] = {
    {parid::id::camaut_idx_cam_data_upload_download, offsetof(DrvAxisRecord, cam_data.index),
     &aut_wr_index},
    {parid::id::camaut_idx_and_data_poly_cam, 0, &aut_wr_index_data},
    // A data block's variable is a length: here that of the running download.
    {parid::id::camaut_cam_poly_data, offsetof(DrvAxisRecord, cam_data.announced),
     &aut_rdwr_poly_data},
    {parid::id::camaut_check_cam_poly_data, 0, &aut_wr_poly_check},
};

}  // namespace

const CamPolyDataN<1> one_mod = linear_profile();
const CamPolyDataN<1> one_mod_curve = linear_profile();
const CamPolyDataN<1> zero_mod = {
    0, 0, 1, {CamPoly{{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0}}};
const CamPolyDataN<1> dummy_mod = {
    1000000000, 0, 1, {CamPoly{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1.0e9f, 0}}};

std::span<const ParIdBinding> cam_data_bindings() { return kBindings; }

void init_camaut_download() { slots().index = kCamSlotFirst; }

uint16_t download_poly_data() {
  switch (blk_download_stage()) {
    case kDownloadCheckLength: {
      const uint32_t length = blk_download_length();
      if (length < kCamDataLengthMin || length > kCamDataLengthMax) return kCamFormatLength;
      slots().announced = length;
      return kCamFormatOk;
    }
    case kDownloadComplete:
      return download_complete();
    default:  // not called by a download
      return kCamFormatOk;
  }
}

void aut_wr_index(ParIdWrRec* rec) {
  const uint16_t index = rec_u16(rec);
  if (check_range_ui4(index, kCamSlotFirst, kCamSlotLast) != 0) return;
  slots().index = index;
}

void aut_wr_index_data(ParIdWrRec* rec) {
  if (blk_download_stage() == kDownloadCheckLength) {
    const uint16_t index = rec_u16(rec, 0);
    if (index > kCamSlotLast) {
      const uint32_t max = kCamSlotLast;
      pmod_write_error_resp(kErrAboveMaxU, &max);
      return;
    }
    const uint16_t result = download_poly_data();
    if (result == kCamFormatOk && index != 0) slots().index = index;
    answer_format_error(result);
    return;
  }
  answer_format_error(download_poly_data());
}

void aut_rdwr_poly_data(ParIdWrRec* rec) {
  if (rec != nullptr) {
    answer_format_error(download_poly_data());
    return;
  }
  CamDataSlots& s = slots();
  const CamPolyData* profile = download_slot(s.index) ? s.slot[s.index] : nullptr;
  if (profile == nullptr) {
    answer_u32(kErrCamUploadMissing, s.index);
    return;
  }
  init_upload_parid(nullptr, s.length[s.index], profile);
  s.upload_profile = profile;
}

void aut_wr_poly_check(ParIdWrRec* rec) {
  const CamDataSlots& s = slots();
  const CamPolyData* profile = download_slot(s.index) ? s.slot[s.index] : nullptr;
  if (profile == nullptr) {
    answer_u32(kErrCamDataMissing, s.index);
    return;
  }
  const uint16_t n = rec_u16(rec);
  if (check_range_ui4(n, 1, static_cast<uint32_t>(profile->poly_count)) != 0) return;
  const uint32_t code = poly_limit_code(*profile, n);
  if (code != 0) answer_u32(kWarnCamPolyLimit, code);
}

const CamPolyData* get_curve_fb_data_ptr(uint16_t old_index, const CamPolyData* old_profile,
                                         uint16_t new_index) {
  const CamPolyData* profile = as_cam_poly_data(one_mod_curve);
  if (new_index != kCamIndexLinear && new_index != kCamIndexCurveOwn) {
    if (check_range_ui4(new_index, kCamSlotFirst, kCamSlotLast) != 0) return nullptr;
    profile = slots().slot[new_index];
    CamDataHolder* h = holder_of(new_index, profile);
    if (h == nullptr) {
      answer_u32(kErrCamDataMissing, new_index);
      return nullptr;
    }
    ++h->use_count;
  }
  // Only slots have holders; a count never goes below 0.
  CamDataHolder* old = holder_of(old_index, old_profile);
  if (old != nullptr && old->use_count > 0) --old->use_count;
  return profile;
}

double poly_function(const CamAutomat* automat, double x) {
  return eval_f64(automat, automat->sec.polys, automat->sec.poly_count, x, nullptr);
}

double diff_poly_func(const CamAutomat* automat, double x, double* slope) {
  return eval_f64(automat, automat->sec.polys, automat->sec.poly_count, x, slope);
}

double diff_poly_modp(const CamAutomat* automat, double x, const CamPolyData* profile,
                      double* slope) {
  return eval_f64(automat, profile->poly, profile->poly_count, x, slope);
}

double diff_poly_polys(const CamAutomat* automat, const CamPoly* polys, int32_t count, double x,
                       double* slope) {
  return eval_f64(automat, polys, count, x, slope);
}

float polynom_function(float x, const CamPolyData* profile) {
  if (profile == as_cam_poly_data(one_mod_curve)) return x;
  float u = 0.0f;
  const CamPoly& p = pick_poly(profile->poly, profile->poly_count, x, &u);
  return y_poly_k6(u, &p);
}

float polynom_xe(int32_t n, const CamPoly* polys) {
  return y_poly_k6(poly_length(n, polys), &polys[n - 1]);
}

float diff_polynom_xe(int32_t n, const CamPoly* polys) {
  return dydx_poly_k6(poly_length(n, polys), &polys[n - 1]);
}

float y_poly_k6(float u, const CamPoly* poly) {
  const float* a = poly->a;
  return a[0] + u * (a[1] + u * (a[2] + u * (a[3] + u * (a[4] + u * (a[5] + u * a[6])))));
}

float dydx_poly_k6(float u, const CamPoly* poly) {
  const float* a = poly->a;
  return a[1] +
         u * (2.0f * a[2] + u * (3.0f * a[3] + u * (4.0f * a[4] + u * (5.0f * a[5] + u * (6.0f * a[6])))));
}

}  // namespace drv
