// Stand-in until "Drive firmware: load simulation and DC bus": there is no
// load model. The simulated encoder advances by the increments per sample
// that the test sets in the axis' stand-in record, with the revolution count
// following the wraps of the raw position.
#include "drive/control/load_sim.h"

#include "drive/control/encoder/encoder.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

void get_sim_pos(EncoderInterface* enc) {
  const int32_t step = glax->load_sim.incr_per_sample;
  const int64_t incr = enc->incr;
  int64_t raw = int64_t{*enc->raw_ptr} + step;
  int64_t revs = raw / incr;
  raw %= incr;
  if (raw < 0) {
    raw += incr;
    --revs;
  }
  *enc->raw_ptr = static_cast<int32_t>(raw);
  enc->rev_count = static_cast<int32_t>(static_cast<uint32_t>(enc->rev_count) + static_cast<uint32_t>(revs));
  enc->counter = static_cast<int32_t>(static_cast<uint32_t>(enc->counter) + static_cast<uint32_t>(step));
  enc->pos_diff = step;
}

}  // namespace drv
