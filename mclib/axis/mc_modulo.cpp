// The integer position arithmetic of the axes (see mc_modulo.h).
#include "mc_modulo.h"

#include <cstring>

namespace mc {

namespace {

// One more, 0x7FFFFFFF, already counts as wide. EncoderRangeSetup answers a wide range in two
// ways: a linear axis (period 0) keeps the revolution count in word 0 instead of a position, a
// modulo axis divides its multi-turn range down.
constexpr uint64_t kWideLimit = 0x7FFFFFFE;  // the largest range that is not wide
constexpr uint64_t kI32Max = 0x7FFFFFFF;
// The largest power of two an int32_t holds; one more shift in NextDivisor would run into the sign
// bit.
constexpr int32_t kNextDivisorMax = 1 << 30;

// Wrapping i32 arithmetic, as the drive's positions wrap.
int32_t add(int32_t a, int32_t b) {
  // Added as unsigned because signed overflow is undefined in C++, whereas unsigned addition wraps
  // modulo 2^32.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t low(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
int32_t low(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A 64-bit value divided, unsigned, by the divisor widened with its sign.
uint64_t udiv(uint64_t value, int32_t divisor) {
  // The divisor must not be 0; callers test for that first. A negative one widens to a value just
  // below 2^64, so the quotient can only be 0 or 1.
  return value / static_cast<uint64_t>(static_cast<int64_t>(divisor));
}
uint64_t prod(int32_t a, int32_t b) {
  // Two 32-bit factors give at most 2^62 in magnitude, so the signed product cannot overflow
  // before the cast.
  return static_cast<uint64_t>(int64_t{a} * int64_t{b});
}

bool usable(const EncPosDataBlock& e) {
  // Both fields are divisors in encoder_units and RecoverMTPhase, so a 0 here would be a division
  // by zero there.
  return e.EncRevsPerLoadRev != 0 && e.IncrPerEncRev != 0;
}

int32_t sign(const EncPosDataBlock& e) { return e.CountDir == mcCOUNT_DIR_NEGATIVE ? -1 : 1; }
// v x s for the count direction's sign s, wrapping.
int32_t signed_by(int32_t v, int32_t s) { return s < 0 ? sub(0, v) : v; }

// The unsigned encoder position: ((SingleTurn x n) / d2) / d1 + (RevCount x n) / d1.
uint64_t encoder_units(const EncPosDataBlock& e) {
  const int32_t n = e.UnitsPerLoadRev;
  const int32_t d1 = e.EncRevsPerLoadRev;
  // With n = 3600, 4096 increments, d1 = 2, SingleTurn = 1024 and RevCount = 5: 1024 x 3600 / 4096
  // = 900, 900 / 2 = 450, plus 5 x 3600 / 2 = 9000, gives 9450. The two parts are truncated
  // separately, so the sum can be one unit below the exact value.
  return udiv(udiv(prod(e.SingleTurn, n), e.IncrPerEncRev), d1) +
         udiv(prod(e.RevCount, n), d1);
}

// One step of a fraction that counts in units of 1/D: adds `step` and
// carries into *whole when it reaches D (compared unsigned).
void frac_up(uint32_t* frac, uint32_t step, int32_t d, int32_t* whole) {
  *frac += step;
  // A single carry is enough only while both the fraction and the step are below D. With D = 3, 2
  // + 2 = 4 leaves 1 and carries 1.
  if (*frac >= static_cast<uint32_t>(d)) {
    *frac -= static_cast<uint32_t>(d);
    *whole = add(*whole, 1);
  }
}
// Subtracts `step` and borrows from *whole when it falls below 0 (signed view).
void frac_down(uint32_t* frac, uint32_t step, int32_t d, int32_t* whole) {
  *frac -= step;
  // With D = 3, 1 - 2 wraps to a word that reads as -1; adding D gives 2, and *whole loses 1.
  if (static_cast<int32_t>(*frac) < 0) {
    *frac += static_cast<uint32_t>(d);
    *whole = sub(*whole, 1);
  }
}

// A new period offset: readers that keep their own copy of it take it anew.
void count_reinit(McModuloData& m) { m.reinit_count = static_cast<uint16_t>(m.reinit_count + 1); }

// The range data have been set up (a homing filled them).
bool range_known(const McModuloData& m) { return m.enc_range > 0 && m.red_enc_revs > 0; }

// Words 1 and 2 of a modulo axis one encoder range forward or back: the
// range modulo the period and its fraction, word 1 kept within the period.
void period_phase_up(McModuloData& m) {
  auto* w = reinterpret_cast<uint32_t*>(m.words);
  int32_t carry = 0;
  frac_up(&w[2], m.enc_range_mod_period_frac, m.red_enc_revs, &carry);
  m.words[1] = add(m.words[1], add(m.enc_range_mod_period, carry));
  // Word 1 and the step are each below the period, so the sum with carry is at most 2 x period - 1
  // and one subtraction brings it back. That sum can pass the int32_t range, hence the unsigned
  // comparison.
  if (m.period > 0 && static_cast<uint32_t>(m.words[1]) >= static_cast<uint32_t>(m.period)) {
    m.words[1] = sub(m.words[1], m.period);
  }
}
void period_phase_down(McModuloData& m) {
  auto* w = reinterpret_cast<uint32_t*>(m.words);
  int32_t borrow = 0;
  frac_down(&w[2], m.enc_range_mod_period_frac, m.red_enc_revs, &borrow);
  // frac_down leaves borrow at 0 or -1, so subtracting it makes the step one larger when the
  // fraction has borrowed.
  m.words[1] = sub(m.words[1], sub(m.enc_range_mod_period, borrow));
  if (m.words[1] < 0) m.words[1] = add(m.words[1], m.period);
}

}  // namespace

int32_t reduce_to_period(int32_t x, int32_t period) {
  if (period <= 0) return x;
  const int32_t r = x % period;
  // The C++ remainder takes the sign of x: -30 with period 360 gives -30, which becomes 330.
  return r < 0 ? r + period : r;
}

void ModuloSetOffset(McModuloData* m, int32_t raw, int32_t new_pos) {
  count_reinit(*m);
  // The offset is chosen so that raw minus offset is new_pos. new_pos is stored as given, not
  // reduced to the period.
  m->act_period_offset = m->set_period_offset = sub(raw, new_pos);
  m->act_pos_in_period = m->set_pos_in_period = new_pos;
}

void InitCommandedOffsetAndPosition(McObj* obj, int32_t x) {
  McModuloData& m = obj->modulo;
  count_reinit(m);
  // The offset is a whole number of periods: x = 750 with period 360 gives 720, and cmd_pos is
  // built from the remaining 30. set_pos_in_period still keeps the full 750.
  m.set_period_offset = m.period != 0 ? sub(x, reduce_to_period(x, m.period)) : 0;
  m.set_pos_in_period = x;
  m.act_period_offset = 0;
  obj->cmd_pos = static_cast<float>(sub(x, m.set_period_offset)) * m.inv_factor;
}

void ModuloInit(McModuloData* m, int32_t x) {
  count_reinit(*m);
  m->act_period_offset = 0;
  m->set_period_offset = 0;
  m->set_pos_in_period = 0;
  // A linear axis leaves here with its offsets cleared and act_pos_in_period untouched.
  if (m->period == 0) return;
  m->act_pos_in_period = reduce_to_period(x, m->period);
  m->act_period_offset = sub(x, m->act_pos_in_period);
}

void Modulo(McModuloData* m, int32_t x) {
  const int32_t period = m->period;
  if (period == 0) {
    m->act_pos_in_period = x;
  } else {
    // The wrapping difference stays right when x overflows 32 bits, because the offset wraps along
    // with it.
    const int32_t p = sub(x, m->act_period_offset);
    // One call moves the offset by one period at most, so x has to advance by less than a period
    // between calls. With period 360, offset 360 and x = 725, p is 365: the position becomes 5 and
    // the offset 720.
    if (p >= period) {
      m->act_pos_in_period = sub(p, period);
      m->act_period_offset = add(m->act_period_offset, period);
    } else if (p < 0) {
      m->act_pos_in_period = add(p, period);
      m->act_period_offset = sub(m->act_period_offset, period);
    } else {
      m->act_pos_in_period = p;
    }
  }
  // A factor of 0 counts as 1, which avoids a division by zero.
  const uint32_t factor = m->factor != 0 ? m->factor : 1;
  m->act_user_pos = static_cast<float>(m->act_pos_in_period) / static_cast<float>(factor);
}

void ModuloMT(McObj* obj) {
  McModuloData& m = obj->modulo;
  if (!range_known(m)) return;
  // What leaves word 0 goes into endless_offset, so their sum keeps running across the encoder's
  // wrap. One range is moved per call.
  if (m.words[0] >= m.enc_range) {
    m.words[0] = sub(m.words[0], m.enc_range);
    m.endless_offset = add(m.endless_offset, m.enc_range);
    // The range is seldom a whole number of units. For a range of 1000 1/3, three wraps must add
    // 3001, not 3000; without the fraction the offset would drift with every wrap.
    frac_up(&m.endless_offset_frac, m.enc_range_frac, m.red_enc_revs, &m.endless_offset);
    period_phase_up(m);
  }
  if (m.words[0] < 0) {
    m.words[0] = add(m.words[0], m.enc_range);
    m.endless_offset = sub(m.endless_offset, m.enc_range);
    frac_down(&m.endless_offset_frac, m.enc_range_frac, m.red_enc_revs, &m.endless_offset);
    period_phase_down(m);
  }
}

void HandleEncoderOverflow(McObj* obj) {
  McModuloData& m = obj->modulo;
  if (!range_known(m)) return;
  // Word 2 is the fraction of word 3 here, while the period_phase functions use it as the fraction
  // of word 1. The two sets of functions must not be mixed on one axis.
  auto* w2 = reinterpret_cast<uint32_t*>(&m.words[2]);
  if (m.words[0] >= m.enc_range) {
    m.words[0] = sub(m.words[0], m.enc_range);
    m.words[3] = add(m.words[3], m.enc_range);
    frac_up(w2, m.enc_range_frac, m.red_enc_revs, &m.words[3]);
  }
  if (m.words[0] < 0) {
    m.words[0] = add(m.words[0], m.enc_range);
    m.words[3] = sub(m.words[3], m.enc_range);
    frac_down(w2, m.enc_range_frac, m.red_enc_revs, &m.words[3]);
  }
}

void HandleEncoderOverflowExtEncoder(EndlessPosExtEncSlot* s) {
  const int64_t r = s->Range;
  const int32_t f = s->EncData.EncRevsPerLoadRev;  // the fraction divisor
  if (r <= 0 || f <= 0) return;                    // no range set up
  uint32_t direction;                              // the count direction as a word
  // The full 32-bit word at byte 28 is compared, so a word that matches neither direction leaves
  // the slot unchanged. The 28 must follow the layout of EncPosDataBlock.
  std::memcpy(&direction, reinterpret_cast<const uint8_t*>(&s->EncData) + 28, 4);
  const bool positive = direction == 0;
  const bool negative = direction == mcCOUNT_DIR_NEGATIVE;
  // Position stays in 0..r when counting positive and in -r..0 when negative, both ends included.
  // With r = 1000, 1001 becomes 1, or 0 if the fraction carries too; neither value sets off the
  // opposite branch below.
  if ((positive && s->Position > r) || (negative && s->Position >= 1)) {
    s->Position -= r;
    s->Frac += s->RangeRemainder;
    s->Offset = add(s->Offset, low(r));
    if (static_cast<int32_t>(s->Frac) >= f) {
      s->Frac -= static_cast<uint32_t>(f);
      s->Offset = add(s->Offset, 1);
      // The unit carried into Offset is taken from Position, so the sum of the two is unchanged.
      s->Position -= 1;
    }
  }
  if ((positive && s->Position < 0) || (negative && s->Position < -r)) {
    s->Position += r;
    s->Frac -= s->RangeRemainder;
    s->Offset = sub(s->Offset, low(r));
    if (static_cast<int32_t>(s->Frac) < 0) {
      s->Frac += static_cast<uint32_t>(f);
      s->Offset = sub(s->Offset, 1);
      s->Position += 1;
    }
  }
}

int64_t GCD(int64_t a, int64_t b) {
  // Euclid's algorithm: (48, 18), (18, 12), (12, 6), (6, 0) gives 6. The result can be negative
  // for negative input, and is 0 only when both inputs are 0.
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// x & (x - 1) clears the lowest set bit, so nothing remains for a power of two. 1 counts as one; 0
// and negative values do not.
uint8_t InputIsTwoPowN(int32_t x) { return x > 0 && (x & (x - 1)) == 0 ? 1 : 0; }

int32_t NextDivisor(int32_t k) {
  // The result is at least 2: k = 1 gives 2, k = 5 gives 8.
  int32_t d = 2;
  while (d < k && d < kNextDivisorMax) d <<= 1;
  return d;
}

int64_t CalculateAbsoluteEncoderPositionLL(const EncPosDataBlock& e) {
  // The 0 for unusable encoder data looks the same as a real position 0.
  if (!usable(e)) return 0;
  const auto a = static_cast<int64_t>(encoder_units(e));
  return e.CountDir == mcCOUNT_DIR_NEGATIVE ? -a : a;
}

int32_t CalculateAbsoluteEncoderPosition(const EncPosDataBlock& e) {
  return low(CalculateAbsoluteEncoderPositionLL(e));
}

int32_t RecoverMTPhase(const McObj& obj) {
  const EncPosDataBlock& e = obj.enc_data;
  const uint32_t mt = obj.modulo.mt_range;
  if (!usable(e) || mt == 0) return 0;
  const int32_t n = e.UnitsPerLoadRev;
  // Only the revolution within the multi-turn range counts. With mt = 4, n = 3600, d1 = 2,
  // RevCount = 5 and a quarter turn: turn 1, (900 + 3600) / 2 = 2250. The result carries no count
  // direction; callers apply the sign.
  const uint32_t turns = static_cast<uint32_t>(e.RevCount) % mt;
  const uint64_t sum = udiv(prod(e.SingleTurn, n), e.IncrPerEncRev) +
                       static_cast<uint64_t>(static_cast<int64_t>(turns) * n);
  return low(udiv(sum, e.EncRevsPerLoadRev));
}

uint16_t EncoderRangeSetup(McObj* obj, int32_t x, int32_t homing_offset, uint8_t restoring) {
  McModuloData& m = obj->modulo;
  const EncPosDataBlock& e = obj->enc_data;
  const int32_t n = e.UnitsPerLoadRev;
  const int32_t d1 = e.EncRevsPerLoadRev;
  if (!usable(e) || m.mt_range == 0) return mcERR_HOMING_NOT_POSSIBLE;
  const int32_t period = m.period;
  if (period < 0) return mcERR_HOMING_NOT_POSSIBLE;
  if (period == 0) {
    m.red_units = n;
    m.red_enc_revs = d1;
    const uint64_t t = static_cast<uint64_t>(int64_t{n} * int64_t{m.mt_range});
    const uint64_t q = udiv(t, d1);
    m.enc_range_wide = q > kWideLimit ? 1 : 0;
    m.enc_range = low(q);
    // The remainder of the range in units of 1/d1: n = 1000, d1 = 3 and 4096 revolutions give t =
    // 4096000, a range of 1365333 and a fraction of 1.
    m.enc_range_frac = static_cast<uint32_t>(t - prod(d1, m.enc_range));
    // Taken from q, since enc_range holds only the low 32 bits of a wide range.
    obj->half_enc_range = static_cast<float>(q / 2) * m.inv_factor;
    // When restoring, the words already hold the saved reference and must survive.
    if (restoring == 0) {
      // For a range that fits, words 0 and 3 add up to x. For a wide one, word 0 is the revolution
      // count that GetRefOffsetGTDINT compares.
      m.words[0] = m.enc_range_wide != 0 ? e.RevCount : sub(x, homing_offset);
      m.words[1] = 0;
      m.words[2] = 0;
      m.words[3] = homing_offset;
    }
    return 0;
  }
  // The reduced units and revolutions per load revolution.
  const int64_t g = GCD(int64_t{n} * period, int64_t{period} * d1);
  // The period cancels out, leaving n / d1 in lowest terms: n = 3600, d1 = 8 and period 360 give g
  // = 2880, 450 units and 1 revolution.
  if (g == 0 || g > static_cast<int64_t>(kI32Max) || g < -static_cast<int64_t>(kI32Max)) {
    return mcERR_HOMING_NOT_POSSIBLE;
  }
  const int64_t red_units = int64_t{n} * period / g;
  const int64_t red_revs = int64_t{period} * d1 / g;
  // red_revs is the divisor of every fraction of this axis, so it has to be positive.
  if (red_revs <= 0 || red_revs > static_cast<int64_t>(kI32Max) ||
      red_units > static_cast<int64_t>(kI32Max) || red_units < -static_cast<int64_t>(kI32Max)) {
    return mcERR_HOMING_NOT_POSSIBLE;
  }
  m.red_units = static_cast<int32_t>(red_units);
  m.red_enc_revs = static_cast<int32_t>(red_revs);
  const uint64_t q =
      udiv(static_cast<uint64_t>(int64_t{m.red_units} * int64_t{m.mt_range}), m.red_enc_revs);
  m.enc_range_wide = 0;
  if (q > kWideLimit) {
    m.enc_range_wide = 1;
    // Dividing a power of two by a smaller one leaves a whole number of short ranges in the
    // encoder's full range, so both wrap together.
    if (InputIsTwoPowN(static_cast<int32_t>(m.mt_range)) == 0) return mcERR_HOMING_NOT_POSSIBLE;
    // Example: 65536 revolutions of 131072 units give q = 2^33, k = 5 and divisor 8; 8192
    // revolutions remain, a range of 2^30. The reduced mt_range is stored, and RecoverMTPhase
    // below depends on it.
    const uint64_t k = q / kI32Max + 1;
    if (k > static_cast<uint64_t>(kNextDivisorMax)) return mcERR_HOMING_NOT_POSSIBLE;
    m.mt_range /= static_cast<uint32_t>(NextDivisor(static_cast<int32_t>(k)));
  }
  const uint64_t t = static_cast<uint64_t>(m.red_units) * m.mt_range;
  m.enc_range = low(udiv(t, m.red_enc_revs));
  // One fraction serves both, because taking off whole periods removes only multiples of
  // red_enc_revs from t.
  m.enc_range_frac = m.enc_range_mod_period_frac =
      static_cast<uint32_t>(t - prod(m.red_enc_revs, m.enc_range));
  const uint64_t whole_turns = prod(m.red_enc_revs, period);
  // Reduced before the division to stay exact: t = 4096000, 3 revolutions and period 360 give
  // 4096000 % 1080 = 640, and 640 / 3 = 213.
  m.enc_range_mod_period = low(udiv(t % whole_turns, m.red_enc_revs));
  obj->half_enc_range = static_cast<float>(m.enc_range / 2) * m.inv_factor;
  m.act_period_offset = sub(x, reduce_to_period(x, period));
  count_reinit(m);
  if (restoring == 0) {
    const int32_t ph = RecoverMTPhase(*obj);
    const int32_t s = sign(e);
    m.endless_offset = sub(x, signed_by(ph, s));
    m.endless_offset_frac = 0;
    m.words[0] = sub(x, m.endless_offset);
    m.words[1] = 0;
    m.words[2] = 0;
    // Word 3 ties the encoder phase to ActPos for MTRestoreReference. With period 360, phase 1000
    // and ActPos 100 it is 900 % 360 = 180; later (1000 + 360 - 180) % 360 yields 100 again.
    const int64_t w3 = (int64_t{ph} * s - e.ActPos) % period;
    m.words[3] = static_cast<int32_t>(w3 < 0 ? w3 + period : w3);
  }
  return 0;
}

void CorrectMTDiff(McObj* obj, int32_t x0) {
  McModuloData& m = obj->modulo;
  if (!range_known(m) || m.period <= 0) return;
  int32_t s = 1;
  if (obj->enc_data.CountDir == mcCOUNT_DIR_NEGATIVE) {
    auto* w2 = reinterpret_cast<uint32_t*>(&m.words[2]);
    // A negative axis has phases from -enc_range to 0, so the reference moves down one range and
    // words 1 and 2 move up by one to balance it.
    m.words[1] = add(m.words[1], m.enc_range_mod_period);
    frac_up(w2, m.enc_range_mod_period_frac, m.red_enc_revs, &m.words[1]);
    x0 = sub(x0, m.enc_range);
    s = -1;
  }
  const int64_t half = m.enc_range / 2;
  const int64_t diff = int64_t{RecoverMTPhase(*obj)} * s - x0;
  // A jump of more than half a range is read as a wrap. With range 1000, x0 = 20 and phase 980,
  // the axis went back through 0. This holds only if the real movement since x0 was below half a
  // range.
  if (diff > half) {
    period_phase_down(m);
  } else if (diff < -half) {
    period_phase_up(m);
  }
}

int32_t MTRestoreReference(const McObj& obj) {
  const McModuloData& m = obj.modulo;
  if (m.period <= 0) return 0;
  const int32_t s = sign(obj.enc_data);
  // Reads word 1 as CorrectMTDiff leaves it, so that correction has to come first. Adding the
  // period offsets the subtraction of word 3.
  const int64_t v =
      (int64_t{RecoverMTPhase(obj)} * s + m.words[1] + m.period - m.words[3]) % m.period;
  // The result is the offset that, added to the absolute encoder position, gives the position
  // within the period.
  return sub(static_cast<int32_t>(v < 0 ? v + m.period : v),
             CalculateAbsoluteEncoderPosition(obj.enc_data));
}

void CorrectRefOffset(McObj* obj) {
  McModuloData& m = obj->modulo;
  const EncPosDataBlock& e = obj->enc_data;
  if (!range_known(m) || !usable(e)) return;
  auto* w2 = reinterpret_cast<uint32_t*>(&m.words[2]);
  int32_t a = low(encoder_units(e));
  if (e.CountDir == mcCOUNT_DIR_NEGATIVE) {
    // Word 0 moves into the negative range that the negated position uses; word 3 and its fraction
    // take up the difference.
    m.words[0] = sub(m.words[0], m.enc_range);
    m.words[3] = add(m.words[3], m.enc_range);
    frac_up(w2, m.enc_range_frac, m.red_enc_revs, &m.words[3]);
    a = sub(0, a);
  }
  const int64_t half = m.enc_range / 2;
  const int64_t diff = int64_t{a} - m.words[0];
  // Same half-range rule as in CorrectMTDiff, but the wrap is booked in word 3. Word 0 itself is
  // not brought up to the new position.
  if (diff > half) {
    m.words[3] = sub(m.words[3], m.enc_range);
    frac_down(w2, m.enc_range_frac, m.red_enc_revs, &m.words[3]);
  } else if (diff < -half) {
    m.words[3] = add(m.words[3], m.enc_range);
    frac_up(w2, m.enc_range_frac, m.red_enc_revs, &m.words[3]);
  }
}

int32_t GetRefOffsetGTDINT(const McObj& obj, int32_t word0, int32_t word3) {
  const McModuloData& m = obj.modulo;
  const EncPosDataBlock& e = obj.enc_data;
  if (m.red_enc_revs == 0) return word3;
  // Only the low 32 bits of the span are kept; this suffices because word3 is corrected with
  // wrapping arithmetic.
  int32_t span = low(udiv(static_cast<uint64_t>(int64_t{m.red_units} * int64_t{e.MtRangeRevs}),
                          m.red_enc_revs));
  if (e.CountDir == mcCOUNT_DIR_NEGATIVE) span = sub(0, span);
  const int64_t half = e.MtRangeRevs / 2;
  // Compared in revolutions, since the position would not fit 32 bits. With a range of 4096, word0
  // = 4090 and RevCount = 5, d is -4085, below -2048: the encoder wrapped forward and the span is
  // added.
  const int64_t d = int64_t{e.RevCount} - word0;
  if (d < -half) return add(word3, span);
  if (d > half) return sub(word3, span);
  return word3;
}

void CorrectRefOffsetExtEnc(EndlessPosExtEncSlot* s) {
  const EncPosDataBlock& e = s->EncData;
  const int32_t d1 = e.EncRevsPerLoadRev;
  if (!usable(e) || d1 <= 0) return;
  const int64_t half = s->Range / 2;
  // Both sides are signed 64-bit values, so a negative count direction needs no shift here, unlike
  // in CorrectRefOffset.
  const int64_t diff = CalculateAbsoluteEncoderPositionLL(e) - s->Position;
  if (diff > half) {
    s->Offset = sub(s->Offset, low(s->Range));
    s->Frac -= s->RangeRemainder;
    if (static_cast<int32_t>(s->Frac) < 0) {
      s->Frac += static_cast<uint32_t>(d1);
      s->Offset = sub(s->Offset, 1);
      // Makes up for the unit borrowed from Offset, so the sum of Position and Offset changes by
      // exactly Range.
      s->Position += 1;
    }
  } else if (diff < -half) {
    s->Offset = add(s->Offset, low(s->Range));
    s->Frac += s->RangeRemainder;
    if (s->Frac >= static_cast<uint32_t>(d1)) {
      s->Frac -= static_cast<uint32_t>(d1);
      s->Offset = add(s->Offset, 1);
      s->Position -= 1;
    }
  }
}

}  // namespace mc
