// Cam profile evaluation in both directions, checked against values worked
// out by hand and against the drive's own evaluation of the same bytes, and
// the periods of a drive cam data slot read from the slot record or from
// the named cam data object as it is now.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "drive/motion/cam/cam_data.h"
#include "mc_cam_profile.h"
#include "module_fixtures.h"
#include "oz/dataobj.h"
#include "oz/vc.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds one straight piece. The position that enters a polynomial counts from the end of the
// piece before, so a0 is the value at the piece's own start, while x_end is absolute in the
// profile. The value initialisation leaves a[2] to a[6] and the reserved word at 0.
CamPoly linear(float a0, float a1, float x_end) {
  CamPoly p{};
  p.a[0] = a0;
  p.a[1] = a1;
  p.x_end = x_end;
  return p;
}

// Three straight pieces over 3600 master units with a step at 1200, so that
// the polynomial chosen at an end shows: 10 .. 310 | 320 .. 920 | 920 .. 1010.
CamPolyDataN<3> stepped() {
  CamPolyDataN<3> p{};
  p.x_period = 3600;
  // The last piece reaches 920 + 0.075 * 1200 = 1010 at the period, and the rise from 10 would be
  // 1000. The slave period of 990 equals neither, so a result at the period shows which source it
  // came from.
  p.y_period = 990;
  p.poly_count = 3;
  p.poly[0] = linear(10.0f, 0.25f, 1200.0f);
  p.poly[1] = linear(320.0f, 0.5f, 2400.0f);
  p.poly[2] = linear(920.0f, 0.075f, 3600.0f);
  return p;
}

// A continuous rising profile: 0 .. 300 .. 900 .. 1050.
CamPolyDataN<3> rising() {
  CamPolyDataN<3> p{};
  p.x_period = 3600;
  // Equals the value at the last end: 0.25 * 1200 = 300, then 300 + 0.5 * 1200 = 900, then 900 +
  // 0.125 * 1200 = 1050. No slave position above 1050 can be found in this profile.
  p.y_period = 1050;
  p.poly_count = 3;
  p.poly[0] = linear(0.0f, 0.25f, 1200.0f);
  p.poly[1] = linear(300.0f, 0.5f, 2400.0f);
  p.poly[2] = linear(900.0f, 0.125f, 3600.0f);
  return p;
}

// Lets the tests build short tables of N polynomials and still call functions that take the
// general profile type.
template <std::size_t N>
const CamPolyData* as_profile(const CamPolyDataN<N>& p) {
  return as_cam_poly_data(p);
}

