// State of the I/O scheduler of one controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oz/sios.h"

namespace oz {

struct ImageConsumer {
  std::string name;
  uint64_t activations = 0;
  uint64_t last_tick = 0;  // tick number of the last activation
};

struct SiosSubscription {
  uint32_t handle = 0;
  ImageConsumer* consumer = nullptr;
  SiosCallback start = nullptr;
  SiosCallback ready = nullptr;
  SiosCallback release_output = nullptr;
  bool active = false;
  bool started = false;  // a start has been given whose ready is still to be asked
};

struct IoScheduler {
  std::vector<std::unique_ptr<ImageConsumer>> consumers;
  std::vector<SiosSubscription> subscriptions;
  uint32_t next_handle = 1;
  uint32_t task = 0;       // the scheduler task, made at the first activation
  uint64_t ticks = 0;
  uint64_t late = 0;       // ticks whose consumer was not ready
  uint32_t mutex = 0;      // critical section of the output image
};

}  // namespace oz
