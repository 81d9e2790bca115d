// A started drive driven through its node frames, as the manager writes
// them: cyclic requests with the toggle, mailbox requests, cyclic data with
// the counter, one drive cycle at a time.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>

#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#include "parid/catalogue.h"
#include "started_drive.h"

namespace drvtest {

class FrameDrive : public StartedDrive {
 protected:
  NodeBuffers& node(size_t n = 0) { return config->buffers[0][n]; }

  void cycle() {
    drv::kpd_cyclic();
    drv::glax = axis;
  }

  // A cyclic request: data, ParID, command, then the toggle.
  void put_cyc_request(bool write, uint16_t parid, const Bytes& data = {}, size_t n = 0) {
    CycFrameToDrv& f = node(n).to_drv;
    std::memset(f.data, 0, sizeof f.data);
    if (!data.empty()) std::memcpy(f.data, data.data(), data.size() < 6 ? data.size() : 6);
    f.par_id = parid;
    f.command = write ? 1 : 0;
    f.toggle = static_cast<uint8_t>(f.toggle + 1);
  }
  // A request answered in one cycle.
  Answer cyc(bool write, uint16_t parid, const Bytes& data = {}, size_t n = 0) {
    put_cyc_request(write, parid, data, n);
    cycle();
    const CycFrameFrDrv& a = node(n).fr_drv;
    return {a.par_id, Bytes(a.data, a.data + 6)};
  }
  Answer cwrite(uint16_t parid, const Bytes& data = {}, size_t n = 0) { return cyc(true, parid, data, n); }
  Answer cread(uint16_t parid, size_t n = 0) { return cyc(false, parid, {}, n); }

  // A mailbox request: message and length, then pending.
  void put_acyc_request(uint8_t sequence, bool write, uint16_t parid, const Bytes& data,
                        uint32_t length = 0) {
    AcycRequest& r = node().mailbox.request;
    r.message[0] = sequence;
    r.message[1] = write ? 1 : 0;
    moviq::put_u16le(r.message + 2, parid);
    if (!data.empty()) std::memcpy(r.message + 4, data.data(), data.size());
    r.length = length != 0 ? length : static_cast<uint32_t>(4 + data.size());
    r.pending = 1;
  }

  // New to-drive cyclic values with the next counter.
  void put_to_drv_values(const Bytes& values) {
    uint8_t* b = node().to_drv_cyc;
    if (!values.empty()) std::memcpy(b + 2, values.data(), values.size());
    b[0] = static_cast<uint8_t>(b[0] + 1);
  }
  const uint8_t* fr_drv_cyc() { return node().fr_drv.cyc_data; }

  // A data block written on the acyclic channel: the opening write of
  // `parid` with `opening` (the block's u32 length for a block ParID, a
  // group's leading members and length), the block bytes that fit behind a
  // group's opening, then the segments. The answer that ended it.
  Answer download_block(uint16_t parid, const Bytes& b, const Bytes& opening = {}) {
    constexpr uint16_t kAcyc = drv::kAcycCapacity;
    Bytes message = opening.empty() ? u32le(static_cast<uint32_t>(b.size())) : opening;
    size_t pos = 0;
    if (!opening.empty()) {
      message.resize(drv::kGroupSegmentOffset, 0);
      pos = std::min<size_t>(b.size(), kAcyc - drv::kGroupSegmentOffset);
      message.insert(message.end(), b.begin(), b.begin() + static_cast<long>(pos));
    }
    Answer a = write(parid, message, kAcyc);
    if (a.parid == 0xFFFF || (!opening.empty() && pos == b.size())) return a;
    while (pos < b.size()) {
      const size_t n = std::min<size_t>(kAcyc, b.size() - pos);
      const bool last = pos + n == b.size();
      a = write(last ? parid::id::blk_write_last_segment : parid::id::blk_write_segment,
                Bytes(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n)), kAcyc);
      if (a.parid == 0xFFFF) return a;
      pos += n;
    }
    return a;
  }
  // A data block read on the acyclic channel: the error that refused it, or
  // 0 and its bytes.
  std::pair<uint16_t, Bytes> upload_block(uint16_t parid) {
    constexpr uint16_t kAcyc = drv::kAcycCapacity;
    const Answer a = read(parid, kAcyc);
    if (a.parid == 0xFFFF) return {a.error(), {}};
    const uint32_t length = moviq::get_u32le(a.data.data());
    Bytes all;
    for (uint32_t left = length;;) {
      const bool last = left <= kAcyc;
      const Answer s = read(last ? parid::id::blk_read_last_segment : parid::id::blk_read_segment, kAcyc);
      if (s.parid == 0xFFFF) return {s.error(), {}};
      all.insert(all.end(), s.data.begin(), s.data.end());
      if (last) break;
      left -= kAcyc;
    }
    all.resize(length);
    return {0, all};
  }

  uint8_t* var(uint16_t parid) { return drv::parid_var_ptr(parid); }
  void set_u32(uint16_t parid, uint32_t v) { moviq::put_u32le(var(parid), v); }
  int32_t get_i32(uint16_t parid) { return static_cast<int32_t>(moviq::get_u32le(var(parid))); }

  // The entries in the axis' error FIFO, oldest first, and their numbers.
  std::vector<drv::ErrorFifoEntry> fifo_entries() {
    std::vector<drv::ErrorFifoEntry> out;
    const drv::ErrorFifo& f = axis->msgs.error_fifo;
    for (uint16_t i = f.read_index; i != f.write_index; i = static_cast<uint16_t>((i + 1) % drv::kErrorFifoEntries))
      out.push_back(f.entry[i]);
    return out;
  }
  std::vector<uint16_t> fifo_errors() {
    std::vector<uint16_t> out;
    for (const drv::ErrorFifoEntry& e : fifo_entries()) out.push_back(e.number);
    return out;
  }
};

}  // namespace drvtest
