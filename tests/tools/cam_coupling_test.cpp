// The cam coupling's store (the default cell with the library and the
// cam_coupling program, both drives in complete simulation), run in the
// virtual controller and checked from the program's own trace: the program
// gets to its end; the automat runs the programmed state sequence (state 0,
// the cam entered through its compensation gear more than once, the linear
// state entered through its speed compensation); inside each cam the
// automat's set position is the slave offset plus the computed profile at
// the relative master distance; the compensation sections join the cams
// without a jump in position or speed; and the lag error stays within the
// axis's stop limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cell_fixture.h"
#include "moviq/byte_access.h"
#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/pv.h"
#include "oz/vc.h"

namespace {

constexpr uint64_t kSampleUs = 10000;
constexpr uint64_t kRunUs = 8000000;  // the program ends at about 6.9 s
constexpr double kSampleS = 1e-6 * kSampleUs;
constexpr size_t kLagStopLimit = 424 - offsetof(MOVIQAXIS_typ, limits);  // ParID 98
constexpr uint16_t kSynchronized = 2051;  // the slave under the automat
// Samples a section must have run before its slave offset is trusted: the
// offset arrives once per rotation through the read records.
constexpr size_t kSettled = 10;
// The largest change of the set speed between two samples: half the axis's
// acceleration limit (500,000 units/s^2) over 10 ms; the cams and the
// compensation gears stay well below it, a jump in speed goes beyond.
constexpr double kMaxSpeedStep = 2500.0;  // units/s per sample

const uint8_t* variable(const char* name, uint32_t size) {
  void* address = nullptr;
  uint32_t length = 0;
  if (PVx_access(name, &address, &length, nullptr) != 0 || length != size) return nullptr;
  return static_cast<const uint8_t*>(address);
}

float f32_at(const uint8_t* p) {
  float v = 0.0f;
  std::memcpy(&v, p, sizeof v);
  return v;
}
int32_t i32_at(const uint8_t* p) { return static_cast<int32_t>(moviq::get_u32le(p)); }

// The profile's value at master position x (from its start), as the
// polynomials give it.
double profile_value(const CamPolyData& p, double x) {
  double start = 0.0;
  for (int32_t i = 0; i < p.poly_count; ++i) {
    const CamPoly& poly = p.poly[i];
    if (x <= poly.x_end || i + 1 == p.poly_count) {
      const double d = x - start;
      double y = 0.0;
      for (int k = 6; k >= 0; --k) y = y * d + poly.a[k];
      return y;
    }
    start = poly.x_end;
  }
  return 0.0;
}

// One sample of the trace.
struct Sample {
  uint16_t axis_state;
  int32_t aut_set_pos;
  int32_t slave_off;
  float rel_master;
  uint8_t state;
  uint8_t cam_type;
  float lag;
};

TEST(CamCoupling, TheSlaveFollowsTheProgrammedStatesAndTheProfileWithoutJumps) {
  NcList* list = nullptr;
  std::unique_ptr<oz::Controller> controller =
      cfgtest::boot_until_operating(CAM_COUPLING_STORE, &list);
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(list, nullptr);
  const MOVIQAXIS_typ* axis = nullptr;
  const NcObjRecord* object = nullptr;
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) {
    if (o->type == ncAXIS && o->user != nullptr &&
        std::strcmp(static_cast<const MOVIQAXIS_typ*>(o->user)->name, "gAxis01") == 0) {
      axis = static_cast<const MOVIQAXIS_typ*>(o->user);
      object = o;
    }
  }
  ASSERT_NE(axis, nullptr);
  const uint8_t* trace = variable("gAxis01_trace", 20);
  const uint8_t* camaut = variable("gAxis01_camaut", 20);
  const uint8_t* profile_bytes = variable("cam_profile", sizeof(CamPolyData));
  ASSERT_NE(trace, nullptr);
  ASSERT_NE(camaut, nullptr);
  ASSERT_NE(profile_bytes, nullptr);
  // The slave's PLCopen state: the object data's word 20 points at it.
  auto axis_state = [object]() -> uint16_t {
    if (object->data == nullptr) return 0;
    const auto* word = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(
        moviq::get_u32le(static_cast<const uint8_t*>(object->data) + 20)));
    return word != nullptr ? moviq::get_u16le(word) : 0;
  };

  std::vector<Sample> samples;
  for (uint64_t t = 0; t < kRunUs; t += kSampleUs) {
    controller->run_for(kSampleUs);
    samples.push_back({axis_state(), i32_at(camaut + 4), i32_at(camaut + 8), f32_at(camaut + 12),
                       camaut[16], camaut[17], f32_at(trace + 16)});
  }
  const std::string logbook = controller->logbook_text();
  ASSERT_NE(logbook.find("cam_coupling: finished"), std::string::npos) << logbook;
  EXPECT_EQ(logbook.find("failed"), std::string::npos) << logbook;
  CamPolyData profile{};
  std::memcpy(&profile, profile_bytes, sizeof profile);
  ASSERT_GT(profile.poly_count, 0);

  // The sections (state, cam type) one after the other while the automat
  // moves the slave: state 0, the cam entered through the gear twice, then
  // the speed compensation into the linear state.
  std::vector<std::pair<uint8_t, uint8_t>> sections;
  for (const Sample& s : samples) {
    // 255 is the automat's state before its first read arrives.
    if (s.axis_state != kSynchronized || s.state == 255) continue;
    if (sections.empty() || sections.back() != std::make_pair(s.state, s.cam_type)) {
      sections.emplace_back(s.state, s.cam_type);
    }
  }
  const std::vector<std::pair<uint8_t, uint8_t>> programmed = {
      {0, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {3, 0}};
  EXPECT_EQ(sections, programmed);

  // Inside the cams: the set position is the slave offset plus the profile
  // at the relative master distance.
  size_t checked = 0;
  size_t run = 0;
  for (size_t k = 1; k < samples.size(); ++k) {
    const Sample& s = samples[k];
    const Sample& prev = samples[k - 1];
    const bool in_cam = s.axis_state == kSynchronized && s.state == 1 && s.cam_type == 0;
    run = in_cam && prev.state == s.state && prev.cam_type == s.cam_type ? run + 1 : 0;
    if (run < kSettled) continue;
    const double expected = s.slave_off + profile_value(profile, s.rel_master);
    EXPECT_NEAR(s.aut_set_pos, expected, 2.0) << "sample " << k << " at w " << s.rel_master;
    ++checked;
  }
  EXPECT_GT(checked, 100u);  // the cams ran for more than a second

  // No jump in position or speed at any join while the automat moves the
  // slave, and the slave moved.
  double speed_max = 0.0;
  for (size_t k = 2; k < samples.size(); ++k) {
    if (samples[k - 2].axis_state != kSynchronized || samples[k].axis_state != kSynchronized) {
      continue;
    }
    const double v0 = (samples[k - 1].aut_set_pos - samples[k - 2].aut_set_pos) / kSampleS;
    const double v1 = (samples[k].aut_set_pos - samples[k - 1].aut_set_pos) / kSampleS;
    EXPECT_LE(std::fabs(v1 - v0), kMaxSpeedStep)
        << "sample " << k << " in state " << unsigned{samples[k].state} << " cam type "
        << unsigned{samples[k].cam_type};
    speed_max = std::fmax(speed_max, std::fabs(v1));
  }
  EXPECT_GT(speed_max, 5000.0);

  float lag_max = 0.0f;
  for (const Sample& s : samples) lag_max = std::fmax(lag_max, std::fabs(s.lag));
  EXPECT_GT(lag_max, 0.0f);
  EXPECT_LE(lag_max, f32_at(axis->limits + kLagStopLimit));
  EXPECT_EQ(axis->err.displayed.error, 0);
}

}  // namespace
