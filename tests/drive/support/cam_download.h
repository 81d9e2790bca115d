// Cam profiles for tests, and their download into the cam data slots of a
// started drive through the data-block ParIDs, as a library sends them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "drive/runtime/blk_transfer.h"
#include "parid/catalogue.h"
#include "started_drive.h"

namespace drvtest {

// One polynomial as the tests write it.
struct PolyRow {
  std::array<float, 7> a;
  float x_end;
  uint32_t reserved = 0;
};

// y = a0 + slope u over [start, end].
inline PolyRow cam_line(float a0, float slope, float x_end) { return {{a0, slope, 0, 0, 0, 0, 0}, x_end}; }

// A profile block as a library would send it; `count` other than -1 is
// written in place of the number of polynomials given.
inline Bytes cam_block(int32_t x_period, int32_t y_period, const std::vector<PolyRow>& polys, int32_t count = -1) {
  Bytes b = cat(cat(i32le(x_period), i32le(y_period)),
                i32le(count >= 0 ? count : static_cast<int32_t>(polys.size())));
  for (const PolyRow& p : polys) {
    for (const float a : p.a) b = cat(b, f32le(a));
    b = cat(cat(b, f32le(p.x_end)), u32le(p.reserved));
  }
  return b;
}

// Downloads on a started drive of type `Drive`.
template <class Drive>
class CamDownloads : public Drive {
 protected:
  static constexpr uint16_t kAcyc = drv::kAcycCapacity;

  // Selects the slot of uploads and downloads: the answer's error.
  uint16_t select(uint16_t index) {
    return this->write(parid::id::camaut_idx_cam_data_upload_download, u16le(index)).error();
  }

  // Sends the block's bytes after an opened download: the answer of the
  // segment that ended it.
  Answer segments(const Bytes& b, size_t from) {
    Answer a{0, {}};
    for (size_t pos = from; pos < b.size();) {
      const size_t n = std::min<size_t>(kAcyc, b.size() - pos);
      const bool last = pos + n == b.size();
      a = this->write(last ? parid::id::blk_write_last_segment : parid::id::blk_write_segment,
                      Bytes(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n)), kAcyc);
      if (a.parid == 0xFFFF) return a;
      pos += n;
    }
    return a;
  }
  // A download through ParID 500 into the present index, `announced` bytes
  // announced (0: the block's length): the answer that ended it.
  Answer download(const Bytes& b, uint32_t announced = 0) {
    const Answer a = this->write(parid::id::camaut_cam_poly_data,
                                 u32le(announced != 0 ? announced : static_cast<uint32_t>(b.size())), kAcyc);
    return a.parid == 0xFFFF ? a : segments(b, 0);
  }
  // A download through ParID 432 into slot `index`, its first bytes in the
  // opening message.
  Answer download_group(uint16_t index, const Bytes& b) {
    Bytes message = cat(u16le(index), u32le(static_cast<uint32_t>(b.size())));
    message.resize(drv::kGroupSegmentOffset, 0);
    const size_t first = std::min<size_t>(b.size(), kAcyc - drv::kGroupSegmentOffset);
    message.insert(message.end(), b.begin(), b.begin() + static_cast<long>(first));
    const Answer a = this->write(parid::id::camaut_idx_and_data_poly_cam, message, kAcyc);
    return a.parid == 0xFFFF || first == b.size() ? a : segments(b, first);
  }
};

}  // namespace drvtest
