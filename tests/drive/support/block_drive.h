// A started drive whose function blocks a test creates, wires and runs
// through their ParIDs, as a controller program does: every write and read
// is a parameter message with its answer, every step a drive cycle of the
// node. Test inputs are fed through the variables of a `var` block, so that
// each input binding takes the path of a real source; position pairs through
// an arith block that adds an I4 and an R4 variable.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "drive/runtime/fb/fctblk.h"
#include "frame_drive.h"
#include "parid/catalogue.h"

namespace drvtest {

// A position pair as blocks give it: whole units and fraction.
struct Pos {
  int32_t i;
  float f;
  bool operator==(const Pos&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << p.i << " + " << p.f; }

class BlockDrive : public FrameDrive {
 protected:
  // The drive cycle of the simulated cell.
  static constexpr uint32_t kCellCycleUs = 400;
  static constexpr uint16_t kCreateParId = 777;
  static constexpr unsigned kVarType = 8;
  static constexpr unsigned kArithType = 7;
  static constexpr unsigned kArithAdd = 1;
  static constexpr unsigned kArithResultI4 = 3;

  void SetUp() override { start({{1}}, kCellCycleUs); }

  // The ParID of parameter `p` of an instance of a block type.
  static uint16_t fb(unsigned type, unsigned p, unsigned instance = 0) {
    return parid::FctBlkParId(type, p, instance);
  }
  // The variables of a var block: I4 0..3, R4 0..3, I2 0..3, UI1 0..3.
  static uint16_t var_i4(unsigned k, unsigned instance = 0) { return fb(kVarType, k, instance); }
  static uint16_t var_r4(unsigned k, unsigned instance = 0) { return fb(kVarType, 4 + k, instance); }
  static uint16_t var_i2(unsigned k, unsigned instance = 0) { return fb(kVarType, 8 + k, instance); }
  static uint16_t var_ui1(unsigned k, unsigned instance = 0) { return fb(kVarType, 12 + k, instance); }

  // Creates the instance that `parid` names: the answer's error (0 done).
  uint16_t create(uint16_t parid) { return write(kCreateParId, u16le(parid)).error(); }

  // Writes `value` at the ParID's width (little endian): the answer's error.
  uint16_t put(uint16_t parid, uint32_t value) {
    Bytes data = u32le(value);
    data.resize(width(parid));
    return write(parid, data).error();
  }
  uint16_t put_i32(uint16_t parid, int32_t value) { return put(parid, static_cast<uint32_t>(value)); }
  uint16_t put_f32(uint16_t parid, float value) { return put(parid, std::bit_cast<uint32_t>(value)); }

  // The value a read answers, sign-extended for signed types; a failed
  // read fails the test.
  int32_t get_i32(uint16_t parid) {
    const Answer a = read(parid);
    EXPECT_EQ(a.parid, parid) << "error " << a.error();
    uint32_t v = 0;
    for (size_t k = 0; k < a.data.size() && k < 4; ++k) v |= uint32_t{a.data[k]} << (8 * k);
    const unsigned bits = 8 * width(parid);
    if (bits < 32 && signed_type(parid) && (v >> (bits - 1)) != 0) v |= ~0u << bits;
    return static_cast<int32_t>(v);
  }
  uint32_t get_u32(uint16_t parid) { return static_cast<uint32_t>(get_i32(parid)); }
  float get_f32(uint16_t parid) { return std::bit_cast<float>(get_u32(parid)); }
  // The position pair of a block whose I4 parameter `parid` is (its
  // fraction is the next parameter).
  Pos get_pos(uint16_t parid) { return {get_i32(parid), get_f32(static_cast<uint16_t>(parid + 8))}; }

