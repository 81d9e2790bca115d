// A cam profile from a list of sections (see mc_cam_sections.h).
#include "mc_cam_sections.h"

#include <cmath>
#include <limits>

#include "mc_frame.h"

namespace mc {

// Builds a cam profile by walking a list of points and turning each pair of neighbours into
// polynomials by the motion law of the first of the two. The entry point hands over to calculate,
// which classes the section by its boundary derivatives, looks up the piece count and calls one
// law function. Except for line, parabola and quintic, a law is evaluated on 0..1 at a few knots,
// which quintics then join. Each section starts where the previous one ended and appends its
// pieces to the same array; the profile's header is written last, once every check has passed.
float camCoefficient(double c) {
  constexpr double kFltMin = 1.1754943508222875e-38;
  constexpr double kFltMax = 3.4028234663852886e38;
  // A value that is not a number fails all three comparisons and passes through unchanged;
  // calculate relies on this to find and refuse it. An infinity becomes the largest f32.
  if (std::fabs(c) < kFltMin) return 0.0f;
  if (c > kFltMax) c = kFltMax;
  if (c < -kFltMax) c = -kFltMax;
  return static_cast<float>(c);
}

namespace {

constexpr float kEps = 1.1920929e-7f;         // 2^-23
constexpr float kRatioMax = 0.99999988f;      // the f32 just below 1
constexpr double kPi = 3.14159265358979323846;

// Pieces per section: the row is the boundary class computed in calculate, the column the law's
// number. 0 means that the law cannot meet these boundary conditions. Each other entry must equal
// the number of pieces the law function writes, because calculate reserves room and advances by
// it.
constexpr uint16_t kNumPoly[16][9] = {
    {0, 1, 2, 4, 1, 4, 10, 6, 0},  // 0
    {0, 0, 0, 0, 1, 0, 0, 8, 0},   // 1
    {0, 0, 0, 0, 1, 0, 8, 0, 6},   // 2
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 3
    {0, 0, 0, 0, 1, 0, 0, 8, 0},   // 4
    {0, 1, 0, 0, 1, 0, 0, 8, 0},   // 5
    {0, 0, 0, 0, 1, 0, 0, 0, 6},   // 6
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 7
    {0, 0, 0, 0, 1, 0, 8, 0, 6},   // 8
    {0, 0, 0, 0, 1, 0, 0, 0, 6},   // 9
    {0, 0, 0, 4, 1, 0, 0, 0, 0},   // 10
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 11
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 12
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 13
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 14
    {0, 0, 0, 0, 1, 0, 0, 0, 0},   // 15
};

float f32(double v) { return static_cast<float>(v); }

// Sine and cosine of an angle rounded to f32 first.
double sn(double angle) { return std::sin(static_cast<double>(f32(angle))); }
double cs(double angle) { return std::cos(static_cast<double>(f32(angle))); }

// The section being built.
struct Section {
  uint16_t cls;
  uint16_t n;
  uint16_t first;
  // Boundary values in profile units; the fields ending in n further down are the same derivatives
  // scaled to a section that runs from 0 to 1 in both directions.
  float xs, xe, ys, ye, s1, e1, s2, e2;
  float lambda;
  float param;  // always 1
  float dx, dy, s1n, e1n, s2n, e2n;
};

// A boundary record: position, slope, curvature.
struct Knot {
  float x, y, v, a;
};

// Normalised law value at t: Y, dY/dt, d2Y/dt2.
struct Nv {
  double y, v, a;
};

float coefficient(double c) { return camCoefficient(c); }

// The quintic from `s` to `e` matching value, slope and curvature at both.
CamPoly calc_poly(const Knot& s, const Knot& e) {
  const double h = f32(static_cast<double>(e.x) - s.x);
  const double vs = s.v, as = s.a, ve = e.v, ae = e.a;
  // r, u and w are what the start's own parabola leaves open at the end in value, slope and half
  // the curvature; a3 to a5 close these gaps. From rest to rest over h = 10 with a rise of 10, r =
  // 10 gives a3 = 0.1, a4 = -0.015, a5 = 0.0006, and 100 - 150 + 60 = 10 at the end.
  const double r = (static_cast<double>(e.y) - s.y) - vs * h - (as / 2) * h * h;
  const double u = (ve - vs) - as * h;
  const double w = (ae - as) / 2;
  const double h2 = h * h, h3 = h2 * h, h4 = h3 * h, h5 = h4 * h;
  CamPoly p{};
  p.a[0] = coefficient(s.y);
  p.a[1] = coefficient(vs);
  p.a[2] = coefficient(as / 2);
  p.a[3] = coefficient(10 * r / h3 - 4 * u / h2 + w / h);
  p.a[4] = coefficient(-15 * r / h4 + 7 * u / h3 - (ae - as) / h2);
  p.a[5] = coefficient(6 * r / h5 - 3 * u / h4 + w / h3);
  p.x_end = e.x;
  p.reserved = 0;
  return p;
}

// The boundary record of normalised knot t. The section's own ends keep its
// boundary positions exactly, so that sections join without a gap.
Knot knot(const Section& s, double t, const Nv& v, bool first, bool last) {
  const double dx = s.dx, dy = s.dy;
  Knot k{};
  k.x = first ? s.xs : (last ? s.xe : f32(s.xs + dx * t));
  k.y = first ? s.ys : (last ? s.ye : f32(s.ys + dy * v.y));
  // Chain rule back to profile units: with dx = 100 and dy = 50 a normalised slope of 2 becomes 1,
  // and a normalised curvature of 8 becomes 0.04.
  k.v = f32(dy / dx * v.v);
  k.a = f32(dy / (dx * dx) * v.a);
  return k;
}

// The symmetric law's split at lambda: G on [0, 1] through (1/2, 1/2).
template <class G>
Nv split(double t, double lambda, G g) {
  // Each side stretches one half of G: t = lambda maps to u = 1/2 and gives the value lambda. The
  // factor 2 * lambda cancels in the slope, so the slope is continuous at the split for every
  // ratio, while the curvature scales with 1 / (2 * lambda) on the left and 1 / (2 * (1 - lambda))
  // on the right.
  if (t < lambda) {
    const double u = f32(t / (2 * lambda));
    const Nv r = g(u);
    return {2 * lambda * r.y, r.v, r.a / (2 * lambda)};
  }
  const double u = f32((t - lambda) / (2 * (1 - lambda)) + 0.5);
  const Nv r = g(u);
  return {lambda + 2 * (1 - lambda) * (r.y - 0.5), r.v, r.a / (2 * (1 - lambda))};
}

Nv cycloid(double u) {
  return {u - sn(2 * kPi * u) / (2 * kPi), 1 - cs(2 * kPi * u), 2 * kPi * sn(2 * kPi * u)};
}

constexpr double kKm = 4.888123762813258;   // 8 pi / (2 + pi)
constexpr double kC0 = 0.03719459775746673;

// Acceleration rises as a sine to kKm at u = 1/8, stays there until 3/8 and falls through 0 at 1/2
// to -kKm at 5/8. The formulas hold only up to 5/8; trapezoid takes the rest by point symmetry
// about (1/2, 1/2).
Nv trapezoid_half(double u) {
  const double k = 2 / (2 + kPi);
  if (u < 0.125) return {k * (u - sn(4 * kPi * u) / (4 * kPi)), k * (1 - cs(4 * kPi * u)), kKm * sn(4 * kPi * u)};
  if (u < 0.375) return {(4 * kPi * u * u - (kPi - 2) * u + kC0) / (2 + kPi), (2 - kPi + 8 * kPi * u) / (2 + kPi), kKm};
  const double a = 4 * kPi * (u - 0.25);
  return {k * ((1 + kPi) * u - sn(a) / (4 * kPi) - kPi / 4), k * (1 + kPi - cs(a)), kKm * sn(a)};
}

Nv trapezoid(double u) {
  if (u < 0.625) return trapezoid_half(u);
  const Nv m = trapezoid_half(1 - u);
  return {1 - m.y, m.v, -m.a};
}

// The rest-to-reversal law of the trapezoid (ends at 1 with velocity 0 and
// acceleration kc).
struct Reversal {
  // Acceleration climbs to k2 by lambda / 4, holds until 3 * lambda / 4, is 0 at lambda, reaches
  // kc at (1 + 3 * lambda) / 4 and stays there to the end. kc must be negative: only then does the
  // last branch give 1 at t = 1.
  double lambda, kc, k2;
  Nv at(double t) const {
    const double l = lambda, L = l / (2 * kPi);
    if (t < l / 4) {
      const double th = 2 * kPi * t / l;
      return {k2 * L * (t - L * sn(th)), k2 * L * (1 - cs(th)), k2 * sn(th)};
    }
    if (t < 3 * l / 4) {
      return {k2 * (t * L + (t - l / 4) * (t - l / 4) / 2 - L * L), k2 * (t - l / 4 + L), k2};
    }
    if (t < l) {
      const double th = 2 * kPi * t / l - 3 * kPi / 2;
      return {k2 * L * (t * (kPi + 1) - l * kPi / 2 - L * cs(th)), k2 * L * (sn(th) + kPi + 1), k2 * cs(th)};
    }
    if (t < (1 + 3 * l) / 4) {
      const double th = 2 * kPi * (t - l) / (1 - l), M = (1 - l) / (2 * kPi);
      return {kc * M * (1.8561944901923448 * l - (3 * kPi / 2) * t - M * sn(th)), -kc * M * (cs(th) + 3 * kPi / 2),
              kc * sn(th)};
    }
    return {kc * ((t - 1) * (t - 1) / 2 - 1 / std::fabs(kc)), kc * (t - 1), kc};
  }
};

constexpr double kC = 0.4316901138162093;  // 3/4 - 1/pi

struct ModSine {
  // s1n and e1n are the end slopes. Acceleration is 0 at 0, lambda and 1, with its peaks k1 at
  // lambda / 4 and p at (3 + lambda) / 4; uu and d are the velocity amplitudes that belong to k1
  // and p.
  double lambda, s1n, e1n, p, k1, uu, d;
  Nv at(double t) const {
    const double l = lambda;
    if (t < l / 4) {
      const double th = 2 * kPi * t / l;
      return {s1n * t + uu * (t - (l / (2 * kPi)) * sn(th)), s1n + uu * (1 - cs(th)), k1 * sn(th)};
    }
    if (t < l) {
      const double th = 2 * kPi * (t + l / 2) / (3 * l);
      return {s1n * t + uu * (t - (9 * l / (2 * kPi)) * sn(th) + 4 * l / kPi), s1n + uu * (1 - 3 * cs(th)),
              k1 * sn(th)};
    }
    if (t < (3 + l) / 4) {
      const double th = 2 * kPi * (t + (3 - 5 * l) / 2) / (3 * (1 - l));
      return {e1n * t + d * (t - (9 * (1 - l) / (2 * kPi)) * sn(th) + 4 * l / kPi) + kC * l * (s1n - e1n),
              e1n + d * (1 - 3 * cs(th)), -p * sn(th)};
    }
    const double th = 2 * kPi * (t - l) / (1 - l);
    return {1 + d * (t - ((1 - l) / (2 * kPi)) * sn(th) - 1) + e1n * (t - 1), e1n + d * (1 - cs(th)), -p * sn(th)};
  }
};

struct Harmonic {
  // w is the slope at the end without reversal, h the acceleration at the reversal, where the
  // slope is 0. The formulas run towards the reversal; a mirrored law is read at 1 - t, with value
  // and acceleration flipped. They divide by |k1|, so k1 must not be 0.
  double lambda, w, h, k1;
  bool mirrored;
  Nv at(double t) const {
    const double l = lambda, u = mirrored ? 1 - t : t;
    Nv r{};
    if (u < l / 4) {
      const double th = 2 * kPi * u / l;
      r = {k1 * (w * u / std::fabs(k1) + (l / (2 * kPi)) * (u - (l / (2 * kPi)) * sn(th))),
           k1 * (w / std::fabs(k1) + (l / (2 * kPi)) * (1 - cs(th))), k1 * sn(th)};
    } else if (u < l) {
      const double th = 2 * kPi * (u - l / 4) / (3 * l);
      r = {k1 * (w * u / std::fabs(k1) + (l / (2 * kPi)) * (u - (9 * l / (2 * kPi)) * cs(th) + 4 * l / kPi)),
           k1 * (w / std::fabs(k1) + (l / (2 * kPi)) * (1 + 3 * sn(th))), k1 * cs(th)};
    } else {
      const double th = kPi * (u - l) / (2 * (1 - l));
      const double sh = h < 0 ? -1.0 : (h > 0 ? 1.0 : 0.0);
      r = {-l * w * sh * (3 * kPi - 4) / (4 * kPi) - ((1 - l) * h / (kPi * kPi)) * (l * (kPi + 4) / 2 + 4 * (1 - l) * sn(th)),
           -(2 * (1 - l) * h / kPi) * cs(th), h * sn(th)};
    }
    if (mirrored) return {1 - r.y, r.v, -r.a};
    return r;
  }
};

// Writes the section's pieces from its knots through `law`.
template <class Law>
void write_pieces(const Section& s, const double* t, int count, Law law, CamPoly* out) {
  // Neighbouring pieces share one evaluated knot, so value, slope and curvature carry over from
  // piece to piece. The law's acceleration must therefore be continuous at the knots. count knots
  // give count - 1 pieces.
  Knot prev = knot(s, t[0], law(t[0]), true, false);
  for (int j = 1; j < count; ++j) {
    const Knot next = knot(s, t[j], law(t[j]), false, j == count - 1);
    out[s.first + j - 1] = calc_poly(prev, next);
    prev = next;
  }
}

// The turning ratio of a section from its start point's turning point; 0.5
// for a turning point 0.
uint16_t turning_ratio(const CamSectionPoint& start, const Section& s, float* lambda) {
  const float tp = start.TurningPoint;
  if (tp == 0.0f) {
    *lambda = 0.5f;
    return 0;
  }
  // The bounds are summed in double: in f32 the margin vanishes beside a
  // position of 1 or more, and a turning point on the section's boundary
  // would pass with a ratio of 0 or 1.
  const double d = kEps;
  // The start point's Relative flag also governs its turning point. In a section from 100 to 150,
  // a relative 20 and an absolute 120 both give the ratio 0.4. The negated comparisons also refuse
  // a turning point that is not a number, which finite_point does not look at.
  if (start.Relative != 0) {
    if (!(d <= tp && tp + d <= s.dx)) return mcERR_CAM_TURNING_POINT;
    *lambda = tp / s.dx;
  } else {
    if (!(s.xs + d <= tp && tp <= s.xe - d)) return mcERR_CAM_TURNING_POINT;
    *lambda = (tp - s.xs) / s.dx;
  }
  return 0;
}

bool ratio_ok(double lambda) { return lambda > kEps && lambda < kRatioMax; }

// A section from rest to a reversal (or its mirror) takes its ratio from
// its turning point; without one the law's own formula takes it from the
// boundary acceleration at the reversal (the end's below 0, the mirror's
// start above 0), whose magnitude goes to *x. 0 or the error.
uint16_t reversal_input(const CamSectionPoint& start, Section& s, bool mirrored, double* x) {
  if (start.TurningPoint != 0.0f) {
    if (const uint16_t e = turning_ratio(start, s, &s.lambda)) return e;
    // The mirrored laws count their ratio from the section's end, the turning point counts from
    // its start: 0.4 becomes 0.6.
    if (mirrored) s.lambda = 1 - s.lambda;
    return 0;
  }
  // The normalised curvature is already divided by dy, so the same sign test serves rising and
  // falling sections.
  const float acc = mirrored ? s.s2n : -s.e2n;
  if (!(acc >= kEps)) return mcERR_CAM_BOUNDARY;
  *x = std::fabs(acc);
  return 0;
}

uint16_t law_line(const Section& s, CamPoly* out) {
  // With slopes given at both ends, a line fits only if each equals its own gradient, which is 1
  // after scaling: a rise of 50 over 100 needs the slope 0.5.
  if (s.cls == 5 && !(std::fabs(static_cast<double>(s.s1n) - 1) <= kEps &&
                      std::fabs(static_cast<double>(s.e1n) - 1) <= kEps)) {
    return mcERR_CAM_BOUNDARY;
  }
  CamPoly p{};
  p.a[0] = s.ys;
  p.a[1] = coefficient((static_cast<double>(s.ye) - s.ys) / s.dx);
  p.x_end = s.xe;
  out[s.first] = p;
  return 0;
}

uint16_t law_parabola(const CamSectionPoint& start, Section& s, CamPoly* out) {
  if (const uint16_t e = turning_ratio(start, s, &s.lambda)) return e;
  const double l = s.lambda;
  auto law = [l](double t) -> Nv {
    if (t < l) return {t * t / l, 2 * t / l, 2 / l};
    return {1 - (1 - t) * (1 - t) / (1 - l), 2 * (1 - t) / (1 - l), -2 / (1 - l)};
  };
  const double t[3] = {0, l, 1};
  for (int j = 0; j < 2; ++j) {
    // The acceleration jumps at the turning point from 2 / l to -2 / (1 - l), so write_pieces with
    // its shared knots cannot be used. Each piece takes its coefficients from its start knot
    // alone, where law(l) already gives the right-hand side; from the end knot only x is used.
    const Knot k = knot(s, t[j], law(t[j]), j == 0, false);
    const Knot e = knot(s, t[j + 1], law(t[j + 1]), false, j == 1);
    CamPoly p{};
    p.a[0] = coefficient(k.y);
    p.a[1] = coefficient(k.v);
    p.a[2] = coefficient(static_cast<double>(k.a) / 2);
    p.x_end = e.x;
    out[s.first + j] = p;
  }
  return 0;
}

uint16_t law_sine(const CamSectionPoint& start, Section& s, CamPoly* out) {
  if (s.cls == 10 && start.TurningPoint == 0.0f) {
    if (s.s2n < kEps) return mcERR_CAM_BOUNDARY;
    // Solves the law's starting acceleration pi^2 / (4 * lambda) for the ratio: a normalised start
    // curvature of 4.9348 gives 0.5.
    s.lambda = f32((kPi * kPi / 4) / s.s2n);
    if (!(s.lambda >= kEps && s.lambda <= kRatioMax)) return mcERR_CAM_BOUNDARY;
  } else if (const uint16_t e = turning_ratio(start, s, &s.lambda)) {
    return e;
  }
  const double l = s.lambda;
  auto law = [l](double t) -> Nv {
    if (t < l) {
      const double th = kPi * t / (2 * l);
      return {l * (1 - cs(th)), (kPi / 2) * sn(th), kPi * kPi / (4 * l) * cs(th)};
    }
    const double th = kPi * (t - l) / (2 * (1 - l));
    return {l + (1 - l) * sn(th), (kPi / 2) * cs(th), -kPi * kPi / (4 * (1 - l)) * sn(th)};
  };
  const double t[5] = {0, l / 2, l, (1 + l) / 2, 1};
  write_pieces(s, t, 5, law, out);
  return 0;
}

uint16_t law_quintic(const Section& s, CamPoly* out) {
  // Uses the given derivatives unscaled, so neither a turning ratio nor dy enters.
  out[s.first] = calc_poly(Knot{s.xs, s.ys, s.s1, s.s2}, Knot{s.xe, s.ye, s.e1, s.e2});
  return 0;
}

uint16_t law_inclined_sine(const CamSectionPoint& start, Section& s, CamPoly* out) {
  if (const uint16_t e = turning_ratio(start, s, &s.lambda)) return e;
  const double l = s.lambda;
  const double t[5] = {0, l / 2, l, (1 + l) / 2, 1};
  write_pieces(s, t, 5, [l](double x) { return split(x, l, cycloid); }, out);
  return 0;
}

uint16_t law_trapezoid(const CamSectionPoint& start, Section& s, CamPoly* out) {
  if (s.cls == 0) {
    if (const uint16_t e = turning_ratio(start, s, &s.lambda)) return e;
    const double l = s.lambda, m = 1 - l;
    // Knots stand at the joints of the law, and each sine stretch is halved, since a quintic only
    // approximates a sine. Constant acceleration needs just one piece. A ratio of 0.4 gives 0,
    // 0.05, 0.1, 0.3, 0.35, 0.4, 0.475, 0.55, 0.85, 0.925, 1.
    const double t[11] = {0, l / 8, l / 4, 3 * l / 4, 7 * l / 8, l, l + m / 8, l + m / 4, l + 3 * m / 4, l + 7 * m / 8, 1};
    write_pieces(s, t, 11, [l](double x) { return split(x, l, trapezoid); }, out);
    return 0;
  }
  // Classes 2 and 8: rest to reversal, or mirrored.
  const bool mirrored = s.cls == 8;
  double acc = 0.0;
  if (const uint16_t e = reversal_input(start, s, mirrored, &acc)) return e;
  if (start.TurningPoint == 0.0f) {
    // Inverts the formula for kc below, so that the acceleration at the reversal becomes the given
    // one: 4.2165 gives w = 39.11 and a ratio of 0.5. The test also refuses a w that is not a
    // number before the root is taken.
    const float w = 45.61292f - f32(8 + (15 - 32 / acc) * kPi * kPi) / 12.476072f;
    if (!(w >= kEps)) return mcERR_CAM_BOUNDARY;
    s.lambda = f32(6.7537336349487305 - std::sqrt(static_cast<double>(w)));
  }
  // A ratio outside (0, 1) has no pieces inside the section.
  if (!ratio_ok(s.lambda)) return mcERR_CAM_BOUNDARY;
  const double l = s.lambda;
  // This kc makes the closing parabola meet the piece before it at (1 + 3 * l) / 4, so that the
  // law ends at 1. k2 then makes the slopes on both sides of lambda equal; the two belong
  // together.
  const double kc = f32(-315.82734083485946 / (156.04406601634037 - 2 * l * 84.26006899544505 + l * l * 12.476071974549729));
  const double k2 = f32(kc * (3 * kPi + 2) * (-(1 - l) / l) / (2 * kPi + 4));
  const Reversal r{l, kc, k2};
  const double m = 1 - l;
  if (!mirrored) {
    const double t[9] = {0, l / 8, l / 4, 3 * l / 4, 7 * l / 8, l, l + m / 8, l + m / 4, 1};
    write_pieces(s, t, 9, [&r](double x) { return r.at(x); }, out);
  } else {
    // These are 1 minus the knots of the unmirrored case, in reverse order, so that they ascend
    // again.
    const double t[9] = {0, 3 * m / 4, 7 * m / 8, m, 1 - 7 * l / 8, 1 - 3 * l / 4, 1 - l / 4, 1 - l / 8, 1};
    write_pieces(s, t, 9, [&r](double x) {
      const Nv v = r.at(1 - x);
      return Nv{1 - v.y, v.v, -v.a};
    }, out);
  }
  return 0;
}

uint16_t law_mod_sine(const CamSectionPoint& start, Section& s, CamPoly* out) {
  if (const uint16_t e = turning_ratio(start, s, &s.lambda)) return e;
  const double l = s.lambda, s1n = s.s1n, e1n = s.e1n;
  // p closes the total rise to 1 and k1 makes the slopes meet at lambda, so p has to be found
  // first. With l = 0.5 and both end slopes 0, p = -5.528 and k1 = 5.528.
  const double p = f32(-2 * kPi * kPi * (1 - e1n - kC * l * (s1n - e1n)) / ((1 - l) * (kPi + 4)));
  const double k1 = f32((e1n - s1n) * kPi / (2 * l) - (1 - l) * p / l);
  const ModSine law{l, s1n, e1n, p, k1, l * k1 / (2 * kPi), -(1 - l) * p / (2 * kPi)};
  auto f = [&law](double x) { return law.at(x); };
  if (s.cls == 0) {
    const double t[7] = {0, l / 8, l / 4, l, (3 + l) / 4, (7 + l) / 8, 1};
    write_pieces(s, t, 7, f, out);
  } else {
    const double t[9] = {0, l / 8, l / 4, 5 * l / 8, l, (3 + 5 * l) / 8, (3 + l) / 4, (7 + l) / 8, 1};
    write_pieces(s, t, 9, f, out);
  }
  return 0;
}

uint16_t law_harmonic(const CamSectionPoint& start, Section& s, CamPoly* out) {
  const bool mirrored = s.cls == 8 || s.cls == 9;
  const double w = s.cls == 6 ? s.s1n : (s.cls == 9 ? s.e1n : 0.0);
  double acc = 0.0;
  if (const uint16_t e = reversal_input(start, s, mirrored, &acc)) return e;
  if (start.TurningPoint == 0.0f) {
    // Setting h to -acc gives a quadratic in the ratio, with roots l0 +- sqrt(q). For w = 0 and
    // acc = 5.2146 they are about 9.82 and 0.5; the first lies outside (0, 1), so the second is
    // taken.
    const double l0 = f32(((12 - kPi) - w * 2 * kPi * kPi / acc * (3 * kPi - 4) / (4 * kPi)) * 0.5 / (4 - kPi));
    const double q = f32(l0 * l0 - (8 - 2 * kPi * kPi / acc) / (4 - kPi));
    if (!(q >= kEps)) return mcERR_CAM_BOUNDARY;
    float l = f32(l0 + std::sqrt(q));
    if (!ratio_ok(l)) l = f32(l0 - std::sqrt(q));
    if (!ratio_ok(l)) return mcERR_CAM_BOUNDARY;
    s.lambda = l;
  }
  const double l = s.lambda;
  // Above this slope k1 would turn negative, that is, the section would have to brake before
  // lambda. For l = 0.5 the limit is 1.222.
  if (!ratio_ok(l) || kPi / (2 + l * (kPi - 2)) < w) return mcERR_CAM_BOUNDARY;
  // h closes the total rise to 1 for this ratio and slope; k1 then makes the slopes meet at
  // lambda.
  const double h = f32(-2 * kPi * kPi * (1 - kC * w * l) / ((1 - l) * (8 - (4 - kPi) * l)));
  const double k1 = f32((-(1 - l) * h - w * kPi / 2) / l);
  if (k1 == 0) return mcERR_CAM_BOUNDARY;
  const Harmonic law{l, w, h, k1, mirrored};
  auto f = [&law](double x) { return law.at(x); };
  if (!mirrored) {
    const double t[7] = {0, l / 8, l / 4, 5 * l / 8, l, (1 + l) / 2, 1};
    write_pieces(s, t, 7, f, out);
  } else {
    const double t[7] = {0, (1 - l) / 2, 1 - l, 1 - 5 * l / 8, 1 - l / 4, 1 - l / 8, 1};
    write_pieces(s, t, 7, f, out);
  }
  return 0;
}

bool finite_point(const CamSectionPoint& p) {
  return std::isfinite(p.MasterPos) && std::isfinite(p.SlavePos) && std::isfinite(p.FirstDerivative) &&
         std::isfinite(p.SecondDerivative);
}

uint16_t calculate(const CamSectionPoint* pts, CamPolyData* profile, uint16_t* index) {
  *index = 0;
  if (pts[0].MasterPos != 0.0f) return mcERR_CAM_FIRST_POINT;
  if (pts[0].Law == camLAW_END) return mcERR_CAM_FEW_POINTS;
  float xs = 0.0f, ys = pts[0].SlavePos;
  uint16_t count = 0;
  int32_t i = 0;
  // The list must hold an end mark or kCamSectionsMax + 1 points, because each section also reads
  // point i + 1. The end point still supplies position and derivatives to the last section.
  for (; i < kCamSectionsMax && pts[i].Law != camLAW_END; ++i) {
    *index = static_cast<uint16_t>(i);
    const CamSectionPoint& a = pts[i];
    const CamSectionPoint& b = pts[i + 1];
    if (a.Law > camLAW_HARMONIC) return mcERR_CAM_SECTION_LAW;
    if (!finite_point(a) || !finite_point(b)) return mcERR_CAM_BOUNDARY;
    float xe, ye;
    // A relative point adds to the end of the previous section, an absolute one replaces it: after
    // 100, a relative 50 and an absolute 150 are the same.
    if (b.Relative != 0) {
      if (!(b.MasterPos > kEps)) return mcERR_CAM_NOT_MONOTONIC;
      xe = xs + b.MasterPos;
      ye = ys + b.SlavePos;
    } else {
      if (!(xs + kEps < b.MasterPos)) return mcERR_CAM_NOT_MONOTONIC;
      xe = b.MasterPos;
      ye = b.SlavePos;
    }
    // A distance lost in the rounding of a large start leaves no section.
    if (!(xe > xs) || !std::isfinite(xe) || !std::isfinite(ye)) return mcERR_CAM_NOT_MONOTONIC;
    // The other laws scale by the rise, which must not vanish; line and quintic work from ys and
    // ye directly.
    if (std::fabs(ye - ys) < kEps && a.Law != camLAW_LINE && a.Law != camLAW_QUINTIC) return mcERR_CAM_EQUAL_SLAVE;
    // One bit per boundary derivative that is not 0. From rest to a point with only a curvature is
    // class 2; a slope at both ends is class 5.
    const uint16_t cls = static_cast<uint16_t>(8 * (a.SecondDerivative != 0.0f) + 4 * (a.FirstDerivative != 0.0f) +
                                               2 * (b.SecondDerivative != 0.0f) + (b.FirstDerivative != 0.0f));
    const uint16_t n = kNumPoly[cls][a.Law];
    if (n == 0) return mcERR_CAM_BOUNDARY;
    // Must come before the law is called: the law functions write from s.first on without checking
    // the array's end.
    if (count + n > kCamPolyMax) return mcERR_CAM_TOO_MANY_POLYS;
    Section s{};
    s.cls = cls;
    s.n = n;
    s.first = count;
    s.xs = xs;
    s.xe = xe;
    s.ys = ys;
    s.ye = ye;
    s.s1 = a.FirstDerivative;
    s.e1 = b.FirstDerivative;
    s.s2 = a.SecondDerivative;
    s.e2 = b.SecondDerivative;
    s.param = 1.0f;
    s.dx = xe - xs;
    s.dy = ye - ys;
    // Keeps the scaling below from dividing by 0. Only a line or a quintic gets here with so small
    // a rise.
    if (std::fabs(s.dy) < kEps) s.dy = 1.0f;
    s.s1n = s.s1 * s.dx / s.dy;
    s.e1n = s.e1 * s.dx / s.dy;
    s.s2n = s.s2 * s.dx * s.dx / s.dy;
    s.e2n = s.e2 * s.dx * s.dx / s.dy;
    if (!std::isfinite(s.s1n) || !std::isfinite(s.e1n) || !std::isfinite(s.s2n) || !std::isfinite(s.e2n)) {
      return mcERR_CAM_BOUNDARY;
    }
    uint16_t e = 0;
    switch (a.Law) {
      case camLAW_LINE: e = law_line(s, profile->poly); break;
      case camLAW_PARABOLA: e = law_parabola(a, s, profile->poly); break;
      case camLAW_SINE: e = law_sine(a, s, profile->poly); break;
      case camLAW_QUINTIC: e = law_quintic(s, profile->poly); break;
      case camLAW_INCLINED_SINE: e = law_inclined_sine(a, s, profile->poly); break;
      case camLAW_MOD_TRAPEZOID: e = law_trapezoid(a, s, profile->poly); break;
      case camLAW_MOD_SINE: e = law_mod_sine(a, s, profile->poly); break;
      default: e = law_harmonic(a, s, profile->poly); break;
    }
    if (e != 0) return e;
    // Derivatives too large for the section's scale overflow on the way and
    // leave coefficients that are not numbers: refused, never written as a
    // profile.
    for (uint16_t j = s.first; j < s.first + n; ++j) {
      for (const float c : profile->poly[j].a)
        if (std::isnan(c)) return mcERR_CAM_BOUNDARY;
    }
    count = static_cast<uint16_t>(count + n);
    xs = xe;
    ys = ye;
  }
  const CamSectionPoint& last = pts[i];
  *index = static_cast<uint16_t>(i);
  // From here on the last point is checked as the period, and an error carries its index. It must
  // be absolute, with a whole master position: 360 passes, 359.5 does not.
  if (last.Relative != 0) return mcERR_CAM_LAST_MODE;
  if (!(std::fabs(last.MasterPos - std::trunc(last.MasterPos)) <= kEps)) return mcERR_CAM_LAST_POSITION;
  // The slave period is the rise over the whole profile, not the last position: from 5 to 372.6 it
  // is 368.
  const double slave = std::round(static_cast<double>(last.SlavePos) - profile->poly[0].a[0]);
  // Both limits are tested before the casts, since converting a value outside int32_t is
  // undefined.
  if (!(std::fabs(slave) <= static_cast<double>(std::numeric_limits<int32_t>::max())) ||
      !(last.MasterPos < 2147483648.0f)) {  // the f32 of INT32_MAX is 2^31 itself
    return mcERR_CAM_LAST_POSITION;
  }
  // The header is written only here. After an error the polynomials may be partly overwritten,
  // while periods and count keep their old values.
  profile->x_period = static_cast<int32_t>(std::trunc(last.MasterPos));
  profile->y_period = static_cast<int32_t>(slave);
  profile->poly_count = count;
  *index = 0;
  return 0;
}

}  // namespace

uint16_t camSectionPolyCount(uint16_t boundary_class, uint16_t law) {
  // 0 stands both for arguments outside the table and for a law that does not allow the boundary
  // class.
  if (boundary_class > 15 || law > camLAW_HARMONIC) return 0;
  return kNumPoly[boundary_class][law];
}

void CalculateCamFromSections(const CamSectionPoint* points, CamPolyData* profile, CamCalcResult* result) {
  if (result == nullptr) return;
  uint16_t index = 0;
  // The index names the start point of the failing section, or the last point if the period was
  // refused; it is 0 for null arguments.
  const uint16_t e = (points == nullptr || profile == nullptr) ? static_cast<uint16_t>(mcERR_DATA_ADDRESS) : calculate(points, profile, &index);
  result->ErrorNumber = e;
  result->ErrorIndex = e == 0 ? 0 : index;
}

}  // namespace mc
