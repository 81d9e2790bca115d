// A cyclic read channel of a cell test's program: an i32 ParID of an axis
// read every cycle into a variable of the program through
// MC_ZK_InitCyclicRead, bound from the loaded library.
#pragma once

#include <cstdint>

#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"

namespace fixtures {

// One call of the program's read channel `r`: `par_id` of `axis` into
// `target` every cycle.
inline void read_i32_every_cycle(decltype(&MC_ZK_InitCyclicRead) init_read,
                                 MC_ZK_InitCyclicRead_typ& r, MOVIQAXIS_typ* axis,
                                 uint16_t par_id, int32_t* target) {
  constexpr uint16_t kTypeI32 = 4;
  r.Axis = axis;
  r.ParID = par_id;
  r.DataAddress = target;
  r.DataType = kTypeI32;
  r.Mode = 1;  // every cycle
  r.Execute = 1;
  init_read(&r);
}

}  // namespace fixtures
