// The virtual controller's test client of the web diagnostics: it plays the
// controller's web diagnostics service, all in process. It obtains the
// request entry with ncalloc(0x8FFF, 0xFFFF, 0xFFFF, 0xE000), fills its
// request record, calls the entry, runs the controller until the record's
// status leaves 1 (queued), and reads the answer or the error answer as the
// service would, by the record's byte offsets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "oz/vc.h"
#include "oz/websvc.h"

namespace fixtures {

struct DgxAnswer {
  uint16_t result = 0;  // of the request entry
  int32_t status = 1;   // of the record: 0 done, -1 done with error, 1 still queued
  std::string text;     // the answer
  std::string error;    // the error answer
};

class DgxClient {
 public:
  static constexpr uint32_t kRelease = 0x80000000u;

  explicit DgxClient(oz::Controller& controller) : controller_(controller) {}

  // Asks ncalloc for the request entry: its answer (0 when handed out).
  uint16_t open();
  bool is_open() const { return entry_ != 0; }

  // One request, run until it is answered (at most `limit_us` of simulated
  // time). Without the entry the result is 10703 and nothing is sent.
  DgxAnswer ask(uint32_t ident, uint32_t action, uint64_t limit_us = 100000);
  // A request and then its release (the action id with bit 31): the
  // request's answer, read before the release.
  DgxAnswer exchange(uint32_t ident, uint32_t action);
  // A request with an input text (the record's bytes 20 and 24 name it
  // while it runs).
  DgxAnswer ask_with(uint32_t ident, uint32_t action, const std::string& input);

  // Hands an exit function over to the controller, as the service does by
  // its typed call: the OS's answer.
  static uint16_t register_exit_function(WebSvcExitFunction function) {
    return WebSvcRegisterExitFunction(function);
  }
  // Hands a text over for the requests to name, and takes it back.
  static uint16_t hand_over(const std::string& text) {
    return WebSvcRegisterBuffer(text.data(), static_cast<uint32_t>(text.size()));
  }
  static uint16_t take_back(const std::string& text) { return WebSvcUnregisterBuffer(text.data()); }

  // The request record, as the service owns it (44 bytes).
  uint8_t* record() { return record_.data(); }

 private:
  oz::Controller& controller_;
  uint32_t entry_ = 0;
  alignas(4) std::array<uint8_t, 44> record_{};
  std::string input_;
};

// The answers a run can print: the object list (action 2), the axis
// information of all axes (3) and the basic information (12), one line each
// as "ACTION STATUS TEXT", with the error answer as TEXT for a failed one.
std::string dgx_answers_text(oz::Controller& controller);

}  // namespace fixtures