TEST(CamSlavePosition, ValuesAndRefusals) {
  const CamPolyDataN<3> base = stepped();
  struct Case {
    const char* what;
    void (*edit)(CamPolyDataN<3>&);
    float x;
    uint32_t master_factor;
    int32_t slave_factor;
    uint16_t error;
    float expected;
  };
  const auto none = [](CamPolyDataN<3>&) {};
  // Worked values: 400 gives 10 + 0.25 * 400 = 110. Master 2400 at factor 2 is 1200, the end of
  // the first piece, so 310. Master 2400 at factor 1 gives 320 + 0.5 * 1200 = 920, times -2 =
  // -1840. At the period the slave period is scaled instead, 990 * 2 = 1980. A bad coefficient
  // matters only in the piece that is evaluated: the NaN in the third piece leaves the result at
  // 400 untouched.
  const Case cases[] = {
      {"position 0 is a0 times the slave factor", none, 0.0f, 1, 3, 0, 30.0f},
      {"inside the first polynomial", none, 400.0f, 1, 1, 0, 110.0f},
      {"exactly at an end: the polynomial that ends there", none, 1200.0f, 1, 1, 0, 310.0f},
      {"just behind that end: the next one", none, 1201.0f, 1, 1, 0, 320.5f},
      {"the master factor normalises", none, 2400.0f, 2, 1, 0, 310.0f},
      {"a negative slave factor", none, 2400.0f, 1, -2, 0, -1840.0f},
      {"slave factor 0", none, 2000.0f, 1, 0, 0, 0.0f},
      {"at the period: the slave period, not the last polynomial", none, 3600.0f, 1, 2, 0,
       1980.0f},
      {"at the period with a master factor", none, 7200.0f, 2, 1, 0, 990.0f},
      {"a negative position", none, -0.5f, 1, 1, 29217, 0.0f},
      {"behind the period", none, 3600.5f, 1, 1, 29217, 0.0f},
      {"a NaN position", none, kNaN, 1, 1, 29217, 0.0f},
      {"an infinite position", none, kInf, 1, 1, 29217, 0.0f},
      {"master factor 0", none, 100.0f, 0, 1, 29217, 0.0f},
      {"no polynomial, before anything else", [](CamPolyDataN<3>& p) {
         // The changed period and the position of -1 would each give 29217 on their own, so 29300
         // shows that the count is checked first.
         p.poly_count = 0;
         p.x_period = 5;
       }, -1.0f, 1, 1, 29300, 0.0f},
      {"129 polynomials, before anything else", [](CamPolyDataN<3>& p) {
         p.poly_count = 129;
         p.x_period = 5;
       }, kNaN, 1, 1, 29300, 0.0f},
      {"a negative count", [](CamPolyDataN<3>& p) { p.poly_count = -3; }, 0.0f, 1, 1, 29300,
       0.0f},
      {"a last end away from the period", [](CamPolyDataN<3>& p) { p.poly[2].x_end = 3599.0f; },
       100.0f, 1, 1, 29217, 0.0f},
      {"a last end that is NaN", [](CamPolyDataN<3>& p) { p.poly[2].x_end = kNaN; }, 100.0f, 1, 1,
       29217, 0.0f},
      // A value that is no finite number is never a result.
      {"a NaN coefficient of the polynomial evaluated",
       [](CamPolyDataN<3>& p) { p.poly[1].a[2] = kNaN; }, 1500.0f, 1, 1, 29301, 0.0f},
      {"a value beyond the f32 range", [](CamPolyDataN<3>& p) { p.poly[0].a[6] = 3e38f; },
       1000.0f, 1, 1, 29301, 0.0f},
      {"a NaN coefficient of another polynomial",
       [](CamPolyDataN<3>& p) { p.poly[2].a[3] = kNaN; }, 400.0f, 1, 1, 0, 110.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits its own copy, so a broken profile can't leak into the next case.
    CamPolyDataN<3> p = base;
    c.edit(p);
    // A value that no case expects, so any write to the output on an error path shows.
    float out = -12345.0f;
    EXPECT_EQ(mc::camSlavePosition(as_profile(p), c.x, c.master_factor, c.slave_factor, &out),
              c.error);
    EXPECT_FLOAT_EQ(out, c.error == 0 ? c.expected : -12345.0f);  // no output on an error
  }
  float out = 0.0f;
  EXPECT_EQ(mc::camSlavePosition(nullptr, 0.0f, 1, 1, &out), 29257);
}

// The last end may differ from the master period by 2^-23, not by 2^-22.
TEST(CamProfileEvaluation, ThePeriodToleranceIsTwoToTheMinus23) {
  // A period of 1 puts the limit where f32 can express it: 1 - 2^-23, 1 - 2^-22 and 1 + 2^-22 are
  // all exact, so no rounding blurs the comparison.
  CamPolyDataN<1> p{};
  p.x_period = 1;
  p.y_period = 1;
  p.poly_count = 1;
  p.poly[0] = linear(0.0f, 1.0f, 1.0f - 0x1p-23f);
  float out = 0.0f;
  EXPECT_EQ(mc::camSlavePosition(as_profile(p), 0.5f, 1, 1, &out), 0);
  // At master factor 1000 the period spans 1000 master units and slave position 0.5 lies near unit
  // 500, so the search has a crossing to find and only the period check can refuse the call.
  EXPECT_EQ(mc::camMasterPosition(as_profile(p), 0.0f, 0.5f, 1000, 1, &out), 0);
  p.poly[0].x_end = 1.0f - 0x1p-22f;
  EXPECT_EQ(mc::camSlavePosition(as_profile(p), 0.5f, 1, 1, &out), 29217);
  EXPECT_EQ(mc::camMasterPosition(as_profile(p), 0.0f, 0.5f, 1000, 1, &out), 29217);
  // An end behind the period is refused like one before it; the distance counts in both
  // directions.
  p.poly[0].x_end = 1.0f + 0x1p-22f;
  EXPECT_EQ(mc::camSlavePosition(as_profile(p), 0.5f, 1, 1, &out), 29217);
}

// Horner's rule over all seven coefficients, each step rounded.
TEST(CamProfileEvaluation, AllSevenCoefficientsCount) {
  CamPolyDataN<1> p{};
  p.x_period = 2;
  // Not used here, because the evaluation stays below the period.
  p.y_period = 0;
  p.poly_count = 1;
  const float a[7] = {1.0f, 2.0f, -3.0f, 0.5f, 0.25f, -0.125f, 0.0625f};
  std::memcpy(p.poly[0].a, a, sizeof a);
  p.poly[0].x_end = 2.0f;
  // At h = 1.5 every term is exact in single precision.
  float out = 0.0f;
  // Master 3 at factor 2 gives h = 1.5. From the top coefficient the sums run 0.0625, -0.03125,
  // 0.203125, 0.8046875, -1.79296875, -0.689453125, -0.0341796875. A skipped or swapped
  // coefficient changes the last one, which is compared for exact equality.
  ASSERT_EQ(mc::camSlavePosition(as_profile(p), 3.0f, 2, 1, &out), 0);
  EXPECT_EQ(out, -0.0341796875f);
}

TEST(CamMasterPosition, RisingAndFallingSearchesAndRefusals) {
  CamPolyDataN<1> falling{};
  falling.x_period = 3600;
  falling.y_period = -900;
  falling.poly_count = 1;
  // Falls from 1000 to 1000 - 0.25 * 3600 = 100, so slave position 50 is never reached.
  falling.poly[0] = linear(1000.0f, -0.25f, 3600.0f);
  const CamPolyDataN<3> up = rising();
  struct Case {
    const char* what;
    const CamPolyData* profile;
    float start;
    float slave;
    uint32_t master_factor;
    int32_t slave_factor;
    uint16_t error;
    float expected;
  };
  const CamPolyData* r = as_profile(up);
  const CamPolyData* f = as_profile(falling);
  // The expected masters follow from inverting the pieces: 100 / 0.25 = 400, and 1200 + (600 -
  // 300) / 0.5 = 1800. The search moves in whole units from its start and doesn't interpolate:
  // slave 700 belongs to master 2000, but from 1000.5 it meets 1999.5 (value 699.75) and then
  // 2000.5 (700.25), so 1999.5 is the answer. Falling, (1000 - 500) / 0.25 = 2000. At master
  // factor 2 the result is scaled back, 400 * 2 = 800.
  const Case cases[] = {
      {"rising: the last step before the profile exceeds it", r, 0.0f, 100.0f, 1, 1, 0, 400.0f},
      {"rising into the next polynomial", r, 0.0f, 600.0f, 1, 1, 0, 1800.0f},
      {"the value at the start searches upwards", r, 400.0f, 100.0f, 1, 1, 0, 400.0f},
      {"from a start inside the profile", r, 1000.5f, 700.0f, 1, 1, 0, 1999.5f},
      {"in master units with a master factor", r, 0.0f, 100.0f, 2, 1, 0, 800.0f},
      {"with a negative slave factor", r, 0.0f, -100.0f, 1, -1, 0, 400.0f},
      {"falling: the last step before it falls below", f, 0.0f, 500.0f, 1, 1, 0, 2000.0f},
      {"falling never crosses", f, 0.0f, 50.0f, 1, 1, 29301, 0.0f},
      {"rising never crosses", r, 0.0f, 2000.0f, 1, 1, 29301, 0.0f},
      {"a start at the period", r, 3600.0f, 1050.0f, 1, 1, 29301, 0.0f},
      {"a start at the period in master units", r, 7200.0f, 1050.0f, 2, 1, 29301, 0.0f},
      {"a start behind the period", r, 3601.0f, 100.0f, 1, 1, 29217, 0.0f},
      {"a negative start", r, -1.0f, 100.0f, 1, 1, 29217, 0.0f},
      {"a NaN start", r, kNaN, 100.0f, 1, 1, 29217, 0.0f},
      {"a NaN slave position", r, 0.0f, kNaN, 1, 1, 29217, 0.0f},
      {"an infinite slave position", r, 0.0f, -kInf, 1, 1, 29217, 0.0f},
      {"master factor 0", r, 0.0f, 100.0f, 0, 1, 29217, 0.0f},
      {"slave factor 0 and a slave position", r, 0.0f, 5.0f, 1, 0, 29217, 0.0f},
      {"no profile", nullptr, 0.0f, 100.0f, 1, 1, 29257, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float out = -12345.0f;
    EXPECT_EQ(mc::camMasterPosition(c.profile, c.start, c.slave, c.master_factor, c.slave_factor,
                                    &out),
              c.error);
    EXPECT_FLOAT_EQ(out, c.error == 0 ? c.expected : -12345.0f);
  }
  // Slave factor 0 with slave position 0 succeeds without an output.
  float out = -12345.0f;
  // With factor 0 each master position gives slave 0, so there is no single answer to write. A
  // caller must not take a return of 0 as proof that the output was set; slave position 5 with the
  // same factor is refused in the table above.
  EXPECT_EQ(mc::camMasterPosition(r, 0.0f, 0.0f, 1, 0, &out), 0);
  EXPECT_EQ(out, -12345.0f);
  // Counts 0 and 129 are refused before the rest is read.
  for (int32_t count : {0, 129}) {
    CamPolyDataN<3> bad = up;
    bad.poly_count = count;
    bad.x_period = 7;
    EXPECT_EQ(mc::camMasterPosition(as_profile(bad), kNaN, kNaN, 1, 0, &out), 29300) << count;
  }
}

// The library and the drive give one value for the same bytes.
TEST(CamProfileEvaluation, TheLibraryAndTheDriveAgree) {
  CamPolyDataN<4> p{};
  p.x_period = 1000;
  p.poly_count = 4;
  // A smooth profile of cubic pieces: y = 3 u^2 - 2 u^3 per piece of 250
  // units, each piece 100 higher than the one before.
  for (int k = 0; k < 4; ++k) {
    const float len = 250.0f;
    p.poly[k].a[0] = 100.0f * static_cast<float>(k);
    // With h counted from the piece's start and u = h / 250, the 100 * 3 u^2 becomes 300 / 250^2
    // and the -100 * 2 u^3 becomes -200 / 250^3. Halfway, at h = 125, the piece has risen 75 - 25
    // = 50.
    p.poly[k].a[2] = 300.0f / (len * len);
    p.poly[k].a[3] = -200.0f / (len * len * len);
    p.poly[k].x_end = len * static_cast<float>(k + 1);
  }
  p.y_period = 400;
  // The step of 12.5 is exact in f32, so the samples hit the inner ends 250, 500 and 750 without
  // drift. The loop stops before 1000, where the library answers with the slave period instead of
  // a polynomial.
  for (float x = 0.0f; x < 1000.0f; x += 12.5f) {
    SCOPED_TRACE(x);
    float library = 0.0f;
    ASSERT_EQ(mc::camSlavePosition(as_profile(p), x, 1, 1, &library), 0);
    EXPECT_FLOAT_EQ(library, drv::polynom_function(x, as_profile(p)));
  }
}

// Holds a controller with the cam data object "camA" installed and a bench whose real axis carries
// the slot table. The tests fill a slot and ask for its periods, which come from the slot itself
// or from that object.
class CamSlotPeriods : public ::testing::Test {
 protected:
  CamSlotPeriods() {
    // The object's content is the raw bytes of the rising profile, so its periods are 3600 and
    // 1050.
    CamPolyDataN<3> p = rising();
    std::vector<uint8_t> bytes(sizeof p);
    std::memcpy(bytes.data(), &p, sizeof p);
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and can't be
    // used in a constructor.
    EXPECT_TRUE(vc_.install_module(fixtures::data_module_image({"camA", 27, 128, 0x5082, fixtures::Bytes(10, 0), {{0}, bytes}}),
                                   &error))
        << error;
  }
  // Slot numbers start at 1, so slot(15) is element 14. There is no range check: n must name an
  // existing slot, and the tests of numbers 0 and 21 therefore pass them straight to the library.
  // The reference lets a test write the record in place.
  mc::CamTableSlot& slot(uint16_t n) { return fixtures::BlockBench::obj(bench_.real())->mc_mod->cam_table_slots[n - 1]; }

  oz::Controller vc_;
  fixtures::BlockBench bench_;
};

TEST_F(CamSlotPeriods, AProfileFromMemoryAnswersFromTheSlot) {
  // With 1 as the first byte of the name, no object is looked up and the two periods stored in the
  // record are the answer.
  slot(15) = mc::CamTableSlot{{1}, 0, 3600, 1050};
  int32_t master = 0;
  int32_t slave = 0;
  ASSERT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 15, &master, &slave), 0);
  EXPECT_EQ(master, 3600);
  EXPECT_EQ(slave, 1050);
  // Either output may be null when the caller needs just one period; the other is still written.
  ASSERT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 15, nullptr, &slave), 0);
  EXPECT_EQ(slave, 1050);
}

