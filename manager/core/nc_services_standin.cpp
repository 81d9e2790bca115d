// Stand-in of the NC services (see nc_services_standin.h).
#include "nc_services_standin.h"

#include "nc_err_rec.h"

namespace man {

namespace {
constexpr uint16_t kManagerInterface = 0x8000;
constexpr uint16_t kManagerNode = 0xFFFF;
constexpr uint16_t kServices = 0xFFFF;
constexpr uint16_t kNcList = 0xFFFF;
constexpr uint16_t kVersions = 0xFFFE;
constexpr uint16_t kTestLink = 0xFFFB;
constexpr uint16_t kEnterErrorRecord = 0xFFF5;
constexpr uint16_t kSimCfg = 0xFFF1;
constexpr uint16_t kKpdCfg = 0xFFF0;

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// 0 and the address of the service, or 10703.
uint16_t manager_service(NcList* list, uint16_t type, uint16_t index, uint32_t* result) {
  if (type == kServices) {
    switch (index) {
      case kNcList: *result = address(list); return 0;
      case kVersions: *result = uint32_t{list->man_version} | uint32_t{list->man_version} << 16;
        return 0;
      case kTestLink: *result = address(list->test_link); return 0;
      case kEnterErrorRecord: *result = address(reinterpret_cast<const void*>(&EnterErrorRecord));
        return 0;
      default: return ncERR_NO_OBJECT;
    }
  }
  if (type == kSimCfg && index == 1) {
    *result = address(&list->sim_cfg);
    return 0;
  }
  if (type == kKpdCfg && (index == 1 || index == 2)) {
    *result = address(&list->kpd_cfg[index - 1]);
    return 0;
  }
  return ncERR_NO_OBJECT;
}
}  // namespace

uint16_t ncalloc_hw(uint16_t interface_code, uint16_t node, uint16_t type, uint16_t index,
                    uint32_t* result, void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  if (result == nullptr || list == nullptr) return ncERR_NO_OBJECT;
  *result = 0;
  if (interface_code != kManagerInterface || node != kManagerNode) return ncERR_NO_OBJECT;
  const uint16_t r = manager_service(list, type, index, result);
  if (r == 0 && list->man_error != 0) return ncERR_MANAGER_IN_ERROR;
  return r;
}

uint16_t ncaccess_hw(uint8_t /*mode*/, const char* /*access_name*/, uint32_t* result,
                     void* nc_list) {
  const auto* list = static_cast<const NcList*>(nc_list);
  if (result != nullptr) *result = 0;
  return list != nullptr && list->man_error != 0 ? ncERR_MANAGER_IN_ERROR : ncERR_NO_OBJECT;
}

}  // namespace man
