// The drive's binary motor table on any words (little endian): loaded into
// a motor table of a started drive entry by entry, it is taken or refused
// with 6036 before anything is stored; nothing is read past its words.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drive/control/motor/motor_data.h"
#include "drive_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DriveBench* bench = new fuzz::DriveBench;
  bench->start();
  // Exactly the words given, in a buffer of their own.
  std::vector<uint16_t> words(size / 2);
  for (size_t k = 0; k < words.size(); ++k) {
    words[k] = static_cast<uint16_t>(data[2 * k] | data[2 * k + 1] << 8);
  }
  drv::MotorData& target = bench->axis->motor.table[size % 2 == 0 ? 0 : 1];
  drv::MotorBinReader reader{};
  uint16_t r = drv::bin2oem_init(reader, words, target);
  for (int k = 0; r == 0 && k < 100000; ++k) r = drv::bin2oem_iter(reader);
  return 0;
}
