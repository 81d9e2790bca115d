// The virtual controller's test client of the web diagnostics (see
// dgx_client.h).
#include "dgx_client.h"

#include <cstring>

#include "oz/anchor.h"

namespace fixtures {

namespace {

// Result that ask() gives when open() has not obtained an entry; the record is then left
// untouched.
constexpr uint16_t kNoEntry = 10703;

uint32_t word(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Copies the bytes, so the text outlives the release of the answer; the length counts because no
// terminator is looked for.
std::string text_at(uint32_t address, uint32_t length) {
  if (address == 0) return "";
  return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), length);
}

}  // namespace

uint16_t DgxClient::open() {
  // Cleared first, so a refused reopening leaves is_open() false instead of keeping the old entry.
  entry_ = 0;
  uint32_t entry = 0;
  const uint16_t result = ncalloc(0x8FFF, 0xFFFF, 0xFFFF, 0xE000, &entry);
  if (result == 0) entry_ = entry;
  return result;
}

DgxAnswer DgxClient::ask(uint32_t ident, uint32_t action, uint64_t limit_us) {
  DgxAnswer a;
  if (entry_ == 0) {
    a.result = kNoEntry;
    return a;
  }
  using Entry = uint16_t (*)(uint32_t, uint32_t, void*);
  const auto entry = reinterpret_cast<Entry>(static_cast<uintptr_t>(entry_));
  a.result = entry(ident, action, record_.data());
  const uint8_t* r = record_.data();
  // Ends at the time limit too; the status then still reads 1.
  controller_.run_until([r] { return static_cast<int32_t>(word(r)) != 1; }, limit_us);
  a.status = static_cast<int32_t>(word(r));
  a.text = text_at(word(r + 28), word(r + 32));
  a.error = text_at(word(r + 36), word(r + 40));
  return a;
}

DgxAnswer DgxClient::ask_with(uint32_t ident, uint32_t action, const std::string& input) {
  // The record holds only a 32-bit address, so the text is kept in the member, which outlives this
  // call.
  input_ = input;
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(input_.data()));
  const auto length = static_cast<uint32_t>(input_.size());
  std::memcpy(record_.data() + 20, &address, sizeof address);
  std::memcpy(record_.data() + 24, &length, sizeof length);
  DgxAnswer a = ask(ident, action);
  // Clears address and length together, so a later plain ask() does not name this input again.
  std::memset(record_.data() + 20, 0, 8);
  return a;
}

DgxAnswer DgxClient::exchange(uint32_t ident, uint32_t action) {
  DgxAnswer a = ask(ident, action);
  // Action 2 is released as 0x80000002; the release's own answer is dropped.
  ask(ident, action | kRelease);
  return a;
}

std::string dgx_answers_text(oz::Controller& controller) {
  DgxClient client(controller);
  const uint16_t open = client.open();
  if (open != 0) return "web diagnostics: no request entry (" + std::to_string(open) + ")\n";
  std::string out;
  for (uint32_t action : {2u, 3u, 12u}) {
    const DgxAnswer a = client.exchange(0, action);
    // A request still queued at the limit prints status 1 and the error text.
    out += std::to_string(action) + " " + std::to_string(a.status) + " " +
           (a.status == 0 ? a.text : a.error) + "\n";
  }
  return out;
}

}  // namespace fixtures
