// A cam profile from support points (see mc_cam_points.h).
#include "mc_cam_points.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "mc_cam_sections.h"
#include "mc_equ_sys.h"
#include "mc_frame.h"
#include "mc_globals.h"

namespace mc {

namespace {

// Tolerance for comparing positions, and also the smallest step between two master points that
// entry_checks() accepts.
constexpr float kEps = 1.1920929e-7f;  // 2^-23
constexpr int32_t kKnotsMax = kCamPolyMax + 1;
constexpr int kOrders = 3;  // value, slope and curvature are kept continuous

// The calculation's workspace (one for the library).
struct Aip {
  // The two point tables are the caller's arrays, not copies. They must stay valid until the
  // calculation returns.
  const float* master;        // null: equidistant points
  const float* slave;
  uint16_t n;                 // points
  int32_t period;             // master period without a table
  uint8_t max_polys;          // knot intervals at most
  // One more knot than intervals. Interval j runs from knots[j] to knots[j + 1].
  float knots[kKnotsMax];     // knot positions
  uint8_t k;                  // knots
  uint8_t degree;             // degree limit, 5 or 6
  float coef[kCamPolyMax][7];  // interval j: coefficients of (x - knot j)
  uint8_t order;              // continuity order of the best fit
  uint8_t curvature;          // 1: the Hermite method estimates curvatures
};
// One static workspace together with one equation system: two calculations must not overlap.
// calculate() clears it at the start, so nothing carries over from an earlier profile.
Aip T;

using InterpolFn = uint16_t (*)();
using DistanceFn = double (*)(double a, double b);
using FullDistanceFn = double (*)();
InterpolFn fctpInterpolImpl = nullptr;
DistanceFn fctpDistance = nullptr;
FullDistanceFn fctpGetFullDistance = nullptr;
CMmaLinearEquations* sys = nullptr;

// Master position of point i.
double xp(int32_t i) {
  // Indices past the end give the last point. Without a table, a period of 360 and 5 points give
  // 0, 90, 180, 270 and 360; the last is returned as the period itself, free of rounding.
  const int32_t n = T.n;
  if (T.master != nullptr) return T.master[i < n - 1 ? i : n - 1];
  const float p = static_cast<float>(T.period);
  if (i < n - 1) return static_cast<float>(i) * p / static_cast<float>(n - 1);
  return p;
}

double yp(int32_t i) { return T.slave[i < T.n - 1 ? i : T.n - 1]; }

// The point at or below x: -1 below the first, the last at or beyond it.
int32_t left(double x) {
  // Binary search on the ascending positions: x always lies at or above xp(lo) and below xp(hi). A
  // midpoint within kEps of x is taken as a hit, so a knot rounded to f32 still finds its point.
  const int32_t n = T.n;
  if (x < xp(0)) return -1;
  if (x >= xp(n - 1)) return n - 1;
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const double xm = xp(mid);
    if (std::fabs(x - xm) < kEps) return mid;
    if (x < xm) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

int32_t right(double x) {
  // Mirrors left(): -1 beyond the last point, the first point below the range, and the point
  // itself when x is on it.
  const int32_t n = T.n;
  if (x > xp(n - 1)) return -1;
  if (x < xp(0)) return 0;
  const int32_t l = left(x);
  if (std::fabs(x - xp(l)) < kEps) return l;
  return l + 1 < n - 1 ? l + 1 : n - 1;
}

// The nearer neighbour of x (the right one on equal distance).
int32_t nearest(double x) {
  const int32_t l = left(x), r = right(x);
  if (l < 0) return r;
  if (r < 0) return l;
  return std::fabs(x - xp(l)) < std::fabs(xp(r) - x) ? l : r;
}

// The slave value at x, linear between the points.
double value_at(double x) {
  // Outside the points the end values are held, with no extrapolation.
  const int32_t l = left(x);
  if (l < 0) return yp(0);
  if (l >= T.n - 1) return yp(T.n - 1);
  const double x0 = xp(l), x1 = xp(l + 1);
  return yp(l) + (yp(l + 1) - yp(l)) * (x - x0) / (x1 - x0);
}

double slope_at(double x) {
  // The slope over both neighbours of the nearest point, and one-sided at the first and last
  // point. With at least two ascending points the divisor is never 0.
  const int32_t j = nearest(x);
  const int32_t e = j + 1 < T.n ? j + 1 : j;
  const int32_t b = j > 0 ? j - 1 : 0;
  return (yp(e) - yp(b)) / (xp(e) - xp(b));
}

double curvature_at(double x) {
  // The change of slope over half the distance between the neighbours. For (0,0), (1,1), (2,4) the
  // slopes are 1 and 3 and the result is 2, the exact value for x squared. The end points give 0.
  const int32_t j = nearest(x);
  if (j <= 0 || j >= T.n - 1) return 0.0;
  const double sl = (yp(j - 1) - yp(j)) / (xp(j - 1) - xp(j));
  const double sr = (yp(j + 1) - yp(j)) / (xp(j + 1) - xp(j));
  return (sr - sl) / ((xp(j + 1) - xp(j - 1)) / 2);
}

// The straight distance between two points of the curve, so steep parts count as longer and
// receive more knots.
double arc_distance(double a, double b) {
  const double dy = value_at(b) - value_at(a);
  return std::sqrt((b - a) * (b - a) + dy * dy);
}

double full_distance() {
  double d = 0.0;
  for (int32_t i = 1; i < T.n; ++i) d += fctpDistance(xp(i - 1), xp(i));
  return d;
}

double power(double u, int e) {
  double p = 1.0;
  for (int i = 0; i < e; ++i) p *= u;
  return p;
}

double falling(int i, int q) {  // i! / (i - q)!
  double f = 1.0;
  for (int r = 0; r < q; ++r) f *= i - r;
  return f;
}

// Derivative of order q of interval j at local u.
double derivative(int32_t j, int q, double u) {
  if (q > T.degree) return 0.0;
  double v = 0.0;
  // Horner's scheme from the highest coefficient down. falling(i, q) is the factor left by
  // differentiating: for i = 4 and q = 2 it is 4 * 3 = 12.
  for (int i = 6; i >= q; --i) v = v * u + T.coef[j][i] * falling(i, q);
  return v;
}

double interval(int32_t j) { return static_cast<double>(T.knots[j + 1]) - T.knots[j]; }

// Subtracts from interval j the polynomial of degree 2m - 1 whose
// derivatives 0..m-1 are `start` at 0 and `end` at the interval's end.
uint16_t subtract_correction(int32_t j, int m, const double* start, const double* end) {
  // The correction has 2m coefficients, one for each condition at the two ends. It must fit the
  // degree limit, and m may not exceed the size of the local arrays.
  if (2 * m - 1 > T.degree || m > kOrders) return mcERR_CAM_GENERAL;
  const double h = interval(j);
  double c[2 * kOrders] = {};
  // At u = 0 only the term of order i is left in derivative i, so the lower half of the
  // coefficients follows directly. The upper half needs the equation system.
  for (int i = 0; i < m; ++i) c[i] = start[i] / falling(i, i);
  CMmaLinearEquationsInit(sys, m);
  for (int q = 0; q < m; ++q) {
    double rest = end[q];
    // The known lower terms go to the right-hand side, which leaves m equations for the m upper
    // coefficients. Rows and columns of the system count from 1.
    for (int i = q; i < m; ++i) rest -= c[i] * falling(i, q) * power(h, i - q);
    for (int i = m; i < 2 * m; ++i) CMmaSetCoefficient(sys, q + 1, i - m + 1, falling(i, q) * power(h, i - q));
    CMmaSetRightHandSide(sys, q + 1, rest);
  }
  if (CMmaCalculate(sys) == 0) return mcERR_CAM_CALCULATION;
  for (int i = m; i < 2 * m; ++i) c[i] = CMmaGetSolution(sys, i - m + 1);
  for (int i = 0; i < 2 * m; ++i) T.coef[j][i] = camCoefficient(T.coef[j][i] - c[i]);
  return 0;
}

// Sets derivative q at the profile's start (or end) to `wanted`, keeping
// every other derivative up to the curvature at both ends of the interval.
uint16_t adjust(bool at_end, int q, double wanted) {
  // Subtracts the difference between the actual and the wanted derivative: with a slope of 0.3 and
  // 0.1 wanted, 0.2 is taken away. The zeros in start and end keep the other conditions, so an end
  // set earlier stays put even if there is only one interval.
  if (T.k < 2 || 2 * q >= T.degree) return 0;
  const int32_t j = at_end ? T.k - 2 : 0;
  double start[kOrders] = {}, end[kOrders] = {};
  if (at_end) {
    end[q] = derivative(j, q, interval(j)) - wanted;
  } else {
    start[q] = derivative(j, q, 0.0) - wanted;
  }
  return subtract_correction(j, kOrders, start, end);
}

void set_coefficients(int32_t j, const double* a, int count) {
  for (int i = 0; i < 7; ++i) T.coef[j][i] = i < count ? camCoefficient(a[i]) : 0.0f;
}

// Solves for the slopes at the knots and turns them into one cubic per interval. The inner rows
// ask for equal curvature on both sides of a knot; the first and last row fix the end slopes to
// those of the chords.
uint16_t method_spline() {
  const int32_t k = T.k;
  if (k < 3) return mcERR_CAM_FEW_POINTS;
  double y[kKnotsMax];
  for (int32_t i = 0; i < k; ++i) y[i] = value_at(T.knots[i]);
  CMmaLinearEquationsInit(sys, k);
  CMmaSetCoefficient(sys, 1, 1, 1.0);
  CMmaSetRightHandSide(sys, 1, (y[1] - y[0]) / interval(0));
  CMmaSetCoefficient(sys, k, k, 1.0);
  CMmaSetRightHandSide(sys, k, (y[k - 1] - y[k - 2]) / interval(k - 2));
  for (int32_t i = 2; i <= k - 1; ++i) {
    const double h1 = interval(i - 2), h2 = interval(i - 1);
    CMmaSetCoefficient(sys, i, i - 1, 1 / h1);
    CMmaSetCoefficient(sys, i, i, 2 * (1 / h1 + 1 / h2));
    CMmaSetCoefficient(sys, i, i + 1, 1 / h2);
    CMmaSetRightHandSide(sys, i, 3 * ((y[i - 1] - y[i - 2]) / (h1 * h1) + (y[i] - y[i - 1]) / (h2 * h2)));
  }
  if (CMmaCalculate(sys) == 0) return mcERR_CAM_CALCULATION;
  for (int32_t j = 0; j + 1 < k; ++j) {
    const double h = interval(j);
    const double sa = CMmaGetSolution(sys, j + 1), sb = CMmaGetSolution(sys, j + 2);
    const double f = (y[j + 1] - y[j]) / h;
    // The cubic through both values with slopes sa and sb. For h = 1, values 0 and 1 and both
    // slopes 1, the last two coefficients are 0 and a straight line remains.
    const double a[4] = {y[j], sa, (3 * f - 2 * sa - sb) / h, (sa - 2 * f + sb) / (h * h)};
    set_coefficients(j, a, 4);
  }
  return 0;
}

// Builds one polynomial of degree 5 per interval from value, slope and curvature at both knots.
// Neighbouring intervals use the same numbers at their common knot, so they join without an
// equation system.
uint16_t method_hermite() {
  const int32_t k = T.k;
  if (T.degree <= 4 || k < 2) return mcERR_CAM_GENERAL;
  double y[kKnotsMax], s[kKnotsMax], c[kKnotsMax];
  for (int32_t i = 0; i < k; ++i) {
    const double x = T.knots[i];
    y[i] = value_at(x);
    s[i] = slope_at(x);
    if (T.curvature == 0) {
      c[i] = 0.0;
    } else if (i == 0) {
      c[i] = curvature_at(x);
    } else {
      const double prev = T.knots[i - 1];
      const double next = i == k - 1 ? x : static_cast<double>(T.knots[i + 1]);
      // Averages the curvature at the knot and a quarter of the way to each neighbour, which
      // smooths the estimate. At the last knot the missing right neighbour is replaced by the knot
      // itself.
      c[i] = (curvature_at((3 * x + prev) / 4) + curvature_at(x) + curvature_at((3 * x + next) / 4)) / 3;
    }
  }
  for (int32_t j = 0; j + 1 < k; ++j) {
    const double h = interval(j), h2 = h * h, h3 = h2 * h, h4 = h3 * h, h5 = h4 * h;
    const double d = y[j + 1] - y[j];
    const double s0 = s[j], s1 = s[j + 1], c0 = c[j], c1 = c[j + 1];
    const double a[6] = {y[j],
                         s0,
                         c0 / 2,
                         10 * d / h3 - (6 * s0 + 4 * s1) / h2 + (c1 - 3 * c0) / (2 * h),
                         -15 * d / h4 + (8 * s0 + 7 * s1) / h3 + (3 * c0 - 2 * c1) / (2 * h2),
                         6 * d / h5 - 3 * (s0 + s1) / h4 + (c1 - c0) / (2 * h3)};
    set_coefficients(j, a, 6);
  }
  return 0;
}

uint16_t method_best_fit() {
  const int32_t k = T.k, n = T.n;
  if (T.degree + 1 < 2 * T.order || k < 2) return mcERR_CAM_GENERAL;
  // A fit of degree d needs at least d + 1 points, so a short table lowers the degree.
  const int32_t d = T.degree < n - 1 ? T.degree : n - 1;
  for (int32_t j = 0; j + 1 < k; ++j) {
    // The points used reach about a fifth into the neighbouring intervals, so adjacent fits share
    // data. With knots at points 10 and 20, the interval from 20 on starts at 0.8 * 20 + 0.2 * 10
    // = 18. The 0.5 rounds to the nearest index.
    int32_t b = j == 0 ? nearest(T.knots[0])
                       : static_cast<int32_t>(0.5 + 0.8 * nearest(T.knots[j]) + 0.2 * nearest(T.knots[j - 1]));
    int32_t f = j == k - 2 ? nearest(T.knots[k - 1])
                           : static_cast<int32_t>(0.5 + 0.8 * nearest(T.knots[j + 1]) + 0.2 * nearest(T.knots[j + 2]));
    // Too few points for the degree: the range is widened on both sides. With d = 5 and f - b = 2,
    // three more are needed, one below and two above. At an end of the table the range is shifted
    // inwards instead.
    if (f - b < d) {
      const int32_t g = d - (f - b);
      b -= g / 2;
      f += g - g / 2;
      if (b < 0) {
        b = 0;
        f = d;
      }
      if (f > n - 1) {
        f = n - 1;
        b = n - 1 - d;
      }
      if (f - b != d) return mcERR_CAM_GENERAL;
    }
    if (b < 0 || b > f || f >= n) return mcERR_CAM_CALCULATION;
    // The normal equations in u = x - knot j.
    double sums[13] = {}, rhs[7] = {};
    for (int32_t l = b; l <= f; ++l) {
      const double u = xp(l) - T.knots[j], y = yp(l);
      double p = 1.0;
      // The matrix needs power sums up to 2d, 13 of them for degree 6, because its element in row
      // r and column c is the sum of order r + c.
      for (int32_t e = 0; e <= 2 * d; ++e) {
        sums[e] += p;
        if (e <= d) rhs[e] += y * p;
        p *= u;
      }
    }
    CMmaLinearEquationsInit(sys, d + 1);
    for (int32_t r = 0; r <= d; ++r) {
      for (int32_t c = 0; c <= d; ++c) CMmaSetCoefficient(sys, r + 1, c + 1, sums[r + c]);
      CMmaSetRightHandSide(sys, r + 1, rhs[r]);
    }
    if (CMmaCalculate(sys) == 0) return mcERR_CAM_CALCULATION;
    double a[7] = {};
    for (int32_t c = 0; c <= d; ++c) a[c] = CMmaGetSolution(sys, c + 1);
    set_coefficients(j, a, d + 1);
  }
  // Blending, from the last interval down: each inner knot gets the mean of
  // the two fitted values, slopes and curvatures, and both sides meet there.
  for (int32_t j = k - 2; j >= 0; --j) {
    double l[kOrders] = {}, r[kOrders] = {};
    for (int q = 0; q < kOrders; ++q) {
      // Half the difference brings this side to the mean: with 2.4 here and 2.0 on the left, 0.2
      // is subtracted and 2.2 remains.
      if (j > 0) l[q] = (derivative(j, q, 0.0) - derivative(j - 1, q, interval(j - 1))) / 2;
      // The right neighbour has already been moved to the mean, so the full difference is taken.
      // In the example the 2.0 is corrected by -0.2 and also becomes 2.2. This is why the loop
      // must run downwards.
      if (j < k - 2) r[q] = derivative(j, q, interval(j)) - derivative(j + 1, q, 0.0);
    }
    const uint16_t e = subtract_correction(j, kOrders, l, r);
    if (e != 0) return e;
  }
  return 0;
}

void select_knots() {
  const int32_t n = T.n, m = T.max_polys;
  // If there are no more points than knots allowed, each point becomes a knot and no choice is
  // needed.
  if (n <= m + 1) {
    for (int32_t i = 0; i < n; ++i) T.knots[i] = static_cast<float>(xp(i));
    T.k = static_cast<uint8_t>(n);
    return;
  }
  const double step = fctpGetFullDistance() / m;
  T.knots[0] = static_cast<float>(xp(0));
  int32_t placed = 1;
  double sum = 0.0;
  for (int32_t j = 1; j < n && placed < m + 1; ++j) {
    sum += fctpDistance(xp(j - 1), xp(j));
    // A knot goes to the first point at which the travelled distance reaches the next multiple of
    // step. For a length of 100 and 4 intervals these are 25, 50, 75 and 100. One point takes at
    // most one knot, even if it passes several multiples.
    if (sum >= placed * step - kEps) T.knots[placed++] = static_cast<float>(xp(j));
  }
  const float last = static_cast<float>(xp(n - 1));
  // The profile has to end at the last point. If all knots are used up, the last one is moved
  // there; otherwise one is added.
  if (last > T.knots[placed - 1]) {
    if (placed == m + 1) {
      T.knots[placed - 1] = last;
    } else {
      T.knots[placed++] = last;
    }
  }
  T.k = static_cast<uint8_t>(placed);
}

uint16_t entry_checks(const float* master, const float* slave, uint16_t n, const CamPointsOptions* o,
                      const CamPolyData* profile) {
  if (n < 2) return mcERR_CAM_FEW_POINTS;
  if (o == nullptr) return mcERR_DATA_ADDRESS;
  if (master == nullptr) {
    if (o->MasterPeriod == 0) return mcERR_CAM_PERIOD_ZERO;
    if (o->MasterPeriod < 0) return mcERR_CAM_NOT_MONOTONIC;
  } else {
    // The negated comparisons here and below also refuse a NaN.
    if (!(std::fabs(master[0]) < kEps)) return mcERR_CAM_FIRST_POINT;
    const float last = master[n - 1];
    // The last position becomes the integer master period, so it must be a whole number that fits
    // 32 signed bits.
    if (!(std::fabs(last - std::trunc(last)) < kEps) || !(last < 2147483648.0f)) return mcERR_CAM_LAST_POSITION;
    for (int32_t i = 1; i < n; ++i) {
      if (!(master[i] - master[i - 1] >= kEps)) return mcERR_CAM_NOT_MONOTONIC;  // NaN too
    }
  }
  if (slave == nullptr || profile == nullptr) return mcERR_DATA_ADDRESS;
  if (o->InterpolationMode > camIP_BEST_FIT_6) return mcERR_CAM_INTERPOLATION;
  if (o->MaxPolynomials > kCamPolyMax) return mcERR_CAM_TOO_MANY_POLYS;
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(slave[i])) return mcERR_CAM_BOUNDARY;
  }
  // A cyclic profile derives its end conditions from the curve itself, so the four boundary
  // options are not looked at.
  if (o->Cyclic != 1 && !(std::isfinite(o->StartSlope) && std::isfinite(o->StartCurvature) &&
                          std::isfinite(o->EndSlope) && std::isfinite(o->EndCurvature))) {
    return mcERR_CAM_BOUNDARY;
  }
  return 0;
}

uint16_t calculate(const float* master, const float* slave, uint16_t n, const CamPointsOptions& o,
                   CamPolyData* profile) {
  // The workspace for this calculation.
  const uint8_t mode = o.InterpolationMode;
  fctpInterpolImpl = mode <= camIP_SPLINE ? &method_spline
                     : mode <= camIP_SLOPE_CURVATURE ? &method_hermite
                                                     : &method_best_fit;
  fctpDistance = &arc_distance;
  fctpGetFullDistance = &full_distance;
  std::memset(&T, 0, sizeof T);
  T.master = master;
  T.slave = slave;
  T.n = n;
  T.period = o.MasterPeriod;
  // The splines get limit 5 although their cubics need only 3: adjusting the ends adds a
  // correction of degree 5.
  T.degree = mode == camIP_BEST_FIT_6 ? 6 : 5;
  T.order = kOrders;
  T.curvature = mode == camIP_SLOPE_CURVATURE ? 1 : 0;
  if (T.degree > 6 || T.n < 2 || T.slave == nullptr || sys == nullptr) return mcERR_CAM_GENERAL;
  T.max_polys = o.MaxPolynomials == 0 ? static_cast<uint8_t>(kCamPolyMax) : o.MaxPolynomials;

  select_knots();
  if (T.k < 2) return mcERR_CAM_GENERAL;
  uint16_t e = fctpInterpolImpl();
  if (e != 0) return e;

  // The ends.
  if (o.Cyclic == 1) {
    for (int q = 1; q <= 2; ++q) {
      // Both ends get the mean of their derivatives, so the profile repeats without a jump: 0.2
      // and 0.4 both become 0.3. The mean is taken before either end is changed.
      const double w = (derivative(0, q, 0.0) + derivative(T.k - 2, q, interval(T.k - 2))) / 2;
      e = adjust(false, q, w);
      if (e == 0) e = adjust(true, q, w);
      if (e != 0) return e;
    }
  } else {
    const double wanted[4] = {o.StartSlope, o.StartCurvature, o.EndSlope, o.EndCurvature};
    for (int a = 0; a < 4; ++a) {
      // Order of the four values: a = 0 and 1 are slope and curvature at the start, 2 and 3 the
      // same at the end.
      e = adjust(a >= 2, 1 + a % 2, wanted[a]);
      if (e != 0) return e;
    }
  }

  const int32_t count = T.k - 1;
  for (int32_t i = 0; i < count; ++i) {
    CamPoly& p = profile->poly[i];
    for (int c = 0; c < 7; ++c) {
      if (std::isnan(T.coef[i][c])) return mcERR_CAM_CALCULATION;
      p.a[c] = T.coef[i][c];
    }
    p.x_end = T.knots[i + 1];
    p.reserved = 0;
  }
  profile->poly[0].a[0] = slave[0];
  // In f32, as the positions are: a first master a little above 0 does not
  // take the period below the last polynomial's end.
  const float span = static_cast<float>(xp(n - 1)) - static_cast<float>(xp(0));
  const double mp = std::trunc(static_cast<double>(span));
  // The slave period is a whole number, rounded from the difference between the last and first
  // slave value.
  const double sp = std::round(static_cast<double>(slave[n - 1]) - slave[0]);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (!(mp <= kMax) || !(std::fabs(sp) <= kMax)) return mcERR_CAM_LAST_POSITION;
  profile->x_period = static_cast<int32_t>(mp);
  profile->y_period = static_cast<int32_t>(sp);
  // Set last, after the checks that can still fail. The caller may use the profile only when the
  // result is 0, because polynomials may have been written before an error.
  profile->poly_count = count;
  return 0;
}

}  // namespace

uint16_t CalculateCamFromPoints(const float* master, const float* slave, uint16_t n,
                                const CamPointsOptions* options, CamPolyData* profile) {
  const uint16_t e = entry_checks(master, slave, n, options, profile);
  if (e != 0) return e;
  // The equation system belongs to the library's globals and is fetched for each calculation.
  // calculate() refuses to run if there is none.
  sys = mcEquSys(globals().mc_list);
  return calculate(master, slave, n, *options, profile);
}

}  // namespace mc
