// The main job's store (the default cell with the library and the
// first_motion program, both drives in complete simulation), run in the
// virtual controller: the program gets to its end, the axes are homed
// before they move and stop at their targets without an axis error, and
// the lag errors that its cyclic read
// channels bring from the drives stay within the axes' stop limit while the
// simulated motors carry current, which they do only with the loops closed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/pv.h"
#include "oz/vc.h"

namespace {

constexpr uint64_t kSampleUs = 10000;
constexpr uint64_t kRunUs = 5000000;  // the program ends at about 4.4 s
constexpr size_t kLagStopLimit = 424 - offsetof(MOVIQAXIS_typ, limits);  // ParID 98

float f32_at(const uint8_t* p) {
  float v = 0.0f;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One axis of the main job: its axis structure, the process variable that
// the program's read channels fill (i32 set position, f32 set speed, set
// q-current, actual q-current, lag error) and what the run showed of it.
struct TracedAxis {
  const char* name;
  const MOVIQAXIS_typ* axis = nullptr;
  const uint8_t* values = nullptr;
  float lag_max = 0.0f;
  float act_iq_max = 0.0f;

  void find(const NcList* list) {
    for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) {
      if (o->type == ncAXIS && o->user != nullptr &&
          std::strcmp(static_cast<const MOVIQAXIS_typ*>(o->user)->name, name) == 0) {
        axis = static_cast<const MOVIQAXIS_typ*>(o->user);
      }
    }
    void* address = nullptr;
    uint32_t size = 0;
    if (PVx_access((std::string(name) + "_trace").c_str(), &address, &size, nullptr) == 0 &&
        size == 20) {
      values = static_cast<const uint8_t*>(address);
    }
  }
  void sample() {
    lag_max = std::fmax(lag_max, std::fabs(f32_at(values + 16)));
    act_iq_max = std::fmax(act_iq_max, std::fabs(f32_at(values + 12)));
  }
  int32_t act_pos() const {
    int32_t p = 0;
    std::memcpy(&p, axis->monitor, sizeof p);
    return p;
  }
  int32_t set_pos() const {
    int32_t p = 0;
    std::memcpy(&p, values, sizeof p);
    return p;
  }
  float lag_limit() const { return f32_at(axis->limits + kLagStopLimit); }
};

TEST(FirstMotion, CompleteSimulationEndsAtTheTargetsWithTheLagWithinItsLimit) {
  NcList* list = nullptr;
  std::unique_ptr<oz::Controller> controller =
      cfgtest::boot_until_operating(FIRST_MOTION_STORE, &list);
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(list, nullptr);
  TracedAxis axes[2] = {{"gAxis01"}, {"gAxis02"}};
  for (TracedAxis& a : axes) {
    a.find(list);
    ASSERT_NE(a.axis, nullptr) << a.name;
    ASSERT_NE(a.values, nullptr) << a.name << "_trace";
  }
  for (uint64_t t = 0; t < kRunUs; t += kSampleUs) {
    controller->run_for(kSampleUs);
    for (TracedAxis& a : axes) a.sample();
  }
  const std::string logbook = controller->logbook_text();
  EXPECT_NE(logbook.find("first_motion: finished"), std::string::npos) << logbook;
  EXPECT_EQ(logbook.find("failed"), std::string::npos) << logbook;
  // Both axes homed (MC_Home) before the first move, and still homed.
  const size_t homed = logbook.find("home       gAxis02 Standstill");
  EXPECT_NE(logbook.find("home       gAxis01 Standstill"), std::string::npos) << logbook;
  EXPECT_NE(homed, std::string::npos) << logbook;
  EXPECT_LT(homed, logbook.find("first move")) << logbook;
  for (const TracedAxis& a : axes) EXPECT_EQ(a.axis->homed, 1) << a.name;
  // The first axis ends at its last target, the second where its halt
  // brought the set position; both at rest, without an axis error.
  EXPECT_NEAR(axes[0].act_pos(), 20000, 1);
  EXPECT_NEAR(axes[1].act_pos(), axes[1].set_pos(), 1);
  EXPECT_GT(axes[1].act_pos(), 50000);  // it ran for a while first
  for (const TracedAxis& a : axes) {
    EXPECT_EQ(a.axis->err.displayed.error, 0) << a.name;
    EXPECT_NEAR(f32_at(a.axis->monitor + 4), 0.0f, 1.0f) << a.name;
    EXPECT_GT(a.lag_max, 0.0f) << a.name;  // in PLC simulation it would stay 0
    EXPECT_LE(a.lag_max, a.lag_limit()) << a.name;
    EXPECT_GT(a.act_iq_max, 0.1f) << a.name;  // amperes that accelerate the motor
  }
}

}  // namespace
