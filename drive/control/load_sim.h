// The load simulation of an axis: what the encoder interfaces use of it.
#pragma once

#include <cstdint>

namespace drv {

struct EncoderInterface;

// The simulation's position function, installed as the read function of
// the simulated speed encoder: advances the encoder position by the
// increments of one sample.
void get_sim_pos(EncoderInterface* enc);

// What the stand-in of the load simulation keeps per axis (see
// load_sim_standin.cpp): the increments the test feeds per sample.
struct LoadSimStandin {
  int32_t incr_per_sample;
};

}  // namespace drv
