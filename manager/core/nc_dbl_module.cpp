// Data-block modules.
#include "nc_dbl_module.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_data_module.h"
#include "nc_module.h"
#include "oz_binding.h"

namespace man {

namespace {

// Section 0, the header, names the target node and ParID; this section holds the bytes to write.
constexpr uint32_t kDataSection = 2;
// Further arguments of every data-block request.
constexpr uint8_t kKindWrite = 1;
constexpr uint16_t kResponseLength = 6;
constexpr uint8_t kRequester = 0;
constexpr uint8_t kChannel = 0;
constexpr uint8_t kMaxRetries = 3;

// The data must lie in the module's request message before the request starts, since the request
// function is given only the length and no pointer.
uint16_t send(NcAcycRequest request, NcModRecord* module, NcErrRecord* error, uint16_t par_id,
              uint16_t length, const uint8_t* data) {
  std::memcpy(acyc_request_data(module), data, length);
  return request(module, error, par_id, kKindWrite, length, kResponseLength, kRequester, kChannel,
                 kMaxRetries);
}

// One module's data: the length first, then the segments.
uint16_t transfer(NcAcycRequest request, NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                  const uint8_t* data, uint32_t length) {
  uint8_t head[4];
  moviq::put_u32le(head, length);
  if (send(request, module, error, par_id, sizeof head, head) != 0) return 1;
  uint32_t done = 0;
  // The loop stops while 1 to 252 bytes remain, so the closing request always carries data. 600
  // bytes go out as 252, 252 and a last piece of 96 bytes plus 156 zeros; exactly 252 bytes need
  // only the last request.
  while (length - done > ncDBL_SEGMENT) {
    if (send(request, module, error, ncPAR_DBL_WRITE_SEGMENT, ncDBL_SEGMENT, data + done) != 0) {
      return 1;
    }
    done += ncDBL_SEGMENT;
  }
  uint8_t last[ncDBL_SEGMENT] = {};
  std::memcpy(last, data + done, length - done);
  return send(request, module, error, ncPAR_DBL_WRITE_LAST, ncDBL_SEGMENT, last);
}

}  // namespace

uint16_t transfer_dbl_mod_dat(NcList* list, NcModRecord* module, NcErrRecord* error,
                              NcAcycRequest request) {
  NcErrRecord local{};
  NcErrRecord* e = error != nullptr ? error : &local;
  if (list == nullptr || module == nullptr || request == nullptr) return 1;
  // Not an error: the caller gets 0 although nothing was written.
  if (list->drive_answered == 0) return 0;
  // Both cursors start at zero and carry the search from one module to the next, so they must not
  // be reset inside the loop.
  uint32_t cursor = 0;
  MO_HANDLE handle_cursor = 0;
  NcModProperties properties;
  while (search_next_nc_mod(&list->oz, ncMOD_KIND_DATA_BLOCK, ncMOD_SUB_KIND_MOTION, &cursor,
                            &handle_cursor, &properties) == 0) {
    void* header = nullptr;
    uint32_t header_length = 0;
    // A module that cannot be read, or whose header ends before the node byte, is passed over
    // without an error.
    if (MO_read(properties.name, 0, &header, &header_length) != 0 || header == nullptr ||
        header_length <= ncMOD_INFO + ncDBL_INFO_NODE) {
      continue;
    }
    const uint8_t* info = static_cast<const uint8_t*>(header) + ncMOD_INFO;
    if (info[ncDBL_INFO_NODE] != module->node) continue;
    void* section = nullptr;
    uint32_t length = 0;
    // Skipping empty data here also keeps transfer from sending a length of 0.
    if (MO_read(properties.name, kDataSection, &section, &length) != 0 || section == nullptr ||
        length == 0) {
      continue;
    }
    // The target ParID is stored high byte first in the module, unlike the length that transfer
    // sends low byte first. The first failed request ends the whole run, and modules not yet
    // reached are not written.
    if (transfer(request, module, e, moviq::get_u16be(info + ncDBL_INFO_PAR_ID),
                 static_cast<const uint8_t*>(section), length) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace man
