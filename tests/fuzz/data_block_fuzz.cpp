// The manager's data-block modules (kind 15) on any module information and
// section: the transfer to the drive of node 1 sends the length and then the
// data in segments, each inside the request buffer, and reads nothing past
// the section.
#include <cstddef>
#include <cstdint>

#include "acyc_par_channel.h"
#include "module_bench.h"
#include "moviq/nc_data_module.h"
#include "nc_dbl_module.h"

namespace {

// Stands for the drive: takes the request the transfer put in place.
uint16_t take_request(NcModRecord* module, NcErrRecord*, uint16_t, uint8_t, uint16_t data_length,
                      uint16_t, uint8_t, uint8_t, uint8_t) {
  fuzz::touch(man::acyc_request_data(module), data_length);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ModuleBench bench(
      fuzz::data_module("dbl1", ncMOD_KIND_DATA_BLOCK, fuzz::pieces_of(data, size, 3)),
      {{0x8001, 1, 0}});
  if (!bench.installed) return 0;
  bench.list()->drive_answered = 1;
  NcErrRecord error{};
  man::transfer_dbl_mod_dat(bench.list(), bench.nc.module(0), &error, &take_request);
  return 0;
}
