// Stand-in of the acyclic parameter request (see net_standin.h).
#include "net_standin.h"

namespace man {

namespace {
constexpr uint16_t kReadTimeout = 32204;
constexpr uint16_t kWriteTimeout = 32205;
}  // namespace

uint16_t acyc_requ_wait_resp(NcModRecord* /*module*/, NcErrRecord* error, uint16_t par_id,
                             uint8_t direction, uint16_t /*length*/, uint8_t /*data_kind*/,
                             uint32_t /*argument7*/, uint32_t /*argument8*/, uint32_t /*argument9*/,
                             const uint8_t* /*data*/) {
  if (error != nullptr)
    *error = NcErrRecord{par_id, direction != 0 ? kWriteTimeout : kReadTimeout, 0};
  return 1;
}

}  // namespace man
