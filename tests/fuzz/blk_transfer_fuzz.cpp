// The drive's data-block transfer on any sequence of requests (see
// drive_bench.h) whose ParIDs are taken, modulo their count, from the
// ParIDs that move data blocks: the block ParIDs of the ParID table and the
// segment ParIDs 1060, 1061, 1070 and 1071. Uploads and downloads open,
// carry their segments and close in any order, each answered within its
// channel's frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drive_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::DriveBench* bench = new fuzz::DriveBench;
  static const std::vector<uint16_t>* ids = new std::vector<uint16_t>(fuzz::block_parids());
  bench->start();
  fuzz::for_each_request(data, size, [](const fuzz::Request& r) {
    fuzz::serve_request(r, (*ids)[r.parid % ids->size()]);
  });
  return 0;
}
