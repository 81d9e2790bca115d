// A started drive driven through its node frames, as the manager writes
// them: cyclic requests with the toggle, mailbox requests, cyclic data with
// the counter, one drive cycle at a time.
#pragma once

#include <cstring>

#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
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