  // A position source: arith instance `k` (0..3) adds I4 variable k and R4
  // variable k of var instance 0 into a position pair. Created before the
  // blocks it feeds, it runs before them in the cycle. The pair's ParID.
  uint16_t position_feeder(unsigned k) {
    EXPECT_EQ(create(var_i4(0)), 0);
    EXPECT_EQ(create(fb(kArithType, 0, k)), 0);
    EXPECT_EQ(put(fb(kArithType, 1, k), var_i4(k)), 0);
    EXPECT_EQ(put(fb(kArithType, 2, k), var_r4(k)), 0);
    EXPECT_EQ(put(fb(kArithType, 0, k), kArithAdd), 0);
    return fb(kArithType, kArithResultI4, k);
  }
  // The position that feeder `k` gives from the next cycle on.
  void feed_position(unsigned k, int32_t integer, float fraction) {
    ASSERT_EQ(put_i32(var_i4(k), integer), 0);
    ASSERT_EQ(put_f32(var_r4(k), fraction), 0);
  }

  // Drive cycles.
  void step(unsigned cycles = 1) {
    for (unsigned k = 0; k < cycles; ++k) cycle();
  }

  // Every parameter of an instance as a read answers it (0 for one that is
  // not readable): what a refused write must leave as it was.
  std::vector<uint32_t> snapshot(unsigned type, unsigned instance = 0) {
    std::vector<uint32_t> out;
    const drv::FctBlkInfo* info = drv::fctblk_info_tab[type];
    for (unsigned p = 0; p < drv::fctblk_par_count(info->attr); ++p) {
      const bool readable = (info->parinfo[p].attr & drv::ParIdAttr::readable) != 0;
      out.push_back(readable ? get_u32(fb(type, p, instance)) : 0);
    }
    return out;
  }

  // A write that a block refuses: the value (little endian, 4 bytes) and
  // the error answer with its information.
  struct Refusal {
    uint16_t parid;
    uint32_t value;
    uint16_t error;
    uint32_t info;
  };
  // Each write is refused as the row says, and the instance is as it was.
  void expect_refused(unsigned type, const std::vector<Refusal>& refusals, unsigned instance = 0) {
    const std::vector<uint32_t> before = snapshot(type, instance);
    for (const Refusal& r : refusals) {
      const Answer a = write(r.parid, u32le(r.value));
      EXPECT_EQ(a.error(), r.error) << r.parid << " = " << r.value;
      EXPECT_EQ(a.info(), r.info) << r.parid << " = " << r.value;
    }
    EXPECT_EQ(snapshot(type, instance), before);
  }

  // Every writable R4 parameter of a created instance refuses NaN and both
  // infinities with 73 and keeps its value.
  void expect_r4_parameters_refuse_non_finite(unsigned type, unsigned instance = 0) {
    const drv::FctBlkInfo* info = drv::fctblk_info_tab[type];
    unsigned checked = 0;
    for (unsigned p = 0; p < drv::fctblk_par_count(info->attr); ++p) {
      const uint32_t attr = info->parinfo[p].attr;
      if ((attr & drv::ParIdAttr::writable) == 0 || drv::ParIdAttr::type(attr) != drv::ParIdDataType::f32) continue;
      const uint16_t parid = fb(type, p, instance);
      const bool readable = (attr & drv::ParIdAttr::readable) != 0;
      const uint32_t before = readable ? get_u32(parid) : 0;
      for (const float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(put_f32(parid, v), drv::kErrInvalidFloat) << "type " << type << " parameter " << p << " " << v;
        if (readable) {
          EXPECT_EQ(get_u32(parid), before) << "type " << type << " parameter " << p;
        }
      }
      ++checked;
    }
    EXPECT_GT(checked, 0u) << "type " << type;
  }

 private:
  static std::optional<parid::ParIdInfo> info(uint16_t parid) { return parid::lookup(parid); }
  static unsigned width(uint16_t parid) {
    const auto i = info(parid);
    return i ? parid::scalar_width(i->type) : 4;
  }
  static bool signed_type(uint16_t parid) {
    const auto i = info(parid);
    return i && (i->type == parid::ParIdDataType::sbyte || i->type == parid::ParIdDataType::i16);
  }
};

}  // namespace drvtest
