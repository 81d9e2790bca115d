// Cam profile evaluation and the periods of a drive cam data slot (see
// mc_cam_profile.h).
#include "mc_cam_profile.h"

#include <cmath>
#include <cstring>

#include "mc_frame.h"
#include "mc_list.h"
#include "oz/dataobj.h"

namespace mc {

namespace {

constexpr float kPeriodTolerance = 1.1920929e-7f;  // 2^-23, absolute

// The checks both evaluations make before they read a polynomial, and what
// they give: the master period as f32 and the normalised position.
struct Entry {
  float period;    // profile master units
  float position;  // profile master units
};

uint16_t entry_checks(const CamPolyData* p, float position, uint32_t master_factor, Entry* e) {
  if (p == nullptr) return mcERR_DATA_ADDRESS;
  if (master_factor == 0) return mcERR_INVALID_INPUT;
  // Taken unsigned, so that 0 and negative counts fail as well.
  if (static_cast<uint32_t>(p->poly_count) - 1u > static_cast<uint32_t>(kCamPolyMax - 1)) {
    return mcERR_CAM_POLYNOMIALS;
  }
  const float period = static_cast<float>(static_cast<uint32_t>(p->x_period));
  const float end = p->poly[p->poly_count - 1].x_end;
  // Written so that an end that is not a number fails too.
  if (!(period <= end + kPeriodTolerance && period >= end - kPeriodTolerance)) {
    return mcERR_INVALID_INPUT;
  }
  const float m = position / static_cast<float>(master_factor);
  if (!(m >= 0.0f && m <= period)) return mcERR_INVALID_INPUT;
  *e = Entry{period, m};
  return 0;
}

// The first polynomial that holds x (x <= its end); the last one when x
// lies behind it (only within the period tolerance).
int32_t segment_of(const CamPolyData* p, float x) {
  for (int32_t k = 0; k < p->poly_count; ++k) {
    if (x <= p->poly[k].x_end) return k;
  }
  return p->poly_count - 1;
}

float start_of(const CamPolyData* p, int32_t k) { return k == 0 ? 0.0f : p->poly[k - 1].x_end; }

// Horner's rule from a6 down, each product rounded before its sum.
float horner(const CamPoly& poly, float h) {
  const float* a = poly.a;
  float v = a[5] + h * a[6];
  for (int i = 4; i >= 0; --i) v = a[i] + v * h;
  return v;
}

}  // namespace

uint16_t camSlavePosition(const CamPolyData* profile, float master_position,
                          uint32_t master_factor, int32_t slave_factor, float* slave_position) {
  Entry e{};
  if (const uint16_t error = entry_checks(profile, master_position, master_factor, &e); error != 0) {
    return error;
  }
  if (slave_position == nullptr) return mcERR_DATA_ADDRESS;
  const float sf = static_cast<float>(slave_factor);
  // At the period the slave period holds, whatever the last polynomial gives.
  if (static_cast<int64_t>(e.position) == int64_t{profile->x_period}) {
    *slave_position = sf * static_cast<float>(profile->y_period);
    return 0;
  }
  const int32_t k = segment_of(profile, e.position);
  // A coefficient that is no number, or a value beyond the f32 range, has
  // no slave position: never a success with a NaN or an infinity.
  const float value = sf * horner(profile->poly[k], e.position - start_of(profile, k));
  if (!std::isfinite(value)) return mcERR_CAM_NO_VALUE;
  *slave_position = value;
  return 0;
}

uint16_t camMasterPosition(const CamPolyData* profile, float start_position,
                           float slave_position, uint32_t master_factor, int32_t slave_factor,
                           float* master_position) {
  Entry e{};
  if (const uint16_t error = entry_checks(profile, start_position, master_factor, &e); error != 0) {
    return error;
  }
  if (master_position == nullptr) return mcERR_DATA_ADDRESS;
  if (!std::isfinite(slave_position)) return mcERR_INVALID_INPUT;
  if (slave_factor == 0) return slave_position == 0.0f ? 0 : mcERR_INVALID_INPUT;
  const float y = slave_position / static_cast<float>(slave_factor);
  const int32_t n = profile->poly_count;
  int32_t k = 0;
  while (k < n && !(e.position <= profile->poly[k].x_end)) ++k;
  if (k == n) {
    // Behind the last polynomial, inside the period tolerance.
    return static_cast<float>(profile->y_period) == y ? 0 : mcERR_CAM_NO_VALUE;
  }
  const double mf = static_cast<double>(master_factor);
  const float mf32 = static_cast<float>(master_factor);
  const float period_units = static_cast<float>(
      static_cast<uint32_t>(static_cast<uint32_t>(profile->x_period) * master_factor));
  const float p0 = horner(profile->poly[k], e.position - start_of(profile, k));
  const bool rising = y >= p0;
  // Search positions in master units, kept in double so that a step of one
  // unit always moves on.
  double s = rising ? double{start_position} : double{mf32 * e.position};
  if (s >= period_units) return mcERR_CAM_NO_VALUE;
  double xs = mf * double{start_of(profile, k)};
  for (;;) {
    while (s >= mf * double{profile->poly[k].x_end}) {
      if (k + 1 == n) {
        if (!rising) return mcERR_CAM_NO_VALUE;
        s = mf * double{profile->poly[n - 1].x_end};
        if (!(s < period_units)) return mcERR_CAM_NO_VALUE;
        *master_position = static_cast<float>(s);
        return 0;
      }
      xs = mf * double{profile->poly[k].x_end};
      ++k;
    }
    // The value one master unit ahead.
    const float p = horner(profile->poly[k], static_cast<float>((s - xs + 1.0) / mf));
    if (rising ? y < p : y > p) break;
    s += 1.0;
    if (s >= period_units) return mcERR_CAM_NO_VALUE;
  }
  *master_position = static_cast<float>(s);
  return 0;
}

uint16_t getCamProfileDataAddress(const char* name, const CamPolyData** profile) {
  if (name == nullptr || name[0] == '\0' || profile == nullptr) return mcERR_NO_CAM_NAME;
  uint32_t ident = 0;
  if (ncda_id(mcDATOBJ_CAM, name, &ident) != 0) return mcERR_NO_CAM_NAME;
  void* data = nullptr;
  uint32_t length = 0;
  uint32_t type = 0;
  if (ncda_inf(ident, &data, &length, &type) != 0 || data == nullptr) return mcERR_NO_CAM_NAME;
  // Only a whole profile is handed on: its polynomials are read by count.
  if (length < kCamPolyHeaderSize) return mcERR_NO_CAM_NAME;
  int32_t count = 0;
  std::memcpy(&count, static_cast<const uint8_t*>(data) + offsetof(CamPolyData, poly_count),
              sizeof count);
  if (count < kCamPolyMin || count > kCamPolyMax ||
      length < cam_poly_data_size(static_cast<uint32_t>(count))) {
    return mcERR_NO_CAM_NAME;
  }
  *profile = static_cast<const CamPolyData*>(data);
  return 0;
}

uint16_t getCamMasterSlavePeriod(const MOVIQAXIS_typ* axis, uint16_t slot, int32_t* master_period,
                                 int32_t* slave_period) {
  const McObj* obj = mc_obj_of(axis);
  if (obj == nullptr || obj->mc_mod == nullptr) return mcERR_AXIS_INVALID;
  if (slot < 1 || slot > mcCAM_SLOTS) return mcERR_CAM_TABLE_ID;
  const CamTableSlot& s = obj->mc_mod->cam_table_slots[slot - 1];
  int32_t periods[2] = {s.MasterPeriod, s.SlavePeriod};
  if (static_cast<uint8_t>(s.Name[0]) != mcCAM_SLOT_FROM_MEMORY) {
    char name[mcCAM_SLOT_NAME_SIZE + 1] = {};
    std::memcpy(name, s.Name, sizeof s.Name);
    const CamPolyData* profile = nullptr;
    if (getCamProfileDataAddress(name, &profile) != 0) return mcERR_CAM_TABLE_ID;
    std::memcpy(periods, profile, sizeof periods);
  }
  if (master_period != nullptr) *master_period = periods[0];
  if (slave_period != nullptr) *slave_period = periods[1];
  return 0;
}

}  // namespace mc
