// The manager's reader of init-parameter modules (kind 12) on any module
// information and sections 1 and 2: the module names its object itself or
// is named by the deployment records of an axis and a virtual axis; its
// header and every block are checked before any byte lands in a user
// structure, and nothing is written outside one.
#include <cstddef>
#include <cstdint>

#include "module_bench.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "nc_initpar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ModuleBench bench(
      fuzz::data_module("ipax", ncMOD_KIND_INIT_PAR, fuzz::pieces_of(data, size, 3)),
      {{0x8001, 1, 0}, {0x8081, 2, 0}});
  if (!bench.installed) return 0;
  bench.nc.add_depl(bench.nc.object(0, ncAXIS, 0), "ipax");
  bench.nc.add_depl(bench.nc.object(1, ncV_AXIS, 1), "ipax");
  man::read_initpar_mod(bench.list());
  return 0;
}
