// A started drive whose function blocks a test creates, wires and runs
// through their ParIDs, as a controller program does: every write and read
// is a parameter message with its answer, every step a drive cycle of the
// node. Test inputs are fed through the variables of a `var` block, so that
// each input binding takes the path of a real source.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "frame_drive.h"
#include "parid/catalogue.h"

namespace drvtest {

class BlockDrive : public FrameDrive {
 protected:
  // The drive cycle of the simulated cell.
  static constexpr uint32_t kCellCycleUs = 400;
  static constexpr uint16_t kCreateParId = 777;
  static constexpr unsigned kVarType = 8;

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

  // Drive cycles.
  void step(unsigned cycles = 1) {
    for (unsigned k = 0; k < cycles; ++k) cycle();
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
