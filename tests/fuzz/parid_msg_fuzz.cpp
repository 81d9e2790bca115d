// The drive's parameter messages on any sequence of requests (see
// drive_bench.h): every ParID read and written on a started drive over both
// channels, each answered within its channel's frame.
#include <cstddef>
#include <cstdint>

#include "drive_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DriveBench* bench = new fuzz::DriveBench;
  bench->start();
  fuzz::for_each_request(data, size, [](const fuzz::Request& r) { fuzz::serve_request(r, r.parid); });
  return 0;
}
