// The manager's reader of error-text modules (kind 13) on any module
// information and sections 1..4, and the texts of an accepted module shown
// for every error number and ParID its tables describe: every text and info
// text lies inside its pool.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "module_bench.h"
#include "moviq/nc_data_module.h"
#include "moviq/nc_msg_text.h"
#include "nc_etx_module.h"
#include "nc_msg_text.h"

namespace {

// The descriptors the fuzzed module is checked against: a module whose keys
// are these, entry by entry, is accepted (tests/fuzz/seeds/texts.etx).
const std::vector<uint16_t> kErrorKeys = {1, 1002, 29217, 32155, 65535};
const std::vector<uint8_t> kErrorTypes = {ncINFO_PARID, ncINFO_U32, ncINFO_PARID_VALUE,
                                          ncINFO_U16, ncINFO_NONE};
const std::vector<uint16_t> kParKeys = {1, 120, 1052, 65535};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::Bytes err_desc = cfgtool::descriptor_table(kErrorKeys, kErrorTypes);
  static const fuzz::Bytes par_desc = cfgtool::descriptor_table(kParKeys);
  fuzz::ModuleBench bench(
      fuzz::data_module("etx1", ncMOD_KIND_ERROR_TEXT, fuzz::pieces_of(data, size, 5)),
      {{0x8001, 1, 0}});
  if (!bench.installed) return 0;
  NcList* list = bench.list();
  list->err_desc = err_desc.data();
  list->err_desc_length = static_cast<uint32_t>(err_desc.size());
  list->par_desc = par_desc.data();
  list->par_desc_length = static_cast<uint32_t>(par_desc.size());
  man::read_nc_etx(list);

  const NcEtxEle* element = man::ptr_etx_ele(list, "etx1");
  if (element == nullptr || element->init_error != 0) return 0;
  char buffer[512];
  for (const uint16_t error : kErrorKeys) {
    NcMsgTextRequest r{};
    r.record = {kParKeys[error % kParKeys.size()], error, 120};
    r.format = ncMSG_FMT_TERMINATED | ncMSG_FMT_WRAP;
    r.columns = 40;
    std::memcpy(r.element, "etx1", 5);
    r.buffer_length = sizeof buffer;
    r.buffer = buffer;
    man::message_text(list, &r);
  }
  return 0;
}
