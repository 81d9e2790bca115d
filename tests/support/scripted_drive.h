// A scripted drive on the manager's cyclic parameter channel, for tests that
// need a drive that misbehaves or answers exactly as told. It serves the
// channel's node frames as a drive does: it records every request the
// manager sends (a toggle that differs from the echo) and answers each as
// the test says, in the from-drive frame with the toggle echo last: an echo
// with answer data, an error answer, or silence (the manager's time-out then
// ends the request), optionally after a number of answer checks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "cyc_par_channel.h"
#include "moviq/nc_list.h"

namespace fixtures {

struct DriveAnswer {
  enum Kind : uint8_t { kEcho, kError, kSilent };
  Kind kind = kEcho;
  std::array<uint8_t, 6> data{};  // answer bytes of an echo
  uint16_t error = 0;             // error answer: number and information
  uint32_t info = 0;
  uint32_t delay = 0;  // answer checks before the answer arrives

  static DriveAnswer echo(std::array<uint8_t, 6> bytes = {}) { return {kEcho, bytes, 0, 0, 0}; }
  static DriveAnswer fail(uint16_t number, uint32_t information) {
    return {kError, {}, number, information, 0};
  }
  static DriveAnswer silent() { return {kSilent, {}, 0, 0, 0}; }
};

struct SentRequest {
  uint8_t channel;
  uint16_t par_id;
  uint8_t access;  // 1 write, 0 read
  std::vector<uint8_t> data;
};

// Serves every channel's frames while it lives. Requests without a scripted
// answer are echoed with zero data at once.
class ScriptedDrive {
 public:
  ScriptedDrive();
  ~ScriptedDrive();
  ScriptedDrive(const ScriptedDrive&) = delete;
  ScriptedDrive& operator=(const ScriptedDrive&) = delete;

  // The answer to the next request that has none scripted by its ParID.
  void answer_next(const DriveAnswer& answer) { next_.push_back(answer); }
  // The answer to every request of `par_id` from now on.
  void answer_par_id(uint16_t par_id, const DriveAnswer& answer) { by_par_id_[par_id] = answer; }

  const std::vector<SentRequest>& sent() const { return sent_; }
  std::vector<uint16_t> sent_par_ids() const;
  void clear_sent() { sent_.clear(); }

 private:
  static void serve(void* context, NcModRecord* module, uint8_t channel, uint8_t answer_check);
  void take_request(NcModRecord* module, uint8_t channel);
  void answer(NcModRecord* module, uint8_t channel);

  struct Pending {
    DriveAnswer answer;
    uint8_t toggle = 0;
    uint32_t waited = 0;
  };
  man::NcCycNodeServer server_{};
  std::deque<DriveAnswer> next_;
  std::map<uint16_t, DriveAnswer> by_par_id_;
  std::map<std::pair<const NcModRecord*, uint8_t>, Pending> pending_;
  std::vector<SentRequest> sent_;
};

}  // namespace fixtures
