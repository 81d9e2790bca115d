// The block bench's drive channel with a POWERLINK telegram and
// drive-to-drive send data of three send channels, for the tests of the
// master position send engine and of the blocks that use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_master_send.h"

namespace fixtures {

struct SendBench {
  BlockBench b;
  mc::McModEntry entry{};
  std::unique_ptr<NcModRecord> nc = std::make_unique<NcModRecord>();
  uint8_t send_data[24] = {};

  explicit SendBench(const fixtures::BenchOptions& options = {}) : b(options) {
    fixtures::plk_telegram_up(b, entry);
    entry.nc_mod = nc.get();
    entry.first_mc_mod = obj()->mc_mod;
    nc->cyc_cfg[0].drv2drv_created = 1;
    nc->cyc_cfg[0].drv2drv_length = sizeof send_data;
    nc->cyc_cfg[0].drv2drv_data = send_data;
  }
  mc::McObj* obj() { return BlockBench::obj(b.real()); }
  mc::MasterSendChannel* channels() { return obj()->mc_mod->master_send; }
  mc::MasterSendRequest request(uint16_t par_id = 0, uint8_t channel = 0) {
    mc::MasterSendRequest r{};
    r.master = b.real();
    r.par_id = par_id;
    r.send_channel = channel;
    r.step = mc::mcMSI_STEP_SEND;
    r.command = r.latched_command = 1;
    r.send_only = 1;
    return r;
  }
  size_t sends() const {
    return b.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND).size();
  }
  // Calls the engine until it is no longer busy; the manager finishes a
  // configuration it took with `done` (or its error byte).
  uint16_t run(mc::MasterSendRequest& r, uint16_t fb = mc::mcFB_INIT_SEND_PARID,
               bool manager_error = false) {
    for (int i = 0; i < 10; ++i) {
      const uint16_t res = mc::MasterSendInit(&r, fb);
      if (res != mc::mcMSI_BUSY) return res;
      if (r.step == mc::mcMSI_STEP_WAIT_SEND) {
        mc::NwCouplingRequest* q = mc::nw_coupling_request(obj());
        (manager_error ? q->error : q->done) = 1;
      }
    }
    return mc::mcMSI_BUSY;
  }
  // No lock of the engine is left: another holder takes both at once.
  bool locks_free() {
    uint8_t list = 0, send = 0;
    const bool free = mc::lockMcObjParArray(obj(), &list) != 0 &&
                      mc::lockPositionSend(b.real(), &send) != 0;
    if (list != 0) mc::unlockMcObjParArray(obj(), list);
    if (send != 0) mc::unlockPositionSend(b.real(), send);
    return free;
  }
};

}  // namespace fixtures