TEST_F(CamSlotPeriods, ANamedSlotReadsTheObjectAsItIsNow) {
  // The stored periods 1 and 2 differ from the object's 3600 and 1050, so an answer from the slot
  // would show.
  slot(4) = mc::CamTableSlot{{'c', 'a', 'm', 'A'}, 0, 1, 2};  // the slot's own fields are old
  int32_t master = 0;
  int32_t slave = 0;
  ASSERT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 4, &master, &slave), 0);
  EXPECT_EQ(master, 3600);
  EXPECT_EQ(slave, 1050);
  // The object's data changes: the next call reads the new periods.
  uint32_t ident = 0;
  // Finds the object by the number and name it was installed with, then takes the address of its
  // data to change it in place.
  ASSERT_EQ(ncda_id(27, "camA", &ident), 0);
  void* data = nullptr;
  ASSERT_EQ(ncda_inf(ident, &data, nullptr, nullptr), 0);
  const int32_t periods[2] = {7200, -5};
  // The two periods lead the profile, so eight bytes replace just them. The last polynomial still
  // ends at 3600, which doesn't match 7200, yet the query returns the new periods: it doesn't
  // apply the end check that the evaluation functions make.
  std::memcpy(data, periods, sizeof periods);
  ASSERT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 4, &master, &slave), 0);
  EXPECT_EQ(master, 7200);
  EXPECT_EQ(slave, -5);
}

TEST_F(CamSlotPeriods, AnObjectThatCannotBeFoundGives29250) {
  // Must survive every refused call below, as a failure writes no period.
  int32_t master = 77;
  slot(5) = mc::CamTableSlot{{'g', 'o', 'n', 'e'}, 0, 1, 2};
  EXPECT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 5, &master, nullptr), 29250);
  EXPECT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 6, &master, nullptr), 29250);  // never used
  EXPECT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 0, &master, nullptr), 29250);
  EXPECT_EQ(mc::getCamMasterSlavePeriod(bench_.real(), 21, &master, nullptr), 29250);
  EXPECT_EQ(master, 77);
  const CamPolyData* profile = nullptr;
  EXPECT_EQ(mc::getCamProfileDataAddress("camA", &profile), 0);
  // The lookup by name has its own error, 29221; the period query reports a missing object as
  // 29250 instead.
  EXPECT_EQ(mc::getCamProfileDataAddress("gone", &profile), 29221);
  EXPECT_EQ(mc::getCamProfileDataAddress("", &profile), 29221);
}

}  // namespace
