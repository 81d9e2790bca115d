// The block bench's second drive channel (see bench_second_channel.h).
#include "bench_second_channel.h"

#include <cstring>

namespace fixtures {

namespace {
constexpr uint32_t kDataSize = 228;  // as the bench's own object data records
}  // namespace

// The records point at one another by address, so they sit together in one heap block that must
// not move while the channel is listed.
struct SecondChannel::Records {
  mc::McMod mod;
  mc::McObj objs[2];
  NcObjRecord headers[2];
  MOVIQAXIS_typ axes[2];
  alignas(8) uint8_t data[2][kDataSize];
  mc::McModEntry entry{};
  NcModRecord nc{};
  uint8_t send_data[24] = {};
};

SecondChannel::SecondChannel(BlockBench& bench, uint8_t node)
    : bench_(bench), r_(new Records{}) {
  Records& r = *r_;
  MOVIQAXIS_typ* const originals[2] = {bench.real(), bench.virt()};
  r.mod.axis = &r.objs[0];
  r.mod.cyclic_running = 1;
  for (int i = 0; i < 2; ++i) {
    const MOVIQAXIS_typ* from = originals[i];
    NcObjRecord& h = r.headers[i];
    MOVIQAXIS_typ& a = r.axes[i];
    mc::McObj& obj = r.objs[i];
    // The header copy keeps the bench's module; the pointers that name the object itself are
    // turned to this channel's records.
    h = *from->nc_obj;
    h.user = &a;
    h.self = &h;
    h.next = i == 0 ? &r.headers[1] : nullptr;
    h.mc_obj = &obj;
    h.data = r.data[i];
    h.err_section = &a.err;
    std::memcpy(r.data[i], from->nc_obj->data, kDataSize);
    // The axis is copied as it stands now, so earlier test settings carry over and later ones do
    // not. nc_obj, node and name must be set after the copy, which overwrites them.
    std::memcpy(static_cast<void*>(&a), from, sizeof a);
    a.nc_obj = &h;
    a.node = node;
    std::memset(a.name, 0, sizeof a.name);
    std::strncpy(a.name, i == 0 ? "X2" : "X2_VAX", sizeof a.name - 1);
    std::memcpy(static_cast<void*>(&obj), BlockBench::obj(originals[i]), sizeof obj);
    obj.mc_mod = &r.mod;
    obj.nc_obj = &h;
  }
  // Listed behind the bench's virtual axis, the last of its objects.
  bench.virt()->nc_obj->next = &r.headers[0];
}

// Cuts the list behind the bench's virtual axis, so the bench must still exist here.
SecondChannel::~SecondChannel() { bench_.virt()->nc_obj->next = nullptr; }

MOVIQAXIS_typ* SecondChannel::real() { return &r_->axes[0]; }
MOVIQAXIS_typ* SecondChannel::virt() { return &r_->axes[1]; }
mc::McMod* SecondChannel::mod() { return &r_->mod; }

// Hangs the entry on the real axis alone; the virtual axis keeps the mod_entry it was copied with.
void SecondChannel::send_data_up() {
  Records& r = *r_;
  r.entry.nc_mod = &r.nc;
  r.entry.first_mc_mod = &r.mod;
  r.objs[0].mod_entry = &r.entry;
  r.nc.cyc_cfg[0].drv2drv_created = 1;
  r.nc.cyc_cfg[0].drv2drv_length = sizeof r.send_data;
  r.nc.cyc_cfg[0].drv2drv_data = r.send_data;
}

}  // namespace fixtures
