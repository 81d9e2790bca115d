// Compensation gears: the gear with a speed plateau, the speed change, and
// the limits of what a compensation can do.
#include "drive/motion/cam/compgear.h"

#include <cmath>

namespace drv {

namespace {

// The universal "non-zero" threshold of the firmware (2^-23), and its
// reciprocal.
constexpr float kEps = 1.1920929e-7f;
constexpr float kInvEps = 8388608.0f;

// One phase of constant jerk: its duration and the slave acceleration at its
// start and at its end.
struct JerkPhase {
  float t;   // s
  float c0;  // slave units/s²
  float c1;  // slave units/s²
};

// The phases as consecutive sections, starting at slave position 0 with
// speed vs (slave units/s), zero acceleration, and the master at speed vm;
// the slave position reached at the end. A duration below 0 (left by
// rounding) counts as 0. A phase without duration keeps the acceleration
// reached: a step of the acceleration (a phase of constant acceleration
// without jerk phases) takes effect where the next phase with a duration
// starts, so that sections of no length carry no acceleration of their own.
float build_sections(const JerkPhase* phases, unsigned count, float vs, float vm,
                     CamPoly* sections) {
  const float vm2 = vm * vm;
  const float vm3 = vm2 * vm;
  float y = 0.0f;        // slave units
  float w = vs;          // slave units/s
  float reached = 0.0f;  // slave units/s²
  float elapsed = 0.0f;  // s
  for (unsigned i = 0; i < count; ++i) {
    const float t = std::fmax(phases[i].t, 0.0f);
    const float c = t > 0.0f ? phases[i].c0 : reached;
    const float jerk = t > 0.0f ? (phases[i].c1 - c) / t : 0.0f;  // slave units/s³
    if (t > 0.0f) reached = phases[i].c1;
    CamPoly& p = sections[i];
    p = CamPoly{};
    p.a[0] = y;
    p.a[1] = w / vm;
    p.a[2] = c / (2.0f * vm2);
    p.a[3] = jerk / (6.0f * vm3);
    elapsed += t;
    p.x_end = vm * elapsed;
    y += t * (w + t * (0.5f * c + t * (jerk / 6.0f)));
    w += t * (c + t * (0.5f * jerk));
  }
  return y;
}

// The largest positive slave distance over the master distance, from start
// speed vs to end speed ve (slave units/s): at full acceleration up to the
// peak speed p, or up to vmax with a plateau, then down.
uint16_t largest_slave_distance(const CamAutCompData* d, float vs, float ve, float* sy_max) {
  *sy_max = 0.0f;
  const float vmax = d->vmax;
  if (std::fabs(vs) > vmax || std::fabs(ve) > vmax) return 1;
  const float r = d->r;
  const float T = d->sx / d->vm;  // s
  const float p = (vs + T * d->a1 + r * ve) / (r + 1.0f);
  float sy = 0.0f;
  if (vmax < p) {
    sy = vmax * T - d->inv_a1 * 0.5f * (r * (vmax - ve) * (vmax - ve) + (vmax - vs) * (vmax - vs));
  } else {
    if (vs > p || ve > p) return 1;
    sy = d->inv_a1 * 0.5f * (p * p - vs * vs + r * (p * p - ve * ve));
  }
  if (sy < 0.0f) return 1;
  *sy_max = sy;
  return 0;
}

}  // namespace

uint16_t init_compgear(const CamAutCompData* d, CamPoly* sections) {
  uint16_t result = kCompOk;
  // Distance equivalents over the section's duration T.
  const float T = std::fmax(kEps, d->sx / d->vm);  // s
  const float s1 = T * d->vs;
  const float s2 = T * d->ve;
  const float sm = T * d->vmax;
  const float smin = T * d->vmin;
  const float sy = d->sy;

  // Bounds of the plateau.
  float upper = std::fmax(sm, std::fmax(std::fabs(s1), std::fabs(s2)));
  if (std::fabs(s1) > sm) result = kCompStartSpeed;
  if (std::fabs(s2) > sm && std::fabs(s2) > std::fabs(s1)) result = kCompEndSpeed;
  float lower = -upper;
  if (sy >= 0.0f) {
    const float m = std::fmin(s1, s2);
    lower = m <= smin ? m : smin;
  } else {
    const float m = std::fmax(s1, s2);
    upper = m >= smin ? m : smin;
  }

  // The peak of a motion from vs to ve through one speed extreme, no plateau.
  float r = d->r;
  float q = 0.0f;
  if (std::fabs(r - 1.0f) >= kEps) {
    q = std::sqrt(std::fabs(((r * s2 * s2 + s1 * s1) - 2.0f * sy * (s1 + r * s2)) / (r + 1.0f) + sy * sy));
  } else {
    r = 1.0f;
    const float a = s1 - sy;
    const float b = s2 - s1;
    q = std::sqrt(std::fabs(a * b + a * a + b * b / 2.0f));
  }
  const float peak = s1 + s2 <= 2.0f * sy ? sy + q : sy - q;

  // The phase-1 acceleration K and the speed changes of the two phases.
  float k = 0.0f;
  float d1 = 0.0f;
  float d2 = 0.0f;
  const float t2sq = T * T;
  if (peak >= lower && peak <= upper) {
    d1 = peak - s1;
    d2 = r * (peak - s2);
    k = (d1 + d2) / t2sq;
  } else {
    float plateau = 0.0f;
    if (peak > upper) {
      if (upper < sy) {
        result = kCompAboveSpeed;
        upper = (peak + sy) / 2.0f;
      }
      plateau = upper;
    } else {
      if (sy < lower) {
        result = kCompBelowSpeed;
        lower = (peak + sy) / 2.0f;
      }
      plateau = lower;
    }
    d1 = plateau - s1;
    const float e = plateau - s2;
    d2 = r * e;
    float den = 2.0f * t2sq * (plateau - sy);
    if (std::fabs(den) < kEps) den = kEps;
    k = (e * d2 + d1 * d1) / den;
  }

  // Phase times; a vanishing K keeps its sign, so that the times stay
  // positive.
  const float kt = k * T;
  const float f = std::fabs(kt) < kEps ? std::copysign(kInvEps, k) : 1.0f / kt;
  const float t1 = d1 * f;
  const float t2 = d2 * f;
  const float tc = T - t1 - t2;
  const float k2 = k * d->a2 / d->a1;

  // Acceleration shape: jerk times and signed peak accelerations.
  const float ak = std::fabs(k);
  const float a1 = d->a1;
  float tj1 = 0.0f;
  float tj2 = 0.0f;
  float peak1 = k;
  float peak2 = k2;
  if (ak <= a1 && a1 <= 2.0f * ak) {  // trapezoid
    const float shape = 1.0f - ak / a1;
    tj1 = t1 * shape;
    tj2 = t2 * shape;
    peak1 = std::copysign(a1, k);
    peak2 = std::copysign(d->a2, k);
  } else if (ak < a1 / 2.0f) {  // triangle
    tj1 = t1 / 2.0f;
    tj2 = t2 / 2.0f;
    peak1 = 2.0f * k;
    peak2 = 2.0f * k2;
  } else if (ak - a1 > kEps) {  // rectangle, beyond the limit
    result = kCompAcceleration;
  }

  // Phase 1 accelerates by peak1, phase 2 decelerates by peak2.
  const JerkPhase phases[kCompSections] = {
      {tj1, 0.0f, peak1},   {t1 - 2.0f * tj1, peak1, peak1}, {tj1, peak1, 0.0f},
      {tc, 0.0f, 0.0f},     {tj2, 0.0f, -peak2},             {t2 - 2.0f * tj2, -peak2, -peak2},
      {tj2, -peak2, 0.0f}};
  build_sections(phases, kCompSections, d->vs, d->vm, sections);
  return result;
}

uint16_t init_compgear_v(const CamAutCompData* d, uint16_t type, CamPoly* sections) {
  uint16_t result = kCompOk;
  if (std::fabs(d->ve) > d->vmax) {
    result = kCompEndSpeed;
  } else if (std::fabs(d->vs) > d->vmax) {
    result = kCompStartSpeed;
  }
  const float dv = d->ve - d->vs;
  const float ta = std::fabs(dv) / d->a1;  // s at full acceleration

  bool at_limits = type != kCompVMasterDist && type != kCompVSlaveDist;
  float T = 0.0f;  // s
  if (type == kCompVSlaveDist) {
    const float sum = d->vs + d->ve;
    if (std::fabs(sum) < kEps) {
      // The speeds cancel: no duration covers a slave distance.
      if (std::fabs(d->sy) > kEps) result = kCompNoDistance;
      at_limits = true;
    } else {
      T = std::fabs(2.0f * d->sy / sum);
    }
  } else if (type == kCompVMasterDist) {
    T = d->sx / d->vm;
  }

  float t_jerk = 0.0f;   // s, each of the two jerk phases
  float t_const = 0.0f;  // s
  float peak = 0.0f;     // slave units/s², magnitude
  if (at_limits) {
    const float tj = d->tj;
    if (ta < tj) {
      t_jerk = std::sqrt(ta * tj);
      peak = d->a1 * t_jerk / std::fmax(tj, kEps);
    } else {
      t_jerk = tj;
      t_const = ta - tj;
      peak = d->a1;
    }
  } else {
    const float t = std::fmax(T, kEps);
    if (t > 2.0f * ta) {
      t_jerk = t / 2.0f;
      peak = 2.0f * std::fabs(dv) / t;
    } else if (t > ta) {
      t_jerk = t - ta;
      t_const = 2.0f * ta - t;
      peak = d->a1;
    } else {
      result = kCompAcceleration;
      t_const = t;
      peak = std::fabs(dv) / t;
    }
  }
  peak = std::copysign(peak, dv);

  const JerkPhase phases[kCompSectionsV] = {
      {t_jerk, 0.0f, peak}, {t_const, peak, peak}, {t_jerk, peak, 0.0f}};
  const float distance = build_sections(phases, kCompSectionsV, d->vs, d->vm, sections);
  sections[kCompSectionsV] = CamPoly{};
  sections[kCompSectionsV].a[0] = distance;
  return result;
}

uint16_t sx_min_compgear(const CamAutCompData* d, float* sx_min) {
  *sx_min = 0.0f;
  const float vmax = d->vmax;
  if (vmax < kEps || std::fabs(d->vs) > vmax || std::fabs(d->ve) > vmax) return 1;
  const bool negative = d->sy < 0.0f;
  const float vs = negative ? -d->vs : d->vs;
  const float ve = negative ? -d->ve : d->ve;
  const float s = std::fabs(d->sy);
  const float r = d->r;
  const float p = std::sqrt((vs * vs + 2.0f * d->a1 * s + r * ve * ve) / (r + 1.0f));
  if (vmax < p) {
    const float ramps = d->inv_a1 * 0.5f * (r * (vmax - ve) * (vmax - ve) + (vmax - vs) * (vmax - vs));
    *sx_min = d->vm / vmax * (s + ramps);
    return 0;
  }
  if (vs > p || ve > p) return 1;
  *sx_min = d->vm * d->inv_a1 * (p - vs + r * (p - ve));
  return 0;
}

uint16_t sy_pos_max_compgear(const CamAutCompData* d, float* sy_max) {
  return largest_slave_distance(d, d->vs, d->ve, sy_max);
}

uint16_t sy_neg_max_compgear(const CamAutCompData* d, float* sy_min) {
  // The mirror image: the largest distance of the reversed speeds, reversed.
  float reversed = 0.0f;
  const uint16_t result = largest_slave_distance(d, -d->vs, -d->ve, &reversed);
  *sy_min = -reversed;
  return result;
}

}  // namespace drv
