// A second drive channel for the block bench: a real and a virtual axis on
// another node of the bench's module, with their own McMod, NC object
// headers, object data records and axis objects, made like the bench's own
// and listed behind them, so that blocks and engines that work across
// drives (a master on one drive channel, a slave on another) can be tested.
// It lives inside the bench's lifetime and takes its axes out of the list
// again when it ends.
#pragma once

#include <cstdint>
#include <memory>

#include "block_bench.h"

namespace fixtures {

class SecondChannel {
 public:
  explicit SecondChannel(BlockBench& bench, uint8_t node = 6);
  SecondChannel(const SecondChannel&) = delete;
  SecondChannel& operator=(const SecondChannel&) = delete;
  ~SecondChannel();

  MOVIQAXIS_typ* real();
  MOVIQAXIS_typ* virt();
  mc::McMod* mod();
  // The channel's drive publishes drive-to-drive send data (24 bytes in
  // its first cyclic record), so that a master on it can be sent.
  void send_data_up();

 private:
  struct Records;
  BlockBench& bench_;
  std::unique_ptr<Records> r_;
};

}  // namespace fixtures
